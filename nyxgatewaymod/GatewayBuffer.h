// GWBUF: the gateway's receive and message buffer: an HBUF with its usable size and the
// record (one reference held) whose socket it is received on or sent to.
#pragma once

#include "httputil.h"

class CNodeConnection;

// Every receive buffer and every message the gateway builds starts at this size.
const int GATEWAY_BUFFER_SIZE = 2048;

struct GWBUF : HBUF {
    int32_t size;
    CNodeConnection* owner;

    GWBUF(int32_t bufferSize, CNodeConnection* ownerRecord);
    ~GWBUF();

    GWBUF(const GWBUF&) = delete;
    GWBUF& operator=(const GWBUF&) = delete;
};
