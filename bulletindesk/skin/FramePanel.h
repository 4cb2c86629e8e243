// CFramePanel: a panel with a frame whose top left corner is cut by a curve.
// CCaptionPanel: a section whose caption (the window text) stands in a tab.
#pragma once

#include "NyxPanel.h"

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
    CCaptionPanel() : m_border(RGB(0, 0x33, 0x99)) {}
    const char* GetRuntimeClassName() const override { return "CCaptionPanel"; }
    void SetBorderColour(COLORREF colour) { m_border = colour; }
    COLORREF GetBorderColour() const { return m_border; }
    void DrawPanel(HDC dc, const RECT& rect) override;
    // The process-wide bold caption font, made from the dialog font by the first panel attached.
    static HFONT CaptionFont();

protected:
    void OnAttach() override;
    COLORREF m_border;
};
