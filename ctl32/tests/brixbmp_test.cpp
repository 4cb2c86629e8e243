// Bitmap helpers: BMP files written and read back, the header forms a reader meets, files
// that lie about their sizes, palettes, octree quantisation and saving as JPEG and PNG.
#include "brixbmp.h"

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "Handles.h"
#include "TempFolder.h"
#include "bitmap_fixtures.h"

namespace {

// --- helpers ------------------------------------------------------------------------

// A bottom-up DIB section of the bit count with a palette of that many colours (up to 8
// bits) and a pattern that uses each colour.
HBITMAP MakePatternSection(int nBits, int nWidth, int nHeight)
{
    // The header and colour table lie back to back, the layout CreateDIBSection expects behind a
    // BITMAPINFO pointer. There is room for 256 entries, as many as 8 bits can index, and the zero
    // start leaves unused ones black.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info = {};
    info.header = Header24(nWidth, nHeight);
    info.header.biBitCount = (WORD)nBits;
    int nColours = nBits <= 8 ? 1 << nBits : 0;
    // RGBQUAD runs blue, green, red. Because 37 is odd, i * 37 cut to a byte differs for each i
    // below 256, so no two palette entries are equal and a mixed-up index shows as a wrong colour.
    for (int i = 0; i < nColours; i++)
        info.colours[i] = {(BYTE)(i * 37), (BYTE)(255 - i * 11), (BYTE)(i * 5 + 3), 0};
    void* pBits = nullptr;
    // The section owns the memory behind pBits, so the caller's DeleteObject frees both and pBits
    // must not be used after that.
    HBITMAP hBitmap = CreateDIBSection(NULL, (BITMAPINFO*)&info, DIB_RGB_COLORS, &pBits, NULL, 0);
    if (!hBitmap)
        return NULL;
    // Rows are padded to a multiple of four bytes. At 13 pixels of 24 bits, (312 + 31) / 32 * 4
    // gives 40 bytes: 39 of pixels and one filler.
    size_t stride = ((size_t)nBits * nWidth + 31) / 32 * 4;
    BYTE* p = static_cast<BYTE*>(pBits);
    // The loop fills the filler bytes as well, so a reader that takes the wrong stride picks up
    // stray values instead of zeros.
    for (size_t i = 0; i < stride * nHeight; i++)
        p[i] = (BYTE)(i * 29 + 7);
    GdiFlush();
    return hBitmap;
}

// Copies the whole global block into a string so the handle can be freed before the checks run.
// The caller keeps ownership of the block. The length is GlobalSize, which Windows may round above
// the size asked for.
std::string PackedBytes(HGLOBAL hDIB)
{
    std::string bytes((const char*)GlobalLock(hDIB), GlobalSize(hDIB));
    GlobalUnlock(hDIB);
    return bytes;
}

// Builds a movable block, the form in which these tests hand a DIB to the block functions. The
// caller owns the result and frees it with GlobalFree.
HGLOBAL GlobalFromBytes(const std::string& bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// NULL stands both for a file that cannot be opened and for one that ReadDIBFile refuses. A block
// that is returned belongs to the caller, who frees it with GlobalFree.
HGLOBAL ReadDIBOf(const std::string& path)
{
    KernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL));
    return file.IsValid() ? ReadDIBFile(file) : NULL;
}

// Appends the raw bytes of a value, low byte first on Windows. The type sets the length, which is
// why the callers cast: (DWORD)0xF800 adds 00 F8 00 00, while a WORD adds two bytes.
template <class T> void Append(std::string* pBytes, const T& value)
{
    pBytes->append((const char*)&value, sizeof value);
}

// A BMP file of a DIB's bytes: "BM", the sizes, then the DIB.
std::string BmpFile(const std::string& dib, DWORD offBits)
{
    std::string file = "BM";
    // The size field counts the 14 bytes of the file header too. The argument is the real length,
    // so the lies in the refusal test sit in the DIB header or in missing bytes, not here.
    Append(&file, (DWORD)(14 + dib.size()));
    Append(&file, (DWORD)0);
    // offBits counts from the start of the DIB, but the file stores the distance from its own
    // start. A plain 40-byte header thus gives 54.
    Append(&file, (DWORD)(14 + offBits));
    return file + dib;
}

// Makes the 40 header bytes alone; the caller appends masks, colours and rows. With nClrUsed at 0
// the colour table has its full length for the bit count, and a negative nHeight marks rows stored
// top first.
std::string InfoHeader(LONG nWidth, LONG nHeight, WORD nBits, DWORD dwCompression, DWORD nClrUsed = 0,
                       DWORD cbImage = 0)
{
    BITMAPINFOHEADER header = Header24(nWidth, nHeight);
    header.biBitCount = nBits;
    header.biCompression = dwCompression;
    header.biClrUsed = nClrUsed;
    header.biSizeImage = cbImage;
    std::string bytes;
    Append(&bytes, header);
    return bytes;
}

// A 2 by 2 image of 24-bit rows: bottom row blue, green; top row red, white.
std::string Small24BitDIB()
{
    // Each row is two pixels of three bytes in blue, green, red order plus two fillers, 8 bytes in
    // all. The explicit length of 8 is needed because the literals contain zero bytes, at which a
    // plain C string would end.
    std::string dib = InfoHeader(2, 2, 24, BI_RGB);
    dib += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00", 8);
    dib += std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8);
    return dib;
}

// The picture that each valid hand-made file below has to decode to, with the top row first. Its
// four colours all differ, so swapped rows, columns or colour channels change the result.
const TestImage kSmallImage = DrawImage(
    {"RW", "BG"}, {{'R', RGB(255, 0, 0)}, {'W', RGB(255, 255, 255)}, {'B', RGB(0, 0, 255)}, {'G', RGB(0, 255, 0)}});

// Takes a file image through the disk and LoadBitmapFile and returns its pixels, so that a header
// form can be tested with one comparison against kSmallImage.
TestImage LoadFilePixels(const TempFolder& folder, const std::string& name, const std::string& content)
{
    folder.Write(name, content);
    GdiObject<HBITMAP> bitmap(LoadBitmapFile(folder.File(name).c_str(), nullptr));
    return ReadPixels(bitmap);
}

// --- BMP round trips -----------------------------------------------------------------

class BmpRoundTrip : public ::testing::TestWithParam<int> {};

// Runs once for each bit count listed below. The bitmap goes through BitmapToDIB, SaveDIB and
// ReadDIBFile with its bytes compared, then through LoadBitmapFile and SaveBitmapToFile with its
// pixels compared.
TEST_P(BmpRoundTrip, WritesAndReadsBackEveryPixel)
{
    int nBits = GetParam();
    TempFolder folder("brixbmp");
    // Odd widths make rows with filler bytes.
    GdiObject<HBITMAP> source(MakePatternSection(nBits, 13, 7));
    ASSERT_TRUE(source.IsValid());
    DWORD cbDIB = 0;
    HGLOBAL hDIB = BitmapToDIB(source, NULL, &cbDIB);
    ASSERT_NE(hDIB, nullptr);
    EXPECT_EQ(cbDIB, GlobalSize(hDIB));
    std::string written = PackedBytes(hDIB);
    std::string path = folder.File("round.bmp");
    ASSERT_TRUE(SaveDIB(hDIB, path.c_str()));
    // The block can go now: SaveDIB has finished with it, and the copy in written serves the byte
    // comparison further down.
    GlobalFree(hDIB);

    HGLOBAL hRead = ReadDIBOf(path);
    ASSERT_NE(hRead, nullptr);
    std::string read = PackedBytes(hRead);
    DIBLayout layout;
    ASSERT_TRUE(ParseDIBLayout(read.data(), read.size(), &layout));
    EXPECT_EQ(layout.nBitCount, nBits);
    // Up to 8 bits the table is full, 1 << nBits entries: 2, 16 or 256. A 24-bit image has none,
    // so its palette size is 0 as well.
    EXPECT_EQ(layout.nColours, nBits <= 8 ? 1u << nBits : 0u);
    EXPECT_EQ(DIBNumColors(hRead), layout.nColours);
    EXPECT_EQ(DIBPaletteSize(hRead), layout.nColours * 4);
    // Colour table and rows exactly as written.
    EXPECT_EQ(read.substr(40), written.substr(40, read.size() - 40));
    // The rows start right after the 40-byte header and the table of four-byte entries: at offset
    // 48 for 1 bit, 104 for 4 bits, 1064 for 8 bits and 40 for 24 bits.
    const BYTE* pBits = FindDIBBits(read.data(), read.size());
    ASSERT_NE(pBits, nullptr);
    EXPECT_EQ((size_t)(pBits - (const BYTE*)read.data()), 40 + layout.nColours * 4);
    GlobalFree(hRead);

    // The expected pixels come from the source bitmap and not from the file, so an error that
    // writing and reading share would still show.
    TestImage expected = ReadPixels(source);
    GdiObject<HBITMAP> loaded(LoadBitmapFile(path.c_str(), nullptr));
    EXPECT_EQ(ReadPixels(loaded), expected);

    // SaveBitmapToFile starts from the bitmap and not from a ready DIB, so this second route gets
    // a check of its own against the same pixels.
    std::string saved = folder.File("saved.bmp");
    ASSERT_TRUE(SaveBitmapToFile(source, saved.c_str()));
    GdiObject<HBITMAP> reloaded(LoadBitmapFile(saved.c_str(), nullptr));
    EXPECT_EQ(ReadPixels(reloaded), expected);
}

// These are the bit counts that come back unchanged. Sources of 16 and 32 bits turn into 24 and
// have their own test below.
INSTANTIATE_TEST_SUITE_P(BitCounts, BmpRoundTrip, ::testing::Values(1, 4, 8, 24));

// Sources of 16 and 32 bits both come out as 24-bit DIBs without compression, while 24 and 8 bits
// stay as they are. A NULL bitmap gives a NULL block.
TEST(BitmapToDIB, RoundsTheBitCountUpToOneTheFileFormatKeeps)
{
    const struct {
        int nSourceBits;
        WORD nDIBBits;
    } kCases[] = {{16, 24}, {32, 24}, {24, 24}, {8, 8}};
    for (const auto& c : kCases) {
        GdiObject<HBITMAP> source(MakePatternSection(c.nSourceBits, 5, 3));
        HGLOBAL hDIB = BitmapToDIB(source, NULL, nullptr);
        ASSERT_NE(hDIB, nullptr) << c.nSourceBits;
        std::string bytes = PackedBytes(hDIB);
        GlobalFree(hDIB);
        const BITMAPINFOHEADER* pHeader = (const BITMAPINFOHEADER*)bytes.data();
        EXPECT_EQ(pHeader->biBitCount, c.nDIBBits) << c.nSourceBits;
        EXPECT_EQ(pHeader->biCompression, (DWORD)BI_RGB);
    }
    EXPECT_EQ(BitmapToDIB(NULL, NULL, nullptr), nullptr);
}

// --- header forms ---------------------------------------------------------------------

TEST(BmpFiles, ReadCoreHeaderAndBitFieldFiles)
{
    // Each block below spells the same 2 by 2 picture in another header form. Rows are stored
    // bottom first, except in the file with a negative height.
    TempFolder folder("brixbmp");
    // Core header, 4 bits, a three-byte colour table: index 1 red, 2 green, 3 blue, 4 white.
    std::string core;
    // The core header is 12 bytes and has no field for a colour count, so a 4-bit file carries all
    // 16 entries: 16 * 3 = 48 bytes of table.
    Append(&core, BITMAPCOREHEADER{sizeof(BITMAPCOREHEADER), 2, 2, 1, 4});
    for (int i = 0; i < 16; i++) {
        static const BYTE kTable[5][3] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
        // Entries run blue, green, red, so {0, 0, 255} is red. The eleven entries after the fifth
        // repeat black to fill the table.
        core.append((const char*)(i < 5 ? kTable[i] : kTable[0]), 3);
    }
    // The high half of a byte is the left pixel: 0x32 is index 3, then index 2. One byte holds a
    // row of two pixels, and three fillers bring it to four.
    core += std::string("\x32\x00\x00\x00\x14\x00\x00\x00", 8);  // bottom: blue green; top: red white
    EXPECT_EQ(LoadFilePixels(folder, "core.bmp", BmpFile(core, 12 + 48)), kSmallImage);

    // 32 bits with masks after a 40-byte header.
    std::string fields32 = InfoHeader(2, 2, 32, BI_BITFIELDS);
    // The masks follow the header in red, green, blue order. Their 12 bytes move the rows from
    // offset 40 to 52. Rows of 32-bit pixels need no filler.
    Append(&fields32, (DWORD)0x00FF0000);
    Append(&fields32, (DWORD)0x0000FF00);
    Append(&fields32, (DWORD)0x000000FF);
    for (DWORD pixel : {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0x00FFFFFFu})
        Append(&fields32, pixel);
    EXPECT_EQ(LoadFilePixels(folder, "fields32.bmp", BmpFile(fields32, 52)), kSmallImage);

    // 16 bits, 5-6-5.
    std::string fields16 = InfoHeader(2, 2, 16, BI_BITFIELDS);
    Append(&fields16, (DWORD)0xF800);
    Append(&fields16, (DWORD)0x07E0);
    Append(&fields16, (DWORD)0x001F);
    // The WORD casts keep each pixel at two bytes, so a row is exactly four and has no filler. The
    // fields must be stretched to 8 bits: five set bits of red have to read as 255 to match the
    // expected picture.
    for (WORD pixel : {(WORD)0x001F, (WORD)0x07E0, (WORD)0xF800, (WORD)0xFFFF})
        Append(&fields16, pixel);
    EXPECT_EQ(LoadFilePixels(folder, "fields16.bmp", BmpFile(fields16, 52)), kSmallImage);

    // A top-down 24-bit file: the first row is the top one.
    std::string topDown = InfoHeader(2, -2, 24, BI_RGB);
    topDown += std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8);
    topDown += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00", 8);
    EXPECT_EQ(LoadFilePixels(folder, "topdown.bmp", BmpFile(topDown, 40)), kSmallImage);

    EXPECT_EQ(LoadFilePixels(folder, "plain.bmp", BmpFile(Small24BitDIB(), 40)), kSmallImage);
}

// Every size a file states is checked against the bytes there: none of these is read.
TEST(BmpFiles, RefuseFilesWhoseSizesDoNotMatchTheirBytes)
{
    std::string good = Small24BitDIB();
    // The table is complete here, so the wrong part is the compressed size: the header states 4000
    // bytes and far fewer follow.
    std::string rle = InfoHeader(2, 2, 8, BI_RLE8, 0, 4000) + std::string(256 * 4, '\0') + "\x02\x01\x00\x01";
    // 0x40000000 entries of four bytes make 2^32, which is 0 in 32-bit arithmetic. A table size
    // worked out that way would seem to fit.
    std::string hugeColours = InfoHeader(2, 2, 8, BI_RGB, 0x40000000) + std::string(64, '\0');
    // The product of row size and height is too big for 32 bits and even for a signed 64-bit
    // number, so the reader has to refuse it without relying on a wrapped result.
    std::string overflow = InfoHeader(0x7FFFFFFF, 0x7FFFFFFF, 24, BI_RGB) + std::string(64, '\0');
    // One row takes 0x40000000 * 4 bytes, again 2^32, so a stride kept in 32 bits would be 0 and
    // pass a check against the file size.
    std::string wideRows = InfoHeader(0x40000000, 1, 32, BI_RGB) + std::string(64, '\0');
    std::string oversizedHeader = good;
    *(DWORD*)&oversizedHeader[0] = 124;  // a V5 header would run past the bytes there
    std::string unknownHeader = good;
    *(DWORD*)&unknownHeader[0] = 2000;
    // Each entry breaks one rule and keeps the rest plausible. The 300-colour case supplies 1300
    // bytes, enough for its 1200-byte table and 8 bytes of rows, so the count itself has to be
    // refused. The case one byte short loses just a filler byte, which still counts as part of the
    // row.
    const struct {
        const char* pszName;
        std::string file;
    } kCases[] = {
        {"not BM", "XY" + BmpFile(good, 40).substr(2)},
        {"empty", ""},
        {"file header only", BmpFile("", 0)},
        {"header cut short", BmpFile(good.substr(0, 20), 40)},
        {"pixels cut short", BmpFile(good.substr(0, good.size() - 1), 40)},
        {"header larger than the file", BmpFile(oversizedHeader, 40)},
        {"unknown header size", BmpFile(unknownHeader, 40)},
        {"colour table past the end", BmpFile(InfoHeader(2, 2, 8, BI_RGB) + std::string(100, '\0'), 40)},
        {"more colours than 8 bits index", BmpFile(InfoHeader(2, 2, 8, BI_RGB, 300) + std::string(1300, '\0'), 40)},
        {"colour count beyond the file", BmpFile(hugeColours, 40)},
        {"width x height overflows", BmpFile(overflow, 40)},
        {"rows wider than the file", BmpFile(wideRows, 40)},
        {"negative width", BmpFile(InfoHeader(-2, 2, 24, BI_RGB) + std::string(16, '\0'), 40)},
        {"zero height", BmpFile(InfoHeader(2, 0, 24, BI_RGB) + std::string(16, '\0'), 40)},
        {"bit count 3", BmpFile(InfoHeader(2, 2, 3, BI_RGB) + std::string(64, '\0'), 40)},
        {"compressed size past the end", BmpFile(rle, 40)},
        {"embedded PNG", BmpFile(InfoHeader(2, 2, 24, BI_PNG) + std::string(16, '\0'), 40)},
    };
    TempFolder folder("brixbmp");
    for (const auto& c : kCases) {
        std::string path = folder.File("bad.bmp");
        ASSERT_TRUE(folder.Write("bad.bmp", c.file));
        HGLOBAL hDIB = ReadDIBOf(path);
        EXPECT_EQ(hDIB, nullptr) << c.pszName;
        // A failed EXPECT does not end the test, so a block that should not exist is freed here
        // and the remaining cases still run.
        if (hDIB)
            GlobalFree(hDIB);
        HBITMAP hBitmap = LoadBitmapFile(path.c_str(), nullptr);
        EXPECT_EQ(hBitmap, nullptr) << c.pszName;
        if (hBitmap)
            DeleteObject(hBitmap);
        // The DIB itself is refused too, unless only the file header was wrong.
        std::string dib = c.file.size() > 14 ? c.file.substr(14) : std::string();
        // The "not BM" case is left out because the DIB behind its bad file header is valid. The
        // empty file also fails this comparison and is skipped.
        if (c.file.compare(0, 2, "BM") == 0) {
            EXPECT_EQ(FindDIBBits(dib.data(), dib.size()), nullptr) << c.pszName;
        }
    }
    // The same checks guard the block functions.
    HGLOBAL hCut = GlobalFromBytes(good.substr(0, 30));
    // Thirty bytes cannot hold the 40-byte header. Each function answers with its own form of
    // nothing: zero colours, a null handle, or false with no file created.
    EXPECT_EQ(DIBNumColors(hCut), 0u);
    EXPECT_EQ(DIBToBitmap(hCut, NULL), nullptr);
    EXPECT_EQ(CreateDIBPalette(hCut), nullptr);
    EXPECT_FALSE(SaveDIB(hCut, folder.File("cut.bmp").c_str()));
    EXPECT_FALSE(FileExists(folder.File("cut.bmp")));
    GlobalFree(hCut);
}

// Checks the 14-byte file header field by field for a 56-byte DIB: total size 70 at offset 2, zero
// at 6 and the start of the rows, 14 + 40 = 54, at 10.
TEST(BmpFiles, SaveDIBWritesTheFileHeader)
{
    TempFolder folder("brixbmp");
    HGLOBAL hDIB = GlobalFromBytes(Small24BitDIB());
    ASSERT_TRUE(SaveDIB(hDIB, folder.File("small.bmp").c_str()));
    GlobalFree(hDIB);
    std::string file = folder.Read("small.bmp");
    ASSERT_EQ(file.size(), 14u + 40 + 16);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(*(const DWORD*)&file[2], file.size());
    EXPECT_EQ(*(const DWORD*)&file[6], 0u);
    EXPECT_EQ(*(const DWORD*)&file[10], 54u);
    // The DIB handed in has biSizeImage 0, so the 16 found here, two rows of 8 bytes, was filled
    // in by SaveDIB.
    EXPECT_EQ(((const BITMAPINFOHEADER*)&file[14])->biSizeImage, 16u);
}

// --- palettes -------------------------------------------------------------------------

std::vector<PALETTEENTRY> PaletteEntries(HPALETTE hPalette)
{
    // With no buffer GetPaletteEntries returns the number of entries, which sizes the vector for
    // the second call. A failed call returns 0 and leaves the vector empty.
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(hPalette, 0, 0, nullptr));
    if (!entries.empty())
        GetPaletteEntries(hPalette, 0, (UINT)entries.size(), entries.data());
    return entries;
}

// The set merges equal entries, so a test that must rule out duplicates also compares the size of
// the PaletteEntries list.
std::set<COLORREF> PaletteColours(HPALETTE hPalette)
{
    std::set<COLORREF> colours;
    for (const PALETTEENTRY& e : PaletteEntries(hPalette))
        colours.insert(RGB(e.peRed, e.peGreen, e.peBlue));
    return colours;
}

TEST(Palettes, ComeFromTheColourTable)
{
    std::string dib = InfoHeader(2, 2, 8, BI_RGB, 3);
    // Stored low byte first, 0x00102030 becomes blue 30, green 20, red 10, so the palette entry
    // has to show red 0x10. A swapped red and blue would fail.
    for (DWORD entry : {0x00102030u, 0x00405060u, 0x00708090u})
        Append(&dib, entry);
    dib += std::string(8, '\1');
    HGLOBAL hDIB = GlobalFromBytes(dib);
    EXPECT_EQ(DIBNumColors(hDIB), 3u);
    GdiObject<HPALETTE> palette(CreateDIBPalette(hDIB));
    GlobalFree(hDIB);
    std::vector<PALETTEENTRY> entries = PaletteEntries(palette);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(RGB(entries[0].peRed, entries[0].peGreen, entries[0].peBlue), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(RGB(entries[2].peRed, entries[2].peGreen, entries[2].peBlue), RGB(0x70, 0x80, 0x90));
    EXPECT_EQ(entries[1].peFlags, 0);

    HGLOBAL hTrueColour = GlobalFromBytes(Small24BitDIB());
    // A 24-bit image has no colour table, so there is nothing to build a palette from and the
    // result is NULL.
    EXPECT_EQ(CreateDIBPalette(hTrueColour), nullptr);
    GlobalFree(hTrueColour);
}

TEST(Palettes, OctreeListsEachColourOfASmallImageOnce)
{
    // Five colours are well below the limit of 16, so none may be merged. A list of five entries
    // whose set equals that of the pixels means each colour occurs once and is exact.
    TestImage image = DrawImage({"RRGB", "RGGW", "KBBW"}, {{'R', RGB(200, 10, 10)},
                                                           {'G', RGB(10, 200, 10)},
                                                           {'B', RGB(10, 10, 200)},
                                                           {'W', RGB(250, 250, 250)},
                                                           {'K', RGB(0, 0, 0)}});
    GdiObject<HBITMAP> bitmap(MakeBitmap(image));
    GdiObject<HPALETTE> palette(CreateOctreePalette(bitmap, 16, 8));
    ASSERT_TRUE(palette.IsValid());
    std::set<COLORREF> expected(image.pixels.begin(), image.pixels.end());
    EXPECT_EQ(PaletteEntries(palette).size(), 5u);
    EXPECT_EQ(PaletteColours(palette), expected);
}

TEST(Palettes, OctreeStaysWithinItsColourLimit)
{
    // 256 different colours in a 16 by 16 image.
    TestImage image = SolidImage(16, 16, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            image.Set(x, y, RGB(x * 16, y * 16, (x ^ y) * 16));
    GdiObject<HBITMAP> bitmap(MakeBitmap(image));
    // The limits lie below, at and above what a shallow tree could hold, and go down to a single
    // colour. All but the limit of 255 are far under the 256 colours present, so merging is needed
    // in each case.
    const struct {
        int nMaxColours;
        int nDepth;
    } kCases[] = {{16, 8}, {16, 5}, {8, 3}, {64, 6}, {255, 8}, {1, 4}};
    for (const auto& c : kCases) {
        GdiObject<HPALETTE> palette(CreateOctreePalette(bitmap, c.nMaxColours, c.nDepth));
        ASSERT_TRUE(palette.IsValid()) << c.nMaxColours << "/" << c.nDepth;
        size_t nEntries = PaletteEntries(palette).size();
        EXPECT_GE(nEntries, 1u);
        EXPECT_LE(nEntries, (size_t)c.nMaxColours) << c.nMaxColours << "/" << c.nDepth;
    }
    // One colour: the average of them all.
    GdiObject<HPALETTE> single(CreateOctreePalette(bitmap, 1, 8));
    // Red is x * 16 for x from 0 to 15, each value equally often, so its mean is 7.5 * 16 = 120.
    // Green is the same over y.
    std::vector<PALETTEENTRY> entries = PaletteEntries(single);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].peRed, 120);
    EXPECT_EQ(entries[0].peGreen, 120);

    // A depth above 8 and a limit of zero are refused with NULL instead of being adjusted to fit.
    EXPECT_EQ(CreateOctreePalette(bitmap, 16, 9), nullptr);
    EXPECT_EQ(CreateOctreePalette(bitmap, 0, 8), nullptr);
}

// --- copies -----------------------------------------------------------------------------

TEST(CopyBitmap, CopiesTheWholeBitmapOrOnePart)
{
    GdiObject<HBITMAP> bitmap(MakeBitmap(kSmallImage));
    GdiObject<HBITMAP> copy(CopyBitmap(bitmap, NULL));
    EXPECT_EQ(ReadPixels(copy), kSmallImage);
    // Right and bottom are exclusive: columns 1 to 1 and rows 0 to 1, a strip one pixel wide and
    // two high with white above green.
    RECT right = {1, 0, 2, 2};
    GdiObject<HBITMAP> part(CopyBitmapRect(bitmap, &right));
    EXPECT_EQ(ReadPixels(part), DrawImage({"W", "G"}, {{'W', RGB(255, 255, 255)}, {'G', RGB(0, 255, 0)}}));
    // This rectangle shares no pixel with the 2 by 2 bitmap, so the result is NULL and not an
    // empty copy.
    RECT outside = {5, 5, 9, 9};
    EXPECT_EQ(CopyBitmapRect(bitmap, &outside), nullptr);
}

// --- saving by type ---------------------------------------------------------------------

TEST(SaveBitmapAs, ChoosesTheFormatByExtension)
{
    // The text after the last dot decides, whatever its case: "x.y.png" is PNG, "a.bmp.txt" is
    // unknown and so is "bmp", which has no dot. A null name is also unknown.
    const struct {
        const char* pszName;
        int nType;
    } kCases[] = {
        {"a.bmp", IMAGE_TYPE_BMP},     {"a.BMP", IMAGE_TYPE_BMP},   {"a.jpg", IMAGE_TYPE_JPEG},
        {"a.JpEg", IMAGE_TYPE_JPEG},   {"x.y.png", IMAGE_TYPE_PNG}, {"a.gif", IMAGE_TYPE_GIF},
        {"a.tif", IMAGE_TYPE_UNKNOWN}, {"bmp", IMAGE_TYPE_UNKNOWN}, {"a.bmp.txt", IMAGE_TYPE_UNKNOWN},
        {"", IMAGE_TYPE_UNKNOWN},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ImageTypeFromName(c.pszName), c.nType) << c.pszName;
    EXPECT_EQ(ImageTypeFromName(nullptr), IMAGE_TYPE_UNKNOWN);
}

// The zero defaults matter because DecodeImage does not check the single queries: one that fails
// leaves a value that cannot match the expected size or format.
struct DecodedImage {
    UINT nWidth = 0;
    UINT nHeight = 0;
    GUID format = {};
};

// The file read back by the platform's decoder.
bool DecodeImage(const std::string& path, DecodedImage* pDecoded)
{
    using namespace Gdiplus;
    using namespace Gdiplus::DllExports;
    GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (GdiplusStartup(&token, &input, NULL) != Ok)
        return false;
    wchar_t wszPath[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wszPath, MAX_PATH);
    GpImage* pImage = nullptr;
    bool decoded = GdipLoadImageFromFile(wszPath, &pImage) == Ok;
    if (decoded) {
        GdipGetImageWidth(pImage, &pDecoded->nWidth);
        GdipGetImageHeight(pImage, &pDecoded->nHeight);
        GdipGetImageRawFormat(pImage, &pDecoded->format);
        // The image has to be disposed of before GdiplusShutdown, since GDI+ objects may not
        // outlive the session that made them.
        GdipDisposeImage(pImage);
    }
    GdiplusShutdown(token);
    return decoded;
}

// Decodes with GDI+ and compares the raw format, so a file that has the right extension but the
// wrong contents fails. Exact pixels are compared just for the BMP, because JPEG is lossy.
TEST(SaveBitmapAs, WritesJpegAndPngThroughTheImageLibrary)
{
    // GUIDs of the platform's image formats.
    const GUID kJpegFormat = {0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    const GUID kPngFormat = {0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    const GUID kBmpFormat = {0xb96b3cab, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    const struct {
        const char* pszName;
        GUID format;
    } kCases[] = {{"picture.jpg", kJpegFormat}, {"picture.png", kPngFormat}, {"picture.bmp", kBmpFormat}};
    TempFolder folder("brixbmp");
    GdiObject<HBITMAP> bitmap(MakeBitmap(SolidImage(37, 21, RGB(30, 140, 200))));
    for (const auto& c : kCases) {
        std::string path = folder.File(c.pszName);
        EXPECT_EQ(SaveBitmapAs(bitmap, path.c_str()), 1) << c.pszName;
        DecodedImage decoded;
        ASSERT_TRUE(DecodeImage(path, &decoded)) << c.pszName;
        EXPECT_EQ(decoded.nWidth, 37u) << c.pszName;
        EXPECT_EQ(decoded.nHeight, 21u) << c.pszName;
        EXPECT_TRUE(IsEqualGUID(decoded.format, c.format)) << c.pszName;
    }
    // A lossless save keeps the pixels.
    GdiObject<HBITMAP> reloaded(LoadBitmapFile(folder.File("picture.bmp").c_str(), nullptr));
    EXPECT_EQ(ReadPixels(reloaded), SolidImage(37, 21, RGB(30, 140, 200)));
}

// A GIF name is recognised by ImageTypeFromName, yet saving one returns 0 just as an unknown type
// does, and the folder must stay empty after both attempts.
TEST(SaveBitmapAs, WritesNothingForOtherTypesOrAFolderThatIsNotThere)
{
    TempFolder folder("brixbmp");
    GdiObject<HBITMAP> bitmap(MakeBitmap(kSmallImage));
    EXPECT_EQ(SaveBitmapAs(bitmap, folder.File("picture.gif").c_str()), 0);
    EXPECT_EQ(SaveBitmapAs(bitmap, folder.File("picture.tif").c_str()), 0);
    EXPECT_TRUE(FilesMatching(folder.Path(), "*").empty());
    // A save that fails is not reported as written.
    EXPECT_EQ(SaveBitmapAs(bitmap, folder.File("missing\\picture.png").c_str()), 0);
    EXPECT_EQ(SaveBitmapAs(bitmap, folder.File("missing\\picture.bmp").c_str()), 0);
}

// Reads in binary mode so that no byte is translated. The text "<missing>" keeps a vanished file
// apart from an empty one when old and new contents are compared.
std::string FileBytes(const std::string& path)
{
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return "<missing>";
    char buffer[4096];
    for (size_t count; (count = fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, count);
    fclose(file);
    return bytes;
}

TEST(SaveBitmapAs, AFailedSaveLeavesTheOldPictureAndNoTemporaryFile)
{
    TempFolder folder("brixbmp");
    GdiObject<HBITMAP> bitmap(MakeBitmap(kSmallImage));
    for (const char* name : {"picture.png", "picture.jpg", "picture.bmp"}) {
        std::string path = folder.File(name);
        ASSERT_EQ(SaveBitmapAs(bitmap, path.c_str()), 1) << name;
        // These bytes are the reference for both steps: they must be the same after the failed
        // save and differ after the successful one.
        std::string old = FileBytes(path);
        // No bitmap to encode: the save fails and the picture saved before is still there.
        EXPECT_EQ(SaveBitmapAs(NULL, path.c_str()), 0) << name;
        EXPECT_EQ(FileBytes(path), old) << name;
        // A new save replaces it whole.
        GdiObject<HBITMAP> other(MakeBitmap(SolidImage(9, 4, RGB(200, 10, 10))));
        EXPECT_EQ(SaveBitmapAs(other, path.c_str()), 1) << name;
        EXPECT_NE(FileBytes(path), old) << name;
    }
    // Three names were saved, three times each, so a fourth file could just be a leftover of a
    // save.
    EXPECT_EQ(FilesMatching(folder.Path(), "*").size(), 3u) << "only the three pictures";
}

}  // namespace
