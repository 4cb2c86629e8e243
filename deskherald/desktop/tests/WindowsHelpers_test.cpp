// The helpers the agent does not call itself: the Windows classification, a service's
// state, a child resized in place and the hover detector.
#include <windows.h>

#include <gtest/gtest.h>

#include "WindowsHelpers.h"

namespace {

// Platform and version are judged together: 4.0 is WINDOWS_95 on one platform and WINDOWS_NT4 on
// another. NT 10.0 shares its value with 6.0, while NT 3.51 and the unlisted 4.3 fall through to
// WINDOWS_OTHER.
TEST(WindowsClassification, EachPlatformAndVersionHasItsNumber)
{
    struct {
        DWORD platform, major, minor;
        WindowsClass expected;
    } const cases[] = {
        {VER_PLATFORM_WIN32s, 3, 10, WINDOWS_WIN32S},        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, WINDOWS_95},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, WINDOWS_98},     {VER_PLATFORM_WIN32_WINDOWS, 4, 90, WINDOWS_ME},
        {VER_PLATFORM_WIN32_NT, 4, 0, WINDOWS_NT4},          {VER_PLATFORM_WIN32_NT, 5, 0, WINDOWS_2000},
        {VER_PLATFORM_WIN32_NT, 5, 1, WINDOWS_XP},           {VER_PLATFORM_WIN32_NT, 5, 2, WINDOWS_SERVER_2003},
        {VER_PLATFORM_WIN32_NT, 6, 0, WINDOWS_VERSION_6},    {VER_PLATFORM_WIN32_NT, 10, 0, WINDOWS_VERSION_6},
        {VER_PLATFORM_WIN32_NT, 3, 51, WINDOWS_OTHER},       {VER_PLATFORM_WIN32_WINDOWS, 4, 3, WINDOWS_OTHER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ClassifyWindows(c.platform, c.major, c.minor))
            << c.platform << " " << c.major << "." << c.minor;
    EXPECT_EQ(WINDOWS_VERSION_6, GetWindowsClass()) << "Wine reports an NT version 6 or later";
}

TEST(ServiceState, AServiceThatDoesNotExistIsNotRunning)
{
    SERVICE_STATUS status = {};
    EXPECT_FALSE(QueryServiceState("no-such-service-here", &status));
    EXPECT_FALSE(IsServiceRunning("no-such-service-here"));
}

TEST(HoverTimer, AMouseAtRestPostsHoverAndAMoveOutOfTheRectangleStartsOver)
{
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 200, 100, NULL, NULL, NULL, NULL);
    ASSERT_NE(nullptr, parent);
    HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD, 10, 20, 30, 40, parent, NULL, NULL, NULL);
    EXPECT_TRUE(ResizeKeepingPosition(child, 50, 60));
    RECT rect;
    GetWindowRect(child, &rect);
    // GetWindowRect answers in screen coordinates. Mapping both corners into the parent makes them
    // comparable with the 10, 20 the child was created at.
    MapWindowPoints(HWND_DESKTOP, parent, (POINT*)&rect, 2);
    EXPECT_EQ(10, rect.left);
    EXPECT_EQ(20, rect.top);
    EXPECT_EQ(50, rect.right - rect.left);
    EXPECT_EQ(60, rect.bottom - rect.top);

    // The 4s are the reach to each side of the rest point: at 100, 50 the rectangle starts at 100
    // - 4 = 96, so 103, 47 is still inside and 120 is not.
    CHoverTimer hover(parent, 7, 4, 4, 50);
    hover.OnMouseMove(POINT{100, 50});
    hover.OnMouseMove(POINT{103, 47});  // inside: the rest point stays
    EXPECT_EQ(96, hover.HoverRect().left);
    hover.OnMouseMove(POINT{120, 50});  // outside: a new rest point
    EXPECT_EQ(116, hover.HoverRect().left);
    bool hovered = false;
    LPARAM where = 0;
    // The unsigned difference stays right when the tick count wraps. The limit of 5000 ms ends the
    // loop if no hover message ever comes.
    for (DWORD start = GetTickCount(); !hovered && GetTickCount() - start < 5000;) {
        MSG msg;
        if (!PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            Sleep(5);
            continue;
        }
        // The parent is a plain STATIC window that knows nothing of the detector, so its timer
        // messages are handed to OnTimer here instead of being dispatched. The hover message that
        // follows is picked up by a later pass of this loop.
        if (msg.message == WM_TIMER && msg.hwnd == parent)
            EXPECT_TRUE(hover.OnTimer(msg.wParam));
        else if (msg.message == WM_MOUSEHOVER && msg.hwnd == parent)
            hovered = true, where = msg.lParam;
        else
            DispatchMessageA(&msg);
    }
    EXPECT_TRUE(hovered);
    // The position is the second rest point, x in the low word and y in the high one; the first
    // was given up when the mouse left its rectangle.
    EXPECT_EQ(MAKELPARAM(120, 50), where);
    // A timer id other than the detector's own is refused.
    EXPECT_FALSE(hover.OnTimer(8));
    // Destroying the parent takes the child with it.
    DestroyWindow(parent);
}

}  // namespace
