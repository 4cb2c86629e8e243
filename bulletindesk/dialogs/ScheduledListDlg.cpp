/*
 * Shows the scheduled notifications of the validated gateways, using the shared list behind
 * TheNotificationList() as its data. LoadScheduled fills that list, merges it by unique id, sorts
 * it and then fills the list box, so a row number is also an index into the list; deleting and
 * showing details depend on that. After a deletion the dialog asks the gateways again instead of
 * editing the list, and it empties the list when it is destroyed.
 */
#include "ScheduledListDlg.h"

#include "DeskStrings.h"
#include "DialogIds.h"
#include "GatewayQueries.h"
#include "Labelpack.h"
#include "NotificationDetailsDlg.h"

CScheduledListDlg::CScheduledListDlg(const GatewayLoginList& gateways)
    : CSkinDialog(IDD_SCHEDULED_LIST), m_gateways(gateways)
{
}

bool CScheduledListDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_list.Attach(GetItem(IDC_SCHEDULED_LIST));
    m_skin.Buttons(this, {{IDC_DELETE, nullptr}, {IDC_DELETE_ALL, nullptr}, {IDOK, kCancelPicture}});
    m_skin.Section<CCaptionPanel>(this, IDC_PANEL);
    LoadScheduled();
    return true;
}

void CScheduledListDlg::LoadScheduled()
{
    NotificationList& list = TheNotificationList();
    list.clear();
    for (const GatewayLogin& gateway : m_gateways) {
        if (!gateway.IsValidated())
            continue;
        std::vector<CNotificationRecord> records;
        QueryScheduled(gateway, &records);
        for (const CNotificationRecord& record : records) {
            // The first copy met is kept, so when two gateways hold the same id the row shows the
            // record of the one earlier in m_gateways.
            bool known = false;
            for (const CNotificationRecord& held : list)
                known = known || held.uniqueId == record.uniqueId;
            if (!known)
                list.push_back(record);
        }
    }
    // Sorting has to come before Refill; sorting afterwards would break the match between row
    // numbers and list indexes.
    SortNotificationList(list, SORT_NEXT_OCCURRENCE);
    m_list.Refill(list);
    // Delete stays off until a selection message arrives in OnCommand.
    EnableItem(IDC_DELETE, false);
    EnableItem(IDC_DELETE_ALL, !list.empty());
}

bool CScheduledListDlg::Ask(const std::string& question)
{
    return ShowMessageBox(question.c_str(), LoadLabelString(LABEL_PRODUCT_NAME), MB_YESNO | MB_ICONQUESTION) != IDNO;
}

void CScheduledListDlg::OnDelete()
{
    int selection = m_list.GetCurSel();
    const NotificationList& list = TheNotificationList();
    if (selection < 0 || (size_t)selection >= list.size())
        return;
    // Copied before the question is put; the list entry is not read again once the operator has
    // answered.
    std::string uniqueId = list[(size_t)selection].uniqueId;
    // The caption is plain text after the question, never a format.
    if (!Ask(DeskString(IDS_DELETE_QUESTION) + list[(size_t)selection].caption))
        return;
    // A row may stand for copies on several gateways, and the merge does not record which, so each
    // validated one is told to remove the id.
    for (const GatewayLogin& gateway : m_gateways) {
        if (gateway.IsValidated())
            RemoveScheduled(gateway, uniqueId, false);
    }
    LoadScheduled();
}

void CScheduledListDlg::OnDeleteAll()
{
    // An empty list ends here without a question, as the second test is then not evaluated.
    if (TheNotificationList().empty() || !Ask(DeskString(IDS_DELETE_ALL_QUESTION)))
        return;
    // Iterates over a temporary copy, which lives until the loop ends, so a change to the shared
    // list during the removals could not upset the iteration.
    for (const CNotificationRecord& record : NotificationList(TheNotificationList())) {
        for (const GatewayLogin& gateway : m_gateways) {
            if (gateway.IsValidated())
                RemoveScheduled(gateway, record.uniqueId, true);
        }
    }
    // Reloading shows what the gateways still hold, including anything that was not removed.
    LoadScheduled();
}

bool CScheduledListDlg::OnCommand(int id, int code, HWND control)
{
    switch (id) {
    case IDC_SCHEDULED_LIST:
        if (code == LBN_SELCHANGE)
            EnableItem(IDC_DELETE, m_list.GetCurSel() >= 0);
        else if (code == LBN_DBLCLK && m_list.GetCurSel() >= 0) {
            // The details dialog is given just the row number, so it relies on the row order that
            // LoadScheduled set up.
            CNotificationDetailsDlg details(m_list.GetCurSel());
            details.DoModal(Handle());
        }
        return true;
    case IDC_DELETE:
        OnDelete();
        return true;
    case IDC_DELETE_ALL:
        OnDeleteAll();
        return true;
    default:
        return CSkinDialog::OnCommand(id, code, control);
    }
}

bool CScheduledListDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result)
{
    if (m_list.HandleOwnerDraw(message, wParam, lParam, IDC_SCHEDULED_LIST, result))
        return true;
    return CSkinDialog::OnMessage(message, wParam, lParam, result);
}

void CScheduledListDlg::OnDestroy()
{
    TheNotificationList().clear();
    CSkinDialog::OnDestroy();
}
