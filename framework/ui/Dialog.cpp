/*
 * Puts a Dialog object behind a dialog template. DoModal and Create pass the object as the
 * creation parameter, WM_INITDIALOG stores it in the window, and from then on DialogProc hands
 * messages to HandleMessage, which calls the virtual handlers. m_hwnd is set from WM_INITDIALOG to
 * WM_NCDESTROY, and the item helpers work within that span. RunMessageLoop gives modeless dialogs
 * and marked property sheets their keyboard handling; a modal dialog gets its own from the loop
 * inside DialogBoxParam.
 */
#include "Dialog.h"

#include <prsht.h>

#include <stdlib.h>

#include "DeviceContext.h"
#include "zorbassert.h"

namespace ui {

namespace {

// Marks the top-level windows whose keyboard messages go to PSM_ISDIALOGMESSAGE rather
// than IsDialogMessage (property sheets).
const char kSheetProperty[] = "ui.PropertySheet";
// The class of dialog windows, "#32770".
const ULONG_PTR kDialogClassAtom = 32770;

}  // namespace

Dialog::Dialog(UINT templateId, HINSTANCE instance)
    : m_templateId(templateId), m_instance(instance ? instance : GetModuleHandleA(nullptr)), m_modal(false)
{
}

Dialog::~Dialog()
{
    // A modeless dialog still open when its object goes would call a deleted object.
    if (m_hwnd && !m_modal)
        DestroyWindow(m_hwnd);
}

INT_PTR Dialog::DoModal(HWND owner)
{
    ZORB_ASSERT(m_hwnd == nullptr);
    // Set before the dialog exists, because OnInitDialog may already call EndDialog, which chooses
    // its way by this flag.
    m_modal = true;
    INT_PTR result = DialogBoxParamA(m_instance, MAKEINTRESOURCEA(m_templateId), owner, DialogProc, (LPARAM)this);
    m_modal = false;
    return result;
}

bool Dialog::Create(HWND owner)
{
    ZORB_ASSERT(m_hwnd == nullptr);
    m_modal = false;
    return CreateDialogParamA(m_instance, MAKEINTRESOURCEA(m_templateId), owner, DialogProc, (LPARAM)this) != nullptr;
}

void Dialog::EndDialog(INT_PTR result)
{
    // The modal call just marks the dialog to end, and the window goes after the current message
    // is handled. DestroyWindow works at once: OnDestroy has run and m_hwnd is null when it
    // returns.
    if (m_modal)
        ::EndDialog(m_hwnd, result);
    else
        DestroyWindow(m_hwnd);
}

std::string Dialog::GetItemText(int id) const
{
    return Window(GetItem(id)).GetText();
}

bool Dialog::SetItemText(int id, const char* text)
{
    return SetDlgItemTextA(m_hwnd, id, text) != FALSE;
}

bool Dialog::GetItemInt(int id, int* value) const
{
    BOOL translated = FALSE;
    int read = (int)GetDlgItemInt(m_hwnd, id, &translated, TRUE);
    // On empty or unreadable text *value keeps what it had, so a typed 0 differs from no number.
    if (translated)
        *value = read;
    return translated != FALSE;
}

bool Dialog::SetItemInt(int id, int value)
{
    return SetDlgItemInt(m_hwnd, id, value, TRUE) != FALSE;
}

bool Dialog::IsItemChecked(int id) const
{
    return IsDlgButtonChecked(m_hwnd, id) == BST_CHECKED;
}

void Dialog::CheckItem(int id, bool checked)
{
    CheckDlgButton(m_hwnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void Dialog::EnableItem(int id, bool enable)
{
    EnableWindow(GetItem(id), enable);
}

void Dialog::ShowItem(int id, bool show)
{
    ShowWindow(GetItem(id), show ? SW_SHOW : SW_HIDE);
}

LRESULT Dialog::SendItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const
{
    return SendDlgItemMessageA(m_hwnd, id, message, wParam, lParam);
}

void Dialog::FocusItem(int id)
{
    // Unlike SetFocus, this message also moves the default button's border and selects an edit
    // control's text.
    Send(WM_NEXTDLGCTL, (WPARAM)GetItem(id), TRUE);
}

int Dialog::ShowMessageBox(const char* text, const char* caption, UINT type) const
{
    return ::MessageBoxA(m_hwnd, text, caption, type);
}

void CenterWindowOnOwner(HWND hwnd)
{
    RECT window = {};
    ::GetWindowRect(hwnd, &window);
    HWND owner = GetWindow(hwnd, GW_OWNER);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(owner ? owner : hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    RECT around = work;
    // A hidden or minimised owner has no useful rectangle, so the window is centred in the work
    // area of the owner's monitor.
    if (owner && IsWindowVisible(owner) && !IsIconic(owner))
        ::GetWindowRect(owner, &around);
    int width = window.right - window.left, height = window.bottom - window.top;
    // With an owner from 100 to 500 and a window 200 wide, x is (100 + 500 - 200) / 2 = 200.
    int x = (around.left + around.right - width) / 2, y = (around.top + around.bottom - height) / 2;
    // Right and bottom are corrected first, so left and top win when the window is larger than the
    // work area. A width of 2000 in 0 to 1920 gives x = -40, then -80, then 0, and the title bar's
    // start stays visible.
    if (x + width > work.right)
        x = work.right - width;
    if (x < work.left)
        x = work.left;
    if (y + height > work.bottom)
        y = work.bottom - height;
    if (y < work.top)
        y = work.top;
    ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Dialog::CenterOnOwner()
{
    CenterWindowOnOwner(m_hwnd);
}

bool Dialog::OnCommand(int id, int code, HWND control)
{
    // Enter and Esc arrive here as IDOK and IDCANCEL too, with the same code 0 as BN_CLICKED, even
    // if the template has no such buttons.
    if (id == IDOK && code == BN_CLICKED) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL && code == BN_CLICKED) {
        OnCancel();
        return true;
    }
    return false;
}

void Dialog::SetMessageResult(LRESULT value)
{
    SetWindowLongPtrA(m_hwnd, DWLP_MSGRESULT, value);
}

bool Dialog::PaintMinimisedIcon(HICON icon)
{
    // Must come before BeginPaint, which would validate the update region and leave the caller of
    // a dialog that is not minimised nothing to paint.
    if (!IsIconic(m_hwnd))
        return false;
    PaintDC dc(m_hwnd);
    Send(WM_ICONERASEBKGND, (WPARAM)(HDC)dc, 0);
    RECT client = GetClientRect();
    // The 1 rounds a half pixel up: 37 wide with a 32 pixel icon gives 6 / 2 = 3.
    int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon);
    return true;
}

void Dialog::Bind(HWND hwnd)
{
    m_hwnd = hwnd;
    SetWindowLongPtrA(hwnd, DWLP_USER, (LONG_PTR)this);
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Dialog* dialog;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<Dialog*>(lParam);
        // Bound before the message is handled, so OnInitDialog can already use m_hwnd and the item
        // helpers.
        dialog->Bind(hwnd);
    } else {
        dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (WM_SETFONT) find no object yet.
    return dialog ? dialog->HandleMessage(message, wParam, lParam) : FALSE;
}

INT_PTR Dialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam), (HWND)lParam);
    case WM_NOTIFY: {
        NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
        LRESULT result = 0;
        if (!OnNotify((int)header->idFrom, header, &result))
            return FALSE;
        // Windows reads the stored result only when the procedure returns TRUE, so it is written
        // last, after any messages OnNotify sent.
        SetMessageResult(result);
        return TRUE;
    }
    case WM_TIMER:
        OnTimer(wParam);
        return TRUE;
    case WM_CLOSE:
        return OnClose(wParam, lParam);
    case WM_SYSCOMMAND:
        // Windows uses the low four bits itself: a drag of the caption can send 0xF012, which has
        // to be masked to 0xF010 to equal SC_MOVE.
        return OnSysCommand((UINT)(wParam & 0xFFF0), lParam);
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
        // A dialog procedure returns the brush itself for these messages.
        return (INT_PTR)OnCtlColor(message, (HDC)wParam, (HWND)lParam);
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    case WM_NCDESTROY:
        // The window's last message. Clearing both links keeps the object from touching a dead
        // window and lets DoModal or Create be called on it again.
        SetWindowLongPtrA(m_hwnd, DWLP_USER, 0);
        m_hwnd = nullptr;
        return FALSE;
    }
    INT_PTR result = FALSE;
    return OnMessage(message, wParam, lParam, &result) ? result : FALSE;
}

int RunMessageLoop()
{
    MSG msg;
    // Both WM_QUIT (0) and an error (-1) end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        if (root) {
            // Asked before the class, because a property sheet is itself a window of the dialog
            // class and would otherwise go to IsDialogMessage. A message either call has handled
            // must not be dispatched again.
            if (GetPropA(root, kSheetProperty)) {
                if (SendMessageA(root, PSM_ISDIALOGMESSAGE, 0, (LPARAM)&msg))
                    continue;
            } else if (GetClassLongPtrA(root, GCW_ATOM) == kDialogClassAtom && IsDialogMessageA(root, &msg)) {
                continue;
            }
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}

void MarkAsPropertySheet(HWND sheet, bool mark)
{
    // The value 1 only has to differ from the null GetProp gives for a missing property. The mark
    // should be removed before the sheet is destroyed, as Windows asks for window properties.
    if (mark)
        SetPropA(sheet, kSheetProperty, (HANDLE)1);
    else
        RemovePropA(sheet, kSheetProperty);
}

}  // namespace ui
