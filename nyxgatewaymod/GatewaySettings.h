// The gateway's settings helpers that need no gateway object.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

// The listen addresses of the settings: ListenMode 0 turns each WebPort port of 1..65534
// into "0.0.0.0:port"; any other mode takes ListenIPs. Returns the count.
int BuildListenAddressList(int listenMode, const char* webPort, const char* listenIPs, std::vector<std::string>& list);

// "a.b.c.d:port" into an IPv4 address; false without a colon, with an address that is not
// dotted IPv4 text, or with a port that is not a number of 1..65535.
bool ParseListenAddress(const char* text, sockaddr_in* address);

// The MAC addresses that say nothing about a client: three built-in placeholders, then every
// line of the file (if any) that is exactly 12 characters once trimmed, upper-cased.
void LoadIgnoredMacAddresses(const std::string& path, std::vector<std::string>& list);

// True when "sqlite3.dll" is in the current directory or in the program folder.
bool IsSqliteLibraryPresent();
