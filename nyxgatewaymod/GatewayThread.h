// GatewayThread: one of the gateway's own threads, on the library's thread class (its
// manual-reset stop event included), with the start handshake the gateway needs: Start
// returns once the routine has called SignalReady or ended, so a listen thread has its
// sockets open and a maintenance thread its interval by then.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "Handles.h"
#include "zorbthread.h"

class GatewayThread {
public:
    GatewayThread() = default;
    // The thread must have been stopped or joined.
    ~GatewayThread();

    // name (may be null) is the thread's name in traces and crash reports.
    bool Start(const char* name, std::function<void()> routine);
    // Called by the routine once it is set up.
    void SignalReady();
    // Set by Stop; the routine waits on it with its own handles.
    HANDLE StopEvent() const { return m_thread ? m_thread->GetStopEvent() : NULL; }
    bool IsRunning() const { return m_thread != nullptr; }
    // Sets the stop event and waits for the thread to end.
    void Stop();
    // Waits for a thread told to end in its own way (the i/o thread's control code).
    void Join();

private:
    GatewayThread(const GatewayThread&) = delete;
    GatewayThread& operator=(const GatewayThread&) = delete;

    static int Run(void* self);

    std::unique_ptr<zorb2::zorbthread> m_thread;
    KernelHandle m_ready;
    std::function<void()> m_routine;
    const char* m_name = nullptr;
};
