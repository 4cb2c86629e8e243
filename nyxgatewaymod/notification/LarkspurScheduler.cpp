/*
 * Keeps a copy of each live schedule in a map and its next due time in an ordered queue, and lets
 * one thread sleep until the earliest of them. That thread loads the stored rows, then goes round
 * arming the timer, waiting and firing. Other threads change the map and queue under m_lock and
 * post a message so that the timer is set again. Both containers change under the same lock, so
 * that an id never has two due times. A schedule without a next occurrence is deleted from the
 * database instead of being kept.
 */
#include "LarkspurScheduler.h"

#include <string.h>

#include "Handles.h"
#include "ThreadDataHolder.h"
#include "TraceClient.h"

// The load reads every stored schedule; no gateway keeps more.
static const int MAX_LOADED_SCHEDULES = 100000;

// Timings that fire once. The next-occurrence routine never compares the year, so without
// this a once-only schedule would come round again every year.
static bool FiresOnce(const ScheduleInfo& schedule)
{
    return schedule.Timing == TimingOnceOnly || schedule.Timing == TimingAtStart;
}

CLarkspurScheduler::CLarkspurScheduler(CDatabase* database, ILarkspurSchedulerCallback* callback, LONGLONG clockShift)
    : m_thread(ThreadProc, this), m_database(database), m_callback(callback), m_clock_shift(clockShift), m_loaded(0)
{
    // Started in the body rather than the initialiser list: m_thread is declared before the map,
    // the queue and m_loaded, which the new thread uses at once.
    if (m_thread.Start() != 0)
        TracePrintf("CLarkspurScheduler::CLarkspurScheduler - cannot start the scheduler thread (%lu)\n",
                    (unsigned long)GetLastError());
}

CLarkspurScheduler::~CLarkspurScheduler()
{
    if (m_thread.GetThreadHandle()) {
        // The quit message is lost if the thread has no message queue yet; the stop signal covers
        // that case, because the loop tests it before every wait.
        PostThreadMessageA(m_thread.GetThreadId(), WM_QUIT, 0, 0);
        m_thread.SignalStop();
        // The thread uses the map, the queue and the callback, so it must have ended before they
        // go. The caller must hold no lock that a firing needs, or this wait never ends.
        m_thread.WaitForExit();
    }
}

int CLarkspurScheduler::ThreadProc(void* self)
{
    SignalThreadDataHolders(1);
    static_cast<CLarkspurScheduler*>(self)->ThreadMain();
    SignalThreadDataHolders(0);
    return 0;
}

void CLarkspurScheduler::ThreadMain()
{
    MSG message;
    // Gives the thread its message queue, so that the wake-up messages are not lost.
    PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE);
    LoadSchedule();
    // Auto-reset: the wait that the timer ends also resets it, so one expiry leads to one FireDue.
    KernelHandle timer(CreateWaitableTimerA(NULL, FALSE, NULL));
    if (!timer.IsValid())
        TracePrintf("CLarkspurScheduler::ThreadMain - CreateWaitableTimer FAILED (%lu)\n",
                    (unsigned long)GetLastError());
    HANDLE handles[2] = {m_thread.GetStopEvent(), timer};
    DWORD count = timer.IsValid() ? 2 : 1;
    for (;;) {
        bool quit = false;
        // The queue is emptied completely, because the wait below does not return for messages
        // that were already there when an earlier peek looked. Wake-up messages carry no work of
        // their own; coming round to ArmTimer is enough.
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            if (message.message == WM_QUIT)
                quit = true;
        if (quit || m_thread.IsStopSignalled())
            break;
        // Set again on every turn: if the timer stands at 12:00 and Add queues 11:30, its message
        // ends the wait and the timer moves to 11:30.
        if (timer.IsValid())
            ArmTimer(timer);
        DWORD result = MsgWaitForMultipleObjects(count, handles, FALSE, INFINITE, QS_ALLINPUT);
        if (result == WAIT_OBJECT_0)
            break;
        // Without a timer count is 1, and WAIT_OBJECT_0 + 1 then means that a message arrived,
        // hence the second test.
        if (result == WAIT_OBJECT_0 + 1 && timer.IsValid())
            FireDue();
        else if (result == WAIT_FAILED) {
            // A failing wait returns at once, so going round again would spin.
            TracePrintf("CLarkspurScheduler::ThreadMain - wait FAILED (%lu)\n", (unsigned long)GetLastError());
            break;
        }
    }
    if (timer.IsValid())
        CancelWaitableTimer(timer);
}

void CLarkspurScheduler::LoadSchedule()
{
    // Read without the scheduler's lock, so that Add and Remove need not wait for the table. The
    // rows may therefore be out of date by the time they are merged, which the two checks in the
    // loop make up for.
    ScheduledMessageRowList rows;
    if (m_database && !m_database->ListScheduledMessages("", 0, "", -1, "", "", MAX_LOADED_SCHEDULES, &rows))
        TracePrintf("CLarkspurScheduler::LoadSchedule - the scheduled messages cannot be read\n");
    CSingleLock lock(&m_lock, true);
    for (const ScheduledMessageRow& row : rows) {
        // Added by the i/o thread while the load read the table.
        if (m_schedules.count(row.MessageID))
            continue;
        // Removed while the load read the table: its row is being deleted.
        bool removed = false;
        // Either key is enough, but an id of 0 or an empty unique id matches nothing.
        for (const RemovedSchedule& gone : m_removed_before_load)
            if ((gone.id != 0 && gone.id == row.MessageID) ||
                (!gone.uniqueId.empty() && _stricmp(gone.uniqueId.c_str(), row.UniqueID.c_str()) == 0))
                removed = true;
        if (removed)
            continue;
        ULONGLONG due = NextOccurrence(row.Schedule);
        if (due) {
            m_schedules[row.MessageID] = row;
            m_queue.insert(ScheduleEntry{due, row.MessageID});
        } else {
            m_database->DeleteScheduledMessage(row.MessageID, "");
        }
    }
    m_removed_before_load.clear();
    // Set under the same lock as the merge: a Remove either came before it and is in the list, or
    // comes after it and finds the map filled.
    InterlockedExchange(&m_loaded, 1);
}

void CLarkspurScheduler::Reload()
{
    {
        CSingleLock lock(&m_lock, true);
        m_schedules.clear();
        m_queue.clear();
        m_removed_before_load.clear();
        // Cleared before the table is read, so that Remove records its ids for the load again.
        InterlockedExchange(&m_loaded, 0);
    }
    // An Add or Remove meanwhile is for the new file and is kept by the load.
    LoadSchedule();
    // The timer may still stand at a due time of the old file.
    Wake(WM_SCHEDULE_ADDED);
}

bool CLarkspurScheduler::Add(int messageId)
{
    if (!m_database)
        return false;
    ScheduledMessageRow row;
    if (!m_database->GetScheduledMessage(messageId, "", &row))
        return true;
    // The database and the clock are read before the lock is taken.
    ULONGLONG due = NextOccurrence(row.Schedule);
    if (!due) {
        m_database->DeleteScheduledMessage(row.MessageID, "");
        return true;
    }
    {
        CSingleLock lock(&m_lock, true);
        // A load may have taken up the row since it was read above; a second queue entry would
        // fire it twice.
        if (m_schedules.count(row.MessageID))
            return true;
        m_schedules[row.MessageID] = row;
        m_queue.insert(ScheduleEntry{due, row.MessageID});
    }
    Wake(WM_SCHEDULE_ADDED);
    return true;
}

bool CLarkspurScheduler::Remove(int messageId, const char* uniqueId)
{
    CSingleLock lock(&m_lock, true);
    ScheduleMap::iterator found = m_schedules.find(messageId);
    if (found == m_schedules.end() && uniqueId && *uniqueId)
        found = FindByUniqueId(uniqueId);
    if (found != m_schedules.end()) {
        // Must come before the map erase, which invalidates found.
        EraseQueueEntry(found->first);
        m_schedules.erase(found);
        Wake(WM_SCHEDULE_REMOVED);
    }
    // Recorded even when an entry was erased above: if the load has already read row 7, Remove(7)
    // must still keep it out.
    if (!m_loaded)
        m_removed_before_load.push_back(RemovedSchedule{messageId, uniqueId ? uniqueId : ""});
    return true;
}

// The result is on the shifted clock, like UtcNow; ArmTimer takes the shift off again. A failed
// time conversion also gives 0.
ULONGLONG CLarkspurScheduler::NextOccurrence(const ScheduleInfo& schedule) const
{
    ULARGE_INTEGER now;
    now.QuadPart = UtcNow();
    FILETIME nowTime = {now.LowPart, now.HighPart};
    SYSTEMTIME nowUtc;
    if (!FileTimeToSystemTime(&nowTime, &nowUtc))
        return 0;
    SYSTEMTIME next = CalcNextOccurrence(schedule, nowUtc);
    FILETIME nextTime;
    if (IsNoOccurrence(next) || !SystemTimeToFileTime(&next, &nextTime))
        return 0;
    ULARGE_INTEGER result;
    result.LowPart = nextTime.dwLowDateTime;
    result.HighPart = nextTime.dwHighDateTime;
    return result.QuadPart;
}

std::vector<ScheduleEntry> CLarkspurScheduler::GetDueEntries() const
{
    CSingleLock lock(&m_lock, true);
    return std::vector<ScheduleEntry>(m_queue.begin(), m_queue.end());
}

size_t CLarkspurScheduler::GetScheduleCount() const
{
    CSingleLock lock(&m_lock, true);
    return m_schedules.size();
}

bool CLarkspurScheduler::IsLoaded() const
{
    // Read without the lock, so that a caller does not wait for a firing in progress.
    return m_loaded != 0;
}

void CLarkspurScheduler::ArmTimer(HANDLE timer)
{
    CSingleLock lock(&m_lock, true);
    if (m_queue.empty()) {
        // Otherwise the time of a removed schedule would still end the wait.
        CancelWaitableTimer(timer);
        return;
    }
    LARGE_INTEGER due;
    // The timer runs on the unshifted system clock: with a shift of 600000000 (one minute), an
    // entry due at 12:00 is set for 11:59.
    due.QuadPart = (LONGLONG)m_queue.begin()->DueTime - m_clock_shift;
    if (due.QuadPart <= 0)
        due.QuadPart = 1;  // a positive due time is absolute: long past, so at once
    if (!SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE))
        TracePrintf("CLarkspurScheduler::ArmTimer - SetWaitableTimer FAILED (%lu)\n", (unsigned long)GetLastError());
}

void CLarkspurScheduler::FireDue()
{
    CSingleLock lock(&m_lock, true);
    LONGLONG now = (LONGLONG)UtcNow();
    // Taken out first: an entry put back below is never fired twice in one walk.
    std::vector<ScheduleEntry> due;
    while (!m_queue.empty() && (LONGLONG)m_queue.begin()->DueTime <= now) {
        due.push_back(*m_queue.begin());
        m_queue.erase(m_queue.begin());
    }
    for (const ScheduleEntry& entry : due) {
        Fire(entry);
        ScheduleMap::iterator found = m_schedules.find(entry.MessageID);
        if (found == m_schedules.end())
            continue;
        // Computed after the firing, so occurrences missed while asleep are not repeated.
        ULONGLONG next = FiresOnce(found->second.Schedule) ? 0 : NextOccurrence(found->second.Schedule);
        if (next) {
            m_queue.insert(ScheduleEntry{next, entry.MessageID});
        } else {
            m_database->DeleteScheduledMessage(entry.MessageID, "");
            m_schedules.erase(found);
        }
    }
}

void CLarkspurScheduler::Fire(const ScheduleEntry& entry)
{
    ScheduleMap::iterator found = m_schedules.find(entry.MessageID);
    if (found == m_schedules.end() || !m_callback)
        return;
    const ScheduledMessageRow& row = found->second;
    // Read at every firing: later broadcasts with the same unique id add departments.
    DepartmentList departments;
    m_database->GetMessageDepartments(row.UniqueID.c_str(), &departments);
    // FireDue still gives the schedule its next due time or deletes it.
    if (departments.empty())
        return;
    int messageId = -1;
    m_callback->OnScheduledMessage(row.UniqueID.c_str(), row.Text.c_str(), row.Caption.c_str(), row.Timeout, row.Flags,
                                   departments, row.Operator.c_str(), row.User.c_str(), row.AppType, row.BroadcastFlags,
                                   &messageId);
}

CLarkspurScheduler::ScheduleMap::iterator CLarkspurScheduler::FindByUniqueId(const char* uniqueId)
{
    if (!uniqueId || !*uniqueId)
        return m_schedules.end();
    // The map is ordered by id, so this is a linear search; of several matches the lowest id wins.
    for (ScheduleMap::iterator it = m_schedules.begin(); it != m_schedules.end(); ++it)
        if (_stricmp(it->second.UniqueID.c_str(), uniqueId) == 0)
            return it;
    return m_schedules.end();
}

void CLarkspurScheduler::EraseQueueEntry(int messageId)
{
    for (DueQueue::iterator it = m_queue.begin(); it != m_queue.end(); ++it)
        if (it->MessageID == messageId) {
            // Erased by iterator: erasing by value would take out every entry with the same due
            // time, since the ordering compares nothing else.
            m_queue.erase(it);
            return;
        }
}

ULONGLONG CLarkspurScheduler::UtcNow() const
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value;
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    // A negative shift works through unsigned wrap-around: -1 adds 2^64 - 1, which leaves the time
    // one unit earlier.
    return value.QuadPart + (ULONGLONG)m_clock_shift;
}

// A message posted before the thread has its queue is lost, which does no harm: the
// thread sets its timer from the queue before its first wait.
void CLarkspurScheduler::Wake(UINT message)
{
    PostThreadMessageA(m_thread.GetThreadId(), message, 0, 0);
}
