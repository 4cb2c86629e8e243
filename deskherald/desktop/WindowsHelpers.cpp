/*
 * Small wrappers over Windows calls, plus a timer-driven hover detector. GetWindowsClass feeds the
 * system's version numbers to ClassifyWindows, which works on plain numbers and so can be tried
 * with any version. CHoverTimer depends on its window passing on both mouse moves and WM_TIMER: a
 * move arms the timer, and its firing posts the hover message.
 */
#include "WindowsHelpers.h"

namespace {

struct ClassEntry {
    DWORD platform;
    DWORD major;  // -1: any
    DWORD minor;  // -1: any
    WindowsClass result;
};
const DWORD ANY = static_cast<DWORD>(-1);
// clang-format off
const ClassEntry kClasses[] = {
    {VER_PLATFORM_WIN32s,        ANY, ANY, WINDOWS_WIN32S},
    {VER_PLATFORM_WIN32_WINDOWS, 4,   0,   WINDOWS_95},
    {VER_PLATFORM_WIN32_WINDOWS, 4,   10,  WINDOWS_98},
    {VER_PLATFORM_WIN32_WINDOWS, 4,   90,  WINDOWS_ME},
    {VER_PLATFORM_WIN32_NT,      4,   ANY, WINDOWS_NT4},
    {VER_PLATFORM_WIN32_NT,      5,   0,   WINDOWS_2000},
    {VER_PLATFORM_WIN32_NT,      5,   1,   WINDOWS_XP},
    {VER_PLATFORM_WIN32_NT,      5,   2,   WINDOWS_SERVER_2003},
};
// clang-format on

}  // namespace

// The table is searched first and its first match wins: NT 5.1 gives WINDOWS_XP, and NT 4 with any
// minor gives WINDOWS_NT4. NT 6.1 and 10.0 match no row and fall to the test for version 6 and
// later; anything else is WINDOWS_OTHER.
WindowsClass ClassifyWindows(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor)
{
    for (const ClassEntry& entry : kClasses)
        if (entry.platform == dwPlatformId && (entry.major == ANY || entry.major == dwMajor) &&
            (entry.minor == ANY || entry.minor == dwMinor))
            return entry.result;
    if (dwPlatformId == VER_PLATFORM_WIN32_NT && dwMajor >= 6)
        return WINDOWS_VERSION_6;
    return WINDOWS_OTHER;
}

WindowsClass GetWindowsClass()
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info))
        return WINDOWS_OTHER;
#pragma GCC diagnostic pop
    return ClassifyWindows(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
}

bool QueryServiceState(const char* pszService, SERVICE_STATUS* pStatus)
{
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    SC_HANDLE service = OpenServiceA(manager, pszService, SERVICE_QUERY_STATUS);
    bool ok = service && QueryServiceStatus(service, pStatus);
    if (service)
        CloseServiceHandle(service);
    // Reached whether or not the service opened, so the manager handle is closed on both paths.
    CloseServiceHandle(manager);
    return ok;
}

bool IsServiceRunning(const char* pszService)
{
    SERVICE_STATUS status = {};
    return QueryServiceState(pszService, &status) && status.dwCurrentState == SERVICE_RUNNING;
}

bool ResizeKeepingPosition(HWND hChild, int cx, int cy)
{
    return SetWindowPos(hChild, NULL, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool TrackMouse(HWND hWnd, DWORD dwFlags, DWORD dwHoverMs)
{
    TRACKMOUSEEVENT track = {sizeof track, dwFlags, hWnd, dwHoverMs};
    return TrackMouseEvent(&track) != FALSE;
}

CHoverTimer::CHoverTimer(HWND hWnd, UINT_PTR idTimer, int cx, int cy, UINT uDelayMs)
    : m_hWnd(hWnd), m_idTimer(idTimer), m_cx(cx), m_cy(cy), m_uDelayMs(uDelayMs), m_bArmed(false), m_ptRest(),
      m_rcHover()
{
}

void CHoverTimer::OnMouseMove(POINT pt)
{
    // Moves inside the rectangle leave the running timer alone, so small jitters do not put off
    // the hover.
    if (m_bArmed && PtInRect(&m_rcHover, pt))
        return;
    m_ptRest = pt;
    // PtInRect leaves out the right and bottom edges, hence the + 1: with x 100 and m_cx 4 the
    // rectangle runs from 96 to 105, and 96 to 104 count as inside.
    SetRect(&m_rcHover, pt.x - m_cx, pt.y - m_cy, pt.x + m_cx + 1, pt.y + m_cy + 1);
    // SetTimer with the same window and id replaces a running timer, so the delay starts anew. If
    // it fails, the next move tries again.
    m_bArmed = SetTimer(m_hWnd, m_idTimer, m_uDelayMs, NULL) != 0;
}

bool CHoverTimer::OnTimer(UINT_PTR idTimer)
{
    if (idTimer != m_idTimer)
        return false;
    // A window timer repeats until killed, so it is stopped here to give one hover per rest. The
    // next move arms it again, even at the same place.
    Stop();
    PostMessageA(m_hWnd, WM_MOUSEHOVER, 0, MAKELPARAM(m_ptRest.x, m_ptRest.y));
    return true;
}

void CHoverTimer::Stop()
{
    if (m_bArmed)
        KillTimer(m_hWnd, m_idTimer);
    m_bArmed = false;
}
