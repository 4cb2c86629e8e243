// The desktop helpers the agent itself does not call but the programs around it do: the
// Windows classification, a service's state, a child resized in place, mouse tracking and
// a hover detector.
#pragma once

#include <windows.h>

// 1 Win32s, 2 Windows 95, 3 Windows 98, 4 Windows ME, 5 NT 4, 6 Windows 2000, 7 Windows
// XP, 8 Windows Server 2003, 9 version 6 and later, 10 other.
enum WindowsClass {
    WINDOWS_WIN32S = 1,
    WINDOWS_95,
    WINDOWS_98,
    WINDOWS_ME,
    WINDOWS_NT4,
    WINDOWS_2000,
    WINDOWS_XP,
    WINDOWS_SERVER_2003,
    WINDOWS_VERSION_6,
    WINDOWS_OTHER,
};
WindowsClass ClassifyWindows(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor);
// This system's class.
WindowsClass GetWindowsClass();

// The service's status (the control manager opened to connect, the service to query its
// status); false when either cannot be opened or queried.
bool QueryServiceState(const char* pszService, SERVICE_STATUS* pStatus);
bool IsServiceRunning(const char* pszService);

// Gives a child window a new size where it is.
bool ResizeKeepingPosition(HWND hChild, int cx, int cy);

// Asks for a WM_MOUSELEAVE (TME_LEAVE) or WM_MOUSEHOVER (TME_HOVER) notification.
bool TrackMouse(HWND hWnd, DWORD dwFlags, DWORD dwHoverMs = HOVER_DEFAULT);

// Hover detection with a timer: a rectangle of +- cx, cy around the point where the mouse
// came to rest; when the timer fires while the mouse stays inside, WM_MOUSEHOVER is posted
// to the window. A move out of the rectangle starts over from the new point.
class CHoverTimer {
public:
    CHoverTimer(HWND hWnd, UINT_PTR idTimer, int cx, int cy, UINT uDelayMs);
    ~CHoverTimer() { Stop(); }

    // A mouse position in client coordinates.
    void OnMouseMove(POINT pt);
    // The window's WM_TIMER; true when it was this timer's.
    bool OnTimer(UINT_PTR idTimer);
    void Stop();
    const RECT& HoverRect() const { return m_rcHover; }

private:
    HWND m_hWnd;
    UINT_PTR m_idTimer;
    int m_cx, m_cy;
    UINT m_uDelayMs;
    bool m_bArmed;
    POINT m_ptRest;
    RECT m_rcHover;
};
