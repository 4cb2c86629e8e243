#include "EventManager.h"

#include <vector>

#include "EventQueue.h"
#include "TraceClient.h"
#include "zorbassert.h"

// One registration. The table holds one reference; so does every direct call in progress
// and every queued delivery, so a record outlives its Unregister while any of them does.
struct EventHandlerRecord {
    DWORD dwAttr;
    DWORD dwThreadId;  // the queue's owner, else the registering thread
    DWORD dwEvent;
    void* pUser;
    EventHandlerProc m_pfnEvHandler;
    EventQueue* queue;
    HANDLE volatile hBusyEvent;  // auto-reset, set as each call ends; made on first call
    volatile LONG nBusy;         // calls begun and not ended, minus one
    volatile LONG nRefs;
    volatile LONG bRemoved;  // unregistered: calls not begun yet are dropped
};

namespace {

// A call handed to the handler's thread.
struct QueuedEvent {
    EventHandlerRecord* rec;
    ZorbEventData* pData;
    BOOL bPosted;
    BOOL bDataRef;     // a reference of the delivery's own
    BOOL bHandlerRef;  // the EV_ADDREF reference taken for the handler's user data
};

// The calls this thread has begun and not ended, innermost dispatch first: those of a
// dispatch run one after the other, so while one runs the rest wait on it. A handler that
// unregisters itself, or another handler of the same dispatch, must not wait for these.
struct CallFrame {
    EventHandlerRecord* const* recs;
    size_t next;  // the call running now; those after it have not started
    size_t end;
    CallFrame* outer;
};
thread_local CallFrame* t_calls;

// Limit of direct calls in one dispatch.
const size_t kMaxDirectCalls = 1280;

void AddRecordRef(EventHandlerRecord* rec)
{
    InterlockedIncrement(&rec->nRefs);
}

void ReleaseRecord(EventHandlerRecord* rec)
{
    if (InterlockedDecrement(&rec->nRefs) != 0)
        return;
    if (rec->hBusyEvent)
        CloseHandle(rec->hBusyEvent);
    delete rec;
}

void EnsureBusyEvent(EventHandlerRecord* rec)
{
    if (rec->hBusyEvent)
        return;
    HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (h && InterlockedCompareExchangePointer(const_cast<PVOID volatile*>(&rec->hBusyEvent), h, nullptr))
        CloseHandle(h);  // another thread made it first
}

// The event exists before the count shows the call, so a waiter that sees it busy can
// wait on it.
void BeginCall(EventHandlerRecord* rec)
{
    EnsureBusyEvent(rec);
    InterlockedIncrement(&rec->nBusy);
}

void EndCall(EventHandlerRecord* rec)
{
    InterlockedDecrement(&rec->nBusy);
    if (rec->hBusyEvent)
        SetEvent(rec->hBusyEvent);
}

// Returns false, without calling, for a handler unregistered since the call was chosen.
bool CallHandler(EventHandlerRecord* rec, ZorbEventData* pData, int* pValue)
{
    // Pairs with Unregister, which sets the flag and then reads the busy count: either it
    // sees this call or this call sees the flag.
    if (InterlockedCompareExchange(&rec->bRemoved, 0, 0))
        return false;
    ZORB_ASSERT_TEXT(rec->m_pfnEvHandler, "m_pfnEvHandler");
    *pValue = rec->m_pfnEvHandler(rec->dwEvent, pData, rec->pUser);
    return true;
}

LONG CallsOnThisThread(EventHandlerRecord* rec)
{
    LONG n = 0;
    for (CallFrame* f = t_calls; f; f = f->outer)
        for (size_t i = f->next; i < f->end; ++i)
            if (f->recs[i] == rec)
                ++n;
    return n;
}

// Waits until only the calls of this thread (a handler unregistering itself) remain.
void WaitForOtherCalls(EventHandlerRecord* rec, DWORD dwWait)
{
    const LONG own = CallsOnThisThread(rec);
    const DWORD start = GetTickCount();
    while (InterlockedCompareExchange(&rec->nBusy, 0, 0) + 1 > own) {
        DWORD timeout = INFINITE;
        if (dwWait != INFINITE) {
            DWORD elapsed = GetTickCount() - start;
            if (elapsed >= dwWait) {
                TracePrintf("EventManager::Unregister - handler of event 0x%08lx still running\n", rec->dwEvent);
                return;
            }
            timeout = dwWait - elapsed;
        }
        if (!rec->hBusyEvent || WaitForSingleObject(rec->hBusyEvent, timeout) == WAIT_FAILED)
            Sleep(1);
    }
}

// Gives back what a delivery holds; the handler's own reference too when the handler is
// never reached, since nobody else would release it.
void FreeDelivery(QueuedEvent* ev, bool bHandlerRan)
{
    if (ev->bHandlerRef && !bHandlerRan)
        ev->pData->ReleaseFor(ev->rec->pUser);
    if (ev->bDataRef)
        ev->pData->Release();
    ReleaseRecord(ev->rec);
    delete ev;
}

struct PurgeContext {
    EventPurgeProc pfn;
    void* pUser;
    std::vector<QueuedEvent*> removed;
};

int PurgeMatch(void* context, void*, void* item)
{
    PurgeContext* ctx = static_cast<PurgeContext*>(context);
    QueuedEvent* ev = static_cast<QueuedEvent*>(item);
    if (!ctx->pfn(ev->rec->dwEvent, ev->pData, ctx->pUser))
        return 0;
    ctx->removed.push_back(ev);
    return 1;
}

}  // namespace

EventManager::EventManager() : m_dwUnregisterWait(INFINITE)
{
}

EventManager::~EventManager()
{
    for (auto& entry : m_handlers)
        ReleaseRecord(entry.second);
}

int EventManager::Register(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, EventQueue* queue, INT_PTR lUser)
{
    return Register(dwEvent, pfn, dwAttr, queue, reinterpret_cast<void*>(lUser));
}

int EventManager::Register(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, EventQueue& queue, void* pUser)
{
    return Register(dwEvent, pfn, dwAttr, &queue, pUser);
}

int EventManager::Register(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, EventQueue* queue, void* pUser)
{
    CSingleLock lock(&m_cs, TRUE);
    BOOL bOk = (dwEvent & EV_BROADCAST) || m_handlers.find(dwEvent) == m_handlers.end();
    ZORB_ASSERT(bOk);
    ZORB_ASSERT(!((dwAttr & EV_CANPOST) && !(dwEvent & EV_CANPOST)));
    ZORB_ASSERT_TEXT(!(dwAttr & EV_CANPOST) || queue, "queue");
    ZORB_ASSERT(!(dwEvent & EV_INTERNAL_AUTOREF));

    EventHandlerRecord* rec = new EventHandlerRecord;
    rec->dwAttr = dwAttr;
    rec->dwThreadId = queue ? queue->GetOwnerThreadId() : GetCurrentThreadId();
    rec->dwEvent = dwEvent;
    rec->pUser = pUser;
    rec->m_pfnEvHandler = pfn;
    rec->queue = queue;
    rec->hBusyEvent = nullptr;
    rec->nBusy = -1;
    rec->nRefs = 1;
    rec->bRemoved = 0;
    m_handlers.insert(std::make_pair(dwEvent, rec));
    return 0;
}

int EventManager::Unregister(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, INT_PTR lUser)
{
    return Unregister(dwEvent, pfn, dwAttr, reinterpret_cast<void*>(lUser));
}

int EventManager::Unregister(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, EventQueue&, void* pUser)
{
    return Unregister(dwEvent, pfn, dwAttr, pUser);
}

int EventManager::Unregister(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, void* pUser)
{
    EventHandlerRecord* rec = nullptr;
    {
        CSingleLock lock(&m_cs, TRUE);
        auto range = m_handlers.equal_range(dwEvent);
        for (auto it = range.first; it != range.second; ++it) {
            EventHandlerRecord* r = it->second;
            if (r->m_pfnEvHandler == pfn && r->dwAttr == dwAttr && r->pUser == pUser) {
                rec = r;
                m_handlers.erase(it);
                break;
            }
        }
    }
    BOOL bFound = rec != nullptr;
    ZORB_ASSERT(bFound);
    if (!bFound)
        return 0;

    // Nothing new reaches the queue for this handler now that it is out of the table.
    if (rec->queue)
        DispatchQueuedEvents(rec->queue);
    // From here a call that has not begun is dropped (a delivery another thread popped
    // before us, a direct call chosen before the removal); the wait covers those running.
    InterlockedExchange(&rec->bRemoved, 1);
    WaitForOtherCalls(rec, m_dwUnregisterWait);
    ReleaseRecord(rec);
    return 1;
}

int EventManager::Send(DWORD dwEvent, ZorbEventData* pData, int* pCount)
{
    return Dispatch(dwEvent, pData, pCount);
}

int EventManager::Post(DWORD dwEvent, ZorbEventData* pData, int* pCount)
{
    return Dispatch(dwEvent | EV_INTERNAL_AUTOREF, pData, pCount);
}

int EventManager::Dispatch(DWORD dwEvent, ZorbEventData* pData, int* pCount)
{
    const BOOL bPosted = (dwEvent & EV_INTERNAL_AUTOREF) != 0;
    // Taken whatever the count: data that nobody holds yet is thus destroyed by the
    // Release below, and data that its sender holds is kept alive even if the sender
    // lets go while the dispatch runs.
    const BOOL bAutoRef = bPosted && pData;
    if (bAutoRef)
        pData->AddRef();

    const DWORD key = dwEvent & ~(EV_ALWAYSQUEUE | EV_INTERNAL_AUTOREF);
    const DWORD dwThread = GetCurrentThreadId();
    std::vector<EventHandlerRecord*> pEventsToCall;
    int nReached = 0;
    {
        CSingleLock lock(&m_cs, TRUE);
        auto range = m_handlers.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            EventHandlerRecord* rec = it->second;
            // Without data there is nothing to hold.
            const BOOL bHandlerRef = (dwEvent & EV_ADDREF) && pData;
            if (bHandlerRef)
                pData->AddRefFor(rec->pUser);

            BOOL bQueue = FALSE;
            if (dwEvent & EV_ALWAYSQUEUE) {
                bQueue = rec->queue != nullptr;
                if (!bQueue)
                    TracePrintf("EventManager::Dispatch - handler of event 0x%08lx has no queue, "
                                "called directly\n",
                                rec->dwEvent);
            } else if ((dwEvent & EV_CANPOST) && dwThread != rec->dwThreadId && (rec->dwAttr & EV_CANPOST)) {
                bQueue = TRUE;
            }

            if (bQueue) {
                QueuedEvent* ev = new QueuedEvent;
                ev->rec = rec;
                ev->pData = pData;
                ev->bPosted = bPosted;
                ev->bDataRef = bPosted && pData;
                ev->bHandlerRef = bHandlerRef;
                if (ev->bDataRef)
                    pData->AddRef();
                AddRecordRef(rec);
                rec->queue->Push(ev);
            } else {
                size_t iEventsToCall = pEventsToCall.size();
                ZORB_ASSERT_TEXT(iEventsToCall < kMaxDirectCalls, "iEventsToCall < ARRAYSIZE(pEventsToCall)");
                AddRecordRef(rec);
                BeginCall(rec);
                pEventsToCall.push_back(rec);
            }
            ++nReached;
            if (!(dwEvent & EV_BROADCAST))
                break;
        }
        if (pCount)
            *pCount = nReached;
    }

    int value = 0;
    CallFrame frame = {pEventsToCall.data(), 0, pEventsToCall.size(), t_calls};
    t_calls = &frame;
    for (; frame.next < frame.end; ++frame.next) {
        EventHandlerRecord* rec = pEventsToCall[frame.next];
        if (!CallHandler(rec, pData, &value) && (dwEvent & EV_ADDREF) && pData)
            pData->ReleaseFor(rec->pUser);  // never reached: nobody else gives it back
        EndCall(rec);
        ReleaseRecord(rec);
    }
    t_calls = frame.outer;

    if (bAutoRef)
        pData->Release();
    return (dwEvent & EV_BROADCAST) ? static_cast<int>(EV_BROADCAST) : value;
}

int EventManager::DispatchQueuedEvents(EventQueue* queue)
{
    int nCalled = 0;
    while (QueuedEvent* ev = static_cast<QueuedEvent*>(queue->Pop())) {
        EventHandlerRecord* rec = ev->rec;
        BeginCall(rec);
        CallFrame frame = {&ev->rec, 0, 1, t_calls};
        t_calls = &frame;
        int value;
        const bool bRan = CallHandler(rec, ev->pData, &value);
        t_calls = frame.outer;
        if (bRan)
            ++nCalled;
        EndCall(rec);
        FreeDelivery(ev, bRan);
    }
    return nCalled;
}

int EventManager::PurgeQueued(EventQueue* queue, DWORD, void* pUser, EventPurgeProc pfn)
{
    PurgeContext ctx = {pfn, pUser, {}};
    int n = queue->RemoveAllMatching(&ctx, nullptr, PurgeMatch);
    // Outside the queue's lock: releasing the data may destroy it.
    for (QueuedEvent* ev : ctx.removed)
        FreeDelivery(ev, false);
    return n;
}

BOOL EventManager::IsRegistered(DWORD dwEvent)
{
    CSingleLock lock(&m_cs, TRUE);
    return m_handlers.find(dwEvent) != m_handlers.end();
}

void EventManager::SetUnregisterWait(DWORD dwMilliseconds)
{
    m_dwUnregisterWait = dwMilliseconds;
}
