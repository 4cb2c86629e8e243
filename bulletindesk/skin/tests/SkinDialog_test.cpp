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

// Fields the operator types into stay white wherever they lie, never the dialog's grey of a
// disabled one; a read-only or disabled edit (which asks as a static) keeps the background.
TEST_F(SkinDialogTest, TypedFieldsAreWhiteOffThePanelsToo)
{
    HDC dc = GetDC(dialog);
    HWND text = dialog.GetItem(IDC_TEXT);
    HBRUSH edit = (HBRUSH)SendMessageA(dialog, WM_CTLCOLOREDIT, (WPARAM)dc, (LPARAM)text);
    EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), BrushColour(edit));
    EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), GetBkColor(dc));
    HBRUSH list = (HBRUSH)SendMessageA(dialog, WM_CTLCOLORLISTBOX, (WPARAM)dc, (LPARAM)text);
    EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), BrushColour(list));
    HBRUSH readOnly = (HBRUSH)SendMessageA(dialog, WM_CTLCOLORSTATIC, (WPARAM)dc, (LPARAM)text);
    EXPECT_EQ(dialog.BackgroundBrush(), readOnly);
    ReleaseDC(dialog, dc);
}

// A skinned button is still a push button to the dialog manager: focused, it becomes the
// one Enter presses, and stays owner-drawn through the dialog's change of its style.
TEST_F(SkinDialogTest, SkinnedButtonBecomesTheDefaultWhenFocused)
{
    HWND cancel = dialog.GetItem(IDCANCEL);
    EXPECT_EQ(DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON, (int)SendMessageA(cancel, WM_GETDLGCODE, 0, 0));
    SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)cancel, TRUE);
    skintest::Pump();
    EXPECT_EQ(DLGC_BUTTON | DLGC_DEFPUSHBUTTON, (int)SendMessageA(cancel, WM_GETDLGCODE, 0, 0));
    EXPECT_EQ(BS_OWNERDRAW, GetWindowLongPtrA(cancel, GWL_STYLE) & BS_TYPEMASK);
    // Away from it, Enter goes to the dialog's own default again.
    SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)dialog.GetItem(IDC_TEXT), TRUE);
    skintest::Pump();
    EXPECT_EQ(DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON, (int)SendMessageA(cancel, WM_GETDLGCODE, 0, 0));
    SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)dialog.GetItem(IDOK), TRUE);
    skintest::Pump();
    EXPECT_EQ(DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON, (int)SendMessageA(cancel, WM_GETDLGCODE, 0, 0));
    EXPECT_EQ(BS_OWNERDRAW, GetWindowLongPtrA(cancel, GWL_STYLE) & BS_TYPEMASK);
}

// Every control of the kit marks its window with its class's name, which another program
// reads (the console's tests tell the kit's controls from plain ones by it).
TEST_F(SkinDialogTest, ControlsAreMarkedWithTheirClassNames)
{
    struct Mark {
        HWND window;
        const char* name;
    };
    const Mark marks[] = {
        {dialog.send, "CSkinButton"},       {dialog.always, "CSkinCheckBox"},   {dialog.combo, "CSkinComboBox"},
        {dialog.messagePanel, "CCaptionPanel"}, {dialog.buttonsPanel, "CFramePanel"}, {dialog.header, "CHeaderPanel"},
        {dialog.status, "CStatusButton"},   {dialog.icons, "CIconLabel"},       {dialog.preview, "CCaptionPreview"},
        {dialog.banner, "CBitmapStatic"},
    };
    for (const Mark& mark : marks) {
        EXPECT_TRUE(CSkinControl::IsSkinClass(mark.window, mark.name)) << mark.name;
        EXPECT_FALSE(CSkinControl::IsSkinClass(mark.window, "CNoSuchControl")) << mark.name;
    }
    EXPECT_FALSE(CSkinControl::IsSkinClass(dialog.GetItem(IDOK), "CSkinButton")) << "a plain button";
    EXPECT_TRUE(CSkinControl::IsSkinClass(*dialog.header.GetButtons()[0], "CHeaderButton"));
}
