/*
 * Shows the operators in a list, lets the administrator add, delete and grant rights, and writes
 * the result back when the page is saved. InitPage loads settings and rows from the registry into
 * heap entries attached to the list items; later edits change those entries in memory. Each edit
 * calls MarkChanged, without which CSetupPage::OnApply would skip SavePage. The two policy check
 * boxes decide which controls are enabled, so UpdateControls follows a change of the boxes, the
 * selection or the rows.
 */
#include "OperatorsPage.h"

#include "GatewayRegistry.h"
#include "Resources.h"
#include "dbcs.h"
#include "resource.h"

namespace {

// The zero ends the list for CSetupPage::OnCommand, so this page has no edit field whose typing
// marks it changed; its handlers call MarkChanged themselves.
const int kNoEdits[] = {0};
const DWORD kAddOperators = 1;
const char kDuplicateUser[] = "The specified user already exists!";

}  // namespace

// The password passed in is already scrambled; the dialog shows and returns it in that form.
CAddOperatorDlg::CAddOperatorDlg(const std::string& name, const std::string& fullName,
                                 const std::string& scrambledPassword)
    : Dialog(IDD_ADD_OPERATOR), m_name(name), m_fullName(fullName), m_password(scrambledPassword)
{
}

bool CAddOperatorDlg::OnInitDialog()
{
    CenterOnOwner();
    SendItemMessage(IDC_OPERATOR_NAME, EM_LIMITTEXT, 80);
    SendItemMessage(IDC_OPERATOR_FULLNAME, EM_LIMITTEXT, 80);
    SetItemText(IDC_OPERATOR_NAME, m_name);
    SetItemText(IDC_OPERATOR_FULLNAME, m_fullName);
    SetItemText(IDC_OPERATOR_PASSWORD, m_password);
    return true;
}

bool CAddOperatorDlg::OnCommand(int id, int code, HWND control)
{
    if (id == IDC_OPERATOR_SET && code == BN_CLICKED) {
        std::string scrambled =
            AskScrambledSecret(m_hwnd, IDS_PASSWORD_ITEM, OPERATOR_PASSWORD_MIN_LENGTH, OPERATOR_PASSWORD_MAX_LENGTH);
        // An empty result, as after Cancel, leaves the earlier password in the field.
        if (!scrambled.empty())
            SetItemText(IDC_OPERATOR_PASSWORD, scrambled);
        return true;
    }
    return Dialog::OnCommand(id, code, control);
}

void CAddOperatorDlg::OnOK()
{
    m_name = GetItemText(IDC_OPERATOR_NAME);
    m_fullName = GetItemText(IDC_OPERATOR_FULLNAME);
    m_password = GetItemText(IDC_OPERATOR_PASSWORD);
    // The members are already updated here, but a refusal leaves the dialog open and the next OK
    // reads the fields again. The length counts bytes, so a double-byte character counts as two.
    if ((int)m_name.size() < OPERATOR_NAME_MIN_LENGTH) {
        ShowError(m_hwnd, FormatResString(IDS_BAD_USERNAME, OPERATOR_NAME_MIN_LENGTH));
        FocusItem(IDC_OPERATOR_NAME);
    } else if (m_password.empty()) {
        ShowError(m_hwnd, ui::LoadResString(IDS_NEED_PASSWORD));
        FocusItem(IDC_OPERATOR_PASSWORD);
    } else {
        EndDialog(IDOK);
    }
}

CPermissionsDlg::CPermissionsDlg(const std::string& name, DWORD permissions)
    : Dialog(IDD_PERMISSIONS), m_name(name), m_permissions(permissions)
{
}

bool CPermissionsDlg::OnInitDialog()
{
    CenterOnOwner();
    // The control's own text is the format for the name, so it has to be read before it is
    // replaced. A result over 511 bytes is cut.
    std::string format = GetItemText(IDC_PERMISSION_TEXT);
    char text[512];
    snprintf(text, sizeof text, format.c_str(), m_name.c_str());
    SetItemText(IDC_PERMISSION_TEXT, text);
    CheckItem(IDC_PERMISSION_ADD_OPERATORS, (m_permissions & kAddOperators) != 0);
    return true;
}

void CPermissionsDlg::OnOK()
{
    m_permissions = IsItemChecked(IDC_PERMISSION_ADD_OPERATORS) ? kAddOperators : 0;
    EndDialog(IDOK);
}

COperatorsPage::COperatorsPage()
    : CListPage(IDD_OPERATORS, "Operators", 2485, false, 2),
      m_userPolicy(SettingDefaultInt(GS_ENABLE_USER_POLICY)),
      m_notifyPolicy(SettingDefaultInt(GS_ENABLE_USER_POLICY_AGENTS))
{
}

const int* COperatorsPage::WatchedEdits() const
{
    return kNoEdits;
}

std::string COperatorsPage::PermissionsText(DWORD permissions) const
{
    return permissions & kAddOperators ? ui::LoadResString(IDS_ADD_OPERATORS) : std::string();
}

void COperatorsPage::LoadOperators()
{
    m_userPolicy = ReadSettingInt(GS_ENABLE_USER_POLICY);
    m_notifyPolicy = ReadSettingInt(GS_ENABLE_USER_POLICY_AGENTS);
    std::vector<ListEntry> entries;
    LoadListEntries(OperatorListLayout(), &entries);
    for (const ListEntry& entry : entries)
        AppendRow(new ListEntry(entry),
                  {entry.Text("Username"), entry.Text("Fullname"), PermissionsText(entry.Number("Permissions"))});
}

void COperatorsPage::SaveOperators()
{
    WriteSettingInt(GS_ENABLE_USER_POLICY, m_userPolicy);
    WriteSettingInt(GS_ENABLE_USER_POLICY_AGENTS, m_notifyPolicy);
    SaveRows(OperatorListLayout());
}

void COperatorsPage::InitPage()
{
    m_list.Attach(GetItem(IDC_OPERATOR_LIST));
    m_list.InsertColumn(0, ui::LoadResString(IDS_USERNAME_COLUMN).c_str(), 85);
    m_list.InsertColumn(1, ui::LoadResString(IDS_FULLNAME_COLUMN).c_str(), 100);
    m_list.InsertColumn(2, ui::LoadResString(IDS_PERMISSIONS_COLUMN).c_str(), 180);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LoadOperators();
    // A stored 1 or 2 shows as checked, while 0 or 3 shows as clear; SavePage writes back only 1
    // or 0.
    CheckItem(IDC_USER_POLICY, m_userPolicy >= 1 && m_userPolicy <= 2);
    CheckItem(IDC_USER_POLICY_NOTIFY, m_notifyPolicy >= 1 && m_notifyPolicy <= 2);
    // Reads the check boxes, so it must come after both CheckItem calls.
    UpdateControls();
    // Orders the rows loaded above. OnAdd does not sort again, so a new operator is put at the
    // end.
    SortBy(0);
}

void COperatorsPage::UpdateControls()
{
    // With only the notify box checked, the list, Add and Delete can be used but Permissions stays
    // disabled; that button needs the first box and a selected row. With both boxes clear, only
    // the boxes themselves remain enabled.
    bool remote = IsItemChecked(IDC_USER_POLICY);
    bool either = remote || IsItemChecked(IDC_USER_POLICY_NOTIFY);
    bool selected = SelectedRow() >= 0;
    EnableItem(IDC_USER_POLICY, true);
    EnableItem(IDC_USER_POLICY_NOTIFY, true);
    EnableItem(IDC_OPERATOR_LIST, either);
    EnableItem(IDC_OPERATOR_ADD, either);
    EnableItem(IDC_OPERATOR_DELETE, either && selected);
    EnableItem(IDC_OPERATOR_PERMISSIONS, remote && selected);
}

std::string COperatorsPage::SortText(const ListEntry& row, int column) const
{
    // The permissions column gives an empty text for every row, so a sort by it finds all rows
    // equal.
    return column == 0 ? row.Text("Username") : column == 1 ? row.Text("Fullname") : std::string();
}

std::string COperatorsPage::RowName(const ListEntry& row) const
{
    return row.Text("Username");
}

bool COperatorsPage::OnCommand(int id, int code, HWND control)
{
    switch (id) {
    case IDC_USER_POLICY:
    case IDC_USER_POLICY_NOTIFY:
        if (code == BN_CLICKED) {
            MarkChanged();
            UpdateControls();
        }
        return true;
    case IDC_OPERATOR_ADD:
        OnAdd();
        return true;
    case IDC_OPERATOR_DELETE:
        // False means that no row was selected or the question was answered with No, and then the
        // buttons need no update.
        if (DeleteSelected())
            UpdateControls();
        return true;
    case IDC_OPERATOR_PERMISSIONS:
        OnPermissions();
        return true;
    }
    return CListPage::OnCommand(id, code, control);
}

bool COperatorsPage::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    // A change of selection arrives as this notification and decides whether Delete and
    // Permissions are enabled. Column clicks go on to CListPage for sorting.
    if (header->hwndFrom == m_list && header->code == LVN_ITEMCHANGED) {
        UpdateControls();
        return true;
    }
    return CListPage::OnNotify(id, header, result);
}

void COperatorsPage::OnAdd()
{
    // Declared outside the loop so that the dialog opened after a duplicate name shows the earlier
    // entries again.
    std::string name, fullName, password;
    for (;;) {
        CAddOperatorDlg dialog(name, fullName, password);
        if (dialog.DoModal(m_hwnd) != IDOK)
            return;
        name = dialog.Name();
        fullName = dialog.FullName();
        password = dialog.ScrambledPassword();
        bool duplicate = false;
        // Compares without regard to case, so "anna" is refused when "ANNA" is in the list. Rows
        // not yet saved count too, since the list itself is searched.
        for (int index = 0; index < RowCount() && !duplicate; ++index)
            duplicate = DbcsStrICmp(Row(index)->Text("Username").c_str(), name.c_str()) == 0;
        if (!duplicate)
            break;
        ShowWarning(m_hwnd, kDuplicateUser);
    }
    // Lives only in the list until SavePage; AppendRow takes over the pointer.
    ListEntry* row = new ListEntry;
    row->id = NewBracedGuid();
    row->SetText("Created", CreatedTimeText());
    row->SetText("Username", name);
    row->SetText("Fullname", fullName);
    row->SetText("Password", password);
    row->SetNumber("Permissions", 0);
    // The empty third text matches what PermissionsText gives for permissions of 0.
    AppendRow(row, {name, fullName, ""});
    MarkChanged();
    UpdateControls();
}

void COperatorsPage::OnPermissions()
{
    int index = SelectedRow();
    if (index < 0)
        return;
    ListEntry* row = Row(index);
    CPermissionsDlg dialog(row->Text("Username"), row->Number("Permissions"));
    // OK without a change leaves the row unedited and the page unmarked.
    if (dialog.DoModal(m_hwnd) != IDOK || dialog.Permissions() == row->Number("Permissions"))
        return;
    // EditNumber also records the name as edited. SetNumber alone would change the row in memory,
    // but SaveListEntries would skip the value for a stored row.
    row->EditNumber("Permissions", dialog.Permissions());
    m_list.SetItemText(index, 2, PermissionsText(dialog.Permissions()).c_str());
    MarkChanged();
    UpdateControls();
}

bool COperatorsPage::SavePage()
{
    m_userPolicy = IsItemChecked(IDC_USER_POLICY) ? 1 : 0;
    m_notifyPolicy = IsItemChecked(IDC_USER_POLICY_NOTIFY) ? 1 : 0;
    // Checked before anything is written, so a refusal leaves the registry as it was. An empty
    // list is accepted when both policies are off.
    if ((m_userPolicy || m_notifyPolicy) && RowCount() == 0) {
        ShowError(m_hwnd, ui::LoadResString(IDS_NEED_OPERATOR));
        // Brings this page to the front first, since the sheet may be showing another one when it
        // applies the changes.
        SelectSelf();
        FocusItem(IDC_OPERATOR_LIST);
        return false;
    }
    SaveOperators();
    return true;
}
