#include "zorbthread.h"

#include <stdarg.h>
#include <stdio.h>

namespace zorb2 {

zorbthread::zorbthread(ThreadFunc pfnThread, void* pArg)
    : m_nStop(0),
      m_hStopEvent(nullptr),
      m_pfnThread(pfnThread),
      m_pArg(pArg),
      m_hThread(nullptr),
      m_dwThreadId(0) {}

zorbthread::~zorbthread() {
    if (m_hStopEvent) CloseHandle(m_hStopEvent);
    if (m_hThread) CloseHandle(m_hThread);
}

DWORD WINAPI zorbthread::ThreadStart(LPVOID pThis) {
    // Only the function and argument are read: the owner may destroy the object as soon
    // as the function has returned.
    zorbthread* self = static_cast<zorbthread*>(pThis);
    self->m_pfnThread(self->m_pArg);
    return 0;
}

int zorbthread::Start() {
    // A second start would orphan the running thread's stop event.
    if (m_hThread) return -1;
    m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m_hStopEvent) return -1;
    m_hThread = CreateThread(nullptr, 0, ThreadStart, this, 0, &m_dwThreadId);
    if (!m_hThread) {
        CloseHandle(m_hStopEvent);
        m_hStopEvent = nullptr;
        m_dwThreadId = 0;
        return -1;
    }
    return 0;
}

void zorbthread::WaitForExit() {
    if (m_hThread) WaitForSingleObject(m_hThread, INFINITE);
}

DWORD zorbthread::WaitForExit(DWORD dwMilliseconds) {
    if (!m_hThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return WaitForSingleObject(m_hThread, dwMilliseconds);
}

BOOL zorbthread::SignalStop() {
    InterlockedExchange(&m_nStop, 1);
    return SetEvent(m_hStopEvent);
}

void zorbthread::Terminate() {
    if (m_hThread) TerminateThread(m_hThread, 1);
}

}  // namespace zorb2

void DebugPrint(const char* format, ...) {
    DWORD dwLastError = GetLastError();
    char buffer[1024];
    va_list args;
    va_start(args, format);
    _vsnprintf(buffer, sizeof(buffer) - 1, format, args);
    va_end(args);
    buffer[sizeof(buffer) - 1] = '\0';
    OutputDebugStringA(buffer);
    SetLastError(dwLastError);
}
