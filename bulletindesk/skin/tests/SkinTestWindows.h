// What the skin's in-process tests share: GDI+ and the common controls for the whole test
// program, a plain parent window to put controls on at pixel positions, message pumping
// and pixels read back from the screen.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "GdiPlus.h"

namespace skintest {

inline void InitControls()
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
}

// Runs the thread's pending messages (paints included).
inline void Pump()
{
    MSG msg;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
}

// A visible top-level window of the dialog class (so the dialog manager's defaults hold)
// with a client area of the size; destroyed with the object.
class ParentWindow {
public:
    ParentWindow(int width, int height)
    {
        RECT rect = {0, 0, width, height};
        AdjustWindowRectEx(&rect, WS_POPUP | WS_BORDER, FALSE, 0);
        m_hwnd = CreateWindowExA(0, "#32770", "skin test", WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40,
                                 rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
        SendMessageA(m_hwnd, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
    }
    ~ParentWindow()
    {
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }
    operator HWND() const { return m_hwnd; }

    // A child control of the class at the pixel rectangle.
    HWND Add(const char* className, const char* text, DWORD style, int x, int y, int width, int height, int id = 0)
    {
        HWND child = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, m_hwnd,
                                     (HMENU)(INT_PTR)id, nullptr, nullptr);
        SendMessageA(child, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
        return child;
    }

private:
    HWND m_hwnd;
};

// The colour of a client pixel of the window as painted now, children included (read
// through a DC that does not clip them).
inline COLORREF PaintedPixel(HWND window, int x, int y)
{
    HDC dc = GetDCEx(window, nullptr, DCX_CACHE);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return colour;
}

// The same after the window and all its children were painted again.
inline COLORREF ScreenPixel(HWND window, int x, int y)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    return PaintedPixel(window, x, y);
}

}  // namespace skintest
