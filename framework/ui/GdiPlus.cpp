/*
 * Starts and stops GDI+, decodes pictures from memory into bitmaps that stand alone, and writes
 * bitmaps as PNG files. A resource goes through LoadResourceData into LoadPicture, and an HBITMAP
 * is wrapped in a GDI+ bitmap for the other SavePng. Loading and saving need a started
 * GdiPlusSession and report failure as null or false.
 */
#include "GdiPlus.h"

#include <shlwapi.h>

#include <string>
#include <vector>

#include "RefPtr.h"
#include "Resources.h"

namespace ui {

namespace {

bool FindEncoder(const wchar_t* mimeType, CLSID* clsid)
{
    UINT count = 0, bytes = 0;
    // The byte count exceeds count times the structure's size, because the strings that the
    // entries point to follow them in the same buffer.
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0)
        return false;
    std::vector<BYTE> buffer(bytes);
    Gdiplus::ImageCodecInfo* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(codecs[i].MimeType, mimeType) == 0) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

std::wstring Widen(const char* text)
{
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // The length includes the terminating null: "abc" gives 4, and the resize below cuts it back
    // to 3. A failed conversion ends as an empty string.
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], (int)wide.size());
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

}  // namespace

GdiPlusSession::GdiPlusSession() : m_token(0)
{
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&m_token, &input, nullptr) != Gdiplus::Ok)
        m_token = 0;
}

GdiPlusSession::~GdiPlusSession()
{
    if (m_token)
        Gdiplus::GdiplusShutdown(m_token);
}

std::unique_ptr<Gdiplus::Bitmap> LoadPicture(const void* data, size_t size)
{
    // The upper limit keeps the cast to UINT below from cutting off a larger size.
    if (!data || size == 0 || size > 0x7FFFFFFF)
        return nullptr;
    // The stream holds its own copy of the bytes.
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(static_cast<const BYTE*>(data), (UINT)size));
    if (!stream)
        return nullptr;
    // Declared after the stream, so it is destroyed first, while the stream still exists.
    std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream.Get()));
    if (!decoded || decoded->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    // A decoded picture keeps reading its stream; the copy does not.
    UINT width = decoded->GetWidth(), height = decoded->GetHeight();
    std::unique_ptr<Gdiplus::Bitmap> copy(new Gdiplus::Bitmap(width, height, PixelFormat32bppARGB));
    if (copy->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    Gdiplus::Graphics graphics(copy.get());
    // The explicit width and height matter: without them GDI+ scales by the picture's resolution,
    // and the copy might not be filled exactly.
    if (graphics.DrawImage(decoded.get(), 0, 0, width, height) != Gdiplus::Ok)
        return nullptr;
    return copy;
}

std::unique_ptr<Gdiplus::Bitmap> LoadPictureResource(const char* name, const char* type, HINSTANCE module)
{
    const void* data = nullptr;
    DWORD size = 0;
    if (!LoadResourceData(name, type, &data, &size, module))
        return nullptr;
    return LoadPicture(data, size);
}

bool SavePng(Gdiplus::Image& image, const char* path)
{
    CLSID png;
    return FindEncoder(L"image/png", &png) && image.Save(Widen(path).c_str(), &png, nullptr) == Gdiplus::Ok;
}

bool SavePng(HBITMAP bitmap, const char* path)
{
    Gdiplus::Bitmap image(bitmap, nullptr);
    return image.GetLastStatus() == Gdiplus::Ok && SavePng(image, path);
}

}  // namespace ui
