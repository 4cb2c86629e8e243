/*
 * Shows the caller's server list in a two-column list view and carries Add, Edit and Delete
 * through to both the view and the list. A row is tied to its entry by the id stored as its item
 * data, not by position, and OnEdit and OnDelete look the entry up by that id. Selection changes
 * arrive in OnNotify and lead to UpdateButtons, which sets the buttons from the selection and the
 * size of the list. Each accepted change is made in the caller's list at once, so closing the
 * dialog undoes nothing.
 */
#include "ServerSettingsDlg.h"

#include "ConsoleHelp.h"
#include "ConsoleSkin.h"
#include "ConsoleText.h"
#include "ServerEditDlg.h"
#include "resource.h"

namespace {

const int kHelpContext = 2;

}  // namespace

HIMAGELIST CreateServerImageList(int initial, int grow)
{
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, initial, grow);
    HBITMAP strip = (HBITMAP)LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_SERVER_IMAGES), IMAGE_BITMAP,
                                        0, 0, LR_CREATEDIBSECTION);
    // Each 16-pixel-wide slice of the strip becomes one picture, with magenta as the transparent
    // colour. The image list keeps its own copy, so the bitmap can be deleted afterwards. If the
    // bitmap does not load, the list is returned empty.
    if (images && strip)
        ImageList_AddMasked(images, strip, RGB(0xFF, 0x00, 0xFF));
    if (strip)
        DeleteObject(strip);
    return images;
}

CServerSettingsDlg::CServerSettingsDlg(ServerList* servers) : CSkinDialog(IDD_SERVER_SETTINGS), m_servers(servers) {}

CServerSettingsDlg::~CServerSettingsDlg()
{
    if (m_images)
        ImageList_Destroy(m_images);
}

bool CServerSettingsDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_list.Attach(GetItem(IDC_SERVER_SETTINGS_LIST));
    m_images = CreateServerImageList(1, 1);
    m_list.SetImageList(m_images, LVSIL_SMALL);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, ResText(IDS_NAME_COLUMN).c_str(), 80);
    m_list.InsertColumn(1, ResText(IDS_ADDRESS_COLUMN).c_str(), 80);
    for (const CServerEntry& entry : *m_servers) {
        int row = m_list.InsertItem(m_list.GetItemCount(), entry.m_name.c_str(), entry.m_id, 0);
        m_list.SetItemText(row, 1, entry.m_address.c_str());
    }
    // Done once the rows are in, because this value fits a column to its header and contents; it
    // also stretches the last column over the remaining width. The 80 given above is only a
    // starting width.
    for (int column = 0; column < 2; ++column)
        m_list.Send(LVM_SETCOLUMNWIDTH, column, LVSCW_AUTOSIZE_USEHEADER);
    m_skin.Buttons(this, {{IDC_ADD_SERVER, nullptr},
                          {IDC_EDIT_SERVER, nullptr},
                          {IDC_DELETE_SERVER, nullptr},
                          {IDOK, kCancelPicture},
                          {IDC_HELP_BUTTON, nullptr}});
    m_skin.Section<CCaptionPanel>(this, IDC_SERVERS_PANEL);
    m_skin.Section<CFramePanel>(this, IDC_SERVERS_FRAME);
    UpdateButtons();
    CenterOnOwner();
    return true;
}

int CServerSettingsDlg::SelectedRow() const
{
    // The search starts before row 0 and gives -1 when nothing is selected, so 0 is a real
    // selection.
    return m_list.GetNextItem(-1, LVNI_SELECTED);
}

void CServerSettingsDlg::UpdateButtons()
{
    bool selected = SelectedRow() >= 0;
    EnableItem(IDC_EDIT_SERVER, selected);
    EnableItem(IDC_DELETE_SERVER, selected);
    // No more than the list can hold, so that no entry is dropped when it is saved.
    EnableItem(IDC_ADD_SERVER, (int)m_servers->size() < MAX_SERVERS);
}

bool CServerSettingsDlg::OnCommand(int id, int code, HWND control)
{
    if (code != BN_CLICKED)
        return CSkinDialog::OnCommand(id, code, control);
    switch (id) {
    case IDC_ADD_SERVER:
        OnAdd();
        return true;
    case IDC_EDIT_SERVER:
        OnEdit();
        return true;
    case IDC_DELETE_SERVER:
        OnDelete();
        return true;
    case IDC_HELP_BUTTON:
        ShowConsoleHelp(Handle(), kHelpContext);
        return true;
    }
    return CSkinDialog::OnCommand(id, code, control);
}

bool CServerSettingsDlg::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    if (id != IDC_SERVER_SETTINGS_LIST)
        return false;
    if (header->code == LVN_ITEMCHANGED) {
        UpdateButtons();
        return true;
    }
    // A double click on empty space leaves no row selected and opens nothing.
    if (header->code == NM_DBLCLK && SelectedRow() >= 0) {
        OnEdit();
        return true;
    }
    return false;
}

bool CServerSettingsDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result)
{
    if (message == WM_HELP) {
        ShowConsoleHelp(Handle(), kHelpContext);
        *result = TRUE;
        return true;
    }
    return CSkinDialog::OnMessage(message, wParam, lParam, result);
}

void CServerSettingsDlg::OnAdd()
{
    if ((int)m_servers->size() >= MAX_SERVERS)
        return;
    CServerEntry entry;
    CServerEditDlg dialog(&entry, SERVER_EDIT_MODE_ADD);
    if (dialog.DoModal(Handle()) != IDOK)
        return;
    // The id is chosen while the new entry is still outside the list, and set before the entry is
    // copied there and its row is made, so that both carry the same one.
    entry.m_id = UnusedServerId(*m_servers);
    m_servers->push_back(entry);
    int row = m_list.InsertItem(m_list.GetItemCount(), entry.m_name.c_str(), entry.m_id, 0);
    m_list.SetItemText(row, 1, entry.m_address.c_str());
    UpdateButtons();
}

void CServerSettingsDlg::OnEdit()
{
    int row = SelectedRow();
    int index = row < 0 ? -1 : FindServerById(*m_servers, (int)m_list.GetItemData(row));
    if (index < 0)
        return;
    // The list entry is replaced only after OK. The edit dialog leaves the id as it was, so the
    // row's item data still finds the entry.
    CServerEntry copy = (*m_servers)[index];
    CServerEditDlg dialog(&copy, SERVER_EDIT_MODE_EDIT);
    if (dialog.DoModal(Handle()) != IDOK)
        return;
    m_list.SetItemText(row, 0, copy.m_name.c_str());
    m_list.SetItemText(row, 1, copy.m_address.c_str());
    (*m_servers)[index] = copy;
}

void CServerSettingsDlg::OnDelete()
{
    int row = SelectedRow();
    if (row < 0)
        return;
    if (ConsoleMessageBox(Handle(), ResText(IDS_DELETE_SERVER), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The id has to be read before the row is deleted, since its item data goes with it.
    int index = FindServerById(*m_servers, (int)m_list.GetItemData(row));
    m_list.DeleteItem(row);
    if (index >= 0)
        m_servers->erase(m_servers->begin() + index);
    // Called after the erase, so that a list that was at MAX_SERVERS allows Add again.
    UpdateButtons();
}
