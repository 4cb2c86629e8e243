// The monitors a pop-up may be placed on: every monitor but those of a mirroring display
// driver (the remote-control product's own mirror driver among them), at most 16.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct MonitorEntry {
    RECT rc;
    std::string description;  // the display device's
};

class CMonitorList {
public:
    static constexpr size_t MAX_MONITORS = 16;

    // Enumerates the monitors; when none was kept, one entry for the primary screen.
    CMonitorList();

    const std::vector<MonitorEntry>& Monitors() const { return m_monitors; }
    // The device name of the remote-control product's mirror driver, empty when absent.
    const std::string& MirrorDeviceName() const { return m_mirrorDevice; }

    // The work rectangle of the monitor nearest to the system work area.
    RECT PlacementWorkArea() const;
    // Left, top, width and height of the virtual screen (the primary screen's size when the
    // virtual size is 0).
    RECT VirtualScreen() const;

private:
    typedef BOOL(WINAPI* GetMonitorInfoProc)(HMONITOR, LPMONITORINFO);
    typedef BOOL(WINAPI* EnumDisplayMonitorsProc)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);
    typedef BOOL(WINAPI* EnumDisplayDevicesProc)(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD);
    typedef HMONITOR(WINAPI* MonitorFromRectProc)(LPCRECT, DWORD);

    static BOOL CALLBACK AddMonitor(HMONITOR hMonitor, HDC, LPRECT, LPARAM lParam);
    bool IsMirrored(const char* pszDevice, std::string* pDescription) const;

    GetMonitorInfoProc m_pfnGetMonitorInfo;
    EnumDisplayMonitorsProc m_pfnEnumDisplayMonitors;
    EnumDisplayDevicesProc m_pfnEnumDisplayDevices;
    MonitorFromRectProc m_pfnMonitorFromRect;
    std::string m_mirrorDevice;
    std::vector<MonitorEntry> m_monitors;
};

// The mirror display driver of the remote-control product, by its description.
extern const char MIRROR_DRIVER_DESCRIPTION[];
