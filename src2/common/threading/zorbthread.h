// The library's thread and lock primitives: a thread with a manual-reset stop event,
// lockable objects with virtual Lock and Unlock, and CSingleLock, a scoped lock that may
// only live on the stack.
//
// The pattern every thread owner follows: construct, Start; the thread function waits on
// GetStopEvent() together with its own handles and leaves when it is signalled. To stop:
// post WM_QUIT to GetThreadId() when the thread pumps messages, SignalStop, WaitForExit,
// then destroy.
#pragma once

#include <windows.h>

#include "ScopedHandle.h"

namespace zorb2 {

class zorbthread {
public:
    typedef int (*ThreadFunc)(void* pArg);

    zorbthread(ThreadFunc pfnThread, void* pArg);
    // Closes the handles; it neither stops the thread nor waits for it.
    virtual ~zorbthread();

    // 0, or -1 when the thread cannot be created (or was already started).
    int Start();
    // Returns at once when there is no thread.
    void WaitForExit();
    // The wait's result; without a thread -1 (WAIT_FAILED) with ERROR_INVALID_HANDLE.
    DWORD WaitForExit(DWORD dwMilliseconds);
    // The stop event stays signalled: every later wait on it returns at once.
    BOOL SignalStop();
    // Ends the thread by force with exit code 1. Whatever it holds stays held: a thread
    // ended while the loader still attaches it keeps the loader lock, and the process
    // can then never exit.
    void Terminate();

    DWORD GetThreadId() const { return m_dwThreadId; }
    HANDLE GetThreadHandle() const { return m_hThread.Get(); }
    HANDLE GetStopEvent() const { return m_hStopEvent.Get(); }
    bool IsStopSignalled() const { return m_nStop != 0; }

private:
    zorbthread(const zorbthread&) = delete;
    zorbthread& operator=(const zorbthread&) = delete;

    static DWORD WINAPI ThreadStart(LPVOID pThis);

    volatile LONG m_nStop;
    KernelHandle m_hStopEvent;
    ThreadFunc m_pfnThread;
    void* m_pArg;
    KernelHandle m_hThread;
    DWORD m_dwThreadId;
};

class CSyncObject {
public:
    virtual ~CSyncObject() {}
    // True when the lock is held.
    virtual bool Lock(DWORD dwTimeout = INFINITE) = 0;
    virtual bool Unlock() = 0;
};

// Re-entrant; Lock ignores the timeout.
class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() { InitializeCriticalSection(&m_cs); }
    ~CCriticalSection() override { DeleteCriticalSection(&m_cs); }
    bool Lock(DWORD dwTimeout = INFINITE) override;
    bool Unlock() override;

private:
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    CRITICAL_SECTION m_cs;
};

// A named mutex is created with the shared-object security attributes (System and
// Administrators only, handle not inheritable), or opened when it exists. Failures are
// written to the debugger output and reported as false.
class CMutex : public CSyncObject {
public:
    explicit CMutex(const char* pszName = nullptr);
    ~CMutex() override;
    // False on a time-out, a failure and an abandoned mutex; the abandoned mutex is
    // released again, so it is not left held.
    bool Lock(DWORD dwTimeout = INFINITE) override;
    bool Unlock() override;

    HANDLE GetHandle() const { return m_hMutex.Get(); }

private:
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    KernelHandle m_hMutex;
    char m_szName[MAX_PATH];  // diagnostics only
};

}  // namespace zorb2

// Stack-only scoped lock over a zorb2::CSyncObject; the destructor unlocks when held.
class CSingleLock {
public:
    explicit CSingleLock(zorb2::CSyncObject* pObject, bool bInitialLock = false);
    ~CSingleLock();

    bool Lock(DWORD dwTimeout = INFINITE);
    // True when the lock is no longer held (also when it was not held).
    bool Unlock();
    bool IsLocked() const { return m_bAcquired; }

    static void* operator new(size_t cb) noexcept;
    static void* operator new[](size_t cb) noexcept;
    static void operator delete(void* p);
    static void operator delete[](void* p);

private:
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    zorb2::CSyncObject* m_pObject;
    bool m_bAcquired;
};

// Formats into 1024 characters for the debugger output; keeps the thread's last error.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
