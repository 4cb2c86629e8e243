// The skinned dialog with one of each control (SkinTestDialog), created in this process:
// its background and child colours, the header's buttons and their commands, check boxes
// clicked through the dialog, the combo box's white list, and a picture of it all.
#include <gtest/gtest.h>

#include <windows.h>

#include "ChildProcess.h"
#include "SkinTestDialog.h"
#include "SkinTestWindows.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UiDriver.h"
#include "skintest.h"

namespace {

ui::GdiPlusSession g_gdiplus;

COLORREF BrushColour(HBRUSH brush)
{
    LOGBRUSH info = {};
    GetObjectA(brush, sizeof info, &info);
    return info.lbColor;
}

class SkinDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        skintest::InitControls();
        ASSERT_TRUE(dialog.Create());
        ShowWindow(dialog, SW_SHOW);
        skintest::Pump();
    }
    void TearDown() override
    {
        if (dialog.IsWindow())
            DestroyWindow(dialog);
    }
    RECT InHeader(HWND button) const
    {
        RECT rect;
        GetWindowRect(button, &rect);
        MapWindowPoints(HWND_DESKTOP, dialog.header, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    SkinTestDialog dialog;
};

}  // namespace

TEST_F(SkinDialogTest, BackgroundIsLightGreyAndControlsOnPanelsTakeTheirBrush)
{
    EXPECT_EQ(RGB(0xF5, 0xF5, 0xF5), BrushColour(dialog.BackgroundBrush()));
    RECT client = dialog.GetClientRect();
    EXPECT_EQ(RGB(0xF5, 0xF5, 0xF5), skintest::ScreenPixel(dialog, 3, client.bottom - 3));

    HDC dc = GetDC(dialog);
    HWND label = dialog.GetItem(IDC_CAPTION_LABEL);
    HBRUSH onPanel = (HBRUSH)SendMessageA(dialog, WM_CTLCOLORSTATIC, (WPARAM)dc, (LPARAM)label);
    EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), BrushColour(onPanel));
    EXPECT_EQ(TRANSPARENT, GetBkMode(dc));
    HBRUSH outside = (HBRUSH)SendMessageA(dialog, WM_CTLCOLORBTN, (WPARAM)dc, (LPARAM)dialog.GetItem(IDOK));
    EXPECT_EQ(dialog.BackgroundBrush(), outside);
    ReleaseDC(dialog, dc);
}

TEST_F(SkinDialogTest, HeaderButtonsStandInARowAndTheRightOneAtTheEnd)
{
    const auto& buttons = dialog.header.GetButtons();
    ASSERT_EQ(3u, buttons.size());
    int x = CHeaderPanel::kLeftMargin;
    for (const auto& button : buttons) {
        RECT rect = InHeader(*button);
        EXPECT_EQ(x, rect.left);
        EXPECT_EQ(CHeaderPanel::kTopMargin, rect.top);
        EXPECT_EQ(CHeaderPanel::kButtonHeight + 24, rect.bottom - rect.top);
        EXPECT_EQ(button->IdealWidth(), rect.right - rect.left);
        EXPECT_FALSE(button->IsFlat());
        x = rect.right;
    }
    CHeaderButton* right = dialog.header.GetRightButton();
    ASSERT_TRUE(right != nullptr);
    EXPECT_TRUE(right->IsFlat());
    RECT rect = InHeader(*right), header = dialog.header.GetClientRect();
    EXPECT_EQ(header.right - 10, rect.right);
    EXPECT_EQ(CHeaderPanel::kTopMargin, rect.top);
    EXPECT_EQ(16, rect.bottom - rect.top);
    EXPECT_EQ(dialog.GetClientRect().right, header.right) << "the header spans the dialog";
    EXPECT_TRUE(dialog.header.HasLogo());
}

TEST_F(SkinDialogTest, HeaderButtonCommandsReachTheDialog)
{
    const auto& buttons = dialog.header.GetButtons();
    ASSERT_EQ(3u, buttons.size());
    SendMessageA(*buttons[1], BM_CLICK, 0, 0);
    skintest::Pump();
    EXPECT_EQ(IDC_HEADER_TWO, dialog.lastCommand);
    SendMessageA(*dialog.header.GetRightButton(), BM_CLICK, 0, 0);
    skintest::Pump();
    EXPECT_EQ(IDC_HEADER_ABOUT, dialog.lastCommand);
}

TEST_F(SkinDialogTest, CheckBoxClicksReachTheDialogWithTheNewState)
{
    EXPECT_TRUE(dialog.IsItemChecked(IDC_ALWAYS));
    SendMessageA(dialog.GetItem(IDC_ALWAYS), BM_CLICK, 0, 0);
    skintest::Pump();
    EXPECT_EQ(IDC_ALWAYS, dialog.lastCommand);
    EXPECT_FALSE(dialog.IsItemChecked(IDC_ALWAYS));
    dialog.CheckItem(IDC_ALWAYS, true);
    EXPECT_TRUE(dialog.IsItemChecked(IDC_ALWAYS));
}

TEST_F(SkinDialogTest, ComboListIsWhite)
{
    HDC dc = GetDC(dialog);
    HBRUSH brush = (HBRUSH)SendMessageA(dialog.combo, WM_CTLCOLORLISTBOX, (WPARAM)dc, 0);
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), (HGDIOBJ)brush);
    EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), GetBkColor(dc));
    ReleaseDC(dialog, dc);
}

TEST_F(SkinDialogTest, OwnerDrawnControlsAreDrawnThroughTheDialog)
{
    // The send button's WM_DRAWITEM goes to the dialog, which hands it back: its green
    // shape shows on the screen.
    RECT rect = dialog.send.GetRectInParent();
    COLORREF middle = skintest::ScreenPixel(dialog, (rect.left + rect.right) / 2 + 30, (rect.top + rect.bottom) / 2);
    EXPECT_GT(GetGValue(middle), GetRValue(middle) + 30);
}

// A picture of the dialog as a user sees it: skintestdialog.exe on the display, saved
// from the screen.
TEST(SkinDialogPicture, SavesThePicture)
{
    ChildProcess program;
    ASSERT_TRUE(program.Start("\"" + ProgramFolder() + "skintestdialog.exe\"", ChildOptions{"", ChildOutput::None}));
    uidriver::WindowQuery query;
    query.title = "Skin Controls";
    query.processId = program.Id();
    HWND window = uidriver::WaitForWindow(query, 30000);
    ASSERT_TRUE(window != nullptr);
    Sleep(1500);  // painted, and on the screen
    TempFolder folder;
    std::string path = folder.File("skin-controls.png");
    int width = 0, height = 0;
    EXPECT_TRUE(uidriver::SavePicture(window, path, &width, &height));
    EXPECT_GT(width, 300);
    EXPECT_GT(height, 200);
    // For the documentation: ZORB_SKIN_PICTURE names where a copy goes.
    char copy[MAX_PATH] = "";
    if (GetEnvironmentVariableA("ZORB_SKIN_PICTURE", copy, sizeof copy)) {
        EXPECT_TRUE(CopyFileA(path.c_str(), copy, FALSE));
    }
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ((DWORD)IDCANCEL, program.Finish(30000));
}
