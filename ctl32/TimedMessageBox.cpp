#include "TimedMessageBox.h"

namespace {

// The exit code of the WM_QUIT that our timer posts, so that it is told apart from one
// posted by anybody else.
const int kTimeoutQuitCode = 0x54494D45;

// The boxes open on this thread, innermost first: a box may be shown from inside another
// (a help request from a box), and each timer must end only its own box's wait.
struct OpenBox {
    UINT_PTR uTimer;
    bool bExpired;
    OpenBox* pOuter;
};
thread_local OpenBox* t_pOpenBoxes;

void CALLBACK BoxTimerProc(HWND, UINT, UINT_PTR uTimer, DWORD)
{
    KillTimer(NULL, uTimer);
    for (OpenBox* pBox = t_pOpenBoxes; pBox; pBox = pBox->pOuter) {
        if (pBox->uTimer == uTimer) {
            pBox->bExpired = true;
            break;
        }
    }
    // A WM_QUIT already waiting ends the box too; posting ours would replace its exit code.
    MSG msg;
    if (!PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        PostQuitMessage(kTimeoutQuitCode);
}

}  // namespace

int TimedMessageBox(const MSGBOXPARAMSA* pParams, DWORD dwTimeout)
{
    OpenBox box = {0, false, t_pOpenBoxes};
    if (dwTimeout)
        box.uTimer = SetTimer(NULL, 0, dwTimeout, BoxTimerProc);
    t_pOpenBoxes = &box;
    MSGBOXPARAMSA params = *pParams;
    int nResult = MessageBoxIndirectA(&params);
    t_pOpenBoxes = box.pOuter;
    if (box.uTimer && !box.bExpired)
        KillTimer(NULL, box.uTimer);

    MSG msg;
    if (!PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        return nResult;
    if (box.bExpired && msg.wParam == static_cast<WPARAM>(kTimeoutQuitCode))
        PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE);
    return 0;
}
