#include "FramePanel.h"

#include <string>

#include "SkinDraw.h"

using namespace Gdiplus;

namespace {

HFONT g_captionFont = nullptr;  // process-wide, made by the first caption panel

void FillAndOutline(Graphics& graphics, GraphicsPath& shape, COLORREF border, COLORREF fill)
{
    Pen pen(OpaqueColour(border), 2);
    SolidBrush brush(OpaqueColour(fill));
    graphics.DrawPath(&pen, &shape);
    graphics.FillPath(&brush, &shape);
}

}  // namespace

void CFramePanel::DrawPanel(HDC dc, const RECT& rect)
{
    Graphics graphics(dc);
    int x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
    SolidBrush second(OpaqueColour(m_second));
    graphics.FillRectangle(&second, x, y, w, h);
    graphics.FillRectangle(&second, x + 2, y + 2, w - 4, h - 4);
    graphics.SetSmoothingMode(SmoothingModeHighQuality);
    int top = y + 2, bottom = y + h - 2, left = x + 2;
    GraphicsPath shape;
    shape.AddBezier(left, bottom, x + 42, bottom, x + 22, top, x + 72, top);
    shape.AddLine(x + 72, top, x + w + 18, top);
    shape.AddLine(x + w + 18, top, x + w + 18, bottom);
    shape.AddLine(x + w + 18, bottom, left, bottom);
    shape.CloseFigure();
    FillAndOutline(graphics, shape, m_border, m_fill);
}

HFONT CCaptionPanel::CaptionFont()
{
    return g_captionFont;
}

void CCaptionPanel::OnAttach()
{
    CNyxPanel::OnAttach();
    if (!g_captionFont) {
        LOGFONTA face = DialogFontFace(GetParent());
        face.lfWeight = FW_BOLD;
        g_captionFont = CreateFontIndirectA(&face);
    }
    ModifyStyle(WS_BORDER, 0);
}

void CCaptionPanel::DrawPanel(HDC dc, const RECT& rect)
{
    std::string caption = GetText();
    HGDIOBJ oldFont = SelectObject(dc, g_captionFont ? (HGDIOBJ)g_captionFont : GetStockObject(DEFAULT_GUI_FONT));
    SIZE text = {};
    GetTextExtentPoint32A(dc, caption.c_str(), (int)caption.size(), &text);
    {
        Graphics graphics(dc);
        int x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
        SolidBrush second(OpaqueColour(m_second));
        graphics.FillRectangle(&second, x, y, w, h);
        graphics.SetSmoothingMode(SmoothingModeHighQuality);
        // Inside the rectangle inset by 2; the tab's top is the panel's top, the section's
        // top lies the caption's height below it.
        int l = x + 2, t = y + 2, r = x + w - 3, b = y + h - 3, d = 10;
        int sectionTop = t + text.cy;
        GraphicsPath shape;
        shape.AddArc(r - d, t, d, d, 270, 90);
        shape.AddArc(r - d, b - d, d, d, 0, 90);
        shape.AddArc(l, b - d, d, d, 90, 90);
        shape.AddArc(l, sectionTop, d, d, 180, 90);
        shape.AddLine(l + 10, sectionTop, l + text.cx, sectionTop);
        shape.AddBezier(l + text.cx, sectionTop, l + text.cx + 10, sectionTop, l + text.cx + 10, t, l + text.cx + 20, t);
        shape.CloseFigure();
        FillAndOutline(graphics, shape, m_border, m_fill);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT box = {rect.left + 5, rect.top, rect.left + 5 + text.cx, rect.top + text.cy};
    DrawTextA(dc, caption.c_str(), (int)caption.size(), &box, DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
}
