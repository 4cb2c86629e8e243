// Clickable links in the pop-up's rich edit text. A link opens for the logged-on user only,
// with that user's own primary token; without one it is ignored, never opened with the
// pop-up's own (possibly LocalSystem) rights.
#pragma once

#include <windows.h>
#include <richedit.h>

// How a link is opened; tests record instead.
class ILinkLauncher {
public:
    virtual ~ILinkLauncher() {}
    // The primary token of the user of this process's session, or null; the caller closes it.
    virtual HANDLE UserPrimaryToken() = 0;
    // Opens the link with the shell verb "open", shown normally, as the token's user.
    virtual bool Launch(HANDLE hUserToken, const char* pszLink) = 0;
};

// The token of the user of the pop-up's own session; the shell itself when this process
// already runs as that user, else the system's URL handler started in the user's token.
ILinkLauncher& SystemLinkLauncher();

// Turns automatic link detection and link notifications on or off.
void EnableRichEditLinks(HWND hRichEdit, bool bOn);

// Whether the text is a link: it begins with "file://", "ftp://", "http://", "https://",
// "mailto:" or "www." (exact case).
bool IsLinkText(const char* pszText);

// A link notification of the control: a link opens on a left-button press (true when it
// did); any other text gets the arrow cursor.
bool OnRichEditLink(HWND hRichEdit, const ENLINK* pLink, ILinkLauncher& launcher = SystemLinkLauncher());

// Opens the link as the logged-on user; false (ignored) when there is no user token.
bool OpenLinkAsUser(const char* pszLink, ILinkLauncher& launcher = SystemLinkLauncher());
