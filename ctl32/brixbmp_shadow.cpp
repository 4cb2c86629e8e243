// Drop shadows and embossing: effects made of silhouettes of the shape.
#include "brixbmp.h"
#include "brixbmp_internal.h"

namespace {

// The shape's silhouette: non-key pixels in one colour, key pixels in another (or left as
// the key), blurred by the radius.
bool MakeSilhouette(const PixelImage& image, int nBlur, COLORREF crKey, COLORREF crKeyBecomes, COLORREF crShape,
                    PixelImage* pSilhouette)
{
    if (!pSilhouette->CopyFrom(image))
        return false;
    ApplyBitmapEffects(pSilhouette, image.Area(nullptr), nBlur, false, crKey, crKeyBecomes, crShape, nullptr);
    return true;
}

}  // namespace

HBITMAP DropShadowBitmap(HBITMAP hBitmap, int nOffset, COLORREF crKey, COLORREF crBackground, const RECT* pRect,
                         COLORREF crShadow)
{
    if (crKey == BMP_NO_COLOUR || crBackground == BMP_NO_COLOUR)
        return NULL;
    if (IsLowColourBitmap(hBitmap))
        return LowColourFallback(hBitmap, crKey, crBackground);
    if (crShadow == BMP_NO_COLOUR)
        crShadow = GetSysColor(COLOR_BTNSHADOW);
    int d = nOffset > 0 ? nOffset : 0;
    PixelImage image;
    PixelImage silhouette;
    if (!image.Load(hBitmap) || !MakeSilhouette(image, d, crKey, crBackground, crShadow, &silhouette))
        return NULL;
    // The shadow falls below and to the right: a key pixel shows the silhouette d pixels up
    // and left of it. The left d columns and the bottom d rows get none.
    RECT area = image.Area(pRect);
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++) {
            if (image.Get(x, y) != crKey)
                continue;
            bool bShadow = x >= d && y >= d && y < image.Height() - d;
            image.Set(x, y, bShadow ? silhouette.Get(x - d, y - d) : crBackground);
        }
    return image.ToBitmap();
}

HBITMAP TintAndShadow(const TintShadowRequest* pRequest)
{
    HBITMAP hTinted =
        TintBitmap(pRequest->hBitmap, pRequest->nLevel, pRequest->crKey, pRequest->crTint, pRequest->pRect);
    if (!hTinted)
        return NULL;
    HBITMAP hResult = DropShadowBitmap(hTinted, pRequest->nOffset, pRequest->crKey, pRequest->crTint, pRequest->pRect,
                                       pRequest->crShadow);
    DeleteObject(hTinted);
    return hResult;
}

HBITMAP EmbossBitmap(HBITMAP hBitmap, int nDepth, COLORREF crKey, COLORREF crBackground, const RECT* pRect,
                     COLORREF crShadow)
{
    if (nDepth <= 0)
        return DropShadowBitmap(hBitmap, 3, crKey, crBackground, pRect, crShadow);
    if (crKey == BMP_NO_COLOUR || crBackground == BMP_NO_COLOUR)
        return NULL;
    if (IsLowColourBitmap(hBitmap))
        return LowColourFallback(hBitmap, crKey, crBackground);
    int n = nDepth > 8 ? 8 : nDepth;
    PixelImage image;
    PixelImage black;
    PixelImage white;
    if (!image.Load(hBitmap) || !MakeSilhouette(image, 3 - n, crKey, crBackground, RGB(0, 0, 0), &black) ||
        !MakeSilhouette(image, 0, crKey, BMP_NO_COLOUR, RGB(255, 255, 255), &white))
        return NULL;
    RECT area = image.Area(pRect);
    int nHighlight = n / 2;
    int nShadow = n - 3;
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++) {
            COLORREF cr = image.Get(x, y);
            if (cr != crKey) {
                // The shape itself, darkened by the depth as LightenDarkenBitmap does.
                BYTE* p = image.At(x, y);
                for (int c = 0; c < 3; c++)
                    p[c] = (BYTE)StepChannel(p[c], 0, -n);
            } else if (white.Contains(x - nHighlight, y - nHighlight) &&
                       white.Get(x - nHighlight, y - nHighlight) != crKey) {
                image.Set(x, y, white.Get(x - nHighlight, y - nHighlight));
            } else if (black.Contains(x + nShadow, y + nShadow)) {
                image.Set(x, y, black.Get(x + nShadow, y + nShadow));
            } else {
                image.Set(x, y, black.Get(x, y));
            }
        }
    return image.ToBitmap();
}
