#include "FramePanel.h"

#include <string>

#include "DeviceContext.h"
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
    UpdateTooltip();
}

CCaptionPanel::Tab CCaptionPanel::LayOutTab(HDC dc, const RECT& rect) const
{
    // The caption stands 5 pixels in from the left edge; the tab's curve begins a few
    // pixels after its end and climbs 20 pixels to the top line, which must still reach
    // the top right corner's arc.
    const int kTextLeft = 5, kGap = 3, kCurve = 20, kCornerRoom = 3 + 10;
    std::string caption = GetText();
    ui::SelectedObject font(dc, g_captionFont ? (HGDIOBJ)g_captionFont : GetStockObject(DEFAULT_GUI_FONT));
    int room = (rect.right - rect.left) - kTextLeft - kGap - kCurve - kCornerRoom;
    Tab tab;
    tab.shown = TextFittedWithDots(dc, caption, room, &tab.cut);
    tab.text = SIZE{};
    // The height of a line even for an empty caption, so the section's top stays put.
    GetTextExtentPoint32A(dc, tab.shown.empty() ? " " : tab.shown.c_str(), tab.shown.empty() ? 1 : (int)tab.shown.size(),
                          &tab.text);
    tab.text.cx = DrawnTextWidth(dc, tab.shown);
    tab.curveLeft = rect.left + kTextLeft + tab.text.cx + kGap;
    return tab;
}

void CCaptionPanel::DrawPanel(HDC dc, const RECT& rect)
{
    Tab tab = LayOutTab(dc, rect);
    {
        Graphics graphics(dc);
        int x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
        SolidBrush second(OpaqueColour(m_second));
        graphics.FillRectangle(&second, x, y, w, h);
        graphics.SetSmoothingMode(SmoothingModeHighQuality);
        // Inside the rectangle inset by 2; the tab's top is the panel's top, the section's
        // top lies the caption's height below it.
        int l = x + 2, t = y + 2, r = x + w - 3, b = y + h - 3, d = 10;
        int sectionTop = t + tab.text.cy;
        int curve = tab.curveLeft > l + 10 ? tab.curveLeft : l + 10;
        GraphicsPath shape;
        shape.AddArc(r - d, t, d, d, 270, 90);
        shape.AddArc(r - d, b - d, d, d, 0, 90);
        shape.AddArc(l, b - d, d, d, 90, 90);
        shape.AddArc(l, sectionTop, d, d, 180, 90);
        shape.AddLine(l + 10, sectionTop, curve, sectionTop);
        shape.AddBezier(curve, sectionTop, curve + 10, sectionTop, curve + 10, t, curve + 20, t);
        shape.CloseFigure();
        FillAndOutline(graphics, shape, m_border, m_fill);
    }
    ui::SelectedObject font(dc, g_captionFont ? (HGDIOBJ)g_captionFont : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // Not clipped to the measured box: a bold glyph's ink may stand a pixel past its advance.
    RECT box = {rect.left + 5, rect.top, tab.curveLeft, rect.top + tab.text.cy};
    DrawTextA(dc, tab.shown.c_str(), (int)tab.shown.size(), &box, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
}

void CCaptionPanel::UpdateTooltip()
{
    if (!m_hwnd)
        return;
    ui::ClientDC dc(m_hwnd);
    RECT client = GetClientRect();
    Tab tab = LayOutTab(dc, client);
    m_cut = tab.cut;
    m_tabRect = RECT{client.left, client.top, tab.curveLeft, client.top + tab.text.cy + 2};
    if (m_cut)
        m_tooltip.Show(m_hwnd, GetText().c_str());
    else if (m_tooltip.Handle()) {
        m_tooltip.Show(m_hwnd, "");
        m_tooltip.Deactivate();
    }
}

LRESULT CCaptionPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT: {
        LRESULT result = CNyxPanel::WindowProc(message, wParam, lParam);
        UpdateTooltip();
        Invalidate(false);
        return result;
    }
    case WM_SIZE:
        UpdateTooltip();
        break;
    case WM_NCHITTEST: {
        // A panel lets the mouse through to the dialog, but for a cut caption's tab, whose
        // tooltip shows the whole caption.
        POINT point = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        ScreenToClient(m_hwnd, &point);
        if (m_cut && PtInRect(&m_tabRect, point))
            return HTCLIENT;
        break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        m_tooltip.Relay(message, wParam, lParam);
        break;
    }
    return CNyxPanel::WindowProc(message, wParam, lParam);
}
