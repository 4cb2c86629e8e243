/*
 * Runs a caller's function on a Windows thread that its owner can ask to stop and wait for, and
 * formats traces for the debugger. Start creates the stop event, then the thread, which enters
 * through ThreadStart. SignalStop only sets a flag and that event; the thread function has to
 * notice them and return.
 */
#include "zorbthread.h"

#include <stdarg.h>
#include <stdio.h>

namespace zorb2 {

zorbthread::zorbthread(ThreadFunc pfnThread, void* pArg)
    : m_nStop(0), m_pfnThread(pfnThread), m_pArg(pArg), m_dwThreadId(0)
{
}

zorbthread::~zorbthread()
{
}

DWORD WINAPI zorbthread::ThreadStart(LPVOID pThis)
{
    // Only the function and argument are read: the owner may destroy the object as soon
    // as the function has returned.
    zorbthread* self = static_cast<zorbthread*>(pThis);
    self->m_pfnThread(self->m_pArg);
    return 0;
}

int zorbthread::Start()
{
    // A second start would orphan the running thread's stop event.
    if (m_hThread.IsValid())
        return -1;
    m_hStopEvent.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!m_hStopEvent.IsValid())
        return -1;
    m_hThread.Reset(CreateThread(nullptr, 0, ThreadStart, this, 0, &m_dwThreadId));
    if (!m_hThread.IsValid()) {
        // Both members go back to their unstarted state, so Start may be called again.
        m_hStopEvent.Close();
        m_dwThreadId = 0;
        return -1;
    }
    return 0;
}

void zorbthread::WaitForExit()
{
    if (m_hThread.IsValid())
        WaitForSingleObject(m_hThread, INFINITE);
}

DWORD zorbthread::WaitForExit(DWORD dwMilliseconds)
{
    if (!m_hThread.IsValid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return WaitForSingleObject(m_hThread, dwMilliseconds);
}

BOOL zorbthread::SignalStop()
{
    // The flag goes first: a thread woken by the event already finds IsStopSignalled true.
    InterlockedExchange(&m_nStop, 1);
    return SetEvent(m_hStopEvent);
}

void zorbthread::Terminate()
{
    if (m_hThread.IsValid())
        TerminateThread(m_hThread, 1);
}

}  // namespace zorb2

void DebugPrint(const char* format, ...)
{
    DWORD dwLastError = GetLastError();
    char buffer[1024];
    va_list args;
    va_start(args, format);
    _vsnprintf(buffer, sizeof(buffer) - 1, format, args);
    va_end(args);
    // _vsnprintf writes no terminator when the text fills its 1023 characters.
    buffer[sizeof(buffer) - 1] = '\0';
    OutputDebugStringA(buffer);
    SetLastError(dwLastError);
}
