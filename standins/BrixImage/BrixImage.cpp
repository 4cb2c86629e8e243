// The image library: a bitmap handle saved as a JPEG or PNG file by the platform's GDI+
// encoders. Each call starts GDI+ and shuts it down again, so the library holds no state
// between calls and nothing runs while it loads.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>
#include <string.h>

#include <memory>

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// The class id of the encoder for a MIME type ("image/png").
bool FindEncoder(const wchar_t* pwszMimeType, CLSID* pClsid)
{
    UINT nEncoders = 0;
    UINT cbEncoders = 0;
    if (GdipGetImageEncodersSize(&nEncoders, &cbEncoders) != Ok || cbEncoders == 0)
        return false;
    std::unique_ptr<BYTE[]> buffer(new BYTE[cbEncoders]);
    ImageCodecInfo* pEncoders = reinterpret_cast<ImageCodecInfo*>(buffer.get());
    if (GdipGetImageEncoders(nEncoders, cbEncoders, pEncoders) != Ok)
        return false;
    for (UINT i = 0; i < nEncoders; i++)
        if (pEncoders[i].MimeType && wcscmp(pEncoders[i].MimeType, pwszMimeType) == 0) {
            *pClsid = pEncoders[i].Clsid;
            return true;
        }
    return false;
}

BOOL SaveWithEncoder(HBITMAP hBitmap, const char* pszFile, const wchar_t* pwszMimeType)
{
    if (!hBitmap || !pszFile || !*pszFile)
        return FALSE;
    wchar_t wszFile[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, pszFile, -1, wszFile, MAX_PATH))
        return FALSE;
    GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (GdiplusStartup(&token, &input, NULL) != Ok)
        return FALSE;
    BOOL saved = FALSE;
    CLSID encoder;
    GpBitmap* pImage = NULL;
    if (FindEncoder(pwszMimeType, &encoder) && GdipCreateBitmapFromHBITMAP(hBitmap, NULL, &pImage) == Ok) {
        saved = GdipSaveImageToFile(pImage, wszFile, &encoder, NULL) == Ok;
        GdipDisposeImage(pImage);
    }
    GdiplusShutdown(token);
    return saved;
}

}  // namespace

extern "C" BOOL CompressBitmapToJPEG(HBITMAP hBitmap, const char* pszFile)
{
    return SaveWithEncoder(hBitmap, pszFile, L"image/jpeg");
}

extern "C" BOOL CompressBitmapToPNG(HBITMAP hBitmap, const char* pszFile)
{
    return SaveWithEncoder(hBitmap, pszFile, L"image/png");
}
