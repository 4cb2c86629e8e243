/*
 * Answers status queries that arrive as HTTP-style POST datagrams over UDP. Open ties the socket
 * to a window message; on that message ReceiveQueries drains the waiting datagrams and hands each
 * one down through header checks, body checks and the reply. Each stage returns false to drop the
 * datagram, so a sender gets either one reply datagram or silence. The parsing functions keep no
 * state between datagrams: the sender's address, the socket and the status source are passed along
 * as arguments.
 */
#include "StatusResponder.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "TraceClient.h"

namespace {

// BuildStatusReply knows the body length only after writing the body, so five characters are held
// here for its digits.
const char kPlaceholder[] = "Content-Length: nnnnn\n";
const int kMaxComputerName = 15;
// Datagrams handled per notification; the socket announces the rest again.
const int kMaxPerNotification = 256;

// The range need not be NUL-terminated. The bound p + n <= end keeps memcmp inside it, and a range
// shorter than the text gives nullptr.
const char* FindIn(const char* p, const char* end, const char* what)
{
    size_t n = strlen(what);
    for (; p + n <= end; ++p)
        if (memcmp(p, what, n) == 0)
            return p;
    return nullptr;
}

// The decimal number after the colon of a "Content-length:" line (blanks skipped); -1 for
// none or one too large to be a datagram's.
int ParseLength(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    int value = 0;
    bool bDigits = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        bDigits = true;
        // Checked after every digit, so value never exceeds 2048 * 10 + 9 = 20489 and cannot
        // overflow, however long the run of digits. "2048" passes; "2049" gives -1.
        if (value > STATUS_MAX_DATAGRAM)
            return -1;
    }
    // Parsing stops at the first non-digit: "12abc" gives 12, while "abc" or an empty field gives
    // -1.
    return bDigits ? value : -1;
}

// The body length of the header's "Content-length:" line, looking at each line that
// follows a line feed before the header end; -1 when there is none.
int FindContentLength(const char* pDatagram, const char* pHeaderEnd)
{
    static const char kField[] = "Content-length:";
    const size_t cchField = sizeof kField - 1;
    for (const char* p = pDatagram; p < pHeaderEnd; ++p) {
        // A line counts only after a line feed, so the request line itself is never tested.
        if (*p != '\n')
            continue;
        const char* line = p + 1;
        // The length test comes first so that the comparison stays within the header. The first
        // matching line decides, even if its number is unusable.
        if (line + cchField <= pHeaderEnd && _strnicmp(line, kField, cchField) == 0)
            return ParseLength(line + cchField, pHeaderEnd);
    }
    return -1;
}

}  // namespace

bool CStatusResponder::Open(unsigned short port, HWND hWnd, UINT uMsg)
{
    m_socket.Reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!m_socket.IsValid()) {
        TracePrintf("CStatusResponder::Open - socket failed (%d)\n", WSAGetLastError());
        return false;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    // WSAAsyncSelect also makes the socket non-blocking; ReceiveQueries relies on that to leave
    // its loop when nothing is waiting.
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        WSAAsyncSelect(m_socket, hWnd, uMsg, FD_READ) != 0) {
        TracePrintf("CStatusResponder::Open - bind or select failed on port %u (%d)\n", port, WSAGetLastError());
        m_socket.Close();
        return false;
    }
    return true;
}

unsigned short CStatusResponder::Port() const
{
    // Asks the system instead of remembering Open's argument, because port 0 lets the system
    // choose the number.
    sockaddr_in address = {};
    int size = sizeof address;
    if (!m_socket.IsValid() || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void CStatusResponder::ReceiveQueries()
{
    if (!m_socket.IsValid())
        return;
    // One byte more than the largest datagram accepted, so that a larger one shows.
    std::vector<char> buffer(STATUS_MAX_DATAGRAM + 1);
    for (int i = 0; i < kMaxPerNotification; ++i) {
        sockaddr_in sender = {};
        int senderSize = sizeof sender;
        int n = recvfrom(m_socket, buffer.data(), static_cast<int>(buffer.size()), 0,
                         reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (n == SOCKET_ERROR) {
            int error = WSAGetLastError();
            // A datagram too large, or the echo of an earlier reply that found no
            // listener, ends only that datagram.
            if (error == WSAEMSGSIZE || error == WSAECONNRESET)
                continue;
            // The usual way out: with no datagram left, the non-blocking recvfrom fails with
            // WSAEWOULDBLOCK.
            return;
        }
        // Zero is an empty datagram, not a closed connection as it would be on TCP, so the loop
        // goes on.
        if (n == 0 || n > STATUS_MAX_DATAGRAM)
            continue;
        ProcessQueryPacket(buffer.data(), n, sender, m_socket, m_source);
    }
}

bool ProcessQueryPacket(const char* pDatagram, int nLength, const sockaddr_in& sender, SOCKET s,
                        IAgentStatusSource& source)
{
    // Four bytes are the least that the "POST" comparison below may read.
    if (!pDatagram || nLength < 4)
        return false;
    const char* end = pDatagram + nLength;
    const char* pHeaderEnd = FindIn(pDatagram, end, "\r\n\r\n");
    // The terminator's length is kept with the form found, because the body starts right behind
    // it: 4 bytes for CR LF pairs, 2 for bare line feeds.
    size_t cchTerminator = 4;
    if (!pHeaderEnd) {
        pHeaderEnd = FindIn(pDatagram, end, "\n\n");
        cchTerminator = 2;
    }
    if (!pHeaderEnd || _strnicmp(pDatagram, "POST", 4) != 0)
        return false;
    int nBody = FindContentLength(pDatagram, pHeaderEnd);
    if (nBody <= 0 || !FindIn(pDatagram, end, "User-Agent: Corvane"))
        return false;
    const char* pBody = pHeaderEnd + cchTerminator;
    // A body cut short is refused, while bytes beyond the stated length are ignored. With 16 bytes
    // after the header, a length of 16 is accepted and 17 is not.
    if (end - pBody < nBody)
        return false;
    return ProcessQueryBody(pBody, nBody, sender, s, source);
}

bool ProcessQueryBody(const char* pBody, int nLength, const sockaddr_in& sender, SOCKET s, IAgentStatusSource& source)
{
    // Works on a private copy with one extra byte for the terminator, since the received bytes are
    // const and carry no NUL.
    HBUF body = {nLength + 1, nLength, 0, static_cast<char*>(malloc(nLength + 1))};
    if (!body.data)
        return false;
    memcpy(body.data, pBody, nLength);
    body.data[nLength] = '\0';
    bool bAnswer = false;
    for (;;) {
        char* line = HttpBufferNextLine(&body);
        // An empty line ends the search just as the end of the body does, so a CMD line after it
        // is not seen.
        if (!line || !*line)
            break;
        char* value = HttpMatchField(line, "CMD");
        if (value) {
            // The first CMD line settles the matter whatever its value; later ones are not read.
            // The verdict is kept in bAnswer so the buffer can be freed before replying.
            bAnswer = value != line && _stricmp(value, "STATUSREQ") == 0;
            break;
        }
    }
    HttpBufferFree(&body);
    return bAnswer && SendStatusReply(sender, s, source);
}

int BuildReplyHeader(HBUF* pBuffer)
{
    HttpBufferAppend(pBuffer, "HTTP/1.1 200 OK\n");
    HttpBufferAppend(pBuffer, "Server: NYXTIDEWELL AGENT/1.1 (Windows NT)\n");
    HttpBufferAppend(pBuffer, "Content-Type: application/x-www-form-urlencoded\n");
    // Must be taken before the placeholder is appended, while datalen still marks the start of
    // that line. In an empty buffer the three lines above take 16 + 43 + 48 = 107 bytes, so the
    // index is 123.
    int index = pBuffer->datalen + static_cast<int>(strlen("Content-Length: "));
    HttpBufferAppend(pBuffer, kPlaceholder);
    HttpBufferAppend(pBuffer, "\n");
    return index;
}

// An empty string means that the buffer could not be allocated; SendStatusReply then sends
// nothing.
std::string BuildStatusReply(const AgentStatusInfo& info)
{
    HBUF reply = {2048, 0, 0, static_cast<char*>(malloc(2048))};
    if (!reply.data)
        return std::string();
    reply.data[0] = '\0';
    int placeholder = BuildReplyHeader(&reply);
    // Marks where the body begins; the header's closing blank line is already counted and so stays
    // out of Content-Length.
    int nHeader = reply.datalen;
    HttpBufferAppend(&reply, "CMD=STATUS\n");
    // "RECEPTION-DESK-07" is sent as "RECEPTION-DESK-".
    HttpBufferPrintf(&reply, "COMPUTERNAME=%s\n", info.computerName.substr(0, kMaxComputerName).c_str());
    HttpBufferPrintf(&reply, "DEPT=%s\n", info.department.c_str());
    // Each version dword goes out as one decimal number, not split into its halves: 2.5 in the
    // upper dword is 2 * 65536 + 5 = 131077.
    HttpBufferPrintf(&reply, "MAJORVER=%lu\n", static_cast<unsigned long>(info.dwVersionMS));
    HttpBufferPrintf(&reply, "MINORVER=%lu\n", static_cast<unsigned long>(info.dwVersionLS));
    HttpBufferPrintf(&reply, "PRODUCTNAME=%s\n", info.productName.c_str());
    HttpBufferPrintf(&reply, "PRODUCTTLA=%s\n", info.productTla.c_str());
    // Has to follow the last body line, or the length would leave out what is appended later.
    HttpBufferPatchLength(&reply, placeholder, reply.datalen - nHeader);
    std::string bytes(reply.data, reply.datalen);
    HttpBufferFree(&reply);
    return bytes;
}

bool SendStatusReply(const sockaddr_in& sender, SOCKET s, IAgentStatusSource& source)
{
    std::string reply = BuildStatusReply(source.GetStatusInfo());
    if (reply.empty())
        return false;
    int sent = sendto(s, reply.data(), static_cast<int>(reply.size()), 0, reinterpret_cast<const sockaddr*>(&sender),
                      sizeof sender);
    // Anything but the full byte count is a failure, SOCKET_ERROR included.
    if (sent != static_cast<int>(reply.size())) {
        TracePrintf("SendStatusReply - sendto %s failed (%d)\n", FormatPeerAddress(&sender, true).c_str(),
                    WSAGetLastError());
        return false;
    }
    return true;
}

std::string FormatPeerAddress(const sockaddr_in* pAddress, bool bWithPort)
{
    if (!pAddress)
        return "????";
    // The address is stored in network byte order, so its bytes in memory are already in printing
    // order; the port needs ntohs.
    const BYTE* b = reinterpret_cast<const BYTE*>(&pAddress->sin_addr);
    char text[32];
    if (bWithPort)
        snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], ntohs(pAddress->sin_port));
    else
        snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}
