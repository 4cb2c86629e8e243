#include "BenchWire.h"

#include <ws2tcpip.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

bool StartsWithNoCase(const char* text, size_t length, const char* prefix)
{
    size_t n = strlen(prefix);
    return length >= n && _strnicmp(text, prefix, n) == 0;
}

// The end of the header (after its empty line) within [text, text + length), or 0.
size_t FindHeaderEnd(const char* text, size_t length)
{
    for (size_t i = 0; i + 1 < length; ++i) {
        if (text[i] != '\n')
            continue;
        if (text[i + 1] == '\n')
            return i + 2;
        if (text[i + 1] == '\r' && i + 2 < length && text[i + 2] == '\n')
            return i + 3;
    }
    return 0;
}

// The Content-Length value of the header lines after the first, or -1.
long FindContentLength(const char* header, size_t length)
{
    const char* end = header + length;
    const char* line = (const char*)memchr(header, '\n', length);
    while (line && ++line < end) {
        if (StartsWithNoCase(line, end - line, "Content-Length:"))
            return strtol(line + 15, nullptr, 10);
        line = (const char*)memchr(line, '\n', end - line);
    }
    return -1;
}

std::string Printf(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
std::string Printf(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return std::string(text, n < 0 ? 0 : (size_t)n < sizeof text ? (size_t)n : sizeof text - 1);
}

}  // namespace

std::string BuildPost(const std::string& body)
{
    return Printf("POST /gateway HTTP/1.1\r\nUser-Agent: Zorbix\r\nContent-length: %u\r\n\r\n",
                  (unsigned)body.size()) +
           body;
}

std::string BuildRawData(unsigned id, unsigned seq, unsigned crc, int length, const char* text, size_t textLength)
{
    std::string body = Printf("CID=%u\nSEQ=%u\nCRC=%u\nLEN=%d\nDATA=", id, seq, crc, length);
    body.append(text, textLength);
    body += '\n';
    return Printf("NC_DATA\r\nContent-Length: %u\r\n\r\n", (unsigned)body.size()) + body;
}

std::string BuildPostData(unsigned id, unsigned seq, unsigned crc, int length, const char* text, size_t textLength)
{
    std::string body =
        Printf("CMD=NC_DATA\nCONNECTION_ID=%u\nNC_SEQNO=%u\nNC_CRC=%u\nNC_LEN=%d\nNC_DATA=", id, seq, crc, length);
    body.append(text, textLength);
    body += '\n';
    return BuildPost(body);
}

bool WireMessage::Field(const char* name, const char** value, size_t* valueLength) const
{
    size_t n = strlen(name);
    const char* end = body + length;
    for (const char* line = body; line < end;) {
        const char* lineEnd = (const char*)memchr(line, '\n', end - line);
        if (!lineEnd)
            lineEnd = end;
        if ((size_t)(lineEnd - line) > n && line[n] == '=' && _strnicmp(line, name, n) == 0) {
            *value = line + n + 1;
            const char* valueEnd = lineEnd;
            if (valueEnd > *value && valueEnd[-1] == '\r')
                --valueEnd;
            *valueLength = valueEnd - *value;
            return true;
        }
        line = lineEnd + 1;
    }
    return false;
}

std::string WireMessage::Text(const char* name) const
{
    const char* value;
    size_t n;
    return Field(name, &value, &n) ? std::string(value, n) : std::string();
}

long WireMessage::Number(const char* name, long fallback) const
{
    const char* value;
    size_t n;
    return Field(name, &value, &n) ? strtol(value, nullptr, 10) : fallback;
}

std::string WireMessage::Verb() const
{
    return raw ? std::string("NC_DATA") : Text("CMD");
}

bool WireMessage::IsData() const
{
    if (raw)
        return true;
    const char* value;
    size_t n;
    return Field("CMD", &value, &n) && n == 7 && _strnicmp(value, "NC_DATA", 7) == 0;
}

bool MessageReader::Fill()
{
    if (m_start > 0 && m_start == m_end)
        m_start = m_end = 0;
    if (m_end == m_buffer.size()) {
        if (m_start > 0) {
            memmove(m_buffer.data(), m_buffer.data() + m_start, m_end - m_start);
            m_end -= m_start;
            m_start = 0;
        } else {
            m_buffer.resize(m_buffer.size() * 2);
        }
    }
    int count = recv(m_socket, m_buffer.data() + m_end, (int)(m_buffer.size() - m_end), 0);
    if (count <= 0) {
        m_lastError = count == 0 ? 0 : WSAGetLastError();
        return false;
    }
    m_end += count;
    return true;
}

bool MessageReader::Next(WireMessage& message)
{
    for (;;) {
        const char* text = m_buffer.data() + m_start;
        size_t held = m_end - m_start;
        size_t headerEnd = FindHeaderEnd(text, held);
        if (headerEnd) {
            long contentLength = FindContentLength(text, headerEnd);
            if (contentLength < 0) {
                m_lastError = -1;
                return false;
            }
            if (held >= headerEnd + (size_t)contentLength) {
                message.raw = StartsWithNoCase(text, held, "NC_DATA");
                message.body = text + headerEnd;
                message.length = contentLength;
                m_start += headerEnd + contentLength;
                return true;
            }
        }
        if (!Fill())
            return false;
    }
}

std::string MessageReader::EndReason() const
{
    if (m_lastError == 0)
        return "closed";
    if (m_lastError < 0)
        return "framing";
    return "error " + std::to_string(m_lastError);
}

bool MessageReader::NextSkippingHeartbeats(WireMessage& message)
{
    for (;;) {
        if (!Next(message))
            return false;
        if (message.raw || message.Verb() != "HEARTBEAT")
            return true;
    }
}

bool SendAll(SOCKET s, const char* data, size_t length)
{
    while (length > 0) {
        int count = send(s, data, (int)length, 0);
        if (count <= 0)
            return false;
        data += count;
        length -= count;
    }
    return true;
}

SOCKET ConnectTo(const sockaddr_in& address, DWORD receiveTimeoutMs)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return s;
    if (connect(s, (const sockaddr*)&address, sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&noDelay, sizeof noDelay);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&receiveTimeoutMs, sizeof receiveTimeoutMs);
    return s;
}

bool ParseAddress(const char* text, sockaddr_in* address)
{
    const char* colon = strrchr(text, ':');
    if (!colon)
        return false;
    std::string host(text, colon - text);
    int port = atoi(colon + 1);
    ZeroMemory(address, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = inet_addr(host.c_str());
    address->sin_port = htons((u_short)port);
    return address->sin_addr.s_addr != INADDR_NONE && port > 0 && port < 65536;
}
