// Bitmap helpers: device-dependent bitmaps, packed DIBs and BMP files, palettes (from a
// colour table, from the screen, or by octree quantisation), saving as BMP, JPEG or PNG,
// and the image effects of toolbar and button images on 24-bit pixel data.
//
// A packed DIB is one movable global memory block: a 40-byte BITMAPINFOHEADER (or a
// longer version of it, or a 12-byte core header), the colour table, the bit-field masks
// after a 40-byte header with BI_BITFIELDS, then the pixel rows. Every size a DIB or a
// file states is checked against the bytes actually there; a DIB that does not hold what
// its header says is refused (null, 0 or false). Returned bitmaps, palettes and DIBs
// belong to the caller (DeleteObject, GlobalFree).
#pragma once

#include <windows.h>

// "No colour" for the optional colours of the effects (key, replacement, other).
const COLORREF BMP_NO_COLOUR = CLR_INVALID;
// The key colour of resource bitmaps.
const COLORREF BMP_MAGENTA = RGB(255, 0, 255);

// ---- Packed DIBs -------------------------------------------------------------------

// Where the parts of a packed DIB lie, from ParseDIBLayout.
struct DIBLayout {
    DWORD cbHeader;       // 12 (core header), 40 or a longer header
    int nWidth;           // pixels
    int nHeight;          // rows, always positive
    bool bTopDown;        // a negative height in the header
    WORD nBitCount;       // 1, 4, 8, 16, 24 or 32
    DWORD dwCompression;  // BI_RGB, BI_RLE8, BI_RLE4 or BI_BITFIELDS
    DWORD nColours;       // entries of the colour table
    DWORD cbColourTable;  // its size in bytes, with the masks that follow a 40-byte header
    DWORD cbStride;       // bytes of one row of an uncompressed image
    DWORD cbImage;        // bytes of the pixel data
    DWORD offBits;        // offset of the pixel data from the start of the DIB
};

// Checks a packed DIB of cb bytes: header, colour table and pixel data must lie inside
// them, sizes computed in 64 bits. False for anything else.
bool ParseDIBLayout(const void* pDIB, SIZE_T cb, DIBLayout* pLayout);

// The colour count: biClrUsed when not 0, else 2, 16 or 256 for 1, 4 or 8 bits, else 0.
// 0 too for a block that is not a whole DIB.
DWORD DIBNumColors(HGLOBAL hDIB);
// The colour table's size in bytes (bit-field masks included); 0 for a bad block.
DWORD DIBPaletteSize(HGLOBAL hDIB);
// The pixel rows inside a locked DIB of cb bytes; null for a bad one.
const BYTE* FindDIBBits(const void* pDIB, SIZE_T cb);

// The DIB of an open file: the file without its 14-byte file header. Null unless the file
// begins with "BM", could be read whole and holds a whole DIB.
HGLOBAL ReadDIBFile(HANDLE hFile);
// A palette (version 0x300, flags 0) of the DIB's colour table; null without one.
HPALETTE CreateDIBPalette(HGLOBAL hDIB);
// A device-dependent bitmap of the DIB, made in the screen context with the palette
// (when given) selected and realised.
HBITMAP DIBToBitmap(HGLOBAL hDIB, HPALETTE hPalette);
// A packed DIB with a 40-byte header, BI_RGB, and 1, 4, 8 or 24 bits (the bitmap's bit
// count rounded up to the next of these). The palette (or the default one) is selected
// while the bits are read. *pcbDIB, when given, receives the block's size.
HGLOBAL BitmapToDIB(HBITMAP hBitmap, HPALETTE hPalette, DWORD* pcbDIB);
// Writes a BMP file of a DIB with a 40-byte header; true when the whole file was written.
bool SaveDIB(HGLOBAL hDIB, const char* pszFile);

// A palette of the screen's system palette entries; null when the screen has none.
HPALETTE GetSystemPaletteCopy();
// 1 shifted left by planes x bits per pixel (0 above 31 bits).
DWORD DeviceColourCount(HDC hdc);

// A bitmap of a BMP file with its palette realised. *phPalette, when given, receives the
// DIB's palette (the caller deletes it); otherwise it is deleted.
HBITMAP LoadBitmapFile(const char* pszFile, HPALETTE* phPalette);
// BitmapToDIB with the system palette, then SaveDIB.
bool SaveBitmapToFile(HBITMAP hBitmap, const char* pszFile);
// A bitmap of an RT_BITMAP resource with its palette realised. *phPalette receives the
// palette (or null), *pnColours the DIB's colour count; either may be null.
HBITMAP LoadResourceDIB(HMODULE hModule, const char* pszName, HPALETTE* phPalette, DWORD* pnColours);
// A bitmap compatible with hdc (the screen when null) holding a copy of the bitmap.
HBITMAP CopyBitmap(HBITMAP hBitmap, HDC hdc);
// A screen-compatible bitmap holding that part of the bitmap (the whole when null).
HBITMAP CopyBitmapRect(HBITMAP hBitmap, const RECT* pRect);

// A palette of at most nMaxColours entries that octree quantisation at depth nDepth (at
// most 8) finds for the bitmap; null for a depth above 8 or fewer than one colour.
HPALETTE CreateOctreePalette(HBITMAP hBitmap, int nMaxColours, int nDepth);

// ---- Saving as BMP, JPEG or PNG -----------------------------------------------------

enum {
    IMAGE_TYPE_UNKNOWN = 0,
    IMAGE_TYPE_BMP = 1,
    IMAGE_TYPE_JPEG = 2,
    IMAGE_TYPE_PNG = 3,
    IMAGE_TYPE_GIF = 4,
};
// By the extension after the last "." (any case): BMP, JPG or JPEG, PNG, GIF, else 0.
int ImageTypeFromName(const char* pszFile);
// Saves by the name's type: BMP here, JPEG and PNG through BrixImage.dll. 1 when the file
// was written; -1 when the image library or its function is missing; 0 for GIF and other
// types (nothing written) and for a save that failed.
int SaveBitmapAs(HBITMAP hBitmap, const char* pszFile);
// The save dialog for a bitmap: filter string 2119, default extension BMP, starting in
// pszFolder (the program's folder when null or empty). pszFile holds MAX_PATH + 1
// characters. After OK pszFolder, when given (MAX_PATH characters), receives the chosen
// drive and folder. True when OK was chosen.
bool SaveBitmapDialog(HWND hOwner, char* pszFile, char* pszFolder);

// ---- Effects -----------------------------------------------------------------------
// Each returns a new bitmap and leaves its input as it is. A rectangle (left, top, right,
// bottom from the top left) limits an effect to its pixels; null means the whole image.
// Bitmaps of 8 bits or fewer cannot carry the effects: a copy of the input gets the
// effect's colour replacement instead (see each function).

// Grey (each channel the largest), then with a key: other colour for non-key pixels,
// replacement for key pixels; then a box blur of the radius; an overlay (same size as the
// bitmap, only with a blur) whose pixels that are not the replacement colour go on top.
// Returns hBitmap itself when no blur, grey or key was asked for.
HBITMAP BitmapEffects(HBITMAP hBitmap, int nBlurRadius, bool bGrey, COLORREF crKey, COLORREF crReplacement,
                      COLORREF crOther, const RECT* pRect, HBITMAP hOverlay);
// Level -8 (dark) to 8 (light), clamped; key pixels stay. Null without a key.
HBITMAP LightenDarkenBitmap(HBITMAP hBitmap, int nLevel, COLORREF crKey, const RECT* pRect);
// As LightenDarkenBitmap, a positive level moving toward the tint colour.
HBITMAP TintBitmap(HBITMAP hBitmap, int nLevel, COLORREF crKey, COLORREF crTint, const RECT* pRect);
// Key pixels of both become the replacement colour, then each channel is
// a + level x ((b - a) / 8), level -7 to 7. Both bitmaps must have the same size.
HBITMAP CrossFadeBitmaps(HBITMAP hBitmapA, HBITMAP hBitmapB, int nLevel, COLORREF crKey, COLORREF crReplacement);
// Non-key pixels: (alpha x c + (255 - alpha) x colour) / 255.
HBITMAP AlphaBlendColour(HBITMAP hBitmap, int nAlpha, COLORREF crKey, COLORREF crColour, const RECT* pRect);
// A shadow of the shape's silhouette, offset right and down by nOffset and blurred, on the
// key pixels; the key pixels without shadow become the background. A shadow colour of
// BMP_NO_COLOUR is the button shadow colour.
HBITMAP DropShadowBitmap(HBITMAP hBitmap, int nOffset, COLORREF crKey, COLORREF crBackground, const RECT* pRect,
                         COLORREF crShadow);

struct TintShadowRequest {
    HBITMAP hBitmap;
    int nLevel;
    COLORREF crKey;
    COLORREF crTint;
    const RECT* pRect;
    int nOffset;
    COLORREF crShadow;
};
// TintBitmap, then DropShadowBitmap of the result with the tint colour as background.
HBITMAP TintAndShadow(const TintShadowRequest* pRequest);
// Raised look: the shape darkened by the depth, a white highlight up and left and a black
// shadow down and right on the key pixels. Depth 0 is DropShadowBitmap with offset 3.
HBITMAP EmbossBitmap(HBITMAP hBitmap, int nDepth, COLORREF crKey, COLORREF crBackground, const RECT* pRect,
                     COLORREF crShadow);
// A copy of the destination with the source's non-key pixels at (x, y) from the top left,
// clipped to the destination.
HBITMAP OverlayBitmap(HBITMAP hSource, COLORREF crKey, HBITMAP hDestination, int x, int y);
