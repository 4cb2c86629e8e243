// The 24-bit pixel image of the effects and octree palettes.
#include <string.h>

#include "brixbmp_internal.h"
#include "util.h"

size_t CheckedStride24(int nWidth, int nHeight)
{
    if (nWidth <= 0 || nHeight <= 0)
        return 0;
    // Rows are rounded up to 32 bits: 5 pixels are 120 bits, 151 / 32 gives 4 units, so 16 bytes.
    // The 64-bit arithmetic keeps the product with the height from wrapping before the limit test.
    unsigned long long stride = ((unsigned long long)nWidth * 24 + 31) / 32 * 4;
    return stride * (unsigned long long)nHeight > 0x7FFFFFFF ? 0 : (size_t)stride;
}

int BitmapBitCount(HBITMAP hBitmap)
{
    BITMAP bm;
    if (!hBitmap || GetObject(hBitmap, sizeof bm, &bm) == 0)
        return 0;
    return bm.bmPlanes * bm.bmBitsPixel;
}

bool IsLowColourBitmap(HBITMAP hBitmap)
{
    // A null or unreadable handle counts as 0 bits, so it is reported as low-colour too.
    return BitmapBitCount(hBitmap) <= 8;
}

HBITMAP LowColourFallback(HBITMAP hBitmap, COLORREF crFrom, COLORREF crTo)
{
    // ReplaceBitmapColor consumes its bitmap; the caller's stays.
    HBITMAP hCopy = CopyBitmap(hBitmap, NULL);
    // Unless both colours are given, the plain copy is the result.
    if (!hCopy || crFrom == BMP_NO_COLOUR || crTo == BMP_NO_COLOUR)
        return hCopy;
    return ReplaceBitmapColor(hCopy, crFrom, crTo);
}

bool PixelImage::Allocate(int nWidth, int nHeight)
{
    size_t cbStride = CheckedStride24(nWidth, nHeight);
    if (cbStride == 0)
        return false;
    // The trailing () zeroes the buffer, which is what makes Create's image black.
    m_bits.reset(new (std::nothrow) BYTE[cbStride * nHeight]());
    if (!m_bits)
        return false;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_cbStride = cbStride;
    return true;
}

BITMAPINFOHEADER PixelImage::Header() const
{
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = m_nWidth;
    // A positive height means bottom-up rows, the order At relies on.
    header.biHeight = m_nHeight;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = (DWORD)(m_cbStride * m_nHeight);
    return header;
}

bool PixelImage::Create(int nWidth, int nHeight)
{
    return Allocate(nWidth, nHeight);
}

bool PixelImage::CopyFrom(const PixelImage& other)
{
    if (!Allocate(other.m_nWidth, other.m_nHeight))
        return false;
    // The stride depends on the width alone, so both buffers have the same layout and one copy
    // covers padding too.
    memcpy(m_bits.get(), other.m_bits.get(), m_cbStride * m_nHeight);
    return true;
}

bool PixelImage::Load(HBITMAP hBitmap)
{
    BITMAP bm;
    if (!hBitmap || GetObject(hBitmap, sizeof bm, &bm) == 0 || !Allocate(bm.bmWidth, bm.bmHeight))
        return false;
    BITMAPINFOHEADER header = Header();
    ScreenDC screen;
    // GetDIBits converts other depths to 24 bits and returns the number of rows copied; fewer than
    // all is a failure. This format needs no colour table, so the bare header can stand in for a
    // BITMAPINFO.
    return GetDIBits(screen, hBitmap, 0, m_nHeight, m_bits.get(), reinterpret_cast<BITMAPINFO*>(&header),
                     DIB_RGB_COLORS) == m_nHeight;
}

HBITMAP PixelImage::ToBitmap() const
{
    if (!m_bits)
        return NULL;
    BITMAPINFOHEADER header = Header();
    ScreenDC screen;
    return CreateDIBitmap(screen, &header, CBM_INIT, m_bits.get(), reinterpret_cast<BITMAPINFO*>(&header),
                          DIB_RGB_COLORS);
}

RECT PixelImage::Area(const RECT* pRect) const
{
    RECT whole = {0, 0, m_nWidth, m_nHeight};
    RECT area = whole;
    // A rectangle outside the image gives an empty area, so loops over it do nothing.
    if (pRect && !IntersectRect(&area, pRect, &whole))
        SetRectEmpty(&area);
    return area;
}
