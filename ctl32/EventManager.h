// The process-wide table of event handlers. Senders raise an event id with event data;
// each matching handler is called at once on the sender's thread, or its call is handed to
// the handler's thread through that thread's EventQueue.
//
// The low 24 bits and the top byte of an id name the event; top-byte bits also carry the
// attributes below. Matching ignores EV_ALWAYSQUEUE and EV_INTERNAL_AUTOREF.
#pragma once

#include <windows.h>

#include <map>

#include "Refcount.h"
#include "zorbthread.h"

class EventQueue;

// Raised by a sender: every matching handler is reached through its queue.
constexpr DWORD EV_ALWAYSQUEUE = 0x80000000;
// Each matching handler's user data takes a reference on the event data (AddRefFor)
// before the handler is reached; the handler gives it back with ReleaseFor.
constexpr DWORD EV_ADDREF = 0x40000000;
// The event may travel through queues: a handler registered with it is reached through
// its queue when the event is raised on another thread.
constexpr DWORD EV_CANPOST = 0x20000000;
// All handlers of the id are reached, and several may register.
constexpr DWORD EV_BROADCAST = 0x10000000;
// Added by Post: the dispatch holds a reference on the event data for its duration.
constexpr DWORD EV_INTERNAL_AUTOREF = 0x08000000;

// dwEvent is the id as registered.
typedef int (*EventHandlerProc)(DWORD dwEvent, ZorbEventData* pData, void* pUser);
// Returns non-zero for a queued delivery to remove; pUser is PurgeQueued's argument.
typedef int (*EventPurgeProc)(DWORD dwEvent, ZorbEventData* pData, void* pUser);

struct EventHandlerRecord;

class EventManager {
public:
    EventManager();
    virtual ~EventManager();

    // User data as an integer cookie, and the queue by reference.
    virtual int Register(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, EventQueue* queue, INT_PTR lUser);
    virtual int Register(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, EventQueue& queue, void* pUser);
    // A handler registered with EV_CANPOST needs a queue, which also gives its thread.
    // Returns 0.
    virtual int Register(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, EventQueue* queue, void* pUser);

    virtual int Unregister(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, INT_PTR lUser);
    virtual int Unregister(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, EventQueue& queue, void* pUser);
    // Removes the registration that matches in all four values, runs what is queued on the
    // handler's queue (on this thread), and waits (SetUnregisterWait) until no call of the
    // handler runs on another thread. A handler may unregister itself. Returns 1, 0 when
    // nothing matched.
    virtual int Unregister(DWORD dwEvent, EventHandlerProc pfn, DWORD dwAttr, void* pUser);

    // pCount (optional) receives the number of handlers reached, queued or called.
    virtual int Send(DWORD dwEvent, ZorbEventData* pData, int* pCount = nullptr);
    // As Send, with the data kept alive for the dispatch and every queued delivery: data
    // that nobody holds yet is destroyed once the last of them is done with it.
    virtual int Post(DWORD dwEvent, ZorbEventData* pData, int* pCount = nullptr);
    // Returns EV_BROADCAST for a broadcast id, else the value of the handler called
    // directly, 0 when none was.
    virtual int Dispatch(DWORD dwEvent, ZorbEventData* pData, int* pCount);

    // Runs every delivery on the queue on the calling thread, its owner's, when the queue
    // wakes it. Returns the number of handlers called.
    int DispatchQueuedEvents(EventQueue* queue);
    // Drops every queued delivery for which pfn (handler's id, data, pUser) is non-zero,
    // with the references it held. Returns how many.
    int PurgeQueued(EventQueue* queue, DWORD dwReserved, void* pUser, EventPurgeProc pfn);
    // True when a handler is registered for exactly this id.
    BOOL IsRegistered(DWORD dwEvent);
    // How long Unregister waits for running calls; INFINITE at first.
    void SetUnregisterWait(DWORD dwMilliseconds);

private:
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    std::multimap<DWORD, EventHandlerRecord*> m_handlers;
    zorb2::CCriticalSection m_cs;
    volatile DWORD m_dwUnregisterWait;
};
