// CServerSettingsDlg (template 134): the list of the console's gateways with Add, Edit and
// Delete. It changes the server list in place; the main dialog writes it afterwards.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "CommonControls.h"
#include "ConsoleSkin.h"
#include "ServerEntry.h"
#include "SkinDialog.h"

class CServerSettingsDlg : public CSkinDialog {
public:
    explicit CServerSettingsDlg(ServerList* servers);
    ~CServerSettingsDlg() override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT* result) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

private:
    void OnAdd();
    void OnEdit();
    void OnDelete();
    void UpdateButtons();
    int SelectedRow() const;

    ServerList* m_servers;
    DialogSkin m_skin;
    ui::ListView m_list;
    HIMAGELIST m_images = nullptr;
};

// The 16x16 server pictures of bitmap 138, magenta transparent; the caller destroys it.
HIMAGELIST CreateServerImageList(int initial, int grow);
