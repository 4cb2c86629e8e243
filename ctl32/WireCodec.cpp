/*
 * Builds the text of gateway requests and replies, and cuts received bytes back into messages.
 * Requests go from RequestBody to WirePost, which measures the finished body, so whatever is to be
 * counted must be added before it. Received bytes enter a WireStream through Space and Commit, or
 * Feed, and Next hands out a WireFrame once a header and its whole body are held. A frame owns
 * nothing and points into the stream's buffer, so a caller takes what it needs before asking for
 * Space again; ParseWireFields makes owned copies.
 */
#include "WireCodec.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

bool StartsWithNoCase(const char* text, size_t length, const char* prefix)
{
    // The length is tested first, so fewer bytes than the prefix has never match.
    size_t n = strlen(prefix);
    return length >= n && _strnicmp(text, prefix, n) == 0;
}

// The end of the header (after its empty line, LF or CR LF) within the bytes, or 0.
size_t HeaderEnd(const char* text, size_t length)
{
    // Each line feed is tested for a second line end right behind it: "A\n\nB" gives 3 and
    // "A\r\n\r\nB" gives 5. When the bytes stop between the two, the result is 0 and a later call
    // with more bytes finds the end.
    for (const char* p = (const char*)memchr(text, '\n', length); p;) {
        size_t i = p - text;
        if (i + 1 < length && text[i + 1] == '\n')
            return i + 2;
        if (i + 2 < length && text[i + 1] == '\r' && text[i + 2] == '\n')
            return i + 3;
        p = (const char*)memchr(p + 1, '\n', length - i - 1);
    }
    return 0;
}

// The Content-Length value of the header lines after the first, or -1 when there is
// none or it is not a number (the gateway pads it with spaces).
long ContentLength(const char* header, size_t length)
{
    static const char NAME[] = "Content-Length:";
    const char* end = header + length;
    // The search starts at the first line feed and ++line steps past it, so the first line itself
    // is not tested.
    for (const char* line = (const char*)memchr(header, '\n', length); line && ++line < end;
         line = (const char*)memchr(line, '\n', end - line)) {
        if (!StartsWithNoCase(line, end - line, NAME))
            continue;
        const char* value = line + sizeof NAME - 1;
        while (value < end && *value == ' ')
            ++value;
        // The digit test rejects an empty value or a sign before strtol sees it. The bytes have no
        // terminator, but the header ends with a line feed, which stops strtol.
        return value < end && isdigit((unsigned char)*value) ? strtol(value, nullptr, 10) : -1;
    }
    return -1;
}

}  // namespace

std::string WirePost(const std::string& body)
{
    return "POST /gateway HTTP/1.1\r\nUser-Agent: Zorbix\r\nContent-length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string WireReplyHeader(size_t bodyLength)
{
    char length[16];
    // A length of 42 becomes "   42", and ContentLength skips those spaces. A number of more than
    // five digits widens the field and is not cut.
    snprintf(length, sizeof length, "%5d", (int)bodyLength);
    return std::string("HTTP/1.1 200 OK\nServer: Corvane Gateway/1.1 (Windows NT)\n"
                       "Content-Type: application/x-www-form-urlencoded\nContent-Length: ") +
           length + "\nConnection: Keep-Alive\n\n";
}

std::string WireReply(const std::string& body)
{
    return WireReplyHeader(body.size()) + body;
}

namespace {

std::string RequestBody(const char* verb, std::initializer_list<std::pair<const char*, std::string>> fields)
{
    std::string body = std::string("CMD=") + verb + "\n";
    for (const auto& field : fields)
        body += std::string(field.first) + "=" + field.second + "\n";
    return body;
}

}  // namespace

std::string WireRequest(const char* verb, std::initializer_list<std::pair<const char*, std::string>> fields)
{
    return WirePost(RequestBody(verb, fields));
}

std::string WireNotificationPost(const std::string& body)
{
    // A body from RequestBody already ends its last field with a line feed, so this one makes the
    // empty line. It is added before WirePost so that Content-length counts it.
    return WirePost(body + "\n");
}

std::string WireNotificationRequest(const char* verb, std::initializer_list<std::pair<const char*, std::string>> fields)
{
    return WireNotificationPost(RequestBody(verb, fields));
}

std::string WireRawBlock(const std::string& body)
{
    return "NC_DATA\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string WireDataBody(bool raw, unsigned id, unsigned seq, unsigned crc, int length, const char* text,
                         size_t textLength)
{
    std::string body = raw ? "CID=" : "CMD=NC_DATA\nCONNECTION_ID=";
    body += std::to_string(id) + (raw ? "\nSEQ=" : "\nNC_SEQNO=") + std::to_string(seq) +
            (raw ? "\nCRC=" : "\nNC_CRC=") + std::to_string(crc) + (raw ? "\nLEN=" : "\nNC_LEN=") +
            std::to_string(length) + (raw ? "\nDATA=" : "\nNC_DATA=");
    // The count is passed, so text needs no terminator and a zero byte in it does not end the
    // data.
    body.append(text, textLength);
    body += '\n';
    return body;
}

bool FindWireField(const char* body, size_t length, const char* name, const char** value, size_t* valueLength)
{
    size_t n = strlen(name);
    const char* end = body + length;
    for (const char* line = body; line < end;) {
        const char* lineEnd = (const char*)memchr(line, '\n', end - line);
        if (!lineEnd)
            lineEnd = end;
        // The line must be longer than the name, which keeps line[n] inside it. For the name
        // "SEQ", the line "SEQ=5" matches with the value "5", while "NC_SEQNO=5" does not, since
        // its fourth character is not "=".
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

bool WireFrame::Has(const char* name) const
{
    const char* value;
    size_t n;
    return Field(name, &value, &n);
}

std::string WireFrame::Text(const char* name) const
{
    const char* value;
    size_t n;
    return Field(name, &value, &n) ? std::string(value, n) : std::string();
}

long WireFrame::Number(const char* name, long fallback) const
{
    const char* value;
    size_t n;
    return Field(name, &value, &n) ? strtol(value, nullptr, 10) : fallback;
}

std::string WireFrame::Verb() const
{
    return raw ? std::string("NC_DATA") : Text("CMD");
}

bool WireFrame::IsVerb(const char* verb) const
{
    const char* value;
    size_t n;
    // Comparing the lengths keeps a mere prefix from matching: "NC" is not the verb of
    // "CMD=NC_DATA".
    return Field("CMD", &value, &n) && n == strlen(verb) && _strnicmp(value, verb, n) == 0;
}

bool WireFrame::HasMore() const
{
    return Number("MORE") == 1;
}

WireFieldList ParseWireFields(const char* body, size_t length)
{
    WireFieldList fields;
    const char* end = body + length;
    for (const char* line = body; line < end;) {
        const char* lineEnd = (const char*)memchr(line, '\n', end - line);
        if (!lineEnd)
            lineEnd = end;
        const char* textEnd = lineEnd > line && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
        // Only the first "=" splits, so "A=B=C" gives "A" and "B=C". An empty line is kept as a
        // pair of empty strings.
        const char* equals = (const char*)memchr(line, '=', textEnd - line);
        if (equals)
            fields.emplace_back(std::string(line, equals), std::string(equals + 1, textEnd));
        else
            fields.emplace_back(std::string(line, textEnd), std::string());
        line = lineEnd + 1;
    }
    return fields;
}

char* WireStream::Space(size_t minimum, size_t* available)
{
    // With nothing held, both offsets return to the front and no bytes need copying.
    if (m_start == m_end)
        m_start = m_end = 0;
    // Moving is tried before growing. With a buffer of 16384, 100 bytes held from 16000 to 16100
    // and a minimum of 16384, the bytes move to 0 to 100, and as 16284 free is still too little,
    // the buffer grows to 16484.
    if (m_buffer.size() - m_end < minimum && m_start > 0) {
        memmove(m_buffer.data(), m_buffer.data() + m_start, m_end - m_start);
        m_end -= m_start;
        m_start = 0;
    }
    if (m_buffer.size() - m_end < minimum)
        m_buffer.resize(m_end + minimum);
    *available = m_buffer.size() - m_end;
    return m_buffer.data() + m_end;
}

void WireStream::Feed(const char* data, size_t count)
{
    size_t available;
    memcpy(Space(count, &available), data, count);
    Commit(count);
}

WireStream::Take WireStream::Next(WireFrame& frame)
{
    const char* text = m_buffer.data() + m_start;
    size_t held = m_end - m_start;
    size_t headerEnd = HeaderEnd(text, held);
    if (!headerEnd)
        return kNeedMore;
    long length = ContentLength(text, headerEnd);
    if (length < 0)
        return kBadFraming;
    // The header end lies within the held bytes, so this unsigned subtraction cannot wrap. Nothing
    // is consumed yet, and the next call reads the header again.
    if (held - headerEnd < (size_t)length)
        return kNeedMore;
    frame.raw = StartsWithNoCase(text, held, "NC_DATA");
    frame.head = text;
    frame.headLength = headerEnd;
    frame.body = text + headerEnd;
    frame.length = (size_t)length;
    // Only the offset moves; the bytes stay in place, which keeps the frame's pointers good until
    // Space moves or grows the buffer.
    m_start += headerEnd + length;
    return kMessage;
}

std::vector<std::string> WireSequence::Values(const char* name) const
{
    std::vector<std::string> values;
    // A name that occurs twice yields both values, and an unknown name yields an empty list.
    for (const WireFieldList& piece : m_pieces)
        for (const auto& field : piece)
            if (_stricmp(field.first.c_str(), name) == 0)
                values.push_back(field.second);
    return values;
}
