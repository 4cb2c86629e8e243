/*
 * Turns the dialog's choices into a ScheduleInfo, and a ScheduleInfo into the words shown to the
 * operator. BuildScheduleInfo starts from a zeroed record and fills just the fields its frequency
 * uses, so empty dates and zeros carry meaning for the readers. NextOccurrenceLocal computes in
 * UTC and returns local time, with 0 for never, which the two next-occurrence formatters turn into
 * a message. The name functions check their numbers before forming a string id, so a record
 * received from a gateway can be shown whatever it holds.
 */
#include "ScheduleText.h"

#include <stdio.h>
#include <string.h>

#include "DeskHelpers.h"
#include "DeskStrings.h"
#include "DialogIds.h"

namespace {

// The bit of each box, Monday to Sunday, for weekly and for biweekly schedules.
const int FIRST_COLUMN_BITS[2][7] = {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 13}};
// In either row the two tables together use each bit from 0 to 13 once, so no two boxes share a
// bit.
const int SECOND_COLUMN_BITS[2][7] = {{7, 8, 9, 10, 11, 12, 13}, {7, 8, 9, 10, 11, 12, 6}};

// Gives YYYYMMDD, so 18 December 2026 becomes "20261218"; the field needs nine bytes with the
// terminator.
void FormatDate(const SYSTEMTIME& date, char* field, size_t size)
{
    snprintf(field, size, "%04d%02d%02d", date.wYear, date.wMonth, date.wDay);
}

}  // namespace

// The flag picks the table row, 0 for weekly and 1 for biweekly. Monday and Friday in the first
// column give bits 0 and 4, which is 17; the first column's Sunday gives bit 6 when weekly and bit
// 13 when biweekly.
uint32_t WeekDayBits(const ScheduleChoices& choices, bool biweekly)
{
    uint32_t bits = 0;
    for (int i = 0; i < 7; ++i) {
        if (choices.firstColumn[i])
            bits |= 1u << FIRST_COLUMN_BITS[biweekly][i];
        if (choices.secondColumn[i])
            bits |= 1u << SECOND_COLUMN_BITS[biweekly][i];
    }
    return bits;
}

ScheduleInfo BuildScheduleInfo(const ScheduleChoices& c, const SYSTEMTIME& today, int32_t timeZoneBias)
{
    // Zeroing matters: a start or end date left empty is how the record says "from now" or
    // "forever", and DateRangeText reads it that way.
    ScheduleInfo info = {};
    info.Timing = c.timing;
    snprintf(info.Time, sizeof info.Time, "%02d%02d", c.hour, c.minute);
    if (!c.startNow)
        FormatDate(c.startDate, info.StartDate, sizeof info.StartDate);
    if (!c.forever)
        FormatDate(c.endDate, info.EndDate, sizeof info.EndDate);
    bool monthly = c.timing == TimingMonthly;
    bool yearly = c.timing == TimingYearly || c.timing == TimingOnceOnly;
    if (monthly || yearly) {
        // Occurrence decides how Day is read: as a day of the month from 1 to 31, or as a week day
        // from 0 for Sunday to 6.
        if (c.specific) {
            info.Occurrence = OCCURRENCE_DAY_OF_MONTH;
            info.Day = c.dayIndex + 1;
        } else {
            info.Occurrence = c.occurrenceIndex == 4 ? OCCURRENCE_LAST : c.occurrenceIndex + 1;
            // Moves from Monday-based to Sunday-based days: Monday 0 gives 8 % 7 = 1, Friday 4
            // gives 12 % 7 = 5 and Sunday 6 gives 14 % 7 = 0.
            info.Day = (c.weekDayIndex + 8) % 7;
        }
        if (yearly)
            info.Month = (c.specific ? c.specificMonthIndex : c.variableMonthIndex) + 1;
    }
    if (c.timing == TimingWeekly || c.timing == TimingBiweekly) {
        bool biweekly = c.timing == TimingBiweekly;
        info.WeekDays = WeekDayBits(c, biweekly);
        if (biweekly)
            info.WeekParity = FortnightParity(today.wDay, today.wMonth, today.wYear);
    }
    info.TimeZoneBias = timeZoneBias;
    return info;
}

// Windows defines the bias by UTC = local time + bias. A zone with Bias -60 and DaylightBias -60
// gives -120 in summer, and -60 in winter when its StandardBias is 0.
int32_t CurrentTimeZoneBias()
{
    TIME_ZONE_INFORMATION zone = {};
    DWORD mode = GetTimeZoneInformation(&zone);
    if (mode == TIME_ZONE_ID_DAYLIGHT)
        return zone.Bias + zone.DaylightBias;
    return zone.Bias + zone.StandardBias;
}

void CopyScheduleText(char* field, size_t fieldSize, const std::string& text)
{
    field[0] = '\0';
    // The copy includes the terminator, so a nine-byte field takes at most eight characters. The
    // line above writes field[0] whatever the size, so fieldSize must be at least 1.
    if (text.size() < fieldSize)
        memcpy(field, text.c_str(), text.size() + 1);
}

// Taking the current time as an argument lets a caller fix the moment; the other overload passes
// the system clock in UTC, not local time.
uint64_t NextOccurrenceLocal(const ScheduleInfo& info, const SYSTEMTIME& nowUtc)
{
    SYSTEMTIME next = CalcNextOccurrence(info, nowUtc);
    if (IsNoOccurrence(next))
        return 0;
    return UtcToLocal(SystemTimeToUInt64(next));
}

uint64_t NextOccurrenceLocal(const ScheduleInfo& info)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    return NextOccurrenceLocal(info, now);
}

namespace {

const char kDateError[] = "Error in date";

}  // namespace

std::string WeekDayName(int day)
{
    // Undoes the shift made in BuildScheduleInfo, because the strings start at Monday: Sunday 0
    // gives 6, Monday 1 gives 0 and Friday 5 gives 11 % 7 = 4.
    return day >= 0 && day <= 6 ? DeskString(IDS_WEEKDAY_MONDAY + (day + 6) % 7) : kDateError;
}

std::string OrdinalName(int day)
{
    return day >= 1 && day <= 31 ? DeskString(IDS_ORDINAL_BASE + day) : kDateError;
}

std::string MonthName(int month)
{
    return month >= 1 && month <= 12 ? DeskString(IDS_MONTH_BASE + month) : kDateError;
}

std::string OccurrenceName(int occurrence)
{
    // Last is a negative number and outside the range of the lookup below, so it is mapped by hand
    // to the fifth string. For the others, 1 lands on IDS_OCCURRENCE_FIRST itself.
    if (occurrence == OCCURRENCE_LAST)
        return DeskString(IDS_OCCURRENCE_FIRST + 4);
    return DeskStringInRange(IDS_OCCURRENCE_FIRST - 1, occurrence, 4);
}

std::string NextOccurrenceLine(uint64_t nextLocal)
{
    std::string label = DeskString(IDS_NEXT_OCCURRENCE);
    if (nextLocal == 0)
        return Format("%s: %s", label.c_str(), DeskString(IDS_CANNOT_OCCUR).c_str());
    SYSTEMTIME t;
    UInt64ToSystemTime(nextLocal, &t);
    return Format("%s: %02d:%02d %s %s %s %d", label.c_str(), t.wHour, t.wMinute, WeekDayName(t.wDayOfWeek).c_str(),
                  OrdinalName(t.wDay).c_str(), MonthName(t.wMonth).c_str(), t.wYear);
}

std::string NextOccurrenceText(uint64_t nextLocal)
{
    if (nextLocal == 0)
        return DeskString(IDS_CANNOT_OCCUR);
    SYSTEMTIME t;
    UInt64ToSystemTime(nextLocal, &t);
    return Format("%s %s %s %d, %02d:%02d", WeekDayName(t.wDayOfWeek).c_str(), OrdinalName(t.wDay).c_str(),
                  MonthName(t.wMonth).c_str(), t.wYear, t.wHour, t.wMinute);
}

namespace {

// " (First Friday)", " (1st)", with the month for yearly schedules.
std::string DayChoiceText(const ScheduleInfo& info, bool withMonth)
{
    std::string text = info.Occurrence != OCCURRENCE_DAY_OF_MONTH
                           ? OccurrenceName(info.Occurrence) + " " + WeekDayName(info.Day)
                           : OrdinalName(info.Day);
    if (withMonth)
        text += " " + MonthName(info.Month);
    return " (" + text + ")";
}

// Reads bits 0 to 6 only, which are Monday to Sunday in a weekly schedule; 17 gives " (Mon, Fri)".
// FrequencyText does not use it for biweekly schedules, where bit 6 belongs to the second column.
std::string WeekDaysText(uint32_t bits)
{
    std::string text;
    for (int bit = 0; bit < 7; ++bit) {
        if (!(bits & (1u << bit)))
            continue;
        if (!text.empty())
            text += ", ";
        text += DeskString(IDS_SHORT_WEEKDAY_MONDAY + bit);
    }
    return " (" + text + ")";
}

}  // namespace

std::string FrequencyText(const ScheduleInfo& info)
{
    // Checked first because the timing is added to a string id below; an unknown timing gives an
    // empty text.
    if (info.Timing < TimingDaily || info.Timing > TimingOnceOnly)
        return std::string();
    std::string text = DeskString(IDS_TIMING_BASE + info.Timing);
    switch (info.Timing) {
    case TimingWeekly:
        return text + WeekDaysText(info.WeekDays);
    case TimingMonthly:
        return text + DayChoiceText(info, false);
    case TimingYearly:
    case TimingOnceOnly:
        return text + DayChoiceText(info, true);
    default:
        return text;
    }
}

std::string DateRangeText(const ScheduleInfo& info)
{
    // With one date set, the other side of the arrow gets the word for now or for forever.
    bool hasStart = info.StartDate[0] != '\0', hasEnd = info.EndDate[0] != '\0';
    if (!hasStart && !hasEnd)
        return DeskString(IDS_CONTINUOUS);
    std::string start = hasStart ? FormatScheduleDate(info.StartDate) : DeskString(IDS_NOW);
    std::string end = hasEnd ? FormatScheduleDate(info.EndDate) : DeskString(IDS_FOREVER);
    return start + " -> " + end;
}
