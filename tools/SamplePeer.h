// What the sample peers (gwsession, gwbroadcast) share: the gateway on a loopback port and
// the digest of the key in ZORB_BENCH_KEY (never taken from the command line, never printed).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "keydigest.h"

// The loopback address of the port; false (after the usage line) when it is no port.
inline bool SampleGatewayAddress(const char* text, sockaddr_in* address)
{
    int port = text ? atoi(text) : 0;
    if (port <= 0 || port > 65535)
        return false;
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address->sin_port = htons((u_short)port);
    return true;
}

// The digest of ZORB_BENCH_KEY; false, after saying what is missing, when there is none.
inline bool SampleKeyDigest(const char* program, std::string* digest)
{
    const char* key = getenv("ZORB_BENCH_KEY");
    char* text = key && *key ? HashKeyText(key) : nullptr;
    if (!text) {
        fprintf(stderr, "%s: set ZORB_BENCH_KEY to a gateway key (hashvault.dll beside this program)\n", program);
        return false;
    }
    *digest = text;
    free(text);
    return true;
}
