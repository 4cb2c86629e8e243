/*
 * Checks the calculation of a schedule's next occurrence against fixed dates, then the calendar
 * helpers on their own. A table row's Fields become a ScheduleInfo in MakeSchedule; Next passes it
 * with the row's own "now" to CalcNextOccurrence and turns the result back into a Stamp for
 * comparison. RunCases does this for whole tables, while the biweekly tests without a start date
 * call Next themselves because they need a week parity. The tests share no changing state, and
 * with "now" passed in their results do not depend on the day they run; the one test of the
 * overload without "now" reads the system clock instead.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <vector>

#include "ScheduleInfo.h"

namespace {

// A date and time that can be written as a braced list, compared and printed. It has no week day
// and no milliseconds, so Next has to check those two before it converts a result.
struct Stamp {
    int year, month, day, hour, minute, second;
};

// Equals the Stamp of an all-zero SYSTEMTIME, which is how CalcNextOccurrence reports that nothing
// will occur.
const Stamp NONE = {0, 0, 0, 0, 0, 0};

SYSTEMTIME ToSystemTime(const Stamp& stamp)
{
    SYSTEMTIME time = {};
    time.wYear = (WORD)stamp.year;
    time.wMonth = (WORD)stamp.month;
    time.wDay = (WORD)stamp.day;
    time.wHour = (WORD)stamp.hour;
    time.wMinute = (WORD)stamp.minute;
    time.wSecond = (WORD)stamp.second;
    // Year 0 marks an unset stamp: skipping the week day there keeps every member 0. A real date
    // gets the week day that belongs to it.
    if (stamp.year)
        time.wDayOfWeek = (WORD)WeekDayOf(stamp.day, stamp.month, stamp.year);
    return time;
}

Stamp ToStamp(const SYSTEMTIME& time)
{
    return Stamp{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

bool operator==(const Stamp& a, const Stamp& b)
{
    // Comparing bytes works because the struct is six ints with no padding between them. A member
    // of another size could bring in padding with undefined content and make equal stamps differ.
    return memcmp(&a, &b, sizeof a) == 0;
}

// Lets GoogleTest and SCOPED_TRACE print a stamp as "2024-05-01 09:00:00" instead of raw bytes. It
// must stay in the namespace of Stamp to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Stamp& s)
{
    char text[40];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", s.year, s.month, s.day, s.hour, s.minute, s.second);
    return out << text;
}

// One schedule as the console builds it, with the fields a case uses.
struct Fields {
    // A plain int, so that a case can hold values outside the timings, such as 7 and -1.
    int timing;
    // Local time as four digits, hour then minute. Another length means midnight ("930"), while
    // four characters that are no valid time ("9:00", "2400") make the schedule never occur.
    const char* time;
    // Local date as year, month and day in eight digits, the first day allowed; empty means no
    // lower limit.
    const char* start;
    // Same form as the start date. The day itself still counts, up to 23:59 local time.
    const char* end;
    uint32_t weekDays;
    // 0 makes day a day of the month. 1 to 5 select that occurrence of a week day in the month and
    // -1 the last one; other values never occur.
    int occurrence;
    // Day of the month, or with an occurrence the week day from 0 for Sunday to 6 for Saturday:
    // occurrence 2 with day 2 is the second Tuesday.
    int day;
    int month;
    // Used by once-only cases, where it decides whether the date exists but not the year of the
    // result: 29 February with 2023 never occurs, with 2024 it may fall in 2028.
    int year;
    // Minutes to add to local time to get UTC: -60 is one hour east, 300 is five hours west.
    int bias;
};

// The parity matters for a biweekly schedule without a start date, which has nothing else to tell
// its first week from its second; other cases leave it 0.
ScheduleInfo MakeSchedule(const Fields& f, int weekParity = 0)
{
    ScheduleInfo info = {};
    info.Timing = f.timing;
    // snprintf ends each text with a NUL inside its field, so a case's string cannot run into the
    // next member.
    snprintf(info.Time, sizeof info.Time, "%s", f.time);
    snprintf(info.StartDate, sizeof info.StartDate, "%s", f.start);
    snprintf(info.EndDate, sizeof info.EndDate, "%s", f.end);
    info.WeekDays = f.weekDays;
    info.WeekParity = weekParity;
    info.Occurrence = f.occurrence;
    info.Day = f.day;
    info.Month = f.month;
    info.Year = f.year;
    info.TimeZoneBias = f.bias;
    return info;
}

Stamp Next(const ScheduleInfo& info, const Stamp& now)
{
    SYSTEMTIME result = CalcNextOccurrence(info, ToSystemTime(now));
    if (!IsNoOccurrence(result)) {
        // Every real result is a whole minute with its true week day.
        EXPECT_EQ(0, result.wMilliseconds);
        // Stamp drops the week day, so a result with the right date and a stale week day would
        // pass the caller's comparison unnoticed.
        EXPECT_EQ(WeekDayOf(result.wDay, result.wMonth, result.wYear), result.wDayOfWeek);
    } else {
        // Comparison with NONE sees six members only; the whole structure is compared so that a
        // leftover week day or millisecond shows up too.
        const SYSTEMTIME zero = {};
        EXPECT_EQ(0, memcmp(&zero, &result, sizeof result)) << "not every member is 0";
    }
    return ToStamp(result);
}

struct OccurrenceCase {
    const char* what;
    Fields fields;
    Stamp now;       // UTC
    Stamp expected;  // UTC, or NONE
};

void RunCases(const std::vector<OccurrenceCase>& cases)
{
    for (const OccurrenceCase& c : cases) {
        // Adds the case's name to failures reported inside Next as well as to the one below.
        // EXPECT rather than ASSERT lets the remaining cases run after a failure.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, Next(MakeSchedule(c.fields), c.now));
    }
}

// The bits start on Monday, so Sunday is bit 6, although week day numbers start with Sunday as 0.
const uint32_t MON = 1 << 0, THU = 1 << 3, FRI = 1 << 4, SUN = 1 << 6;
// The second week of a fortnight uses the same order seven bits higher: MON << 7 and SUN << 7.
const uint32_t MON2 = 1 << 7, SUN2 = 1 << 13;

// The result must lie in a later minute than now, so 09:00:30 moves a 09:00 schedule to the next
// day. At-start timing is the exception: at 12:00 it still returns 06:00 of the same day, though
// its start and end dates apply.
TEST(ScheduleInfo, DailyAndAtStart)
{
    // Times and date limits are local, now and the result are UTC. With a bias of 300, 02:00 UTC
    // on 1 March is 21:00 on 29 February, so a 22:00 schedule is due that same local evening, at
    // 03:00 UTC. For the same reason 23:00 passes an end date of 29 February although its UTC date
    // is 1 March.
    RunCases({
        {"before its time today",
         {TimingDaily, "0900", "", "", 0, 0, 0, 0, 0, 0},
         {2024, 3, 10, 8, 59, 0},
         {2024, 3, 10, 9, 0, 0}},
        {"within its minute is not later",
         {TimingDaily, "0900", "", "", 0, 0, 0, 0, 0, 0},
         {2024, 3, 10, 9, 0, 30},
         {2024, 3, 11, 9, 0, 0}},
        {"over the year end",
         {TimingDaily, "2330", "", "", 0, 0, 0, 0, 0, 0},
         {2024, 12, 31, 23, 45, 0},
         {2025, 1, 1, 23, 30, 0}},
        {"into 29 February of a leap year",
         {TimingDaily, "0000", "", "", 0, 0, 0, 0, 0, 0},
         {2024, 2, 28, 10, 0, 0},
         {2024, 2, 29, 0, 0, 0}},
        {"past 28 February of a common year",
         {TimingDaily, "0000", "", "", 0, 0, 0, 0, 0, 0},
         {2023, 2, 28, 10, 0, 0},
         {2023, 3, 1, 0, 0, 0}},
        {"a time of another length is midnight",
         {TimingDaily, "930", "", "", 0, 0, 0, 0, 0, 0},
         {2024, 3, 10, 8, 0, 0},
         {2024, 3, 11, 0, 0, 0}},
        {"future start date even when the time has passed today",
         {TimingDaily, "0900", "20240502", "", 0, 0, 0, 0, 0, 0},
         {2024, 5, 1, 12, 0, 0},
         {2024, 5, 2, 9, 0, 0}},
        {"start date of today",
         {TimingDaily, "0900", "20240501", "", 0, 0, 0, 0, 0, 0},
         {2024, 5, 1, 8, 0, 0},
         {2024, 5, 1, 9, 0, 0}},
        {"start date passed",
         {TimingDaily, "0900", "20240101", "", 0, 0, 0, 0, 0, 0},
         {2024, 5, 1, 12, 0, 0},
         {2024, 5, 2, 9, 0, 0}},
        {"end date of today, time passed",
         {TimingDaily, "0900", "", "20240501", 0, 0, 0, 0, 0, 0},
         {2024, 5, 1, 10, 0, 0},
         NONE},
        {"23:59 of the end date is still taken",
         {TimingDaily, "2359", "", "20240501", 0, 0, 0, 0, 0, 0},
         {2024, 5, 1, 10, 0, 0},
         {2024, 5, 1, 23, 59, 0}},
        {"end date before the start date",
         {TimingDaily, "0900", "20240601", "20240531", 0, 0, 0, 0, 0, 0},
         {2024, 5, 1, 10, 0, 0},
         NONE},
        {"one hour east of UTC",
         {TimingDaily, "0900", "", "", 0, 0, 0, 0, 0, -60},
         {2024, 5, 1, 7, 0, 0},
         {2024, 5, 1, 8, 0, 0}},
        {"five hours west, local date a day behind",
         {TimingDaily, "2200", "", "", 0, 0, 0, 0, 0, 300},
         {2024, 3, 1, 2, 0, 0},
         {2024, 3, 1, 3, 0, 0}},
        {"end date read in local time",
         {TimingDaily, "2300", "", "20240229", 0, 0, 0, 0, 0, 300},
         {2024, 3, 1, 2, 0, 0},
         {2024, 3, 1, 4, 0, 0}},
        {"at start fires even in the past",
         {TimingAtStart, "0600", "", "", 0, 0, 0, 0, 0, 0},
         {2024, 5, 1, 12, 0, 0},
         {2024, 5, 1, 6, 0, 0}},
        {"at start on its start date",
         {TimingAtStart, "0600", "20240601", "", 0, 0, 0, 0, 0, 0},
         {2024, 5, 1, 12, 0, 0},
         {2024, 6, 1, 6, 0, 0}},
        {"at start after its end",
         {TimingAtStart, "0600", "", "20240430", 0, 0, 0, 0, 0, 0},
         {2024, 5, 1, 12, 0, 0},
         NONE},
    });
}

// 10 March 2024 is a Sunday and 1 May 2024 a Wednesday. A weekly schedule looks at bits 0 to 6
// only: with FRI << 7 set, the answer from Wednesday is Monday 6 May, not Friday 3 May. A start
// date need not be a selected day; from Thursday 9 May the search goes on to Monday 13 May.
TEST(ScheduleInfo, Weekly)
{
    // clang-format off
    RunCases({
        {"Sunday only, on a Sunday after its time", {TimingWeekly, "0900", "", "", SUN, 0, 0, 0, 0, 0},
         {2024, 3, 10, 10, 0, 0}, {2024, 3, 17, 9, 0, 0}},
        {"Sunday only, on a Sunday before its time", {TimingWeekly, "0900", "", "", SUN, 0, 0, 0, 0, 0},
         {2024, 3, 10, 8, 0, 0}, {2024, 3, 10, 9, 0, 0}},
        {"Monday and Friday from a Wednesday", {TimingWeekly, "0800", "", "", MON | FRI, 0, 0, 0, 0, 0},
         {2024, 5, 1, 12, 0, 0}, {2024, 5, 3, 8, 0, 0}},
        {"Monday and Friday from a Friday evening", {TimingWeekly, "0800", "", "", MON | FRI, 0, 0, 0, 0, 0},
         {2024, 5, 3, 12, 0, 0}, {2024, 5, 6, 8, 0, 0}},
        {"second-week bits are ignored", {TimingWeekly, "0800", "", "", MON | (FRI << 7), 0, 0, 0, 0, 0},
         {2024, 5, 1, 12, 0, 0}, {2024, 5, 6, 8, 0, 0}},
        {"on or after a future start date", {TimingWeekly, "0800", "20240509", "", MON, 0, 0, 0, 0, 0},
         {2024, 5, 1, 12, 0, 0}, {2024, 5, 13, 8, 0, 0}},
    });
    // clang-format on
}

// A month without the wanted day is skipped, never replaced by its last day: day 31 asked on 1
// April gives 31 May. The same holds for a fifth week day; June and July 2024 have four Fridays
// each, so the fifth is 30 August. Last (-1) differs from fifth in that every month has one.
TEST(ScheduleInfo, MonthlyYearlyAndOnceOnly)
{
    // clang-format off
    RunCases({
        {"day 31 skips a 30-day month", {TimingMonthly, "0900", "", "", 0, 0, 31, 0, 0, 0},
         {2024, 4, 1, 0, 0, 0}, {2024, 5, 31, 9, 0, 0}},
        {"day 31 skips June", {TimingMonthly, "0900", "", "", 0, 0, 31, 0, 0, 0},
         {2024, 5, 31, 10, 0, 0}, {2024, 7, 31, 9, 0, 0}},
        {"day 31 skips February", {TimingMonthly, "0900", "", "", 0, 0, 31, 0, 0, 0},
         {2024, 1, 31, 10, 0, 0}, {2024, 3, 31, 9, 0, 0}},
        {"day 30 skips a common February", {TimingMonthly, "0900", "", "", 0, 0, 30, 0, 0, 0},
         {2023, 1, 31, 10, 0, 0}, {2023, 3, 30, 9, 0, 0}},
        {"day 29 takes a leap February", {TimingMonthly, "0900", "", "", 0, 0, 29, 0, 0, 0},
         {2024, 1, 30, 10, 0, 0}, {2024, 2, 29, 9, 0, 0}},
        {"last Friday is the 31st, not the 24th", {TimingMonthly, "0900", "", "", 0, -1, 5, 0, 0, 0},
         {2024, 5, 1, 0, 0, 0}, {2024, 5, 31, 9, 0, 0}},
        {"last Thursday of a leap February", {TimingMonthly, "0900", "", "", 0, -1, 4, 0, 0, 0},
         {2024, 2, 1, 0, 0, 0}, {2024, 2, 29, 9, 0, 0}},
        {"fifth Friday waits for a month that has one", {TimingMonthly, "0900", "", "", 0, 5, 5, 0, 0, 0},
         {2024, 6, 1, 0, 0, 0}, {2024, 8, 30, 9, 0, 0}},
        {"second Tuesday", {TimingMonthly, "0900", "", "", 0, 2, 2, 0, 0, 0},
         {2024, 5, 1, 0, 0, 0}, {2024, 5, 14, 9, 0, 0}},
        {"first Monday, today's has passed", {TimingMonthly, "0900", "", "", 0, 1, 1, 0, 0, 0},
         {2024, 5, 6, 10, 0, 0}, {2024, 6, 3, 9, 0, 0}},
        {"29 February from 2097 skips 2100", {TimingYearly, "0900", "", "", 0, 0, 29, 2, 0, 0},
         {2097, 1, 1, 0, 0, 0}, {2104, 2, 29, 9, 0, 0}},
        {"29 February after today's firing", {TimingYearly, "0900", "", "", 0, 0, 29, 2, 0, 0},
         {2024, 2, 29, 10, 0, 0}, {2028, 2, 29, 9, 0, 0}},
        {"Christmas after today's", {TimingYearly, "0900", "", "", 0, 0, 25, 12, 0, 0},
         {2024, 12, 25, 10, 0, 0}, {2025, 12, 25, 9, 0, 0}},
        {"last Monday of May", {TimingYearly, "0900", "", "", 0, -1, 1, 5, 0, 0},
         {2024, 1, 1, 0, 0, 0}, {2024, 5, 27, 9, 0, 0}},
        {"fifth Thursday of February needs a leap year", {TimingYearly, "0900", "", "", 0, 5, 4, 2, 0, 0},
         {2024, 3, 1, 0, 0, 0}, {2052, 2, 29, 9, 0, 0}},
        {"once only ignores the year", {TimingOnceOnly, "0900", "", "", 0, 0, 4, 7, 0, 0},
         {2024, 8, 1, 0, 0, 0}, {2025, 7, 4, 9, 0, 0}},
        {"once only 29 February in a leap year", {TimingOnceOnly, "0900", "", "", 0, 0, 29, 2, 2024, 0},
         {2024, 3, 1, 0, 0, 0}, {2028, 2, 29, 9, 0, 0}},
        {"once only before its end date", {TimingOnceOnly, "0900", "", "20240801", 0, 0, 4, 7, 0, 0},
         {2024, 5, 1, 0, 0, 0}, {2024, 7, 4, 9, 0, 0}},
        {"once only past its end date", {TimingOnceOnly, "0900", "", "20240801", 0, 0, 4, 7, 0, 0},
         {2024, 7, 4, 10, 0, 0}, NONE},
    });
    // clang-format on
}

// A field that makes no sense yields no occurrence instead of the nearest valid one. Dates are
// checked against the calendar, so 30 February and 31 April fail as month 13 does. INT_MAX minutes
// are about 4083 years, which would put local time before year 1; that has to be caught before any
// date is worked out from it.
TEST(ScheduleInfo, SchedulesThatCannotOccur)
{
    // clang-format off
    RunCases({
        {"timing beyond once only", {7, "0900", "", "", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"negative timing", {-1, "0900", "", "", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"weekly without a day", {TimingWeekly, "0900", "", "", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"weekly with a second-week day only", {TimingWeekly, "0900", "", "", MON2, 0, 0, 0, 0, 0},
         {2024, 5, 1, 0, 0, 0}, NONE},
        {"biweekly without a day", {TimingBiweekly, "0900", "", "", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"biweekly with bits beyond the fortnight", {TimingBiweekly, "0900", "", "", 1u << 14, 0, 0, 0, 0, 0},
         {2024, 5, 1, 0, 0, 0}, NONE},
        {"monthly day 32", {TimingMonthly, "0900", "", "", 0, 0, 32, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"monthly day 0", {TimingMonthly, "0900", "", "", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"sixth occurrence", {TimingMonthly, "0900", "", "", 0, 6, 1, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"occurrence -2", {TimingMonthly, "0900", "", "", 0, -2, 1, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"week day 7", {TimingMonthly, "0900", "", "", 0, 1, 7, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"30 February", {TimingYearly, "0900", "", "", 0, 0, 30, 2, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"31 April", {TimingYearly, "0900", "", "", 0, 0, 31, 4, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"month 13", {TimingYearly, "0900", "", "", 0, 0, 1, 13, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"month 0 with an occurrence", {TimingYearly, "0900", "", "", 0, 1, 1, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"once only 29 February of a common year", {TimingOnceOnly, "0900", "", "", 0, 0, 29, 2, 2023, 0},
         {2024, 1, 1, 0, 0, 0}, NONE},
        {"hour 24", {TimingDaily, "2400", "", "", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"minute 60", {TimingDaily, "0960", "", "", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"time not digits", {TimingDaily, "9:00", "", "", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"start month 13", {TimingDaily, "0900", "20241301", "", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"start not digits", {TimingDaily, "0900", "2024-5-1", "", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"end 30 February", {TimingDaily, "0900", "", "20250230", 0, 0, 0, 0, 0, 0}, {2024, 5, 1, 0, 0, 0}, NONE},
        {"bias that puts local time before the calendar", {TimingDaily, "0900", "", "", 0, 0, 0, 0, 0, INT_MAX},
         {2024, 5, 1, 0, 0, 0}, NONE},
    });
    // clang-format on
}

TEST(ScheduleInfo, UnterminatedDateMeansNoStartDate)
{
    ScheduleInfo info = MakeSchedule({TimingDaily, "0900", "", "", 0, 0, 0, 0, 0, 0});
    // The first eight characters alone would read as month 22 and, like start month 13, give no
    // occurrence. The expected 2 May shows that the field is taken as absent instead.
    memset(info.StartDate, '2', sizeof info.StartDate);  // nine characters, no NUL
    EXPECT_EQ((Stamp{2024, 5, 2, 9, 0, 0}), Next(info, {2024, 5, 1, 12, 0, 0}));
}

// 2024-05-01 is a Wednesday; its week runs from Sunday 28 April to Saturday 4 May.
TEST(ScheduleInfo, BiweeklyWithStartDateCountsWeeksFromIt)
{
    // clang-format off
    RunCases({
        {"first-week Monday: the start week's has passed", {TimingBiweekly, "0900", "20240501", "", MON, 0, 0, 0, 0, 0},
         {2024, 4, 20, 0, 0, 0}, {2024, 5, 13, 9, 0, 0}},
        {"second-week Monday", {TimingBiweekly, "0900", "20240501", "", MON2, 0, 0, 0, 0, 0},
         {2024, 4, 20, 0, 0, 0}, {2024, 5, 6, 9, 0, 0}},
        {"Sunday that opens a first week", {TimingBiweekly, "0900", "20240501", "", SUN, 0, 0, 0, 0, 0},
         {2024, 4, 20, 0, 0, 0}, {2024, 5, 12, 9, 0, 0}},
        {"Sunday that opens a second week", {TimingBiweekly, "0900", "20240501", "", SUN2, 0, 0, 0, 0, 0},
         {2024, 4, 20, 0, 0, 0}, {2024, 5, 5, 9, 0, 0}},
        {"after a firing", {TimingBiweekly, "0900", "20240501", "", MON, 0, 0, 0, 0, 0},
         {2024, 5, 13, 9, 0, 0}, {2024, 5, 27, 9, 0, 0}},
        {"after a restart mid-week", {TimingBiweekly, "0900", "20240501", "", MON, 0, 0, 0, 0, 0},
         {2024, 5, 15, 12, 0, 0}, {2024, 5, 27, 9, 0, 0}},
        {"a month of firings later", {TimingBiweekly, "0900", "20240501", "", MON2, 0, 0, 0, 0, 0},
         {2024, 6, 4, 12, 0, 0}, {2024, 6, 17, 9, 0, 0}},
    });
    // clang-format on
}

// A schedule made on Wednesday 2024-05-01 without a start date: its parity marks the week
// of that Wednesday as the first week.
TEST(ScheduleInfo, BiweeklyRepeatsEveryOtherWeekFromEachFiring)
{
    // 1 May 2024 has parity 1. The schedule keeps this value, so later calculations can tell first
    // weeks from second ones without a start date.
    const int parity = FortnightParity(1, 5, 2024);
    const ScheduleInfo info = MakeSchedule({TimingBiweekly, "0900", "", "", MON | THU, 0, 0, 0, 0, 0}, parity);
    // First weeks begin on the Sundays 28 April, 12 May, 26 May and 9 June. Monday 29 April is
    // already past, so the series opens with Thursday 2 May and then takes Monday and Thursday of
    // each first week.
    const Stamp firings[] = {
        {2024, 5, 2, 9, 0, 0},  {2024, 5, 13, 9, 0, 0}, {2024, 5, 16, 9, 0, 0},
        {2024, 5, 27, 9, 0, 0}, {2024, 5, 30, 9, 0, 0}, {2024, 6, 10, 9, 0, 0},
    };
    // The scheduler computes each next occurrence from the time it fired.
    Stamp now = {2024, 5, 1, 10, 0, 0};
    for (const Stamp& expected : firings) {
        SCOPED_TRACE(testing::Message() << "from " << now);
        Stamp next = Next(info, now);
        // An ASSERT, because next becomes the following now: after one wrong date the later
        // comparisons would mean nothing.
        ASSERT_EQ(expected, next);
        // Using the firing time itself is enough to move on, since a result in the same minute as
        // now is not accepted.
        now = next;
    }
}

TEST(ScheduleInfo, BiweeklyAnswerDoesNotDependOnTheEvaluationDay)
{
    const int parity = FortnightParity(1, 5, 2024);
    // MON and THU without MON2 select first-week days only, so 6 May and 9 May, which lie in the
    // second week, must be passed over.
    const ScheduleInfo info = MakeSchedule({TimingBiweekly, "0900", "", "", MON | THU, 0, 0, 0, 0, 0}, parity);
    // Every day between the firing of Thursday 2 May and Monday 13 May, Sundays and the
    // second week's Monday included, gives 13 May.
    for (int day = 2; day <= 12; ++day) {
        SCOPED_TRACE(day);
        // Noon is after the 09:00 firing, so even day 2 has to look beyond its own Thursday. A
        // fortnight counted from now instead of from the parity would give different answers
        // across these days.
        EXPECT_EQ((Stamp{2024, 5, 13, 9, 0, 0}), Next(info, {2024, 5, day, 12, 0, 0}));
    }
}

TEST(ScheduleInfo, SystemClockOverloadIsLaterThanNow)
{
    // The bias is 0, so noon is UTC and the result can be compared directly with GetSystemTime,
    // which is also UTC.
    ScheduleInfo info = MakeSchedule({TimingDaily, "1200", "", "", 0, 0, 0, 0, 0, 0});
    SYSTEMTIME before;
    GetSystemTime(&before);
    // This overload reads the clock itself, after before was taken, so its result must be later
    // than before.
    SYSTEMTIME next = CalcNextOccurrence(info);
    // Stops here on an all-zero result, which the comparisons below could not judge sensibly.
    ASSERT_FALSE(IsNoOccurrence(next));
    EXPECT_TRUE(CompareScheduleTime(next, before));
    SYSTEMTIME dayLater = before;
    // A daily schedule without date limits is due again within a day, which gives the upper bound.
    AdvanceDay(dayLater);
    dayLater.wMinute = (WORD)(dayLater.wMinute + 1 > 59 ? 59 : dayLater.wMinute + 1);
    EXPECT_FALSE(CompareScheduleTime(next, dayLater));
}

// Years divisible by 100 are leap years only if divisible by 400: 1900 and 2100 have 28 days in
// February, 2000 has 29. A month outside 1 to 12 gives 31, so callers must check the month
// themselves.
TEST(ScheduleInfo, DaysInMonthFollowsTheGregorianRule)
{
    const struct {
        int month, year, days;
    } cases[] = {
        {1, 2023, 31}, {2, 2023, 28}, {2, 2024, 29},  {2, 1900, 28},  {2, 2000, 29}, {2, 2100, 28},  {4, 2024, 30},
        {6, 2024, 30}, {9, 2024, 30}, {11, 2024, 30}, {12, 2024, 31}, {0, 2024, 31}, {13, 2024, 31}, {-5, 2024, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.month << "/" << c.year);
        EXPECT_EQ(c.days, schedule::DaysInMonth(c.month, c.year));
    }
}

// The time of day, 09:30 here, has to survive the step, and both the month and the year may roll
// over.
TEST(ScheduleInfo, AdvanceDayRollsOverMonthsAndYears)
{
    const struct {
        Stamp from, to;
        // clang-format off
    } cases[] = {
        {{2024, 1, 15, 9, 30, 0}, {2024, 1, 16, 9, 30, 0}},
        {{2024, 1, 31, 9, 30, 0}, {2024, 2, 1, 9, 30, 0}},
        {{2024, 2, 28, 9, 30, 0}, {2024, 2, 29, 9, 30, 0}},
        {{2023, 2, 28, 9, 30, 0}, {2023, 3, 1, 9, 30, 0}},
        {{2024, 2, 29, 9, 30, 0}, {2024, 3, 1, 9, 30, 0}},
        {{2024, 4, 30, 9, 30, 0}, {2024, 5, 1, 9, 30, 0}},
        {{2024, 12, 31, 9, 30, 0}, {2025, 1, 1, 9, 30, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from);
        SYSTEMTIME date = ToSystemTime(c.from);
        AdvanceDay(date);
        EXPECT_EQ(c.to, ToStamp(date));
        // AdvanceDay must move the week day along with the date; the Stamp comparison above cannot
        // see it.
        EXPECT_EQ(WeekDayOf(c.to.day, c.to.month, c.to.year), date.wDayOfWeek);
    }
    SYSTEMTIME december = ToSystemTime({2024, 12, 31, 0, 0, 0});
    // December wraps to January of the next year and the day stays 31.
    AdvanceMonth(december);
    EXPECT_EQ((Stamp{2025, 1, 31, 0, 0, 0}), ToStamp(december));
}

// CompareScheduleTime is true when its first argument lies in a later minute than its second.
// Seconds are ignored: 09:30:59 and 09:30:00 are equal, while 09:29:59 is earlier than 09:30 by a
// whole minute.
TEST(ScheduleInfo, CompareScheduleTimeToTheMinute)
{
    const Stamp base = {2024, 5, 1, 9, 30, 0};
    const struct {
        Stamp other;
        bool otherIsLater;
        bool baseIsLater;
        // clang-format off
    } cases[] = {
        {{2025, 1, 1, 0, 0, 0}, true, false},
        {{2024, 6, 1, 0, 0, 0}, true, false},
        {{2024, 5, 2, 0, 0, 0}, true, false},
        {{2024, 5, 1, 10, 0, 0}, true, false},
        {{2024, 5, 1, 9, 31, 0}, true, false},
        {{2024, 5, 1, 9, 30, 59}, false, false},  // same minute
        {{2024, 5, 1, 9, 29, 59}, false, true},
        {{2023, 12, 31, 23, 59, 0}, false, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.other);
        EXPECT_EQ(c.otherIsLater, CompareScheduleTime(ToSystemTime(c.other), ToSystemTime(base)));
        // Asked in both orders, because two times in the same minute must give false either way;
        // "not later" therefore does not mean "earlier".
        EXPECT_EQ(c.baseIsLater, CompareScheduleTime(ToSystemTime(base), ToSystemTime(c.other)));
    }
}

// Indexes run from Sunday, bits from Monday: index 0 is bit 6, index 1 is bit 0 and index 6 is bit
// 5. Indexes 7 to 13 repeat this seven bits higher, so 7 is bit 13 and 8 is bit 7, and they count
// for biweekly schedules only. Indexes -1 and 14 are refused even with all bits set.
TEST(ScheduleInfo, WeekDayBitsSelectIndexes)
{
    const struct {
        int index;
        uint32_t bits;
        bool biweekly, selected;
        // clang-format off
    } cases[] = {
        {1, MON, false, true},      {0, SUN, false, true},       {6, 1 << 5, false, true},
        {2, MON, false, false},     {0, SUN2, true, false},      {7, SUN2, true, true},
        {7, SUN2, false, false},    {8, MON2, true, true},       {13, 1 << 12, true, true},
        {8, MON, true, false},      {14, 0xFFFFFFFF, true, false}, {-1, 0xFFFFFFFF, true, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.bits << " " << c.biweekly);
        EXPECT_EQ(c.selected, IsWeekDaySelected(c.index, c.bits, c.biweekly));
    }
}

// A date can match twice: 31 May is both the fifth and the last Friday. 24 May is not the last,
// since 24 + 7 = 31 is still in May, but 23 February is, as 23 + 7 = 30 exceeds 29. 25 May is a
// Saturday and fails on the week day. Occurrences 0 and 6 match no date.
TEST(ScheduleInfo, NthWeekDayOfMonth)
{
    // May 2024 has Fridays on 3, 10, 17, 24 and 31; February 2024 ends on Thursday 29.
    const struct {
        Stamp date;
        int occurrence, weekDay;
        bool matches;
        // clang-format off
    } cases[] = {
        {{2024, 5, 3, 0, 0, 0}, 1, 5, true},   {{2024, 5, 10, 0, 0, 0}, 1, 5, false},
        {{2024, 5, 10, 0, 0, 0}, 2, 5, true},  {{2024, 5, 31, 0, 0, 0}, 5, 5, true},
        {{2024, 5, 31, 0, 0, 0}, -1, 5, true}, {{2024, 5, 24, 0, 0, 0}, -1, 5, false},
        {{2024, 5, 25, 0, 0, 0}, -1, 5, false}, {{2024, 2, 29, 0, 0, 0}, -1, 4, true},
        {{2024, 2, 23, 0, 0, 0}, -1, 5, true}, {{2024, 5, 3, 0, 0, 0}, 0, 5, false},
        {{2024, 5, 31, 0, 0, 0}, 6, 5, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.date << " " << c.occurrence << " " << c.weekDay);
        EXPECT_EQ(c.matches, IsNthWeekDayOfMonth(ToSystemTime(c.date), c.occurrence, c.weekDay));
    }
}

// Day 0 is Monday 1 January 1990, so the week day is (days + 1) % 7: 12539 for 1 May 2024 gives
// 12540 % 7 = 3, Wednesday. Leap days are counted: 1 March 1992 is 730 + 31 + 29 = 790. Counts can
// be compared with each other from 1990 on only.
TEST(ScheduleInfo, DayCountsFrom1990)
{
    const struct {
        int day, month, year;
        int days, weekDay, parity;
        // clang-format off
    } cases[] = {
        {1, 1, 1990, 0, 1, 1},     {2, 1, 1990, 1, 2, 0},     {8, 1, 1990, 7, 1, 0},
        {9, 1, 1990, 8, 2, 1},     {14, 1, 1990, 13, 0, 1},   {15, 1, 1990, 14, 1, 1},
        {16, 1, 1990, 15, 2, 0},   {1, 1, 1991, 365, 2, 0},   {1, 3, 1992, 790, 0, 0},
        {1, 1, 1993, 1096, 5, 0},  {1, 1, 2000, 3652, 6, 1},  {1, 5, 2024, 12539, 3, 1},
        {29, 2, 2024, 12477, 4, 0}, {31, 12, 1989, 364, 1, 1},  // before 1990: days within the year
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(c.days, DaysSince1990(c.day, c.month, c.year));
        EXPECT_EQ(c.weekDay, WeekDayOf(c.day, c.month, c.year));
        // The parity changes from Monday to Tuesday, not on the Sunday that opens a week: Monday
        // 15 January 1990 has 1 and Tuesday the 16th has 0. Sunday and Monday can thus differ from
        // the rest of their week.
        EXPECT_EQ(c.parity, FortnightParity(c.day, c.month, c.year));
    }
}

}  // namespace
