// ComCallThread: a thread in the process's multithreaded apartment that makes queued calls
// one at a time, in the order they were queued. A thread that must not wait on another
// process's answer (a server's main thread, which has to see its stop) hands it the calls
// to interface pointers it has marshalled for it (CoMarshalInterThreadInterfaceInStream).
//
// Stop queues the end behind the calls already queued and waits a bounded time for it,
// serving the calling apartment meanwhile. A thread still in a call then is left to finish
// it, or to end with the process: its queue and the calls' captures live until it ends.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "Handles.h"

class ComCallThread {
public:
    ComCallThread() = default;
    // Stops without waiting when Stop has not run.
    ~ComCallThread();

    // false when the thread could not be made.
    bool Start();
    // Queued behind earlier calls. false, and the call dropped here, before Start or after Stop.
    bool Post(std::function<void()> call);
    // true when the thread ended within the time; true too when it never started.
    bool Stop(DWORD timeoutMs);

private:
    ComCallThread(const ComCallThread&) = delete;
    ComCallThread& operator=(const ComCallThread&) = delete;

    struct Queue;
    static DWORD WINAPI Run(void* arg);

    std::shared_ptr<Queue> m_queue;
    KernelHandle m_thread;
};
