// CSkinButton: an owner-drawn push button with a rounded gradient shape, an optional
// picture, a hover glow that fades out after the pointer leaves, and a tooltip.
// The parent must reflect WM_DRAWITEM (CSkinDialog does, see SkinControl.h).
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <string>

#include "SkinControl.h"
#include "SkinDraw.h"
#include "SkinTooltip.h"

class CSkinButton : public CSkinControl {
public:
    enum ImageLayout { kImageLeft = 0, kImageRight = 1, kImageAbove = 2 };
    enum : UINT_PTR { kFadeTimer = 1 };
    enum : UINT { kFadeIntervalMs = 50 };

    CSkinButton();
    ~CSkinButton() override;
    const char* SkinClassName() const override { return "CSkinButton"; }

    // The picture (a resource of type 10): a square normal picture above a square disabled
    // one. False (no picture) when it cannot be loaded.
    bool SetImage(const char* resourceName);
    void SetImageLayout(int layout) { m_layout = layout; }
    // -1 (the default): the parent's WM_CTLCOLORBTN brush, else the window colour.
    void SetBackgroundColour(COLORREF colour) { m_background = colour; }
    // A null text deactivates the tooltip.
    void SetTooltip(const char* text);
    void SetTooltip(UINT stringId);
    HWND GetTooltip() const { return m_tooltip.Handle(); }

    // The width the caption and picture need.
    virtual int IdealWidth();

    // The glow: hovering, the fade step (-1 initially, 5 down to 0 while fading), and the
    // alpha the inner shape is brightened with now (0: no glow).
    bool IsHovering() const { return m_hover; }
    int GetFadeStep() const { return m_fadeStep; }
    int GlowAlpha() const;

    // Draws the whole button as for an owner-draw request with that item state.
    void DrawButton(HDC dc, const RECT& client, UINT itemState);

protected:
    // Slot order: content, then background (empty here).
    virtual void DrawContent(Gdiplus::Graphics& graphics, Gdiplus::Font& font, const Gdiplus::Rect& rect,
                             UINT itemState);
    virtual void DrawBackground(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect) {}
    // False for buttons drawn without the rounded shapes (flat header buttons).
    virtual bool DrawsShape() const { return true; }
    virtual std::unique_ptr<Gdiplus::Font> MakeFont() const;

    void OnAttach() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    Gdiplus::Font& Font();
    std::wstring CaptionText() const;

    // Colours (RGB values).
    COLORREF m_textColour, m_outerTop, m_outerBottom, m_innerTop, m_innerBottom, m_border;
    COLORREF m_background;

private:
    void OnMouseMove();
    void OnMouseLeave();
    void OnFadeTimer();
    void DrawPicture(Gdiplus::Graphics& graphics, int x, int y, int size, bool disabled, bool pressed);

    ResourceImage m_picture;
    ResourceImage m_buttonBackground, m_selButtonBackground, m_topShadow, m_leftShadow;
    std::unique_ptr<Gdiplus::Font> m_font;
    bool m_hover;
    bool m_default = false;  // the dialog's default push button
    int m_fadeStep;
    int m_layout;
    CSkinTooltip m_tooltip;
};
