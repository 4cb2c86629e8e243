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

// Why a connection to the gateway failed, in words: a refused connection means that no
// gateway listens there, a time-out that nothing answered.
inline void SampleConnectFailure(const char* program, const sockaddr_in& address, int error)
{
    unsigned port = ntohs(address.sin_port);
    if (error == WSAECONNREFUSED)
        fprintf(stderr,
                "%s: no gateway answers at 127.0.0.1:%u (connection refused, error %d): is it running, on that port?\n",
                program, port, error);
    else if (error == WSAETIMEDOUT)
        fprintf(stderr, "%s: no gateway answers at 127.0.0.1:%u (no answer in time, error %d)\n", program, port, error);
    else
        fprintf(stderr, "%s: no connection to the gateway at 127.0.0.1:%u (error %d)\n", program, port, error);
}

// What a refusal of the gateway key means, for the reply that refused it.
inline void SampleKeyRefused(const char* program, const char* verb, const std::string& result,
                             const std::string& reason)
{
    fprintf(stderr,
            "%s: this gateway does not know the key in ZORB_BENCH_KEY (%s refused: RESULT=%s FAILED_REASON=%s); "
            "use a key that \"gwprovision listkeys\" lists, and \"gwprovision reload\" after adding one\n",
            program, verb, result.c_str(), reason.c_str());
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
