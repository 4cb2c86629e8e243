/*
 * Shows the stored gateway keys as list rows and lets the user add and delete them, with nothing
 * stored until the page is saved. LoadKeys turns the stored entries into rows, OnAdd runs
 * CAddGatewayKeyDlg until its result is unique or cancelled, and SavePage hands the rows to
 * SaveRows. Keys pass through this code in scrambled form only: AskScrambledSecret gives that form
 * to the dialog, and the row keeps it.
 */
#include "KeysPage.h"

#include "GatewayRegistry.h"
#include "Resources.h"
#include "dbcs.h"
#include "resource.h"

namespace {

const int kNoEdits[] = {0};

}  // namespace

CAddGatewayKeyDlg::CAddGatewayKeyDlg(const std::string& description, const std::string& scrambledKey)
    : Dialog(IDD_ADD_KEY), m_description(description), m_key(scrambledKey)
{
}

bool CAddGatewayKeyDlg::OnInitDialog()
{
    CenterOnOwner();
    SendItemMessage(IDC_KEY_DESCRIPTION, EM_LIMITTEXT, 100);
    SetItemText(IDC_KEY_DESCRIPTION, m_description);
    SetItemText(IDC_KEY_TEXT, m_key);
    return true;
}

bool CAddGatewayKeyDlg::OnCommand(int id, int code, HWND control)
{
    if (id == IDC_KEY_SET && code == BN_CLICKED) {
        std::string scrambled =
            AskScrambledSecret(m_hwnd, IDS_KEY_ITEM, GATEWAY_KEY_MIN_LENGTH, GATEWAY_KEY_MAX_LENGTH);
        // An empty result means that nothing was set, so a key chosen earlier stays in the field.
        if (!scrambled.empty())
            SetItemText(IDC_KEY_TEXT, scrambled);
        return true;
    }
    return Dialog::OnCommand(id, code, control);
}

void CAddGatewayKeyDlg::OnOK()
{
    m_description = GetItemText(IDC_KEY_DESCRIPTION);
    m_key = GetItemText(IDC_KEY_TEXT);
    // The description is checked first, and one error is shown at a time. EndDialog is reached
    // only with both fields filled, so after IDOK the caller can rely on two texts that are not
    // empty.
    if (m_description.empty()) {
        ShowError(m_hwnd, ui::LoadResString(IDS_BAD_DESCRIPTION));
        FocusItem(IDC_KEY_DESCRIPTION);
    } else if (m_key.empty()) {
        ShowError(m_hwnd, ui::LoadResString(IDS_BAD_KEY));
        FocusItem(IDC_KEY_TEXT);
    } else {
        EndDialog(IDOK);
    }
}

CKeysPage::CKeysPage() : CListPage(IDD_KEYS, "Keys", 2484, true, 1)
{
}

const int* CKeysPage::WatchedEdits() const
{
    return kNoEdits;
}

int CKeysPage::LoadKeys(bool fill)
{
    // Without fill the entries are only counted: no output vector is given and the list stays
    // untouched.
    if (!fill)
        return LoadListEntries(KeyListLayout(), nullptr);
    std::vector<ListEntry> entries;
    int count = LoadListEntries(KeyListLayout(), &entries);
    // Each row needs its own heap copy, because the vector's entries die on return while the list
    // keeps the pointer; AppendRow takes ownership of the copy.
    for (const ListEntry& entry : entries)
        AppendRow(new ListEntry(entry), {entry.Text("Description"), entry.Text("Created")});
    return count;
}

void CKeysPage::SaveKeys()
{
    SaveRows(KeyListLayout());
}

void CKeysPage::InitPage()
{
    m_list.Attach(GetItem(IDC_KEY_LIST));
    m_list.InsertColumn(0, ui::LoadResString(IDS_KEY_DESCRIPTION_COLUMN).c_str(), 200);
    m_list.InsertColumn(1, ui::LoadResString(IDS_KEY_CREATED_COLUMN).c_str(), 160);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LoadKeys(true);
    // Sorting needs the rows in place, so it follows LoadKeys; the page opens sorted by
    // description.
    SortBy(0);
}

std::string CKeysPage::SortText(const ListEntry& row, int column) const
{
    return row.Text(column == 0 ? "Description" : "Created");
}

std::string CKeysPage::RowName(const ListEntry& row) const
{
    return row.Text("Description");
}

bool CKeysPage::OnCommand(int id, int code, HWND control)
{
    switch (id) {
    case IDC_KEY_ADD:
        OnAdd();
        return true;
    case IDC_KEY_DELETE:
        DeleteSelected();
        return true;
    }
    return CListPage::OnCommand(id, code, control);
}

void CKeysPage::OnAdd()
{
    std::string description, key;
    for (;;) {
        // Built anew on every round from the last entries, so that after a duplicate warning the
        // user corrects the input and does not start over.
        CAddGatewayKeyDlg dialog(description, key);
        if (dialog.DoModal(m_hwnd) != IDOK)
            return;
        description = dialog.Description();
        key = dialog.ScrambledKey();
        UINT duplicate = 0;
        // A duplicate found here ends this loop and keeps the next from running, so a repeated
        // description is reported ahead of a repeated key.
        for (int index = 0; index < RowCount() && !duplicate; ++index) {
            if (DbcsStrICmp(Row(index)->Text("Description").c_str(), description.c_str()) == 0)
                duplicate = IDS_DUPLICATE_DESCRIPTION;
        }
        for (int index = 0; index < RowCount() && !duplicate; ++index) {
            if (DbcsStrICmp(Row(index)->Text("Key").c_str(), key.c_str()) == 0)
                duplicate = IDS_DUPLICATE_KEY;
        }
        if (!duplicate)
            break;
        ShowWarning(m_hwnd, ui::LoadResString(duplicate));
    }
    // From AppendRow on the row belongs to the list. All values are set before that, as the column
    // texts are taken from them.
    ListEntry* row = new ListEntry;
    row->id = NewBracedGuid();
    row->SetText("Created", CreatedTimeText());
    row->SetText("Description", description);
    row->SetText("Key", key);
    AppendRow(row, {description, row->Text("Created")});
    MarkChanged();
}

bool CKeysPage::SavePage()
{
    // A list without keys is refused before SaveKeys, so deleting the last key and saving leaves
    // the stored keys in place.
    if (RowCount() == 0) {
        ShowError(m_hwnd, ui::LoadResString(IDS_NEED_KEY));
        SelectSelf();
        return false;
    }
    SaveKeys();
    return true;
}
