/*
 * Both window procedures answer WM_NCHITTEST with HTTRANSPARENT, so Windows goes on to offer the
 * mouse to windows of the same thread lying beneath.
 */
#include "PassThroughControls.h"

LRESULT CGroupFrameButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_SETFOCUS: {
        // A frame takes no focus: it goes to OK, or without one to the next control.
        HWND parent = GetParent();
        HWND next = GetDlgItem(parent, IDOK);
        if (!next || !::IsWindowEnabled(next) || !::IsWindowVisible(next))
            next = GetNextDlgTabItem(parent, m_hwnd, FALSE);
        // With no other tab stop, GetNextDlgTabItem can return the frame itself; the focus is then
        // not moved.
        if (next && next != m_hwnd)
            ::SetFocus(next);
        return 0;
    }
    }
    return DefaultProc(message, wParam, lParam);
}

LRESULT CTransparentEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCHITTEST)
        return HTTRANSPARENT;
    return DefaultProc(message, wParam, lParam);
}
