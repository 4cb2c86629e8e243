// Window drawing helpers on memory bitmaps: fills, edges, graded fills, rounded corners,
// colour blends, the dither pattern, colour replacement, margins, resource strips and the
// program icons.
#include <gtest/gtest.h>

#include "Handles.h"
#include "NyxBase.h"
#include "bitmap_fixtures.h"
#include "util.h"

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kRed = RGB(255, 0, 0);
// The key colour of the toolbar strip in LoadStripImage, and the colour replaced in
// ReplaceBitmapColor.
const COLORREF kMagenta = RGB(255, 0, 255);

// The pixels of a rectangle in one colour and the rest in another.
TestImage RectImage(int nWidth, int nHeight, RECT rect, COLORREF crInside, COLORREF crOutside)
{
    // Right and bottom are exclusive, as in GDI, so an empty rectangle leaves the whole image in
    // crOutside; the DrawRectEdge cases that draw nothing use this.
    TestImage image = SolidImage(nWidth, nHeight, crOutside);
    for (int y = rect.top; y < rect.bottom; y++)
        for (int x = rect.left; x < rect.right; x++)
            image.Set(x, y, crInside);
    return image;
}

TEST(FillSolidRect, FillsAndKeepsTheBackgroundColour)
{
    DrawingSurface surface(8, 8, kWhite);
    // A colour found nowhere else in the test, so that a background colour left changed by the
    // fill would show.
    SetBkColor(surface.Dc(), RGB(1, 2, 3));
    // The four numbers are edges, not a size: 2, 3, 6, 5 covers four columns and two rows.
    FillSolidRect(surface.Dc(), 2, 3, 6, 5, kRed);
    EXPECT_EQ(surface.Pixels(), RectImage(8, 8, {2, 3, 6, 5}, kRed, kWhite));
    EXPECT_EQ(GetBkColor(surface.Dc()), RGB(1, 2, 3));
    RECT rect = {0, 0, 1, 1};
    FillSolidRect(surface.Dc(), &rect, kRed);
    EXPECT_EQ(surface.Pixels().At(0, 0), kRed);
}

TEST(DrawRectEdge, DrawsOneSideInside)
{
    // The line lies inside the rectangle: its right edge is 20, so the right side is drawn in
    // column 19. Sides 4 and -1 are out of range and draw nothing.
    const struct {
        int nSide;
        RECT line;
    } kCases[] = {
        {EDGE_SIDE_LEFT, {10, 10, 11, 20}},
        {EDGE_SIDE_TOP, {10, 10, 20, 11}},
        {EDGE_SIDE_RIGHT, {19, 10, 20, 20}},
        {EDGE_SIDE_BOTTOM, {10, 19, 20, 20}},
        {4, {0, 0, 0, 0}},
        {-1, {0, 0, 0, 0}},
    };
    for (const auto& c : kCases) {
        // A new surface for each side, so the comparison of the whole image sees that one line
        // only.
        DrawingSurface surface(30, 30, kWhite);
        RECT rect = {10, 10, 20, 20};
        DrawRectEdge(surface.Dc(), &rect, c.nSide, kRed);
        EXPECT_EQ(surface.Pixels(), RectImage(30, 30, c.line, kRed, kWhite)) << "side " << c.nSide;
    }
}

TEST(GradientFill, SixtyFourBandsFromStartToEnd)
{
    // 128 pixels: band i is two columns wide, channel (0 x 64 + i x 255) / 64.
    DrawingSurface surface(128, 4, kWhite);
    RECT rect = {0, 0, 128, 4};
    GradientFill(surface.Dc(), &rect, RGB(0, 0, 0), RGB(255, 128, 64), true);
    TestImage pixels = surface.Pixels();
    for (int i : {0, 1, 31, 63}) {
        // Band 31 has red 31 * 255 / 64 = 123. The last band, 63, reaches 63 * 255 / 64 = 251: the
        // end colour itself is never drawn.
        COLORREF expected = RGB(i * 255 / 64, i * 128 / 64, i * 64 / 64);
        // The two checks take both columns of the band, one in the top row and one in the bottom
        // row.
        EXPECT_EQ(pixels.At(2 * i, 0), expected) << i;
        EXPECT_EQ(pixels.At(2 * i + 1, 3), expected) << i;
    }
    // Vertical: the start colour at the bottom.
    DrawingSurface vertical(2, 64, kWhite);
    // 64 rows make each band one row high, with band 0 in row 63 and band 63 in row 0.
    RECT tall = {0, 0, 2, 64};
    GradientFill(vertical.Dc(), &tall, RGB(200, 0, 0), RGB(0, 0, 200), false);
    TestImage column = vertical.Pixels();
    EXPECT_EQ(column.At(0, 63), RGB(200, 0, 0));
    // Band 63: red is (12800 - 12600) / 64 = 3 and blue 12600 / 64 = 196. The red step is
    // negative, so the sum has to be formed with signed numbers.
    EXPECT_EQ(column.At(1, 0), RGB((200 * 64 + 63 * -200) / 64, 0, 63 * 200 / 64));
}

TEST(GradientFill, NarrowRectanglesGetEveryColumnAndEqualColoursOneFill)
{
    DrawingSurface surface(12, 2, kWhite);
    // Columns 1 to 10 are filled; columns 0 and 11 stay white to show that nothing is drawn
    // outside.
    RECT rect = {1, 0, 11, 2};
    GradientFill(surface.Dc(), &rect, RGB(0, 0, 0), RGB(250, 250, 250), true);
    TestImage pixels = surface.Pixels();
    EXPECT_EQ(pixels.At(0, 0), kWhite);
    EXPECT_EQ(pixels.At(11, 0), kWhite);
    // Ten columns: bands 0 to 5 are empty, the first column is band 6.
    EXPECT_EQ(pixels.At(1, 0), RGB(6 * 250 / 64, 6 * 250 / 64, 6 * 250 / 64));
    // A strict rise shows that no column was left out and no two share a band.
    for (int x = 2; x < 11; x++)
        EXPECT_GT(GetRValue(pixels.At(x, 1)), GetRValue(pixels.At(x - 1, 1))) << x;
    // The last column is band 63, 63 * 250 / 64 = 246, just short of the end colour.
    EXPECT_LT(GetRValue(pixels.At(10, 0)), 250);

    // Equal colours must cover the rectangle completely, with no trace of the gradient drawn
    // before.
    GradientFill(surface.Dc(), &rect, kRed, kRed, false);
    EXPECT_EQ(surface.Pixels(), RectImage(12, 2, rect, kRed, kWhite));
}

TEST(BlendColours, AveragesEachChannel)
{
    // Halves are rounded down: 255 / 2 gives 127 and 1 / 2 gives 0. Two channels of 255 stay 255,
    // so the sum must not overflow a byte or carry into the next channel.
    const struct {
        COLORREF a, b, expected;
    } kCases[] = {
        {RGB(0, 0, 0), RGB(255, 255, 255), RGB(127, 127, 127)},
        {RGB(10, 20, 30), RGB(30, 20, 10), RGB(20, 20, 20)},
        {RGB(255, 0, 1), RGB(255, 0, 0), RGB(255, 0, 0)},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(BlendColours(c.a, c.b), c.expected);
}

TEST(DrawRoundedCorners, DrawsOnlyTheCornersAsked)
{
    const COLORREF kEdge = RGB(0, 0, 200);
    // Halfway from edge to background, RGB(127, 127, 227); kFaint below is halfway again, RGB(191,
    // 191, 241). Together they smooth the curve.
    const COLORREF kBlend = BlendColours(kEdge, kWhite);
    const COLORREF kFaint = BlendColours(kBlend, kWhite);
    DrawingSurface surface(20, 20, kWhite);
    RECT rect = {0, 0, 20, 20};
    DrawRoundedCorners(surface.Dc(), &rect, CORNER_TOP_LEFT | CORNER_BOTTOM_RIGHT, kEdge, kWhite);
    TestImage pixels = surface.Pixels();
    // Top left, and the bottom right mirrored.
    const struct {
        // A point x, y of the top left corner appears at 19 - x, 19 - y in the bottom right: 5, 0
        // becomes 14, 19 and 2, 1 becomes 17, 18. The white points 6, 0 and 13, 19 lie just past
        // the end of the corner.
        int x, y;
        COLORREF cr;
    } kPixels[] = {
        {0, 0, kFaint},  {1, 0, kBlend},  {0, 1, kBlend},  {1, 1, kEdge},    {2, 1, kBlend},   {1, 2, kBlend},
        {2, 0, kEdge},   {5, 0, kEdge},   {0, 5, kEdge},   {6, 0, kWhite},   {2, 2, kWhite},   {19, 19, kFaint},
        {18, 18, kEdge}, {14, 19, kEdge}, {19, 14, kEdge}, {13, 19, kWhite}, {17, 18, kBlend},
    };
    for (const auto& p : kPixels)
        EXPECT_EQ(pixels.At(p.x, p.y), p.cr) << p.x << "," << p.y;
    // The other two corners are untouched.
    EXPECT_EQ(pixels.At(19, 0), kWhite);
    // These points mirror pixels that are drawn in kEdge at the top left, so a corner drawn by
    // mistake would show here.
    EXPECT_EQ(pixels.At(17, 0), kWhite);
    EXPECT_EQ(pixels.At(0, 19), kWhite);
    EXPECT_EQ(pixels.At(1, 18), kWhite);
}

TEST(CreateDitherBitmap, IsACheckerboardOfFaceAndHighlight)
{
    GdiObject<HBITMAP> dither(CreateDitherBitmap());
    BITMAP bm;
    ASSERT_EQ(GetObject(dither, sizeof bm, &bm), (int)sizeof bm);
    EXPECT_EQ(bm.bmWidth, 8);
    EXPECT_EQ(bm.bmHeight, 8);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    TestImage pixels = ReadPixels(dither);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            COLORREF cr = pixels.At(x, y);
            EXPECT_TRUE(cr == face || cr == highlight) << x << "," << y;
            // Comparing with the left and the upper neighbour covers each adjacent pair once; the
            // first column and row have no such neighbour.
            if (x > 0) {
                EXPECT_NE(cr, pixels.At(x - 1, y)) << x << "," << y;
            }
            if (y > 0) {
                EXPECT_NE(cr, pixels.At(x, y - 1)) << x << "," << y;
            }
        }
}

TEST(ReplaceBitmapColor, ReplacesOneColourAndDeletesTheInput)
{
    TestImage image = DrawImage({"MR", "RM"}, {{'M', kMagenta}, {'R', kRed}});
    HBITMAP hInput = MakeBitmap(image);
    TestImage result = TakePixels(ReplaceBitmapColor(hInput, kMagenta, kWhite));
    EXPECT_EQ(result, DrawImage({"WR", "RW"}, {{'W', kWhite}, {'R', kRed}}));
    BITMAP bm;
    // GetObject returns 0 for a handle that is no longer valid. The caller gives up hInput with
    // the call and must go on with the returned bitmap.
    EXPECT_EQ(GetObject(hInput, sizeof bm, &bm), 0);
}

TEST(MakeBitmapWithMargin, CentresTheBitmapOnWhite)
{
    GdiObject<HBITMAP> bitmap(MakeBitmap(SolidImage(2, 2, kRed)));
    // The margin is the total for both sides: 2 + 4 = 6 pixels each way, with the image starting
    // at 4 / 2 = 2.
    TestImage result = TakePixels(MakeBitmapWithMargin(bitmap, 4, 2, 2));
    EXPECT_EQ(result, RectImage(6, 6, {2, 2, 4, 4}, kRed, kWhite));
    // Another size stretches it.
    result = TakePixels(MakeBitmapWithMargin(bitmap, 2, 4, 3));
    // 4 by 3 plus a margin of 2 gives 6 by 5, the image starting at 1, 1. The input bitmap
    // survives the first call and is used again.
    EXPECT_EQ(result, RectImage(6, 5, {1, 1, 5, 4}, kRed, kWhite));
}

TEST(LoadStripImage, CutsOneImageOntoALargerField)
{
    // The common controls carry a strip of fifteen 16 by 16 toolbar images (bitmap 120).
    ModuleHandle comctl(LoadLibraryA("comctl32.dll"));
    ASSERT_TRUE(comctl.IsValid());
    GdiObject<HBITMAP> strip(LoadBitmapA(comctl, MAKEINTRESOURCEA(120)));
    ASSERT_TRUE(strip.IsValid());
    BITMAP bm;
    GetObject(strip, sizeof bm, &bm);
    HINSTANCE hOwnResources = GetResourceInstance();
    // LoadStripImage is given no module of its own here, so the common controls are made the
    // resource module for these calls.
    SetModuleInstances(NULL, comctl);
    const int nImages = bm.bmWidth / 16;
    TestImage result = TakePixels(LoadStripImage(NULL, nImages, 120, 2, kWhite));
    // Images count from 0, so nImages is the first index past the strip; the call below names a
    // bitmap that is not there.
    EXPECT_EQ(LoadStripImage(NULL, nImages, 120, nImages, kWhite), nullptr);
    EXPECT_EQ(LoadStripImage(NULL, nImages, 64999, 0, kWhite), nullptr);
    // Put back before the assertions below, which may leave the test early, and before comctl
    // releases the library.
    SetModuleInstances(NULL, hOwnResources);

    ASSERT_EQ(result.nWidth, 16 + 10);
    ASSERT_EQ(result.nHeight, bm.bmHeight + 10);
    // The image's own pixels are copied; its key colour and the margin became the
    // background (or the shadow on it).
    TestImage source = ReadPixels(strip);
    int nCopied = 0;
    for (int y = 0; y < result.nHeight; y++)
        for (int x = 0; x < result.nWidth; x++) {
            EXPECT_NE(result.At(x, y), kMagenta) << x << "," << y;
            bool inside = x < 16 && y < bm.bmHeight;
            // Image 2 starts at column 2 * 16 = 32 of the strip. Its key-coloured pixels are left
            // out of the comparison, since they may hold either the background or the shadow.
            if (inside && source.At(32 + x, y) != kMagenta) {
                EXPECT_EQ(result.At(x, y), source.At(32 + x, y)) << x << "," << y;
                nCopied++;
            }
        }
    // Without this the test would pass even if no pixel had been compared.
    EXPECT_GT(nCopied, 0);
    EXPECT_EQ(result.At(result.nWidth - 1, 0), kWhite);
}

TEST(DisplayHelpers, HighColourAndAdjustedColours)
{
    HDC hdc = GetDC(NULL);
    // More than 8 bits per pixel over all planes, that is more than 256 colours, counts as high
    // colour.
    bool high = GetDeviceCaps(hdc, BITSPIXEL) * GetDeviceCaps(hdc, PLANES) > 8;
    ReleaseDC(NULL, hdc);
    EXPECT_EQ(IsHighColourDisplay(), high);
    // Only Windows 9x displays adjust light grey.
    for (int index : {COLOR_BTNFACE, COLOR_WINDOW, COLOR_BTNSHADOW})
        EXPECT_EQ(GetSysColorAdjusted(index), GetSysColor(index));
    // Without right-to-left layout the DC is left as it is.
    SetRtlLayout(0);
    DrawingSurface surface(2, 2, kWhite);
    EXPECT_EQ(SetDCLayout(surface.Dc(), LAYOUT_RTL), 0u);
    EXPECT_EQ(GetLayout(surface.Dc()), 0u);
    SetRtlLayout(1);
    SetDCLayout(surface.Dc(), LAYOUT_RTL);
    EXPECT_EQ(GetLayout(surface.Dc()), (DWORD)LAYOUT_RTL);
    SetRtlLayout(-1);
}

TEST(SetSizingGrip, AProgramWithoutTheGripBitmapsGoesOnWithoutAGrip)
{
    // The test program carries neither bitmap 6208 nor 6204 (right to left).
    HWND hDlg = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 40, 40, NULL, NULL, NULL, NULL);
    ASSERT_NE(hDlg, nullptr);
    // For a child window the menu argument is the control's id, here the 9999 that SetSizingGrip
    // looks for.
    HWND hGrip = CreateWindowExA(0, "STATIC", "", WS_CHILD | SS_BITMAP, 0, 0, 12, 12, hDlg, (HMENU)9999, NULL, NULL);
    ASSERT_NE(hGrip, nullptr);
    for (int rtl : {0, 1}) {
        SetRtlLayout(rtl);
        EXPECT_FALSE(SetSizingGrip(hDlg, 9999)) << "right to left " << rtl;
        // A static control without a bitmap answers 0, so the failed call has not left a picture
        // behind.
        EXPECT_EQ(SendMessageA(hGrip, STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << "right to left " << rtl;
    }
    SetRtlLayout(-1);
    // The control is remembered for the dialog although no bitmap could be loaded.
    EXPECT_EQ(GetSizingGripControl(hDlg), hGrip);
    DestroyWindow(hDlg);
}

TEST(ProgramIcons, SetIconsReplaceTheProgramFilesOwn)
{
    // The test program carries no icon of its own.
    EXPECT_EQ(GetProgramIcon(), nullptr);
    // Icons loaded with a NULL instance are shared system icons, so the test does not destroy
    // them.
    HICON hLarge = LoadIcon(NULL, IDI_APPLICATION);
    HICON hSmall = LoadIcon(NULL, IDI_WARNING);
    SetProgramIcon(hLarge);
    EXPECT_EQ(GetProgramIcon(), hLarge);
    // Until a small icon is set, the large one stands in for it; setting the small one later
    // leaves the large one alone.
    EXPECT_EQ(GetProgramSmallIcon(), hLarge);
    SetProgramSmallIcon(hSmall);
    EXPECT_EQ(GetProgramSmallIcon(), hSmall);
    EXPECT_EQ(GetProgramIcon(), hLarge);
}

}  // namespace
