// Drawing helpers: solid and graded fills, edges, rounded corners and colour blends.
#include "brixbmp.h"
#include "brixbmp_internal.h"
#include "util.h"
#include "util_internal.h"

// Paints with plain GDI calls and builds or alters small bitmaps. Solid areas are drawn as an
// opaque text rectangle with no text, which needs only a background colour, put back afterwards,
// and no brush; edges, gradients and bitmap margins all go through this fill. Rounded corners are
// set pixel by pixel from blended colours. The bitmap functions return new bitmaps that the caller
// must delete, and they differ in whether they consume their input. The display's colour depth is
// read once and shared by the colour queries at the end.
void FillSolidRect(HDC hdc, const RECT* pRect, COLORREF cr)
{
    COLORREF crOld = SetBkColor(hdc, cr);
    ExtTextOutA(hdc, 0, 0, ETO_OPAQUE, pRect, NULL, 0, NULL);
    SetBkColor(hdc, crOld);
}

void FillSolidRect(HDC hdc, int nLeft, int nTop, int nRight, int nBottom, COLORREF cr)
{
    RECT rect = {nLeft, nTop, nRight, nBottom};
    FillSolidRect(hdc, &rect, cr);
}

// The line lies inside the rectangle, because right and bottom are exclusive: with right = 10 the
// right edge fills column 9. An unknown side draws nothing.
void DrawRectEdge(HDC hdc, const RECT* pRect, int nSide, COLORREF cr)
{
    RECT line = *pRect;
    switch (nSide) {
    case EDGE_SIDE_LEFT:
        line.right = line.left + 1;
        break;
    case EDGE_SIDE_TOP:
        line.bottom = line.top + 1;
        break;
    case EDGE_SIDE_RIGHT:
        line.left = line.right - 1;
        break;
    case EDGE_SIDE_BOTTOM:
        line.top = line.bottom - 1;
        break;
    default:
        return;
    }
    FillSolidRect(hdc, &line, cr);
}

// Paints 64 bands, from left to right or from bottom to top, so a vertical gradient has crStart at
// the bottom. The last band is one step short of crEnd: from 0 to 255 it reaches 63 * 255 / 64 =
// 251.
void GradientFill(HDC hdc, const RECT* pRect, COLORREF crStart, COLORREF crEnd, bool bHorizontal)
{
    if (crStart == crEnd) {
        FillSolidRect(hdc, pRect, crStart);
        return;
    }
    const int kBands = 64;
    long long width = pRect->right - pRect->left;
    long long height = pRect->bottom - pRect->top;
    // The start value is scaled up before the division, so the numerator stays non-negative even
    // for a falling channel and rounding goes down in both directions. From 255 to 0, band 32
    // gives (16320 - 8160) / 64 = 127.
    auto channel = [](int nStart, int nEnd, int i) { return (nStart * kBands + i * (nEnd - nStart)) / kBands; };
    for (int i = 0; i < kBands; i++) {
        RECT band = *pRect;
        if (bHorizontal) {
            // Both edges are computed from the full width, not by adding up a band width, so
            // neighbours share an edge and no gap or remainder is left. A width of 100 gives bands
            // 0 to 1, 1 to 3, and so on. The 64-bit width keeps the product from overflowing.
            band.left = pRect->left + (LONG)(width * i / kBands);
            band.right = pRect->left + (LONG)(width * (i + 1) / kBands);
        } else {
            band.bottom = pRect->bottom - (LONG)(height * i / kBands);
            band.top = pRect->bottom - (LONG)(height * (i + 1) / kBands);
        }
        // A rectangle under 64 pixels in the gradient's direction has bands of no size.
        if (IsRectEmpty(&band))
            continue;
        COLORREF cr =
            RGB(channel(GetRValue(crStart), GetRValue(crEnd), i), channel(GetGValue(crStart), GetGValue(crEnd), i),
                channel(GetBValue(crStart), GetBValue(crEnd), i));
        FillSolidRect(hdc, &band, cr);
    }
}

COLORREF BlendColours(COLORREF cr1, COLORREF cr2)
{
    // Halves are cut off: 255 and 0 give 127.
    return RGB((GetRValue(cr1) + GetRValue(cr2)) / 2, (GetGValue(cr1) + GetGValue(cr2)) / 2,
               (GetBValue(cr1) + GetBValue(cr2)) / 2);
}

// Draws only the corners named in nCorners, and only their pixels; the straight edges between them
// are left to the caller. For a top left corner at (0,0) the lines cover 2 to 5 on both axes,
// (1,1) is solid, and the pixels around it are softened.
void DrawRoundedCorners(HDC hdc, const RECT* pRect, UINT nCorners, COLORREF cr, COLORREF crBackground)
{
    // Each corner: its pixel and the directions that lead into the rectangle.
    const struct {
        UINT flag;
        bool bRight;
        bool bBottom;
    } kCorners[] = {
        {CORNER_TOP_LEFT, false, false},
        {CORNER_TOP_RIGHT, true, false},
        {CORNER_BOTTOM_RIGHT, true, true},
        {CORNER_BOTTOM_LEFT, false, true},
    };
    // The blend is half background and the faint colour three quarters: with cr 0 and background
    // 200 a channel becomes 100, then 150.
    COLORREF crBlend = BlendColours(cr, crBackground);
    COLORREF crFaint = BlendColours(crBlend, crBackground);
    for (const auto& corner : kCorners) {
        if (!(nCorners & corner.flag))
            continue;
        int x = corner.bRight ? pRect->right - 1 : pRect->left;
        int y = corner.bBottom ? pRect->bottom - 1 : pRect->top;
        int dx = corner.bRight ? -1 : 1;
        int dy = corner.bBottom ? -1 : 1;
        // The two straight lines start two pixels from the corner.
        for (int i = 2; i < 6; i++) {
            SetPixel(hdc, x + i * dx, y, cr);
            SetPixel(hdc, x, y + i * dy, cr);
        }
        SetPixel(hdc, x + dx, y + dy, cr);
        // Softening: toward the corner the lines fade out, and the inner pixel is widened.
        SetPixel(hdc, x + dx, y, crBlend);
        SetPixel(hdc, x, y + dy, crBlend);
        SetPixel(hdc, x, y, crFaint);
        SetPixel(hdc, x + 2 * dx, y + dy, crBlend);
        SetPixel(hdc, x + dx, y + 2 * dy, crBlend);
    }
}

HBITMAP CreateDitherBitmap()
{
    // BITMAPINFO declares room for one colour only, while a one-bit bitmap needs two, so the
    // header and both entries are laid out together.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = 8;
    info.header.biHeight = 8;
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    COLORREF crFace = GetSysColor(COLOR_BTNFACE);
    COLORREF crHighlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    // RGBQUAD stores blue first, the reverse of a COLORREF, so the channels are taken apart and
    // reordered.
    info.colours[0] = {GetBValue(crFace), GetGValue(crFace), GetRValue(crFace), 0};
    info.colours[1] = {GetBValue(crHighlight), GetGValue(crHighlight), GetRValue(crHighlight), 0};
    void* pBits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(NULL, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pBits, NULL, 0);
    if (!hBitmap)
        return NULL;
    // Rows of one bit per pixel, each padded to four bytes.
    BYTE* pRow = static_cast<BYTE*>(pBits);
    // One byte covers the eight pixels of a row. 0xAA is 10101010 and 0x55 is 01010101, so each
    // row is shifted by one pixel and the two colours form a checkerboard.
    for (int y = 0; y < 8; y++, pRow += 4)
        pRow[0] = (y & 1) ? 0x55 : 0xAA;
    GdiFlush();
    return hBitmap;
}

// Consumes hBitmap: it is deleted even when loading fails and NULL is returned, so the caller must
// go on with the result only. The bitmap must not be selected into a DC at that time.
HBITMAP ReplaceBitmapColor(HBITMAP hBitmap, COLORREF crFrom, COLORREF crTo)
{
    PixelImage image;
    bool loaded = image.Load(hBitmap);
    if (hBitmap)
        DeleteObject(hBitmap);
    if (!loaded)
        return NULL;
    for (int y = 0; y < image.Height(); y++)
        for (int x = 0; x < image.Width(); x++)
            if (image.Get(x, y) == crFrom)
                image.Set(x, y, crTo);
    return image.ToBitmap();
}

// Leaves hBitmap to the caller. nMargin is the total added to each dimension, not the width per
// side: a margin of 5 puts 2 pixels left and above, 3 right and below, all white.
HBITMAP MakeBitmapWithMargin(HBITMAP hBitmap, int nMargin, int nWidth, int nHeight)
{
    BITMAP bm;
    if (!hBitmap || GetObject(hBitmap, sizeof bm, &bm) == 0 || nMargin < 0 || nWidth <= 0 || nHeight <= 0)
        return NULL;
    ScreenDC screen;
    HBITMAP hResult = CreateCompatibleBitmap(screen, nMargin + nWidth, nMargin + nHeight);
    if (!hResult)
        return NULL;
    SelectedBitmapDC source(hBitmap);
    SelectedBitmapDC target(hResult);
    FillSolidRect(target, 0, 0, nMargin + nWidth, nMargin + nHeight, RGB(255, 255, 255));
    int x = nMargin / 2;
    int y = nMargin / 2;
    if (bm.bmWidth == nWidth && bm.bmHeight == nHeight) {
        BitBlt(target, x, y, nWidth, nHeight, source, 0, 0, SRCCOPY);
    } else {
        // This mode drops surplus rows and columns instead of combining them, so shrinking creates
        // no mixed colours.
        SetStretchBltMode(target, COLORONCOLOR);
        StretchBlt(target, x, y, nWidth, nHeight, source, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    }
    return hResult;
}

DWORD SetDCLayout(HDC hdc, DWORD dwLayout)
{
    // Without a right-to-left layout the DC is left alone. The 0 returned then is the same as when
    // the system has no SetLayout.
    if (!IsRtlLayout())
        return 0;
    typedef DWORD(WINAPI * SetLayoutProc)(HDC, DWORD);
    SetLayoutProc pfnSetLayout = reinterpret_cast<SetLayoutProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("gdi32.dll"), "SetLayout")));
    return pfnSetLayout ? pfnSetLayout(hdc, dwLayout) : 0;
}

namespace {

int DisplayBitsPerPixel()
{
    // -1 means not asked yet, and 0 that no display DC could be made. Either result is kept for
    // the life of the process, so a later change of depth is not seen.
    static int s_nBits = -1;
    if (s_nBits < 0) {
        HDC hdc = CreateDCA("DISPLAY", NULL, NULL, NULL);
        s_nBits = hdc ? GetDeviceCaps(hdc, BITSPIXEL) * GetDeviceCaps(hdc, PLANES) : 0;
        if (hdc)
            DeleteDC(hdc);
    }
    return s_nBits;
}

}  // namespace

bool IsHighColourDisplay()
{
    return DisplayBitsPerPixel() > 8;
}

COLORREF GetSysColorAdjusted(int nIndex)
{
    COLORREF cr = GetSysColor(nIndex);
    // Those displays show light grey with a dither pattern; one step darker is solid.
    int nBits = DisplayBitsPerPixel();
    // Only depths between 9 and 23 bits on the Windows 95 family are affected; any other colour or
    // system gets the plain system colour.
    if (cr == RGB(0xC0, 0xC0, 0xC0) && UtilWindowsVersion()->dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && nBits > 8 &&
        nBits < 24)
        cr = RGB(0xBF, 0xBF, 0xBF);
    return cr;
}
