#include "EventQueue.h"

#include <deque>
#include <set>

#include "ScopedHandle.h"
#include "Refcount.h"
#include "TraceClient.h"
#include "zorbassert.h"
#include "zorbthread.h"

struct EventQueueData {
    int kind;
    DWORD dwOwnerThreadId;
    HANDLE hWakeEvent;
    HWND hWnd;
    // Names the queue in wake records and in the set of pending window wakes; a wake
    // record can outlive its queue, so it must not carry the queue's address.
    ULONGLONG serial;
    zorb2::CCriticalSection cs;
    std::deque<void*> Q;
};

namespace {

// Pushed onto the wake queue for the queue thread: whom to tell, and which queue.
struct WakeRecord {
    DWORD dwThreadId;
    HWND hWnd;
    ULONGLONG serial;
};

}  // namespace

// The process-wide part: the queue thread, its wake queue, and the queues whose window
// already has a wake message on its way.
struct EventQueueMachinery {
    CRITICAL_SECTION cs;
    int nQueues;
    ULONGLONG nextSerial;
    KernelHandle QueueThreadEvent;
    EventQueue* wakeQueue;
    WorkerThread* thread;
    volatile LONG bStop;

    // Queues whose window was posted a wake that the owner has not answered yet: the owner
    // answers by emptying the queue. A window thus gets one wake message at a time however
    // many pushes arrive, which a look into its message queue from this thread cannot
    // tell (PeekMessage only sees the calling thread's queue).
    CRITICAL_SECTION csPending;
    std::set<ULONGLONG> pending;

    EventQueueMachinery() : nQueues(0), nextSerial(0), wakeQueue(nullptr), thread(nullptr), bStop(0)
    {
        InitializeCriticalSection(&cs);
        InitializeCriticalSection(&csPending);
    }

    static EventQueueMachinery& Get()
    {
        static EventQueueMachinery m;
        return m;
    }

    bool MarkPending(ULONGLONG serial)
    {
        EnterCriticalSection(&csPending);
        bool bNew = pending.insert(serial).second;
        LeaveCriticalSection(&csPending);
        return bNew;
    }

    void ClearPending(ULONGLONG serial)
    {
        EnterCriticalSection(&csPending);
        pending.erase(serial);
        LeaveCriticalSection(&csPending);
    }

    void Start();
    void Stop();
    void DeliverWakes();
    static DWORD WINAPI QueueThread(LPVOID pv);
};

// Called with the process-wide lock held, for the first queue.
void EventQueueMachinery::Start()
{
    QueueThreadEvent.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    ZORB_ASSERT(QueueThreadEvent.IsValid());
    // Counts itself, so nQueues is 2 while one user queue exists.
    wakeQueue = new EventQueue(EVQ_LIFO, QueueThreadEvent);
    thread = new WorkerThread(nullptr, true);
    // The thread is followed through IsDone, not its handle.
    KernelHandle threadHandle(thread->Start(QueueThread, true, 0));
}

// Called with the process-wide lock held, when the last user queue goes.
void EventQueueMachinery::Stop()
{
    InterlockedExchange(&bStop, 1);
    SetEvent(QueueThreadEvent);
    while (!thread->IsDone())
        WorkerThread::WaitAnyDone();
    InterlockedExchange(&bStop, 0);
    QueueThreadEvent.Close();
    EventQueue* q = wakeQueue;
    wakeQueue = nullptr;
    delete q;
    delete thread;
    thread = nullptr;
}

// No queue lock is held while posting: the wake queue's lock is only held inside Pop.
void EventQueueMachinery::DeliverWakes()
{
    while (WakeRecord* r = static_cast<WakeRecord*>(wakeQueue->Pop())) {
        if (r->hWnd) {
            if (MarkPending(r->serial) && !PostMessageA(r->hWnd, WM_EVENTQUEUE_WAKE, 0, 0)) {
                TracePrintf("EventQueue::QueueThread - PostMessage to window %p failed (%lu)\n",
                            static_cast<void*>(r->hWnd), GetLastError());
                ClearPending(r->serial);
            }
        } else if (!PostThreadMessageA(r->dwThreadId, WM_EVENTQUEUE_WAKE, 0, 0)) {
            TracePrintf("EventQueue::QueueThread - PostThreadMessage to thread %lu failed (%lu)\n", r->dwThreadId,
                        GetLastError());
        }
        delete r;
    }
}

DWORD WINAPI EventQueueMachinery::QueueThread(LPVOID pv)
{
    WorkerThread* self = static_cast<WorkerThread*>(pv);
    EventQueueMachinery& m = Get();
    SetThreadName("Queue");
    {
        CSingleLock lock(&m.wakeQueue->idata->cs, TRUE);
        m.wakeQueue->idata->dwOwnerThreadId = GetCurrentThreadId();
    }
    self->SignalReady();
    while (!m.bStop) {
        WaitForSingleObject(m.QueueThreadEvent, 1000);
        m.DeliverWakes();
    }
    // A push can land between the last pass and the stop request; the wake queue must be
    // empty before it is destroyed.
    m.DeliverWakes();
    self->SignalDone();
    return 0;
}

EventQueue::EventQueue(int kind, HANDLE hWakeEvent) : idata(new EventQueueData)
{
    idata->kind = kind;
    idata->dwOwnerThreadId = GetCurrentThreadId();
    idata->hWakeEvent = hWakeEvent;
    idata->hWnd = nullptr;
    EventQueueMachinery& m = EventQueueMachinery::Get();
    EnterCriticalSection(&m.cs);
    idata->serial = ++m.nextSerial;
    if (m.nQueues++ == 0)
        m.Start();
    LeaveCriticalSection(&m.cs);
}

EventQueue::~EventQueue()
{
    ZORB_ASSERT_TEXT(idata->Q.size() == 0, "idata->Q.size () == 0");
    EventQueueMachinery& m = EventQueueMachinery::Get();
    if (idata->hWnd)
        m.ClearPending(idata->serial);
    delete idata;
    idata = nullptr;
    EnterCriticalSection(&m.cs);
    if (m.nQueues-- == 2)
        m.Stop();
    LeaveCriticalSection(&m.cs);
}

int EventQueue::Push(void* item)
{
    int n;
    WakeRecord wake;
    {
        CSingleLock lock(&idata->cs, TRUE);
        if (idata->kind)
            idata->Q.push_back(item);
        else
            idata->Q.push_front(item);
        n = static_cast<int>(idata->Q.size());
        wake.dwThreadId = idata->dwOwnerThreadId;
        wake.hWnd = idata->hWnd;
        wake.serial = idata->serial;
    }
    HANDLE hWake = idata->hWakeEvent;
    if (hWake == EVQ_WAKE_BY_MESSAGE)
        EventQueueMachinery::Get().wakeQueue->Push(new WakeRecord(wake));  // exists while we do
    else if (hWake != EVQ_NEVER_WAKE)
        SetEvent(hWake);
    return n;
}

void* EventQueue::Pop()
{
    CSingleLock lock(&idata->cs, TRUE);
    void* item = nullptr;
    if (!idata->Q.empty()) {
        item = idata->Q.front();
        idata->Q.pop_front();
    }
    // The owner has caught up with its wakes: the next push needs a new message.
    if (idata->Q.empty() && idata->hWnd)
        EventQueueMachinery::Get().ClearPending(idata->serial);
    return item;
}

void* EventQueue::Peek()
{
    CSingleLock lock(&idata->cs, TRUE);
    return idata->Q.empty() ? nullptr : idata->Q.front();
}

void* EventQueue::RemoveFirstMatch(void* a, void* b, EventQueueMatchProc pfnMatch)
{
    CSingleLock lock(&idata->cs, TRUE);
    for (auto it = idata->Q.begin(); it != idata->Q.end(); ++it) {
        if (pfnMatch(b, a, *it)) {
            void* item = *it;
            idata->Q.erase(it);
            return item;
        }
    }
    return nullptr;
}

int EventQueue::RemoveAllMatching(void* context, void* argument, EventQueueMatchProc pfnMatch)
{
    CSingleLock lock(&idata->cs, TRUE);
    int n = 0;
    for (auto it = idata->Q.begin(); it != idata->Q.end();) {
        if (pfnMatch(context, argument, *it)) {
            it = idata->Q.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

DWORD EventQueue::GetOwnerThreadId()
{
    CSingleLock lock(&idata->cs, TRUE);
    return idata->dwOwnerThreadId;
}

int EventQueue::Count()
{
    CSingleLock lock(&idata->cs, TRUE);
    return static_cast<int>(idata->Q.size());
}

HWND EventQueue::SetWindow(HWND hWnd)
{
    CSingleLock lock(&idata->cs, TRUE);
    HWND hPrevious = idata->hWnd;
    idata->hWnd = hWnd;
    // A wake on its way to the previous window says nothing about the new one.
    EventQueueMachinery::Get().ClearPending(idata->serial);
    return hPrevious;
}
