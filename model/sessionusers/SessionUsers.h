// The logged-on user: the first active Terminal Services session and its user's token, or
// the user of the shell. Enumeration and token lookup go through a narrow seam (ISessionApi)
// so that tests can give sessions Wine does not have: under Wine the enumeration succeeds
// with no sessions, and the lookup then falls back to the active console session.
#pragma once

#include <windows.h>
#include <wtsapi32.h>

#include <string>
#include <vector>

struct SessionEntry {
    DWORD dwSessionId;
    WTS_CONNECTSTATE_CLASS state;
};

class ISessionApi {
public:
    virtual ~ISessionApi() {}
    // The sessions of the local server; false when they cannot be listed.
    virtual bool EnumerateSessions(std::vector<SessionEntry>& sessions) = 0;
    // The session user's token (the caller closes it), or null with the last error set.
    virtual HANDLE QueryUserToken(DWORD dwSessionId) = 0;
    // The session's user name; WTS_CURRENT_SESSION for the caller's own session.
    virtual std::string SessionUserName(DWORD dwSessionId) = 0;
    // The console's session, 0xFFFFFFFF when none is attached.
    virtual DWORD ActiveConsoleSessionId() = 0;
};

// The system's Terminal Services functions.
ISessionApi& SystemSessionApi();

const DWORD NO_ACTIVE_SESSION = static_cast<DWORD>(-1);

// The first active session (from Windows 5.1 on; when the list holds none, the active
// console session): its user's token or null (the caller closes it), its user name cut to
// the buffer, and its id in *pdwSessionId, NO_ACTIVE_SESSION when none is active (the name
// is then the caller's own session's, usually empty in session 0).
HANDLE GetActiveSessionUser(char* pszName, int cchName, DWORD* pdwSessionId, ISessionApi& api = SystemSessionApi());

// The active session user's token, or when there is none the shell user's (GetShellUserToken).
HANDLE GetLoggedOnUserToken(ISessionApi& api = SystemSessionApi());

// The token of the user of the calling process's own session (a pop-up's: the user who
// sees it), or when the system gives none the shell user's; null when neither is had.
HANDLE GetOwnSessionUserToken(ISessionApi& api = SystemSessionApi());

// The user name of the calling thread (its impersonation token when it has one).
std::string GetThreadUserName();
