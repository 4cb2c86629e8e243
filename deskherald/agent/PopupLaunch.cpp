/*
 * Chooses the sessions and starts one pop-up in each, with the system calls behind ISessionApi and
 * the start behind IPopupStarter. The token and command line helpers serve the start itself and
 * keep no state.
 */
#include "PopupLaunch.h"

#include <string>

#include "TraceClient.h"
#include "VersionInfo.h"

std::vector<DWORD> PopupSessions(ISessionApi& api, bool bSessionZeroHasNoUsers)
{
    std::vector<DWORD> result;
    std::vector<SessionEntry> sessions;
    bool listed = api.EnumerateSessions(sessions);
    for (const SessionEntry& s : sessions) {
        bool withUser = s.state == WTSActive || s.state == WTSConnected || s.state == WTSDisconnected;
        if (withUser && !(bSessionZeroHasNoUsers && s.dwSessionId == 0))
            result.push_back(s.dwSessionId);
    }
    // The test is on the list, not on the result. If only session 0 is listed and it has no users,
    // the result stays empty and the console session does not stand in.
    if (!sessions.empty())
        return result;
    DWORD console = api.ActiveConsoleSessionId();
    if (console != NO_ACTIVE_SESSION) {
        result.push_back(console);
    } else {
        TracePrintf(listed ? "Starting app in session [%d], but I don't think we should ever get here\n"
                           : "Starting app in session [%d], WIN2k\n",
                    0);
        result.push_back(0);
    }
    return result;
}

int LaunchPopups(ISessionApi& api, IPopupStarter& starter)
{
    int started = 0;
    for (DWORD session : PopupSessions(api, IsWindowsVersionAtLeast(6, 0, 0))) {
        TracePrintf("Starting app in session [%d]\n", (int)session);
        // A failed start is left out of the count and does not keep the other sessions from their
        // pop-up.
        started += starter.StartPopup(session) ? 1 : 0;
    }
    return started;
}

HANDLE DuplicateServiceToken()
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_DUP_HANDLE, FALSE, GetCurrentProcessId());
    if (!process)
        return NULL;
    HANDLE own = NULL, primary = NULL;
    if (OpenProcessToken(process, TOKEN_READ | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &own)) {
        // The copy is a primary token because a process can be created only with that type, not
        // with an impersonation token.
        if (!DuplicateTokenEx(own, MAXIMUM_ALLOWED, NULL, SecurityDelegation, TokenPrimary, &primary))
            primary = NULL;
        CloseHandle(own);
    }
    CloseHandle(process);
    return primary;
}

std::string PopupCommandLine(const char* pszProgramPath)
{
    std::string path = pszProgramPath;
    // "C:\Apps\agent.exe" gives "C:\Apps\deskherald.exe /RunAsApp". Without a backslash npos + 1
    // wraps to 0, and the folder part is empty.
    return path.substr(0, path.find_last_of('\\') + 1) + "deskherald.exe /RunAsApp";
}
