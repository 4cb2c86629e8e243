// CRecipientStatusDlg: every agent the last sent notification was addressed to, with the
// times each received and acknowledged it, asked of every configured gateway; "Refresh"
// asks again.
#pragma once

#include <string>

#include <windows.h>
#include <commctrl.h>

#include "GatewayLogin.h"
#include "NotificationRecord.h"
#include "ConsoleSkin.h"
#include "SkinDialog.h"

class CRecipientStatusDlg : public CSkinDialog {
public:
    CRecipientStatusDlg(const GatewayLoginList& gateways, const std::string& uniqueId, const std::string& caption);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT* result) override;
    void OnDestroy() override;

private:
    void FillRecipients();

    // A copy: the dialog outlives the expression that built the list it was given.
    const GatewayLoginList m_gateways;
    std::string m_uniqueId, m_caption;
    HIMAGELIST m_images;
    RecipientList m_statusRecipients;
    DialogSkin m_skin;
};
