/*
 * Lets the operator tick gateways and returns their indexes through m_selected. Unvalidated
 * gateways get no row, so row numbers and gateway indexes can differ, and each row therefore
 * carries its gateway's index as item data. Changes to the ticks lead to UpdateOk, which allows OK
 * only while at least one row is ticked. OnOK then reads the ticks and stores the item data, not
 * the row numbers.
 */
#include "UpdateServersDlg.h"

#include "CommonControls.h"
#include "DeskStrings.h"
#include "DialogIds.h"
#include "RecipientView.h"

CUpdateServersDlg::CUpdateServersDlg(const GatewayLoginList& gateways, int preselected)
    : CSkinDialog(IDD_UPDATE_SERVERS), m_gateways(gateways), m_preselected(preselected), m_images(nullptr)
{
}

bool CUpdateServersDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_images = LoadMaskedImageList(IDB_SERVER_IMAGES, 1, 1);
    ui::ListView view(GetItem(IDC_SERVER_LIST));
    view.SetImageList(m_images, LVSIL_SMALL);
    view.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    view.InsertColumn(0, DeskString(IDS_SERVER_COLUMN).c_str(), 320);
    for (size_t i = 0; i < m_gateways.size(); ++i) {
        const GatewayLogin& gateway = m_gateways[i];
        if (!gateway.IsValidated())
            continue;
        std::string text = Format("%s (%s)", gateway.name.c_str(), gateway.address.c_str());
        // With gateways 0, 1 and 2 and the middle one not validated, gateway 2 becomes row 1 with
        // item data 2.
        int row = view.InsertItem(view.GetItemCount(), text.c_str(), (LPARAM)i, 0);
        // Compares the gateway's index, not the row. A preselected index that matches no listed
        // gateway ticks nothing, and OK then starts disabled.
        if ((int)i == m_preselected)
            view.SetCheckState(row, true);
    }
    m_skin.Buttons(this, {{IDC_SELECT_ALL, nullptr}, {IDOK, kOkPicture}, {IDCANCEL, kCancelPicture}});
    m_skin.Section<CCaptionPanel>(this, IDC_PANEL);
    UpdateOk();
    return true;
}

void CUpdateServersDlg::UpdateOk()
{
    ui::ListView view(GetItem(IDC_SERVER_LIST));
    bool any = false;
    for (int row = 0; row < view.GetItemCount(); ++row)
        any = any || view.GetCheckState(row);
    EnableItem(IDOK, any);
}

bool CUpdateServersDlg::OnCommand(int id, int code, HWND control)
{
    if (id == IDC_SELECT_ALL) {
        ui::ListView view(GetItem(IDC_SERVER_LIST));
        // The button toggles: if one or more rows are unticked it ticks them all, and if all are
        // ticked it clears them. The state is collected before the second loop starts to change
        // it.
        bool all = true;
        for (int row = 0; row < view.GetItemCount(); ++row)
            all = all && view.GetCheckState(row);
        for (int row = 0; row < view.GetItemCount(); ++row)
            view.SetCheckState(row, !all);
        UpdateOk();
        return true;
    }
    return CSkinDialog::OnCommand(id, code, control);
}

bool CUpdateServersDlg::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    // List views send this for check-box changes but also for selection and focus changes, so
    // UpdateOk counts the ticks afresh instead of relying on the message's content.
    if (id == IDC_SERVER_LIST && header->code == LVN_ITEMCHANGED) {
        UpdateOk();
        return true;
    }
    return false;
}

void CUpdateServersDlg::OnOK()
{
    ui::ListView view(GetItem(IDC_SERVER_LIST));
    for (int row = 0; row < view.GetItemCount(); ++row) {
        // Rows were appended in gateway order, so the indexes come out ascending.
        if (view.GetCheckState(row))
            m_selected.push_back((int)view.GetItemData(row));
    }
    EndDialog(IDOK);
}

void CUpdateServersDlg::OnDestroy()
{
    if (m_images)
        ImageList_Destroy(m_images);
    m_images = nullptr;
    CSkinDialog::OnDestroy();
}
