// Holders of device contexts bound to a window, and of an object selected into a DC;
// DCs made with CreateCompatibleDC are MemoryDC (Handles.h). Each gives its DC back
// when it goes, so a paint handler cannot leak one on an early return.
#pragma once

#include <windows.h>

namespace ui {

// BeginPaint ... EndPaint, for WM_PAINT.
class PaintDC {
public:
    explicit PaintDC(HWND hwnd) : m_hwnd(hwnd) { m_dc = BeginPaint(hwnd, &m_paint); }
    ~PaintDC() { EndPaint(m_hwnd, &m_paint); }
    operator HDC() const { return m_dc; }
    const RECT& PaintRect() const { return m_paint.rcPaint; }

private:
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    HWND m_hwnd;
    HDC m_dc;
    PAINTSTRUCT m_paint;
};

// GetDC ... ReleaseDC: the client area of a window (null: the screen).
class ClientDC {
public:
    explicit ClientDC(HWND hwnd) : m_hwnd(hwnd), m_dc(GetDC(hwnd)) {}
    ~ClientDC()
    {
        if (m_dc)
            ReleaseDC(m_hwnd, m_dc);
    }
    operator HDC() const { return m_dc; }

private:
    ClientDC(const ClientDC&) = delete;
    ClientDC& operator=(const ClientDC&) = delete;
    HWND m_hwnd;
    HDC m_dc;
};

// SelectObject, and the previous object selected back when it goes, so that the object
// can be deleted afterwards.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(SelectObject(dc, object)) {}
    ~SelectedObject()
    {
        if (m_previous)
            SelectObject(m_dc, m_previous);
    }

private:
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    HDC m_dc;
    HGDIOBJ m_previous;
};

}  // namespace ui
