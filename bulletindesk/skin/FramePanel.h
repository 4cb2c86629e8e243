// CFramePanel: a panel with a frame whose top left corner is cut by a curve.
// CCaptionPanel: a section whose caption (the window text) stands in a tab.
#pragma once

#include <string>

#include "NyxPanel.h"
#include "SkinTooltip.h"

class CFramePanel : public CNyxPanel {
public:
    CFramePanel() : m_border(RGB(0, 0x33, 0x99)) {}
    const char* GetRuntimeClassName() const override { return "CFramePanel"; }
    void SetBorderColour(COLORREF colour) { m_border = colour; }
    COLORREF GetBorderColour() const { return m_border; }
    void DrawPanel(HDC dc, const RECT& rect) override;

protected:
    COLORREF m_border;
};

class CCaptionPanel : public CNyxPanel {
public:
    CCaptionPanel() : m_border(RGB(0, 0x33, 0x99)), m_cut(false) {}
    const char* GetRuntimeClassName() const override { return "CCaptionPanel"; }
    void SetBorderColour(COLORREF colour) { m_border = colour; }
    COLORREF GetBorderColour() const { return m_border; }
    void DrawPanel(HDC dc, const RECT& rect) override;
    // The process-wide bold caption font, made from the dialog font by the first panel attached.
    static HFONT CaptionFont();

    // How the caption stands in a panel of the rectangle: the text shown (the whole caption,
    // or its start and "..." when the whole is wider than the panel's tab can grow), its
    // size in the caption font, and the tab's right end, where its curve begins.
    struct Tab {
        std::string shown;
        bool cut;
        SIZE text;
        int curveLeft;
    };
    Tab LayOutTab(HDC dc, const RECT& rect) const;
    // True when the caption is cut in the panel as it stands; its tooltip then holds the whole.
    bool IsCaptionCut() const { return m_cut; }
    HWND TooltipWindow() const { return m_tooltip.Handle(); }

protected:
    void OnAttach() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    COLORREF m_border;

private:
    // Lays the tab out for the panel's own size, and gives the tooltip the whole caption
    // while the tab shows it cut (and nothing otherwise).
    void UpdateTooltip();

    CSkinTooltip m_tooltip;
    bool m_cut;
    RECT m_tabRect = {};
};
