// ErrorHandler: the library's one channel for messages to the user. Messages from the
// string table formatted with arguments, message boxes that close themselves after a
// time-out, the modeless "Information" window of status lines with its Cancel button, a
// cancel check that keeps windows responsive during long work, and context help through
// WinHelp or HTML Help.
//
// Every operation a program may want to route elsewhere is virtual: a service derives a
// handler whose ShowMessageBox writes to its log instead of showing a box.
//
// Window state (owner window, Information window, cancel flag, help context) is kept per
// thread, so any thread may report and a box blocks only its own thread. A thread that
// shows boxes for another (a service thread using the main thread's windows) shares that
// thread's state through AttachToThreadData.
#pragma once

#include <windows.h>

#include <stdarg.h>

class ErrorHandler;

enum {
    EH_HELP_MAP = 6000,         // RCDATA: WORD pairs (message id, help context), 0 ends
    EH_INFO_DIALOG = 6002,      // the Information window's dialog in the resource module
    EH_INFO_FIRST_LINE = 6003,  // its text lines are the controls 6003, 6004, ...
    EH_INFO_LINES = 6,
    EH_INFO_LINE_SIZE = 256,  // a line holds at most 255 characters
};

// Posted to the thread's help window when F1 is pressed (with the F1 switch on). wParam is
// -2 when a menu item's help id is pending, 0 when F1 is suppressed, else -1; the window
// answers with HelpFor(wParam).
#define WM_ERRORHANDLER_HELP (WM_USER + 0x102)

// Flags of ShowInformation. The low 28 bits are the mode of a window it creates.
enum : UINT {
    SI_MODE_MASK = 0x0FFFFFFF,
    SI_ONLY_IF_OPEN = 0x10000000,  // without an Information window, show nothing
    SI_APPEND = 0x20000000,        // append to the current line
    SI_OVERWRITE = 0x40000000,     // replace the current line
};

// Modes of CreateInformation: any other mode hides the Cancel button.
enum : UINT {
    INFO_MODE_CANCEL = 0,
    INFO_MODE_CANCEL_ALT = 1,
    INFO_MODE_NO_CANCEL = 2,
};

// Requests and flags of CheckCancel.
enum : int {
    CC_QUERY = 0,
    CC_SET = 1,
    CC_CLEAR = 2,
};
enum : UINT {
    CC_KEYS_ONLY = 0x01,  // take keyboard messages only, dispatch nothing
    CC_NO_ESCAPE = 0x02,  // do not watch for Escape
    CC_PUMP = 0x10,       // dispatch even without an Information window
    CC_ESCAPE = 0x20,     // watch for Escape for this call
};

// The state of one thread (or of several that share it). Reference counted: the thread
// that owns it and every thread attached to it hold one reference each.
struct ErrorHandlerThreadData {
    volatile LONG nRefCount;
    HWND hOwner;            // parent of boxes and dialogs
    HWND hFirstOwner;       // the first owner set on the thread, kept while it exists
    HWND hOwnerBeforeInfo;  // the owner the Information window disabled
    HWND hInfo;
    int nInfoLine;  // 0 to EH_INFO_LINES - 1
    char szInfoLine[EH_INFO_LINE_SIZE];
    BOOL bCancel;
    HHOOK hF1Hook;
    HWND hHelpWindow;  // target of WM_ERRORHANDLER_HELP
    int nHelpContext;
    int nMenuHelpId;  // help id of the highlighted menu item, 0 for none
    BOOL bF1Suppressed;
    ErrorHandler* pBoxHandler;   // the handler showing the current box
    ErrorHandler* pInfoHandler;  // the handler owning the Information window
};

class ErrorHandler {
public:
    ErrorHandler();
    virtual ~ErrorHandler();

    // Loads string nId (at most 255 characters) from the resource module, or
    // "Unknown resource message %d" when there is none, applies the text substitutions and
    // reports it with the message id as help id. Returns the box's answer.
    virtual int ReportResource(UINT nId, UINT uStyle, va_list args);
    // Answers (IDCANCEL, then IDOK) up to 10 boxes and dialogs open above the thread's
    // first owner window.
    virtual void CloseOpenBoxes();
    // Shows the box. A help id that the help map knows adds a Help button; a right-to-left
    // layout adds MB_RTLREADING. nTimeout 0 takes the handler's default; a positive
    // time-out closes the box unanswered. Returns the button pressed, or 0 when the
    // time-out (or a WM_QUIT, which stays queued) ended it.
    virtual int ShowMessageBox(HWND hOwner, const char* pszText, const char* pszCaption, UINT nHelpId, UINT uStyle,
                               int nTimeout);
    virtual void CloseInformation();
    // See CC_ requests and flags; returns the cancel flag as it was before the request.
    virtual int CheckCancel(int nRequest, UINT uFlags);
    // Opens the Information window above hOwner, which stays disabled while it is open.
    // The window keeps its own caption "Information".
    virtual HWND CreateInformation(HWND hOwner, const char* pszCaption, UINT uMode);
    virtual void DestroyInformation(HWND hOwner, HWND hWnd);
    // Shows pszEarlier followed by pszText on line nLine; each leading line feed of the
    // text moves to the next line first (dropping the earlier text).
    virtual void SetInformationLine(HWND hWnd, int nLine, const char* pszEarlier, const char* pszText, int nReserved);
    // Moves *pnLine on by nCount lines, scrolling the lines up past the last one; a count
    // of 0 clears the lines up to *pnLine and returns to line 0.
    virtual void AdvanceLines(HWND hWnd, int* pnLine, int nCount);
    // Slot kept for derived handlers; does nothing here.
    virtual void Reserved1() {}
    virtual BOOL CallWinHelp(HWND hWnd, const char* pszFile, UINT uCommand, ULONG_PTR dwData);
    virtual HWND CallHtmlHelp(HWND hWnd, const char* pszFile, UINT uCommand, DWORD_PTR dwData);
    // Queries kept for derived handlers; true here.
    virtual BOOL Reserved2() { return TRUE; }
    virtual BOOL Reserved3() { return TRUE; }

    // Formats pszText with args, appends "\n\n[#context]" when the help map has a context
    // for nHelpId, and shows it above the thread's owner window with the product's display
    // name as caption.
    int Report(const char* pszText, UINT nHelpId, UINT uStyle, va_list args, int nTimeout);

    // A status line in the Information window, which opens on first use (unless
    // SI_ONLY_IF_OPEN). Without SI_APPEND or SI_OVERWRITE a line that has text is
    // followed by a new one. True when something was shown.
    BOOL ShowInformation(const char* pszFormat, int nReserved, UINT uFlags, ...) __attribute__((format(printf, 2, 5)));
    BOOL ShowInformationV(const char* pszFormat, int nReserved, UINT uFlags, va_list args);
    // Without an Information window 0. nCount -1 moves on only when the current line has
    // text. Returns the new line index; the current line text starts empty.
    int NextLine(int nCount);
    static HWND GetInformationWindow();

    // Help. Context 0 closes help; otherwise the topic of the low 16 bits is shown.
    BOOL Help(DWORD dwContext);
    // nId -2: the highlighted menu item's help id, else the current context; -1: the
    // current context. The id is mapped through the help map.
    BOOL HelpFor(int nId);
    BOOL ShowHelp(UINT uCommand, DWORD_PTR dwData);
    // Sets the current help context and returns the previous one (-1 only asks).
    static int SetHelpContext(int nId);
    static void SetHelpWindow(HWND hWnd);
    static void SuppressF1(BOOL bSuppress);
    // For WM_MENUSELECT: records the help id of an item of hWnd's own menu (nBaseId + item
    // + the set bits of dwMask among bits 0 to item + 1); -1 when the menu closes.
    static int TrackMenuHelp(HWND hWnd, int nBaseId, HMENU hMenu, UINT uItem, UINT uFlags, DWORD dwMask);
    // The help context the help map gives a message id, 0 when none.
    static int HelpContextFor(UINT nHelpId);

    // Owner windows of the calling thread. A window that no longer exists counts as none.
    static HWND SetOwnerWindow(HWND hWnd);
    static HWND GetActiveOwner();
    static HWND GetMainWindow();
    // The calling thread drops its own state and shares that of dwThreadId.
    static void AttachToThreadData(DWORD dwThreadId);

    // Process-wide settings, made at start. The F1 switch installs a keyboard hook on every
    // thread that starts (and on the calling one). The help file name is looked up in the
    // program's folder; "zorb32.chm" unless set. A help request asks first, in a box, when
    // the file "debughlp.$$$" is in the user's data folder of the product.
    static void SetF1Help(BOOL bOn);
    static void SetHelpFileName(const char* pszName);
    static BOOL IsHelpDisabled();

    void SetEscapeCancels(BOOL bOn) { m_bEscapeCancels = bOn; }
    void SetPumpAlways(BOOL bOn) { m_bPumpAlways = bOn; }
    void SetPumpWindow(HWND hWnd) { m_hPumpWindow = hWnd; }
    void SetDefaultTimeout(int nMilliseconds) { m_nDefaultTimeout = nMilliseconds; }

private:
    ErrorHandler(const ErrorHandler&) = delete;
    ErrorHandler& operator=(const ErrorHandler&) = delete;

    BOOL m_bEscapeCancels;
    BOOL m_bPumpAlways;
    HWND m_hPumpWindow;     // 0: every window of the thread
    int m_nDefaultTimeout;  // milliseconds, 0 for none
};

// The calling thread's state (created when the thread has none yet).
ErrorHandlerThreadData* GetErrorHandlerThreadData();

// Variadic forms.
int ReportResource(ErrorHandler* pHandler, UINT nId, UINT uStyle, ...);
int Report(ErrorHandler* pHandler, UINT nHelpId, const char* pszFormat, UINT uStyle, ...)
    __attribute__((format(printf, 3, 5)));
