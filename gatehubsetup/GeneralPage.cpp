/*
 * Loads the stored settings into the controls, notes changes and writes the values back on save.
 * The list control itself holds the listen addresses: LoadSettings splits the stored text into
 * rows, OnAdd, OnEdit and OnDelete change them, and BuildListenIPs joins them again for SavePage.
 * CListenAddressDlg supplies the address and port for OnAdd and OnEdit, which ask FindRow for a
 * duplicate before they touch the list. The chosen radio button decides which group of controls is
 * enabled and which listen mode is saved.
 */
#include "GeneralPage.h"

#include <string.h>

#include <shlobj.h>

#include "IpAddress.h"
#include "Resources.h"
#include "SetupRegistry.h"
#include "dbcs.h"
#include "resource.h"

namespace {

// WatchedEdits hands this out as a bare pointer, so a 0 marks its end; the two arrays below are
// walked by range loops and need none.
const int kWatched[] = {IDC_WEB_PORT, IDC_CMPI, IDC_LOG_PATH, IDC_LOG_SIZE, 0};
const int kPortControls[] = {IDC_PORT_LABEL, IDC_WEB_PORT, IDC_PORT_EXAMPLE};
const int kListControls[] = {IDC_ADDRESS_LIST, IDC_ADDRESS_ADD, IDC_ADDRESS_DELETE, IDC_ADDRESS_EDIT};
const char kDuplicateAddress[] = "Specified IP address/port already exists!";

// Splits at every separator that is a whole character (double-byte aware).
std::vector<std::string> SplitAt(const std::string& text, const char* separators)
{
    // "a:1;b:2" with ",;" gives "a:1" and "b:2". Empty text gives one empty piece, and so does a
    // separator at the end, so callers must expect empty pieces.
    std::vector<std::string> pieces;
    std::string piece;
    for (const char* p = text.c_str(); *p;) {
        // A lead byte that is the last byte of the text counts as one byte; taking two would step
        // over the terminator and read on.
        int length = DbcsIsLeadByte((unsigned char)*p) && p[1] ? 2 : 1;
        if (length == 1 && strchr(separators, *p)) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece.append(p, length);
        }
        p += length;
    }
    pieces.push_back(piece);
    return pieces;
}

}  // namespace

CListenAddressDlg::CListenAddressDlg(const std::string& address, int port)
    : Dialog(IDD_LISTEN_ADDRESS), m_address(address), m_port(port)
{
}

bool CListenAddressDlg::OnInitDialog()
{
    CenterOnOwner();
    // Five characters still admit numbers up to 99999, so OnOK checks the range as well: 70000 can
    // be typed but is refused there.
    SendItemMessage(IDC_LISTEN_PORT, EM_LIMITTEXT, 5);
    ui::IpAddress(GetItem(IDC_ADDRESS)).SetAddressText(m_address);
    SetItemInt(IDC_LISTEN_PORT, m_port);
    return true;
}

void CListenAddressDlg::OnOK()
{
    int port = m_port;
    if (!GetItemInt(IDC_LISTEN_PORT, &port)) {
        MessageBeep(MB_OK);
        FocusItem(IDC_LISTEN_PORT);
        port = 0;
    } else {
        m_address = ui::IpAddress(GetItem(IDC_ADDRESS)).GetAddressText();
    }
    m_port = port;
    if (!IsUsableAddress(m_address)) {
        ShowError(m_hwnd, ui::LoadResString(IDS_BAD_ADDRESS));
        FocusItem(IDC_ADDRESS);
        return;
    }
    if (m_port <= 0 || m_port > 65535) {
        ShowError(m_hwnd, ui::LoadResString(IDS_BAD_PORT));
        FocusItem(IDC_LISTEN_PORT);
        return;
    }
    EndDialog(IDOK);
}

CGeneralPage::CGeneralPage()
    : CSetupPage(IDD_GENERAL, "General", 2483, true, 0),
      m_webPort(SettingDefaultText(GS_WEB_PORT)),
      m_cmpi(SettingDefaultInt(GS_CMPI)),
      m_logPath(SettingDefaultText(GS_LOG_FILE_PATH)),
      m_logSize(SettingDefaultInt(GS_LOG_FILE_SIZE))
{
}

const int* CGeneralPage::WatchedEdits() const
{
    return kWatched;
}

void CGeneralPage::InitPage()
{
    // The list must be attached and have its columns before LoadSettings, which inserts the rows
    // and sets the text of column 1.
    m_list.Attach(GetItem(IDC_ADDRESS_LIST));
    m_list.InsertColumn(0, ui::LoadResString(IDS_ADDRESS_COLUMN).c_str(), 130);
    m_list.InsertColumn(1, ui::LoadResString(IDS_PORT_COLUMN).c_str(), 70);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LoadSettings();
    SetItemText(IDC_WEB_PORT, m_webPort);
    SetItemInt(IDC_CMPI, m_cmpi);
    SetItemText(IDC_LOG_PATH, m_logPath);
    SetItemInt(IDC_LOG_SIZE, m_logSize);
    m_chosenRadio = m_listenMode != 0 ? IDC_LISTEN_SPECIFIED : IDC_LISTEN_ALL;
    // Comes before EnableForMode, which reads the state of the radio button and not m_listenMode.
    CheckItem(m_chosenRadio, true);
    EnableForMode();
    SendItemMessage(IDC_WEB_PORT, EM_LIMITTEXT, 127);
    SendItemMessage(IDC_CMPI, EM_LIMITTEXT, 8);
    SendItemMessage(IDC_LOG_PATH, EM_LIMITTEXT, 259);
    SendItemMessage(IDC_LOG_SIZE, EM_LIMITTEXT, 6);
}

void CGeneralPage::LoadSettings()
{
    m_listenMode = ReadSettingInt(GS_LISTEN_MODE);
    std::string webPort = ReadSettingText(GS_WEB_PORT, "");
    // An empty stored port leaves the constructor's default in m_webPort, so the field does not
    // come up blank.
    if (!webPort.empty())
        m_webPort = webPort;
    else if (m_listenMode == 0)
        MarkChanged();  // so that OK writes the default
    std::string listenIps = ReadSettingText(GS_LISTEN_IPS);
    if (!listenIps.empty()) {
        for (std::string piece : SplitAt(listenIps, ",;")) {
            if (piece.size() > 99)
                piece.resize(99);
            const char* colon = DbcsStrChr(piece.c_str(), ':');
            // A piece without a colon, such as the empty one after a trailing comma, makes no row.
            if (!colon)
                continue;
            size_t at = colon - piece.c_str();
            int row = m_list.InsertItem(m_list.GetItemCount(), piece.substr(0, at).c_str());
            m_list.SetItemText(row, 1, piece.substr(at + 1).c_str());
        }
    }
    m_cmpi = ReadSettingInt(GS_CMPI);
    m_logPath = ReadSettingText(GS_LOG_FILE_PATH);
    m_logSize = ReadSettingInt(GS_LOG_FILE_SIZE);
}

void CGeneralPage::EnableForMode()
{
    bool all = IsItemChecked(IDC_LISTEN_ALL);
    for (int id : kPortControls)
        EnableItem(id, all);
    for (int id : kListControls)
        EnableItem(id, !all);
}

bool CGeneralPage::OnCommand(int id, int code, HWND control)
{
    switch (id) {
    case IDC_LISTEN_ALL:
    case IDC_LISTEN_SPECIFIED:
        // A click on the button already chosen changes nothing, so it must not mark the page as
        // changed.
        if (code == BN_CLICKED && id != m_chosenRadio) {
            // The port fields lie between the two buttons: the group is kept by hand.
            CheckRadioButton(m_hwnd, IDC_LISTEN_ALL, IDC_LISTEN_SPECIFIED, id);
            // Must follow CheckRadioButton, since it takes the mode from the button now checked.
            EnableForMode();
            m_chosenRadio = id;
            MarkChanged();
        }
        return true;
    case IDC_LOG_BROWSE:
        OnBrowse();
        return true;
    case IDC_ADDRESS_ADD:
        OnAdd();
        return true;
    case IDC_ADDRESS_DELETE:
        OnDelete();
        return true;
    case IDC_ADDRESS_EDIT:
        OnEdit();
        return true;
    }
    return CSetupPage::OnCommand(id, code, control);
}

int CGeneralPage::FindRow(const std::string& address, const std::string& port) const
{
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        // Addresses are compared without regard to case, ports as exact text; callers therefore
        // pass the port as std::to_string writes it, without blanks or leading zeros.
        if (DbcsStrICmp(m_list.GetItemText(row, 0).c_str(), address.c_str()) == 0 && m_list.GetItemText(row, 1) == port)
            return row;
    }
    return -1;
}

void CGeneralPage::OnAdd()
{
    CListenAddressDlg dialog("", 443);
    if (dialog.DoModal(m_hwnd) != IDOK)
        return;
    std::string port = std::to_string(dialog.Port());
    // The same address may appear again with another port; only the pair has to be unique.
    if (FindRow(dialog.Address(), port) >= 0) {
        ShowWarning(m_hwnd, kDuplicateAddress);
        return;
    }
    int row = m_list.InsertItem(m_list.GetItemCount(), dialog.Address().c_str());
    m_list.SetItemText(row, 1, port.c_str());
    MarkChanged();
}

void CGeneralPage::OnDelete()
{
    // Every search starts again from -1 because a deletion moves the later rows up by one. With
    // rows 1 and 2 selected, deleting row 1 turns row 2 into row 1, which the next search finds.
    for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(-1, LVNI_SELECTED)) {
        m_list.DeleteItem(row);
        MarkChanged();
    }
}

void CGeneralPage::OnEdit()
{
    // With several rows selected, the first one is edited.
    int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0)
        return;
    CListenAddressDlg dialog(m_list.GetItemText(row, 0), ParseDecimalSetting(m_list.GetItemText(row, 1).c_str()));
    if (dialog.DoModal(m_hwnd) != IDOK)
        return;
    std::string port = std::to_string(dialog.Port());
    int match = FindRow(dialog.Address(), port);
    // A match with the edited row itself means that the pair is the same as before, so the dialog
    // ends without a warning and without marking a change. A match with another row is a
    // duplicate, and the edited row keeps its old values.
    if (match >= 0) {
        if (match != row)
            ShowWarning(m_hwnd, kDuplicateAddress);
        return;
    }
    m_list.SetItemText(row, 0, dialog.Address().c_str());
    m_list.SetItemText(row, 1, port.c_str());
    MarkChanged();
}

void CGeneralPage::OnBrowse()
{
    // Kept in a local because lpszTitle only points at its characters, which must live until the
    // browse dialog returns.
    std::string title = ui::LoadResString(IDS_CHOOSE_LOG_FOLDER);
    BROWSEINFOA browse = {};
    browse.hwndOwner = m_hwnd;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&browse);
    if (!chosen)
        return;
    char path[MAX_PATH] = "";
    // When the chosen item gives no file system path, the edit keeps its text; the item list is
    // the caller's to free in either case.
    if (SHGetPathFromIDListA(chosen, path))
        SetItemText(IDC_LOG_PATH, path);
    CoTaskMemFree(chosen);
}

std::string CGeneralPage::BuildListenIPs() const
{
    std::string text;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (row > 0)
            text += ',';
        text += m_list.GetItemText(row, 0) + ":" + m_list.GetItemText(row, 1);
    }
    return text;
}

bool CGeneralPage::SavePage()
{
    m_listenMode = IsItemChecked(IDC_LISTEN_SPECIFIED) ? 1 : 0;
    m_webPort = GetItemText(IDC_WEB_PORT);
    FieldReader reader(*this);
    reader.Int(IDC_CMPI, &m_cmpi);
    reader.Text(IDC_LOG_PATH, &m_logPath);
    reader.Int(IDC_LOG_SIZE, &m_logSize);
    // Checked before the first write, so that a refused page leaves the stored settings as they
    // were. The page is selected first, then the field gets the focus.
    if (m_webPort.empty()) {
        ShowError(m_hwnd, ui::LoadResString(IDS_BAD_PORT));
        SelectSelf();
        FocusItem(IDC_WEB_PORT);
        return false;
    }
    WriteSettingInt(GS_LISTEN_MODE, m_listenMode);
    // The port text is stored only when listening on all interfaces, while the address list is
    // stored in both modes and so outlives a switch between them.
    if (m_listenMode == 0)
        WriteSettingText(GS_WEB_PORT, m_webPort);
    WriteSettingText(GS_LISTEN_IPS, BuildListenIPs());
    WriteSettingInt(GS_CMPI, m_cmpi);
    WriteSettingText(GS_LOG_FILE_PATH, m_logPath);
    WriteSettingInt(GS_LOG_FILE_SIZE, m_logSize);
    return true;
}
