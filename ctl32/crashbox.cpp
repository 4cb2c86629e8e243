#include "crashbox.h"

#include "zorbassert.h"

#include <climits>

namespace {

int g_nBoxTimeout;  // milliseconds; 0: the box waits for the user

// Set by the box's timer: the quit message in the queue is then ours to remove.
bool g_boxTimedOut;

// A thread timer: it arrives with no window, so the box's modal loop dispatches it here.
// The quit message ends the modal loop, which posts it again for the thread; the caller
// removes it after the box.
void CALLBACK BoxTimerProc(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    g_boxTimedOut = true;
    PostQuitMessage(0);
}

}  // namespace

int SetAssertBoxTimeout(int seconds)
{
    int previous = g_nBoxTimeout;
    if (seconds >= 0)
        g_nBoxTimeout = seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
    return previous;
}

namespace zorbcrash {

int ShowReportBox(const char* text, const char* caption)
{
    UINT_PTR timer = 0;
    g_boxTimedOut = false;
    if (g_nBoxTimeout != 0)
        timer = SetTimer(nullptr, 0, (UINT)g_nBoxTimeout, BoxTimerProc);
    int result = MessageBoxA(nullptr, text, caption, MB_OK);
    if (timer)
        KillTimer(nullptr, timer);
    if (g_boxTimedOut) {
        MSG msg;
        PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    return result;
}

void DispatchMessagesUntil(DWORD startTick, DWORD timeoutMs)
{
    bool quit = false;
    WPARAM quitCode = 0;
    for (;;) {
        DWORD elapsed = GetTickCount() - startTick;
        if (elapsed >= timeoutMs)
            break;
        DWORD wait = MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
        if (wait == WAIT_FAILED) {
            Sleep(timeoutMs - elapsed);  // no message queue to wait on
            break;
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (quit)
        PostQuitMessage((int)quitCode);
}

}  // namespace zorbcrash
