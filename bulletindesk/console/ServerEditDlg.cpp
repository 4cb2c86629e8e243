/*
 * Edits one gateway entry in a modal dialog and checks it before OK closes the window. The
 * constructor copies the fields into members, OnInitDialog shows them, and OnOK reads them back,
 * probes the address and then logs the operator in. The result is built in a local copy, so Cancel
 * or a refused login leaves the caller's entry untouched.
 */
#include "ServerEditDlg.h"

#include "ConsoleHelp.h"
#include "ConsoleSkin.h"
#include "ConsoleText.h"
#include "ServerCalls.h"
#include "ServerLoginDlg.h"
#include "resource.h"

namespace {

const int kMaxFieldLength = 128;
const int kMaxPortLength = 5;
const int kHelpContext = 3;

}  // namespace

// The cut is at the first colon: "desk:8080" gives "desk" and "8080", while "desk:" gives an empty
// port, which keeps OK disabled until one is typed.
void SplitServerAddress(const std::string& address, std::string* host, std::string* port)
{
    size_t colon = address.find(':');
    if (colon == std::string::npos) {
        *host = address;
        *port = "443";
    } else {
        *host = address.substr(0, colon);
        *port = address.substr(colon + 1);
    }
}

CServerEditDlg::CServerEditDlg(CServerEntry* entry, int mode)
    : CSkinDialog(IDD_SERVER_EDIT), m_entry(entry), m_mode(mode), m_key(entry->m_key), m_name(entry->m_name)
{
    SplitServerAddress(entry->m_address, &m_host, &m_port);
}

bool CServerEditDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    SetText(ResText(m_mode == SERVER_EDIT_MODE_ADD ? IDS_ADD_SERVER_TITLE : IDS_EDIT_SERVER_TITLE));
    for (int id : {IDC_SERVER_HOST, IDC_SERVER_KEY, IDC_SERVER_NAME})
        SendItemMessage(id, EM_LIMITTEXT, kMaxFieldLength);
    SendItemMessage(IDC_SERVER_PORT, EM_LIMITTEXT, kMaxPortLength);
    SetItemText(IDC_SERVER_HOST, m_host);
    SetItemText(IDC_SERVER_KEY, m_key);
    SetItemText(IDC_SERVER_NAME, m_name);
    SetItemText(IDC_SERVER_PORT, m_port);
    SetItemText(IDC_SERVER_PROGRESS, "");
    m_skin.Buttons(this, {{IDOK, kOkPicture}, {IDCANCEL, kCancelPicture}, {IDC_HELP_BUTTON, nullptr}});
    m_skin.Section<CCaptionPanel>(this, IDC_SERVER_SETTINGS_PANEL);
    UpdateOk();
    CenterOnOwner();
    return true;
}

// The key may stay empty; name, host and port may not.
void CServerEditDlg::UpdateOk()
{
    bool complete = !GetItemText(IDC_SERVER_NAME).empty() && !GetItemText(IDC_SERVER_HOST).empty() &&
                    !GetItemText(IDC_SERVER_PORT).empty();
    EnableItem(IDOK, complete);
}

bool CServerEditDlg::OnCommand(int id, int code, HWND control)
{
    switch (id) {
    case IDC_SERVER_HOST:
    case IDC_SERVER_KEY:
    case IDC_SERVER_NAME:
    case IDC_SERVER_PORT:
        // A change of any field clears the progress line, which described the values before it.
        if (code != EN_CHANGE)
            return false;
        SetItemText(IDC_SERVER_PROGRESS, "");
        UpdateOk();
        return true;
    case IDC_HELP_BUTTON:
        ShowConsoleHelp(Handle(), kHelpContext);
        return true;
    }
    return CSkinDialog::OnCommand(id, code, control);
}

bool CServerEditDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result)
{
    if (message == WM_HELP) {
        ShowConsoleHelp(Handle(), kHelpContext);
        *result = TRUE;
        return true;
    }
    return CSkinDialog::OnMessage(message, wParam, lParam, result);
}

void CServerEditDlg::OnOK()
{
    m_host = GetItemText(IDC_SERVER_HOST);
    m_key = GetItemText(IDC_SERVER_KEY);
    m_name = GetItemText(IDC_SERVER_NAME);
    m_port = GetItemText(IDC_SERVER_PORT);
    std::string address = m_host + ":" + m_port;
    // Starting from a copy keeps what the dialog does not show, such as the id and the stored
    // login, which is the first one tried below.
    CServerEntry verified = *m_entry;
    SetItemText(IDC_SERVER_PROGRESS, ResText(IDS_CONNECTING));
    // The probe can block this thread for up to 15 seconds (5 to connect plus 10 to receive), so
    // the text is painted now instead of at the next paint message.
    UpdateWindow(Handle());
    if (!ProbeServer(address)) {
        SetItemText(IDC_SERVER_PROGRESS, "");
        if (ConsoleMessageBox(Handle(), ResText(IDS_ADD_ANYWAY), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        // An unreachable gateway can still be kept, but it is marked unusable and its login is not
        // checked.
        verified.m_validated = SERVER_UNUSABLE;
    } else {
        SetItemText(IDC_SERVER_PROGRESS, ResText(IDS_VALIDATING));
        UpdateWindow(Handle());
        std::string noName, noPassword;
        // Both shared strings are empty, so a refused stored login leads straight to asking; an
        // accepted one is written into the copy.
        int login = CServerLoginDlg::LoginToServer(Handle(), m_name, address, m_key, &verified, LOGIN_MODE_EDIT,
                                                   &noName, &noPassword);
        if (login != LOGIN_ACCEPTED) {
            SetItemText(IDC_SERVER_PROGRESS, FormatResMessage(IDS_BAD_LOGIN, address.c_str()));
            MessageBeep(MB_ICONWARNING);
            return;
        }
        verified.m_validated = SERVER_VALID;
    }
    verified.m_name = m_name;
    verified.m_key = m_key;
    verified.m_address = address;
    *m_entry = verified;
    EndDialog(IDOK);
}
