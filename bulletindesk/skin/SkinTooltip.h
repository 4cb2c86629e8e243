// CSkinTooltip: the tooltip of one skinned control, a tool covering the whole control;
// the control relays its mouse messages to it.
#pragma once

#include <windows.h>

#include <string>

class CSkinTooltip {
public:
    CSkinTooltip() : m_tooltip(nullptr), m_control(nullptr) {}
    ~CSkinTooltip();

    // Creates the tooltip on first use (maxWidth 0: one line), sets the text and activates it.
    bool Show(HWND control, const char* text, int maxWidth = 0);
    void Deactivate();
    void Relay(UINT message, WPARAM wParam, LPARAM lParam);

    HWND Handle() const { return m_tooltip; }
    const std::string& Text() const { return m_text; }

private:
    CSkinTooltip(const CSkinTooltip&) = delete;
    CSkinTooltip& operator=(const CSkinTooltip&) = delete;
    HWND m_tooltip;
    HWND m_control;
    std::string m_text;
};
