// Where the agent program meets the units built beside it (the gateway client, the
// inter-process channel and data stream, the status responder, the desktop and session
// helpers, the pop-up). Each call into one of them goes through one function here or one
// marked function of CAgentServiceModule (AgentSeams.cpp), so that plugging a unit in
// changes that function only. Until then each does the least that keeps the agent sound.
#pragma once

#include <windows.h>

// Desktop and session helpers: the logged-on user's token (first active session, else
// the shell's), closed by the caller; null when nobody is logged on.
HANDLE AgentLoggedOnUserToken();
// Desktop and session helpers: whether Windows is at least this version.
bool AgentIsWindowsVersionAtLeast(DWORD major, DWORD minor, WORD servicePack);
// Desktop and session helpers: the fixed version of the program file (most and least
// significant dwords); false without version information.
bool AgentGetFileVersion(DWORD* mostSignificant, DWORD* leastSignificant);

// One report of a pop-up as the copy-data block carries it: an int32 message id, an int32
// value and the user name with its NUL. Read until the typed data stream takes over.
struct CopyDataReport {
    int messageId;
    int value;
    const char* userName;  // points into the block
};
// False when the block is too short for the two integers and a terminated name.
bool ReadCopyDataReport(const COPYDATASTRUCT* data, CopyDataReport* report);
