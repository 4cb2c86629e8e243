// The shell's user: the token of the process that owns the shell window, and acting as
// that user on the calling thread.
#pragma once

#include <windows.h>

// Where the shell window was last found, and which class stands for it when the system
// has no GetShellWindow (null: "Progman").
struct ShellWindowContext {
    HWND hRemembered = NULL;
    const char* pszClassName = nullptr;
};

// The token (read, duplicate, assign-primary) of the shell window's process; null when
// there is no shell or it cannot be opened. The caller closes it. The window is
// remembered in the context when a token was had.
HANDLE GetShellUserToken(ShellWindowContext* pContext);

// The shell window as found without GetShellWindow: the remembered window while it is
// visible and exactly as large as the screen, else the top-level window of the context's
// class, else the visible window of another process on the "Default" desktop whose size
// is nearest to the screen's.
HWND FindShellWindowByLooking(ShellWindowContext* pContext);

// The token (read, duplicate, assign-primary) of the process that owns the window.
HANDLE OpenWindowProcessToken(HWND hWnd);

// How ImpersonateShellUser finds the shell window.
enum ShellLookup {
    SHELL_BY_PROGMAN,       // the "Progman" window
    SHELL_BY_SHELL_WINDOW,  // GetShellWindow, or "Progman" where that is missing
};

// Impersonates the shell window's user on the calling thread (Windows NT only); the caller
// reverts with RevertToSelf. False when there is no shell: the thread keeps the process's
// identity. The class stands in for "Progman" when given.
bool ImpersonateShellUser(ShellLookup lookup, const char* pszProgmanClass = nullptr);
