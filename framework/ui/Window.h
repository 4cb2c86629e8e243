// Window: a thin, non-owning holder of a window handle with the calls every dialog and
// control makes; the Windows call is one line down in each. Controls (Controls.h,
// CommonControls.h) and dialogs (Dialog.h) derive from it. ANSI throughout.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

// Copying a Window copies just the handle, so several objects can stand for one window, and the
// end of an object leaves the window open.
class Window {
public:
    Window() : m_hwnd(nullptr) {}
    explicit Window(HWND hwnd) : m_hwnd(hwnd) {}

    HWND Handle() const { return m_hwnd; }
    operator HWND() const { return m_hwnd; }
    void Attach(HWND hwnd) { m_hwnd = hwnd; }
    HWND Detach()
    {
        HWND hwnd = m_hwnd;
        m_hwnd = nullptr;
        return hwnd;
    }
    // A stored handle can outlive its window, so a null check alone would not do.
    bool IsWindow() const { return m_hwnd && ::IsWindow(m_hwnd); }

    std::string GetText() const
    {
        // One more character makes room for the null that GetWindowTextA writes. The resize then
        // keeps the count really copied, as the reported length may be too large: "abc" takes 4
        // characters and ends with 3.
        std::string text(::GetWindowTextLengthA(m_hwnd) + 1, '\0');
        text.resize(::GetWindowTextA(m_hwnd, &text[0], (int)text.size()));
        return text;
    }
    bool SetText(const char* text) { return ::SetWindowTextA(m_hwnd, text) != FALSE; }
    bool SetText(const std::string& text) { return SetText(text.c_str()); }

    void Enable(bool enable) { ::EnableWindow(m_hwnd, enable); }
    bool IsEnabled() const { return ::IsWindowEnabled(m_hwnd) != FALSE; }
    void Show(int command) { ::ShowWindow(m_hwnd, command); }
    bool IsVisible() const { return ::IsWindowVisible(m_hwnd) != FALSE; }
    int GetId() const { return ::GetDlgCtrlID(m_hwnd); }
    HWND GetParent() const { return ::GetParent(m_hwnd); }
    HWND GetItem(int id) const { return ::GetDlgItem(m_hwnd, id); }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        // Returns after the window has handled the message, so lParam may point to a local
        // variable.
        return ::SendMessageA(m_hwnd, message, wParam, lParam);
    }
    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        // Returns before the message is handled, so a pointer passed here must stay valid until
        // then.
        return ::PostMessageA(m_hwnd, message, wParam, lParam) != FALSE;
    }

    RECT GetWindowRect() const
    {
        // Zeroed first, so a failed call yields an empty rectangle.
        RECT rect = {};
        ::GetWindowRect(m_hwnd, &rect);
        return rect;
    }
    RECT GetClientRect() const
    {
        RECT rect = {};
        ::GetClientRect(m_hwnd, &rect);
        return rect;
    }
    // The window's rectangle in its parent's client coordinates.
    RECT GetRectInParent() const
    {
        // The RECT is mapped as two points. Without a parent the target is the desktop and the
        // screen coordinates stay as they are.
        RECT rect = GetWindowRect();
        ::MapWindowPoints(HWND_DESKTOP, ::GetParent(m_hwnd), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    bool Move(int x, int y, int width, int height, bool repaint = true)
    {
        return ::MoveWindow(m_hwnd, x, y, width, height, repaint) != FALSE;
    }
    bool SetPosition(HWND after, int x, int y, int width, int height, UINT flags)
    {
        return ::SetWindowPos(m_hwnd, after, x, y, width, height, flags) != FALSE;
    }
    void Invalidate(bool erase = true) { ::InvalidateRect(m_hwnd, nullptr, erase); }

    // The window does not take over the font, which must live as long as it is in use.
    void SetFont(HFONT font, bool redraw = true) { Send(WM_SETFONT, (WPARAM)font, redraw); }
    HFONT GetFont() const { return (HFONT)Send(WM_GETFONT); }
    void SetIcons(HICON bigIcon, HICON smallIcon)
    {
        Send(WM_SETICON, ICON_BIG, (LPARAM)bigIcon);
        Send(WM_SETICON, ICON_SMALL, (LPARAM)smallIcon);
    }
    // After switching drawing back on, call Invalidate to show what changed meanwhile.
    void SetRedraw(bool redraw) { Send(WM_SETREDRAW, redraw); }

    // With no callback the ticks arrive as WM_TIMER. Reusing an id replaces that timer.
    UINT_PTR SetTimer(UINT_PTR id, UINT periodMs) { return ::SetTimer(m_hwnd, id, periodMs, nullptr); }
    bool KillTimer(UINT_PTR id) { return ::KillTimer(m_hwnd, id) != FALSE; }

    LONG_PTR GetStyle() const { return ::GetWindowLongPtrA(m_hwnd, GWL_STYLE); }

protected:
    HWND m_hwnd;
};

}  // namespace ui
