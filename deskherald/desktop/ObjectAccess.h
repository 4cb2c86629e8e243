// A token's user, and access to a named kernel object granted to one user besides the
// System account and the Administrators group that created it.
#pragma once

#include <windows.h>

#include <vector>

// The user of a token, as its SID bytes; empty when it cannot be read.
std::vector<BYTE> TokenUserSid(HANDLE hToken);

// Whether the SID is the local System account's (S-1-5-18).
bool IsLocalSystem(const std::vector<BYTE>& sid);

// Adds an allow entry for the SID with exactly these rights to the object's access list
// (the entries already there stay); false when the list could not be read or written.
bool GrantObjectAccess(HANDLE hObject, const std::vector<BYTE>& sid, DWORD dwRights);

// Removes every entry of the SID from the object's access list; false when the list could
// not be read or written.
bool RevokeObjectAccess(HANDLE hObject, const std::vector<BYTE>& sid);
