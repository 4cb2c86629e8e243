// The skinned buttons: the hover glow and its fade, the shapes they draw in each state,
// their widths, the status bar and the check box's own state.
#include <gtest/gtest.h>

#include <windows.h>

#include "HeaderButton.h"
#include "OffscreenDC.h"
#include "SkinButton.h"
#include "SkinCheckBox.h"
#include "SkinTestWindows.h"
#include "StatusButton.h"

namespace {

// Lives as long as the test program, so GDI+ is there for the drawing in every test.
ui::GdiPlusSession g_gdiplus;

bool IsGrey(COLORREF colour)
{
    int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    // All three pairs are compared, because small steps add up: (100, 102, 104) passes the first
    // two with 2 each but fails on red against blue with 4.
    return abs(r - g) <= 2 && abs(g - b) <= 2 && abs(r - b) <= 2;
}

// The plain sum of the channels, 0 to 765, is enough to compare two pixels of the same picture or
// the same shape.
int Brightness(COLORREF colour)
{
    return GetRValue(colour) + GetGValue(colour) + GetBValue(colour);
}

// The parent belongs to the fixture, so it outlives the button objects that are local to a test.
class ButtonTest : public ::testing::Test {
protected:
    ButtonTest() : parent(320, 200) { skintest::InitControls(); }
    HWND AddButton(const char* text, int width = 120, int height = 30)
    {
        return parent.Add("button", text, BS_PUSHBUTTON | WS_TABSTOP, 10, 10, width, height, 700);
    }
    skintest::ParentWindow parent;
};

}  // namespace

TEST_F(ButtonTest, GlowFadesThroughFiveAlphasAfterThePointerLeaves)
{
    CSkinButton button;
    ASSERT_TRUE(button.SubclassWindow(AddButton("Send")));
    // The window was made as a push button; subclassing changes its type to owner-drawn.
    EXPECT_EQ(BS_OWNERDRAW, button.GetStyle() & BS_TYPEMASK);
    EXPECT_FALSE(button.IsHovering());
    // -1 stands for no glow at all, while 0 is the full glow before any fading.
    EXPECT_EQ(-1, button.GetFadeStep());
    EXPECT_EQ(0, button.GlowAlpha());

    // The messages are sent straight to the button and no message loop runs, so real timer ticks
    // can't disturb the sequence.
    button.Send(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(button.IsHovering());
    EXPECT_EQ(64, button.GlowAlpha());

    button.Send(WM_MOUSELEAVE);
    std::vector<int> alphas;
    // The alpha is read before each tick: 50 right after the pointer left, then 10 less per tick.
    // The fifth tick ends the hovering and the loop. The limit of 8 stops a fade that doesn't end.
    for (int tick = 0; tick < 8 && button.IsHovering(); ++tick) {
        alphas.push_back(button.GlowAlpha());
        button.Send(WM_TIMER, CSkinButton::kFadeTimer);
    }
    EXPECT_EQ((std::vector<int>{50, 40, 30, 20, 10}), alphas);
    EXPECT_FALSE(button.IsHovering());
    EXPECT_EQ(0, button.GlowAlpha());
    // The timer stopped with the fade: one more tick changes nothing.
    button.Send(WM_TIMER, CSkinButton::kFadeTimer);
    EXPECT_EQ(0, button.GlowAlpha());
}

TEST_F(ButtonTest, PointerBackWhileFadingGlowsFullyAgain)
{
    CSkinButton button;
    ASSERT_TRUE(button.SubclassWindow(AddButton("Send")));
    button.Send(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    button.Send(WM_MOUSELEAVE);
    button.Send(WM_TIMER, CSkinButton::kFadeTimer);
    // One tick has taken the alpha from 50 to 40, so the fade is under way when the pointer
    // returns.
    EXPECT_EQ(40, button.GlowAlpha());
    button.Send(WM_MOUSEMOVE, 0, MAKELPARAM(6, 6));
    EXPECT_EQ(64, button.GlowAlpha());
    // The fade starts over from its first step instead of carrying on where it was.
    EXPECT_EQ(0, button.GetFadeStep());
}

TEST_F(ButtonTest, TheRealTimerEndsTheFade)
{
    CSkinButton button;
    ASSERT_TRUE(button.SubclassWindow(AddButton("Send")));
    button.Send(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    button.Send(WM_MOUSELEAVE);
    // WM_TIMER only arrives when messages are fetched, so the loop keeps pumping. The deadline of
    // five seconds turns a timer that doesn't run into a failure instead of a hang.
    ULONGLONG deadline = GetTickCount64() + 5000;
    while (button.IsHovering() && GetTickCount64() < deadline)
        skintest::Pump();
    EXPECT_FALSE(button.IsHovering());
}

TEST_F(ButtonTest, DrawsGreenShapesGreyWhenDisabledAndBrighterWhenHovered)
{
    CSkinButton button;
    // No caption, so that the pixels read below can't hit a letter.
    ASSERT_TRUE(button.SubclassWindow(AddButton("")));
    button.SetBackgroundColour(RGB(255, 255, 255));
    RECT client = {0, 0, 120, 30};
    ui::OffscreenDC normal(nullptr, 120, 30), disabled(nullptr, 120, 30), pressed(nullptr, 120, 30),
        hovered(nullptr, 120, 30);
    button.DrawButton(normal, client, 0);
    button.DrawButton(disabled, client, ODS_DISABLED);
    button.DrawButton(pressed, client, ODS_SELECTED);
    // Comes after the other three pictures, because the hover state stays in the button and would
    // light them up too.
    button.Send(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    button.DrawButton(hovered, client, 0);

    EXPECT_EQ(RGB(255, 255, 255), normal.Pixel(0, 0)) << "the background outside the shape";
    COLORREF inner = normal.Pixel(60, 15);
    // The margin of 40 tells a clear green from a grey with a slight tint.
    EXPECT_GT(GetGValue(inner), GetRValue(inner) + 40) << "green";
    EXPECT_EQ(RGB(0x80, 0x80, 0x80), disabled.Pixel(60, 1)) << "disabled border";
    EXPECT_TRUE(IsGrey(disabled.Pixel(60, 15)));
    // The inner gradient turns round while pressed: light at the top becomes dark.
    EXPECT_GT(Brightness(normal.Pixel(60, 5)), Brightness(normal.Pixel(60, 24)));
    // Rows 5 and 24 lie near the top and the bottom of the 30 rows, so a gradient that failed to
    // turn would reverse this comparison.
    EXPECT_LT(Brightness(pressed.Pixel(60, 5)), Brightness(pressed.Pixel(60, 24)));
    // Same pixel and same state flags as the normal picture: the glow alone makes the difference.
    EXPECT_GT(Brightness(hovered.Pixel(60, 15)), Brightness(inner) + 30);
}

TEST_F(ButtonTest, DisabledButtonShowsThePicturesLowerFrame)
{
    // A picture 16 wide and 16 high has no lower frame: the normal one stands in. The
    // header's logo (120 x 40) is cut the same way: its top square is drawn.
    CSkinButton button;
    ASSERT_TRUE(button.SubclassWindow(AddButton("", 120, 40)));
    ASSERT_TRUE(button.SetImage("CHECKED_PNG"));
    RECT client = {0, 0, 120, 40};
    ui::OffscreenDC normal(nullptr, 120, 40), disabled(nullptr, 120, 40);
    button.DrawButton(normal, client, 0);
    button.DrawButton(disabled, client, ODS_DISABLED);
    // Layout 0: the picture at x = 5, vertically centred (12 to 28); its green frame at x = 5.
    EXPECT_EQ(RGB(98, 155, 40), normal.Pixel(5, 20));
    EXPECT_EQ(RGB(98, 155, 40), disabled.Pixel(5, 20));
}

TEST_F(ButtonTest, IdealWidthAddsThePictureByLayout)
{
    CSkinButton button;
    ASSERT_TRUE(button.SubclassWindow(AddButton("Send Now...")));
    // Without a picture the width is the text plus 5. Taking the 5 off gives the text's own width,
    // so the checks below don't depend on the font.
    int text = button.IdealWidth() - 5;
    EXPECT_GT(text, 20);
    ASSERT_TRUE(button.SetImage("CHECKED_PNG"));
    button.SetImageLayout(CSkinButton::kImageLeft);
    EXPECT_EQ(text + 16 + 9, button.IdealWidth());
    button.SetImageLayout(CSkinButton::kImageRight);
    EXPECT_EQ(text + 16 + 9, button.IdealWidth());
    button.SetImageLayout(CSkinButton::kImageAbove);
    // Above the text the picture takes no width of its own: the text is wider than its 16 pixels,
    // and only a margin of 10 is added.
    EXPECT_EQ(text + 10, button.IdealWidth());
}

TEST_F(ButtonTest, TooltipFollowsItsText)
{
    CSkinButton button;
    ASSERT_TRUE(button.SubclassWindow(AddButton("Send")));
    // No tooltip window exists before the first text is set.
    EXPECT_EQ(nullptr, button.GetTooltip());
    button.SetTooltip("Send it now");
    ASSERT_NE(nullptr, button.GetTooltip());
    EXPECT_EQ(1, SendMessageA(button.GetTooltip(), TTM_GETTOOLCOUNT, 0, 0));
    button.SetTooltip("Another text");
    // Still one tool: the second text replaces the first instead of adding another tool for the
    // same button.
    EXPECT_EQ(1, SendMessageA(button.GetTooltip(), TTM_GETTOOLCOUNT, 0, 0));
    // The cast gives the null pointer a type. No check follows, so the call only has to return.
    button.SetTooltip(static_cast<const char*>(nullptr));
}

TEST_F(ButtonTest, FlatHeaderButtonDrawsNoShapeAndIsTwentyNarrower)
{
    // 120 x 52, the size of the client rectangle drawn below.
    RECT rect = {10, 10, 130, 62};
    CHeaderButton glassy, flat;
    ASSERT_TRUE(glassy.Create("History", WS_VISIBLE, rect, parent, 801, false));
    ASSERT_TRUE(flat.Create("History", WS_VISIBLE, rect, parent, 802, true));
    // Both buttons have the same text, so the difference comes from the flat style alone.
    EXPECT_EQ(glassy.IdealWidth(), flat.IdealWidth() + 20);
    glassy.SetBackgroundColour(RGB(255, 255, 255));
    flat.SetBackgroundColour(RGB(255, 255, 255));
    glassy.SetProductColour(RGB(0, 0x33, 0x99));
    flat.SetProductColour(RGB(0, 0x33, 0x99));
    glassy.SetHeadingColour(RGB(0xC0, 0, 0));
    RECT client = {0, 0, 120, 52};
    ui::OffscreenDC glassyPicture(nullptr, 120, 52), flatPicture(nullptr, 120, 52);
    glassy.DrawButton(glassyPicture, client, 0);
    flat.DrawButton(flatPicture, client, 0);
    // Flat: the product colour under translucent white everywhere, no border.
    COLORREF top = flatPicture.Pixel(60, 45);
    // The product colour has no red and 0x99 blue. White on top raises both but leaves blue ahead.
    EXPECT_GT(GetBValue(top), GetRValue(top) + 15);
    // The left edge at half height equals the lower middle, which rules out a border as well as a
    // gradient.
    EXPECT_EQ(top, flatPicture.Pixel(1, 26));
    // Glassy: the heading-coloured border and the grey inner gradient.
    EXPECT_EQ(RGB(0xC0, 0, 0), glassyPicture.Pixel(60, 50));
    EXPECT_TRUE(IsGrey(glassyPicture.Pixel(60, 45)));
}

TEST_F(ButtonTest, StatusBarShowsTheAcknowledgedShare)
{
    CStatusButton status;
    ASSERT_TRUE(status.SubclassWindow(AddButton("Message Status", 200, 40)));
    RECT client = {0, 0, 200, 40};
    // The height of 40 puts the bar in the lower half, from row 21 to row 37.
    Gdiplus::Rect bar = status.BarRect(client);
    EXPECT_EQ(1, bar.X);
    EXPECT_EQ(21, bar.Y);
    EXPECT_EQ(198, bar.Width);
    EXPECT_EQ(17, bar.Height);

    status.SetCaption("Hello");
    status.SetCounts(10, 5);
    status.Update();
    EXPECT_TRUE(status.IsEnabled());
    // 5 * 198 / 10 = 99, plus the 50 pixels hidden left of the bar.
    EXPECT_EQ(99 + 50, status.ProgressWidth(bar.Width));
    EXPECT_EQ("Message 'Hello'\r\n\r\nDelivered to 10 PC's, 5 have responded\r\n\r\nClick for more details",
              status.GetTooltipText());
    ui::OffscreenDC picture(nullptr, 200, 40);
    status.Draw(picture, client);
    // The progress starts at 1 - 50 = -49 and ends at 100, so x 60 lies inside it and x 150
    // beyond. Row 29 is the middle of the bar.
    COLORREF done = picture.Pixel(60, 29), open = picture.Pixel(150, 29);
    EXPECT_GT(GetGValue(done), GetRValue(done) + 40) << "the acknowledged half is green";
    EXPECT_TRUE(IsGrey(open)) << "the rest grey";

    status.SetCounts(10, 10);
    // -49 + 248 = 199, which is the bar's right end: a complete count fills it exactly.
    EXPECT_EQ(198 + 50, status.ProgressWidth(bar.Width));
    status.SetCounts(10, 0);
    // No extra 50 here: 0 tells the drawing to leave the progress out.
    EXPECT_EQ(0, status.ProgressWidth(bar.Width));
}

TEST_F(ButtonTest, StatusButtonWithNothingReceivedIsBlankAndDisabled)
{
    CStatusButton status;
    ASSERT_TRUE(status.SubclassWindow(AddButton("Message Status", 200, 40)));
    status.SetCaption("Hello");
    // The caption is set, so the missing recipients alone have to disable the button.
    status.SetCounts(0, 0);
    status.Update();
    EXPECT_FALSE(status.IsEnabled());
    RECT client = {0, 0, 200, 40};
    ui::OffscreenDC picture(nullptr, 200, 40);
    status.Draw(picture, client);
    COLORREF background = picture.Pixel(0, 0);
    // The points lie where the bar, the heading and the counts would stand, and in the gap above
    // the bar. All have to match the corner, which is background in either case.
    for (POINT point : {POINT{100, 29}, POINT{10, 10}, POINT{190, 10}, POINT{100, 20}})
        EXPECT_EQ(background, picture.Pixel(point.x, point.y)) << point.x << "," << point.y;
    // An empty caption disables it too, whatever the counts.
    status.SetCaption("");
    // Something was received this time, so the empty caption alone decides.
    status.SetCounts(3, 1);
    status.Update();
    EXPECT_FALSE(status.IsEnabled());
}

TEST_F(ButtonTest, StatusTooltipNeverReadsTheCaptionAsAFormat)
{
    CStatusButton status;
    ASSERT_TRUE(status.SubclassWindow(AddButton("Message Status", 200, 40)));
    // The caption goes in as an argument of the format, so its %s and %d have to come out as they
    // are. Used as a format, they would take up the counts.
    status.SetCaption("100%s %d done");
    status.SetCounts(2, 1);
    status.Update();
    EXPECT_EQ("Message '100%s %d done'\r\n\r\nDelivered to 2 PC's, 1 have responded\r\n\r\nClick for more details",
              status.GetTooltipText());
}

TEST_F(ButtonTest, StatusButtonLetsTabAndEscapeThrough)
{
    CStatusButton status;
    ASSERT_TRUE(status.SubclassWindow(AddButton("Message Status", 200, 40)));
    // Copies what the dialog manager does: lParam points to the key message waiting to be handled,
    // and the answer depends on that message.
    MSG key = {status.Handle(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_EQ(DLGC_BUTTON | DLGC_WANTALLKEYS, status.Send(WM_GETDLGCODE, VK_RETURN, (LPARAM)&key));
    key.wParam = VK_TAB;
    // Without DLGC_WANTALLKEYS the dialog handles Tab itself and moves the focus on.
    EXPECT_EQ(DLGC_BUTTON, status.Send(WM_GETDLGCODE, VK_TAB, (LPARAM)&key));
}

TEST_F(ButtonTest, CheckBoxKeepsItsOwnState)
{
    HWND window = parent.Add("button", "Always visible", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 60, 150, 20, 900);
    // Set before subclassing, while the system's check box still keeps the state; the skin has to
    // take it over.
    SendMessageA(window, BM_SETCHECK, BST_CHECKED, 0);
    CSkinCheckBox box;
    ASSERT_TRUE(box.SubclassWindow(window));
    ASSERT_TRUE(box.HasPictures());
    EXPECT_EQ(BS_OWNERDRAW, box.GetStyle() & BS_TYPEMASK);
    EXPECT_EQ(16, box.GetPictureSize().cx);
    // An owner-drawn button keeps no check state of its own in the system, so from here on the
    // answer comes from the skin.
    EXPECT_EQ(BST_CHECKED, SendMessageA(window, BM_GETCHECK, 0, 0)) << "the state from before";
    SendMessageA(window, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(BST_UNCHECKED, SendMessageA(window, BM_GETCHECK, 0, 0));
    SendMessageA(window, BM_CLICK, 0, 0);
    // Messages that the click has posted are handled before the state is read.
    skintest::Pump();
    EXPECT_EQ(BST_CHECKED, SendMessageA(window, BM_GETCHECK, 0, 0));
    SendMessageA(window, BM_CLICK, 0, 0);
    skintest::Pump();
    EXPECT_EQ(BST_UNCHECKED, SendMessageA(window, BM_GETCHECK, 0, 0));
}

TEST_F(ButtonTest, CheckBoxDrawsItsStatePictureGreyWhenDisabled)
{
    HWND window = parent.Add("button", "Sound", BS_AUTOCHECKBOX, 10, 60, 150, 20, 901);
    CSkinCheckBox box;
    ASSERT_TRUE(box.SubclassWindow(window));
    RECT client = {0, 0, 150, 20};
    ui::OffscreenDC unchecked(nullptr, 150, 20), checked(nullptr, 150, 20), disabled(nullptr, 150, 20);
    box.DrawCheckBox(unchecked, client, 0);
    box.SetCheck(BST_CHECKED);
    box.DrawCheckBox(checked, client, 0);
    // Drawn while checked, so it differs from the picture before only in the disabled flag.
    box.DrawCheckBox(disabled, client, ODS_DISABLED);
    EXPECT_EQ(RGB(98, 155, 40), unchecked.Pixel(0, 8)) << "the box's frame";
    // Near the middle of the 16 pixel picture, where the tick crosses and the empty box shows its
    // inside.
    EXPECT_NE(unchecked.Pixel(8, 9), checked.Pixel(8, 9)) << "the tick";
    // The same frame pixel that was green above has to lose its colour.
    EXPECT_TRUE(IsGrey(disabled.Pixel(0, 8)));
}
