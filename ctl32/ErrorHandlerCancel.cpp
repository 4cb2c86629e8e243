// The cancel check that long work calls between steps: it keeps the thread's windows
// responsive and notices the Information window's Cancel button or an Escape key press.
#include "ErrorHandler.h"

#include "TraceClient.h"

// Empties the queue first, then reads the thread's cancel flag, then applies nRequest, so an
// Escape found in this call already counts in its result. The flag stays set until CC_CLEAR or a
// new Information window resets it.
int ErrorHandler::CheckCancel(int nRequest, UINT uFlags)
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    bool bWatchEscape = (m_bEscapeCancels || (uFlags & CC_ESCAPE)) && !(uFlags & CC_NO_ESCAPE);
    // CC_KEYS_ONLY wins over an open window and CC_PUMP. In this mode only key messages are taken,
    // and they are removed without being dispatched, so what the user types meanwhile is dropped.
    bool bKeysOnly = (!GetInformationWindow() && !m_bPumpAlways && !(uFlags & CC_PUMP)) || (uFlags & CC_KEYS_ONLY);

    // With keys only and no Escape to watch for, the queue is left untouched.
    if (!bKeysOnly || bWatchEscape) {
        DWORD dwStart = GetTickCount();
        int nTraced = 0;
        MSG msg;
        for (;;) {
            BOOL bGot = bKeysOnly ? PeekMessageA(&msg, m_hPumpWindow, WM_KEYDOWN, WM_KEYUP, PM_REMOVE)
                                  : PeekMessageA(&msg, m_hPumpWindow, 0, 0, PM_REMOVE);
            if (!bGot)
                break;
            if (msg.message == WM_QUIT) {
                // The thread is told to end: leave that to its own loop.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (bWatchEscape && msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE)
                pData->bCancel = TRUE;
            // At most three messages are traced, once pumping has lasted two seconds. The unsigned
            // difference stays right when the tick count wraps.
            if (nTraced < 3 && GetTickCount() - dwStart >= 2000) {
                ++nTraced;
                TracePrintf("EH-Cancelled, chkesc=%d, disp=%d, disphwnd=%x, msg=%d, wP=x%x, lP=x%x, hwnd=%x",
                            bWatchEscape ? 1 : 0, bKeysOnly ? 0 : 1,
                            static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_hPumpWindow)),
                            static_cast<int>(msg.message), static_cast<unsigned>(msg.wParam),
                            static_cast<unsigned>(msg.lParam),
                            static_cast<unsigned>(reinterpret_cast<UINT_PTR>(msg.hwnd)));
            }
            if (!bKeysOnly) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }

    int nWas = pData->bCancel ? 1 : 0;
    if (nRequest == CC_SET)
        pData->bCancel = TRUE;
    else if (nRequest == CC_CLEAR)
        pData->bCancel = FALSE;
    return nWas;
}
