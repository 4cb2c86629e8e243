// Registry helpers of the agent's desktop units: values read and written under a subkey
// that is created when needed, values copied between roots (the user's and the machine's
// policy, say) and put back, a key renamed, and a key made under the logged-on user's
// hive. Failures are logged to a sink that keeps nothing, and never change the caller's
// last-error value. The agent itself does not call them.
#pragma once

#include <windows.h>

#include <string>

// A string value under root\subKey (created when missing); false when it cannot be read.
bool ReadRegValue(HKEY root, const char* subKey, const char* name, std::string* value);
// A 4-byte value the same way.
bool ReadRegNumber(HKEY root, const char* subKey, const char* name, DWORD* value);
// Writes a string value, creating the subkey; with no subkey (null or empty) the value is
// written as a number (the text read as a decimal) straight under root.
bool SetRegValue(HKEY root, const char* subKey, const char* name, const char* text);
bool SetRegNumber(HKEY root, const char* subKey, const char* name, DWORD value);
// Writes the number when set is true, else deletes the value.
bool SetOrDeleteRegNumber(HKEY root, const char* subKey, const char* name, DWORD value, bool set);
bool DeleteRegValue(HKEY root, const char* subKey, const char* name);
// Copies parent\oldName's whole subtree to the sibling parent\newName and deletes the old
// key; a new key made for the copy is removed again when the copy fails.
bool RenameRegKey(HKEY parent, const char* oldName, const char* newName);
// Creates path under the logged-on user's key of HKEY_USERS (userSid, the user's SID text).
bool CreateUserPolicyKey(const char* userSid, const char* path);
// Copies the value from one root to the other under the same subkey path: only when the
// target lacks it, or always with overwrite.
bool CopyRegValue(HKEY from, HKEY to, const char* subKey, const char* name, bool overwrite);
// Puts the value back from one root to the other: copied when the source has it, deleted
// in the target when it has none.
bool RestoreRegValue(HKEY from, HKEY to, const char* subKey, const char* name);
