// CServerLoginDlg (template 139): asks for an operator name and password when a gateway
// refuses the stored ones, and LoginToServer, the login loop around it.
#pragma once

#include <string>

#include "ConsoleSkin.h"
#include "ServerEntry.h"
#include "SkinDialog.h"

// LoginToServer's results.
enum : int {
    LOGIN_REFUSED = 0,  // refused, skipped or failed
    LOGIN_ACCEPTED = 1,
    LOGIN_QUIT = -666,  // the operator chose to quit the console
};

// The dialog's modes.
enum : int {
    LOGIN_MODE_SERVER_CHECK = 0,
    LOGIN_MODE_EDIT = 1,  // from the edit dialog: no Quit, no apply-to-all, "Cancel" for "Skip"
};

class CServerLoginDlg : public CSkinDialog {
public:
    CServerLoginDlg(const std::string& name, const std::string& address, int mode);

    // Validates the entry's stored login, then the shared one, then asks in a loop while the
    // gateway refuses. On acceptance the entry holds the accepted name and password.
    static int LoginToServer(HWND parent, const std::string& name, const std::string& address, const std::string& key,
                             CServerEntry* entry, int mode, std::string* sharedName, std::string* sharedPassword);

    std::string m_operatorName;
    std::string m_password;
    bool m_applyToAll = false;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override;

private:
    void OnQuit();

    DialogSkin m_skin;
    std::string m_name;
    std::string m_address;
    int m_mode;
};
