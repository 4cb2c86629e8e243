/*
 * Starts worker threads, counts them and announces their end. The worker count and the done event
 * are shared by the process, while each WorkerThread has its own ready event, through which Start
 * can wait until the routine calls SignalReady or ends.
 */
#include "WorkerThread.h"

#include "Refcount.h"
#include "zorbassert.h"

namespace {

volatile LONG g_nWorkers;
HANDLE volatile g_hDoneEvent;

void EnsureDoneEvent()
{
    if (g_hDoneEvent)
        return;
    // A manual-reset event, so that one pulse releases every thread waiting at that moment.
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (h && InterlockedCompareExchangePointer(const_cast<PVOID volatile*>(&g_hDoneEvent), h, nullptr))
        CloseHandle(h);  // another worker created it first
}

}  // namespace

WorkerThread::WorkerThread(ZorbEventData* pEventData, bool bNotCounted)
    : m_pEventData(pEventData), m_dwThreadId(0), m_bDone(0), m_bNotCounted(bNotCounted), m_bReadySignalled(0)
{
    if (m_pEventData)
        m_pEventData->AddRef();
    if (!m_bNotCounted)
        InterlockedIncrement(&g_nWorkers);
    EnsureDoneEvent();
}

WorkerThread::~WorkerThread()
{
    // The count drops before the pulse, so a thread woken by it already reads the lower number
    // from CountWorkers.
    if (!m_bNotCounted)
        InterlockedDecrement(&g_nWorkers);
    SignalDone();
    if (m_pEventData)
        m_pEventData->Release();
}

HANDLE WorkerThread::Start(LPTHREAD_START_ROUTINE pfnRoutine, bool bWaitForReady, DWORD dwStackSize)
{
    if (bWaitForReady) {
        m_bReadySignalled = 0;
        // Created before the thread, which may signal as soon as it runs.
        m_hReadyEvent.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    }
    HANDLE hThread = CreateThread(nullptr, dwStackSize ? dwStackSize : 8192, pfnRoutine, this, 0, &m_dwThreadId);
    ZORB_ASSERT(hThread);
    if (bWaitForReady && m_hReadyEvent.IsValid()) {
        // The thread's own handle too: a routine that ends without signalling must not
        // leave its starter waiting for ever.
        HANDLE waits[2] = {m_hReadyEvent, hThread};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        m_hReadyEvent.Close();
    }
    return hThread;
}

void WorkerThread::SignalReady()
{
    ZORB_ASSERT_TEXT(m_hReadyEvent.IsValid(), "this->hReadyEvent");
    if (InterlockedExchange(&m_bReadySignalled, 1) == 0)
        SetEvent(m_hReadyEvent);
}

void WorkerThread::SignalDone()
{
    // The exchange lets only the first of SignalReady and SignalDone set the event.
    if (m_hReadyEvent.IsValid() && InterlockedExchange(&m_bReadySignalled, 1) == 0)
        SetEvent(m_hReadyEvent);
    InterlockedExchange(&m_bDone, 1);
    if (g_hDoneEvent)
        PulseEvent(g_hDoneEvent);
}

bool WorkerThread::WaitAnyDone()
{
    // A pulse leaves nothing behind for a later waiter; the 100 ms limit returns control with
    // false, so the caller can look again.
    return !g_hDoneEvent || WaitForSingleObject(g_hDoneEvent, 100) == WAIT_OBJECT_0;
}

LONG WorkerThread::CountWorkers()
{
    return g_nWorkers;
}
