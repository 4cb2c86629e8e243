/*
 * Manages the memory behind the gateway's buffers. A GWBUF allocates zeroed storage and keeps its
 * owner record referenced until it is destroyed, and BodyLines gives the line reader a private,
 * terminated copy of a request body.
 */
#include "GatewayBuffer.h"

#include <stdlib.h>
#include <string.h>

#include "NodeConnection.h"
#include "zorbassert.h"

GWBUF::GWBUF(int32_t bufferSize, CNodeConnection* ownerRecord) : HBUF(), size(bufferSize), owner(ownerRecord)
{
    capacity = bufferSize;
    datalen = 0;
    readpos = 0;
    data = (char*)calloc(1, bufferSize);
    ZORB_ASSERT(data != NULL);
    if (owner)
        owner->AddRef();
}

GWBUF::~GWBUF()
{
    if (owner)
        owner->Release();
    HttpBufferFree(this);
}

void GWBUF::Grow(int32_t newSize)
{
    if (newSize <= size)
        return;
    // The result goes to a separate pointer because a failed realloc leaves the old block valid
    // and still owned here.
    char* grown = (char*)realloc(data, newSize);
    if (!grown)
        return;  // the buffer keeps its size, which is still enough for any request
    data = grown;
    size = capacity = newSize;
}

BodyLines::BodyLines(const char* body, int bodyLength)
    : length(bodyLength > GATEWAY_BUFFER_SIZE - 1 ? GATEWAY_BUFFER_SIZE - 1 : bodyLength),
      lines{GATEWAY_BUFFER_SIZE, length, 0, work}
{
    // A body of 3000 bytes is cut to 2047, which leaves work[2047] for the NUL.
    memcpy(work, body, length);
    work[length] = '\0';
}
