/*
 * Creates a tooltip window on first use and keeps it for later texts, switching it on and off
 * instead of recreating it. The control itself is the tool, found again by its parent and handle,
 * so later Show calls must pass the same control. Relayed mouse messages have no effect until Show
 * has created the window.
 */
#include "SkinTooltip.h"

#include <commctrl.h>

CSkinTooltip::~CSkinTooltip()
{
    if (m_tooltip)
        DestroyWindow(m_tooltip);
}

bool CSkinTooltip::Show(HWND control, const char* text, int maxWidth)
{
    m_text = text ? text : "";
    TOOLINFOA tool = {};
    // The shorter structure size is also accepted by common controls older than version 6, which
    // reject the full one.
    tool.cbSize = TTTOOLINFOA_V1_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = GetParent(control);
    tool.uId = (UINT_PTR)control;
    tool.lpszText = const_cast<char*>(m_text.c_str());
    if (!m_tooltip) {
        m_tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, control, nullptr, nullptr, nullptr);
        if (!m_tooltip)
            return false;
        m_control = control;
        if (maxWidth > 0)
            SendMessageA(m_tooltip, TTM_SETMAXTIPWIDTH, 0, maxWidth);
        SendMessageA(m_tooltip, TTM_ADDTOOLA, 0, (LPARAM)&tool);
    } else {
        SendMessageA(m_tooltip, TTM_UPDATETIPTEXTA, 0, (LPARAM)&tool);
    }
    SendMessageA(m_tooltip, TTM_ACTIVATE, TRUE, 0);
    return true;
}

void CSkinTooltip::Deactivate()
{
    if (m_tooltip)
        SendMessageA(m_tooltip, TTM_ACTIVATE, FALSE, 0);
}

void CSkinTooltip::Relay(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_tooltip)
        return;
    MSG msg = {m_control, message, wParam, lParam, (DWORD)GetMessageTime(), {}};
    DWORD position = GetMessagePos();
    // The packed coordinates are signed: left of the primary monitor 0xFFF6 means -10, not 65526.
    msg.pt.x = (short)LOWORD(position);
    msg.pt.y = (short)HIWORD(position);
    SendMessageA(m_tooltip, TTM_RELAYEVENT, 0, (LPARAM)&msg);
}
