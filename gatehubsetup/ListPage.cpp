// The list handling that the Keys and Operators pages share.
#include "KeysPage.h"

#include "dbcs.h"
#include "resource.h"

// The item carries the row pointer as its item data, and from here on the page owns it:
// DeleteSelected and FreeRows delete it, so the row must come from new. columns needs at least one
// text, because columns[0] is read without a check.
int CListPage::AppendRow(ListEntry* row, const std::vector<std::string>& columns)
{
    int index = m_list.InsertItem(m_list.GetItemCount(), columns[0].c_str(), (LPARAM)row);
    for (size_t column = 1; column < columns.size(); ++column)
        m_list.SetItemText(index, (int)column, columns[column].c_str());
    return index;
}

void CListPage::SortBy(int column)
{
    // Compared before m_sortColumn is overwritten. Sorting column 1 ascending and clicking it
    // again gives descending; a click on column 0 then starts ascending.
    m_sortDescending = column == m_sortColumn && !m_sortDescending;
    m_sortColumn = column;
    m_list.Send(LVM_SORTITEMS, (WPARAM)this, (LPARAM)CompareRows);
}

int CALLBACK CListPage::CompareRows(LPARAM first, LPARAM second, LPARAM page)
{
    // LVM_SORTITEMS hands over the two items' row pointers and, as the third value, the page that
    // SortBy sent.
    const CListPage* self = reinterpret_cast<const CListPage*>(page);
    int order = DbcsStrICmp(self->SortText(*reinterpret_cast<ListEntry*>(first), self->m_sortColumn).c_str(),
                            self->SortText(*reinterpret_cast<ListEntry*>(second), self->m_sortColumn).c_str());
    return self->m_sortDescending ? -order : order;
}

bool CListPage::DeleteSelected()
{
    int index = SelectedRow();
    if (index < 0)
        return false;
    // Fetched before DeleteItem, after which the index no longer leads to this row.
    ListEntry* row = Row(index);
    if (!AskYesNo(m_hwnd, FormatResString(IDS_DELETE_QUESTION, RowName(*row).c_str())))
        return false;
    // Only a row that has a subkey needs its id remembered; SaveRows passes the ids on for
    // removal.
    if (row->stored)
        m_deletedIds.push_back(row->id);
    m_list.DeleteItem(index);
    delete row;
    MarkChanged();
    return true;
}

void CListPage::SaveRows(const ListLayout& layout)
{
    std::vector<ListEntry*> rows;
    for (int index = 0; index < m_list.GetItemCount(); ++index)
        rows.push_back(Row(index));
    SaveListEntries(layout, rows, &m_deletedIds);
}

void CListPage::FreeRows()
{
    // The rows go first, as Row needs the items to find them.
    for (int index = 0; m_list && index < m_list.GetItemCount(); ++index)
        delete Row(index);
    if (m_list)
        m_list.DeleteAllItems();
}

bool CListPage::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    if (header->hwndFrom == m_list && header->code == LVN_COLUMNCLICK) {
        SortBy(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        return true;
    }
    return CSetupPage::OnNotify(id, header, result);
}

void CListPage::OnDestroy()
{
    FreeRows();
}
