// The gateway's listen addresses: how its settings become the list of "a.b.c.d:port" texts
// it listens on, and how each text is read. In the settings library, so that the key tool
// checks a ListenIPs entry with the very rule the gateway applies when it opens its sockets.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

// The pieces of a WebPort or ListenIPs text, split at ",", ";", " " and TAB; empty pieces
// are dropped.
void SplitListenList(const char* text, std::vector<std::string>& tokens);

// The listen addresses of the settings: ListenMode 0 turns each WebPort port of 1..65534
// into "0.0.0.0:port"; any other mode takes ListenIPs. Returns the count.
int BuildListenAddressList(int listenMode, const char* webPort, const char* listenIPs, std::vector<std::string>& list);

// "a.b.c.d:port" into an IPv4 address; false without a colon, with an address that is not
// dotted IPv4 text, or with a port that is not a number of 1..65535.
bool ParseListenAddress(const char* text, sockaddr_in* address);
