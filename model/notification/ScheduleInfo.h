// The schedule of a recurring or delayed notification and the one next-occurrence routine
// that the gateway's scheduler and the console both build, so that both compute the same
// due time from the same record. Everything here is calendar arithmetic on SYSTEMTIME
// values; nothing touches any other state.
#pragma once

#include <windows.h>

#include <stdint.h>

enum ScheduleTiming {
    TimingAtStart = 0,  // once, at the first candidate, even when that time has passed
    TimingDaily = 1,
    TimingWeekly = 2,
    TimingBiweekly = 3,
    TimingMonthly = 4,
    TimingYearly = 5,
    TimingOnceOnly = 6,
};

// Occurrence: 0 means Day is a day of the month; 1 to 5 the n-th, -1 the last week day
// Day (0 Sunday to 6 Saturday) of the month.
const int32_t OCCURRENCE_DAY_OF_MONTH = 0;
const int32_t OCCURRENCE_LAST = -1;

// Week-day bits: first week Monday bit 0 to Saturday bit 5 and Sunday bit 6; the second
// week of a biweekly schedule Monday bit 7 to Saturday bit 12 and Sunday bit 13.
const uint32_t WEEKDAYS_FIRST_WEEK = 0x7F;
const uint32_t WEEKDAYS_BOTH_WEEKS = 0x3FFF;

struct ScheduleInfo {
    int32_t Timing;        // a ScheduleTiming
    char StartDate[9];     // "YYYYMMDD"; any other length: no start date
    char EndDate[9];       // "YYYYMMDD", the last day; any other length: no end
    char Time[5];          // "HHMM" time of day; any other length: 00:00
    uint32_t WeekDays;     // week-day bits, above
    int32_t WeekParity;    // FortnightParity of the day a biweekly schedule was made
    int32_t Occurrence;    // see OCCURRENCE_*
    int32_t Day;           // day of month 1 to 31, or with an occurrence the week day
    int32_t Month;         // 1 to 12 (yearly and once-only)
    int32_t Year;          // once-only: only checks that Day exists in Month
    int32_t TimeZoneBias;  // minutes, UTC = local + bias; dates and times above are local
};

// The next time the schedule is due after nowUtc (to the minute), as UTC with seconds and
// milliseconds 0; a SYSTEMTIME of zeros when it can never occur again. A date or time text
// of the right length that is not a real date or time of day, or a bias that puts the
// times outside the calendar, means it cannot occur.
SYSTEMTIME CalcNextOccurrence(const ScheduleInfo& info, const SYSTEMTIME& nowUtc);
// The same from the system clock.
SYSTEMTIME CalcNextOccurrence(const ScheduleInfo& info);

// True for the "cannot occur" result.
inline bool IsNoOccurrence(const SYSTEMTIME& time)
{
    return time.wDay == 0;
}

// True when a is later than b by year, month, day, hour and minute; seconds and
// milliseconds are ignored, so two times in one minute are not later than each other.
bool CompareScheduleTime(const SYSTEMTIME& a, const SYSTEMTIME& b);

// 30 for April, June, September and November; February 29 in a Gregorian leap year and
// 28 otherwise; 31 for every other value, including values outside 1 to 12. Its own
// namespace keeps it apart from the general date helpers' DaysInMonth, whose leap-year
// rule is the four-year one.
namespace schedule {
int DaysInMonth(int month, int year);
}

// The next day of the date, rolling over into the next month and year, keeping the time
// of day and moving the week day on. AdvanceMonth and AdvanceYear change only the month
// (rolling over into January of the next year) or the year.
void AdvanceDay(SYSTEMTIME& date);
void AdvanceMonth(SYSTEMTIME& date);
void AdvanceYear(SYSTEMTIME& date);

// Whether the week-day bits select a candidate's week-day index: 0 Sunday to 6 Saturday,
// 7 to 13 for the same days of a biweekly schedule's second week (only when biweekly).
bool IsWeekDaySelected(int index, uint32_t bits, bool biweekly);

// The date falls on the week day and, for occurrence n of 1 to 5, in days 7(n-1)+1 to 7n
// of its month; for -1 in its last seven days. Reads the date's own wDayOfWeek.
bool IsNthWeekDayOfMonth(const SYSTEMTIME& date, int occurrence, int weekDay);

// Days from 1990-01-01 (0). For a year before 1990 only the days within the year count.
int DaysSince1990(int day, int month, int year);
// 0 Sunday to 6 Saturday; 1990-01-01 was a Monday.
int WeekDayOf(int day, int month, int year);
// 1 when DaysSince1990 modulo 14 is 0 or 8 to 13, else 0. The console stores the parity
// of the day a biweekly schedule is made as its WeekParity.
int FortnightParity(int day, int month, int year);
