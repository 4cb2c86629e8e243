// CHistoryDlg: the notifications the gateways have sent, searched by dates, severity,
// type, user and operator and merged across gateways; the recipients of the selected one;
// its CSV export, its details, and "Reuse" to send it again. The line under the list names
// each gateway that a search or the recipients could not be read from, and why: without
// it an empty list would read as nothing sent.
#pragma once

#include <string>

#include <windows.h>
#include <commctrl.h>

#include "ConsoleSkin.h"
#include "GatewayLogin.h"
#include "GatewayQueries.h"
#include "HistoryListBox.h"
#include "NotificationRecord.h"
#include "PictureControls.h"
#include "SkinDialog.h"

class CHistoryDlg : public CSkinDialog {
public:
    explicit CHistoryDlg(const GatewayLoginList& gateways);

    // After the result IDC_REUSE_RESULT: the chosen notification.
    const std::string& ReuseCaption() const { return m_reuseCaption; }
    const std::string& ReuseText() const { return m_reuseText; }
    int ReuseFlags() const { return m_reuseFlags; }
    int ReuseTimeout() const { return m_reuseTimeout; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT* result) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    HBRUSH OnCtlColor(UINT message, HDC dc, HWND control) override;
    void OnDestroy() override;

private:
    void SetUpSkin();
    void OnSearch();
    void RunQuery();
    void SortAndFill();
    void ShowRecipients();
    void ShowStatus();
    void OnShowDetails();
    void OnRecipientColumnClick(int column);
    void ExportCsv();
    void OnReuse();

    // A copy: the dialog outlives the expression that built the list it was given.
    const GatewayLoginList m_gateways;
    CHistoryListBox m_list;
    RecipientList m_recipients;
    GatewayFailureList m_searchFailures, m_recipientFailures;
    HIMAGELIST m_images;
    HFONT m_bold;
    int m_sortKey;
    int m_lastColumn;
    int m_direction;
    std::string m_reuseCaption, m_reuseText;
    int m_reuseFlags, m_reuseTimeout;
    DialogSkin m_skin;
    CNyxPanel* m_header = nullptr;
    CIconLabel m_iconKey;
};
