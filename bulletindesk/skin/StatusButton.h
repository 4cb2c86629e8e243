// CStatusButton: the "Message Status" button: how many desktops received the last
// notification and how many acknowledged it, as a bar; it paints itself.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <string>

#include "SkinControl.h"
#include "SkinTooltip.h"

class CStatusButton : public CSkinControl {
public:
    enum : UINT { IDS_STATUS_TOOLTIP = 178, IDS_ACKNOWLEDGEMENTS = 103 };

    CStatusButton();
    const char* SkinClassName() const override { return "CStatusButton"; }

    void SetCaption(const char* caption) { m_caption = caption ? caption : ""; }
    void SetCounts(int received, int acknowledged)
    {
        m_received = received;
        m_acknowledged = acknowledged;
    }
    const std::string& GetCaption() const { return m_caption; }
    int GetReceived() const { return m_received; }
    int GetAcknowledged() const { return m_acknowledged; }
    // The first colour becomes the outline colour; the others do not change the drawing.
    void SetColours(COLORREF outline, COLORREF second, COLORREF third) { m_outline = outline; }

    // Enables the button while something was received and the caption is not empty, and
    // shows the counts in its tooltip then; otherwise the tooltip is off.
    void Update();
    HWND GetTooltip() const { return m_tooltip.Handle(); }
    const std::string& GetTooltipText() const { return m_tooltip.Text(); }

    // The bar in client coordinates, and the width of its progress part (0: none), which
    // starts 50 pixels left of the bar.
    Gdiplus::Rect BarRect(const RECT& client) const;
    int ProgressWidth(int barWidth) const;

    void Draw(HDC dc, const RECT& client);

protected:
    void OnAttach() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The heading, the counts and the bar on the off-screen face of that size.
    void DrawCounts(HDC dc, int w, int h);

    std::string m_caption;
    int m_received, m_acknowledged;
    COLORREF m_outline;
    std::unique_ptr<Gdiplus::Font> m_font;
    CSkinTooltip m_tooltip;
};
