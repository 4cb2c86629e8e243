// CLarkspurScheduler: fires scheduled notifications. Every ScheduledMessageTable row that
// can still occur has a copy in the schedule map and one entry in the due queue, ordered by
// the time of its next occurrence; the scheduler thread sleeps on a waitable timer set to
// the earliest entry and, at each due time, hands the stored message to the callback (the
// gateway), which stores a new MessageTable row and delivers it.
//
// Lock order: the scheduler's lock, then the database's, then the gateway's. The thread
// holds the scheduler's lock while it fires, so callers of Add and Remove must not hold
// the gateway lock.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Database.h"
#include "zorbthread.h"

class ILarkspurSchedulerCallback {
public:
    // A notification to send now: stored as a new MessageTable row when *messageId is -1,
    // and queued for the departments. Returns false when the store failed.
    virtual bool OnScheduledMessage(const char* uniqueId, const char* text, const char* caption, int timeout, int flags,
                                    const DepartmentList& departments, const char* op, const char* user, int appType,
                                    int broadcastFlags, int* messageId) = 0;
    virtual ~ILarkspurSchedulerCallback() {}
};

// One due time of one schedule. Entries with equal due times keep their insertion order
// (a multiset inserts an equal element after the ones already there).
struct ScheduleEntry {
    ULONGLONG DueTime;  // FILETIME, UTC
    int MessageID;      // ScheduledMessageTable id

    bool operator<(const ScheduleEntry& other) const { return (LONGLONG)DueTime < (LONGLONG)other.DueTime; }
};

// Thread messages that only wake the scheduler thread so that it sets its timer again.
enum : UINT {
    WM_SCHEDULE_ADDED = 0x401,
    WM_SCHEDULE_REMOVED = 0x402,
};

class CLarkspurScheduler {
public:
    // Starts the scheduler thread, which loads every schedule of the database. clockShift
    // (100-ns units) is added to the system clock wherever the scheduler reads the time;
    // tests use it to put the clock just before a minute boundary.
    CLarkspurScheduler(CDatabase* database, ILarkspurSchedulerCallback* callback, LONGLONG clockShift = 0);
    // Stops the thread (waiting for a firing in progress to end).
    virtual ~CLarkspurScheduler();

    // Takes up the stored schedule of the id. False only without a database; a row that
    // does not exist changes nothing, and one that can never occur is deleted.
    virtual bool Add(int messageId);
    // Forgets the schedule of the id or, when no schedule has that id, of the unique id
    // (without regard to case). The caller deletes the database row.
    virtual bool Remove(int messageId, const char* uniqueId);

    // Forgets every schedule and takes up those stored in the database, which has been
    // reopened on another file: the old file's schedules fire no more.
    void Reload();

    // The schedule's next occurrence after now as a UTC FILETIME; 0 when there is none.
    ULONGLONG NextOccurrence(const ScheduleInfo& schedule) const;

    // A copy of the due queue, earliest first, and the number of schedules held.
    std::vector<ScheduleEntry> GetDueEntries() const;
    size_t GetScheduleCount() const;
    // True once the thread has loaded the stored schedules.
    bool IsLoaded() const;

private:
    CLarkspurScheduler(const CLarkspurScheduler&) = delete;
    CLarkspurScheduler& operator=(const CLarkspurScheduler&) = delete;

    typedef std::map<int, ScheduledMessageRow> ScheduleMap;
    typedef std::multiset<ScheduleEntry> DueQueue;
    // A Remove before the load has finished, which the load must not undo.
    struct RemovedSchedule {
        int id;
        std::string uniqueId;
    };

    static int ThreadProc(void* self);
    void ThreadMain();
    void LoadSchedule();
    void ArmTimer(HANDLE timer);
    void FireDue();
    void Fire(const ScheduleEntry& entry);
    ScheduleMap::iterator FindByUniqueId(const char* uniqueId);
    void EraseQueueEntry(int messageId);
    ULONGLONG UtcNow() const;
    void Wake(UINT message);

    mutable zorb2::CCriticalSection m_lock;
    zorb2::zorbthread m_thread;
    CDatabase* m_database;
    ILarkspurSchedulerCallback* m_callback;
    ScheduleMap m_schedules;
    DueQueue m_queue;
    std::vector<RemovedSchedule> m_removed_before_load;
    LONGLONG m_clock_shift;
    volatile LONG m_loaded;
};
