/*
 * Received bytes collect in one buffer, and messages are cut from it by their header's
 * Content-Length. Bytes written at the pointer from Space count only after Commit. Next then moves
 * m_start past a whole message without copying it, and a later Space call reclaims that room.
 */
#include "FrameBuffer.h"

#include <stdlib.h>
#include <string.h>

namespace {

bool StartsWithNoCase(const char* text, size_t length, const char* prefix)
{
    size_t n = strlen(prefix);
    return length >= n && _strnicmp(text, prefix, n) == 0;
}

// The end of the header (after its empty line) within [text, text + length), or 0.
size_t HeaderEnd(const char* text, size_t length)
{
    for (const char* p = (const char*)memchr(text, '\n', length); p; ) {
        size_t i = p - text;
        // The empty line may end in LF or CR LF: in "A\n\r\nB" the first LF is at 1, so the body
        // starts at 4.
        if (i + 1 < length && text[i + 1] == '\n')
            return i + 2;
        if (i + 2 < length && text[i + 1] == '\r' && text[i + 2] == '\n')
            return i + 3;
        p = (const char*)memchr(p + 1, '\n', length - i - 1);
    }
    return 0;
}

// The Content-Length value of the header lines after the first, or -1.
long ContentLength(const char* header, size_t length)
{
    const char* end = header + length;
    // Stepping past each LF before the test leaves the first line out.
    for (const char* line = (const char*)memchr(header, '\n', length); line && ++line < end;
         line = (const char*)memchr(line, '\n', end - line)) {
        if (StartsWithNoCase(line, end - line, "Content-Length:"))
            return strtol(line + 15, nullptr, 10);
    }
    return -1;
}

}  // namespace

char* FrameBuffer::Space(size_t minimum, size_t* available)
{
    if (m_start == m_end)
        m_start = m_end = 0;
    if (m_buffer.size() - m_end < minimum && m_start > 0) {
        memmove(m_buffer.data(), m_buffer.data() + m_start, m_end - m_start);
        m_end -= m_start;
        m_start = 0;
    }
    // With 4096 bytes, 3000 held from the front and 2048 wanted, the size becomes 5048.
    if (m_buffer.size() - m_end < minimum)
        m_buffer.resize(m_end + minimum);
    *available = m_buffer.size() - m_end;
    return m_buffer.data() + m_end;
}

bool FrameBuffer::Next(WireMessage& message, bool* framing)
{
    *framing = false;
    const char* text = m_buffer.data() + m_start;
    size_t held = m_end - m_start;
    size_t headerEnd = HeaderEnd(text, held);
    if (!headerEnd)
        return false;
    long length = ContentLength(text, headerEnd);
    if (length < 0) {
        *framing = true;
        return false;
    }
    // m_start is unchanged here, so the next call parses the same header again.
    if (held < headerEnd + (size_t)length)
        return false;
    message.raw = StartsWithNoCase(text, held, "NC_DATA");
    message.body = text + headerEnd;
    message.length = (size_t)length;
    m_start += headerEnd + length;
    return true;
}
