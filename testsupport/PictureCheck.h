// Saving and reading back the pictures that tests take (the UI driver's PNG files): a
// picture saved only once it is checked to show the window it names, a picture file read
// pixel by pixel, and the folder where pictures for the documentation go when a run asks
// for them.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

#include "GdiPlus.h"
#include "UiDriver.h"

// A picture file (PNG, any format GDI+ reads), its pixels read as COLORREF values. GDI+
// must be running.
class PictureFile {
public:
    explicit PictureFile(const std::string& path)
    {
        std::wstring wide(path.begin(), path.end());
        m_bitmap.reset(new Gdiplus::Bitmap(wide.c_str()));
        if (m_bitmap->GetLastStatus() != Gdiplus::Ok)
            m_bitmap.reset();
    }
    bool IsLoaded() const { return m_bitmap != nullptr; }
    int Width() const { return m_bitmap ? (int)m_bitmap->GetWidth() : 0; }
    int Height() const { return m_bitmap ? (int)m_bitmap->GetHeight() : 0; }
    // False when the point lies outside the picture.
    bool Pixel(int x, int y, COLORREF* colour) const
    {
        Gdiplus::Color pixel;
        if (!m_bitmap || x < 0 || y < 0 || x >= Width() || y >= Height() ||
            m_bitmap->GetPixel(x, y, &pixel) != Gdiplus::Ok)
            return false;
        *colour = RGB(pixel.GetR(), pixel.GetG(), pixel.GetB());
        return true;
    }
    // How many pixels of the rectangle (clipped to the picture) the test accepts.
    int Count(const RECT& rect, const std::function<bool(COLORREF)>& test) const
    {
        int count = 0;
        COLORREF colour = 0;
        for (int y = rect.top; y < rect.bottom; ++y) {
            for (int x = rect.left; x < rect.right; ++x) {
                if (Pixel(x, y, &colour) && test(colour))
                    ++count;
            }
        }
        return count;
    }

private:
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};

// The pixel of a picture file as a COLORREF; false when the file or the point is not there.
// GDI+ must be running.
inline bool ReadPicturePixel(const std::string& path, int x, int y, COLORREF* colour)
{
    return PictureFile(path).Pixel(x, y, colour);
}

// Where a control of a pictured window lies in the window's picture.
inline RECT RectInPicture(HWND window, HWND control)
{
    RECT outer = {}, inner = {};
    GetWindowRect(window, &outer);
    GetWindowRect(control, &inner);
    OffsetRect(&inner, -outer.left, -outer.top);
    return inner;
}

// Why a picture of the window would not show the window named by the title, whole and
// alone: another title, not shown, minimised, partly off the screen, or another window over
// it. Empty when nothing stands in the way.
inline std::string PictureObstacle(HWND window, const std::string& title)
{
    if (!IsWindow(window) || !IsWindowVisible(window))
        return "the window is not shown";
    if (uidriver::GetText(window) != title)
        return "the window is titled \"" + uidriver::GetText(window) + "\", not \"" + title + "\"";
    if (IsIconic(window))
        return "the window is minimised";
    RECT rect = {}, screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, inside = {};
    GetWindowRect(window, &rect);
    if (!IntersectRect(&inside, &rect, &screen) || !EqualRect(&inside, &rect))
        return "the window lies partly off the screen";
    HWND over = uidriver::WindowOver(window);
    // A window of another program goes under the pictured one while the picture is taken;
    // one of its own program (a dialog or a box it opened) stays over it.
    DWORD overProcess = 0, process = 0;
    if (over) {
        GetWindowThreadProcessId(over, &overProcess);
        GetWindowThreadProcessId(window, &process);
    }
    if (over && (overProcess == process || (GetWindowLongPtrA(over, GWL_EXSTYLE) & WS_EX_TOPMOST)))
        return "\"" + uidriver::GetText(over) + "\" (" + uidriver::GetClass(over) + ") lies over it";
    return std::string();
}

// Saves the picture of the window named by the title once PictureObstacle finds nothing in
// the way (waiting a little for a window over it to go), and checks that the saved picture
// has the window's size. The reason of a failure goes to *why.
inline bool SaveNamedPicture(HWND window, const std::string& title, const std::string& path, std::string* why)
{
    ULONGLONG deadline = GetTickCount64() + 10000;
    while (uidriver::WindowOver(window) && !PictureObstacle(window, title).empty() && GetTickCount64() < deadline)
        Sleep(100);
    std::string obstacle = PictureObstacle(window, title);
    int width = 0, height = 0;
    RECT rect = {};
    GetWindowRect(window, &rect);
    if (obstacle.empty() && !uidriver::SavePicture(window, path, &width, &height))
        obstacle = "the picture could not be taken alone";
    if (obstacle.empty() && (width != rect.right - rect.left || height != rect.bottom - rect.top))
        obstacle = "the picture is " + std::to_string(width) + " x " + std::to_string(height) + ", the window " +
                   std::to_string(rect.right - rect.left) + " x " + std::to_string(rect.bottom - rect.top);
    if (why)
        *why = obstacle;
    return obstacle.empty();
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
