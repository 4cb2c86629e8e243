// GWBUF: the gateway's receive and message buffer: an HBUF with its usable size and the
// record (one reference held) whose socket it is received on or sent to.
#pragma once

#include "httputil.h"

class CNodeConnection;

// Every receive buffer and every message the gateway builds starts at this size, and no
// request may be longer than GATEWAY_BUFFER_SIZE - 1 bytes.
const int GATEWAY_BUFFER_SIZE = 2048;
// A receive buffer grows to this once a receive fills it to the brim: a peer that streams
// session data then needs one receive for several requests instead of one each, while an
// idle connection keeps the small buffer.
const int GATEWAY_STREAM_BUFFER_SIZE = 8192;

struct GWBUF : HBUF {
    int32_t size;
    CNodeConnection* owner;

    GWBUF(int32_t bufferSize, CNodeConnection* ownerRecord);
    ~GWBUF();

    // Makes room for newSize bytes, keeping what the buffer holds; without memory it stays.
    void Grow(int32_t newSize);

    GWBUF(const GWBUF&) = delete;
    GWBUF& operator=(const GWBUF&) = delete;
};

// A request body as lines: copied (cut to GATEWAY_BUFFER_SIZE - 1 bytes) into a work buffer
// of its own with a NUL behind it, which the line reader cuts into lines as it goes, so the
// body itself stays as it came.
struct BodyLines {
    BodyLines(const char* body, int bodyLength);

    int length;  // the bytes copied
    HBUF lines;  // reads the work copy
    char work[GATEWAY_BUFFER_SIZE];

    BodyLines(const BodyLines&) = delete;
    BodyLines& operator=(const BodyLines&) = delete;
};
