// Dialog: the base of every dialog of the programs, modal or modeless, over a dialog
// template of the resources. One dialog procedure (the thunk) finds the object in the
// window's user data and its message switch calls the virtual handlers below; a derived
// dialog overrides only what it handles. Property pages (PropertySheet.h) derive from it.
#pragma once

#include <windows.h>

#include <string>

#include "Window.h"

namespace ui {

class Dialog : public Window {
public:
    // instance: the module holding the template; null for the program's own.
    explicit Dialog(UINT templateId, HINSTANCE instance = nullptr);
    // A modeless dialog still open is destroyed; its OnDestroy override is no longer
    // called then (the derived part is gone), so derived dialogs close themselves.
    virtual ~Dialog();

    // Runs the dialog modally; its EndDialog result, or -1 when it could not be created.
    INT_PTR DoModal(HWND owner = nullptr);
    // Creates the dialog modeless (shown when its template says WS_VISIBLE); false when
    // it could not be created. RunMessageLoop passes its keyboard messages to it.
    bool Create(HWND owner = nullptr);
    // Modal: ends the dialog's loop with the result. Modeless: destroys the window.
    void EndDialog(INT_PTR result);
    bool IsModal() const { return m_modal; }
    UINT TemplateId() const { return m_templateId; }
    HINSTANCE Instance() const { return m_instance; }

    // The dialog's items by id.
    std::string GetItemText(int id) const;
    bool SetItemText(int id, const char* text);
    bool SetItemText(int id, const std::string& text) { return SetItemText(id, text.c_str()); }
    // A signed number; false (value untouched) when the field does not read as one.
    bool GetItemInt(int id, int* value) const;
    bool SetItemInt(int id, int value);
    bool IsItemChecked(int id) const;
    void CheckItem(int id, bool checked);
    void EnableItem(int id, bool enable);
    void ShowItem(int id, bool show);
    LRESULT SendItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Moves the focus to the item the way the Tab key does (default button kept right).
    void FocusItem(int id);
    int ShowMessageBox(const char* text, const char* caption, UINT type) const;
    // Centres the dialog over its owner when that is visible and not minimised, else on
    // the work area of its monitor; either way inside that work area.
    void CenterOnOwner();

protected:
    // WM_INITDIALOG: true lets the system put the focus on the first item.
    virtual bool OnInitDialog() { return true; }
    // WM_COMMAND; true when handled. The default sends IDOK to OnOK and IDCANCEL to OnCancel.
    virtual bool OnCommand(int id, int code, HWND control);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // WM_NOTIFY; true when handled, with the result in *result.
    virtual bool OnNotify(int id, NMHDR* header, LRESULT* result) { return false; }
    virtual void OnTimer(UINT_PTR id) {}
    // WM_CLOSE; true when handled. Unhandled, the dialog manager turns it into IDCANCEL.
    virtual bool OnClose(WPARAM wParam, LPARAM lParam) { return false; }
    // WM_SYSCOMMAND (the command with its low four bits cleared); true when handled.
    virtual bool OnSysCommand(UINT command, LPARAM lParam) { return false; }
    // WM_CTLCOLORDLG, WM_CTLCOLORSTATIC, WM_CTLCOLOREDIT...: the brush to paint with, or
    // null for the default colours.
    virtual HBRUSH OnCtlColor(UINT message, HDC dc, HWND control) { return nullptr; }
    virtual void OnDestroy() {}
    // Every other message; true when handled, with the dialog procedure's result in *result
    // (messages that carry a value set it with SetMessageResult).
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) { return false; }

    // The value a message returns to its sender (WM_NOTIFY answers, WM_QUERYDRAGICON...).
    void SetMessageResult(LRESULT value);

    // For WM_PAINT: a minimised dialog has no class icon to show, so it paints this one in
    // the middle, over the background that WM_ICONERASEBKGND paints, and returns true.
    // False, with nothing painted, while the dialog is not minimised.
    bool PaintMinimisedIcon(HICON icon);

    // The one dialog procedure: finds the object and runs HandleMessage.
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Binds the object to its window (at WM_INITDIALOG).
    void Bind(HWND hwnd);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    UINT m_templateId;
    HINSTANCE m_instance;
    bool m_modal;
};

// Centres a window as Dialog::CenterOnOwner does (property sheets and other windows).
void CenterWindowOnOwner(HWND window);

// The thread's message loop for modeless dialogs and property sheets: keyboard messages
// go through the dialog manager of the window they belong to. Returns the code of WM_QUIT.
int RunMessageLoop();
// For PropertySheet: routes a sheet's keyboard messages through PSM_ISDIALOGMESSAGE.
void MarkAsPropertySheet(HWND sheet, bool mark);

}  // namespace ui
