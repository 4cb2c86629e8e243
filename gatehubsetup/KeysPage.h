// The Keys page: the gateway keys of the Gsk list by description and creation date (never
// their text), their addition and deletion; and the enter-twice dialog of keys and
// passwords, which the Operators page shares.
#pragma once

#include <string>
#include <vector>

#include "CommonControls.h"
#include "Dialog.h"
#include "SetupPage.h"
#include "SetupRegistry.h"

// One key of the list: the subkey id and the values Created, Description and Key (the
// key scrambled); stored when its subkey exists.
typedef ListEntry KeyListRow;

// Asks for a text twice; what is typed becomes capitals. OK needs both entries at least
// the minimum long and equal; the edits take no more than the maximum.
class CPasswordDlg : public ui::Dialog {
public:
    CPasswordDlg(UINT itemNameId, int minimum, int maximum);
    // The text entered, wiped when the dialog goes.
    const std::string& Text() const { return m_text; }
    ~CPasswordDlg() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::string m_itemName;
    int m_minimum;
    int m_maximum;
    std::string m_text;
};

// Runs the password dialog and gives the entered text in scrambled form, admitting at most
// maximum characters; empty after Cancel.
std::string AskScrambledSecret(HWND owner, UINT itemNameId, int minimum, int maximum);

class CAddGatewayKeyDlg : public ui::Dialog {
public:
    CAddGatewayKeyDlg(const std::string& description, const std::string& scrambledKey);
    const std::string& Description() const { return m_description; }
    const std::string& ScrambledKey() const { return m_key; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override;

private:
    std::string m_description;
    std::string m_key;
};

// What the Keys and Operators pages share: a list of rows as item data, sorted by a
// column on a click at its header, rows deleted after a question, the ids of deleted
// stored rows kept for the next save.
class CListPage : public CSetupPage {
public:
    using CSetupPage::CSetupPage;
    int RowCount() const { return m_list.GetItemCount(); }

protected:
    // The text a row is sorted by in the column, and the name asked about on deletion.
    virtual std::string SortText(const ListEntry& row, int column) const = 0;
    virtual std::string RowName(const ListEntry& row) const = 0;

    ListEntry* Row(int index) const { return reinterpret_cast<ListEntry*>(m_list.GetItemData(index)); }
    int SelectedRow() const { return m_list.GetNextItem(-1, LVNI_SELECTED); }
    // Takes ownership of the row; returns its index.
    int AppendRow(ListEntry* row, const std::vector<std::string>& columns);
    void SortBy(int column);
    // Asks, then deletes the selected row; false when nothing was deleted.
    bool DeleteSelected();
    void SaveRows(const ListLayout& layout);
    void FreeRows();

    bool OnNotify(int id, NMHDR* header, LRESULT* result) override;
    void OnDestroy() override;

    ui::ListView m_list;
    std::vector<std::string> m_deletedIds;
    int m_sortColumn = -1;
    bool m_sortDescending = false;

private:
    static int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM page);
};

class CKeysPage : public CListPage {
public:
    CKeysPage();
    // The number of Gsk subkeys that can be opened; with fill, a row for each.
    int LoadKeys(bool fill);
    void SaveKeys();

protected:
    void InitPage() override;
    bool SavePage() override;
    const int* WatchedEdits() const override;
    bool OnCommand(int id, int code, HWND control) override;
    std::string SortText(const ListEntry& row, int column) const override;
    std::string RowName(const ListEntry& row) const override;

private:
    void OnAdd();
    void OnDelete();
};
