// The gateway's settings helpers that need no gateway object.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

// The MAC addresses that say nothing about a client: three built-in placeholders, then every
// line of the file (if any) that is exactly 12 characters once trimmed, upper-cased.
void LoadIgnoredMacAddresses(const std::string& path, std::vector<std::string>& list);

// True when "sqlite3.dll" is in the current directory or in the program folder.
bool IsSqliteLibraryPresent();
