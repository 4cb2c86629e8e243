// GDI+ for the programs: the session that every program holding GDI+ objects keeps for
// its life, pictures from memory and resources (never through a temporary file), and
// bitmaps saved as PNG.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>

namespace ui {

// GdiplusStartup ... GdiplusShutdown. Every GDI+ object must be gone before it goes.
class GdiPlusSession {
public:
    GdiPlusSession();
    ~GdiPlusSession();
    bool IsStarted() const { return m_token != 0; }

private:
    GdiPlusSession(const GdiPlusSession&) = delete;
    GdiPlusSession& operator=(const GdiPlusSession&) = delete;
    ULONG_PTR m_token;
};

// A picture decoded from bytes in memory (PNG, JPEG, BMP, GIF...), copied into a bitmap
// of its own so that it needs neither the bytes nor a stream afterwards; null when the
// bytes are no picture GDI+ reads.
std::unique_ptr<Gdiplus::Bitmap> LoadPicture(const void* data, size_t size);
// The same from a resource of the module (null: the program's own), e.g. "LOGO_PNG", RT_RCDATA.
std::unique_ptr<Gdiplus::Bitmap> LoadPictureResource(const char* name, const char* type, HINSTANCE module = nullptr);

// Saves the bitmap as a PNG file (path in the ANSI code page); false when it failed.
bool SavePng(Gdiplus::Image& image, const char* path);
bool SavePng(HBITMAP bitmap, const char* path);

}  // namespace ui
