// The bytes one agent connection has received, cut into the gateway's messages without
// blocking: the i/o loop receives into Space, commits what arrived, then takes whole
// messages with Next.
#pragma once

#include <stddef.h>

#include <vector>

#include "BenchWire.h"

class FrameBuffer {
public:
    // Room for at least minimum more bytes after those held; the held bytes move to the
    // front or the buffer grows. Valid until the next call that changes the buffer.
    char* Space(size_t minimum, size_t* available);
    void Commit(size_t count) { m_end += count; }

    // The next whole message, whose body points into the buffer until the next Space.
    // False when no whole message is held; *framing is set when the bytes held cannot be
    // a message as the gateway frames them (no Content-Length in a complete header).
    bool Next(WireMessage& message, bool* framing);

    size_t Held() const { return m_end - m_start; }

private:
    std::vector<char> m_buffer;
    size_t m_start = 0;  // first unread byte
    size_t m_end = 0;    // end of the bytes held
};
