#include "ScheduleInfo.h"

#include <string.h>

namespace {

const int64_t TICKS_PER_MINUTE = 600000000LL;

// The Gregorian calendar repeats every 400 years: a date that does not come within one
// cycle never comes. Every schedule that passes CanEverOccur matches well within it (a
// fifth week day of February waits longest), so the bound is only a safety net.
const int MAX_SEARCH_DAYS = 146097;

bool IsLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t quotient = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

int64_t FloorMod(int64_t a, int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

// Days of the whole years before the year, counted from year 1.
int64_t DaysBeforeYear(int64_t year)
{
    int64_t y = year - 1;
    return y * 365 + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

int DaysBeforeMonth(int month, int year)
{
    int days = 0;
    for (int m = 1; m < month && m <= 12; ++m)
        days += schedule::DaysInMonth(m, year);
    return days;
}

// Days from 1990-01-01 that keep counting backwards before it, so that week days and
// week distances are right for any date.
int64_t DayNumber(const SYSTEMTIME& date)
{
    return DaysBeforeYear(date.wYear) - DaysBeforeYear(1990) + DaysBeforeMonth(date.wMonth, date.wYear) + date.wDay - 1;
}

int WeekDayOfNumber(int64_t day)
{
    return (int)FloorMod(day + 1, 7);
}

int ParityOfNumber(int64_t day)
{
    int64_t d = FloorMod(day, 14);
    return (d == 0 || d >= 8) ? 1 : 0;
}

bool ParseDigits(const char* text, int count, int* value)
{
    *value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

// "YYYYMMDD" of a real date that the system clock can show.
bool ParseDate(const char* text, SYSTEMTIME* date)
{
    int year, month, day;
    if (!ParseDigits(text, 4, &year) || !ParseDigits(text + 4, 2, &month) || !ParseDigits(text + 6, 2, &day))
        return false;
    if (year < 1601 || month < 1 || month > 12 || day < 1 || day > schedule::DaysInMonth(month, year))
        return false;
    SYSTEMTIME parsed = {};
    parsed.wYear = (WORD)year;
    parsed.wMonth = (WORD)month;
    parsed.wDay = (WORD)day;
    parsed.wDayOfWeek = (WORD)WeekDayOfNumber(DayNumber(parsed));
    *date = parsed;
    return true;
}

bool ParseTimeOfDay(const char* text, int* hour, int* minute)
{
    return ParseDigits(text, 2, hour) && ParseDigits(text + 2, 2, minute) && *hour < 24 && *minute < 60;
}

// The time moved by a number of minutes; false when either end is outside the clock's range.
bool ShiftMinutes(const SYSTEMTIME& time, int64_t minutes, SYSTEMTIME* shifted)
{
    FILETIME fileTime;
    if (!SystemTimeToFileTime(&time, &fileTime))
        return false;
    int64_t ticks = (int64_t)(((uint64_t)fileTime.dwHighDateTime << 32) | fileTime.dwLowDateTime);
    ticks += minutes * TICKS_PER_MINUTE;
    if (ticks < 0)
        return false;
    fileTime.dwLowDateTime = (DWORD)(uint64_t)ticks;
    fileTime.dwHighDateTime = (DWORD)((uint64_t)ticks >> 32);
    return FileTimeToSystemTime(&fileTime, shifted) != FALSE;
}

bool DayRuleIsValid(const ScheduleInfo& info, int lastDay)
{
    if (info.Occurrence == OCCURRENCE_DAY_OF_MONTH)
        return info.Day >= 1 && info.Day <= lastDay;
    bool occurrenceValid = (info.Occurrence >= 1 && info.Occurrence <= 5) || info.Occurrence == OCCURRENCE_LAST;
    return occurrenceValid && info.Day >= 0 && info.Day <= 6;
}

// The schedules that no date can ever match.
bool CanEverOccur(const ScheduleInfo& info)
{
    bool monthValid = info.Month >= 1 && info.Month <= 12;
    switch (info.Timing) {
    case TimingAtStart:
    case TimingDaily:
        return true;
    case TimingWeekly:
        return (info.WeekDays & WEEKDAYS_FIRST_WEEK) != 0;
    case TimingBiweekly:
        return (info.WeekDays & WEEKDAYS_BOTH_WEEKS) != 0;
    case TimingMonthly:
        return DayRuleIsValid(info, 31);
    case TimingYearly:
        // 2004 is a leap year, so a yearly 29 February waits for the next one.
        return monthValid && DayRuleIsValid(info, schedule::DaysInMonth(info.Month, 2004));
    case TimingOnceOnly:
        return monthValid && DayRuleIsValid(info, schedule::DaysInMonth(info.Month, info.Year));
    default:
        return false;
    }
}

bool MatchesDayRule(const SYSTEMTIME& candidate, const ScheduleInfo& info)
{
    if (info.Occurrence == OCCURRENCE_DAY_OF_MONTH)
        return candidate.wDay == info.Day;
    return IsNthWeekDayOfMonth(candidate, info.Occurrence, info.Day);
}

// The week-day index of a biweekly candidate, read from the candidate's own date so that
// the answer never depends on the day the routine runs (the scheduler runs it again after
// every firing and every restart). The index counts a fortnight from a Sunday. With a start
// date, the week that holds it is the first week. Without one, WeekParity (the parity of
// the day the schedule was made) decides; the parity changes on Tuesdays, so the Tuesday
// of the candidate's week speaks for the whole week.
int BiweeklyIndex(const SYSTEMTIME& candidate, const ScheduleInfo& info, const SYSTEMTIME* start)
{
    int64_t day = DayNumber(candidate);
    int weekDay = WeekDayOfNumber(day);
    int64_t sunday = day - weekDay;
    bool secondWeek;
    if (start) {
        int64_t startDay = DayNumber(*start);
        int64_t startSunday = startDay - WeekDayOfNumber(startDay);
        secondWeek = FloorMod(FloorDiv(sunday - startSunday, 7), 2) != 0;
    } else {
        secondWeek = ParityOfNumber(sunday + 2) != info.WeekParity;
    }
    return weekDay + (secondWeek ? 7 : 0);
}

bool IsTaken(const ScheduleInfo& info, const SYSTEMTIME& candidate, const SYSTEMTIME& now, const SYSTEMTIME* start)
{
    if (info.Timing == TimingAtStart)
        return true;
    if (!CompareScheduleTime(candidate, now))
        return false;
    switch (info.Timing) {
    case TimingDaily:
        return true;
    case TimingWeekly:
        return IsWeekDaySelected(candidate.wDayOfWeek, info.WeekDays, false);
    case TimingBiweekly:
        return IsWeekDaySelected(BiweeklyIndex(candidate, info, start), info.WeekDays, true);
    case TimingMonthly:
        return MatchesDayRule(candidate, info);
    case TimingYearly:
    case TimingOnceOnly:
        // The year is never compared: a once-only schedule names a month and day.
        return candidate.wMonth == info.Month && MatchesDayRule(candidate, info);
    default:
        return false;
    }
}

}  // namespace

SYSTEMTIME CalcNextOccurrence(const ScheduleInfo& info, const SYSTEMTIME& nowUtc)
{
    const SYSTEMTIME none = {};
    if (!CanEverOccur(info))
        return none;
    int hour = 0, minute = 0;
    if (strnlen(info.Time, sizeof info.Time) == 4 && !ParseTimeOfDay(info.Time, &hour, &minute))
        return none;
    SYSTEMTIME start = {}, last = {};
    bool hasStart = strnlen(info.StartDate, sizeof info.StartDate) == 8;
    bool hasEnd = strnlen(info.EndDate, sizeof info.EndDate) == 8;
    if ((hasStart && !ParseDate(info.StartDate, &start)) || (hasEnd && !ParseDate(info.EndDate, &last)))
        return none;
    last.wHour = 23;
    last.wMinute = 59;

    SYSTEMTIME now;
    if (!ShiftMinutes(nowUtc, -(int64_t)info.TimeZoneBias, &now))
        return none;
    SYSTEMTIME candidate = now;
    if (hasStart && CompareScheduleTime(start, now))
        candidate = start;
    candidate.wHour = (WORD)hour;
    candidate.wMinute = (WORD)minute;
    candidate.wSecond = 0;
    candidate.wMilliseconds = 0;

    // Candidates only grow, so the first one past the end date ends the search.
    for (int step = 0; step <= MAX_SEARCH_DAYS; ++step) {
        if (hasEnd && CompareScheduleTime(candidate, last))
            return none;
        if (IsTaken(info, candidate, now, hasStart ? &start : NULL)) {
            SYSTEMTIME result;
            return ShiftMinutes(candidate, info.TimeZoneBias, &result) ? result : none;
        }
        AdvanceDay(candidate);
    }
    return none;
}

SYSTEMTIME CalcNextOccurrence(const ScheduleInfo& info)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    return CalcNextOccurrence(info, now);
}

bool CompareScheduleTime(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    if (a.wYear != b.wYear)
        return a.wYear > b.wYear;
    if (a.wMonth != b.wMonth)
        return a.wMonth > b.wMonth;
    if (a.wDay != b.wDay)
        return a.wDay > b.wDay;
    if (a.wHour != b.wHour)
        return a.wHour > b.wHour;
    return a.wMinute > b.wMinute;
}

int schedule::DaysInMonth(int month, int year)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return IsLeapYear(year) ? 29 : 28;
    default:
        return 31;
    }
}

void AdvanceDay(SYSTEMTIME& date)
{
    date.wDayOfWeek = (WORD)((date.wDayOfWeek + 1) % 7);
    if (date.wDay < schedule::DaysInMonth(date.wMonth, date.wYear)) {
        ++date.wDay;
        return;
    }
    date.wDay = 1;
    AdvanceMonth(date);
}

void AdvanceMonth(SYSTEMTIME& date)
{
    if (date.wMonth < 12) {
        ++date.wMonth;
        return;
    }
    date.wMonth = 1;
    AdvanceYear(date);
}

void AdvanceYear(SYSTEMTIME& date)
{
    ++date.wYear;
}

bool IsWeekDaySelected(int index, uint32_t bits, bool biweekly)
{
    if (index < 0 || index > 13 || (index > 6 && !biweekly))
        return false;
    // Bits run Monday to Sunday within each week; indexes run Sunday to Saturday.
    int week = index / 7;
    int bit = week * 7 + (index % 7 + 6) % 7;
    return ((bits >> bit) & 1) != 0;
}

bool IsNthWeekDayOfMonth(const SYSTEMTIME& date, int occurrence, int weekDay)
{
    if (date.wDayOfWeek != weekDay)
        return false;
    if (occurrence == OCCURRENCE_LAST)
        return date.wDay > schedule::DaysInMonth(date.wMonth, date.wYear) - 7;
    if (occurrence < 1 || occurrence > 5)
        return false;
    return date.wDay > 7 * (occurrence - 1) && date.wDay <= 7 * occurrence;
}

int DaysSince1990(int day, int month, int year)
{
    int64_t days = 0;
    if (year > 1990)
        days = DaysBeforeYear(year) - DaysBeforeYear(1990);
    days += DaysBeforeMonth(month, year) + day - 1;
    return (int)days;
}

int WeekDayOf(int day, int month, int year)
{
    return (int)FloorMod((int64_t)DaysSince1990(day, month, year) + 1, 7);
}

int FortnightParity(int day, int month, int year)
{
    return ParityOfNumber(DaysSince1990(day, month, year));
}
