/*
 * Paints a button that shows two counts and a progress bar, and keeps a tooltip with the same
 * numbers. SetCaption, SetCounts and SetColours only store values; Update derives the enabled
 * state and the tooltip from them, so it has to follow a change of caption or counts. Painting
 * reads the same fields: WM_PAINT goes through Draw to DrawCounts, which takes its geometry from
 * BarRect and ProgressWidth.
 */
#include "StatusButton.h"

#include <stdio.h>

#include "DeviceContext.h"
#include "Resources.h"
#include "SkinDraw.h"

using namespace Gdiplus;

namespace {

const char kDefaultTooltip[] =
    "Message '%s'\r\n\r\nDelivered to %d PC's, %d have responded\r\n\r\nClick for more details";
const char kDefaultAcknowledgements[] = "Acknowledgements:";

std::string StringOr(UINT id, const char* fallback)
{
    std::string text = ui::LoadResString(id);
    return text.empty() ? fallback : text;
}

}  // namespace

CStatusButton::CStatusButton() : m_received(0), m_acknowledged(0), m_outline(RGB(0, 0, 0)) {}

void CStatusButton::OnAttach()
{
    // The button type is a value in the low style bits, not a set of flags, so the old type is
    // cleared before BS_OWNERDRAW goes in.
    SetWindowLongPtrA(m_hwnd, GWL_STYLE, (GetStyle() & ~(LONG_PTR)BS_TYPEMASK) | BS_OWNERDRAW);
    Invalidate();
}

void CStatusButton::Update()
{
    bool active = m_received > 0 && !m_caption.empty();
    Enable(active);
    if (!active) {
        m_tooltip.Deactivate();
        return;
    }
    std::string format = StringOr(IDS_STATUS_TOOLTIP, kDefaultTooltip);
    char text[1024];
    // A resource text must keep %s, %d, %d in this order to match the arguments. A longer result
    // is cut at 1023 characters.
    snprintf(text, sizeof text, format.c_str(), m_caption.c_str(), m_received, m_acknowledged);
    // The width limit also makes the tooltip honour the line breaks in the text.
    m_tooltip.Show(m_hwnd, text, 200);
}

Rect CStatusButton::BarRect(const RECT& client) const
{
    // In a client 40 high the bar starts at 40 / 2 + 1 = 21 and is 38 / 2 - 2 = 17 high, which
    // leaves the upper half to the heading and the counts.
    int w = client.right - client.left, h = client.bottom - client.top;
    int innerHeight = h - 2;
    return Rect(client.left + 1, client.top + h / 2 + 1, w - 2, innerHeight / 2 - 2);
}

int CStatusButton::ProgressWidth(int barWidth) const
{
    if (m_received < 1 || m_acknowledged < 1)
        return 0;
    // The 50 makes up for the shape's start left of the bar: 5 of 10 on 198 pixels gives 99 + 50,
    // so the shape ends 99 pixels into the bar. The product is taken in 64 bits because two large
    // int values could overflow 32.
    return (int)((long long)m_acknowledged * barWidth / m_received) + 50;
}

void CStatusButton::Draw(HDC target, const RECT& client)
{
    PaintOffscreen(target, client, {WM_CTLCOLORSTATIC, COLOR_BTNFACE, CLR_INVALID}, [this](HDC buffer, int w, int h) {
        if (m_received >= 1)
            DrawCounts(buffer, w, h);
    });
}

void CStatusButton::DrawCounts(HDC dc, int w, int h)
{
    if (!m_font)
        m_font = MakeSkinFont(L"Arial", 11, FontStyleRegular);
    Graphics graphics(dc);
    graphics.SetTextRenderingHint(TextRenderingHintAntiAlias);
    graphics.SetSmoothingMode(SmoothingModeHighQuality);
    RECT local = {0, 0, w, h};
    Rect bar = BarRect(local);
    GraphicsPath barShape;
    RoundedRectPath(&barShape, bar.X, bar.Y, bar.Width, bar.Height, 100, CORNER_ALL);
    FillVerticalGradient(graphics, barShape, bar, RGB(0xB4, 0xB4, 0xB4), RGB(0xF5, 0xF5, 0xF5));
    std::wstring caption = m_caption.empty() ? std::wstring() : L" " + WideText(m_caption.c_str());
    StringFormat left;
    left.SetLineAlignment(StringAlignmentCenter);
    left.SetFormatFlags(StringFormatFlagsNoWrap);
    RectF barF((REAL)bar.X, (REAL)bar.Y, (REAL)bar.Width, (REAL)bar.Height);
    SolidBrush black(Color(255, 0, 0, 0)), white(Color(255, 255, 255, 255));
    if (!caption.empty()) {
        graphics.SetClip(&barShape);
        graphics.DrawString(caption.c_str(), (INT)caption.size(), m_font.get(), barF, &left, &black);
        graphics.ResetClip();
    }
    if (int progress = ProgressWidth(bar.Width)) {
        GraphicsPath progressShape;
        RoundedRectPath(&progressShape, bar.X - 50, bar.Y, progress, bar.Height, 100, CORNER_ALL);
        // The clip cuts off the 50 pixels left of the bar, so the progress takes the bar's own
        // left end and shows its own rounding at the right.
        graphics.SetClip(&barShape);
        FillVerticalGradient(graphics, progressShape, Rect(bar.X - 50, bar.Y, progress, bar.Height),
                             RGB(0xA8, 0xED, 0x64), RGB(0x6F, 0xB2, 0x2C));
        Pen outline(OpaqueColour(m_outline), 1);
        graphics.DrawPath(&outline, &progressShape);
        if (!caption.empty()) {
            // The white copy covers the black caption only where the progress lies, so a letter on
            // the boundary changes colour in the middle.
            graphics.SetClip(&progressShape, CombineModeIntersect);
            graphics.DrawString(caption.c_str(), (INT)caption.size(), m_font.get(), barF, &left, &white);
        }
        graphics.ResetClip();
    }
    Pen outline(OpaqueColour(m_outline), 1);
    graphics.DrawPath(&outline, &barShape);
    RectF upper(1, 1, (REAL)(w - 2), (REAL)((h - 2) / 2));
    std::wstring heading = WideText(StringOr(IDS_ACKNOWLEDGEMENTS, kDefaultAcknowledgements).c_str());
    graphics.DrawString(heading.c_str(), (INT)heading.size(), m_font.get(), upper, &left, &black);
    wchar_t counts[40];
    swprintf(counts, 40, L"%d/%d", m_acknowledged, m_received);
    StringFormat right;
    right.SetAlignment(StringAlignmentFar);
    right.SetLineAlignment(StringAlignmentCenter);
    graphics.DrawString(counts, -1, m_font.get(), upper, &right, &black);
}

LRESULT CStatusButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        ui::PaintDC dc(m_hwnd);
        Draw(dc, GetClientRect());
        return 0;
    }
    case WM_ERASEBKGND:
        // Reports the background as erased, since WM_PAINT draws through an off-screen buffer and
        // erasing first would flicker.
        return 1;
    case WM_SKIN_DRAWITEM:
        return TRUE;  // it paints itself
    case WM_GETDLGCODE: {
        // Tab and Escape still move on and cancel, so the focus never sticks here.
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        bool navigation = msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_TAB || msg->wParam == VK_ESCAPE);
        return DLGC_BUTTON | (navigation ? 0 : DLGC_WANTALLKEYS);
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        // The tooltip only watches; the message still reaches the default handling below, so
        // clicks keep working.
        m_tooltip.Relay(message, wParam, lParam);
        break;
    case WM_DESTROY:
        // DrawCounts makes the font again when it finds none.
        m_font.reset();
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
