/*
 * Asks a running screen saver to close by posting WM_CLOSE to its windows, on its own desktop if
 * that opens, else by class name on the current one. Only the first path waits afterwards.
 */
#include "ScreenSaver.h"

const char SCREEN_SAVER_CLASS[] = "WindowsScreenSaverClass";

namespace {

const DWORD kSettleMs = 500;

BOOL CALLBACK CloseScreenSaverWindow(HWND hwnd, LPARAM lParam)
{
    if (IsWindowVisible(hwnd) && PostMessageA(hwnd, WM_CLOSE, 0, 0))
        ++*reinterpret_cast<int*>(lParam);
    // TRUE keeps the enumeration going, so a failed post does not end it.
    return TRUE;
}

BOOL CALLBACK CloseScreenSaverClassWindow(HWND hwnd, LPARAM lParam)
{
    char name[64] = "";
    GetClassNameA(hwnd, name, sizeof name);
    // A longer class name is cut to 63 characters, which still cannot equal this 23-character one.
    return lstrcmpA(name, SCREEN_SAVER_CLASS) == 0 ? CloseScreenSaverWindow(hwnd, lParam) : TRUE;
}

}  // namespace

int CloseScreenSaver()
{
    BOOL running = FALSE;
    if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0) || !running)
        return 0;
    int closed = 0;
    HDESK desktop = OpenDesktopA("Screen-saver", 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_WRITEOBJECTS);
    if (desktop) {
        EnumDesktopWindows(desktop, CloseScreenSaverWindow, (LPARAM)&closed);
        CloseDesktop(desktop);
        Sleep(kSettleMs);
    } else {
        EnumWindows(CloseScreenSaverClassWindow, (LPARAM)&closed);
    }
    return closed;
}
