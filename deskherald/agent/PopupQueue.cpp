/*
 * One worker thread shows deliveries in the order they were pushed, all through the one shared
 * record. For each it writes the record, launches the pop-ups and waits a limited time for them to
 * copy it, because the next write replaces it. Push only adds to the locked list and sets an
 * event, so its caller never waits for a pop-up. The waits for work, for the mutex and for the
 * copies also watch the stop event.
 */
#include "PopupQueue.h"

#include "TraceClient.h"

CPopupQueue::CPopupQueue(const AgentNamedObjects& objects, LaunchFunction launch)
    : m_objects(objects), m_launch(std::move(launch)), m_thread(ThreadProc, this),
      m_wake(CreateEventA(NULL, FALSE, FALSE, NULL))
{
}

CPopupQueue::~CPopupQueue()
{
    // The thread uses the members through its object pointer, so it must have ended before they
    // are destroyed.
    Stop();
}

bool CPopupQueue::Start()
{
    return m_wake.IsValid() && m_thread.Start() == 0;
}

void CPopupQueue::Stop()
{
    m_thread.SignalStop();
    m_thread.WaitForExit();
}

void CPopupQueue::Push(const SharedMessage& record, int gateway)
{
    {
        CSingleLock lock(&m_lock, true);
        m_records.push_back(Delivery{record, gateway});
    }
    // Set after the record is in the list, so a woken worker finds it there.
    SetEvent(m_wake);
}

int CPopupQueue::ThreadProc(void* self)
{
    return static_cast<CPopupQueue*>(self)->Run();
}

bool CPopupQueue::Pop(Delivery* delivery)
{
    CSingleLock lock(&m_lock, true);
    if (m_records.empty())
        return false;
    *delivery = m_records.front();
    m_records.pop_front();
    return true;
}

int CPopupQueue::Run()
{
    HANDLE handles[2] = {m_thread.GetStopEvent(), m_wake};
    // The stop event comes first because the wait reports the lowest signalled index. When both
    // are set, the stop wins over new work.
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        Delivery delivery;
        // The wake event resets itself and does not count: three pushes during one launch leave a
        // single signal. The list is therefore emptied on each wake, and a wake that finds it
        // empty does no harm.
        while (Pop(&delivery)) {
            if (!WriteWhenFree(delivery.record))
                return 0;
            WaitForReads(m_launch(delivery.record, delivery.gateway), delivery.record.nMessageId);
        }
    }
    return 0;
}

bool CPopupQueue::WriteWhenFree(const SharedMessage& record)
{
    // Counts a pop-up of an earlier record raised too late must not stand for this one's.
    DrainReads();
    bool traced = false;
    for (;;) {
        switch (WriteSharedMessage(m_objects, record, kMutexWaitMs, m_thread.GetStopEvent())) {
        case SHARED_WRITTEN:
            if (traced)
                TracePrintf("CPopupQueue - notification %d written now that the mutex is free\n", record.nMessageId);
            return true;
        case SHARED_NO_MAPPING:
            TracePrintf("CPopupQueue - no message mapping for notification %d\n", record.nMessageId);
            // True means that the worker goes on, not that the record was written; false is kept
            // for a stop.
            return true;
        case SHARED_BUSY:
            break;
        }
        // A busy result can also come from a stop that cut the wait short, so this is checked
        // before another try.
        if (m_thread.IsStopSignalled())
            return false;
        if (!traced)
            TracePrintf("CPopupQueue - the message mutex is held: notification %d kept until it comes free\n",
                        record.nMessageId);
        // The wait is traced once for each record, not on every round while the mutex is held.
        traced = true;
    }
}

void CPopupQueue::DrainReads()
{
    HANDLE read = m_objects.ReadSemaphore();
    while (read && WaitForSingleObject(read, 0) == WAIT_OBJECT_0)
        ;
}

void CPopupQueue::WaitForReads(int started, int messageId)
{
    HANDLE read = m_objects.ReadSemaphore();
    if (!read)
        return;
    HANDLE handles[2] = {m_thread.GetStopEvent(), read};
    // One deadline covers all the pop-ups together, so a session that never copies cannot add a
    // full wait of its own.
    ULONGLONG deadline = GetTickCount64() + kReadWaitMs;
    int copied = 0;
    while (copied < started) {
        ULONGLONG now = GetTickCount64();
        // Past the deadline the wait is 0, which still collects counts already raised. The
        // comparison also keeps the unsigned subtraction from wrapping.
        DWORD left = now >= deadline ? 0 : (DWORD)(deadline - now);
        if (WaitForMultipleObjects(2, handles, FALSE, left) != WAIT_OBJECT_0 + 1)
            break;
        ++copied;
    }
    if (copied < started)
        TracePrintf("CPopupQueue - %d of %d pop-ups copied notification %d in time\n", copied, started, messageId);
}
