// Pieces the brixbmp_*.cpp files share: a locked packed DIB, a memory DC with a bitmap
// selected, and the 24-bit pixel image the effects work on.
#pragma once

#include <windows.h>

#include <memory>

#include "brixbmp.h"

// Locks a packed DIB for the holder's lifetime and checks its layout.
class LockedDIB {
public:
    explicit LockedDIB(HGLOBAL hDIB)
        : m_hDIB(hDIB),
          m_p(hDIB ? static_cast<BYTE*>(GlobalLock(hDIB)) : nullptr),
          m_cb(m_p ? GlobalSize(hDIB) : 0),
          m_valid(m_p && ParseDIBLayout(m_p, m_cb, &m_layout))
    {
    }
    ~LockedDIB()
    {
        if (m_p)
            GlobalUnlock(m_hDIB);
    }
    bool IsValid() const { return m_valid; }
    BYTE* Bytes() const { return m_p; }
    const DIBLayout& Layout() const { return m_layout; }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(m_p); }
    const BYTE* Bits() const { return m_p + m_layout.offBits; }

private:
    LockedDIB(const LockedDIB&) = delete;
    LockedDIB& operator=(const LockedDIB&) = delete;

    HGLOBAL m_hDIB;
    BYTE* m_p;
    SIZE_T m_cb;
    DIBLayout m_layout = {};
    bool m_valid;
};

// A memory DC compatible with hdc (the screen when null) with one bitmap selected while it
// lives.
class SelectedBitmapDC {
public:
    explicit SelectedBitmapDC(HBITMAP hBitmap, HDC hdcCompatible = NULL)
        : m_hdc(CreateCompatibleDC(hdcCompatible)), m_hOld(m_hdc ? SelectObject(m_hdc, hBitmap) : NULL)
    {
    }
    ~SelectedBitmapDC()
    {
        if (m_hdc) {
            SelectObject(m_hdc, m_hOld);
            DeleteDC(m_hdc);
        }
    }
    bool IsValid() const { return m_hdc && m_hOld && m_hOld != HGDI_ERROR; }
    operator HDC() const { return m_hdc; }

private:
    SelectedBitmapDC(const SelectedBitmapDC&) = delete;
    SelectedBitmapDC& operator=(const SelectedBitmapDC&) = delete;

    HDC m_hdc;
    HGDIOBJ m_hOld;
};

// The screen's DC while the holder lives.
class ScreenDC {
public:
    ScreenDC() : m_hdc(GetDC(NULL)) {}
    ~ScreenDC()
    {
        if (m_hdc)
            ReleaseDC(NULL, m_hdc);
    }
    operator HDC() const { return m_hdc; }

private:
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;

    HDC m_hdc;
};

// 24-bit pixels of a bitmap, addressed from the top left; rows are stored bottom up as in
// a DIB, each padded to four bytes.
class PixelImage {
public:
    // Reads the bitmap's pixels; false for a bitmap that cannot be read or is too large.
    bool Load(HBITMAP hBitmap);
    // A black image of that size.
    bool Create(int nWidth, int nHeight);
    // A copy of another image.
    bool CopyFrom(const PixelImage& other);
    // A new screen-compatible bitmap of the pixels; null when it cannot be made.
    HBITMAP ToBitmap() const;

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight; }
    BYTE* At(int x, int y) const { return m_bits.get() + (size_t)(m_nHeight - 1 - y) * m_cbStride + (size_t)x * 3; }
    COLORREF Get(int x, int y) const
    {
        const BYTE* p = At(x, y);
        return RGB(p[2], p[1], p[0]);
    }
    void Set(int x, int y, COLORREF cr)
    {
        BYTE* p = At(x, y);
        p[0] = GetBValue(cr);
        p[1] = GetGValue(cr);
        p[2] = GetRValue(cr);
    }
    // The rectangle clipped to the image; the whole image for null.
    RECT Area(const RECT* pRect) const;

private:
    bool Allocate(int nWidth, int nHeight);
    BITMAPINFOHEADER Header() const;

    int m_nWidth = 0;
    int m_nHeight = 0;
    size_t m_cbStride = 0;
    std::unique_ptr<BYTE[]> m_bits;
};

// The steps of BitmapEffects on an image, limited to the area: grey, other and
// replacement colours, then a blur and the overlay (same size as the image).
void ApplyBitmapEffects(PixelImage* pImage, const RECT& area, int nBlurRadius, bool bGrey, COLORREF crKey,
                        COLORREF crReplacement, COLORREF crOther, const PixelImage* pOverlay);
// The stand-in effect of a bitmap of 8 bits or fewer: a copy with one colour replaced.
HBITMAP LowColourFallback(HBITMAP hBitmap, COLORREF crFrom, COLORREF crTo);
bool IsLowColourBitmap(HBITMAP hBitmap);

// Level n > 0 moves a channel toward the target by n ninths of the way; n < 0 scales it
// down to (9 + n) ninths (the lighten, darken and tint steps).
inline int StepChannel(int c, int nTarget, int nLevel)
{
    if (nLevel > 0)
        return c + nLevel * ((nTarget - c) / 9);
    if (nLevel < 0)
        return (9 + nLevel) * (c / 9);
    return c;
}

// Bits per pixel of a bitmap (planes x bits), 0 for no bitmap.
int BitmapBitCount(HBITMAP hBitmap);
// 24-bit stride of a row, or 0 when width x height x 3 would not fit in 31 bits.
size_t CheckedStride24(int nWidth, int nHeight);
