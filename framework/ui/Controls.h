// The standard controls as thin holders over a dialog item: each adds the messages its
// class understands to Window. None owns its window; attach one to a dialog's item with
// Attach(GetItem(id)) or construct it from the handle.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "Window.h"

namespace ui {

class Static : public Window {
public:
    using Window::Window;
    // Both return the picture shown before (the caller still owns it).
    HICON SetIcon(HICON icon) { return (HICON)Send(STM_SETICON, (WPARAM)icon); }
    HBITMAP SetBitmap(HBITMAP bitmap) { return (HBITMAP)Send(STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap); }
};

class Button : public Window {
public:
    using Window::Window;
    int GetCheck() const { return (int)Send(BM_GETCHECK); }  // BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE
    bool IsChecked() const { return GetCheck() == BST_CHECKED; }
    void SetCheck(int state) { Send(BM_SETCHECK, state); }
    void Click() { Send(BM_CLICK); }
};

class Edit : public Window {
public:
    using Window::Window;
    void LimitText(int characters) { Send(EM_LIMITTEXT, characters); }
    void SetSel(int start, int end) { Send(EM_SETSEL, start, end); }
    void SetReadOnly(bool readOnly) { Send(EM_SETREADONLY, readOnly); }
    void ReplaceSel(const char* text) { Send(EM_REPLACESEL, TRUE, (LPARAM)text); }
};

// List boxes and combo boxes share their item calls; only the message numbers differ.
struct ListBoxMessages {
    enum : UINT {
        AddString = LB_ADDSTRING,
        InsertString = LB_INSERTSTRING,
        DeleteString = LB_DELETESTRING,
        ResetContent = LB_RESETCONTENT,
        GetCount = LB_GETCOUNT,
        GetCurSel = LB_GETCURSEL,
        SetCurSel = LB_SETCURSEL,
        GetTextLen = LB_GETTEXTLEN,
        GetText = LB_GETTEXT,
        GetItemData = LB_GETITEMDATA,
        SetItemData = LB_SETITEMDATA,
    };
};

struct ComboBoxMessages {
    enum : UINT {
        AddString = CB_ADDSTRING,
        InsertString = CB_INSERTSTRING,
        DeleteString = CB_DELETESTRING,
        ResetContent = CB_RESETCONTENT,
        GetCount = CB_GETCOUNT,
        GetCurSel = CB_GETCURSEL,
        SetCurSel = CB_SETCURSEL,
        GetTextLen = CB_GETLBTEXTLEN,
        GetText = CB_GETLBTEXT,
        GetItemData = CB_GETITEMDATA,
        SetItemData = CB_SETITEMDATA,
    };
};

template <class Messages> class ItemList : public Window {
public:
    using Window::Window;
    // The new item's index, or a negative value (LB_ERR, LB_ERRSPACE) when it failed.
    int AddString(const char* text) { return (int)Send(Messages::AddString, 0, (LPARAM)text); }
    int InsertString(int index, const char* text) { return (int)Send(Messages::InsertString, index, (LPARAM)text); }
    int DeleteString(int index) { return (int)Send(Messages::DeleteString, index); }
    void ResetContent() { Send(Messages::ResetContent); }
    int GetCount() const { return (int)Send(Messages::GetCount); }
    int GetCurSel() const { return (int)Send(Messages::GetCurSel); }  // -1: none
    void SetCurSel(int index) { Send(Messages::SetCurSel, index); }
    std::string GetItemText(int index) const
    {
        int length = (int)Send(Messages::GetTextLen, index);
        if (length < 0)
            return std::string();
        std::string text(length + 1, '\0');
        length = (int)Send(Messages::GetText, index, (LPARAM)&text[0]);
        text.resize(length < 0 ? 0 : length);
        return text;
    }
    LPARAM GetItemData(int index) const { return (LPARAM)Send(Messages::GetItemData, index); }
    void SetItemData(int index, LPARAM data) { Send(Messages::SetItemData, index, data); }
};

class ListBox : public ItemList<ListBoxMessages> {
public:
    using ItemList::ItemList;
    int GetSelCount() const { return (int)Send(LB_GETSELCOUNT); }
    bool IsSelected(int index) const { return Send(LB_GETSEL, index) > 0; }
    void SetSel(int index, bool select) { Send(LB_SETSEL, select, index); }  // multiple-selection boxes
};

class ComboBox : public ItemList<ComboBoxMessages> {
public:
    using ItemList::ItemList;
    void LimitText(int characters) { Send(CB_LIMITTEXT, characters); }
};

// The slider (trackbar) of the common controls.
class Trackbar : public Window {
public:
    using Window::Window;
    void SetRange(int low, int high, bool redraw = true) { Send(TBM_SETRANGE, redraw, MAKELPARAM(low, high)); }
    int GetPos() const { return (int)Send(TBM_GETPOS); }
    void SetPos(int position, bool redraw = true) { Send(TBM_SETPOS, redraw, position); }
};

}  // namespace ui
