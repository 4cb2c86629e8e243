// The panels: clip regions around the controls lying on them, child brushes, fitting
// around controls, and what each panel draws.
#include <gtest/gtest.h>

#include <windows.h>

#include "FramePanel.h"
#include "HeaderPanel.h"
#include "NyxPanel.h"
#include "OffscreenDC.h"
#include "PassThroughControls.h"
#include "SkinTestWindows.h"
#include "UiDriver.h"

namespace {

// Tests the panels in two ways. The PanelTest cases put real child windows on a parent, let a
// panel object take over a static with SubclassWindow, and check regions, brushes, places and
// focus. The PanelDrawing cases mostly send a panel's picture through DrawInto into an offscreen
// buffer and read single pixels, where no other window can lie on top. Wherever a test looks at a
// clip region, it calls UpdateClipRegion first, after the controls have been added, moved or
// hidden.
ui::GdiPlusSession g_gdiplus;

// Three colours that differ from each other and from black and white, so one pixel tells which
// part of a panel was drawn there: the fill, the second colour or the border.
const COLORREF kGreen = RGB(0x20, 0xA0, 0x20);
const COLORREF kGrey = RGB(0xF5, 0xF5, 0xF5);
const COLORREF kBorder = RGB(0x00, 0x33, 0x99);

class PanelTest : public ::testing::Test {
protected:
    // ExtendsToAWindowAndMatchesWidths counts on the width of 320 given here.
    PanelTest() : parent(320, 220) { skintest::InitControls(); }

    // Gives a child's rectangle in the parent's client coordinates, the ones Add places it by. The
    // count of 2 maps both corners of the RECT.
    RECT InParent(HWND hwnd) const
    {
        RECT rect;
        GetWindowRect(hwnd, &rect);
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    // A fixture member, so it outlives the panels, which are locals of the test bodies: they let
    // go of their windows before the parent goes.
    skintest::ParentWindow parent;
};

// Reads the colour back from the brush itself. If GetObjectA fails, the zeroed structure gives
// black, which no test here expects of a brush.
COLORREF BrushColour(HBRUSH brush)
{
    LOGBRUSH info = {};
    GetObjectA(brush, sizeof info, &info);
    return info.lbColor;
}

// Draws the panel's picture into a buffer of the size.
template <class Panel> void DrawInto(Panel& panel, ui::OffscreenDC& buffer)
{
    // Starts from black, so a pixel the panel leaves alone reads as RGB(0, 0, 0). The tests use
    // that to tell drawn from undrawn.
    RECT all = buffer.Rect();
    FillRect(buffer, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    panel.DrawPanel(buffer, all);
}

}  // namespace

TEST_F(PanelTest, PaintsAroundAnEditLyingHalfOverIt)
{
    HWND panelWindow = parent.Add("static", "", SS_LEFT, 20, 20, 200, 100);
    HWND edit = parent.Add("edit", "", WS_BORDER, 150, 50, 120, 24);
    CNyxPanel panel;
    ASSERT_TRUE(panel.SubclassWindow(panelWindow));
    panel.SetColours(kGreen, kGrey);
    // With neither the band nor the top shadow switched on a panel draws nothing, and the green
    // looked for below would be missing.
    panel.SetBottomBand(true);
    panel.UpdateClipRegion();

    ASSERT_EQ(1u, panel.GetCutOuts().size());
    // Cut-outs are in the panel's coordinates and end at its edge: the edit spans 150 to 270 in
    // the parent, less the panel's 20 that is 130 to 250, and the panel's width of 200 cuts it to
    // 130 to 200.
    RECT cut = panel.GetCutOuts()[0], expected = {130, 30, 200, 54};
    EXPECT_TRUE(EqualRect(&expected, &cut));
    EXPECT_TRUE(PtInRegion(panel.GetClipRegion(), 50, 40));
    EXPECT_FALSE(PtInRegion(panel.GetClipRegion(), 140, 40));

    // The panel painting last leaves the edit's white alone and fills the rest.
    RedrawWindow(edit, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RedrawWindow(panelWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(kGreen, skintest::ScreenPixel(parent, 60, 40));
    // Painted once more so that the panel is again the last to draw. The pixel (170, 62) of the
    // parent is (150, 42) of the panel, inside the cut-out.
    RedrawWindow(panelWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(RGB(255, 255, 255), skintest::PaintedPixel(parent, 170, 62));

    // Hidden, the edit is no longer cut out: the panel paints the whole area.
    ShowWindow(edit, SW_HIDE);
    // The region is worked out anew after the change in visibility; the point (140, 40), cut out
    // before, must now belong to it.
    panel.UpdateClipRegion();
    EXPECT_TRUE(panel.GetCutOuts().empty());
    EXPECT_TRUE(PtInRegion(panel.GetClipRegion(), 140, 40));
    EXPECT_EQ(kGreen, skintest::ScreenPixel(parent, 170, 62));
}

// A dialog sets up its panels before it is shown: the controls it will show are cut out
// already, or the panel paints over whichever of them paints first.
TEST_F(PanelTest, CutsOutItsControlsBeforeTheDialogIsShown)
{
    HWND panelWindow = parent.Add("static", "", SS_LEFT, 20, 20, 200, 100);
    parent.Add("edit", "", WS_BORDER, 40, 50, 120, 24);
    // Under a hidden parent IsWindowVisible is false for every child, so the cut-outs have to go
    // by the control's own visible style.
    ShowWindow(parent, SW_HIDE);
    CNyxPanel panel;
    ASSERT_TRUE(panel.SubclassWindow(panelWindow));
    panel.UpdateClipRegion();
    ASSERT_EQ(1u, panel.GetCutOuts().size());
    // The edit at 40, 50 with a size of 120 x 24, less the panel's origin of 20, 20.
    RECT cut = panel.GetCutOuts()[0], expected = {20, 30, 140, 54};
    EXPECT_TRUE(EqualRect(&expected, &cut));
}

TEST_F(PanelTest, GivesItsBrushOnlyToControlsInsideIt)
{
    HWND panelWindow = parent.Add("static", "", SS_LEFT, 20, 20, 200, 100);
    HWND inside = parent.Add("static", "in", SS_LEFT, 30, 30, 80, 20);
    // Reaches to x = 270 while the panel ends at 220, so it lies only partly on the panel and gets
    // no brush.
    HWND across = parent.Add("edit", "", WS_BORDER, 150, 50, 120, 24);
    HWND touching = parent.Add("static", "edge", SS_LEFT, 20, 100, 200, 20);
    CNyxPanel panel;
    ASSERT_TRUE(panel.SubclassWindow(panelWindow));
    panel.SetColours(kGreen, kGrey);
    HBRUSH brush = nullptr;
    ASSERT_TRUE(panel.GetChildBrush(inside, &brush));
    EXPECT_EQ(kGreen, BrushColour(brush));
    EXPECT_TRUE(panel.GetChildBrush(touching, &brush));  // its edges lie on the panel's
    // Cleared to show that a refused call leaves the caller's brush as it was.
    brush = nullptr;
    EXPECT_FALSE(panel.GetChildBrush(across, &brush));
    EXPECT_EQ(nullptr, brush);
    EXPECT_FALSE(panel.GetChildBrush(nullptr, &brush));
}

TEST_F(PanelTest, FitsAroundControlsWithTheMargin)
{
    HWND panelWindow = parent.Add("static", "", SS_LEFT, 0, 0, 10, 10);
    HWND label = parent.Add("static", "Label", SS_LEFT, 40, 30, 60, 16, 501);
    HWND edit = parent.Add("edit", "", WS_BORDER, 110, 60, 100, 24, 502);
    HWND picture = parent.Add("static", "", SS_BLACKRECT, 50, 70, 20, 20, 503);
    CNyxPanel panel;
    ASSERT_TRUE(panel.SubclassWindow(panelWindow));
    // The three controls together span 40, 30 to 210, 90; a margin of 8 on each side gives 32, 22
    // to 218, 98. The closing nullptr adds nothing to the rectangle.
    panel.FitAroundControls(8, true, label, edit, picture, nullptr);
    RECT placed = InParent(panelWindow), expected = {32, 22, 218, 98};
    EXPECT_TRUE(EqualRect(&expected, &placed)) << placed.left << "," << placed.top << "," << placed.right << ","
                                                 << placed.bottom;
    // Only the text static became bold.
    HFONT bold = CNyxPanel::FitBoldFont(parent);
    // Compares handles, not looks: the label must hold the very font that FitBoldFont returns. The
    // edit and the black rectangle, a static without text, keep theirs.
    EXPECT_EQ(bold, (HFONT)SendMessageA(label, WM_GETFONT, 0, 0));
    EXPECT_NE(bold, (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0));
    EXPECT_NE(bold, (HFONT)SendMessageA(picture, WM_GETFONT, 0, 0));
    LOGFONTA face = {};
    GetObjectA(bold, sizeof face, &face);
    EXPECT_EQ(FW_BOLD, face.lfWeight);

    HWND other = parent.Add("static", "Other", SS_LEFT, 40, 120, 60, 16, 504);
    // Here the id chooses the bold control, so the edit (502) gets the font and the text static
    // does not. With a margin of 0 the panel is exactly the union: 40, 60 to 210, 136.
    panel.FitAroundControlsBoldId(0, 502, other, edit);
    placed = InParent(panelWindow);
    RECT second = {40, 60, 210, 136};
    EXPECT_TRUE(EqualRect(&second, &placed));
    EXPECT_EQ(bold, (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0));
    EXPECT_NE(bold, (HFONT)SendMessageA(other, WM_GETFONT, 0, 0));
}

TEST_F(PanelTest, ExtendsToAWindowAndMatchesWidths)
{
    HWND panelWindow = parent.Add("static", "", SS_LEFT, 20, 30, 50, 40);
    HWND target = parent.Add("static", "", SS_LEFT, 100, 90, 80, 50);
    CNyxPanel panel;
    ASSERT_TRUE(panel.SubclassWindow(panelWindow));
    // The top left corner stays at 20, 30; only the right and bottom edges move, to the target's
    // 100 + 80 = 180 and 90 + 50 = 140.
    panel.ExtendToWindow(target);
    RECT placed = InParent(panelWindow), extended = {20, 30, 180, 140};
    EXPECT_TRUE(EqualRect(&extended, &placed));
    // Takes the panel to the parent's left top corner and its full width, keeping the height of
    // 140 - 30 = 110.
    panel.MatchWidth(parent);
    placed = InParent(panelWindow);
    RECT matched = {0, 0, 320, 110};
    EXPECT_TRUE(EqualRect(&matched, &placed));
}

TEST(PanelDrawing, PlainPanelShadowAndBand)
{
    // The panel has no window in this test: DrawPanel works from the DC, the rectangle and the
    // panel's settings alone.
    ui::OffscreenDC buffer(nullptr, 100, 60);
    CNyxPanel panel;
    panel.SetColours(kGreen, kGrey);
    DrawInto(panel, buffer);
    EXPECT_EQ(RGB(0, 0, 0), buffer.Pixel(50, 30)) << "neither switch: nothing drawn";

    panel.SetTopShadow(true);
    DrawInto(panel, buffer);
    // With the shadow on, the white line lies on row 1 between two black rows, and the fill shows
    // further down.
    EXPECT_EQ(RGB(0, 0, 0), buffer.Pixel(50, 0));
    EXPECT_EQ(RGB(255, 255, 255), buffer.Pixel(50, 1));
    EXPECT_EQ(RGB(0, 0, 0), buffer.Pixel(50, 2));
    EXPECT_EQ(kGreen, buffer.Pixel(50, 30));

    panel.SetTopShadow(false);
    panel.SetBottomBand(true);
    DrawInto(panel, buffer);
    EXPECT_EQ(kGreen, buffer.Pixel(50, 10));
    // In a buffer 60 high the band's lines fall on rows 50 to 52, its white one on 51.
    EXPECT_EQ(RGB(0, 0, 0), buffer.Pixel(50, 50));
    EXPECT_EQ(RGB(255, 255, 255), buffer.Pixel(50, 51));
    EXPECT_EQ(RGB(0, 0, 0), buffer.Pixel(50, 52));
}

TEST(PanelDrawing, FramePanelCutsItsTopLeftCorner)
{
    ui::OffscreenDC buffer(nullptr, 200, 80);
    CFramePanel panel;
    // The first colour fills the frame, the second shows outside its outline: at the cut corner
    // and in the outermost column at x = 0.
    panel.SetColours(RGB(255, 255, 255), kGrey);
    panel.SetBorderColour(kBorder);
    DrawInto(panel, buffer);
    EXPECT_EQ(RGB(255, 255, 255), buffer.Pixel(100, 40));
    EXPECT_EQ(kGrey, buffer.Pixel(6, 6)) << "the curve cuts the corner";
    EXPECT_EQ(kBorder, buffer.Pixel(100, 1)) << "the border along the top, half of it under the fill";
    EXPECT_EQ(kGrey, buffer.Pixel(0, 40));
}

TEST(PanelDrawing, CaptionPanelStandsItsCaptionInATab)
{
    skintest::ParentWindow parent(300, 200);
    HWND window = parent.Add("static", "Message", SS_LEFT | WS_BORDER, 10, 10, 200, 100);
    CCaptionPanel panel;
    ASSERT_TRUE(panel.SubclassWindow(window));
    // Taking over the window removes WS_BORDER, so Windows draws no frame of its own around the
    // panel's.
    EXPECT_EQ(0, GetWindowLongPtrA(window, GWL_STYLE) & WS_BORDER);
    ASSERT_NE(nullptr, CCaptionPanel::CaptionFont());
    panel.SetColours(RGB(255, 255, 255), kGrey);
    panel.SetBorderColour(kBorder);
    ui::OffscreenDC buffer(nullptr, 200, 100);
    DrawInto(panel, buffer);
    EXPECT_EQ(RGB(255, 255, 255), buffer.Pixel(100, 60));
    EXPECT_EQ(RGB(255, 255, 255), buffer.Pixel(180, 8)) << "right of the tab the section reaches the top";
    EXPECT_EQ(kGrey, buffer.Pixel(1, 1));
    EXPECT_EQ(kBorder, buffer.Pixel(150, 1));
}

// The tab grows with its caption and its curve begins after the caption's last letter; a
// caption wider than the panel allows ends in "..." and the panel's tooltip holds it whole.
TEST(PanelDrawing, CaptionPanelsTabHoldsItsWholeCaptionOrCutsItWithDots)
{
    skintest::ParentWindow parent(400, 200);
    // The same caption is whole at 300 pixels and cut at 150, so the panel's width decides. An
    // empty caption is neither cut nor given a tooltip.
    struct Case {
        const char* caption;
        int width;  // of the panel
        bool cut;
    } cases[] = {
        {"Message", 200, false},
        {"Connecting to server 127.0.0.1:18777", 300, false},
        {"Connecting to server 127.0.0.1:18777", 150, true},
        {"Connecting to server notifications.head-office.example.org:18777", 300, true},
        {"", 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        HWND window = parent.Add("static", c.caption, SS_LEFT, 10, 10, c.width, 100);
        CCaptionPanel panel;
        ASSERT_TRUE(panel.SubclassWindow(window));
        panel.SetColours(RGB(255, 255, 255), kGrey);
        panel.SetBorderColour(kBorder);
        ui::OffscreenDC buffer(nullptr, c.width, 100);
        DrawInto(panel, buffer);
        RECT rect = buffer.Rect();
        // Laid out with the same DC and rectangle as the drawing, so the tab's measures fit the
        // pixels checked below.
        CCaptionPanel::Tab tab = panel.LayOutTab(buffer, rect);
        EXPECT_EQ(c.cut, tab.cut);
        EXPECT_EQ(c.cut, panel.IsCaptionCut());
        std::string caption = c.caption;
        if (c.cut) {
            // At least one letter must stand before the dots; the assertion also keeps size() - 3
            // below from wrapping round on a short text.
            ASSERT_GT(tab.shown.size(), 3u);
            EXPECT_EQ("...", tab.shown.substr(tab.shown.size() - 3));
            EXPECT_EQ(caption.substr(0, tab.shown.size() - 3), tab.shown.substr(0, tab.shown.size() - 3));
            // For the panel 150 wide the curve may begin at 117 at the latest: 117 + 20 = 150 -
            // 13.
            EXPECT_LE(tab.curveLeft + 20, c.width - 13) << "the tab runs past the top right corner";
            ASSERT_TRUE(panel.TooltipWindow());
            EXPECT_EQ(caption, uidriver::TooltipText(window));
        } else {
            EXPECT_EQ(caption, tab.shown);
            EXPECT_EQ("", uidriver::TooltipText(window));
        }
        // The caption stands on the second colour above the section, all its black letters
        // left of the curve, after which the section rises to the top.
        int middle = tab.text.cy / 2;
        EXPECT_EQ(kGrey, buffer.Pixel(tab.curveLeft - 1, middle));
        // Scans the whole height of the text from the curve to the right edge. As the buffer began
        // black, this also demands that the panel has painted each of these pixels.
        for (int x = tab.curveLeft; x < c.width; ++x) {
            for (int y = 0; y < tab.text.cy; ++y)
                ASSERT_NE(RGB(0, 0, 0), buffer.Pixel(x, y)) << "a letter at " << x << "," << y;
        }
        if (*c.caption) {
            EXPECT_EQ(RGB(255, 255, 255), buffer.Pixel(tab.curveLeft + 22, middle)) << "right of the curve: the section";
        }
        // A longer caption set later is laid out anew: the tooltip follows.
        if (!c.cut && c.width == 200 && *c.caption) {
            // Only the "Message" case gets here. Nothing is drawn between setting the text and the
            // checks, so the change of text alone must bring the cut and the tooltip up to date.
            std::string longer = std::string(60, 'W');
            SetWindowTextA(window, longer.c_str());
            EXPECT_TRUE(panel.IsCaptionCut());
            EXPECT_EQ(longer, uidriver::TooltipText(window));
        }
        // The window goes before the panel object, whose destructor runs at the end of the round
        // with its window already destroyed.
        DestroyWindow(window);
    }
}

TEST(PanelObjects, CreatedByClassName)
{
    for (const char* name : {"CNyxPanel", "CFramePanel", "CCaptionPanel", "CHeaderPanel"}) {
        // The object comes back as a base pointer that owns it; its own class name shows that the
        // right derived class was made.
        std::unique_ptr<CNyxPanel> panel = CNyxPanel::CreateObject(name);
        ASSERT_TRUE(panel != nullptr) << name;
        EXPECT_STREQ(name, panel->GetRuntimeClassName());
    }
    // A name that belongs to no panel, even if the kit has such a control, and a null name both
    // give an empty pointer.
    EXPECT_TRUE(CNyxPanel::CreateObject("CSkinButton") == nullptr);
    EXPECT_TRUE(CNyxPanel::CreateObject(nullptr) == nullptr);
}

TEST_F(PanelTest, GroupFrameLetsTheMouseThroughAndHandsOnItsFocus)
{
    HWND frameWindow = parent.Add("button", "Group", BS_GROUPBOX, 10, 10, 200, 100, 600);
    HWND ok = parent.Add("button", "OK", BS_PUSHBUTTON | WS_TABSTOP, 220, 150, 80, 24, IDOK);
    HWND editWindow = parent.Add("edit", "", WS_BORDER | WS_TABSTOP, 30, 40, 100, 24, 601);
    CGroupFrameButton frame;
    CTransparentEdit edit;
    ASSERT_TRUE(frame.SubclassWindow(frameWindow));
    ASSERT_TRUE(edit.SubclassWindow(editWindow));
    // HTTRANSPARENT makes Windows offer the mouse to the window beneath in the same thread, so
    // controls inside the frame get their clicks.
    EXPECT_EQ(HTTRANSPARENT, SendMessageA(frameWindow, WM_NCHITTEST, 0, MAKELPARAM(60, 60)));
    EXPECT_EQ(HTTRANSPARENT, SendMessageA(editWindow, WM_NCHITTEST, 0, MAKELPARAM(60, 60)));
    EXPECT_EQ(DLGC_STATIC, SendMessageA(frameWindow, WM_GETDLGCODE, 0, 0));
    SetForegroundWindow(parent);
    // The frame does not keep the focus: it passes it to the sibling with the id IDOK.
    SetFocus(frameWindow);
    EXPECT_EQ(ok, GetFocus());
    // Without an OK button the focus goes on in tab order.
    DestroyWindow(ok);
    // With that button destroyed, the edit is the remaining tab stop and receives the focus.
    SetFocus(frameWindow);
    EXPECT_EQ(editWindow, GetFocus());
}
