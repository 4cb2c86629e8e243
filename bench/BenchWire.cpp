/*
 * Splits at the last colon and accepts only a numeric IPv4 address, because inet_addr resolves no
 * host names, with a port from 1 to 65535.
 */
#include "BenchWire.h"

#include <stdlib.h>
#include <string.h>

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
