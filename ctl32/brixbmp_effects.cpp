// Image effects on 24-bit pixels: grey, colour replacement, blur, overlay, lighten and
// darken, tint, cross-fade and alpha blend.
#include <vector>

#include "brixbmp.h"
#include "brixbmp_internal.h"
#include "zorbassert.h"

namespace {

// A bare cast would wrap, turning 256 into 0 and a bright pixel black.
BYTE ClampChannel(int c)
{
    return (BYTE)(c < 0 ? 0 : c > 255 ? 255 : c);
}

// Grey here is the brightest channel, not a weighted mean: RGB(10, 200, 30) becomes RGB(200, 200,
// 200).
COLORREF GreyColour(COLORREF cr)
{
    BYTE c = GetRValue(cr);
    if (GetGValue(cr) > c)
        c = GetGValue(cr);
    if (GetBValue(cr) > c)
        c = GetBValue(cr);
    return RGB(c, c, c);
}

// Values outside the range count as its nearest end, so callers of the effects may pass any level.
int Clamp(int n, int nLow, int nHigh)
{
    return n < nLow ? nLow : n > nHigh ? nHigh : n;
}

// Each channel through one function of the channel and the matching channel of a colour.
template <class F> COLORREF MapChannels(COLORREF cr, COLORREF crWith, F f)
{
    return RGB(f(GetRValue(cr), GetRValue(crWith)), f(GetGValue(cr), GetGValue(crWith)),
               f(GetBValue(cr), GetBValue(crWith)));
}

// A new bitmap whose non-key pixels inside the rectangle went through f.
template <class F> HBITMAP MapPixels(HBITMAP hBitmap, COLORREF crKey, const RECT* pRect, F f)
{
    PixelImage image;
    if (!image.Load(hBitmap))
        return NULL;
    RECT area = image.Area(pRect);
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++) {
            COLORREF cr = image.Get(x, y);
            if (cr != crKey)
                image.Set(x, y, f(cr));
        }
    return image.ToBitmap();
}

// A box blur: each pixel becomes the mean of the square reaching nRadius to every side. The work
// per pixel grows with (2 * nRadius + 1) squared. The area must lie inside the image.
void BlurArea(PixelImage* pImage, const RECT& area, int nRadius)
{
    // Means are taken from an untouched copy, because pixels already blurred would otherwise flow
    // into their neighbours. If the copy cannot be made, the image stays unblurred.
    PixelImage source;
    if (!source.CopyFrom(*pImage))
        return;
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++) {
            int sums[3] = {};
            int nCount = 0;
            for (int sy = y - nRadius; sy <= y + nRadius; sy++)
                for (int sx = x - nRadius; sx <= x + nRadius; sx++) {
                    // Positions off the image are left out of both sum and count. With radius 1 an
                    // inner pixel averages 9 pixels and a corner of a larger image 4, so edges do
                    // not darken. The pixel itself is always counted, so nCount is never zero.
                    if (!source.Contains(sx, sy))
                        continue;
                    const BYTE* p = source.At(sx, sy);
                    sums[0] += p[0];
                    sums[1] += p[1];
                    sums[2] += p[2];
                    nCount++;
                }
            BYTE* p = pImage->At(x, y);
            for (int c = 0; c < 3; c++)
                p[c] = ClampChannel(sums[c] / nCount);
        }
}

}  // namespace

// Works in place and in a fixed order: grey, then colour replacement, then blur, then overlay. The
// overlay is drawn only after a blur, which lets it put sharp pixels over the blurred ones.
void ApplyBitmapEffects(PixelImage* pImage, const RECT& area, int nBlurRadius, bool bGrey, COLORREF crKey,
                        COLORREF crReplacement, COLORREF crOther, const PixelImage* pOverlay)
{
    bool bKey = crKey != BMP_NO_COLOUR;
    // Pixels are compared after they turn grey, so the key must turn grey too. A key of RGB(255,
    // 0, 255) becomes RGB(255, 255, 255), and then every pixel whose brightest channel is 255
    // matches it.
    COLORREF crPixelKey = bKey && bGrey ? GreyColour(crKey) : crKey;
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++) {
            COLORREF cr = pImage->Get(x, y);
            if (bGrey)
                cr = GreyColour(cr);
            // Key pixels take crReplacement and the rest take crOther; BMP_NO_COLOUR for either
            // leaves its group as it is. Without a key, neither colour is used.
            if (bKey && cr == crPixelKey) {
                if (crReplacement != BMP_NO_COLOUR)
                    cr = crReplacement;
            } else if (bKey && crOther != BMP_NO_COLOUR) {
                cr = crOther;
            }
            pImage->Set(x, y, cr);
        }
    if (nBlurRadius <= 0)
        return;
    BlurArea(pImage, area, nBlurRadius);
    if (!pOverlay)
        return;
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++) {
            COLORREF cr = pOverlay->Get(x, y);
            // In the overlay crReplacement, not crKey, marks the see-through pixels: there the
            // blurred image shows.
            if (cr != crReplacement)
                pImage->Set(x, y, cr);
        }
}

// With no blur, grey or key asked for, the result is hBitmap itself, not a copy. A caller must
// compare the handles before deleting one of them.
HBITMAP BitmapEffects(HBITMAP hBitmap, int nBlurRadius, bool bGrey, COLORREF crKey, COLORREF crReplacement,
                      COLORREF crOther, const RECT* pRect, HBITMAP hOverlay)
{
    bool bKey = crKey != BMP_NO_COLOUR;
    if (nBlurRadius <= 0 && !bGrey && !bKey)
        return hBitmap;
    if (IsLowColourBitmap(hBitmap))
        return LowColourFallback(hBitmap, crKey, crReplacement);
    PixelImage image;
    if (!image.Load(hBitmap))
        return NULL;
    PixelImage overlay;
    // An overlay without a blur is not even loaded, in line with ApplyBitmapEffects, which would
    // ignore it.
    bool bOverlay = hOverlay && nBlurRadius > 0;
    if (bOverlay) {
        BITMAP b;
        int cxSource = image.Width();
        int cySource = image.Height();
        if (GetObject(hOverlay, sizeof b, &b) == 0)
            return NULL;
        // The overlay is read at the image's own coordinates, so both must have the same size.
        ZORB_ASSERT_TEXT(b.bmWidth == cxSource, "b.bmWidth == cxSource");
        ZORB_ASSERT_TEXT(b.bmHeight == cySource, "b.bmHeight == cySource");
        if (!overlay.Load(hOverlay))
            return NULL;
    }
    ApplyBitmapEffects(&image, image.Area(pRect), nBlurRadius, bGrey, crKey, crReplacement, crOther,
                       bOverlay ? &overlay : nullptr);
    return image.ToBitmap();
}

// The same steps as TintBitmap with white as the tint. Pixels of the key colour and those outside
// the rectangle are left alone. The key is required: without one the result is NULL.
HBITMAP LightenDarkenBitmap(HBITMAP hBitmap, int nLevel, COLORREF crKey, const RECT* pRect)
{
    if (crKey == BMP_NO_COLOUR)
        return NULL;
    if (IsLowColourBitmap(hBitmap))
        return LowColourFallback(hBitmap, BMP_MAGENTA, crKey);
    int n = Clamp(nLevel, -8, 8);
    return MapPixels(hBitmap, crKey, pRect, [n](COLORREF cr) {
        return MapChannels(cr, RGB(255, 255, 255), [n](int c, int t) { return ClampChannel(StepChannel(c, t, n)); });
    });
}

HBITMAP TintBitmap(HBITMAP hBitmap, int nLevel, COLORREF crKey, COLORREF crTint, const RECT* pRect)
{
    if (crKey == BMP_NO_COLOUR || crTint == BMP_NO_COLOUR)
        return NULL;
    if (IsLowColourBitmap(hBitmap))
        return LowColourFallback(hBitmap, BMP_MAGENTA, crKey);
    int n = Clamp(nLevel, -8, 8);
    return MapPixels(hBitmap, crKey, pRect, [n, crTint](COLORREF cr) {
        return MapChannels(cr, crTint, [n](int c, int t) { return ClampChannel(StepChannel(c, t, n)); });
    });
}

// nAlpha is the weight of the bitmap: 255 keeps its pixels, 0 gives plain crColour. At 128, a
// channel of 200 over 100 becomes (128 * 200 + 127 * 100) / 255 = 150. Key pixels are not blended.
HBITMAP AlphaBlendColour(HBITMAP hBitmap, int nAlpha, COLORREF crKey, COLORREF crColour, const RECT* pRect)
{
    if (crKey == BMP_NO_COLOUR || crColour == BMP_NO_COLOUR)
        return NULL;
    if (IsLowColourBitmap(hBitmap))
        return LowColourFallback(hBitmap, BMP_MAGENTA, crKey);
    int alpha = Clamp(nAlpha, 0, 255);
    return MapPixels(hBitmap, crKey, pRect, [alpha, crColour](COLORREF cr) {
        return MapChannels(cr, crColour,
                           [alpha](int c, int t) { return ClampChannel((alpha * c + (255 - alpha) * t) / 255); });
    });
}

// Mixes two bitmaps of equal size, and fails if their sizes differ. Only the depth of the first
// decides on the low-colour path.
HBITMAP CrossFadeBitmaps(HBITMAP hBitmapA, HBITMAP hBitmapB, int nLevel, COLORREF crKey, COLORREF crReplacement)
{
    if (crKey == BMP_NO_COLOUR || crReplacement == BMP_NO_COLOUR)
        return NULL;
    if (IsLowColourBitmap(hBitmapA))
        return LowColourFallback(hBitmapA, BMP_MAGENTA, crReplacement);
    PixelImage a;
    PixelImage b;
    if (!a.Load(hBitmapA) || !b.Load(hBitmapB) || a.Width() != b.Width() || a.Height() != b.Height())
        return NULL;
    // Each level moves an eighth of the way, so the end is never reached: from 0 towards 255 a
    // step is 255 / 8 = 31, and level 7 gives 217. Negative levels move away from the second
    // bitmap, where ClampChannel stops at 0 or 255. Channels less than 8 apart do not move, as the
    // division gives 0.
    int n = Clamp(nLevel, -7, 7);
    for (int y = 0; y < a.Height(); y++)
        for (int x = 0; x < a.Width(); x++) {
            COLORREF crA = a.Get(x, y);
            COLORREF crB = b.Get(x, y);
            // The key gives way before the mixing, or its colour would bleed into the result
            // wherever only one bitmap has it.
            if (crA == crKey)
                crA = crReplacement;
            if (crB == crKey)
                crB = crReplacement;
            a.Set(x, y, MapChannels(crA, crB, [n](int ca, int cb) { return ClampChannel(ca + n * ((cb - ca) / 8)); }));
        }
    return a.ToBitmap();
}

// Draws the source with its top left corner at (x, y) of the destination, leaving out pixels of
// the key colour. The result has the destination's size.
HBITMAP OverlayBitmap(HBITMAP hSource, COLORREF crKey, HBITMAP hDestination, int x, int y)
{
    if (crKey == BMP_NO_COLOUR)
        return NULL;
    if (IsLowColourBitmap(hDestination))
        return LowColourFallback(hDestination, BMP_MAGENTA, crKey);
    PixelImage source;
    PixelImage target;
    if (!source.Load(hSource) || !target.Load(hDestination))
        return NULL;
    for (int sy = 0; sy < source.Height(); sy++)
        for (int sx = 0; sx < source.Width(); sx++) {
            COLORREF cr = source.Get(sx, sy);
            // The Contains test clips the source at all four edges, so x and y may be negative or
            // lie beyond the destination.
            if (cr != crKey && target.Contains(x + sx, y + sy))
                target.Set(x + sx, y + sy, cr);
        }
    return target.ToBitmap();
}
