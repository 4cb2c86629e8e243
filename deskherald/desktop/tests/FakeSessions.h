// Sessions as a test gives them, through the session seam: the session helpers' tests and
// the pop-up launch's.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "SessionUsers.h"

// Sessions as a test gives them; tokens are this process's own.
class FakeSessions : public ISessionApi {
public:
    bool EnumerateSessions(std::vector<SessionEntry>& sessions) override
    {
        sessions = listed;
        return canList;
    }
    HANDLE QueryUserToken(DWORD dwSessionId) override
    {
        asked.push_back(dwSessionId);
        HANDLE hToken = NULL;
        if (!tokenAvailable || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) {
            SetLastError(ERROR_NO_TOKEN);
            return NULL;
        }
        return hToken;
    }
    std::string SessionUserName(DWORD dwSessionId) override { return names[dwSessionId]; }
    DWORD ActiveConsoleSessionId() override { return console; }

    bool canList = true;
    std::vector<SessionEntry> listed;
    bool tokenAvailable = true;
    std::map<DWORD, std::string> names = {{WTS_CURRENT_SESSION, ""}, {1, "console-user"}, {2, "bob"}, {3, "carol"}};
    DWORD console = 1;
    std::vector<DWORD> asked;
};
