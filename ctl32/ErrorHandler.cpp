// The error handler's per-thread state, messages and boxes, and owner windows.
#include "ErrorHandler.h"

#include <stdio.h>
#include <string.h>

#include "NyxBase.h"
#include "ThreadDataHolder.h"
#include "TimedMessageBox.h"
#include "util.h"
#include "zorbassert.h"

// Each state block gets one install when it is created and one removal when its last reference is
// dropped.
void ErrorHandlerInstallF1Hook(ErrorHandlerThreadData* pData);  // ErrorHandlerHelp.cpp
void ErrorHandlerRemoveF1Hook(ErrorHandlerThreadData* pData);

namespace {

// The calling thread must not use pData afterwards. While another thread still shares the state,
// only the count drops; the last one to let go removes the hook and frees the block.
void ReleaseThreadData(ErrorHandlerThreadData* pData)
{
    if (InterlockedDecrement(&pData->nRefCount) != 0)
        return;
    ErrorHandlerRemoveF1Hook(pData);
    delete pData;
}

ErrorHandlerThreadData* NewThreadData()
{
    // The parentheses zero the whole structure, so windows, handlers and flags start out empty.
    // The single reference set next belongs to the calling thread.
    ErrorHandlerThreadData* pData = new ErrorHandlerThreadData();
    pData->nRefCount = 1;
    ErrorHandlerInstallF1Hook(pData);
    return pData;
}

// Runs on every thread's start and end (and, under the holder register's lock, for the
// thread that creates the holder).
void ThreadDataCallback(ThreadDataHolder* pHolder, int attach)
{
    if (attach) {
        if (!pHolder->HasData())
            pHolder->Set(NewThreadData());
        return;
    }
    ErrorHandlerThreadData* pData = static_cast<ErrorHandlerThreadData*>(pHolder->Get());
    if (!pData)
        return;
    // The slot is emptied before the reference is dropped, so the holder does not keep a pointer
    // to a block that may just have been deleted.
    pHolder->Remove();
    ReleaseThreadData(pData);
}

// Built on first use and never destroyed: a handler may still report from another
// object's destructor while the program ends.
ThreadDataHolder* Holder()
{
    // The constructor may run the callback for this thread at once. That is why the callback works
    // on the holder passed to it: calling Holder() there would re-enter the initialization of this
    // static.
    static ThreadDataHolder* s_pHolder = new ThreadDataHolder(ThreadDataCallback);
    return s_pHolder;
}

// A window that no longer exists is forgotten.
HWND LiveWindow(HWND& hWnd)
{
    // The parameter is a reference, so a dead handle is cleared in the caller's field as well, not
    // just in the result.
    if (hWnd && !IsWindow(hWnd))
        hWnd = NULL;
    return hWnd;
}

// Text that is too long is cut to cchBuf - 1 characters, and a null format gives an empty string.
// The argument list is used up by the call and cannot be formatted a second time.
void FormatText(char* pszBuf, size_t cchBuf, const char* pszFormat, va_list args)
{
    vsnprintf(pszBuf, cchBuf, pszFormat ? pszFormat : "", args);
    pszBuf[cchBuf - 1] = '\0';
}

// Windows passes no handler to this callback, so it is found through pBoxHandler of the thread
// showing the box. The added 0x10000 keeps the value from being 0, which would close help, and
// leaves the low 16 bits alone: 300 (0x12C) becomes 0x1012C.
void CALLBACK BoxHelpCallback(LPHELPINFO pInfo)
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    if (pData->pBoxHandler)
        pData->pBoxHandler->Help(static_cast<DWORD>(pInfo->dwContextId) + 0x10000);
}

}  // namespace

ErrorHandlerThreadData* GetErrorHandlerThreadData()
{
    ThreadDataHolder* pHolder = Holder();
    ErrorHandlerThreadData* pData = static_cast<ErrorHandlerThreadData*>(pHolder->Get());
    if (!pData) {
        // A thread that ran before the holder existed never got its start signal.
        pData = NewThreadData();
        pHolder->Set(pData);
    }
    return pData;
}

ErrorHandler::ErrorHandler() : m_bEscapeCancels(FALSE), m_bPumpAlways(FALSE), m_hPumpWindow(NULL), m_nDefaultTimeout(0)
{
}

ErrorHandler::~ErrorHandler()
{
    // The slot is read directly because GetErrorHandlerThreadData would create state for a thread
    // that has none. Only the calling thread's state is cleared, so destroy a handler on the
    // thread that still has it on record.
    ErrorHandlerThreadData* pData = static_cast<ErrorHandlerThreadData*>(Holder()->Get());
    if (!pData)
        return;
    if (pData->pBoxHandler == this)
        pData->pBoxHandler = NULL;
    if (pData->pInfoHandler == this)
        pData->pInfoHandler = NULL;
}

int ErrorHandler::ReportResource(UINT nId, UINT uStyle, va_list args)
{
    char szText[256];
    if (LoadStringA(GetResourceInstance(), nId, szText, sizeof szText) <= 0)
        snprintf(szText, sizeof szText, "Unknown resource message %d", static_cast<int>(nId));
    // Substitution comes before formatting, so it works on the resource text and not on the
    // arguments that Report inserts.
    ApplyTextSubstitutions(szText, sizeof szText, nullptr);
    return Report(szText, nId, uStyle, args, 0);
}

int ErrorHandler::Report(const char* pszText, UINT nHelpId, UINT uStyle, va_list args, int nTimeout)
{
    // The text takes at most 1023 characters, which leaves 33 bytes for the suffix. That needs no
    // more than 17: four for the line feeds and "[#", eleven for the longest int, the bracket and
    // the NUL.
    char szText[1024 + 32];
    FormatText(szText, 1024, pszText, args);
    int nContext = nHelpId ? HelpContextFor(nHelpId) : 0;
    if (nContext) {
        size_t n = strlen(szText);
        snprintf(szText + n, sizeof szText - n, "\n\n[#%d]", nContext);
    }
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    // The call is virtual, so a derived handler receives the finished text, suffix included.
    return ShowMessageBox(LiveWindow(pData->hOwner), szText, GetProductDisplayName(), nHelpId, uStyle, nTimeout);
}

int ErrorHandler::ShowMessageBox(HWND hOwner, const char* pszText, const char* pszCaption, UINT nHelpId, UINT uStyle,
                                 int nTimeout)
{
    MSGBOXPARAMSA params = {};
    params.cbSize = sizeof params;
    params.hwndOwner = hOwner;
    params.lpszText = pszText;
    params.lpszCaption = pszCaption;
    params.dwStyle = uStyle;
    params.lpfnMsgBoxCallback = BoxHelpCallback;
    int nContext = nHelpId ? HelpContextFor(nHelpId) : 0;
    if (nContext) {
        params.dwStyle |= MB_HELP;
        params.dwContextHelpId = nContext;
    }
    if (IsRtlLayout())
        params.dwStyle |= MB_RTLREADING;
    // Only 0 takes the handler's default. A negative time-out skips it and is passed on as 0
    // below.
    if (nTimeout == 0)
        nTimeout = m_nDefaultTimeout;

    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    // A box runs its own message loop, in which the same thread may open another box. Saving and
    // restoring the outer handler sends Help to the right one once the inner box has closed.
    ErrorHandler* pOuterHandler = pData->pBoxHandler;
    pData->pBoxHandler = this;
    int nResult = TimedMessageBox(&params, nTimeout > 0 ? static_cast<DWORD>(nTimeout) : 0);
    pData->pBoxHandler = pOuterHandler;
    return nResult;
}

void ErrorHandler::CloseOpenBoxes()
{
    HWND hMain = GetMainWindow();
    if (!hMain)
        return;
    HWND hPrevious = NULL;
    for (int i = 0; i < 10; ++i) {
        // GetLastActivePopup returns the window itself when it has no pop-up, which ends the loop.
        HWND hPopup = GetLastActivePopup(hMain);
        // The same pop-up twice did not close when answered: leave it.
        if (!hPopup || hPopup == hMain || hPopup == hPrevious)
            break;
        hPrevious = hPopup;
        // IDCANCEL goes first so that a dialog with a choice is refused; IDOK follows for one that
        // does not react to Cancel. The pause then gives the next box time to become the active
        // pop-up.
        SendMessageA(hPopup, WM_COMMAND, IDCANCEL, 0);
        SendMessageA(hPopup, WM_COMMAND, IDOK, 0);
        Sleep(100);
    }
}

HWND ErrorHandler::SetOwnerWindow(HWND hWnd)
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    HWND hPrevious = LiveWindow(pData->hOwner);
    pData->hOwner = hWnd;
    // After SetOwnerWindow(A) and then (B), the owner is B and the first owner still A. Only when
    // A no longer exists does the next live owner take its place. Passing NULL clears the owner
    // and keeps the first one.
    if (LiveWindow(pData->hOwner) && !LiveWindow(pData->hFirstOwner))
        pData->hFirstOwner = pData->hOwner;
    return hPrevious;
}

HWND ErrorHandler::GetActiveOwner()
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    if (LiveWindow(pData->hOwner))
        return pData->hOwner;
    return LiveWindow(pData->hFirstOwner);
}

HWND ErrorHandler::GetMainWindow()
{
    return LiveWindow(GetErrorHandlerThreadData()->hFirstOwner);
}

// The thread named by dwThreadId must already have state, since none is created for it here.
void ErrorHandler::AttachToThreadData(DWORD dwThreadId)
{
    ThreadDataHolder* pHolder = Holder();
    ErrorHandlerThreadData* pShared = static_cast<ErrorHandlerThreadData*>(pHolder->Get(dwThreadId));
    ZORB_ASSERT_TEXT(pShared, "tdata");
    // The reference is taken before the thread's own state is released. If both are the same
    // block, the count goes from 1 to 2 and back to 1; in the other order it would reach 0 and the
    // block would be deleted.
    InterlockedIncrement(&pShared->nRefCount);
    // Removed first, so that Set does not run the detach pass of every other holder.
    ErrorHandlerThreadData* pOwn = static_cast<ErrorHandlerThreadData*>(pHolder->Get());
    if (pOwn) {
        pHolder->Remove();
        ReleaseThreadData(pOwn);
    }
    pHolder->Set(pShared);
}

int ReportResource(ErrorHandler* pHandler, UINT nId, UINT uStyle, ...)
{
    ZORB_ASSERT(pHandler);
    va_list args;
    va_start(args, uStyle);
    int nResult = pHandler->ReportResource(nId, uStyle, args);
    va_end(args);
    return nResult;
}

// The help id comes before the format here, while the member function takes the text first. The
// time-out of 0 selects the handler's default.
int Report(ErrorHandler* pHandler, UINT nHelpId, const char* pszFormat, UINT uStyle, ...)
{
    ZORB_ASSERT(pHandler);
    va_list args;
    va_start(args, uStyle);
    int nResult = pHandler->Report(pszFormat, nHelpId, uStyle, args, 0);
    va_end(args);
    return nResult;
}
