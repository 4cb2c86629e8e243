// Image effects on small fixture images, pixel by pixel: with and without the effect
// rectangle and the key colour, and the stand-in for bitmaps of 8 bits or fewer.
#include <gtest/gtest.h>

#include "Handles.h"
#include "bitmap_fixtures.h"
#include "brixbmp.h"

namespace {

const COLORREF kKey = RGB(255, 0, 255);
const COLORREF kGrey = RGB(100, 100, 100);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlack = RGB(0, 0, 0);

// A grey square on a key-coloured field.
const TestImage kSquare = DrawImage({"KKKK", "KGGK", "KGGK", "KKKK"}, {{'K', kKey}, {'G', kGrey}});

TestImage Replaced(TestImage image, COLORREF crFrom, COLORREF crTo)
{
    for (COLORREF& cr : image.pixels)
        if (cr == crFrom)
            cr = crTo;
    return image;
}

// --- lighten, darken, tint, alpha -------------------------------------------------------

TEST(LightenDarkenBitmap, MovesEachChannelByNinthsAndLeavesTheKey)
{
    // Channel 100: lighter by n x ((255 - 100) / 9) = n x 17, darker to (9 + n) x 11.
    const struct {
        int nLevel;
        int nExpected;
    } kCases[] = {{1, 117}, {3, 151}, {8, 236}, {9, 236}, {0, 100}, {-3, 66}, {-8, 11}, {-20, 11}};
    GdiObject<HBITMAP> bitmap(MakeBitmap(kSquare));
    for (const auto& c : kCases) {
        TestImage result = TakePixels(LightenDarkenBitmap(bitmap, c.nLevel, kKey, nullptr));
        COLORREF expected = RGB(c.nExpected, c.nExpected, c.nExpected);
        EXPECT_EQ(result, Replaced(kSquare, kGrey, expected)) << "level " << c.nLevel;
    }
    // The input stays as it was.
    EXPECT_EQ(ReadPixels(bitmap), kSquare);
}

TEST(LightenDarkenBitmap, ChangesOnlyThePixelsOfTheRectangle)
{
    GdiObject<HBITMAP> bitmap(MakeBitmap(kSquare));
    RECT topRow = {0, 0, 4, 2};
    TestImage result = TakePixels(LightenDarkenBitmap(bitmap, 3, kKey, &topRow));
    TestImage expected = kSquare;
    expected.Set(1, 1, RGB(151, 151, 151));
    expected.Set(2, 1, RGB(151, 151, 151));
    EXPECT_EQ(result, expected);
    // Without a key there is no effect.
    EXPECT_EQ(LightenDarkenBitmap(bitmap, 3, BMP_NO_COLOUR, nullptr), nullptr);
}

TEST(TintBitmap, MovesTowardTheTintColour)
{
    GdiObject<HBITMAP> bitmap(MakeBitmap(kSquare));
    // Toward (10, 190, 100): red 100 + 3 x (-90 / 9), green 100 + 3 x (90 / 9), blue stays.
    TestImage result = TakePixels(TintBitmap(bitmap, 3, kKey, RGB(10, 190, 100), nullptr));
    EXPECT_EQ(result, Replaced(kSquare, kGrey, RGB(70, 130, 100)));
    // A negative level darkens as LightenDarkenBitmap does.
    result = TakePixels(TintBitmap(bitmap, -3, kKey, RGB(10, 190, 100), nullptr));
    EXPECT_EQ(result, Replaced(kSquare, kGrey, RGB(66, 66, 66)));
    EXPECT_EQ(TintBitmap(bitmap, 3, BMP_NO_COLOUR, RGB(1, 2, 3), nullptr), nullptr);
}

TEST(AlphaBlendColour, MixesNonKeyPixelsWithTheColour)
{
    GdiObject<HBITMAP> bitmap(MakeBitmap(kSquare));
    const struct {
        int nAlpha;
        COLORREF expected;
    } kCases[] = {
        {255, kGrey},            // all picture
        {0, RGB(0, 200, 50)},    // all colour
        {51, RGB(20, 180, 60)},  // (51 x 100 + 204 x c) / 255
        {300, kGrey},            // clamped to 255
    };
    for (const auto& c : kCases) {
        TestImage result = TakePixels(AlphaBlendColour(bitmap, c.nAlpha, kKey, RGB(0, 200, 50), nullptr));
        EXPECT_EQ(result, Replaced(kSquare, kGrey, c.expected)) << "alpha " << c.nAlpha;
    }
    RECT left = {0, 0, 2, 4};
    TestImage result = TakePixels(AlphaBlendColour(bitmap, 0, kKey, RGB(0, 200, 50), &left));
    TestImage expected = kSquare;
    expected.Set(1, 1, RGB(0, 200, 50));
    expected.Set(1, 2, RGB(0, 200, 50));
    EXPECT_EQ(result, expected);
}

// --- cross-fade -------------------------------------------------------------------------

TEST(CrossFadeBitmaps, StepsFromAToBInEighths)
{
    // Widths 1 to 3 give every amount of row filler.
    for (int nWidth = 1; nWidth <= 3; nWidth++) {
        TestImage a = SolidImage(nWidth, 2, RGB(80, 80, 80));
        TestImage b = SolidImage(nWidth, 2, RGB(160, 0, 80));
        a.Set(0, 0, kKey);
        b.Set(nWidth - 1, 1, kKey);
        GdiObject<HBITMAP> bitmapA(MakeBitmap(a));
        GdiObject<HBITMAP> bitmapB(MakeBitmap(b));
        const struct {
            int nLevel;
            COLORREF expected;  // of a pixel that is not the key in either image
        } kCases[] = {{0, RGB(80, 80, 80)},
                      {4, RGB(120, 40, 80)},
                      {7, RGB(150, 10, 80)},
                      {9, RGB(150, 10, 80)},
                      {-2, RGB(60, 100, 80)}};
        for (const auto& c : kCases) {
            TestImage result = TakePixels(CrossFadeBitmaps(bitmapA, bitmapB, c.nLevel, kKey, kWhite));
            ASSERT_EQ(result.nWidth, nWidth);
            for (int y = 0; y < 2; y++)
                for (int x = 0; x < nWidth; x++) {
                    if ((x == 0 && y == 0) || (x == nWidth - 1 && y == 1))
                        continue;
                    EXPECT_EQ(result.At(x, y), c.expected) << nWidth << " " << c.nLevel << " " << x << "," << y;
                }
            // Key pixels fade from or to the replacement colour.
            if (c.nLevel == 0) {
                EXPECT_EQ(result.At(0, 0), kWhite);
            }
        }
    }
    GdiObject<HBITMAP> small(MakeBitmap(SolidImage(2, 2, kGrey)));
    GdiObject<HBITMAP> large(MakeBitmap(SolidImage(3, 2, kGrey)));
    EXPECT_EQ(CrossFadeBitmaps(small, large, 3, kKey, kWhite), nullptr);
}

// --- grey, key colours, blur, overlay -----------------------------------------------------

TEST(BitmapEffects, GreyAndKeyColours)
{
    TestImage image = DrawImage({"KR", "BK"}, {{'K', kKey}, {'R', RGB(200, 10, 30)}, {'B', RGB(5, 60, 40)}});
    GdiObject<HBITMAP> bitmap(MakeBitmap(image));
    const COLORREF kReplacement = RGB(1, 2, 3);
    const COLORREF kOther = RGB(9, 8, 7);
    const struct {
        const char* pszName;
        bool bGrey;
        COLORREF crKey;
        COLORREF crReplacement;
        COLORREF crOther;
        const char* rows[2];
    } kCases[] = {
        {"grey", true, BMP_NO_COLOUR, BMP_NO_COLOUR, BMP_NO_COLOUR, {"kr", "bk"}},
        {"replacement", false, kKey, kReplacement, BMP_NO_COLOUR, {"xR", "Bx"}},
        {"other", false, kKey, BMP_NO_COLOUR, kOther, {"Ko", "oK"}},
        {"both", false, kKey, kReplacement, kOther, {"xo", "ox"}},
        {"grey key", true, kKey, kReplacement, BMP_NO_COLOUR, {"xr", "bx"}},
    };
    const std::map<char, COLORREF> legend = {
        {'K', kKey},   {'R', RGB(200, 10, 30)},   {'B', RGB(5, 60, 40)},     {'x', kReplacement},
        {'o', kOther}, {'k', RGB(255, 255, 255)}, {'r', RGB(200, 200, 200)}, {'b', RGB(60, 60, 60)},
    };
    for (const auto& c : kCases) {
        HBITMAP hResult = BitmapEffects(bitmap, 0, c.bGrey, c.crKey, c.crReplacement, c.crOther, nullptr, NULL);
        ASSERT_NE(hResult, (HBITMAP)bitmap) << c.pszName;
        EXPECT_EQ(TakePixels(hResult), DrawImage({c.rows[0], c.rows[1]}, legend)) << c.pszName;
    }
    // Nothing asked: the input itself.
    EXPECT_EQ(BitmapEffects(bitmap, 0, false, BMP_NO_COLOUR, kReplacement, kOther, nullptr, NULL), (HBITMAP)bitmap);
}

TEST(BitmapEffects, BlurAveragesTheNeighboursInsideTheImage)
{
    TestImage image = SolidImage(3, 3, kBlack);
    image.Set(1, 1, RGB(252, 72, 36));
    GdiObject<HBITMAP> bitmap(MakeBitmap(image));
    TestImage result = TakePixels(BitmapEffects(bitmap, 1, false, BMP_NO_COLOUR, 0, 0, nullptr, NULL));
    // The centre sees nine pixels, an edge six, a corner four.
    EXPECT_EQ(result.At(1, 1), RGB(28, 8, 4));
    EXPECT_EQ(result.At(1, 0), RGB(42, 12, 6));
    EXPECT_EQ(result.At(0, 0), RGB(63, 18, 9));
    EXPECT_EQ(result.At(2, 2), RGB(63, 18, 9));

    RECT corner = {0, 0, 1, 1};
    result = TakePixels(BitmapEffects(bitmap, 1, false, BMP_NO_COLOUR, 0, 0, &corner, NULL));
    TestImage expected = image;
    expected.Set(0, 0, RGB(63, 18, 9));
    EXPECT_EQ(result, expected);
}

TEST(BitmapEffects, OverlayGoesOnTopOfTheBlur)
{
    GdiObject<HBITMAP> bitmap(MakeBitmap(SolidImage(3, 3, RGB(90, 90, 90))));
    TestImage overlay = SolidImage(3, 3, kWhite);
    overlay.Set(2, 0, RGB(1, 2, 3));
    GdiObject<HBITMAP> overlayBitmap(MakeBitmap(overlay));
    TestImage result =
        TakePixels(BitmapEffects(bitmap, 1, false, BMP_NO_COLOUR, kWhite, BMP_NO_COLOUR, nullptr, overlayBitmap));
    TestImage expected = SolidImage(3, 3, RGB(90, 90, 90));
    expected.Set(2, 0, RGB(1, 2, 3));
    EXPECT_EQ(result, expected);
}

// --- shadows and embossing ---------------------------------------------------------------

// A dark square in the top left of a key-coloured 6 by 6 field.
const TestImage kShape =
    DrawImage({"KKKKKK", "KDDKKK", "KDDKKK", "KKKKKK", "KKKKKK", "KKKKKK"}, {{'K', kKey}, {'D', RGB(40, 40, 40)}});

TEST(DropShadowBitmap, ShadowFallsBelowAndRightOnTheBackground)
{
    GdiObject<HBITMAP> bitmap(MakeBitmap(kShape));
    TestImage result = TakePixels(DropShadowBitmap(bitmap, 1, kKey, kWhite, nullptr, kBlack));
    ASSERT_EQ(result.nWidth, 6);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++) {
            if (kShape.At(x, y) != kKey) {
                EXPECT_EQ(result.At(x, y), kShape.At(x, y)) << x << "," << y;
                continue;
            }
            EXPECT_NE(result.At(x, y), kKey) << x << "," << y;
            // The left column, top row and bottom row have no shadow.
            if (x == 0 || y == 0 || y == 5) {
                EXPECT_EQ(result.At(x, y), kWhite) << x << "," << y;
            }
        }
    // Right under the shape's corner the silhouette is darkest: 4 black of 9 blurred pixels.
    EXPECT_EQ(result.At(3, 3), RGB(141, 141, 141));
    // Far from the shape only background remains.
    EXPECT_EQ(result.At(5, 4), kWhite);
    EXPECT_EQ(DropShadowBitmap(bitmap, 1, BMP_NO_COLOUR, kWhite, nullptr, kBlack), nullptr);

    // Limited to the right half, the left half keeps its key colour.
    RECT right = {3, 0, 6, 6};
    TestImage limited = TakePixels(DropShadowBitmap(bitmap, 1, kKey, kWhite, &right, kBlack));
    EXPECT_EQ(limited.At(0, 3), kKey);
    EXPECT_EQ(limited.At(3, 3), RGB(141, 141, 141));
}

TEST(TintAndShadow, TintsThenShadowsOnTheTintColour)
{
    GdiObject<HBITMAP> bitmap(MakeBitmap(kShape));
    TintShadowRequest request = {bitmap, 8, kKey, RGB(220, 220, 220), nullptr, 1, kBlack};
    TestImage result = TakePixels(TintAndShadow(&request));
    // 40 + 8 x (180 / 9) = 200.
    EXPECT_EQ(result.At(1, 1), RGB(200, 200, 200));
    EXPECT_EQ(result.At(0, 0), RGB(220, 220, 220));
    EXPECT_NE(result.At(3, 3), RGB(220, 220, 220));
}

TEST(EmbossBitmap, DarkensTheShapeAndLightsTheKeyPixelsAroundIt)
{
    TestImage field = SolidImage(8, 8, kKey);
    for (int y = 3; y < 5; y++)
        for (int x = 3; x < 5; x++)
            field.Set(x, y, RGB(90, 90, 90));
    GdiObject<HBITMAP> bitmap(MakeBitmap(field));
    TestImage result = TakePixels(EmbossBitmap(bitmap, 4, kKey, kWhite, nullptr, kBlack));
    // The shape darkened by 4: 5 x (90 / 9).
    EXPECT_EQ(result.At(3, 3), RGB(50, 50, 50));
    // Two pixels down and right of the shape's top left the white silhouette shows.
    EXPECT_EQ(result.At(5, 5), kWhite);
    EXPECT_EQ(result.At(6, 6), kWhite);
    // Away from the shape the background of the black silhouette.
    EXPECT_EQ(result.At(0, 7), kWhite);
    for (COLORREF cr : result.pixels)
        EXPECT_NE(cr, kKey);
    // Depth 0 is the drop shadow with offset 3.
    TestImage flat = TakePixels(EmbossBitmap(bitmap, 0, kKey, kWhite, nullptr, kBlack));
    EXPECT_EQ(flat, TakePixels(DropShadowBitmap(bitmap, 3, kKey, kWhite, nullptr, kBlack)));
}

// --- overlay --------------------------------------------------------------------------------

TEST(OverlayBitmap, PlacesNonKeyPixelsClippedToTheDestination)
{
    TestImage source =
        DrawImage({"KA", "BC"}, {{'K', kKey}, {'A', RGB(1, 1, 1)}, {'B', RGB(2, 2, 2)}, {'C', RGB(3, 3, 3)}});
    GdiObject<HBITMAP> sourceBitmap(MakeBitmap(source));
    GdiObject<HBITMAP> target(MakeBitmap(SolidImage(4, 4, kWhite)));
    const struct {
        int x, y;
        std::vector<std::string> rows;
    } kCases[] = {
        {2, 2, {"....", "....", "...A", "..BC"}},
        {3, 3, {"....", "....", "....", "...."}},
        {-1, -1, {"C...", "....", "....", "...."}},
        {3, 0, {"....", "...B", "....", "...."}},
    };
    std::map<char, COLORREF> legend = {{'.', kWhite}, {'A', RGB(1, 1, 1)}, {'B', RGB(2, 2, 2)}, {'C', RGB(3, 3, 3)}};
    for (const auto& c : kCases)
        EXPECT_EQ(TakePixels(OverlayBitmap(sourceBitmap, kKey, target, c.x, c.y)), DrawImage(c.rows, legend))
            << c.x << "," << c.y;
    EXPECT_EQ(ReadPixels(target), SolidImage(4, 4, kWhite));
}

// --- bitmaps of 8 bits or fewer ------------------------------------------------------------

TEST(Effects, LowColourBitmapsGetTheColourReplacementInstead)
{
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info = {};
    info.header = Header24(2, 1);
    info.header.biBitCount = 8;
    info.colours[0] = {255, 0, 255, 0};  // magenta
    info.colours[1] = {10, 20, 30, 0};
    void* pBits = nullptr;
    GdiObject<HBITMAP> bitmap(CreateDIBSection(NULL, (BITMAPINFO*)&info, DIB_RGB_COLORS, &pBits, NULL, 0));
    ASSERT_TRUE(bitmap.IsValid());
    static_cast<BYTE*>(pBits)[1] = 1;
    GdiFlush();
    TestImage lightened = TakePixels(LightenDarkenBitmap(bitmap, 5, RGB(7, 7, 7), nullptr));
    EXPECT_EQ(lightened, DrawImage({"kp"}, {{'k', RGB(7, 7, 7)}, {'p', RGB(30, 20, 10)}}));
    TestImage shadowed = TakePixels(DropShadowBitmap(bitmap, 2, RGB(30, 20, 10), kWhite, nullptr, kBlack));
    EXPECT_EQ(shadowed, DrawImage({"mw"}, {{'m', kKey}, {'w', kWhite}}));
    // The input is still there.
    EXPECT_EQ(ReadPixels(bitmap), DrawImage({"mp"}, {{'m', kKey}, {'p', RGB(30, 20, 10)}}));
}

}  // namespace
