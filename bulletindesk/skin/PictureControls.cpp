/*
 * Paints three picture controls into the DC their Draw methods receive: a legend of icons with
 * texts, a bitmap over black, and a caption preview with a logo. The preview's setters store a
 * colour, flag or bitmap and, if asked and a window exists, invalidate it. Its Draw works from
 * that state: LogoRect decides the logo's place, CaptionRect takes the width left of it, and the
 * font is fitted to that box. The preview owns m_logo, and RemoveLogo is the one place that
 * deletes it.
 */
#include "PictureControls.h"

#include <string>

#include "CaptionFont.h"
#include "DeviceContext.h"
#include "Labelpack.h"
#include "OffscreenDC.h"
#include "Resources.h"
#include "SkinDraw.h"

using namespace Gdiplus;

namespace {

struct IconEntry {
    int image;
    UINT text;
    const char* fallback;
};

// Array order is the order on screen, left to right, and differs from the image order: Delivered
// comes first with image 1.
const IconEntry kIconEntries[] = {
    {1, CIconLabel::IDS_DELIVERED, "Delivered"},
    {0, CIconLabel::IDS_ACKNOWLEDGED, "Acknowledged"},
    {2, CIconLabel::IDS_TIMED_OUT, "Timed out"},
};

std::string StringOr(UINT id, const char* fallback)
{
    std::string text = ui::LoadResString(id);
    return text.empty() ? fallback : text;
}

}  // namespace

// --- CIconLabel ---

void CIconLabel::Draw(HDC dc, const RECT& client)
{
    FillWithParentBrush(dc, client, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
    HFONT font = GetFont();
    HGDIOBJ oldFont = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    int imageWidth = 0, imageHeight = 0;
    // Without an image list the width stays 0 and the texts still appear, the first one 4 pixels
    // from the left edge.
    if (m_images)
        ImageList_GetIconSize(m_images, &imageWidth, &imageHeight);
    int x = client.left, height = client.bottom - client.top;
    for (const IconEntry& entry : kIconEntries) {
        if (m_images)
            ImageList_Draw(m_images, entry.image, dc, x, client.top + (height - imageHeight) / 2, ILD_TRANSPARENT);
        x += imageWidth + 4;
        std::string text = StringOr(entry.text, entry.fallback);
        SIZE size = {};
        GetTextExtentPoint32A(dc, text.c_str(), (int)text.size(), &size);
        RECT box = {x, client.top, x + size.cx, client.bottom};
        DrawTextA(dc, text.c_str(), (int)text.size(), &box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        x += size.cx + 16;
    }
    SelectObject(dc, oldFont);
}

// --- CBitmapStatic ---

void CBitmapStatic::Draw(HDC dc, const RECT& client)
{
    // Comes before the load, so a missing picture leaves a black control, and a small one has
    // black around it.
    FillRect(dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
    GdiObject<HBITMAP> picture(LoadLabelBitmap(kLabelBitmap));
    BITMAP info = {};
    if (!picture || !GetObjectA(picture, sizeof info, &info))
        return;
    MemoryDC source(CreateCompatibleDC(dc));
    ui::SelectedObject selected(source, picture);
    // Drawn unscaled; a picture taller than the control is cut equally at top and bottom: 60 in 40
    // starts at -10.
    BitBlt(dc, client.left, client.top + (client.bottom - client.top - info.bmHeight) / 2, info.bmWidth, info.bmHeight,
           source, 0, 0, SRCCOPY);
}

// --- CCaptionPreview ---

CCaptionPreview::CCaptionPreview()
    : m_text(RGB(0xFF, 0xFF, 0xFF)), m_back(RGB(0x80, 0x80, 0x80)), m_logoColour((COLORREF)-1), m_useLogoColour(false),
      m_logo(nullptr), m_captionHeight(0)
{
}

CCaptionPreview::~CCaptionPreview()
{
    RemoveLogo();
}

void CCaptionPreview::SetTextColour(COLORREF colour, bool redraw)
{
    m_text = colour;
    if (redraw && m_hwnd)
        Invalidate(false);
}

void CCaptionPreview::SetBackColour(COLORREF colour, bool redraw)
{
    m_back = colour;
    if (redraw && m_hwnd)
        Invalidate(false);
}

bool CCaptionPreview::SetUseLogoColour(bool use, bool redraw)
{
    if (!m_logo)
        return false;
    m_useLogoColour = use;
    if (redraw && m_hwnd)
        Invalidate(false);
    return true;
}

bool CCaptionPreview::GetLogoSize(BITMAP* info) const
{
    return m_logo && GetObjectA(m_logo, sizeof *info, info) != 0;
}

// Clearing the handle makes a second call harmless, as when the destructor follows WM_DESTROY.
// m_useLogoColour is left alone, so the choice survives the exchange of one logo for another.
void CCaptionPreview::RemoveLogo()
{
    if (m_logo)
        DeleteObject(m_logo);
    m_logo = nullptr;
    m_logoColour = (COLORREF)-1;
}

bool CCaptionPreview::SetLogo(const char* path, bool redraw)
{
    if (!path || !*path) {
        RemoveLogo();
    } else {
        std::wstring wide = WideText(path);
        Gdiplus::Bitmap picture(wide.c_str());
        HBITMAP bitmap = nullptr;
        if (picture.GetLastStatus() != Ok || picture.GetHBITMAP(Color(255, 0, 0, 0), &bitmap) != Ok || !bitmap)
            return false;  // the previous logo stays
        Color corner;
        picture.GetPixel(0, 0, &corner);
        // The old logo goes only now that the new bitmap exists. GetHBITMAP made that bitmap for
        // the caller, so m_logo takes over its ownership.
        RemoveLogo();
        m_logo = bitmap;
        // Seen as drawn: transparent parts over black.
        int alpha = corner.GetA();
        // A red of 200 with alpha 128 becomes 200 * 128 / 255 = 100.
        m_logoColour = RGB(corner.GetR() * alpha / 255, corner.GetG() * alpha / 255, corner.GetB() * alpha / 255);
    }
    if (redraw && m_hwnd)
        Invalidate(false);
    return true;
}

// Shrinks to the client height first, then to 120 pixels of width, keeping the proportions and
// never enlarging. A 400 x 100 logo in a 300 x 60 client becomes 240 x 60, then 120 x 30, placed
// at left 180, top 15.
RECT CCaptionPreview::LogoRect(const RECT& client) const
{
    RECT rect = {};
    BITMAP info = {};
    if (!GetLogoSize(&info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return rect;
    int height = client.bottom - client.top;
    long long w = info.bmWidth, h = info.bmHeight;
    if (h > height) {
        w = w * height / h;
        h = height;
    }
    if (w > 120) {
        h = h * 120 / w;
        w = 120;
    }
    rect.right = client.right;
    rect.left = client.right - (int)w;
    rect.top = client.top + (height - (int)h) / 2;
    rect.bottom = rect.top + (int)h;
    return rect;
}

RECT CCaptionPreview::CaptionRect(const RECT& client) const
{
    RECT logo = LogoRect(client);
    RECT box = client;
    if (logo.right > logo.left)
        box.right = logo.left;
    // The margin is taken after the logo's share: with a 300 pixel client and the logo at 180, the
    // box runs from 4 to 176.
    InflateRect(&box, -kCaptionMargin, -kCaptionMargin);
    if (box.right < box.left)
        box.right = box.left;
    return box;
}

void CCaptionPreview::Draw(HDC dc, const RECT& client)
{
    COLORREF fill = m_useLogoColour && m_logo ? m_logoColour : m_back;
    GdiObject<HBRUSH> brush(CreateSolidBrush(fill));
    FillRect(dc, &client, brush);
    // Wrapped as the pop-up's caption box wraps it (a word wider than the box is broken),
    // in the largest of the pop-up's caption fonts at which it fits the box.
    const UINT format = DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;
    std::string text = GetText();
    RECT box = CaptionRect(client);
    GdiObject<HFONT> font;
    RECT measured = box;
    // The lambda leaves its font and measured rectangle in the outer variables, and the drawing
    // below uses those of the last height tried. The rectangle starts again from the box on each
    // try because DT_CALCRECT overwrites it.
    m_captionHeight = ui::FitCaptionHeight([&](int height) {
        font.Reset(ui::CreateVerdanaFont(GetParent(), height));
        ui::SelectedObject selected(dc, font);
        measured = box;
        DrawTextA(dc, text.c_str(), (int)text.size(), &measured, format | DT_CALCRECT);
        return measured.bottom <= box.bottom && measured.right <= box.right;
    });
    {
        ui::SelectedObject selected(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, m_text);
        // Centred in the height when it fits; else from the top, cut at the box's bottom.
        RECT lines = box;
        int spare = (box.bottom - box.top) - (measured.bottom - measured.top);
        if (spare > 0)
            lines.top += spare / 2;
        DrawTextA(dc, text.c_str(), (int)text.size(), &lines, format);
    }
    RECT logo = LogoRect(client);
    if (logo.right > logo.left) {
        BITMAP info = {};
        GetLogoSize(&info);
        MemoryDC source(CreateCompatibleDC(dc));
        ui::SelectedObject selected(source, m_logo);
        SetStretchBltMode(dc, HALFTONE);
        // Setting HALFTONE calls for the brush origin to be set again, or brushes may be
        // misaligned.
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, logo.left, logo.top, logo.right - logo.left, logo.bottom - logo.top, source, 0, 0, info.bmWidth,
                   info.bmHeight, SRCCOPY);
    }
}

LRESULT CCaptionPreview::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The logo is released with the window, while the colours stay; the base class still gets the
    // message.
    if (message == WM_DESTROY) {
        RemoveLogo();
        m_useLogoColour = false;
    }
    return CSkinPictureStatic::WindowProc(message, wParam, lParam);
}
