/*
 * Turns the listen settings into address texts and parses such a text into a socket address.
 * BuildListenAddressList only splits ListenIPs, so its count can include pieces that
 * ParseListenAddress later refuses. WebPort entries are checked while the list is built.
 */
#include "ListenAddress.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char LIST_SEPARATORS[] = ",; \t";

void SplitListenList(const char* text, std::vector<std::string>& tokens)
{
    std::string token;
    for (const char* p = text ? text : "";; ++p) {
        // strchr also finds the terminating NUL, hence the test of *p first.
        if (*p && !strchr(LIST_SEPARATORS, *p)) {
            token += *p;
            continue;
        }
        if (!token.empty())
            tokens.push_back(token);
        token.clear();
        if (!*p)
            break;
    }
}

// A decimal number of digits only, within low..high.
static bool ParseDecimal(const char* text, long low, long high, long* value)
{
    // Nine digits at most fit a 32-bit long, so strtol cannot overflow.
    if (!text || !*text || strlen(text) > 9)
        return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    *value = strtol(text, NULL, 10);
    return *value >= low && *value <= high;
}

int BuildListenAddressList(int listenMode, const char* webPort, const char* listenIPs, std::vector<std::string>& list)
{
    std::string listText;
    if (listenMode != 0) {
        listText = listenIPs ? listenIPs : "";
    } else {
        std::vector<std::string> ports;
        SplitListenList(webPort, ports);
        for (const std::string& port : ports) {
            long value;
            // An entry adds at most 14 characters, comma included, so the text never exceeds 4077.
            if (!ParseDecimal(port.c_str(), 1, 65534, &value) || listText.size() > 4063)
                continue;
            char address[32];
            snprintf(address, sizeof address, "0.0.0.0:%ld", value);
            if (!listText.empty())
                listText += ",";
            listText += address;
        }
    }
    list.clear();
    SplitListenList(listText.c_str(), list);
    return (int)list.size();
}

bool ParseListenAddress(const char* text, sockaddr_in* address)
{
    const char* colon = strchr(text, ':');
    if (!colon)
        return false;
    std::string host(text, colon - text);
    long port;
    if (!ParseDecimal(colon + 1, 1, 65535, &port))
        return false;
    unsigned long ip = inet_addr(host.c_str());
    if (ip == INADDR_NONE && host != "255.255.255.255")
        return false;
    ZeroMemory(address, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = ip;
    address->sin_port = htons((u_short)port);
    return true;
}
