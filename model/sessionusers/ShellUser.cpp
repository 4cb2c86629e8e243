/*
 * Finds the window that stands for the shell, opens the token of the process owning it, and either
 * hands that token to the caller or impersonates its user. Both public routes end in
 * OpenWindowProcessToken and differ only in how the window is found. GetShellUserToken prefers
 * GetShellWindow and otherwise searches, while ImpersonateShellUser follows the caller's lookup
 * choice and never runs the size search.
 */
#include "ShellUser.h"

#include <limits.h>

#include "Handles.h"
#include "TraceClient.h"
#include "util.h"

namespace {

const char kProgman[] = "Progman";

typedef HWND(WINAPI* GetShellWindowProc)(void);

// GetShellWindow by name: systems before it have none.
GetShellWindowProc ShellWindowFunction()
{
    // Looked up once and then kept for the life of the process; null stays null, so callers test
    // the pointer before calling it.
    static GetShellWindowProc s_proc = reinterpret_cast<GetShellWindowProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetShellWindow")));
    return s_proc;
}

bool IsScreenSized(HWND hWnd)
{
    RECT rc;
    return IsWindowVisible(hWnd) && GetWindowRect(hWnd, &rc) && rc.right - rc.left == GetSystemMetrics(SM_CXSCREEN) &&
           rc.bottom - rc.top == GetSystemMetrics(SM_CYSCREEN);
}

struct NearestSearch {
    LONGLONG best = LLONG_MAX;
    HWND hWnd = NULL;
};

// Scores a window by the squared difference between its size and the screen's, so larger and
// smaller windows count alike: 800x600 on a 1024x768 screen gives 224*224 + 168*168 = 78400. The
// strict comparison keeps the first of two equal windows.
BOOL CALLBACK ConsiderWindow(HWND hWnd, LPARAM lParam)
{
    NearestSearch* search = reinterpret_cast<NearestSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    RECT rc;
    if (pid == GetCurrentProcessId() || !IsWindowVisible(hWnd) || !GetWindowRect(hWnd, &rc))
        return TRUE;
    LONGLONG dx = (rc.right - rc.left) - GetSystemMetrics(SM_CXSCREEN);
    LONGLONG dy = (rc.bottom - rc.top) - GetSystemMetrics(SM_CYSCREEN);
    LONGLONG distance = dx * dx + dy * dy;
    if (distance < search->best) {
        search->best = distance;
        search->hWnd = hWnd;
    }
    return distance != 0;  // an exact match ends the search
}

HWND ShellWindowOf(ShellLookup lookup, const char* pszProgmanClass)
{
    const char* pszClass = pszProgmanClass ? pszProgmanClass : kProgman;
    // Where GetShellWindow exists its answer is final: a null from it is returned, not replaced by
    // a class search.
    if (lookup == SHELL_BY_SHELL_WINDOW && ShellWindowFunction())
        return ShellWindowFunction()();
    return FindWindowA(pszClass, NULL);
}

}  // namespace

HANDLE OpenWindowProcessToken(HWND hWnd)
{
    DWORD pid = 0;
    if (!hWnd || !GetWindowThreadProcessId(hWnd, &pid) || !pid)
        return NULL;
    // The process handle is closed on return; the token has a handle of its own and stays usable.
    KernelHandle hProcess(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_DUP_HANDLE, FALSE, pid));
    if (!hProcess.IsValid()) {
        TracePrintf("Warning. OpenProcess failed for pid %lx, e=%lu\n", pid, GetLastError());
        return NULL;
    }
    HANDLE hToken = NULL;
    if (!OpenProcessToken(hProcess, TOKEN_READ | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &hToken)) {
        TracePrintf("Warning. OpenProcessToken failed, e=%lu\n", GetLastError());
        return NULL;
    }
    return hToken;
}

HWND FindShellWindowByLooking(ShellWindowContext* pContext)
{
    // A window handle can be reused after its window is gone, so being a live window is not
    // enough: it must still cover the screen.
    if (pContext && pContext->hRemembered && IsWindow(pContext->hRemembered) && IsScreenSized(pContext->hRemembered))
        return pContext->hRemembered;
    HWND hWnd = FindWindowA(pContext && pContext->pszClassName ? pContext->pszClassName : kProgman, NULL);
    if (hWnd)
        return hWnd;
    NearestSearch search;
    HDESK hDesktop = OpenDesktopA("Default", 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
    if (hDesktop) {
        EnumDesktopWindows(hDesktop, ConsiderWindow, reinterpret_cast<LPARAM>(&search));
        CloseDesktop(hDesktop);
    } else {
        // Without access to the "Default" desktop, the search covers the calling thread's own
        // desktop.
        EnumWindows(ConsiderWindow, reinterpret_cast<LPARAM>(&search));
    }
    return search.hWnd;
}

HANDLE GetShellUserToken(ShellWindowContext* pContext)
{
    HWND hShell = ShellWindowFunction() ? ShellWindowFunction()() : FindShellWindowByLooking(pContext);
    HANDLE hToken = OpenWindowProcessToken(hShell);
    if (hToken && pContext)
        pContext->hRemembered = hShell;
    return hToken;
}

bool ImpersonateShellUser(ShellLookup lookup, const char* pszProgmanClass)
{
    if (!IsNTVersionAtLeast(3, 0, 0))
        return false;
    // The token handle closes when the function returns; the thread stays impersonated until it
    // reverts.
    KernelHandle hToken(OpenWindowProcessToken(ShellWindowOf(lookup, pszProgmanClass)));
    return hToken.IsValid() && ImpersonateLoggedOnUser(hToken);
}
