// CHeaderButton: a button of the header panel, flat (the product colour under white) or
// glassy (a white rounded shape with the heading colour as border).
#pragma once

#include "SkinButton.h"

class CHeaderButton : public CSkinButton {
public:
    CHeaderButton();
    const char* SkinClassName() const override { return "CHeaderButton"; }

    // Creates the button window (a child of parent with the id) and attaches to it.
    bool Create(const char* text, DWORD style, const RECT& rect, HWND parent, UINT id, bool flat);
    bool IsFlat() const { return m_flat; }
    void SetFlat(bool flat) { m_flat = flat; }

    // Default: the process's brand colours (SkinProductColour, SkinHeadingColour).
    void SetProductColour(COLORREF colour) { m_product = colour; }
    void SetHeadingColour(COLORREF colour) { m_border = colour; }
    COLORREF GetProductColour() const { return m_product; }

    int IdealWidth() override;

protected:
    void DrawBackground(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect) override;
    bool DrawsShape() const override { return !m_flat; }
    std::unique_ptr<Gdiplus::Font> MakeFont() const override;

private:
    bool m_flat;
    COLORREF m_product;
};
