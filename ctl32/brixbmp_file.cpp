// BMP files, and saving as JPEG or PNG through the outside image library.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Handles.h"
#include "brixbmp.h"
#include "brixbmp_internal.h"
#include "util.h"
#include "util_internal.h"

namespace {

// Read as a little-endian WORD, the low byte 0x42 is the "B" that comes first in the file.
const WORD kBitmapFileType = 0x4D42;  // "BM"
// Keeps the file size within a DWORD, so the cast in ReadDIBFile loses nothing.
const DWORD kMaxFileBytes = 0x7FFFFFFF;

#pragma pack(push, 2)
// Read and written as raw bytes, so it must match the file exactly. With default packing, two
// bytes of padding after bfType would make it 16 bytes long.
struct BmpFileHeader {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BmpFileHeader) == 14, "the BMP file header is 14 bytes");

// ReadFile may deliver less than asked, so this goes on until all bytes have come. A successful
// read of zero bytes is the end of the file and counts as failure, which also keeps the loop from
// running forever.
bool ReadExactly(HANDLE hFile, void* pBuffer, DWORD cb)
{
    BYTE* p = static_cast<BYTE*>(pBuffer);
    while (cb > 0) {
        DWORD cbRead = 0;
        if (!ReadFile(hFile, p, cb, &cbRead, NULL) || cbRead == 0)
            return false;
        p += cbRead;
        cb -= cbRead;
    }
    return true;
}

bool WriteExactly(HANDLE hFile, const void* pBuffer, DWORD cb)
{
    DWORD cbWritten = 0;
    return WriteFile(hFile, pBuffer, cb, &cbWritten, NULL) && cbWritten == cb;
}

// The outside image library's save functions: a bitmap and a file name.
typedef BOOL (*CompressBitmapProc)(HBITMAP hBitmap, const char* pszFile);

// The filter when the program carries no string 2119.
const char kDefaultSaveFilter[] = "Bitmap files (*.bmp)|*.bmp|JPEG files (*.jpg)|*.jpg;*.jpeg|PNG files (*.png)|*.png|";

}  // namespace

// Reads from the start of the file wherever its pointer stood, and leaves the handle open for the
// caller. The result is a packed DIB without the file header, to be released with GlobalFree.
HGLOBAL ReadDIBFile(HANDLE hFile)
{
    LARGE_INTEGER size;
    LARGE_INTEGER start = {};
    // The size must exceed the file header's 14 bytes, so cbDIB below is at least 1.
    if (!GetFileSizeEx(hFile, &size) || size.QuadPart <= (LONGLONG)sizeof(BmpFileHeader) ||
        size.QuadPart > kMaxFileBytes || !SetFilePointerEx(hFile, start, NULL, FILE_BEGIN))
        return NULL;
    BmpFileHeader fileHeader;
    if (!ReadExactly(hFile, &fileHeader, sizeof fileHeader) || fileHeader.bfType != kBitmapFileType)
        return NULL;
    DWORD cbDIB = (DWORD)size.QuadPart - sizeof fileHeader;
    HGLOBAL hDIB = GlobalAlloc(GMEM_MOVEABLE, cbDIB);
    if (!hDIB)
        return NULL;
    void* pDIB = GlobalLock(hDIB);
    DIBLayout layout;
    // ParseDIBLayout decides whether the picture is complete. It finds the pixels directly behind
    // the colour table; the sizes and offset in the file header are not consulted.
    bool whole = ReadExactly(hFile, pDIB, cbDIB) && ParseDIBLayout(pDIB, cbDIB, &layout);
    GlobalUnlock(hDIB);
    if (!whole) {
        GlobalFree(hDIB);
        return NULL;
    }
    return hDIB;
}

// Takes only DIBs with the 40-byte header, such as BitmapToDIB makes. An existing file of that
// name is overwritten, and deleted if writing fails; SaveBitmapAs therefore passes a temporary
// name.
bool SaveDIB(HGLOBAL hDIB, const char* pszFile)
{
    LockedDIB dib(hDIB);
    if (!dib.IsValid() || dib.Layout().cbHeader != sizeof(BITMAPINFOHEADER) || !pszFile)
        return false;
    const DIBLayout& layout = dib.Layout();
    BITMAPINFOHEADER header;
    memcpy(&header, dib.Bytes(), sizeof header);
    // Uncompressed DIBs may leave this field at zero, so the file gets the computed size. The
    // change is made in a copy, and the caller's block stays as it was.
    header.biSizeImage = layout.cbImage;
    // ParseDIBLayout keeps both below 2 GB.
    DWORD offBits = (DWORD)sizeof(BmpFileHeader) + layout.offBits;
    // File offsets count from the file header. With 1064 bytes before the pixels and 307200 of
    // pixels, bfOffBits is 14 + 1064 = 1078 and bfSize is 308278.
    BmpFileHeader fileHeader = {kBitmapFileType, offBits + layout.cbImage, 0, 0, offBits};
    KernelHandle file(CreateFileA(pszFile, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid())
        return false;
    const BYTE* pRest = dib.Bytes() + sizeof header;
    // The last write takes everything behind the header in one piece: masks, colour table and
    // pixels.
    bool written = WriteExactly(file, &fileHeader, sizeof fileHeader) && WriteExactly(file, &header, sizeof header) &&
                   WriteExactly(file, pRest, layout.offBits + layout.cbImage - sizeof header);
    // The file was opened without sharing, so it must be closed before DeleteFileA can remove it.
    file.Close();
    // A file cut short would pass for a picture it is not.
    if (!written)
        DeleteFileA(pszFile);
    return written;
}

// The caller owns the bitmap and, if it asked for one, the palette. *phPalette is NULL on failure
// and for pictures without a colour table.
HBITMAP LoadBitmapFile(const char* pszFile, HPALETTE* phPalette)
{
    if (phPalette)
        *phPalette = NULL;
    KernelHandle file(CreateFileA(pszFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL));
    HGLOBAL hDIB = file.IsValid() ? ReadDIBFile(file) : NULL;
    if (!hDIB)
        return NULL;
    HPALETTE hPalette = CreateDIBPalette(hDIB);
    HBITMAP hBitmap = DIBToBitmap(hDIB, hPalette);
    GlobalFree(hDIB);
    if (phPalette && hBitmap)
        *phPalette = hPalette;
    else if (hPalette)
        DeleteObject(hPalette);
    return hBitmap;
}

// GetSystemPaletteCopy may return NULL, which BitmapToDIB accepts.
bool SaveBitmapToFile(HBITMAP hBitmap, const char* pszFile)
{
    GdiObject<HPALETTE> palette(GetSystemPaletteCopy());
    HGLOBAL hDIB = BitmapToDIB(hBitmap, palette, nullptr);
    if (!hDIB)
        return false;
    bool saved = SaveDIB(hDIB, pszFile);
    GlobalFree(hDIB);
    return saved;
}

// Only the text after the last dot counts, in either case. For a name without an extension in a
// folder "v1.2", that text runs on through the backslash, matches nothing and gives
// IMAGE_TYPE_UNKNOWN.
int ImageTypeFromName(const char* pszFile)
{
    const char* pszDot = pszFile ? strrchr(pszFile, '.') : nullptr;
    if (!pszDot)
        return IMAGE_TYPE_UNKNOWN;
    static const struct {
        const char* pszExtension;
        int nType;
    } kTypes[] = {
        {"BMP", IMAGE_TYPE_BMP}, {"JPG", IMAGE_TYPE_JPEG}, {"JPEG", IMAGE_TYPE_JPEG},
        {"PNG", IMAGE_TYPE_PNG}, {"GIF", IMAGE_TYPE_GIF},
    };
    for (const auto& type : kTypes)
        if (lstrcmpiA(pszDot + 1, type.pszExtension) == 0)
            return type.nType;
    return IMAGE_TYPE_UNKNOWN;
}

namespace {

// A name beside the file for the picture while it is written: the folder's, so that the
// finished picture replaces the old one in one step; the extension kept for the encoder.
std::string TemporarySaveName(const char* pszFile)
{
    std::string path = pszFile;
    size_t slash = path.find_last_of("\\/");
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    char prefix[32];
    _snprintf(prefix, sizeof prefix, "~%lu-", (unsigned long)GetCurrentProcessId());
    // _snprintf writes no terminator when the text fills the buffer.
    prefix[sizeof prefix - 1] = '\0';
    return path.substr(0, start) + prefix + path.substr(start);
}

bool IsWrittenFile(const char* pszFile)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(pszFile, GetFileExInfoStandard, &data) &&
           (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0);
}

}  // namespace

// Returns 1 when saved, 0 when the type is refused or the save fails, and -1 when the image
// library or its function cannot be found. GIF is a known type but is refused here.
int SaveBitmapAs(HBITMAP hBitmap, const char* pszFile)
{
    int nType = ImageTypeFromName(pszFile);
    if (nType != IMAGE_TYPE_BMP && nType != IMAGE_TYPE_JPEG && nType != IMAGE_TYPE_PNG)
        return 0;
    // Declared outside the block below so that the library is still loaded when pfnCompress is
    // called.
    ModuleHandle library;
    CompressBitmapProc pfnCompress = nullptr;
    if (nType != IMAGE_TYPE_BMP) {
        library.Reset(LoadLibraryA("BrixImage.dll"));
        if (!library.IsValid())
            return -1;
        pfnCompress = reinterpret_cast<CompressBitmapProc>(reinterpret_cast<void*>(
            GetProcAddress(library, nType == IMAGE_TYPE_JPEG ? "CompressBitmapToJPEG" : "CompressBitmapToPNG")));
        if (!pfnCompress)
            return -1;
    }
    // The old picture stays until the new one is whole: a failed save leaves it as it was.
    std::string temporary = TemporarySaveName(pszFile);
    // A file left under this name by an earlier save would make IsWrittenFile report success even
    // if the encoder wrote nothing.
    DeleteFileA(temporary.c_str());
    bool written;
    if (pfnCompress) {
        // The library reports little; the file it leaves is what counts.
        pfnCompress(hBitmap, temporary.c_str());
        written = IsWrittenFile(temporary.c_str());
    } else {
        written = SaveBitmapToFile(hBitmap, temporary.c_str());
    }
    if (written)
        written = MoveFileExA(temporary.c_str(), pszFile, MOVEFILE_REPLACE_EXISTING) != FALSE;
    if (!written)
        DeleteFileA(temporary.c_str());
    return written ? 1 : 0;
}

// False means the user cancelled or the dialog failed. pszFile must hold MAX_PATH + 1 characters
// and a terminated string on entry, which the dialog shows as the first name. pszFolder may be
// null; otherwise it needs MAX_PATH characters and receives the chosen folder.
bool SaveBitmapDialog(HWND hOwner, char* pszFile, char* pszFolder)
{
    char szFilter[512];
    // One byte is held back for the second NUL: the text has at most 510 characters, so cchFilter
    // + 1 is at most 511, the last index.
    LoadStringDefault(2119, kDefaultSaveFilter, szFilter, sizeof szFilter - 1);
    // The filter's "|" separators become the NULs the dialog wants; it ends with two.
    size_t cchFilter = strlen(szFilter);
    szFilter[cchFilter + 1] = '\0';
    // The loop steps past each NUL it has just written and stops at the text's own end. "a|b|"
    // becomes a, NUL, b, NUL, NUL.
    for (char* p = szFilter; *p; p++)
        if (*p == '|')
            *p = '\0';
    const char* pszInitial = pszFolder && *pszFolder ? pszFolder : GetProgramFolder(GP_PROGRAM);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hOwner;
    ofn.lpstrFilter = szFilter;
    ofn.lpstrFile = pszFile;
    ofn.nMaxFile = MAX_PATH + 1;
    ofn.lpstrInitialDir = pszInitial;
    // Added when the user types no extension, so that ImageTypeFromName finds one in the name.
    ofn.lpstrDefExt = "BMP";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXTENSIONDIFFERENT;
    if (!GetSaveFileNameA(&ofn))
        return false;
    if (pszFolder) {
        char szDrive[_MAX_DRIVE];
        char szDir[_MAX_DIR];
        // Keeps drive and directory with the closing backslash: "C:\pics\a.bmp" gives "C:\pics\",
        // where the next dialog will start if the caller passes it in again.
        _splitpath(pszFile, szDrive, szDir, NULL, NULL);
        _snprintf(pszFolder, MAX_PATH, "%s%s", szDrive, szDir);
        pszFolder[MAX_PATH - 1] = '\0';
    }
    return true;
}
