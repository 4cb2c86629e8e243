// CScheduledListDlg: the notifications the gateways hold for later or repeated sending,
// soonest first, listed once however many gateways hold them; Delete and Delete All
// remove them from every validated gateway.
#pragma once

#include "GatewayLogin.h"
#include "HistoryListBox.h"
#include "ConsoleSkin.h"
#include "SkinDialog.h"

class CScheduledListDlg : public CSkinDialog {
public:
    explicit CScheduledListDlg(const GatewayLoginList& gateways);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    void OnDestroy() override;

private:
    void LoadScheduled();
    void OnDelete();
    void OnDeleteAll();
    bool Ask(const std::string& question);

    // A copy: the dialog outlives the expression that built the list it was given.
    const GatewayLoginList m_gateways;
    CHistoryListBox m_list;
    DialogSkin m_skin;
};
