/*
 * Paints an owner-drawn button and runs its hover glow. A draw request reaches DrawButton, which
 * builds the picture off-screen in layers: DrawBackground, the two rounded shapes, the glow, then
 * DrawContent with picture and caption. The mouse and timer handlers draw nothing themselves; they
 * change m_hover and m_fadeStep and invalidate, and GlowAlpha and DrawPicture read these two at
 * the next painting. OnAttach has to run first, since it gives the window the owner-draw style
 * those requests depend on.
 */
#include "SkinButton.h"

#include "DeviceContext.h"
#include "Resources.h"

using namespace Gdiplus;

namespace {

const COLORREF kDisabledInnerTop = RGB(0xDE, 0xDE, 0xDE);
const COLORREF kDisabledGrey = RGB(0xC8, 0xC8, 0xC8);
const COLORREF kDisabledBorder = RGB(0x80, 0x80, 0x80);

// One set of shape colours, so that DrawButton can exchange the whole set for greys when the
// button is disabled.
struct ButtonColours {
    COLORREF outerTop, outerBottom, innerTop, innerBottom, border;
};

}  // namespace

CSkinButton::CSkinButton()
    : m_textColour(RGB(0xFF, 0xFF, 0xFF)),
      m_outerTop(RGB(0xC6, 0xFA, 0x90)),
      m_outerBottom(RGB(0x62, 0x9B, 0x28)),
      m_innerTop(RGB(0xA8, 0xED, 0x64)),
      m_innerBottom(RGB(0x6F, 0xB2, 0x2C)),
      m_border(RGB(0x62, 0x9B, 0x28)),
      m_background((COLORREF)-1),
      m_hover(false),
      m_fadeStep(-1),
      m_layout(kImageLeft)
{
}

CSkinButton::~CSkinButton() {}

void CSkinButton::OnAttach()
{
    // Read before the next line: BS_DEFPUSHBUTTON and BS_OWNERDRAW are values of the same type
    // bits, so setting the second wipes out the first. From here on m_default holds that state.
    m_default = (GetStyle() & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    SetWindowLongPtrA(m_hwnd, GWL_STYLE, (GetStyle() & ~(LONG_PTR)BS_TYPEMASK) | BS_OWNERDRAW);
    m_buttonBackground.Load("BUTTONBACKGROUND_PNG");
    m_selButtonBackground.Load("SELBUTTONBACKGROUND_PNG");
    m_topShadow.Load("TOPSHADOW_PNG");
    m_leftShadow.Load("LEFTSHADOW_PNG");
    Invalidate();
}

bool CSkinButton::SetImage(const char* resourceName)
{
    bool loaded = m_picture.Load(resourceName);
    if (m_hwnd)
        Invalidate();
    return loaded;
}

void CSkinButton::SetTooltip(const char* text)
{
    // Before a window is attached the text is dropped, not kept for later.
    if (!m_hwnd)
        return;
    if (text)
        m_tooltip.Show(m_hwnd, text);
    else
        m_tooltip.Deactivate();
}

void CSkinButton::SetTooltip(UINT stringId)
{
    std::string text = ui::LoadResString(stringId);
    SetTooltip(text.c_str());
}

Gdiplus::Font& CSkinButton::Font()
{
    // Made at first use and then kept. MakeFont is virtual, and a call from the constructor would
    // not reach a derived class's version.
    if (!m_font)
        m_font = MakeFont();
    return *m_font;
}

std::unique_ptr<Gdiplus::Font> CSkinButton::MakeFont() const
{
    return MakeSkinFont(L"Arial", 12, FontStyleBold);
}

// Drops each ampersand, so the mnemonic mark is neither measured nor drawn: "&Send" gives "Send".
std::wstring CSkinButton::CaptionText() const
{
    std::wstring text = WideText(GetText().c_str()), shown;
    for (wchar_t c : text) {
        if (c != L'&')
            shown += c;
    }
    return shown;
}

// For a text measured at 60.4 the width is 60 + 5 = 65 without a picture, 70 with the picture
// above, and 60 + 32 + 9 = 101 beside a 32 pixel picture.
int CSkinButton::IdealWidth()
{
    ui::ClientDC screen(nullptr);
    Graphics graphics((HDC)screen);
    std::wstring text = CaptionText();
    RectF bounds;
    graphics.MeasureString(text.c_str(), (INT)text.size(), &Font(), RectF(0, 0, 500, 500), &bounds);
    int width = (int)(bounds.Width + 0.5f);
    if (!m_picture.IsLoaded())
        return width + 5;
    if (m_layout == kImageAbove)
        return width + 10;
    return width + m_picture.Width() + 9;
}

int CSkinButton::GlowAlpha() const
{
    if (!m_hover)
        return 0;
    // Full hover gives 64. While fading, steps 5 to 1 give 50, 40, 30, 20 and 10; m_hover stays
    // true until the fade ends.
    return m_fadeStep > 0 ? 10 * m_fadeStep : 64;
}

void CSkinButton::DrawButton(HDC target, const RECT& client, UINT itemState)
{
    PaintOffscreen(target, client, {WM_CTLCOLORBTN, COLOR_WINDOW, m_background}, [&](HDC buffer, int w, int h) {
        Graphics graphics(buffer);
        Rect rect(0, 0, w, h);
        DrawBackground(graphics, rect);
        graphics.SetSmoothingMode(SmoothingModeHighQuality);
        bool disabled = (itemState & ODS_DISABLED) != 0, pressed = (itemState & ODS_SELECTED) != 0;
        ButtonColours colours = {m_outerTop, m_outerBottom, m_innerTop, m_innerBottom, m_border};
        if (disabled)
            colours = {kDisabledGrey, kDisabledGrey, kDisabledInnerTop, kDisabledGrey, kDisabledBorder};
        if (DrawsShape()) {
            GraphicsPath outer, inner;
            RoundedRectPath(&outer, 1, 1, w - 2, h - 2, 45, CORNER_ALL);
            RoundedRectPath(&inner, 3, 3, w - 6, h - 6, 45, CORNER_ALL);
            FillVerticalGradient(graphics, outer, Rect(1, 1, w - 2, h - 2), colours.outerTop, colours.outerBottom);
            // Pressed, the inner gradient is turned upside down while the outer rim keeps its
            // direction.
            if (pressed)
                FillVerticalGradient(graphics, inner, Rect(3, 3, w - 6, h - 6), colours.innerBottom, colours.innerTop);
            else
                FillVerticalGradient(graphics, inner, Rect(3, 3, w - 6, h - 6), colours.innerTop, colours.innerBottom);
            Pen border(OpaqueColour(colours.border), 1);
            graphics.DrawPath(&border, &outer);
            if (int alpha = GlowAlpha()) {
                SolidBrush glow(Color((BYTE)alpha, 255, 255, 255));
                graphics.FillPath(&glow, &inner);
            }
        }
        DrawContent(graphics, Font(), rect, itemState);
    });
}

// The picture's width is the side of a square frame. A 32 x 64 picture has its disabled frame at y
// = 32; a 32 x 32 one shows its normal frame in both states.
void CSkinButton::DrawPicture(Graphics& graphics, int x, int y, int size, bool disabled, bool pressed)
{
    int source = m_picture.Width();
    // The disabled picture is the lower frame, when the picture has one.
    int sourceY = disabled && m_picture.Height() >= 2 * source ? source : 0;
    if (pressed) {
        ++x;
        ++y;
    }
    ImageAttributes attributes;
    if (m_hover && !disabled) {
        // The step is at most 5, so the divisor is never 0. Step 5 gives 0.1 / 1 = 0.1, step 4
        // gives 0.05 and step 1 gives 0.02.
        REAL amount = m_fadeStep > 0 ? 0.1f / (6 - m_fadeStep) : 0.1f;
        ColorMatrix matrix = BrightenMatrix(amount);
        attributes.SetColorMatrix(&matrix);
    }
    graphics.DrawImage(m_picture.Bitmap(), Rect(x, y, size, size), 0, sourceY, source, source, UnitPixel, &attributes);
}

void CSkinButton::DrawContent(Graphics& graphics, Gdiplus::Font& font, const Rect& rect, UINT itemState)
{
    bool disabled = (itemState & ODS_DISABLED) != 0, pressed = (itemState & ODS_SELECTED) != 0;
    std::wstring text = CaptionText();
    RectF measured;
    graphics.MeasureString(text.c_str(), (INT)text.size(), &font, RectF(0, 0, 500, 500), &measured);
    RectF box((REAL)rect.X, (REAL)rect.Y, (REAL)rect.Width, (REAL)rect.Height);
    if (m_picture.IsLoaded()) {
        int size = m_picture.Width();
        if (m_layout == kImageAbove) {
            int total = size + (int)measured.Height;
            int top = rect.Y + (rect.Height - total) / 2;
            int textTop = top + size;
            // Keeps the text 4 pixels off the bottom edge, if need be over the picture. With
            // height 40, picture 24 and text 18, top is -1 and textTop 23; as 23 + 18 passes 36,
            // textTop becomes 18.
            if (textTop + (int)measured.Height > rect.GetBottom() - 4)
                textTop = rect.GetBottom() - 4 - (int)measured.Height;
            DrawPicture(graphics, rect.X + (rect.Width - size) / 2, top, size, disabled, pressed);
            box = RectF(box.X, (REAL)textTop, box.Width, measured.Height);
        } else {
            // Taller than the button allows: scaled down to the button's height less 2.
            int shown = size <= rect.Height - 2 ? size : rect.Height - 2;
            int y = rect.Y + (rect.Height - shown) / 2;
            if (m_layout == kImageRight) {
                DrawPicture(graphics, rect.GetRight() - 4 - shown, y, shown, disabled, pressed);
                box.Width -= (REAL)(shown + 4);
            } else {
                // Any layout other than right or above ends here. The picture has 5 pixels before
                // and after it, hence the 10 taken from the text box.
                DrawPicture(graphics, rect.X + 5, y, shown, disabled, pressed);
                box.X += (REAL)(shown + 10);
                box.Width -= (REAL)(shown + 10);
            }
        }
    }
    // DrawPicture makes the same one pixel shift for itself, so picture and caption move together.
    if (pressed) {
        box.X += 1;
        box.Y += 1;
    }
    StringFormat format;
    format.SetAlignment(StringAlignmentCenter);
    format.SetLineAlignment(StringAlignmentCenter);
    format.SetFormatFlags(StringFormatFlagsNoWrap);
    graphics.SetTextRenderingHint(TextRenderingHintAntiAlias);
    SolidBrush brush(OpaqueColour(m_textColour));
    graphics.DrawString(text.c_str(), (INT)text.size(), &font, box, &format, &brush);
}

void CSkinButton::OnMouseMove()
{
    // Further moves under full glow change nothing. During a fade the step is above 0, so the
    // pointer's return passes this test, stops the timer and restores the full glow.
    if (m_hover && m_fadeStep <= 0)
        return;
    KillTimer(kFadeTimer);
    m_fadeStep = 0;
    // Windows ends leave tracking once it has sent WM_MOUSELEAVE, so it is requested anew at each
    // entry.
    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE | TME_HOVER, m_hwnd, HOVER_DEFAULT};
    TrackMouseEvent(&track);
    m_hover = true;
    Invalidate(false);
}

void CSkinButton::OnMouseLeave()
{
    TRACKMOUSEEVENT track = {sizeof track, TME_CANCEL | TME_LEAVE | TME_HOVER, m_hwnd, HOVER_DEFAULT};
    TrackMouseEvent(&track);
    // m_hover stays true here, as GlowAlpha would otherwise return 0 at once. Five ticks of 50 ms
    // make a fade of about a quarter of a second.
    m_fadeStep = 5;
    SetTimer(kFadeTimer, kFadeIntervalMs);
    Invalidate(false);
}

void CSkinButton::OnFadeTimer()
{
    if (m_fadeStep > 0)
        --m_fadeStep;
    // Step and hover flag are cleared together; step 0 with m_hover still true would mean full
    // glow again.
    if (m_fadeStep <= 0) {
        KillTimer(kFadeTimer);
        m_fadeStep = 0;
        m_hover = false;
    }
    Invalidate(false);
}

LRESULT CSkinButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        m_tooltip.Relay(message, wParam, lParam);
        if (message == WM_MOUSEMOVE)
            OnMouseMove();
        break;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return 0;
    case WM_MOUSEHOVER:
        return 0;
    case WM_TIMER:
        if (wParam != kFadeTimer)
            break;
        OnFadeTimer();
        return 0;
    case WM_ERASEBKGND:
        // Reported as erased because DrawButton covers the surface from its off-screen picture; a
        // separate erase could flicker.
        return 1;
    // Still a push button to the dialog manager: focused, it is the one Enter presses;
    // elsewhere Enter goes to the dialog's own default. The dialog's change of the default
    // comes as a new style, which is kept here so that the button stays owner-drawn.
    case WM_GETDLGCODE:
        return DLGC_BUTTON | (m_default && ::GetFocus() == m_hwnd ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case BM_SETSTYLE:
        m_default = (wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        // For BM_SETSTYLE lParam is the redraw flag.
        if (lParam)
            Invalidate(false);
        return 0;
    case WM_SKIN_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        DrawButton(item->hDC, item->rcItem, item->itemState);
        return TRUE;
    }
    case WM_DESTROY:
        // Stops a fade still running, then lets DefaultProc see the message too.
        KillTimer(kFadeTimer);
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
