// CNyxPanel: a static control that paints a coloured shape behind a group of controls. It
// cuts the visible controls lying on it out of its own painting so they stay visible, and
// gives its fill brush to the controls inside it (GetChildBrush). Derived panels draw
// other shapes (CFramePanel, CCaptionPanel, CHeaderPanel). Painting is off-screen.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "Handles.h"
#include "SkinControl.h"

class CNyxPanel : public CSkinControl {
public:
    CNyxPanel();

    // "CNyxPanel", or the derived class's name.
    virtual const char* GetRuntimeClassName() const { return "CNyxPanel"; }
    const char* SkinClassName() const override { return GetRuntimeClassName(); }
    // A new panel object of the class with that name (CNyxPanel, CFramePanel,
    // CCaptionPanel, CHeaderPanel); null for any other name.
    static std::unique_ptr<CNyxPanel> CreateObject(const char* className);
    // True when the window is held by a panel.
    static bool IsPanel(HWND hwnd);

    void SetColours(COLORREF fill, COLORREF second);
    COLORREF GetFillColour() const { return m_fill; }
    COLORREF GetSecondColour() const { return m_second; }
    void SetTopShadow(bool on) { m_topShadow = on; }
    void SetBottomBand(bool on) { m_bottomBand = on; }

    // Builds the clip region anew from the visible siblings overlapping the panel, and
    // puts the skin's picture statics lying on it right after it in the z-order.
    void UpdateClipRegion();
    // The cut-out rectangles of the last UpdateClipRegion, in panel client coordinates.
    const std::vector<RECT>& GetCutOuts() const { return m_cutOuts; }
    HRGN GetClipRegion() const { return m_clip; }

    // True, with the fill brush, when the child's window rectangle lies inside the panel's.
    bool GetChildBrush(HWND child, HBRUSH* brush) const;

    // Moves the panel onto the union of the controls' rectangles inflated by the margin;
    // with boldStatics each text static among them gets the shared bold font. The list may
    // end with a null (it is skipped).
    template <class... Controls> void FitAroundControls(int margin, bool boldStatics, Controls... controls)
    {
        FitAroundControlList(margin, boldStatics ? kAllBold : kNoneBold, {ToHwnd(controls)...});
    }
    // The same, but only the control with that id gets the bold font.
    template <class... Controls> void FitAroundControlsBoldId(int margin, int boldId, Controls... controls)
    {
        FitAroundControlList(margin, boldId, {ToHwnd(controls)...});
    }
    void FitAroundControlList(int margin, int boldId, std::initializer_list<HWND> controls);

    // Resizes the panel, keeping its position, so its right and bottom edges meet the window's.
    void ExtendToWindow(HWND window);
    // Moves the panel to the parent's top left corner with the window's client width.
    virtual void MatchWidth(HWND window);

    // The bold font shared by the fitting operations (made from the font of the dialog).
    static HFONT FitBoldFont(HWND dialog);

    // Draws the panel's picture into the graphics at the rectangle (public for tests).
    virtual void DrawPanel(HDC dc, const RECT& rect);

protected:
    enum : int { kAllBold = -2, kNoneBold = -3 };
    static HWND ToHwnd(HWND hwnd) { return hwnd; }
    static HWND ToHwnd(std::nullptr_t) { return nullptr; }
    template <class W> static HWND ToHwnd(const W& window) { return window.Handle(); }
    template <class W> static HWND ToHwnd(const W* window) { return window ? window->Handle() : nullptr; }

    void OnAttach() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void OnPaint();
    virtual void OnDestroyPanel() {}

    COLORREF m_fill, m_second;
    bool m_topShadow, m_bottomBand;
    GdiObject<HBRUSH> m_fillBrush;
    GdiObject<HRGN> m_clip;
    std::vector<RECT> m_cutOuts;
};
