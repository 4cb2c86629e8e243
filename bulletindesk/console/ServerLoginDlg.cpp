/*
 * Asks for an operator's name and password until the gateway accepts them, the operator gives up
 * or the call itself fails. LoginToServer drives this: it first tries the logins already known
 * without opening a window, then opens a fresh dialog for each attempt and validates after that
 * dialog has closed. The dialog only hands back what was typed, through its public members, and
 * the choice made, through its end code.
 */
#include "ServerLoginDlg.h"

#include "ConsoleColours.h"
#include "ConsoleSkin.h"
#include "ConsoleText.h"
#include "ServerCalls.h"
#include "resource.h"

namespace {

const int kMaxLoginLength = 16;

}  // namespace

CServerLoginDlg::CServerLoginDlg(const std::string& name, const std::string& address, int mode)
    : CSkinDialog(IDD_SERVER_LOGIN), m_name(name), m_address(address), m_mode(mode)
{
}

bool CServerLoginDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    SendItemMessage(IDC_LOGIN_NAME, EM_LIMITTEXT, kMaxLoginLength);
    SendItemMessage(IDC_LOGIN_PASSWORD, EM_LIMITTEXT, kMaxLoginLength);
    SetItemText(IDC_LOGIN_NAME, m_operatorName);
    SetItemText(IDC_LOGIN_PASSWORD, m_password);
    SetItemText(IDC_LOGIN_PANEL, "Connecting to server " + m_address);
    if (m_mode == LOGIN_MODE_EDIT) {
        ShowItem(IDC_LOGIN_QUIT, false);
        ShowItem(IDC_LOGIN_APPLY_ALL, false);
        SetItemText(IDCANCEL, ResText(IDS_CANCEL));
    }
    m_skin.Buttons(this, {{IDOK, kOkPicture}, {IDCANCEL, kCancelPicture}, {IDC_LOGIN_QUIT, nullptr}});
    m_skin.CheckBox(this, IDC_LOGIN_APPLY_ALL);
    m_skin.Section<CCaptionPanel>(this, IDC_LOGIN_PANEL);
    CenterOnOwner();
    return true;
}

bool CServerLoginDlg::OnCommand(int id, int code, HWND control)
{
    if (id == IDC_LOGIN_QUIT && code == BN_CLICKED) {
        OnQuit();
        return true;
    }
    return CSkinDialog::OnCommand(id, code, control);
}

// Nothing is validated here; LoginToServer reads these members once DoModal has returned.
void CServerLoginDlg::OnOK()
{
    m_operatorName = GetItemText(IDC_LOGIN_NAME);
    m_password = GetItemText(IDC_LOGIN_PASSWORD);
    m_applyToAll = IsItemChecked(IDC_LOGIN_APPLY_ALL);
    EndDialog(IDOK);
}

// Answering No keeps the login open; Yes ends it with the button's own id, which LoginToServer
// turns into LOGIN_QUIT.
void CServerLoginDlg::OnQuit()
{
    if (ConsoleMessageBox(Handle(), ResText(IDS_CONFIRM_QUIT), MB_YESNO | MB_ICONQUESTION) == IDYES)
        EndDialog(IDC_LOGIN_QUIT);
}

int CServerLoginDlg::LoginToServer(HWND parent, const std::string& name, const std::string& address,
                                   const std::string& key, CServerEntry* entry, int mode, std::string* sharedName,
                                   std::string* sharedPassword)
{
    long result = -1;
    // A failed call differs from a refused login: ValidateOperatorCall has already shown the
    // error, and the operator is not asked for another password.
    if (FAILED(ValidateOperatorCall(parent, address, key, entry->m_operatorName, entry->m_password, &result)))
        return LOGIN_REFUSED;
    if (result == 0)
        return LOGIN_ACCEPTED;
    // The shared pair is tried only when both parts are filled, and it replaces the entry's login
    // only if accepted; otherwise the entry's own login prefills the dialog.
    if (!sharedName->empty() && !sharedPassword->empty()) {
        if (FAILED(ValidateOperatorCall(parent, address, key, *sharedName, *sharedPassword, &result)))
            return LOGIN_REFUSED;
        if (result == 0) {
            entry->m_operatorName = *sharedName;
            entry->m_password = *sharedPassword;
            return LOGIN_ACCEPTED;
        }
    }
    for (;;) {
        CServerLoginDlg dialog(name, address, mode);
        // After a refused attempt the entry holds what was typed last, so the operator can correct
        // it instead of starting again.
        dialog.m_operatorName = entry->m_operatorName;
        dialog.m_password = entry->m_password;
        INT_PTR choice = dialog.DoModal(parent);
        if (choice == IDC_LOGIN_QUIT)
            return LOGIN_QUIT;
        if (choice != IDOK)
            return LOGIN_REFUSED;
        if (dialog.m_applyToAll) {
            *sharedName = dialog.m_operatorName;
            *sharedPassword = dialog.m_password;
        }
        entry->m_operatorName = dialog.m_operatorName;
        entry->m_password = dialog.m_password;
        if (FAILED(ValidateOperatorCall(parent, address, key, entry->m_operatorName, entry->m_password, &result)))
            return LOGIN_REFUSED;
        if (result == 0)
            return LOGIN_ACCEPTED;
        ConsoleMessageBox(parent, FormatResMessage(IDS_BAD_LOGIN, address.c_str()), MB_OK | MB_ICONWARNING);
    }
}
