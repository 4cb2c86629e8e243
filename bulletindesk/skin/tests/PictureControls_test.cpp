// The picture controls: the caption preview's logo (scaling, colour, failures), the icon
// legend and the labelpack banner.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>

#include "GdiPlus.h"
#include "OffscreenDC.h"
#include "PictureControls.h"
#include "SkinTestWindows.h"
#include "TempFolder.h"

namespace {

// GDI+ has to be running before a Gdiplus::Bitmap is made. At namespace scope the object is
// constructed before the first test and lasts until the program ends.
ui::GdiPlusSession g_gdiplus;

// A PNG file of the size, red in its top-left quarter, blue elsewhere; with
// transparentLeft its first column is transparent.
std::string WriteLogo(TempFolder& folder, const char* name, int width, int height, bool transparentLeft = false)
{
    Gdiplus::Bitmap picture(width, height, PixelFormat32bppARGB);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The halves are integer divisions: in a 300 x 100 logo red covers x 0 to 149 and y 0
            // to 49.
            Gdiplus::Color colour = x < width / 2 && y < height / 2 ? Gdiplus::Color(255, 255, 0, 0)
                                                                     : Gdiplus::Color(255, 0, 0, 255);
            // Alpha 0 over white channels: a drawing that ignored the alpha would show white here,
            // not black.
            if (transparentLeft && x == 0)
                colour = Gdiplus::Color(0, 255, 255, 255);
            picture.SetPixel(x, y, colour);
        }
    }
    std::string path = folder.File(name);
    // EXPECT, because ASSERT returns without a value and so can't be used in a function that
    // returns the path.
    EXPECT_TRUE(ui::SavePng(picture, path.c_str()));
    return path;
}

// Members are destroyed in reverse order, so the preview goes before the parent that holds its
// window. The window is 200 x 60, the same size as the client rectangles the tests draw into.
class PreviewTest : public ::testing::Test {
protected:
    PreviewTest() : parent(300, 100)
    {
        skintest::InitControls();
        window = parent.Add("static", "Test Caption", SS_LEFT, 0, 0, 200, 60);
        preview.SubclassWindow(window);
    }
    skintest::ParentWindow parent;
    HWND window;
    CCaptionPreview preview;
    TempFolder folder;
};

}  // namespace

TEST_F(PreviewTest, StartsWithoutALogo)
{
    EXPECT_EQ(RGB(255, 255, 255), preview.GetTextColour());
    EXPECT_EQ(RGB(0x80, 0x80, 0x80), preview.GetBackColour());
    // All bits set is no RGB value, so it can mark the missing logo colour.
    EXPECT_EQ((COLORREF)-1, preview.GetLogoColour());
    BITMAP info = {};
    EXPECT_FALSE(preview.GetLogoSize(&info));
    // Without a logo there is no colour to use: the call reports failure and the setting stays
    // off.
    EXPECT_FALSE(preview.SetUseLogoColour(true, true));
    EXPECT_FALSE(preview.GetUseLogoColour());
    RECT client = {0, 0, 200, 60};
    ui::OffscreenDC picture(nullptr, 200, 60);
    preview.Draw(picture, client);
    // The last pixel of the client, so the background has to reach the bottom right corner.
    EXPECT_EQ(RGB(0x80, 0x80, 0x80), picture.Pixel(199, 59));
}

TEST_F(PreviewTest, LogoIsScaledToTheHeightThenToHundredTwentyWide)
{
    // The logo is only ever made smaller, and stands at the right edge, vertically centred. 300 x
    // 100 becomes 180 x 60 by height and then 120 x 40 by width, so left is 200 - 120 = 80 and top
    // (60 - 40) / 2 = 10. 240 x 30 is low enough already and is only halved by width; its top, (60
    // - 15) / 2, rounds down to 22.
    struct Case {
        int width, height;
        RECT expected;  // in a 200 x 60 client
    } cases[] = {
        {300, 100, {80, 10, 200, 50}},  // 180 x 60, then 120 x 40
        {40, 20, {160, 20, 200, 40}},   // own size
        {60, 120, {170, 0, 200, 60}},   // 30 x 60
        {240, 30, {80, 22, 200, 37}},   // 120 x 15
    };
    RECT client = {0, 0, 200, 60};
    int index = 0;
    for (const Case& c : cases) {
        // A new file name for each case, so no case can pass on the picture of the one before.
        std::string path = WriteLogo(folder, ("logo" + std::to_string(index++) + ".png").c_str(), c.width, c.height);
        ASSERT_TRUE(preview.SetLogo(path.c_str(), false));
        BITMAP info = {};
        ASSERT_TRUE(preview.GetLogoSize(&info));
        // The reported size is that of the file, not the scaled one.
        EXPECT_EQ(c.width, info.bmWidth);
        RECT rect = preview.LogoRect(client);
        EXPECT_TRUE(EqualRect(&c.expected, &rect))
            << c.width << "x" << c.height << ": " << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
    }
}

TEST_F(PreviewTest, LogoColourIsItsTopLeftPixelAndCanFillTheBackground)
{
    std::string path = WriteLogo(folder, "logo.png", 300, 100);
    ASSERT_TRUE(preview.SetLogo(path.c_str(), true));
    EXPECT_EQ(RGB(255, 0, 0), preview.GetLogoColour());
    RECT client = {0, 0, 200, 60};
    ui::OffscreenDC picture(nullptr, 200, 60);
    preview.Draw(picture, client);
    // The logo covers x 80 to 199 and y 10 to 49, so this point shows plain background.
    EXPECT_EQ(RGB(0x80, 0x80, 0x80), picture.Pixel(2, 58));
    // The logo is drawn 2.5 times smaller: x (180 - 80) * 2.5 = 250 and y (45 - 10) * 2.5 = 87.5
    // in the file, well inside the blue part.
    EXPECT_EQ(RGB(0, 0, 255), picture.Pixel(180, 45));

    // Loading the logo left the background grey; only this setting turns it to the logo's colour.
    ASSERT_TRUE(preview.SetUseLogoColour(true, true));
    preview.Draw(picture, client);
    EXPECT_EQ(RGB(255, 0, 0), picture.Pixel(2, 58));
}

TEST_F(PreviewTest, TransparentPartsOfTheLogoAreBlack)
{
    std::string path = WriteLogo(folder, "clear.png", 40, 20, true);
    ASSERT_TRUE(preview.SetLogo(path.c_str(), false));
    EXPECT_EQ(RGB(0, 0, 0), preview.GetLogoColour());
    RECT client = {0, 0, 200, 60};
    ui::OffscreenDC picture(nullptr, 200, 60);
    preview.Draw(picture, client);
    // A 40 x 20 logo keeps its size and starts at (160, 20), so this is the file's pixel (0, 10)
    // in the transparent column. The next check reads (1, 2), in the red quarter. Without scaling
    // no neighbouring pixels blend in, and exact colours can be compared.
    EXPECT_EQ(RGB(0, 0, 0), picture.Pixel(160, 30));
    EXPECT_EQ(RGB(255, 0, 0), picture.Pixel(161, 22));
}

TEST_F(PreviewTest, AFailingLogoKeepsThePreviousOneAndAnEmptyPathRemovesIt)
{
    std::string path = WriteLogo(folder, "logo.png", 300, 100);
    ASSERT_TRUE(preview.SetLogo(path.c_str(), false));
    std::string broken = folder.File("broken.png");
    FILE* file = fopen(broken.c_str(), "wb");
    ASSERT_TRUE(file != nullptr);
    // The file exists and opens but can't be decoded; the missing file below covers the other way
    // to fail.
    fputs("not a picture", file);
    fclose(file);
    EXPECT_FALSE(preview.SetLogo(broken.c_str(), false));
    EXPECT_FALSE(preview.SetLogo(folder.File("missing.png").c_str(), false));
    BITMAP info = {};
    ASSERT_TRUE(preview.GetLogoSize(&info));
    EXPECT_EQ(300, info.bmWidth);
    EXPECT_EQ(RGB(255, 0, 0), preview.GetLogoColour());

    // Switched on while a logo is there, so that the last check proves the removal also ends the
    // fill with its colour.
    ASSERT_TRUE(preview.SetUseLogoColour(true, false));
    // Removing the logo counts as success, unlike a file that can't be read.
    EXPECT_TRUE(preview.SetLogo("", false));
    EXPECT_FALSE(preview.GetLogoSize(&info));
    EXPECT_EQ((COLORREF)-1, preview.GetLogoColour());
    RECT client = {0, 0, 200, 60};
    ui::OffscreenDC picture(nullptr, 200, 60);
    preview.Draw(picture, client);
    EXPECT_EQ(RGB(0x80, 0x80, 0x80), picture.Pixel(2, 58)) << "no logo, no logo colour";
}

// The caption's pixels: the text colour (white) where the caption's letters stand.
RECT InkBounds(const ui::OffscreenDC& picture, const RECT& client)
{
    // Starts inside out, so the first white pixel sets all four sides: one at (10, 5) alone gives
    // {10, 5, 11, 6}. With no white pixel left stays greater than right, which the caller checks
    // for.
    RECT bounds = {client.right, client.bottom, client.left, client.top};
    for (int y = client.top; y < client.bottom; ++y) {
        for (int x = client.left; x < client.right; ++x) {
            // Only full white counts. Blended pixels at the edges of letters are passed over, so
            // the bounds can be slightly tighter than the letters.
            if (picture.Pixel(x, y) != RGB(255, 255, 255))
                continue;
            bounds.left = std::min(bounds.left, (LONG)x);
            bounds.top = std::min(bounds.top, (LONG)y);
            bounds.right = std::max(bounds.right, (LONG)x + 1);
            bounds.bottom = std::max(bounds.bottom, (LONG)y + 1);
        }
    }
    return bounds;
}

// The caption as the pop-up shows it: wrapped in its box left of the logo, and 5 pixels
// smaller each time it does not fit, down to 10. No letter stands beyond the box.
TEST_F(PreviewTest, CaptionWrapsAndShrinksInItsBoxLeftOfTheLogo)
{
    enum Size { Largest, Smaller, Smallest };
    struct Case {
        const char* caption;
        bool logo;
        Size size;  // of the caption's font: 40 when it fits, 10 at the least
    } cases[] = {
        {"Test", false, Largest},
        {"Test Caption", false, Smaller},
        {"Test Caption", true, Smaller},
        {"Unbreakablewordlongerthanthewholeboxcanhold", false, Smaller},
        {"Leave by the nearest exit and meet in the car park at once", true, Smallest},
        {"Leave by the nearest exit and meet in the car park at once; then wait for the roll call there", true,
         Smallest},
    };
    // 80 x 50 fits without scaling, so the logo takes x 120 to 199 and the caption's box has to
    // end at 120 or before.
    std::string logo = WriteLogo(folder, "logo.png", 80, 50);
    RECT client = {0, 0, 200, 60};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        SetWindowTextA(window, c.caption);
        // The preview is shared by the cases, so a case without a logo has to remove the one left
        // by the case before.
        ASSERT_TRUE(preview.SetLogo(c.logo ? logo.c_str() : "", false));
        ui::OffscreenDC picture(nullptr, 200, 60);
        preview.Draw(picture, client);
        RECT box = preview.CaptionRect(client), logoRect = preview.LogoRect(client);
        if (c.logo) {
            EXPECT_LE(box.right, logoRect.left) << "the caption's box reaches under the logo";
        } else {
            EXPECT_GT(box.right, 180);
        }
        int height = preview.CaptionFontHeight();
        // The sizes go 40, 35, 30 and so on down to 10. The middle cases accept any step between,
        // since the exact one depends on the font's measurements.
        if (c.size == Largest)
            EXPECT_EQ(40, height);
        else if (c.size == Smallest)
            EXPECT_EQ(10, height);
        else
            EXPECT_TRUE(height > 10 && height < 40 && height % 5 == 0) << height;
        RECT ink = InkBounds(picture, client);
        // Stops here when nothing was drawn; the containment check would fail too, but with a
        // message about letters in the wrong place.
        ASSERT_LT(ink.left, ink.right) << "no caption drawn";
        RECT inside = {};
        // The ink lies wholly inside the box exactly when cutting it to the box changes nothing.
        EXPECT_TRUE(IntersectRect(&inside, &ink, &box) && EqualRect(&inside, &ink))
            << "letters at " << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom;
    }
}

TEST(IconLabel, ShowsImagesOneZeroTwoWithTheirTexts)
{
    skintest::InitControls();
    skintest::ParentWindow parent(300, 40);
    HWND window = parent.Add("static", "", SS_LEFT, 0, 0, 300, 20);
    CIconLabel label;
    ASSERT_TRUE(label.SubclassWindow(window));
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 3, 0);
    // Index 0 is blue, 1 green and 2 red, so the order one, zero, two shows as green, blue, red.
    const COLORREF colours[] = {RGB(0, 0, 200), RGB(0, 200, 0), RGB(200, 0, 0)};
    for (COLORREF colour : colours) {
        ui::OffscreenDC square(nullptr, 16, 16);
        GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
        RECT all = square.Rect();
        FillRect(square, &all, brush);
        // Made compatible with the square's DC, which holds a colour bitmap; a fresh memory DC
        // would give a monochrome one.
        GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(square, 16, 16));
        {
            MemoryDC copy(CreateCompatibleDC(square));
            HGDIOBJ old = SelectObject(copy, bitmap);
            BitBlt(copy, 0, 0, 16, 16, square, 0, 0, SRCCOPY);
            // The bitmap has to be out of the DC before ImageList_Add reads it. The list keeps its
            // own copy, so the bitmap may go at the end of the round.
            SelectObject(copy, old);
        }
        ImageList_Add(images, bitmap, nullptr);
    }
    label.SetImageList(images);
    RECT client = {0, 0, 300, 20};
    ui::OffscreenDC picture(nullptr, 300, 20);
    label.Draw(picture, client);
    EXPECT_EQ(RGB(0, 200, 0), picture.Pixel(8, 10)) << "image 1 first, vertically centred";
    // A 16 pixel image in 20 rows covers rows 2 to 17, so row 0 shows background.
    EXPECT_NE(RGB(0, 200, 0), picture.Pixel(8, 0));
    // The second image follows "Delivered" 4 + 16 pixels on: find the next blue pixel in the row.
    int blue = -1, red = -1;
    // Starts behind the first image and its gap of 4. Only the first hit of each colour is kept,
    // and one not found stays -1 and fails the checks below.
    for (int x = 20; x < 300; ++x) {
        if (blue < 0 && picture.Pixel(x, 10) == RGB(0, 0, 200))
            blue = x;
        if (red < 0 && picture.Pixel(x, 10) == RGB(200, 0, 0))
            red = x;
    }
    // At 36 or less there would be no room for a text between the two images.
    EXPECT_GT(blue, 16 + 4 + 16);
    EXPECT_GT(red, blue + 16 + 4 + 16);
    ImageList_Destroy(images);
}

TEST(BitmapStatic, DrawsTheLabelpackBannerOnBlack)
{
    skintest::InitControls();
    skintest::ParentWindow parent(300, 60);
    HWND window = parent.Add("static", "", SS_LEFT, 0, 0, 240, 50);
    CBitmapStatic banner;
    ASSERT_TRUE(banner.SubclassWindow(window));
    RECT client = {0, 0, 240, 50};
    ui::OffscreenDC picture(nullptr, 240, 50);
    banner.Draw(picture, client);
    // The stand-in's banner is 160 x 40, from the product colour to black, centred at y 5 to 45.
    EXPECT_EQ(RGB(0, 0, 0), picture.Pixel(200, 25));
    EXPECT_EQ(RGB(0, 0, 0), picture.Pixel(2, 2));
    // The banner starts at the left edge, so its first column still has the full product colour.
    EXPECT_EQ(RGB(0, 51, 153), picture.Pixel(0, 25));
}
