// The list view, tree view and date and time picker of the common controls, as thin
// holders like Controls.h. InitControlClasses must name every class a dialog uses before
// the dialog is created, or the dialog fails to load.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "Window.h"

namespace ui {

// ICC_ flags: ICC_LISTVIEW_CLASSES, ICC_TREEVIEW_CLASSES, ICC_DATE_CLASSES, ICC_BAR_CLASSES...
inline bool InitControlClasses(DWORD classes)
{
    INITCOMMONCONTROLSEX init = {sizeof init, classes};
    return ::InitCommonControlsEx(&init) != FALSE;
}

class ListView : public Window {
public:
    using Window::Window;
    // Only the style bits in mask change; a mask of 0 makes the control take style as the whole
    // new set.
    void SetExtendedStyle(DWORD mask, DWORD style) { Send(LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style); }
    int InsertColumn(int index, const char* title, int width)
    {
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = const_cast<char*>(title);
        column.cx = width;
        // Ties the column to the text SetItemText stores under the same number. Column 0 shows the
        // item's own text, given to InsertItem.
        column.iSubItem = index;
        return (int)Send(LVM_INSERTCOLUMNA, index, (LPARAM)&column);
    }
    // The new item's index, -1 when it failed.
    int InsertItem(int index, const char* text, LPARAM data = 0, int image = -1)
    {
        LVITEMA item = {};
        // With image -1 the flag is left out, so the control ignores the iImage set below.
        item.mask = LVIF_TEXT | LVIF_PARAM | (image >= 0 ? LVIF_IMAGE : 0);
        item.iItem = index;
        item.pszText = const_cast<char*>(text);
        item.lParam = data;
        item.iImage = image;
        // A sorting list may place the item elsewhere than asked, so later calls should use the
        // returned index.
        return (int)Send(LVM_INSERTITEMA, 0, (LPARAM)&item);
    }
    bool SetItemText(int index, int column, const char* text)
    {
        LVITEMA item = {};
        item.iSubItem = column;
        item.pszText = const_cast<char*>(text);
        // This message takes the item's index in wParam and needs no mask, so iItem is left unset.
        return Send(LVM_SETITEMTEXTA, index, (LPARAM)&item) != FALSE;
    }
    // Grows its buffer until the text fits.
    std::string GetItemText(int index, int column) const
    {
        for (int size = 256;; size *= 2) {
            std::string text(size, '\0');
            LVITEMA item = {};
            item.iSubItem = column;
            item.pszText = &text[0];
            item.cchTextMax = size;
            int length = (int)Send(LVM_GETITEMTEXTA, index, (LPARAM)&item);
            // A result of size - 1 may be a cut text, so it counts as not fitting. A text of 255
            // characters fills the 256 byte buffer and is read again with 512; one of 254 returns
            // at once. An item that does not exist gives length 0 and so an empty string.
            if (length < size - 1) {
                text.resize(length);
                return text;
            }
        }
    }
    LPARAM GetItemData(int index) const
    {
        LVITEMA item = {};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        // 0 means either a failed read or a stored 0; callers who must tell them apart cannot
        // store 0.
        return Send(LVM_GETITEMA, 0, (LPARAM)&item) ? item.lParam : 0;
    }
    int GetItemCount() const { return (int)Send(LVM_GETITEMCOUNT); }
    bool DeleteItem(int index) { return Send(LVM_DELETEITEM, index) != FALSE; }
    bool DeleteAllItems() { return Send(LVM_DELETEALLITEMS) != FALSE; }
    // The next item after start (-1: from the first) with the flags, e.g. LVNI_SELECTED.
    int GetNextItem(int start, UINT flags) const { return (int)Send(LVM_GETNEXTITEM, start, flags); }
    // Only the bits in mask change, and an index of -1 applies the change to every item.
    void SetItemState(int index, UINT state, UINT mask)
    {
        LVITEMA item = {};
        item.state = state;
        item.stateMask = mask;
        Send(LVM_SETITEMSTATE, index, (LPARAM)&item);
    }
    // Check boxes (LVS_EX_CHECKBOXES) are state images 1 (clear) and 2 (ticked).
    bool GetCheckState(int index) const
    {
        // The state image's index sits in bits 12 to 15: a ticked item gives 0x2000, and 0x2000 >>
        // 12 is 2. Without check boxes the index is 0, which reads as not ticked.
        return ((Send(LVM_GETITEMSTATE, index, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >> 12) == 2;
    }
    void SetCheckState(int index, bool checked)
    {
        // The mask confines the change to the image bits, so the item's selection and focus stay
        // as they are.
        SetItemState(index, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
    }
    HIMAGELIST SetImageList(HIMAGELIST list, int kind)
    {
        // Returns the list used before. The control destroys its image lists with itself unless it
        // has the style LVS_SHAREIMAGELISTS, so a list shared between controls needs that style.
        return (HIMAGELIST)Send(LVM_SETIMAGELIST, kind, (LPARAM)list);
    }
};

class TreeView : public Window {
public:
    using Window::Window;
    // A null parent inserts at the top level, as TVI_ROOT does.
    HTREEITEM InsertItem(HTREEITEM parent, const char* text, LPARAM data = 0, int image = -1,
                         HTREEITEM after = TVI_LAST)
    {
        TVINSERTSTRUCTA insert = {};
        insert.hParent = parent;
        insert.hInsertAfter = after;
        // Both picture flags go together and both indexes below are the same, so the item's icon
        // does not change when it is selected. With image -1 neither is sent.
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | (image >= 0 ? TVIF_IMAGE | TVIF_SELECTEDIMAGE : 0);
        insert.item.pszText = const_cast<char*>(text);
        insert.item.lParam = data;
        insert.item.iImage = insert.item.iSelectedImage = image;
        return (HTREEITEM)Send(TVM_INSERTITEMA, 0, (LPARAM)&insert);
    }
    HTREEITEM GetNextItem(HTREEITEM item, UINT relation) const
    {
        return (HTREEITEM)Send(TVM_GETNEXTITEM, relation, (LPARAM)item);
    }
    HTREEITEM GetRoot() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChild(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSibling(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetSelection() const { return GetNextItem(nullptr, TVGN_CARET); }
    // A null item clears the selection.
    bool SelectItem(HTREEITEM item) { return Send(TVM_SELECTITEM, TVGN_CARET, (LPARAM)item) != FALSE; }
    std::string GetItemText(HTREEITEM handle) const
    {
        char text[1024] = "";
        TVITEMA item = {};
        item.mask = TVIF_TEXT;
        item.hItem = handle;
        item.pszText = text;
        // A longer text is cut to 1023 characters; unlike the list view's GetItemText, this does
        // not grow the buffer and try again.
        item.cchTextMax = sizeof text;
        return Send(TVM_GETITEMA, 0, (LPARAM)&item) ? text : "";
    }
    LPARAM GetItemData(HTREEITEM handle) const
    {
        TVITEMA item = {};
        item.mask = TVIF_PARAM;
        item.hItem = handle;
        return Send(TVM_GETITEMA, 0, (LPARAM)&item) ? item.lParam : 0;
    }
    // Check boxes (TVS_CHECKBOXES) are state images 1 (clear) and 2 (ticked).
    bool GetCheck(HTREEITEM item) const
    {
        return ((Send(TVM_GETITEMSTATE, (WPARAM)item, TVIS_STATEIMAGEMASK) & TVIS_STATEIMAGEMASK) >> 12) == 2;
    }
    void SetCheck(HTREEITEM handle, bool checked)
    {
        TVITEMA item = {};
        item.mask = TVIF_HANDLE | TVIF_STATE;
        item.hItem = handle;
        item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
        // Limits the change to the state image, so an item's expanded or selected state survives a
        // tick.
        item.stateMask = TVIS_STATEIMAGEMASK;
        Send(TVM_SETITEMA, 0, (LPARAM)&item);
    }
    // The control notifies its parent of the first expansion by this message but not of later
    // ones, so filling children on that notice happens once.
    bool Expand(HTREEITEM item, UINT how = TVE_EXPAND) { return Send(TVM_EXPAND, how, (LPARAM)item) != FALSE; }
    // The item's children go with it.
    bool DeleteItem(HTREEITEM item) { return Send(TVM_DELETEITEM, 0, (LPARAM)item) != FALSE; }
    bool DeleteAllItems() { return Send(TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT) != FALSE; }
    HIMAGELIST SetImageList(HIMAGELIST list, int kind = TVSIL_NORMAL)
    {
        // Unlike a list view, a tree view never destroys this list: the caller keeps it alive
        // while the control uses it and destroys it afterwards.
        return (HIMAGELIST)Send(TVM_SETIMAGELIST, kind, (LPARAM)list);
    }
};

// The picker does not notify when set through DTM_SETSYSTEMTIME: a dialog that sets it
// recomputes what depends on it itself.
class DateTimePicker : public Window {
public:
    using Window::Window;
    // False also when the picker has a check box (DTS_SHOWNONE) and it is clear; time then holds
    // no usable date.
    bool GetTime(SYSTEMTIME* time) const { return Send(DTM_GETSYSTEMTIME, 0, (LPARAM)time) == GDT_VALID; }
    bool SetTime(const SYSTEMTIME& time) { return Send(DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&time) != FALSE; }
};

}  // namespace ui
