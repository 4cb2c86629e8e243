/*
 * Sets up a dialog that shows the skinned controls together. OnInitDialog lets a member object
 * take over each control of the template and fills it with sample content; the panels come after
 * the controls lying on them, since their clip regions are cut around what is there, and are then
 * registered with AddPanel. OnCommand notes the last click in lastCommand, where a test reads it.
 */
#include "SkinTestDialog.h"

#include "Controls.h"
#include "Resources.h"
#include "skintest.h"

namespace {

const COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
const COLORREF kGrey = RGB(0xF5, 0xF5, 0xF5);
const COLORREF kProduct = RGB(0x00, 0x33, 0x99);
const COLORREF kHeading = RGB(0x00, 0x5A, 0xB4);

// Three 16 x 16 squares: blue, green, red, as the recipients' image list has three states.
HIMAGELIST MakeImages()
{
    // The caller owns the list and must destroy it.
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 3, 0);
    const COLORREF colours[] = {RGB(0, 0x70, 0xD0), RGB(0x20, 0xA0, 0x20), RGB(0xC0, 0x20, 0x20)};
    HDC screen = GetDC(nullptr);
    for (COLORREF colour : colours) {
        // Made from the screen's DC: a new memory DC holds a monochrome bitmap, and one compatible
        // with it would lose the colours.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
        HDC dc = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT rect = {0, 0, 16, 16};
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
        // The bitmap must be out of the DC before ImageList_Add can use it. The list copies the
        // picture, so the bitmap is deleted right after.
        SelectObject(dc, old);
        DeleteDC(dc);
        ImageList_Add(images, bitmap, nullptr);
        DeleteObject(bitmap);
    }
    ReleaseDC(nullptr, screen);
    return images;
}

}  // namespace

SkinTestDialog::SkinTestDialog() : CSkinDialog(IDD_SKIN), lastCommand(0), m_images(nullptr) {}

SkinTestDialog::~SkinTestDialog()
{
    // Still null if the dialog was never created.
    if (m_images)
        ImageList_Destroy(m_images);
}

bool SkinTestDialog::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    SetText(ui::LoadResString(IDS_SKIN_TITLE));
    SetSkinColours(kProduct, kHeading);

    header.SubclassDlgItem(IDC_HEADER, m_hwnd);
    header.SetColours(kProduct, kGrey);
    header.MatchWidth(m_hwnd);
    header.AddButton(IDS_HEADER_ONE, IDS_HEADER_TIP, IDC_HEADER_ONE, "CHECKED_PNG", false);
    header.AddButton(IDS_HEADER_TWO, 0, IDC_HEADER_TWO, "UNCHECKED_PNG", false);
    header.AddButton(IDS_HEADER_THREE, IDS_HEADER_TIP, IDC_HEADER_THREE, nullptr, false);
    // The last argument makes this the right-hand button, kept apart from the three in the row.
    header.AddButton(IDS_HEADER_ABOUT, 0, IDC_HEADER_ABOUT, "CHECKED_PNG", true);

    combo.SubclassDlgItem(IDC_COMBO, m_hwnd);
    ui::ComboBox list(combo.Handle());
    list.AddString("Hello");
    list.AddString("Server maintenance tonight");
    list.SetCurSel(0);
    always.SubclassDlgItem(IDC_ALWAYS, m_hwnd);
    always.SetCheck(BST_CHECKED);
    sound.SubclassDlgItem(IDC_SOUND, m_hwnd);

    send.SubclassDlgItem(IDC_SEND, m_hwnd);
    send.SetImage("CHECKED_PNG");
    send.SetBackgroundColour(kWhite);
    send.SetTooltip("Send the notification now");
    schedule.SubclassDlgItem(IDC_SCHEDULE, m_hwnd);
    schedule.SetImage("UNCHECKED_PNG");
    schedule.SetBackgroundColour(kWhite);
    cancel.SubclassDlgItem(IDCANCEL, m_hwnd);

    status.SubclassDlgItem(IDC_STATUS, m_hwnd);
    status.SetColours(RGB(0, 0, 0), kWhite, kWhite);
    status.SetCaption("Hello");
    status.SetCounts(10, 5);
    status.Update();

    m_images = MakeImages();
    icons.SubclassDlgItem(IDC_ICONS, m_hwnd);
    icons.SetImageList(m_images);
    preview.SubclassDlgItem(IDC_PREVIEW, m_hwnd);
    preview.SetBackColour(kProduct, false);
    banner.SubclassDlgItem(IDC_BANNER, m_hwnd);
    group.SubclassDlgItem(IDC_GROUP, m_hwnd);
    text.SubclassDlgItem(IDC_TEXT, m_hwnd);

    messagePanel.SubclassDlgItem(IDC_MESSAGE_PANEL, m_hwnd);
    messagePanel.SetColours(kWhite, kGrey);
    messagePanel.SetBorderColour(kHeading);
    messagePanel.UpdateClipRegion();
    buttonsPanel.SubclassDlgItem(IDC_BUTTONS_PANEL, m_hwnd);
    buttonsPanel.SetColours(kWhite, kGrey);
    buttonsPanel.SetBorderColour(kHeading);
    buttonsPanel.UpdateClipRegion();
    // Comes after the AddButton calls, so the header's buttons are there to be cut out.
    header.UpdateClipRegion();
    AddPanel(&header);
    AddPanel(&messagePanel);
    AddPanel(&buttonsPanel);
    // The focus on OK, as a person leaves it before taking a picture: in the caption's combo
    // box, the first tab stop, its text would show selected.
    FocusItem(IDOK);
    // True would let Windows set the focus to the first tab stop and undo the line above.
    return false;
}

bool SkinTestDialog::OnCommand(int id, int code, HWND control)
{
    // OK and Cancel go on to the base class, so they can still end the dialog; other notification
    // codes, such as a combo box's selection change, go there too.
    if (code == BN_CLICKED && id != IDOK && id != IDCANCEL) {
        lastCommand = id;
        return true;
    }
    return CSkinDialog::OnCommand(id, code, control);
}
