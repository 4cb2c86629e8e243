// The UI driver: finds another program's windows and works their controls the way a user
// would, for tests of windowed programs (the library testsupport_ui) and for shell scripts
// (uidriver.exe, the same calls on a command line). Both run in the program's Wine prefix
// and wineserver.
//
// Clicks that open a modal dialog or a message box must be posted: a sent click returns
// only when the modal loop ends. List-view and tree-view items are read through memory
// of the target process, since their messages carry pointers that are not marshalled.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace uidriver {

// Which top-level windows match: every given part must match (empty or 0: any).
struct WindowQuery {
    std::string className;  // exact, e.g. "#32770" for dialogs and message boxes
    std::string title;      // exact
    DWORD processId = 0;
    bool visibleOnly = true;
};

// The matching windows, in z-order.
std::vector<HWND> FindWindows(const WindowQuery& query);
// The first matching window, waiting at most the time for one to appear; null when none did.
HWND WaitForWindow(const WindowQuery& query, DWORD timeoutMs);
// True when no matching window is left within the time.
bool WaitUntilGone(const WindowQuery& query, DWORD timeoutMs);

// The control with the id: a direct child of the window, else any descendant (the
// controls of property pages lie on pages inside the sheet). Null when there is none.
HWND FindControl(HWND window, int id);

std::string GetText(HWND window);
std::string GetClass(HWND window);

struct ControlState {
    bool enabled = false;
    bool visible = false;  // IsOnScreen: shown, and within its parent's client area on screen
    int checked = -1;      // buttons: BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE; else -1
    int selection = -1;    // list boxes, combo boxes, list views (first selected): the index; else -1
};
ControlState GetState(HWND control);

// True when a person could see the control (enabled or not): it and its parents are shown,
// and some part of it lies within the client area of each parent and on the screen. A
// control a dialog keeps at (-100, -100) as a default button for the keyboard is not.
bool IsOnScreen(HWND control);

// The items of a list box, combo box, list view (columns separated by a tab) or tree view
// (two blanks of indent per level); items with check boxes begin with "[x] " or "[ ] ".
// False when the control holds no items of a kind known here or they cannot be read.
bool GetItems(HWND control, std::vector<std::string>* items);

// WM_SETTEXT, then what typing would tell the parent: an edit's parent gets a posted
// EN_CHANGE (an edit inside a combo box tells the combo box, which tells the dialog; a
// multi-line edit raises none for WM_SETTEXT), a combo box's parent a posted CBN_EDITCHANGE.
bool SetText(HWND control, const std::string& text);
// Types the text into an edit as a keyboard does, one WM_CHAR per character after the
// caret, so that the control's own rules (ES_UPPERCASE, limits) apply as to a person's
// typing; false when the control is gone.
bool TypeText(HWND control, const std::string& text);

enum class ClickMode {
    Send,  // BM_CLICK, returns when the click's handler has run (check boxes toggle)
    Post,  // a posted BN_CLICKED to the parent, for clicks that open a modal loop (a check
           // box keeps its state: tick it with a sent click)
};
enum class ClickResult {
    Done,
    Disabled,  // a person cannot click a disabled control
    Hidden,    // nor one that is not on the screen (IsOnScreen)
    Failed
};
// Clicks the control as a person would, and only where a person could: a disabled or
// hidden control is not clicked. (A command a program takes without a visible control is
// sent as a message, not clicked.)
ClickResult Click(HWND control, ClickMode mode);

// Answers a message box as a person would: the text of its message in *text, then a click
// on the button. True once the box has gone within the time, so that a search for the next
// box cannot meet this one again; false when there is no such button or the box stays.
bool AnswerMessageBox(HWND box, int button, std::string* text, DWORD timeoutMs);

// Selects the item of a list box or combo box and posts LBN_SELCHANGE or CBN_SELCHANGE to
// its parent, or selects only that item of a list view (which notifies its parent itself);
// false when the index is out of range or the control is none of these.
bool SelectIndex(HWND control, int index);
// The index of the item with exactly that text, -1 when none.
int FindItem(HWND control, const std::string& text);

// Clicks the check box of a tree item (index in GetItems' order) as the mouse would: a
// posted button press and release at its state picture. False when there is no such item
// or no check box.
bool ClickTreeCheckBox(HWND tree, int index);
// Selects (and focuses) the list-view item; the list view tells its parent (LVN_ITEMCHANGED).
bool SelectListViewItem(HWND list, int index);
// A press and release of the left button at a point of the window's client area, posted as
// the mouse gives them (keys: MK_CONTROL for a click that adds to a selection); returns
// once the window's thread has handled them.
void ClickAt(HWND window, int x, int y, WPARAM keys = 0);
// A click at a list view's header, x pixels from its left; false when it has no header.
bool ClickListViewHeader(HWND list, int x);
// A click (keys as for ClickAt) on the first column of a row of a report list view; false
// when there is no such row.
bool ClickListViewRow(HWND list, int row, WPARAM keys = 0);

// The mouse as a person works it: real input at a point of the window's client area
// (moved there, then pressed and released), so the system activates the window as a click
// would. The press and the release are handled by the time these return.
void MouseClick(HWND window, int x, int y);
// A press at one client point, moves to the other, a release there.
void MouseDrag(HWND window, POINT from, POINT to);

// The common file dialog (Open or Save As) of the process: a dialog with a file name box,
// waiting at most the time for one to appear; null when none did.
HWND WaitForFileDialog(DWORD processId, DWORD timeoutMs);
// Fills the file dialog's file name box with the path and presses its Open or Save button,
// as a person typing the whole path would. True once the dialog has gone within the time.
bool ChooseInFileDialog(HWND dialog, const std::string& path, DWORD timeoutMs);

// The date and time a date and time picker shows (DTM_GETSYSTEMTIME, through the memory
// of its process); false when it shows none or cannot be read.
bool GetPickerTime(HWND picker, SYSTEMTIME* time);

// The selection of a rich edit control (EM_EXGETSEL, through the memory of its process);
// false when it cannot be read.
bool GetRichEditSelection(HWND control, LONG* start, LONG* end);

// The tooltip window (of the control's thread) holding a tool for the control: a tool
// whose id is the control's window, or one on the control's window. Null when none does.
HWND TooltipOf(HWND control);
// The text that tool shows; empty when there is no such tool, or it has no text.
std::string TooltipText(HWND control);

// The first visible top-level window above the window in the z-order that overlaps it
// (what a copy from the screen would show over it); null when none does.
HWND WindowOver(HWND window);
// The first edit or rich edit of the window (at any depth) that shows selected text: one
// shown, with a selection that is not empty, that has its thread's focus or keeps its
// selection shown without it (ES_NOHIDESEL). Null when none does.
HWND EditShowingSelection(HWND window);

// Saves the window's picture (PrintWindow into a DIB section of the window's size) as a
// PNG file; its size in *width and *height. False when the window or the file failed, when
// an edit of the window shows selected text (EditShowingSelection), or when the picture
// comes from the screen and a window stays over it.
bool SavePicture(HWND window, const std::string& path, int* width = nullptr, int* height = nullptr);
// The same, always copied from the screen: for a window of the calling process, whose
// PrintWindow under Wine paints the dialog's background without its controls. Its thread
// must keep running its messages meanwhile.
bool SaveScreenPicture(HWND window, const std::string& path, int* width = nullptr, int* height = nullptr);

}  // namespace uidriver
