// Reading back the pictures that tests save (the UI driver's PNG files): a pixel's colour,
// and the folder where pictures for the documentation go when a run asks for them.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <stdlib.h>

#include <string>

#include "GdiPlus.h"

// The pixel of a picture file as a COLORREF; false when the file or the point is not there.
// GDI+ must be running.
inline bool ReadPicturePixel(const std::string& path, int x, int y, COLORREF* colour)
{
    std::wstring wide(path.begin(), path.end());
    Gdiplus::Bitmap bitmap(wide.c_str());
    if (bitmap.GetLastStatus() != Gdiplus::Ok || x < 0 || y < 0 || x >= (int)bitmap.GetWidth() ||
        y >= (int)bitmap.GetHeight())
        return false;
    Gdiplus::Color pixel;
    if (bitmap.GetPixel(x, y, &pixel) != Gdiplus::Ok)
        return false;
    *colour = RGB(pixel.GetR(), pixel.GetG(), pixel.GetB());
    return true;
}

// ZORB_PICTURE_DIR (a Windows path with its trailing backslash) when set, else empty: a
// test then keeps its pictures in its own temporary folder only.
inline std::string DocumentationPictureFolder()
{
    const char* folder = getenv("ZORB_PICTURE_DIR");
    return folder && *folder ? folder : "";
}

// A PNG file with a picture of size width x height of one colour with a band of a second
// colour across its middle (a test logo); its bytes, empty on failure. GDI+ must be running.
inline std::string MakeTestPng(const std::string& path, int width, int height, COLORREF colour, COLORREF band)
{
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics graphics(&bitmap);
        graphics.Clear(Gdiplus::Color(255, GetRValue(colour), GetGValue(colour), GetBValue(colour)));
        Gdiplus::SolidBrush brush(Gdiplus::Color(255, GetRValue(band), GetGValue(band), GetBValue(band)));
        graphics.FillRectangle(&brush, 0, height / 3, width, height / 3);
    }
    if (!ui::SavePng(bitmap, path.c_str()))
        return std::string();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes(GetFileSize(file, NULL), '\0');
    DWORD read = 0;
    ReadFile(file, &bytes[0], (DWORD)bytes.size(), &read, NULL);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}
