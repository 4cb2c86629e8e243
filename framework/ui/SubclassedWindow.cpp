/*
 * Routes a window's messages through an object by means of the common controls' subclass chain.
 * Subclass registers Thunk with the object as its data, Thunk calls the virtual WindowProc, and
 * DefaultProc hands a message further down the chain. WM_NCDESTROY bypasses WindowProc and clears
 * the handle, after which the object can take another window.
 */
#include "SubclassedWindow.h"

#include <commctrl.h>

namespace ui {

namespace {

const UINT_PTR kSubclassId = 0x5542;  // one subclass of ours per window

}  // namespace

SubclassedWindow::~SubclassedWindow()
{
    Unsubclass();
}

bool SubclassedWindow::Subclass(HWND hwnd)
{
    if (m_hwnd || !hwnd || !SetWindowSubclass(hwnd, Thunk, kSubclassId, (DWORD_PTR)this))
        return false;
    m_hwnd = hwnd;
    return true;
}

void SubclassedWindow::Unsubclass()
{
    if (m_hwnd)
        RemoveWindowSubclass(m_hwnd, Thunk, kSubclassId);
    m_hwnd = nullptr;
}

LRESULT SubclassedWindow::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefSubclassProc(m_hwnd, message, wParam, lParam);
}

LRESULT CALLBACK SubclassedWindow::Thunk(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data)
{
    SubclassedWindow* window = reinterpret_cast<SubclassedWindow*>(data);
    if (message == WM_NCDESTROY) {
        // The last message of the window: the object lets it go.
        window->Unsubclass();
        // Passes hwnd, because Unsubclass has just cleared the m_hwnd that DefaultProc would use.
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    return window->WindowProc(message, wParam, lParam);
}

}  // namespace ui
