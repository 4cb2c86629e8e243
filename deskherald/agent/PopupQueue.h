// The service's notifications on their way to the pop-ups, on a thread of their own: each
// record is written into the one shared record once the message mutex comes free, its
// pop-ups are started, and the next record waits until every pop-up started has copied
// this one (or a bound has passed). The transport's thread only queues, so a process that
// holds the mutex delays the pop-ups but neither loses a notification nor blocks the link
// or the service's stop.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>

#include "AgentNamedObjects.h"
#include "Handles.h"
#include "SharedMessage.h"
#include "zorbthread.h"

class CPopupQueue {
public:
    // Starts the pop-ups for the record just written, which the gateway delivered (0 when
    // not known); the number started.
    typedef std::function<int(const SharedMessage& record, int gateway)> LaunchFunction;

    CPopupQueue(const AgentNamedObjects& objects, LaunchFunction launch);
    // Stops the thread: records not written by then are dropped with the service.
    ~CPopupQueue();

    bool Start();
    void Stop();
    // From any thread.
    void Push(const SharedMessage& record, int gateway);

    // One wait for the mutex before the trace says the record is kept.
    static const DWORD kMutexWaitMs = 3000;
    // How long the pop-ups of one record have to copy it.
    static const DWORD kReadWaitMs = 10000;

private:
    struct Delivery {
        SharedMessage record;
        int gateway;
    };

    static int ThreadProc(void* self);
    int Run();
    bool Pop(Delivery* delivery);
    // False when the thread was asked to stop first.
    bool WriteWhenFree(const SharedMessage& record);
    void WaitForReads(int started, int messageId);
    void DrainReads();

    const AgentNamedObjects& m_objects;
    LaunchFunction m_launch;
    zorb2::zorbthread m_thread;
    KernelHandle m_wake;  // auto-reset: a record was queued
    zorb2::CCriticalSection m_lock;
    std::deque<Delivery> m_records;
};
