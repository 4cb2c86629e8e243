// The skin's drawing toolbox: rounded-rectangle paths with chosen corners, PNG pictures
// from the program's resources, image strips cut into cached frames, rectangle
// conversions, a first-error keeper for GDI+ calls and the process's two brand colours.
// GDI+ must be started (ui::GdiPlusSession) before any of it is used.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <string>
#include <vector>

// Corner flags of RoundedRectPath, any combination.
enum : int {
    CORNER_TOP_RIGHT = 1,
    CORNER_BOTTOM_RIGHT = 2,
    CORNER_BOTTOM_LEFT = 4,
    CORNER_TOP_LEFT = 8,
    CORNER_ALL = 15,
};

// The resource type of the skin's pictures (RT_RCDATA); their names end in _PNG.
#define SKIN_IMAGE_TYPE MAKEINTRESOURCEA(10)

// The corner diameter RoundedRectPath uses: percent of the shorter side, integer arithmetic.
int RoundedCornerDiameter(int width, int height, int percent);
// Adds to the path one closed figure for the rectangle from (x, y) to (x + width - 1,
// y + height - 1): from the top right corner clockwise, each flagged corner a quarter arc
// of RoundedCornerDiameter, each other corner square. A diameter below 1 gives square corners.
Gdiplus::Status RoundedRectPath(Gdiplus::GraphicsPath* path, int x, int y, int width, int height, int percent,
                                int corners);

// A GDI+ bitmap made from a resource, with the movable global block holding the resource's
// bytes for as long as the bitmap lives (GDI+ reads the picture through a stream on it).
class ResourceImage {
public:
    ResourceImage() : m_bitmap(nullptr), m_memory(nullptr) {}
    ~ResourceImage() { Free(); }

    // False (and nothing kept) when the resource is missing or no picture.
    bool Load(const char* name, const char* type = SKIN_IMAGE_TYPE, HINSTANCE module = nullptr);
    void Free();

    bool IsLoaded() const { return m_bitmap != nullptr; }
    Gdiplus::Bitmap* Bitmap() const { return m_bitmap; }
    int Width() const { return m_bitmap ? (int)m_bitmap->GetWidth() : 0; }
    int Height() const { return m_bitmap ? (int)m_bitmap->GetHeight() : 0; }

private:
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;
    Gdiplus::Bitmap* m_bitmap;
    HGLOBAL m_memory;
};

// The same as free functions, as the controls call them.
bool LoadResourceImage(ResourceImage* image, const char* name, const char* type = SKIN_IMAGE_TYPE,
                       HINSTANCE module = nullptr);
void FreeResourceImage(ResourceImage* image);

// A picture of frames side by side, each converted once to a cached bitmap for one graphics.
class ImageStrip {
public:
    ImageStrip() : m_frameWidth(0), m_frameHeight(0) {}
    // Frame count: the picture's width divided by the frame width (none below 1). False,
    // with everything freed, when the picture or a frame could not be made.
    bool Load(const char* name, int frameWidth, int frameHeight, Gdiplus::Graphics* graphics,
              HINSTANCE module = nullptr);
    // Draws the frame at (x, y); a frame index out of range draws nothing.
    Gdiplus::Status Draw(Gdiplus::Graphics* graphics, int x, int y, int frame) const;
    // Deletes all frames.
    void Clear();
    int FrameCount() const { return (int)m_frames.size(); }

private:
    ResourceImage m_image;
    int m_frameWidth, m_frameHeight;
    std::vector<std::unique_ptr<Gdiplus::CachedBitmap>> m_frames;
};

// Rectangle conversions: (left, top, right, bottom) to (x, y, width, height), back, and to
// floating point.
inline Gdiplus::Rect ToGdipRect(const RECT& rect)
{
    return Gdiplus::Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}
inline RECT ToWinRect(const Gdiplus::Rect& rect)
{
    RECT result = {rect.X, rect.Y, rect.X + rect.Width, rect.Y + rect.Height};
    return result;
}
inline Gdiplus::RectF ToGdipRectF(const RECT& rect)
{
    return Gdiplus::RectF((Gdiplus::REAL)rect.left, (Gdiplus::REAL)rect.top, (Gdiplus::REAL)(rect.right - rect.left),
                          (Gdiplus::REAL)(rect.bottom - rect.top));
}

// Keeps the first failing status of a sequence of GDI+ calls: later Ok results and later
// failures leave it as it is.
class GdipStatus {
public:
    GdipStatus() : m_status(Gdiplus::Ok) {}
    Gdiplus::Status operator()(Gdiplus::Status status)
    {
        if (status != Gdiplus::Ok && m_status == Gdiplus::Ok)
            m_status = status;
        return status;
    }
    Gdiplus::Status Status() const { return m_status; }
    bool IsOk() const { return m_status == Gdiplus::Ok; }

private:
    Gdiplus::Status m_status;
};

// The width one line of the text takes in the DC's font as it is drawn: its extent, or
// where its ink ends when that lies further (a bold made from a regular face draws wider).
int DrawnTextWidth(HDC dc, const std::string& text);

// The text as one line of it fits the width in the DC's font: whole, or cut after a whole
// character (of a double-byte code page too) with "..." after it, the dots counted in the
// width (as DrawnTextWidth measures). *cut (may be null) tells which.
std::string TextFittedWithDots(HDC dc, const std::string& text, int width, bool* cut);

// A wide text in the ANSI code page (room for 2 bytes per wide character).
std::string NarrowText(const wchar_t* text);
// An ANSI text as a wide one.
std::wstring WideText(const char* text);

// A Windows RGB value as an opaque GDI+ colour, or with the alpha given.
inline Gdiplus::Color OpaqueColour(COLORREF colour, BYTE alpha = 255)
{
    return Gdiplus::Color(alpha, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}
// A colour with each of red, green and blue scaled to percent.
Gdiplus::Color ScaledColour(COLORREF colour, int percent, BYTE alpha);

// Fills the path with a vertical gradient over the rectangle, from top to bottom.
void FillVerticalGradient(Gdiplus::Graphics& graphics, Gdiplus::GraphicsPath& path, const Gdiplus::Rect& rect,
                          COLORREF top, COLORREF bottom);

// A colour matrix that adds the amount to red, green and blue (pictures under the pointer).
Gdiplus::ColorMatrix BrightenMatrix(Gdiplus::REAL amount);

// The process's brand colours, which the console sets once from its labelpack (the product
// colour, and the heading colour that defaults to it): header buttons paint with them
// unless given colours of their own.
void SetSkinColours(COLORREF productColour, COLORREF headingColour);
COLORREF SkinProductColour();
COLORREF SkinHeadingColour();

// A GDI+ font of the family at a size in pixels; the generic sans-serif family when the
// family is missing.
std::unique_ptr<Gdiplus::Font> MakeSkinFont(const wchar_t* family, float pixels, int style);
