// The benchmarks' side of the wire: the library's client (WireCodec.h, WireSocket.h) and
// the session data framings of the two protocol versions.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "WireCodec.h"
#include "WireSocket.h"

// Session data as a 1.1 peer sends it (a raw block) and as a 1.0 peer does (a POST).
inline std::string BuildRawData(unsigned id, unsigned seq, unsigned crc, int length, const char* text,
                                size_t textLength)
{
    return WireRawBlock(WireDataBody(true, id, seq, crc, length, text, textLength));
}
inline std::string BuildPostData(unsigned id, unsigned seq, unsigned crc, int length, const char* text,
                                 size_t textLength)
{
    return WirePost(WireDataBody(false, id, seq, crc, length, text, textLength));
}

// "ip:port" into an address.
bool ParseAddress(const char* text, sockaddr_in* address);
