// CServerEditDlg (template 135): Add/Edit Notification Server. Edits one entry and
// verifies it (probe, then operator login) before accepting it.
#pragma once

#include <string>

#include "ConsoleSkin.h"
#include "ServerEntry.h"
#include "SkinDialog.h"

enum : int {
    SERVER_EDIT_MODE_EDIT = 0,
    SERVER_EDIT_MODE_ADD = 1,
};

class CServerEditDlg : public CSkinDialog {
public:
    // The entry is changed only when the dialog ends with OK.
    CServerEditDlg(CServerEntry* entry, int mode);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

private:
    void UpdateOk();

    DialogSkin m_skin;
    CServerEntry* m_entry;
    int m_mode;
    std::string m_host;
    std::string m_key;
    std::string m_name;
    std::string m_port;
};

// "host:port" split at its first ":"; without one the whole text is the host and the
// port "443".
void SplitServerAddress(const std::string& address, std::string* host, std::string* port);
