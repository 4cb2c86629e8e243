// Small images for the bitmap and drawing tests: drawn from rows of letters, made into
// bitmaps, and read back pixel by pixel.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

// Pixels from the top left, row by row.
struct TestImage {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<COLORREF> pixels;

    COLORREF At(int x, int y) const { return pixels[(size_t)y * nWidth + x]; }
    void Set(int x, int y, COLORREF cr) { pixels[(size_t)y * nWidth + x] = cr; }
    bool operator==(const TestImage& other) const
    {
        return nWidth == other.nWidth && nHeight == other.nHeight && pixels == other.pixels;
    }
};

// An image drawn with one letter per pixel; the legend gives each letter's colour.
inline TestImage DrawImage(const std::vector<std::string>& rows, const std::map<char, COLORREF>& legend)
{
    TestImage image;
    image.nHeight = (int)rows.size();
    image.nWidth = rows.empty() ? 0 : (int)rows[0].size();
    for (const std::string& row : rows)
        for (char c : row)
            image.pixels.push_back(legend.at(c));
    return image;
}

inline TestImage SolidImage(int nWidth, int nHeight, COLORREF cr)
{
    TestImage image;
    image.nWidth = nWidth;
    image.nHeight = nHeight;
    image.pixels.assign((size_t)nWidth * nHeight, cr);
    return image;
}

inline BITMAPINFOHEADER Header24(int nWidth, int nHeight)
{
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = nWidth;
    header.biHeight = nHeight;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    return header;
}

inline size_t Stride24(int nWidth)
{
    return ((size_t)nWidth * 3 + 3) & ~(size_t)3;
}

// A screen-compatible bitmap of the image.
inline HBITMAP MakeBitmap(const TestImage& image)
{
    std::vector<BYTE> bits(Stride24(image.nWidth) * image.nHeight);
    for (int y = 0; y < image.nHeight; y++)
        for (int x = 0; x < image.nWidth; x++) {
            BYTE* p = &bits[(image.nHeight - 1 - y) * Stride24(image.nWidth) + x * 3];
            COLORREF cr = image.At(x, y);
            p[0] = GetBValue(cr);
            p[1] = GetGValue(cr);
            p[2] = GetRValue(cr);
        }
    BITMAPINFOHEADER header = Header24(image.nWidth, image.nHeight);
    HDC hdc = GetDC(NULL);
    HBITMAP hBitmap = CreateDIBitmap(hdc, &header, CBM_INIT, bits.data(), (BITMAPINFO*)&header, DIB_RGB_COLORS);
    ReleaseDC(NULL, hdc);
    return hBitmap;
}

// The bitmap's pixels; an empty image when it cannot be read.
inline TestImage ReadPixels(HBITMAP hBitmap)
{
    TestImage image;
    BITMAP bm;
    if (!hBitmap || GetObject(hBitmap, sizeof bm, &bm) == 0)
        return image;
    std::vector<BYTE> bits(Stride24(bm.bmWidth) * bm.bmHeight);
    BITMAPINFOHEADER header = Header24(bm.bmWidth, bm.bmHeight);
    HDC hdc = GetDC(NULL);
    int nRows = GetDIBits(hdc, hBitmap, 0, bm.bmHeight, bits.data(), (BITMAPINFO*)&header, DIB_RGB_COLORS);
    ReleaseDC(NULL, hdc);
    if (nRows != bm.bmHeight)
        return image;
    image.nWidth = bm.bmWidth;
    image.nHeight = bm.bmHeight;
    for (int y = 0; y < bm.bmHeight; y++)
        for (int x = 0; x < bm.bmWidth; x++) {
            const BYTE* p = &bits[(bm.bmHeight - 1 - y) * Stride24(bm.bmWidth) + x * 3];
            image.pixels.push_back(RGB(p[2], p[1], p[0]));
        }
    return image;
}

// Reads the pixels of a bitmap an effect returned, then deletes it.
inline TestImage TakePixels(HBITMAP hBitmap)
{
    TestImage image = ReadPixels(hBitmap);
    if (hBitmap)
        DeleteObject(hBitmap);
    return image;
}

inline std::string ColourText(COLORREF cr)
{
    char text[16];
    wsprintfA(text, "%02X%02X%02X", GetRValue(cr), GetGValue(cr), GetBValue(cr));
    return text;
}

// A 32-bit bitmap selected into a memory DC for the drawing tests, filled with one colour.
class DrawingSurface {
public:
    DrawingSurface(int nWidth, int nHeight, COLORREF crFill)
    {
        HDC hdcScreen = GetDC(NULL);
        m_hBitmap = CreateCompatibleBitmap(hdcScreen, nWidth, nHeight);
        m_hdc = CreateCompatibleDC(hdcScreen);
        ReleaseDC(NULL, hdcScreen);
        m_hOld = SelectObject(m_hdc, m_hBitmap);
        RECT all = {0, 0, nWidth, nHeight};
        HBRUSH hBrush = CreateSolidBrush(crFill);
        FillRect(m_hdc, &all, hBrush);
        DeleteObject(hBrush);
    }
    ~DrawingSurface()
    {
        SelectObject(m_hdc, m_hOld);
        DeleteDC(m_hdc);
        DeleteObject(m_hBitmap);
    }
    HDC Dc() const { return m_hdc; }
    // The pixels drawn so far.
    TestImage Pixels() const
    {
        SelectObject(m_hdc, m_hOld);
        TestImage image = ReadPixels(m_hBitmap);
        SelectObject(m_hdc, m_hBitmap);
        return image;
    }

private:
    DrawingSurface(const DrawingSurface&) = delete;
    DrawingSurface& operator=(const DrawingSurface&) = delete;

    HBITMAP m_hBitmap;
    HDC m_hdc;
    HGDIOBJ m_hOld;
};
