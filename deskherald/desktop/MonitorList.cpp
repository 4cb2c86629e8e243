/*
 * Builds the list of usable monitors once, in the constructor, and leaves it unchanged afterwards.
 * The user32 functions are looked up at run time; then EnumDisplayMonitors drives AddMonitor,
 * which asks IsMirrored before it keeps a monitor. PlacementWorkArea and VirtualScreen do not use
 * that list: they ask the system again on each call.
 */
#include "MonitorList.h"

#include <string.h>

#include "TraceClient.h"
#include "util.h"

const char MIRROR_DRIVER_DESCRIPTION[] = "BRIX GDIHOOK5";

namespace {

// Null when user32 lacks the export, so a pointer from here is tested before its first use.
template <class Proc> Proc User32Proc(const char* pszName)
{
    return reinterpret_cast<Proc>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), pszName)));
}

RECT PrimaryScreen()
{
    RECT rc = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return rc;
}

}  // namespace

CMonitorList::CMonitorList()
    : m_pfnGetMonitorInfo(User32Proc<GetMonitorInfoProc>("GetMonitorInfoA")),
      m_pfnEnumDisplayMonitors(User32Proc<EnumDisplayMonitorsProc>("EnumDisplayMonitors")),
      m_pfnEnumDisplayDevices(User32Proc<EnumDisplayDevicesProc>("EnumDisplayDevicesA")),
      m_pfnMonitorFromRect(User32Proc<MonitorFromRectProc>("MonitorFromRect"))
{
    // IsMirrored and AddMonitor call these three pointers untested, and this check is what allows
    // that. MonitorFromRect is left out because PlacementWorkArea tests it itself.
    if (IsNTVersionAtLeast(5, 0, 0) && m_pfnGetMonitorInfo && m_pfnEnumDisplayMonitors && m_pfnEnumDisplayDevices) {
        DISPLAY_DEVICEA device = {};
        device.cb = sizeof device;
        for (DWORD i = 0; m_pfnEnumDisplayDevices(NULL, i, &device, 0); ++i) {
            if (_stricmp(device.DeviceString, MIRROR_DRIVER_DESCRIPTION) == 0) {
                m_mirrorDevice = device.DeviceName;
                break;
            }
            device.cb = sizeof device;
        }
        m_pfnEnumDisplayMonitors(NULL, NULL, AddMonitor, reinterpret_cast<LPARAM>(this));
        TracePrintf("CMonitorList::CMonitorList - %u monitors\n", static_cast<unsigned>(m_monitors.size()));
    }
    // Also reached when the check above failed, so Monitors() has at least one entry.
    if (m_monitors.empty())
        m_monitors.push_back(MonitorEntry{PrimaryScreen(), std::string()});
}

bool CMonitorList::IsMirrored(const char* pszDevice, std::string* pDescription) const
{
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof device;
    // The adapter of the monitor's device name, then the monitors attached to it.
    for (DWORD i = 0; m_pfnEnumDisplayDevices(NULL, i, &device, 0); ++i) {
        if (_stricmp(device.DeviceName, pszDevice) == 0) {
            *pDescription = device.DeviceString;
            if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
                return true;
        }
        device.cb = sizeof device;
    }
    // Given a device name, the call lists the monitors on that adapter. The mirroring flag at
    // either level excludes the monitor; the description stays the adapter's.
    for (DWORD i = 0; m_pfnEnumDisplayDevices(pszDevice, i, &device, 0); ++i) {
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            return true;
        device.cb = sizeof device;
    }
    return false;
}

BOOL CALLBACK CMonitorList::AddMonitor(HMONITOR hMonitor, HDC, LPRECT, LPARAM lParam)
{
    CMonitorList* self = reinterpret_cast<CMonitorList*>(lParam);
    // Only kept monitors count towards the limit, and FALSE ends the enumeration. The TRUE returns
    // below skip one monitor and go on to the next.
    if (self->m_monitors.size() >= MAX_MONITORS)
        return FALSE;
    MONITORINFOEXA info = {};
    // The size of the EX structure is what makes the call fill in szDevice, which IsMirrored
    // needs.
    info.cbSize = sizeof info;
    if (!self->m_pfnGetMonitorInfo(hMonitor, &info))
        return TRUE;
    std::string description;
    if (!self->IsMirrored(info.szDevice, &description))
        self->m_monitors.push_back(MonitorEntry{info.rcMonitor, description});
    return TRUE;
}

RECT CMonitorList::PlacementWorkArea() const
{
    // Preset to the whole primary screen, so a failed SystemParametersInfoA still leaves a usable
    // rectangle.
    RECT work = PrimaryScreen();
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    if (!m_pfnMonitorFromRect || !m_pfnGetMonitorInfo)
        return work;
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    HMONITOR hMonitor = m_pfnMonitorFromRect(&work, MONITOR_DEFAULTTONEAREST);
    if (hMonitor && m_pfnGetMonitorInfo(hMonitor, &info))
        return info.rcWork;
    return work;
}

RECT CMonitorList::VirtualScreen() const
{
    // The last two members hold a size, not coordinates: with a 1920x1080 monitor to the left of
    // an equal primary one, this gives {-1920, 0, 3840, 1080}.
    RECT rc = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
               GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    if (rc.right == 0 || rc.bottom == 0) {
        rc.right = GetSystemMetrics(SM_CXSCREEN);
        rc.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    return rc;
}
