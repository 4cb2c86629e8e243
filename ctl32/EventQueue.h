// Per-thread queue of pending event deliveries. Any thread pushes; the owner (the thread
// that created the queue) pops. A push wakes the owner through the queue's wake event, or,
// with wake event 0, through WM_EVENTQUEUE_WAKE, which the process-wide "Queue" thread
// posts to the owner's window or thread. That thread runs while any EventQueue exists.
// A window gets one wake message at a time: after a wake the owner pops until the queue is
// empty (DispatchQueuedEvents does), and only then does the next push post another.
#pragma once

#include <windows.h>

// Posted with both parameters 0: the owner's queue has items (call DispatchQueuedEvents).
#define WM_EVENTQUEUE_WAKE (WM_USER + 0x101)

// Queue kinds: a LIFO queue inserts at the head, a FIFO queue appends at the tail; both
// take from the head.
enum : int {
    EVQ_LIFO = 0,
    EVQ_FIFO = 1,
};

// Wake events with a meaning of their own.
#define EVQ_WAKE_BY_MESSAGE ((HANDLE)0)
#define EVQ_NEVER_WAKE INVALID_HANDLE_VALUE

// Returns non-zero for an item to remove. Called under the queue's lock.
typedef int (*EventQueueMatchProc)(void* context, void* argument, void* item);

struct EventQueueData;
struct EventQueueMachinery;

class EventQueue {
public:
    EventQueue(int kind, HANDLE hWakeEvent);
    // The queue must be empty by now.
    ~EventQueue();

    // Returns the number of items after the push.
    int Push(void* item);
    // The head item, or null when empty.
    void* Pop();
    void* Peek();
    // Removes and returns the first item for which pfnMatch (b, a, item) is non-zero.
    void* RemoveFirstMatch(void* a, void* b, EventQueueMatchProc pfnMatch);
    // Removes every item for which pfnMatch (context, argument, item) is non-zero; the
    // caller owns the removed items (the predicate sees each one last). Returns how many.
    int RemoveAllMatching(void* context, void* argument, EventQueueMatchProc pfnMatch);

    DWORD GetOwnerThreadId();
    int Count();
    // Message wakes go to this window instead of the owner thread. Returns the previous one.
    HWND SetWindow(HWND hWnd);

private:
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    friend struct EventQueueMachinery;
    EventQueueData* idata;
};
