/*
 * Finds the user of the active Windows session and returns that user's token, name and session id.
 * GetActiveSessionUser takes the session from FirstActiveSession and asks an ISessionApi for the
 * rest; the other two token functions use the shell user's token when the session gives none.
 * SystemSessionApi supplies the implementation that calls the system. No function here closes a
 * token it returns, so that is left to the caller.
 */
#include "SessionUsers.h"

#include <stdio.h>
#include <string.h>

#include "ShellUser.h"
#include "util.h"

namespace {

class SystemSessions : public ISessionApi {
public:
    bool EnumerateSessions(std::vector<SessionEntry>& sessions) override
    {
        sessions.clear();
        WTS_SESSION_INFOA* pInfo = nullptr;
        DWORD count = 0;
        if (!WTSEnumerateSessionsA(WTS_CURRENT_SERVER_HANDLE, 0, 1, &pInfo, &count))
            return false;
        for (DWORD i = 0; i < count; ++i)
            sessions.push_back(SessionEntry{pInfo[i].SessionId, pInfo[i].State});
        // The entries are copied out above because the system's array is gone after this call.
        WTSFreeMemory(pInfo);
        return true;
    }

    HANDLE QueryUserToken(DWORD dwSessionId) override
    {
        HANDLE hToken = NULL;
        // Windows grants this call to highly privileged callers such as services under
        // LocalSystem, so NULL is an ordinary result elsewhere.
        return WTSQueryUserToken(dwSessionId, &hToken) ? hToken : NULL;
    }

    std::string SessionUserName(DWORD dwSessionId) override
    {
        char* pszName = nullptr;
        DWORD cb = 0;
        if (!WTSQuerySessionInformationA(WTS_CURRENT_SERVER_HANDLE, dwSessionId, WTSUserName, &pszName, &cb))
            return std::string();
        std::string name = pszName ? pszName : "";
        WTSFreeMemory(pszName);
        return name;
    }

    DWORD ActiveConsoleSessionId() override { return WTSGetActiveConsoleSessionId(); }
};

DWORD FirstActiveSession(ISessionApi& api)
{
    std::vector<SessionEntry> sessions;
    if (api.EnumerateSessions(sessions)) {
        for (const SessionEntry& s : sessions)
            if (s.state == WTSActive)
                return s.dwSessionId;
        // A list without an active session is a valid answer: with only disconnected sessions the
        // console is not asked.
        if (!sessions.empty())
            return NO_ACTIVE_SESSION;
    }
    // No session listed at all (Wine lists none): the console's session stands in.
    return api.ActiveConsoleSessionId();
}

}  // namespace

ISessionApi& SystemSessionApi()
{
    static SystemSessions s_api;
    return s_api;
}

HANDLE GetActiveSessionUser(char* pszName, int cchName, DWORD* pdwSessionId, ISessionApi& api)
{
    // Version 5.1 is Windows XP, the first with WTSQueryUserToken.
    DWORD dwSessionId = IsNTVersionAtLeast(5, 1, 0) ? FirstActiveSession(api) : NO_ACTIVE_SESSION;
    HANDLE hToken = NULL;
    if (dwSessionId != NO_ACTIVE_SESSION) {
        hToken = api.QueryUserToken(dwSessionId);
        if (!hToken) {
            char text[64];
            snprintf(text, sizeof text, "Error getting TS user, lasterr = %lu\n", GetLastError());
            OutputDebugStringA(text);
        }
    }
    if (pszName && cchName > 0) {
        // Without an active session the name comes from the process's own session, so a name can
        // be returned beside a NULL token.
        std::string name = api.SessionUserName(dwSessionId == NO_ACTIVE_SESSION ? WTS_CURRENT_SESSION : dwSessionId);
        CopyTextN(name.c_str(), pszName, cchName);
    }
    if (pdwSessionId)
        *pdwSessionId = dwSessionId;
    return hToken;
}

HANDLE GetLoggedOnUserToken(ISessionApi& api)
{
    HANDLE hToken = GetActiveSessionUser(nullptr, 0, nullptr, api);
    return hToken ? hToken : GetShellUserToken(nullptr);
}

HANDLE GetOwnSessionUserToken(ISessionApi& api)
{
    DWORD session = 0;
    HANDLE hToken = ProcessIdToSessionId(GetCurrentProcessId(), &session) ? api.QueryUserToken(session) : NULL;
    return hToken ? hToken : GetShellUserToken(nullptr);
}

std::string GetThreadUserName()
{
    char szName[256] = "";
    DWORD cch = sizeof szName;
    // While the thread impersonates a client, this gives the client's name, not that of the
    // process.
    if (!GetUserNameA(szName, &cch))
        return std::string();
    return szName;
}
