/*
 * Holds the drawing helpers the controls share: paths, pictures, text measuring, colours and
 * fonts. ResourceImage copies a resource into memory that its bitmap reads from, and ImageStrip
 * cuts such an image into cached frames. TextFittedWithDots builds on DrawnTextWidth, which
 * measures by drawing. The two brand colours are process-wide variables without a lock.
 */
#include "SkinDraw.h"

#include <string.h>

#include "DeviceContext.h"
#include "OffscreenDC.h"
#include "RefPtr.h"

using namespace Gdiplus;

int RoundedCornerDiameter(int width, int height, int percent)
{
    int shorter = width < height ? width : height;
    // Division rounds down: 50 percent of 200 by 30 gives 15, while 10 percent of 9 gives 0 and so
    // square corners.
    return shorter > 0 && percent > 0 ? percent * shorter / 100 : 0;
}

Status RoundedRectPath(GraphicsPath* path, int x, int y, int width, int height, int percent, int corners)
{
    int d = RoundedCornerDiameter(width, height, percent);
    // The last column and row lie inside the rectangle: x = 0 and width 100 give r = 99, and with
    // d = 20 the right arcs span 79 to 99.
    int r = x + width - 1, b = y + height - 1;
    if (d < 1)
        corners = 0;
    GdipStatus status;
    // Keeps the figure apart from whatever the path already holds. GDI+ joins the pieces added
    // after it with straight lines.
    path->StartFigure();
    // Clockwise from the top right corner; a square corner is a line into its point.
    if (corners & CORNER_TOP_RIGHT)
        status(path->AddArc(r - d, y, d, d, 270, 90));
    else
        status(path->AddLine(r, y, r, y));
    if (corners & CORNER_BOTTOM_RIGHT)
        status(path->AddArc(r - d, b - d, d, d, 0, 90));
    else
        status(path->AddLine(r, b, r, b));
    if (corners & CORNER_BOTTOM_LEFT)
        status(path->AddArc(x, b - d, d, d, 90, 90));
    else
        status(path->AddLine(x, b, x, b));
    if (corners & CORNER_TOP_LEFT)
        status(path->AddArc(x, y, d, d, 180, 90));
    else
        status(path->AddLine(x, y, x, y));
    status(path->CloseFigure());
    return status.Status();
}

bool ResourceImage::Load(const char* name, const char* type, HINSTANCE module)
{
    // The old picture goes first, so a failed load leaves the object empty and not with its former
    // picture.
    Free();
    if (!module)
        module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, name, type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = found ? SizeofResource(module, found) : 0;
    if (!bytes || size == 0)
        return false;
    // CreateStreamOnHGlobal needs a movable block.
    m_memory = GlobalAlloc(GMEM_MOVEABLE, size);
    void* copy = m_memory ? GlobalLock(m_memory) : nullptr;
    if (!copy) {
        Free();
        return false;
    }
    memcpy(copy, bytes, size);
    // The stream does not own the block: it lives until Free.
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(m_memory, FALSE, stream.Receive()))) {
        Free();
        return false;
    }
    m_bitmap = Gdiplus::Bitmap::FromStream(stream.Get());
    // FromStream can return an object even for bytes it cannot decode, so its status is checked
    // too.
    if (!m_bitmap || m_bitmap->GetLastStatus() != Ok) {
        Free();
        return false;
    }
    return true;
}

void ResourceImage::Free()
{
    // The bitmap goes before the block it may still read from. The pointers are cleared, so a
    // second Free does nothing.
    delete m_bitmap;
    m_bitmap = nullptr;
    if (m_memory) {
        GlobalUnlock(m_memory);
        GlobalFree(m_memory);
        m_memory = nullptr;
    }
}

bool LoadResourceImage(ResourceImage* image, const char* name, const char* type, HINSTANCE module)
{
    return image->Load(name, type, module);
}

void FreeResourceImage(ResourceImage* image)
{
    image->Free();
}

bool ImageStrip::Load(const char* name, int frameWidth, int frameHeight, Graphics* graphics, HINSTANCE module)
{
    Clear();
    m_image.Free();
    if (frameWidth < 1 || frameHeight < 1 || !m_image.Load(name, SKIN_IMAGE_TYPE, module))
        return false;
    m_frameWidth = frameWidth;
    m_frameHeight = frameHeight;
    // A picture 70 wide with frames of 16 gives 4 frames and leaves the last 6 columns out. One
    // narrower than a frame loads with no frames and still returns true.
    int count = m_image.Width() / frameWidth;
    GdipStatus status;
    for (int i = 0; i < count && status.IsOk(); ++i) {
        Gdiplus::Bitmap frame(frameWidth, frameHeight, PixelFormat32bppPARGB);
        if (status(frame.GetLastStatus()) != Ok)
            break;
        Graphics painter(&frame);
        // The source is the picture's full height, scaled to frameHeight when they differ.
        status(painter.DrawImage(m_image.Bitmap(), Rect(0, 0, frameWidth, frameHeight), i * frameWidth, 0,
                                 frameWidth, m_image.Height(), UnitPixel));
        // A cached bitmap fits the device format of this graphics. After a change of the display's
        // colour depth the strip must be loaded again.
        std::unique_ptr<CachedBitmap> cached(new CachedBitmap(&frame, graphics));
        if (status(cached->GetLastStatus()) == Ok)
            m_frames.push_back(std::move(cached));
    }
    if (!status.IsOk()) {
        Clear();
        m_image.Free();
        return false;
    }
    return true;
}

Status ImageStrip::Draw(Graphics* graphics, int x, int y, int frame) const
{
    if (frame < 0 || frame >= (int)m_frames.size())
        return InvalidParameter;
    return graphics->DrawCachedBitmap(m_frames[frame].get(), x, y);
}

void ImageStrip::Clear()
{
    m_frames.clear();
}

int DrawnTextWidth(HDC dc, const std::string& text)
{
    SIZE size = {};
    GetTextExtentPoint32A(dc, text.c_str(), (int)text.size(), &size);
    // An empty text, or an extent that could not be measured, needs no drawing.
    if (text.empty() || size.cx <= 0 || size.cy <= 0)
        return size.cx > 0 ? size.cx : 0;
    // Drawn black on white with room to spare, and read back.
    const int kSpare = 16;
    ui::OffscreenDC scratch(dc, size.cx + kSpare, size.cy);
    if (!scratch.IsValid())
        return size.cx;
    RECT all = scratch.Rect();
    FillRect(scratch, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    // A new DC does not have the caller's font, so it is selected here for the ink to match the
    // extent.
    ui::SelectedObject font(scratch, GetCurrentObject(dc, OBJ_FONT));
    SetBkMode(scratch, TRANSPARENT);
    SetTextColor(scratch, RGB(0, 0, 0));
    TextOutA(scratch, 0, 0, text.c_str(), (int)text.size());
    // Looks from the right for the first column with ink, and only beyond the extent. With an
    // extent of 50 the columns 65 down to 50 are read, and ink at 51 gives 52. Ink past the spare
    // 16 pixels is not seen.
    for (int x = all.right - 1; x >= size.cx; --x) {
        for (int y = 0; y < all.bottom; ++y) {
            if (scratch.Pixel(x, y) != RGB(255, 255, 255))
                return x + 1;
        }
    }
    return size.cx;
}

std::string TextFittedWithDots(HDC dc, const std::string& text, int width, bool* cut)
{
    bool shortened = !text.empty() && DrawnTextWidth(dc, text) > width;
    if (cut)
        *cut = shortened;
    if (!shortened)
        return text;
    // The ends of the whole characters, then the longest start that fits with its dots.
    const char kDots[] = "...";
    // Holds byte offsets, leaving out the full length, which is known not to fit: "abcd" gives 1,
    // 2, 3. CharNextA steps over both bytes of a double-byte character.
    std::vector<size_t> ends;
    for (const char* end = CharNextA(text.c_str()); end > text.c_str() && (size_t)(end - text.c_str()) < text.size();
         end = CharNextA(end))
        ends.push_back((size_t)(end - text.c_str()));
    size_t low = 0, high = ends.size();  // ends[0 .. low) fit; from high on none does
    // Takes for granted that a longer start is not narrower. With 9 ends of which 4 fit, middle
    // goes 4 (too wide), 2 (fits), 3 (fits), and low stops at 4, so ends[3] is the cut.
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (DrawnTextWidth(dc, text.substr(0, ends[middle]) + kDots) <= width)
            low = middle + 1;
        else
            high = middle;
    }
    // When not even one character fits, the dots are returned alone, even if they are wider than
    // the width.
    return low == 0 ? std::string(kDots) : text.substr(0, ends[low - 1]) + kDots;
}

std::string NarrowText(const wchar_t* text)
{
    if (!text)
        return std::string();
    size_t length = wcslen(text);
    std::string narrow(length * 2 + 1, '\0');
    // With an explicit length no terminator is counted. An empty text or a failure gives 0 and so
    // an empty string.
    int written = WideCharToMultiByte(CP_ACP, 0, text, (int)length, &narrow[0], (int)narrow.size(), nullptr, nullptr);
    narrow.resize(written > 0 ? written : 0);
    return narrow;
}

std::wstring WideText(const char* text)
{
    if (!text || !*text)
        return std::wstring();
    // A length of -1 counts the terminator too, so the string is cut back at it below.
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], (int)wide.size());
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

Color ScaledColour(COLORREF colour, int percent, BYTE alpha)
{
    // Percents from 0 to 100 keep each part within a BYTE: 200 at 50 percent gives 100.
    return Color(alpha, (BYTE)(GetRValue(colour) * percent / 100), (BYTE)(GetGValue(colour) * percent / 100),
                 (BYTE)(GetBValue(colour) * percent / 100));
}

// For a rectangle at Y = 10 with height 20 the gradient runs from 9 to 31, around the rows 10 to
// 29. Only the path is filled, so the extra rows are not painted.
void FillVerticalGradient(Graphics& graphics, GraphicsPath& path, const Rect& rect, COLORREF top, COLORREF bottom)
{
    // One pixel taller, so the last row is not wrapped to the first colour.
    LinearGradientBrush brush(Rect(rect.X, rect.Y - 1, rect.Width, rect.Height + 2), OpaqueColour(top),
                              OpaqueColour(bottom), LinearGradientModeVertical);
    graphics.FillPath(&brush, &path);
}

ColorMatrix BrightenMatrix(REAL amount)
{
    // The last row is added to each pixel on a scale of 0 to 1, so 0.1 adds about 25 of 255. Alpha
    // stays as it is.
    ColorMatrix matrix = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {amount, amount, amount, 0, 1}}};
    return matrix;
}

namespace {

// These values hold until SetSkinColours replaces them.
COLORREF g_productColour = RGB(0, 0x33, 0x99);
COLORREF g_headingColour = RGB(0, 0x33, 0x99);

}  // namespace

void SetSkinColours(COLORREF productColour, COLORREF headingColour)
{
    // Nothing is repainted here, so windows already drawn keep the old colours until their next
    // paint.
    g_productColour = productColour;
    g_headingColour = headingColour;
}

COLORREF SkinProductColour()
{
    return g_productColour;
}

COLORREF SkinHeadingColour()
{
    return g_headingColour;
}

std::unique_ptr<Font> MakeSkinFont(const wchar_t* family, float pixels, int style)
{
    FontFamily wanted(family);
    if (wanted.IsAvailable())
        return std::unique_ptr<Font>(new Font(&wanted, pixels, style, UnitPixel));
    // GenericSansSerif returns a family that GDI+ owns, so it is not deleted here.
    return std::unique_ptr<Font>(new Font(FontFamily::GenericSansSerif(), pixels, style, UnitPixel));
}
