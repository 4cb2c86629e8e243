// Starting the pop-up process (this program with RunAsApp) in every user session: the
// sessions to start in, and the start itself as the session's user where its token can be
// had, else with the service's own token moved into the session.
#pragma once

#include <windows.h>

#include <vector>

#include "SessionUsers.h"

// Starts one pop-up in a session; true when the process was created.
class IPopupStarter {
public:
    virtual ~IPopupStarter() {}
    virtual bool StartPopup(DWORD dwSessionId) = 0;
};

// The sessions that get a pop-up: every active, connected or disconnected one, but session
// 0 from Windows 6.0 on (it has no users). When the list holds none (Wine lists none) the
// active console session stands in; when there is no list and no console session, session 0.
std::vector<DWORD> PopupSessions(ISessionApi& api, bool bSessionZeroHasNoUsers);

// Starts a pop-up in each of those sessions, each start traced; the number started.
int LaunchPopups(ISessionApi& api, IPopupStarter& starter);

// A primary token duplicated from the service's own process token (maximum allowed access,
// delegation level), or null. The caller closes it.
HANDLE DuplicateServiceToken();

// The command line of a pop-up: the program's full path with its file name replaced by
// "deskherald.exe /RunAsApp".
std::string PopupCommandLine(const char* pszProgramPath);
