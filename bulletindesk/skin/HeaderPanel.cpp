/*
 * Lays out and paints the banner and owns its buttons. The window must be attached before buttons
 * are added, as they become its children, and each new one is placed by the panel's current size
 * and the buttons before it. Commands arrive from the buttons in WindowProc and are posted to the
 * parent. When the window is destroyed the button objects are released.
 */
#include "HeaderPanel.h"

#include "Resources.h"

using namespace Gdiplus;

CHeaderPanel::CHeaderPanel() : m_client(), m_heading(SkinHeadingColour()), m_headingSet(false)
{
    m_logo.Load("LOGO_PNG");
}

void CHeaderPanel::OnAttach()
{
    CNyxPanel::OnAttach();
    // The buttons lie on the panel: its painting leaves them alone.
    ModifyStyle(0, WS_CLIPCHILDREN);
    m_client = GetClientRect();
}

// Recolours the buttons already there and keeps the colour for those added later, which get it in
// SetUpButton.
void CHeaderPanel::SetHeadingColour(COLORREF colour)
{
    m_heading = colour;
    m_headingSet = true;
    for (auto& button : m_buttons)
        button->SetHeadingColour(colour);
    if (m_rightButton)
        m_rightButton->SetHeadingColour(colour);
}

bool CHeaderPanel::SetUpButton(CHeaderButton* button, const char* caption, const char* tooltip, const char* pictureName)
{
    if (pictureName)
        button->SetImage(pictureName);
    if (tooltip && *tooltip)
        button->SetTooltip(tooltip);
    button->SetBackgroundColour(RGB(0xFF, 0xFF, 0xFF));
    // The fill is copied now; a later SetColours on the panel doesn't reach this button, so set
    // the panel's colours first.
    button->SetProductColour(m_fill);
    button->SetHeadingColour(m_heading);
    return true;
}

bool CHeaderPanel::AddButton(UINT captionId, UINT tooltipId, UINT commandId, const char* pictureName, bool rightAligned)
{
    std::string caption = ui::LoadResString(captionId);
    std::string tooltip = tooltipId ? ui::LoadResString(tooltipId) : std::string();
    return AddButtonText(caption.c_str(), tooltip.c_str(), commandId, pictureName, rightAligned);
}

// Returns false while the panel has no window. The picture and its layout are set before
// IdealWidth is asked, so that the width can allow for them.
bool CHeaderPanel::AddButtonText(const char* caption, const char* tooltip, UINT commandId, const char* pictureName,
                                 bool rightAligned)
{
    if (!m_hwnd)
        return false;
    std::unique_ptr<CHeaderButton> button(new CHeaderButton);
    // A provisional size; Move below sets the real width.
    RECT start = {0, 0, 10, rightAligned ? 16 : kButtonHeight + 24};
    if (!button->Create(caption, WS_VISIBLE | WS_TABSTOP, start, m_hwnd, commandId, rightAligned))
        return false;
    button->SetImageLayout(rightAligned ? CSkinButton::kImageRight : CSkinButton::kImageAbove);
    SetUpButton(button.get(), caption, tooltip, pictureName);
    int width = button->IdealWidth();
    RECT client = GetClientRect();
    // Placed from the right edge: a client width of 800 and an ideal width of 90 give x = 800 - 10
    // - 90 = 700. Nothing here moves the button later, so give the panel its final width first. A
    // second right-aligned button replaces the first.
    if (rightAligned) {
        button->Move(client.right - 10 - width, kTopMargin, width, 16);
        m_rightButton = std::move(button);
        return true;
    }
    // The row has no gaps: after buttons of 80 and 95 pixels the next starts at 10 + 80 + 95 =
    // 185.
    int x = kLeftMargin;
    for (auto& previous : m_buttons) {
        RECT rect = previous->GetWindowRect();
        x += rect.right - rect.left;
    }
    button->Move(x, kTopMargin, width, kButtonHeight + 24);
    m_buttons.push_back(std::move(button));
    return true;
}

void CHeaderPanel::MatchWidth(HWND window)
{
    CNyxPanel::MatchWidth(window);
    m_client = GetClientRect();
}

LRESULT CHeaderPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // A non-zero lParam marks a command from a control. It is posted, not sent, so the button
        // finishes its own handling before the parent acts.
        if (lParam)
            PostMessageA(GetParent(), WM_COMMAND, wParam, lParam);
        break;
    case WM_DRAWITEM:
        if (ReflectDrawItem(lParam))
            return TRUE;
        break;
    case WM_CTLCOLORBTN:
        return (LRESULT)m_fillBrush.Get();
    }
    return CNyxPanel::WindowProc(message, wParam, lParam);
}

// Called on WM_DESTROY, which a parent gets before its children, so the button objects go while
// their windows still exist.
void CHeaderPanel::OnDestroyPanel()
{
    m_buttons.clear();
    m_rightButton.reset();
}

void CHeaderPanel::DrawPanel(HDC dc, const RECT& rect)
{
    int x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
    // The shape is shifted 2 pixels up and left, which puts its top and left outline outside the
    // panel. An 800 by 100 panel gives l = t = -2, r = 797, b = 97 and band = 28 + 6 - 4 = 30.
    int l = x - 2, t = y - 2, r = l + w - 1, b = t + h - 1;
    int band = kButtonHeight + 2 * kTopMargin + l + t;
    {
        // Covers the last row and column too, which the w - 1 by h - 1 fill below leaves out.
        GdiObject<HBRUSH> second(CreateSolidBrush(m_second));
        FillRect(dc, &rect, second);
    }
    Graphics graphics(dc);
    SolidBrush second(OpaqueColour(m_second)), fill(OpaqueColour(m_fill));
    graphics.FillRectangle(&second, x, y, w - 1, h - 1);
    graphics.SetSmoothingMode(SmoothingModeHighQuality);
    int q = (w - 1) / 3;
    GraphicsPath shape;
    shape.AddLine(l, t, r, t);
    shape.AddLine(r, t, r, b);
    shape.AddLine(r, b, r - q, b);
    // Climbs from the full depth at the right to the shallow band. At width 800, q is 266 and the
    // curve runs from x = 531 to x = 411.
    shape.AddBezier(r - q, b, r - q - 60, b, r - q - 60, band, r - q - 120, band);
    shape.AddLine(r - 2 * q, band, l, band);
    shape.CloseFigure();
    graphics.FillPath(&fill, &shape);
    // The thin line over the wide one leaves a pixel of the second colour on either side.
    Pen wide(OpaqueColour(m_second), 3), thin(OpaqueColour(m_fill), 1);
    graphics.DrawPath(&wide, &shape);
    graphics.DrawPath(&thin, &shape);
    if (m_logo.IsLoaded()) {
        int lw = m_logo.Width(), lh = m_logo.Height();
        graphics.DrawImage(m_logo.Bitmap(), r - lw, b - 2 - lh, lw, lh);
    }
    // The gloss reaches to 15 pixels above the bottom on the left half, then curves up to a 25
    // pixel strip on the right.
    int half = l + (w - 1) / 2;
    GraphicsPath gloss;
    gloss.AddLine(l, t, l, b - 15);
    gloss.AddLine(l, b - 15, half, b - 15);
    gloss.AddBezier(half, b - 15, half + 60, b - 15, half + 60, t + 25, half + 120, t + 25);
    gloss.AddLine(half + 120, t + 25, r, t + 25);
    gloss.AddLine(r, t + 25, r, t);
    gloss.CloseFigure();
    SolidBrush white(Color(200, 255, 255, 255));
    graphics.FillPath(&white, &gloss);
    graphics.DrawPath(&thin, &gloss);
}
