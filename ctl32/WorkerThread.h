// A library thread with a ready handshake: Start can wait until the thread has set itself
// up (SignalReady), and the thread reports its end (SignalDone) through its done flag and
// a process-wide done event, so an owner can wait for it before destroying the object.
#pragma once

#include <windows.h>

#include "ScopedHandle.h"

class ZorbEventData;

class WorkerThread {
public:
    // Takes one reference on pEventData (when given). Counted workers show in CountWorkers.
    explicit WorkerThread(ZorbEventData* pEventData = nullptr, bool bNotCounted = false);
    ~WorkerThread();

    // The routine receives this object. Stack size 0 means 8192 bytes. Returns the thread
    // handle, which the caller closes; a thread that cannot be created is an assertion.
    HANDLE Start(LPTHREAD_START_ROUTINE pfnRoutine, bool bWaitForReady, DWORD dwStackSize = 0);

    // Called by the thread once it is set up (only when Start waits for it).
    void SignalReady();
    // Called by the thread last; releases a Start still waiting for ready.
    void SignalDone();

    bool IsDone() const { return m_bDone != 0; }
    DWORD GetThreadId() const { return m_dwThreadId; }
    ZorbEventData* GetEventData() const { return m_pEventData; }

    // True when the done event was pulsed within 100 ms (or there is no done event);
    // owners loop on IsDone and use this between checks.
    static bool WaitAnyDone();
    static LONG CountWorkers();

private:
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    ZorbEventData* m_pEventData;
    DWORD m_dwThreadId;
    volatile LONG m_bDone;
    bool m_bNotCounted;
    KernelHandle m_hReadyEvent;
    // Set once the thread has signalled ready: after that it never touches the event,
    // which Start closes as soon as its wait ends.
    volatile LONG m_bReadySignalled;
};
