// The drawing toolbox: rounded-rectangle paths, resource pictures, image strips and the
// small helpers. GDI+ runs for the whole program.
#include <gtest/gtest.h>

#include <windows.h>

#include "GdiPlus.h"
#include "SkinDraw.h"

using namespace Gdiplus;

namespace {

// Checks the drawing helpers without any window: paths are built and their stored points read
// back, pictures come out of the program's own resources, and strips are drawn into bitmaps in
// memory whose pixels are then compared. The GDI+ session is a global, built before the tests
// start, and the GDI+ objects the tests make are locals, so they are gone before it ends. Points
// and PassesNear turn a path into something the path tests can compare.
ui::GdiPlusSession g_gdiplus;

// The two vectors run in parallel: types[i] tells what points[i] is, with flags such as the
// closing of a figure.
struct PathPoints {
    std::vector<PointF> points;
    std::vector<BYTE> types;
};

// Sizes both vectors by the path's point count before GDI+ fills them. An empty path gives empty
// vectors, so a caller asserts that there are points before it uses front() or back().
PathPoints Points(GraphicsPath& path)
{
    PathPoints result;
    int count = path.GetPointCount();
    result.points.resize(count);
    result.types.resize(count);
    path.GetPathPoints(result.points.data(), count);
    path.GetPathTypes(result.types.data(), count);
    return result;
}

// Whether the path's outline comes within half a pixel of the point.
bool PassesNear(GraphicsPath& path, float x, float y)
{
    // Compares stored points only: the ends of lines, and the ends and control points of curves.
    // Ask it about corners and the places where arcs meet edges, not about the middle of a
    // straight edge.
    for (const PointF& point : Points(path).points) {
        if (fabsf(point.X - x) < 0.5f && fabsf(point.Y - y) < 0.5f)
            return true;
    }
    return false;
}

}  // namespace

TEST(RoundedRectPath, DiameterIsPercentOfTheShorterSide)
{
    // Swapping width and height gives the same 13, as the shorter side counts. A zero percentage
    // or a zero side gives no diameter: 45 * 0 / 100 = 0.
    struct Case {
        int width, height, percent, diameter;
    } cases[] = {
        {100, 30, 45, 13},   // 45 * 30 / 100, rounded down
        {100, 30, 100, 30},  // half circles at the ends
        {30, 100, 45, 13},
        {20, 20, 0, 0},
        {0, 20, 45, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.diameter, RoundedCornerDiameter(c.width, c.height, c.percent)) << c.width << "x" << c.height;
}

TEST(RoundedRectPath, ArcsStartAtTheTopRightAndRunClockwise)
{
    GraphicsPath path;
    ASSERT_EQ(Ok, RoundedRectPath(&path, 10, 20, 100, 30, 45, CORNER_ALL));
    PathPoints points = Points(path);
    ASSERT_FALSE(points.points.empty());
    // Right edge x = 109, bottom y = 49; the top right arc (diameter 13) begins at its top.
    EXPECT_NEAR(109 - 6.5f, points.points.front().X, 0.5f);
    EXPECT_NEAR(20, points.points.front().Y, 0.5f);
    // The last point carries the closing flag, so the outline runs back to its start as one closed
    // figure.
    EXPECT_TRUE((points.types.back() & PathPointTypeCloseSubpath) != 0);
    // No corner point lies on the outline; each arc meets its edges half a diameter away.
    for (PointF corner : {PointF(109, 20), PointF(109, 49), PointF(10, 49), PointF(10, 20)})
        EXPECT_FALSE(PassesNear(path, corner.X, corner.Y)) << corner.X << "," << corner.Y;
    // Half of 13 below the corner the top right arc meets the right edge, at (109, 26.5); the
    // bottom left arc meets the bottom edge at (16.5, 49).
    EXPECT_TRUE(PassesNear(path, 109, 20 + 6.5f));
    EXPECT_TRUE(PassesNear(path, 10 + 6.5f, 49));
}

TEST(RoundedRectPath, HundredPercentGivesHalfCircleEnds)
{
    GraphicsPath path;
    ASSERT_EQ(Ok, RoundedRectPath(&path, 0, 0, 100, 30, 100, CORNER_ALL));
    RectF bounds;
    path.GetBounds(&bounds);
    // The outline runs through the last pixels, not past them: a width of 100 gives bounds 99
    // wide, a height of 30 gives 29.
    EXPECT_NEAR(0, bounds.X, 0.5f);
    EXPECT_NEAR(99, bounds.Width, 0.5f);
    EXPECT_NEAR(29, bounds.Height, 0.5f);
    // The leftmost point of the left end lies at its middle height.
    EXPECT_TRUE(PassesNear(path, 0, 15));
    EXPECT_FALSE(path.IsVisible(1, 1));
    EXPECT_TRUE(path.IsVisible(50, 15));
}

TEST(RoundedRectPath, OnlyFlaggedCornersAreRounded)
{
    // The 5 is written as a number on purpose of the check: it pins the flag values, top right and
    // bottom left together making 5. The last row rounds the other diagonal.
    struct Case {
        int corners;
        bool topRight, bottomRight, bottomLeft, topLeft;
    } cases[] = {
        {5, true, false, true, false},
        {CORNER_ALL, true, true, true, true},
        {0, false, false, false, false},
        {CORNER_TOP_LEFT | CORNER_BOTTOM_RIGHT, false, true, false, true},
    };
    for (const Case& c : cases) {
        GraphicsPath path;
        ASSERT_EQ(Ok, RoundedRectPath(&path, 0, 0, 60, 40, 50, c.corners));
        // A square corner's point is on the outline; a rounded one's is not.
        EXPECT_EQ(!c.topRight, PassesNear(path, 59, 0)) << c.corners;
        EXPECT_EQ(!c.bottomRight, PassesNear(path, 59, 39)) << c.corners;
        EXPECT_EQ(!c.bottomLeft, PassesNear(path, 0, 39)) << c.corners;
        EXPECT_EQ(!c.topLeft, PassesNear(path, 0, 0)) << c.corners;
    }
}

TEST(ResourceImage, LoadsThePicturesOfTheProgram)
{
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"LOGO_PNG", 120, 40}, {"CHECKED_PNG", 16, 16}, {"UNCHECKED_PNG", 16, 16}, {"TOPSHADOW_PNG", 16, 6}};
    for (const Case& c : cases) {
        ResourceImage image;
        ASSERT_TRUE(LoadResourceImage(&image, c.name)) << c.name;
        EXPECT_EQ(c.width, image.Width());
        EXPECT_EQ(c.height, image.Height());
        // Freeing must leave the image reporting itself as not loaded.
        FreeResourceImage(&image);
        EXPECT_FALSE(image.IsLoaded());
    }
}

TEST(ResourceImage, MissingOrNoPictureFailsAndKeepsNothing)
{
    // String tables are stored in blocks of 16, block 7 holding ids 96 to 111, so the second case
    // needs a string in that range to reach the decoding at all.
    ResourceImage image;
    EXPECT_FALSE(image.Load("NO_SUCH_PNG"));
    EXPECT_FALSE(image.IsLoaded());
    // A string table block is a resource, but no picture.
    EXPECT_FALSE(image.Load(MAKEINTRESOURCEA(7), RT_STRING));
    EXPECT_FALSE(image.IsLoaded());
    ASSERT_TRUE(image.Load("CHECKED_PNG"));
    // A failed load also drops the picture held before it: the check box picture loaded one line
    // up is gone afterwards.
    EXPECT_FALSE(image.Load("NO_SUCH_PNG"));
    EXPECT_FALSE(image.IsLoaded());
}

TEST(ImageStrip, FrameCountIsTheWidthOverTheFrameWidth)
{
    // LOGO_PNG is 120 pixels wide.
    struct Case {
        // Only whole frames count: 120 / 32 gives 3 and leaves 24 pixels unused. A frame wider
        // than the picture still loads, with 0 frames, while a width of 0 is refused.
        int frameWidth;
        bool loads;
        int frames;
    } cases[] = {{40, true, 3}, {32, true, 3}, {120, true, 1}, {121, true, 0}, {0, false, 0}};
    Gdiplus::Bitmap target(200, 50, PixelFormat32bppARGB);
    Graphics graphics(&target);
    for (const Case& c : cases) {
        ImageStrip strip;
        EXPECT_EQ(c.loads, strip.Load("LOGO_PNG", c.frameWidth, 40, &graphics)) << c.frameWidth;
        EXPECT_EQ(c.frames, strip.FrameCount()) << c.frameWidth;
    }
}

TEST(ImageStrip, DrawsItsFramesAndNothingOutOfRange)
{
    Gdiplus::Bitmap target(64, 16, PixelFormat32bppARGB);
    Graphics graphics(&target);
    // Opaque black, so that a pixel nobody drew reads as red 0 further down.
    graphics.Clear(Color(255, 0, 0, 0));
    ImageStrip strip;
    // The check box pictures are 16 wide: one 8-pixel frame per half.
    ASSERT_TRUE(strip.Load("CHECKED_PNG", 8, 16, &graphics));
    ASSERT_EQ(2, strip.FrameCount());
    // Frames 0 and 1 side by side put the 16-pixel picture together again, so target pixels match
    // the picture's own. Frames 2 and -1 lie just outside the range on either side.
    EXPECT_EQ(Ok, strip.Draw(&graphics, 0, 0, 0));
    EXPECT_EQ(Ok, strip.Draw(&graphics, 8, 0, 1));
    EXPECT_NE(Ok, strip.Draw(&graphics, 16, 0, 2));
    EXPECT_NE(Ok, strip.Draw(&graphics, 16, 0, -1));
    // Waits until GDI+ has finished drawing, as the pixels are read straight from the bitmap next.
    graphics.Flush(FlushIntentionSync);
    Color frame, inside, empty;
    target.GetPixel(0, 5, &frame);   // the green frame of the box
    target.GetPixel(12, 2, &inside);  // white inside
    // Lies where the two refused draws were aimed, from x = 16 on.
    target.GetPixel(20, 5, &empty);
    EXPECT_EQ(98, frame.GetR());
    EXPECT_GT(inside.GetR(), 200);
    EXPECT_EQ(0, empty.GetR());
    strip.Clear();
    EXPECT_EQ(0, strip.FrameCount());
}

TEST(SkinDraw, RectangleConversionsRoundTrip)
{
    // Right and bottom are exclusive in a RECT, so the width is 110 - 10 = 100 with no pixel added
    // or taken off.
    RECT rect = {10, 20, 110, 50};
    Rect converted = ToGdipRect(rect);
    EXPECT_EQ(10, converted.X);
    EXPECT_EQ(20, converted.Y);
    EXPECT_EQ(100, converted.Width);
    EXPECT_EQ(30, converted.Height);
    RECT back = ToWinRect(converted);
    EXPECT_TRUE(EqualRect(&rect, &back));
    RectF floating = ToGdipRectF(rect);
    EXPECT_FLOAT_EQ(100.0f, floating.Width);
    EXPECT_FLOAT_EQ(30.0f, floating.Height);
}

TEST(SkinDraw, GdipStatusKeepsTheFirstFailure)
{
    GdipStatus status;
    EXPECT_TRUE(status.IsOk());
    // Each call hands in one result. The first that is not Ok stays: neither the later Ok nor
    // OutOfMemory replaces InvalidParameter.
    status(Ok);
    status(InvalidParameter);
    status(Ok);
    status(OutOfMemory);
    EXPECT_EQ(InvalidParameter, status.Status());
}

TEST(SkinDraw, NarrowText)
{
    // A null pointer counts as empty text.
    EXPECT_EQ("", NarrowText(nullptr));
    EXPECT_EQ("", NarrowText(L""));
    EXPECT_EQ("Hello, world", NarrowText(L"Hello, world"));
    EXPECT_EQ("caf\xE9", NarrowText(L"caf\u00E9"));  // code page 1252
    EXPECT_EQ(L"caf\u00E9", WideText("caf\xE9"));
}
