/*
 * Lists the recipients of one notification and asks the gateways again on request. Setup creates
 * the images, then the columns that use them, then fills the rows. The rows refer to
 * m_statusRecipients by index, so the list lives as long as the dialog, and filling and sorting
 * both work on it.
 */
#include "RecipientStatusDlg.h"

#include "DialogIds.h"
#include "RecipientView.h"

CRecipientStatusDlg::CRecipientStatusDlg(const GatewayLoginList& gateways, const std::string& uniqueId,
                                         const std::string& caption)
    : CSkinDialog(IDD_RECIPIENT_STATUS), m_gateways(gateways), m_uniqueId(uniqueId), m_caption(caption),
      m_images(nullptr)
{
}

bool CRecipientStatusDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    SetText(m_caption);
    m_images = LoadMaskedImageList(IDB_RECIPIENT_IMAGES, 3, 1);
    ui::ListView view(GetItem(IDC_RECIPIENTS));
    SetUpRecipientColumns(view, m_images, 85, 75);
    m_skin.Buttons(this, {{IDC_REFRESH, nullptr}, {IDOK, kCancelPicture}});
    m_skin.Section<CCaptionPanel>(this, IDC_PANEL);
    FillRecipients();
    return true;
}

void CRecipientStatusDlg::FillRecipients()
{
    // The gateways are asked on this thread, so the wait cursor stays up until the answers are in.
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    ui::ListView view(GetItem(IDC_RECIPIENTS));
    // The false has gateways asked even when their login is not validated.
    FillRecipientView(view, m_statusRecipients, m_gateways, m_uniqueId, false);
    SetCursor(previous ? previous : LoadCursor(nullptr, IDC_ARROW));
}

bool CRecipientStatusDlg::OnCommand(int id, int code, HWND control)
{
    if (id == IDC_REFRESH) {
        FillRecipients();
        return true;
    }
    return CSkinDialog::OnCommand(id, code, control);
}

bool CRecipientStatusDlg::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    if (id == IDC_RECIPIENTS && header->code == LVN_COLUMNCLICK) {
        ui::ListView view(GetItem(IDC_RECIPIENTS));
        // The direction is fixed at 1, so a second click on a column does not reverse it.
        SortRecipientView(view, m_statusRecipients, reinterpret_cast<NMLISTVIEW*>(header)->iSubItem, 1, false);
        return true;
    }
    return false;
}

void CRecipientStatusDlg::OnDestroy()
{
    if (m_images)
        ImageList_Destroy(m_images);
    m_images = nullptr;
    CSkinDialog::OnDestroy();
}
