// The scheduler against a real database file and a recording callback. The scheduler's
// clock is shifted, so that a test can stand at any date, or a few seconds before a minute
// boundary and see schedules due at that minute fire.
#include "LarkspurScheduler.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "TraceClient.h"

namespace {

// These are FILETIME units of 100 nanoseconds, so 10,000,000 of them make one second. The day is
// 1440 such minutes with no daylight saving to allow for, since the tests work in UTC.
const LONGLONG ONE_SECOND = 10000000LL;
const LONGLONG ONE_MINUTE = 60 * ONE_SECOND;
const ULONGLONG ONE_DAY = 1440ULL * ONE_MINUTE;

ULONGLONG SystemNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime;
}

ULONGLONG UtcTime(int year, int month, int day, int hour, int minute, int second = 0)
{
    // Zeroing the structure leaves the milliseconds at 0, so the result falls on a whole second.
    // An impossible date such as 30 February makes the conversion fail, and the expectation
    // reports it.
    SYSTEMTIME time = {};
    time.wYear = (WORD)year;
    time.wMonth = (WORD)month;
    time.wDay = (WORD)day;
    time.wHour = (WORD)hour;
    time.wMinute = (WORD)minute;
    time.wSecond = (WORD)second;
    FILETIME file;
    EXPECT_TRUE(SystemTimeToFileTime(&time, &file));
    return ((ULONGLONG)file.dwHighDateTime << 32) | file.dwLowDateTime;
}

SYSTEMTIME ToSystemTime(ULONGLONG value)
{
    FILETIME file = {(DWORD)value, (DWORD)(value >> 32)};
    SYSTEMTIME time = {};
    FileTimeToSystemTime(&file, &time);
    return time;
}

std::string Text(ULONGLONG value)
{
    // Zero stands for no due time. Other values are cut to whole seconds, so two times that differ
    // only by a fraction of a second compare as equal texts.
    if (value == 0)
        return "none";
    SYSTEMTIME t = ToSystemTime(value);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return text;
}

// A schedule of the timing at the time of day, UTC.
ScheduleInfo Schedule(int timing, ULONGLONG timeOfDay)
{
    // Only the hour, minute, day and month of the given time survive: 2030-01-20 07:45 becomes
    // Time "0745", Day 20 and Month 1, and the year is dropped. The fields not set below stay zero
    // or empty, and tests overwrite single fields, such as EndDate or WeekDays, afterwards.
    ScheduleInfo schedule = ScheduleInfo();
    schedule.Timing = timing;
    SYSTEMTIME t = ToSystemTime(timeOfDay);
    snprintf(schedule.Time, sizeof schedule.Time, "%02u%02u", t.wHour, t.wMinute);
    schedule.WeekDays = WEEKDAYS_FIRST_WEEK;
    schedule.Day = t.wDay;
    schedule.Month = t.wMonth;
    return schedule;
}

// The strings and the department list are copies, because the callback's pointers and references
// are only known to hold during the call, while the tests look at the values later.
struct Firing {
    std::string uniqueId, text, caption;
    int timeout, flags;
    DepartmentList departments;
    std::string op, user;
    int appType, broadcastFlags, messageId;
};

// Firings arrive while the test thread is blocked in WaitFor, so they come from another thread.
// The mutex guards the list, and the condition variable wakes the waiting test after each
// addition.
class RecordingCallback : public ILarkspurSchedulerCallback {
public:
    bool OnScheduledMessage(const char* uniqueId, const char* text, const char* caption, int timeout, int flags,
                            const DepartmentList& departments, const char* op, const char* user, int appType,
                            int broadcastFlags, int* messageId) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // The message id is recorded as it was passed in and is left unchanged, so a test can
        // check what value the scheduler hands over.
        m_firings.push_back(Firing{uniqueId, text, caption, timeout, flags, departments, op, user, appType,
                                   broadcastFlags, *messageId});
        m_changed.notify_all();
        return true;
    }

    // Waits (at most 20 s, so that a broken scheduler fails instead of hanging) until
    // count firings were seen, and returns all seen.
    std::vector<Firing> WaitFor(size_t count)
    {
        // The condition is tested before any waiting, so firings that came earlier count, and
        // WaitFor(0) returns a snapshot at once. After a timeout the list is shorter than asked
        // for, so callers must check its size before indexing. The copy is made while the lock is
        // held.
        std::unique_lock<std::mutex> hold(m_mutex);
        m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return m_firings.size() >= count; });
        return m_firings;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Firing> m_firings;
};

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_temp.Path();
        m_trace_path = m_folder + "trace.txt";
        // The trace path has to be set before this call, because TraceConfig reads it through the
        // pointer passed here.
        TraceClientLoad(TraceConfig, this);
        m_database.reset(new CDatabase((m_folder + "gateway.db").c_str()));
        ASSERT_TRUE(m_database->IsOpen());
    }
    void TearDown() override
    {
        // The scheduler holds a raw pointer to the database, so it must be gone before the
        // database is. Tracing is unloaded last, when neither can write to it any more.
        m_scheduler.reset();
        m_database.reset();
        TraceClientUnload();
    }

    // Only the trace file name is supplied; any other item gets -1. The result counts the
    // terminating zero, so a path of 20 characters returns 21, and a path cut to the buffer's size
    // returns the length that was really written.
    static int TraceConfig(void* arg, const char* item, char* buffer, int size)
    {
        if (!item || strcmp(item, "TraceFileName") != 0)
            return -1;
        snprintf(buffer, (size_t)size, "%s", static_cast<SchedulerTest*>(arg)->m_trace_path.c_str());
        return (int)strlen(buffer) + 1;
    }

    // A scheduler whose clock reads `now` at this moment, and that has loaded the table.
    CLarkspurScheduler& Start(ULONGLONG now)
    {
        // The scheduler gets an offset, not a fixed time, so its clock goes on running from `now`.
        // The unsigned difference wraps for a date in the past, and the cast turns it into a
        // negative offset.
        m_scheduler.reset(new CLarkspurScheduler(m_database.get(), &m_callback, (LONGLONG)(now - SystemNow())));
        // Loading goes on after the constructor returns, so the tests must not look at the queue
        // before it is done. 2000 rounds of 5 ms wait for at least 10 seconds before the
        // expectation below fails.
        for (int i = 0; i < 2000 && !m_scheduler->IsLoaded(); ++i)
            Sleep(5);
        EXPECT_TRUE(m_scheduler->IsLoaded());
        return *m_scheduler;
    }

    // The row goes straight into the database and the scheduler is not told. A test either stores
    // before Start, so that the load finds the row, or calls Add with the returned id. The fixed
    // values here are the ones the firing test expects back in the callback.
    int Store(const char* uniqueId, const ScheduleInfo& schedule, const DepartmentList& departments = {"Sales"})
    {
        int id = 0;
        EXPECT_TRUE(m_database->AddScheduledMessage(uniqueId, "text", "Caption", 30, 0x40, departments, 256, "operator",
                                                    "user", 1, schedule, &id));
        return id;
    }
    bool Stored(int id)
    {
        ScheduledMessageRow row;
        return m_database->GetScheduledMessage(id, "", &row);
    }
    // The queue as "id@time" texts, earliest first.
    std::vector<std::string> Queue()
    {
        // Due times are compared as text, so a failed comparison shows readable entries such as
        // "3@2030-03-16 09:00:00". Start must have been called before, since the scheduler is used
        // unchecked.
        std::vector<std::string> entries;
        for (const ScheduleEntry& entry : m_scheduler->GetDueEntries())
            entries.push_back(std::to_string(entry.MessageID) + "@" + Text(entry.DueTime));
        return entries;
    }
    static std::string Entry(int id, ULONGLONG due) { return std::to_string(id) + "@" + Text(due); }

    TempFolder m_temp{"schedtest"};
    std::string m_folder;
    std::string m_trace_path;
    std::unique_ptr<CDatabase> m_database;
    RecordingCallback m_callback;
    std::unique_ptr<CLarkspurScheduler> m_scheduler;
};

}  // namespace

TEST_F(SchedulerTest, AddQueuesTheNextOccurrenceOrDeletesWhatCannotOccur)
{
    // Ten seconds into the minute, 10:00 counts as past: the daily schedule for 10:00 moves to the
    // 16th, while the one for 11:30 is still due today.
    const ULONGLONG now = UtcTime(2030, 3, 15, 10, 0, 10);  // a Friday
    struct Case {
        const char* name;
        ScheduleInfo schedule;
        ULONGLONG due;  // 0: cannot occur, deleted from the database
    };
    // The end date is the day before `now`, so no daily occurrence is left.
    ScheduleInfo ended = Schedule(TimingDaily, UtcTime(2030, 1, 1, 9, 0));
    strcpy(ended.EndDate, "20300314");
    ScheduleInfo noWeekDays = Schedule(TimingWeekly, UtcTime(2030, 1, 1, 9, 0));
    noWeekDays.WeekDays = 0;
    ScheduleInfo monday = Schedule(TimingWeekly, UtcTime(2030, 1, 1, 9, 0));
    // Bit 0 stands for Monday. From Friday the 15th the next one is the 18th.
    monday.WeekDays = 0x1;
    // clang-format off
    const Case cases[] = {
        {"daily, time passed today", Schedule(TimingDaily, UtcTime(2030, 1, 1, 9, 0)), UtcTime(2030, 3, 16, 9, 0)},
        {"daily, later today", Schedule(TimingDaily, UtcTime(2030, 1, 1, 11, 30)), UtcTime(2030, 3, 15, 11, 30)},
        {"daily, this minute", Schedule(TimingDaily, UtcTime(2030, 1, 1, 10, 0)), UtcTime(2030, 3, 16, 10, 0)},
        {"weekly on Mondays", monday, UtcTime(2030, 3, 18, 9, 0)},
        {"once only", Schedule(TimingOnceOnly, UtcTime(2030, 4, 2, 8, 15)), UtcTime(2030, 4, 2, 8, 15)},
        {"end date passed", ended, 0},
        {"weekly without week days", noWeekDays, 0},
    };
    // clang-format on
    CLarkspurScheduler& scheduler = Start(now);
    std::vector<std::string> expected;
    std::vector<std::pair<ULONGLONG, std::string>> ordered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int id = Store(c.name, c.schedule);
        EXPECT_TRUE(scheduler.Add(id));
        EXPECT_TRUE(scheduler.Add(id));  // a second Add changes nothing
        // Add returned true for the impossible schedules too, so only the missing row shows that
        // they were dropped.
        EXPECT_EQ(c.due != 0, Stored(id));
        if (c.due)
            ordered.push_back({c.due, Entry(id, c.due)});
    }
    // The cases are not listed by due time, but the queue is. The five that remain become 15 March
    // 11:30, 16 March 9:00, 16 March 10:00, 18 March 9:00 and 2 April 8:15.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::pair<ULONGLONG, std::string>& a, const std::pair<ULONGLONG, std::string>& b) {
                         return a.first < b.first;
                     });
    for (const auto& entry : ordered)
        expected.push_back(entry.second);
    EXPECT_EQ(expected, Queue());
    EXPECT_EQ(ordered.size(), scheduler.GetScheduleCount());

    // An id without a row is no error: Add reports true and the queue stays as it was.
    EXPECT_TRUE(scheduler.Add(9999));  // no such row
    EXPECT_TRUE(scheduler.Add(0));
    EXPECT_EQ(expected, Queue());
}

TEST_F(SchedulerTest, WithoutADatabaseAddFails)
{
    // Built directly, because Start always passes the fixture's database. Add has no row to read
    // and fails, while Remove succeeds although there is nothing to remove.
    CLarkspurScheduler scheduler(nullptr, &m_callback);
    EXPECT_FALSE(scheduler.Add(1));
    EXPECT_TRUE(scheduler.Remove(1, "{U}"));
}

TEST_F(SchedulerTest, TheLoadResumesEveryScheduleThatCanStillOccurAndDeletesTheRest)
{
    // On 15 March the daily 9:00 has passed and moves to the 16th. The monthly schedule takes only
    // its day from 20 January, so it is next due on 20 March.
    const ULONGLONG now = UtcTime(2030, 3, 15, 10, 0, 10);
    ScheduleInfo ended = Schedule(TimingDaily, UtcTime(2030, 1, 1, 9, 0));
    strcpy(ended.EndDate, "20300101");
    int daily = Store("{DAILY}", Schedule(TimingDaily, UtcTime(2030, 1, 1, 9, 0)));
    int gone = Store("{ENDED}", ended);
    int monthly = Store("{MONTHLY}", Schedule(TimingMonthly, UtcTime(2030, 1, 20, 7, 45)));

    Start(now);
    EXPECT_EQ((std::vector<std::string>{Entry(daily, UtcTime(2030, 3, 16, 9, 0)),
                                        Entry(monthly, UtcTime(2030, 3, 20, 7, 45))}),
              Queue());
    EXPECT_FALSE(Stored(gone));

    // A restart finds the same schedules again.
    m_scheduler.reset();
    // The old scheduler was released first because Start creates the new one before it lets go of
    // the old; otherwise two would briefly work on the same database.
    Start(now);
    EXPECT_EQ(2u, m_scheduler->GetScheduleCount());
    EXPECT_TRUE(Stored(daily) && Stored(monthly));
}

TEST_F(SchedulerTest, RemoveFindsTheScheduleByIdOrByItsUniqueId)
{
    const ULONGLONG now = UtcTime(2030, 3, 15, 10, 0, 10);
    int first = Store("{First-Schedule}", Schedule(TimingDaily, UtcTime(2030, 1, 1, 10, 30)));
    int second = Store("{Second-Schedule}", Schedule(TimingDaily, UtcTime(2030, 1, 1, 11, 0)));
    int third = Store("{Third-Schedule}", Schedule(TimingDaily, UtcTime(2030, 1, 1, 12, 0)));
    CLarkspurScheduler& scheduler = Start(now);
    ASSERT_EQ(3u, scheduler.GetScheduleCount());

    EXPECT_TRUE(scheduler.Remove(first, ""));  // the earliest: the next one leads the queue
    EXPECT_EQ((std::vector<std::string>{Entry(second, UtcTime(2030, 3, 15, 11, 0)),
                                        Entry(third, UtcTime(2030, 3, 15, 12, 0))}),
              Queue());
    EXPECT_TRUE(scheduler.Remove(0, "{THIRD-schedule}"));  // by unique id, in other letters
    // True does not mean that something was removed: an unknown schedule, or neither kind of id,
    // gives the same result and leaves the queue alone.
    EXPECT_TRUE(scheduler.Remove(4711, "{no such}"));
    EXPECT_TRUE(scheduler.Remove(0, ""));
    EXPECT_EQ((std::vector<std::string>{Entry(second, UtcTime(2030, 3, 15, 11, 0))}), Queue());
    EXPECT_TRUE(scheduler.Remove(second, "{Second-Schedule}"));
    EXPECT_TRUE(Queue().empty());
    EXPECT_EQ(0u, scheduler.GetScheduleCount());
    // The caller deletes the rows.
    EXPECT_TRUE(Stored(first) && Stored(second) && Stored(third));
}

TEST_F(SchedulerTest, DueSchedulesFireInOrderAndComeBackAtTheirNextOccurrence)
{
    // Five seconds before a minute boundary: time enough for the steps before the firing.
    ULONGLONG minute = (SystemNow() / ONE_MINUTE + 2) * ONE_MINUTE;
    // With the system clock at 12:00:20, `minute` is 12:02:00 and the scheduler starts at
    // 12:01:55. A whole minute is needed because Schedule keeps no seconds.
    ULONGLONG now = minute - 5 * ONE_SECOND;
    int daily = Store("{DAILY}", Schedule(TimingDaily, minute), {"Sales", "Support"});
    int weekly = Store("{WEEKLY}", Schedule(TimingWeekly, minute));
    int once = Store("{ONCE}", Schedule(TimingOnceOnly, minute));
    int nobody = Store("{NOBODY}", Schedule(TimingDaily, minute), {});
    int removed = Store("{REMOVED}", Schedule(TimingDaily, minute));
    int later = Store("{LATER}", Schedule(TimingDaily, minute + ONE_MINUTE));

    CLarkspurScheduler& scheduler = Start(now);
    for (int id : {daily, weekly, once, nobody, removed, later})
        EXPECT_TRUE(scheduler.Add(id));  // loaded already: changes nothing
    ASSERT_EQ(6u, scheduler.GetScheduleCount());
    // Departments are read at the firing: one added now is included.
    ASSERT_TRUE(m_database->AddMessageDepartment("{DAILY}", "Finance"));
    EXPECT_TRUE(scheduler.Remove(0, "{removed}"));

    // Three of the five schedules stored for this minute reach the callback: one has no
    // departments and one was removed. Those with the same due time are expected in the order they
    // were stored.
    std::vector<Firing> firings = m_callback.WaitFor(3);
    ASSERT_EQ(3u, firings.size());
    EXPECT_EQ("{DAILY}", firings[0].uniqueId);
    EXPECT_EQ("{WEEKLY}", firings[1].uniqueId);
    EXPECT_EQ("{ONCE}", firings[2].uniqueId);
    const Firing& first = firings[0];
    EXPECT_EQ("text", first.text);
    EXPECT_EQ("Caption", first.caption);
    EXPECT_EQ(30, first.timeout);
    EXPECT_EQ(0x40, first.flags);
    EXPECT_EQ((DepartmentList{"Sales", "Support", "Finance"}), first.departments);
    EXPECT_EQ("operator", first.op);
    EXPECT_EQ("user", first.user);
    EXPECT_EQ(256, first.appType);
    EXPECT_EQ(1, first.broadcastFlags);
    EXPECT_EQ(-1, first.messageId);  // a new MessageTable row for every firing

    // Waits for the walk to end; the schedule without departments sent nothing but stays.
    std::vector<std::string> queue = Queue();
    // The schedule one minute later has not fired yet and leads the queue, so this must be read
    // within that minute. The weekly one returns after a single day because Schedule selects every
    // week day.
    EXPECT_EQ((std::vector<std::string>{Entry(later, minute + ONE_MINUTE), Entry(daily, minute + ONE_DAY),
                                        Entry(weekly, minute + ONE_DAY), Entry(nobody, minute + ONE_DAY)}),
              queue);
    // A once-only schedule fires once: its row goes, and it never comes round next year.
    EXPECT_FALSE(Stored(once));
    EXPECT_TRUE(Stored(nobody));
    // Asking for 0 firings returns the current list without waiting, which shows that the schedule
    // without departments and the removed one never reached the callback.
    EXPECT_EQ(3u, m_callback.WaitFor(0).size());
}
