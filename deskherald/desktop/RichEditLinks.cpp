/*
 * Turns link notifications of a rich edit control into links opened as the session's user.
 * EnableRichEditLinks makes the control detect and report links. OnRichEditLink then fetches the
 * reported text, checks its prefix and, on a left press, hands it to OpenLinkAsUser, which needs a
 * user token from the launcher before it calls Launch. The system launcher opens the link through
 * the shell when the process already runs as that user, and otherwise starts the URL handler in
 * the user's token.
 */
#include "RichEditLinks.h"

#include <shellapi.h>
#include <string.h>

#include <string>
#include <vector>

#include "Handles.h"
#include "ObjectAccess.h"
#include "SessionUsers.h"
#include "TraceClient.h"

namespace {

const char* const kLinkPrefixes[] = {"file://", "ftp://", "http://", "https://", "mailto:", "www."};
const LONG kMaxLinkText = 2048;

class SystemLauncher : public ILinkLauncher {
public:
    // The session token is duplicated because CreateProcessAsUser needs a primary token with these
    // rights. The caller owns the returned handle.
    HANDLE UserPrimaryToken() override
    {
        // The user of this pop-up's own session, not the first active one: on a PC with
        // several sessions that would act as another user.
        KernelHandle hToken(GetOwnSessionUserToken());
        HANDLE hPrimary = NULL;
        if (!hToken.IsValid() ||
            !DuplicateTokenEx(hToken, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_IMPERSONATE, NULL,
                              SecurityImpersonation, TokenPrimary, &hPrimary))
            return NULL;
        // The system's own account is no user: its links are not opened.
        if (IsLocalSystem(TokenUserSid(hPrimary))) {
            CloseHandle(hPrimary);
            return NULL;
        }
        return hPrimary;
    }

    bool Launch(HANDLE hUserToken, const char* pszLink) override
    {
        HANDLE hOwn = NULL;
        std::vector<BYTE> own;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hOwn)) {
            own = TokenUserSid(hOwn);
            CloseHandle(hOwn);
        }
        // Two SIDs that could not be read would both be empty and compare equal, hence the check
        // for empty first.
        if (!own.empty() && own == TokenUserSid(hUserToken)) {
            SHELLEXECUTEINFOA info = {};
            info.cbSize = sizeof info;
            info.lpVerb = "open";
            info.lpFile = pszLink;
            info.nShow = SW_SHOWNORMAL;
            // hInstApp holds an error code when it is 32 or less, so only a larger value counts as
            // opened.
            return ShellExecuteExA(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
        }
        return LaunchInToken(hUserToken, pszLink);
    }

private:
    // The system's URL handler, started in the user's token on the user's desktop.
    static bool LaunchInToken(HANDLE hUserToken, const char* pszLink)
    {
        // The link becomes part of a command line, so one with control characters such as a line
        // break is refused.
        for (const char* p = pszLink; *p; ++p)
            if (static_cast<unsigned char>(*p) < 0x20)
                return false;
        char szSystem[MAX_PATH];
        UINT n = GetSystemDirectoryA(szSystem, sizeof szSystem);
        if (n == 0 || n >= sizeof szSystem)
            return false;
        // The full path keeps CreateProcessAsUser from searching for the program. The command line
        // is a separate string, as the call needs a writable buffer.
        std::string program = std::string(szSystem) + "\\rundll32.exe";
        std::string command = "rundll32.exe url.dll,FileProtocolHandler " + std::string(pszLink);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        // Names the interactive desktop, where the user can see the new process's window.
        startup.lpDesktop = const_cast<char*>("WinSta0\\Default");
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWNORMAL;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessAsUserA(hUserToken, program.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                                  &process)) {
            TracePrintf("OnRichEditLink - CreateProcessAsUser failed (%lu)\n", GetLastError());
            return false;
        }
        // Closing these handles does not end the process, which runs on by itself.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
};

}  // namespace

ILinkLauncher& SystemLinkLauncher()
{
    static SystemLauncher s_launcher;
    return s_launcher;
}

void EnableRichEditLinks(HWND hRichEdit, bool bOn)
{
    SendMessageA(hRichEdit, EM_AUTOURLDETECT, bOn ? TRUE : FALSE, 0);
    // The mask is read first and only ENM_LINK changed, so other notifications stay as they were.
    LRESULT mask = SendMessageA(hRichEdit, EM_GETEVENTMASK, 0, 0);
    mask = bOn ? (mask | ENM_LINK) : (mask & ~static_cast<LRESULT>(ENM_LINK));
    SendMessageA(hRichEdit, EM_SETEVENTMASK, 0, mask);
}

bool IsLinkText(const char* pszText)
{
    for (const char* pszPrefix : kLinkPrefixes)
        if (strncmp(pszText, pszPrefix, strlen(pszPrefix)) == 0)
            return true;
    return false;
}

bool OnRichEditLink(HWND hRichEdit, const ENLINK* pLink, ILinkLauncher& launcher)
{
    // A range from 10 to 28 is 18 characters and gets a buffer of 19, the last for the terminator.
    // Empty and reversed ranges are refused, as are those over 2048.
    LONG cch = pLink->chrg.cpMax - pLink->chrg.cpMin;
    if (cch <= 0 || cch > kMaxLinkText)
        return false;
    std::vector<char> text(cch + 1, '\0');
    TEXTRANGEA range = {pLink->chrg, text.data()};
    SendMessageA(hRichEdit, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    if (!IsLinkText(text.data())) {
        SetCursor(LoadCursor(NULL, IDC_ARROW));
        return false;
    }
    // Other mouse messages over a link, such as a move, return false and open nothing.
    return pLink->msg == WM_LBUTTONDOWN && OpenLinkAsUser(text.data(), launcher);
}

bool OpenLinkAsUser(const char* pszLink, ILinkLauncher& launcher)
{
    KernelHandle hToken(launcher.UserPrimaryToken());
    if (!hToken.IsValid())
        return false;
    return launcher.Launch(hToken, pszLink);
}
