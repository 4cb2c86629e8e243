// Packed DIBs: their layout, colour tables and palettes, and conversion to and from
// device-dependent bitmaps.
#include <string.h>

#include "brixbmp.h"
#include "brixbmp_internal.h"

namespace {

// Nothing the library makes or reads is larger; it keeps every offset in a DWORD.
const unsigned long long kMaxDIBBytes = 0x7FFFFFFF;

// Each accepted size but the core header's belongs to a structure that begins with the
// BITMAPINFOHEADER fields, which lets ParseDIBLayout send them all to ParseInfoHeader.
bool IsKnownHeaderSize(DWORD cb)
{
    // Core header, BITMAPINFOHEADER, its two mask extensions, V4 and V5.
    return cb == sizeof(BITMAPCOREHEADER) || cb == 40 || cb == 52 || cb == 56 || cb == 108 || cb == 124;
}

// The full table length for a depth: 8 bits give 256 colours, while 24 bits give 0 because such
// pixels hold their colour directly.
DWORD DefaultColourCount(WORD nBitCount)
{
    return nBitCount <= 8 ? 1u << nBitCount : 0;
}

// Rows are padded to whole DWORDs. Five pixels of 24 bits make 120 bits; (120 + 31) / 32 is 4
// DWORDs, so the row takes 16 bytes, not 15. The 64-bit arguments keep a huge width from wrapping.
unsigned long long RowBytes(unsigned long long nBits, unsigned long long nWidth)
{
    return (nBits * nWidth + 31) / 32 * 4;
}

// The core header has no colour count, so the table has its full length, in three-byte entries:
// 8-bit pixels mean 256 * 3 = 768 bytes. Its height is unsigned, so bTopDown keeps the false that
// ParseDIBLayout set.
bool ParseCoreHeader(const BITMAPCOREHEADER* pHeader, DIBLayout* pLayout)
{
    WORD bits = pHeader->bcBitCount;
    if (pHeader->bcPlanes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24) || pHeader->bcWidth == 0 ||
        pHeader->bcHeight == 0)
        return false;
    pLayout->nWidth = pHeader->bcWidth;
    pLayout->nHeight = pHeader->bcHeight;
    pLayout->nBitCount = bits;
    pLayout->dwCompression = BI_RGB;
    pLayout->nColours = DefaultColourCount(bits);
    pLayout->cbColourTable = pLayout->nColours * sizeof(RGBTRIPLE);
    return true;
}

// Serves the 40-byte header and its longer forms, reading only the fields they share. The caller
// must have set cbHeader already, since the place of the colour masks depends on it. On failure
// the layout may be half filled.
bool ParseInfoHeader(const BITMAPINFOHEADER* pHeader, DIBLayout* pLayout)
{
    WORD bits = pHeader->biBitCount;
    DWORD compression = pHeader->biCompression;
    // The lowest LONG is refused because it has no positive counterpart: negating it below would
    // overflow.
    if (pHeader->biPlanes != 1 || pHeader->biWidth <= 0 || pHeader->biHeight == 0 ||
        pHeader->biHeight == (LONG)0x80000000)
        return false;
    bool bitsOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    bool compressionOk = compression == BI_RGB || (compression == BI_RLE8 && bits == 8) ||
                         (compression == BI_RLE4 && bits == 4) ||
                         (compression == BI_BITFIELDS && (bits == 16 || bits == 32));
    if (!bitsOk || !compressionOk)
        return false;
    pLayout->nWidth = pHeader->biWidth;
    pLayout->bTopDown = pHeader->biHeight < 0;
    // A negative height marks rows stored from the top. A biHeight of -480 becomes bTopDown with
    // nHeight 480, so later size sums work on a positive number.
    pLayout->nHeight = pLayout->bTopDown ? -pHeader->biHeight : pHeader->biHeight;
    // Run-length data is defined only for bottom-up bitmaps.
    if (pLayout->bTopDown && compression != BI_RGB && compression != BI_BITFIELDS)
        return false;
    pLayout->nBitCount = bits;
    pLayout->dwCompression = compression;
    // A biClrUsed of zero stands for the full table of the depth. With 4-bit pixels, 0 means 16
    // colours, 10 means 10, and 20 is refused below.
    DWORD nColours = pHeader->biClrUsed ? pHeader->biClrUsed : DefaultColourCount(bits);
    // A table longer than the pixels can index is no DIB; above 8 bits a table is only a
    // palette hint, and no palette holds more than 256 of those.
    DWORD nMaxColours = bits <= 8 ? 1u << bits : 256;
    if (nColours > nMaxColours)
        return false;
    pLayout->nColours = nColours;
    // Longer headers hold the masks themselves.
    DWORD cbMasks = compression == BI_BITFIELDS && pLayout->cbHeader == 40 ? 3 * sizeof(DWORD) : 0;
    // The masks count towards the table's bytes but not towards nColours. A 16-bit BI_BITFIELDS
    // block with a 40-byte header and no colours therefore has a 12-byte table.
    pLayout->cbColourTable = cbMasks + nColours * sizeof(RGBQUAD);
    return true;
}

}  // namespace

// Checks a block before others read it: each size is tested against cb before the bytes it covers
// are used. *pLayout is written only on success, and then header, table and pixels all lie inside
// the block. For 640 by 480 pixels of 8 bits with a full table, offBits is 40 + 1024 = 1064,
// cbStride 640 and cbImage 307200.
bool ParseDIBLayout(const void* pDIB, SIZE_T cb, DIBLayout* pLayout)
{
    DIBLayout layout = {};
    if (!pDIB || cb < sizeof(DWORD))
        return false;
    memcpy(&layout.cbHeader, pDIB, sizeof(DWORD));
    if (!IsKnownHeaderSize(layout.cbHeader) || layout.cbHeader > cb)
        return false;
    bool parsed = layout.cbHeader == sizeof(BITMAPCOREHEADER)
                      ? ParseCoreHeader(static_cast<const BITMAPCOREHEADER*>(pDIB), &layout)
                      : ParseInfoHeader(static_cast<const BITMAPINFOHEADER*>(pDIB), &layout);
    if (!parsed)
        return false;
    unsigned long long offBits = (unsigned long long)layout.cbHeader + layout.cbColourTable;
    // This test must come before the subtraction below, which would wrap to a huge value if the
    // table ran past the block.
    if (offBits > cb || offBits > kMaxDIBBytes)
        return false;
    unsigned long long available = cb - offBits;
    unsigned long long stride = RowBytes(layout.nBitCount, (unsigned long long)layout.nWidth);
    unsigned long long cbImage;
    // The length of run-length data does not follow from width and height, so the header must
    // state it. For the other formats biSizeImage is ignored and the size worked out.
    if (layout.dwCompression == BI_RLE8 || layout.dwCompression == BI_RLE4) {
        cbImage = static_cast<const BITMAPINFOHEADER*>(pDIB)->biSizeImage;
        if (cbImage == 0)
            return false;
    } else {
        // Even the largest width, height and depth give a product just under 2 to the 64th, so it
        // cannot wrap and slip past the check below.
        cbImage = stride * (unsigned long long)layout.nHeight;
    }
    if (cbImage > available || offBits + cbImage > kMaxDIBBytes)
        return false;
    layout.cbStride = (DWORD)stride;
    layout.cbImage = (DWORD)cbImage;
    layout.offBits = (DWORD)offBits;
    *pLayout = layout;
    return true;
}

// Zero can mean either an invalid block or a valid one without a colour table.
DWORD DIBNumColors(HGLOBAL hDIB)
{
    LockedDIB dib(hDIB);
    return dib.IsValid() ? dib.Layout().nColours : 0;
}

// Bytes, not entries, and any masks after a 40-byte header are included, so the result can be 12
// while DIBNumColors returns 0.
DWORD DIBPaletteSize(HGLOBAL hDIB)
{
    LockedDIB dib(hDIB);
    return dib.IsValid() ? dib.Layout().cbColourTable : 0;
}

// The result points into the caller's own block and is good only as long as that memory stays
// locked and in place.
const BYTE* FindDIBBits(const void* pDIB, SIZE_T cb)
{
    DIBLayout layout;
    return ParseDIBLayout(pDIB, cb, &layout) ? static_cast<const BYTE*>(pDIB) + layout.offBits : nullptr;
}

// The caller owns the palette and frees it with DeleteObject. NULL also comes back for a valid DIB
// without colours, which DIBToBitmap accepts as "no palette".
HPALETTE CreateDIBPalette(HGLOBAL hDIB)
{
    LockedDIB dib(hDIB);
    if (!dib.IsValid() || dib.Layout().nColours == 0)
        return NULL;
    const DIBLayout& layout = dib.Layout();
    DWORD nColours = layout.nColours;
    // The bytes start uninitialised, so every field, peFlags included, has to be set below.
    // CreatePalette copies the entries, so the buffer may go when the function returns.
    std::unique_ptr<BYTE[]> buffer(new BYTE[sizeof(LOGPALETTE) + nColours * sizeof(PALETTEENTRY)]);
    LOGPALETTE* pPalette = reinterpret_cast<LOGPALETTE*>(buffer.get());
    pPalette->palVersion = 0x300;
    pPalette->palNumEntries = (WORD)nColours;
    // The colours are the last entries of the table, after any masks.
    bool core = layout.cbHeader == sizeof(BITMAPCOREHEADER);
    DWORD cbEntry = core ? sizeof(RGBTRIPLE) : sizeof(RGBQUAD);
    // Counting back from the pixels skips the masks: with a 40-byte header, 12 bytes of masks and
    // two colours, offBits is 60 and the first colour is at 60 - 8 = 52. Both entry types store
    // blue first, then green and red.
    const BYTE* pEntry = dib.Bytes() + layout.offBits - nColours * cbEntry;
    for (DWORD i = 0; i < nColours; i++, pEntry += cbEntry) {
        pPalette->palPalEntry[i].peBlue = pEntry[0];
        pPalette->palPalEntry[i].peGreen = pEntry[1];
        pPalette->palPalEntry[i].peRed = pEntry[2];
        pPalette->palPalEntry[i].peFlags = 0;
    }
    return CreatePalette(pPalette);
}

// The new bitmap holds its own copy of the pixels, so the DIB can be freed afterwards. The caller
// keeps the palette and owns the bitmap.
HBITMAP DIBToBitmap(HGLOBAL hDIB, HPALETTE hPalette)
{
    LockedDIB dib(hDIB);
    if (!dib.IsValid())
        return NULL;
    ScreenDC screen;
    HPALETTE hOldPalette = NULL;
    if (hPalette) {
        // The palette must be selected and realized before the conversion, which matches colours
        // through the DC. It is put back afterwards so that the caller can delete its palette.
        hOldPalette = SelectPalette(screen, hPalette, FALSE);
        RealizePalette(screen);
    }
    HBITMAP hBitmap = CreateDIBitmap(screen, reinterpret_cast<const BITMAPINFOHEADER*>(dib.Bytes()), CBM_INIT,
                                     dib.Bits(), dib.Info(), DIB_RGB_COLORS);
    if (hOldPalette)
        SelectPalette(screen, hOldPalette, FALSE);
    return hBitmap;
}

// Returns a movable block the caller must release with GlobalFree. The bitmap must not be selected
// into a DC during the call, as GetDIBits requires. *pcbDIB stays 0 on every failure.
HGLOBAL BitmapToDIB(HBITMAP hBitmap, HPALETTE hPalette, DWORD* pcbDIB)
{
    if (pcbDIB)
        *pcbDIB = 0;
    BITMAP bm;
    if (!hBitmap || GetObject(hBitmap, sizeof bm, &bm) != sizeof bm || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return NULL;
    int nDeviceBits = bm.bmPlanes * bm.bmBitsPixel;
    // The depth is rounded up to one that needs no masks; anything above 8 bits becomes 24. A
    // 16-bit bitmap of 10 by 2 pixels gets rows of 32 bytes, 64 bytes of pixels and a block of 40
    // + 64 = 104 bytes.
    WORD nBits = nDeviceBits <= 1 ? 1 : nDeviceBits <= 4 ? 4 : nDeviceBits <= 8 ? 8 : 24;
    DWORD nColours = DefaultColourCount(nBits);
    unsigned long long cbImage = RowBytes(nBits, (unsigned long long)bm.bmWidth) * (unsigned long long)bm.bmHeight;
    unsigned long long cbTotal = sizeof(BITMAPINFOHEADER) + nColours * sizeof(RGBQUAD) + cbImage;
    if (cbTotal > kMaxDIBBytes)
        return NULL;
    // GHND zeroes the block, which the header relies on: biClrUsed and the resolution fields are
    // not set before GetDIBits reads it.
    HGLOBAL hDIB = GlobalAlloc(GHND, (SIZE_T)cbTotal);
    if (!hDIB)
        return NULL;
    BITMAPINFO* pInfo = static_cast<BITMAPINFO*>(GlobalLock(hDIB));
    BITMAPINFOHEADER& header = pInfo->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = bm.bmWidth;
    header.biHeight = bm.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = nBits;
    header.biCompression = BI_RGB;
    header.biSizeImage = (DWORD)cbImage;
    BYTE* pBits = reinterpret_cast<BYTE*>(pInfo) + sizeof(BITMAPINFOHEADER) + nColours * sizeof(RGBQUAD);

    ScreenDC screen;
    HPALETTE hOldPalette =
        SelectPalette(screen, hPalette ? hPalette : (HPALETTE)GetStockObject(DEFAULT_PALETTE), FALSE);
    RealizePalette(screen);
    // For 8 bits or fewer GetDIBits also fills the colour table behind the header, for which pBits
    // left room.
    int nRows = GetDIBits(screen, hBitmap, 0, bm.bmHeight, pBits, pInfo, DIB_RGB_COLORS);
    SelectPalette(screen, hOldPalette, FALSE);
    // GetDIBits may have put in the system's own figures; the block keeps ours.
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biCompression = BI_RGB;
    header.biSizeImage = (DWORD)cbImage;
    header.biClrUsed = 0;
    GlobalUnlock(hDIB);
    // Fewer rows than asked for would leave part of the picture blank, so that counts as failure.
    if (nRows != bm.bmHeight) {
        GlobalFree(hDIB);
        return NULL;
    }
    if (pcbDIB)
        *pcbDIB = (DWORD)cbTotal;
    return hDIB;
}

// NULL on displays without a hardware palette; BitmapToDIB then uses the stock palette instead.
// Otherwise the caller owns the result.
HPALETTE GetSystemPaletteCopy()
{
    ScreenDC screen;
    if (!(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE))
        return NULL;
    int nEntries = GetDeviceCaps(screen, SIZEPALETTE);
    if (nEntries <= 0 || nEntries > 256)
        return NULL;
    BYTE buffer[sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY)] = {};
    LOGPALETTE* pPalette = reinterpret_cast<LOGPALETTE*>(buffer);
    pPalette->palVersion = 0x300;
    pPalette->palNumEntries = (WORD)GetSystemPaletteEntries(screen, 0, nEntries, pPalette->palPalEntry);
    return pPalette->palNumEntries ? CreatePalette(pPalette) : NULL;
}

// A depth of 24 gives 16777216. At 32 the count no longer fits a DWORD and the shift would be
// undefined, so the result is 0.
DWORD DeviceColourCount(HDC hdc)
{
    int nBits = GetDeviceCaps(hdc, PLANES) * GetDeviceCaps(hdc, BITSPIXEL);
    return nBits >= 0 && nBits < 32 ? 1u << nBits : 0;
}

// A bitmap resource is a packed DIB without a file header, so its bytes can go straight to the DIB
// functions. The caller owns the bitmap and the palette; both outputs stay zero on failure.
HBITMAP LoadResourceDIB(HMODULE hModule, const char* pszName, HPALETTE* phPalette, DWORD* pnColours)
{
    if (phPalette)
        *phPalette = NULL;
    if (pnColours)
        *pnColours = 0;
    HRSRC hResource = FindResourceA(hModule, pszName, (LPCSTR)RT_BITMAP);
    HGLOBAL hData = hResource ? LoadResource(hModule, hResource) : NULL;
    const void* pData = hData ? LockResource(hData) : nullptr;
    DWORD cb = hResource ? SizeofResource(hModule, hResource) : 0;
    if (!pData || cb == 0)
        return NULL;
    // The DIB functions take a global memory handle and lock it, so the resource data is copied
    // into such a block first.
    HGLOBAL hDIB = GlobalAlloc(GMEM_MOVEABLE, cb);
    if (!hDIB)
        return NULL;
    memcpy(GlobalLock(hDIB), pData, cb);
    GlobalUnlock(hDIB);
    HPALETTE hPalette = CreateDIBPalette(hDIB);
    HBITMAP hBitmap = DIBToBitmap(hDIB, hPalette);
    // The count is read from the block, so this has to precede GlobalFree.
    if (pnColours && hBitmap)
        *pnColours = DIBNumColors(hDIB);
    GlobalFree(hDIB);
    // The palette passes to the caller only together with a bitmap; in every other case it is
    // deleted here.
    if (phPalette && hBitmap)
        *phPalette = hPalette;
    else if (hPalette)
        DeleteObject(hPalette);
    return hBitmap;
}

namespace {

// A bitmap compatible with hdc (the screen when null) holding that part of the bitmap.
HBITMAP CopyBitmapArea(HBITMAP hBitmap, HDC hdc, const RECT* pRect)
{
    BITMAP bm;
    if (!hBitmap || GetObject(hBitmap, sizeof bm, &bm) == 0)
        return NULL;
    RECT whole = {0, 0, bm.bmWidth, bm.bmHeight};
    RECT area = whole;
    // The rectangle is clipped to the bitmap: (80, 40, 120, 60) on one of 100 by 50 leaves (80,
    // 40, 100, 50), a copy of 20 by 10. With no overlap there is nothing to copy.
    if (pRect && !IntersectRect(&area, pRect, &whole))
        return NULL;
    ScreenDC screen;
    HBITMAP hCopy = CreateCompatibleBitmap(hdc ? hdc : (HDC)screen, area.right - area.left, area.bottom - area.top);
    if (!hCopy)
        return NULL;
    {
        // These live in an inner block so that they are gone before DeleteObject below, which
        // fails on a bitmap still selected into a DC.
        SelectedBitmapDC source(hBitmap, hdc);
        SelectedBitmapDC target(hCopy, hdc);
        if (source.IsValid() && target.IsValid() &&
            BitBlt(target, 0, 0, area.right - area.left, area.bottom - area.top, source, area.left, area.top, SRCCOPY))
            return hCopy;
    }
    DeleteObject(hCopy);
    return NULL;
}

}  // namespace

HBITMAP CopyBitmapRect(HBITMAP hBitmap, const RECT* pRect)
{
    return CopyBitmapArea(hBitmap, NULL, pRect);
}

HBITMAP CopyBitmap(HBITMAP hBitmap, HDC hdc)
{
    return CopyBitmapArea(hBitmap, hdc, nullptr);
}
