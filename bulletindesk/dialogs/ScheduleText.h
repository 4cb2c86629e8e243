// The schedule record as the schedule dialog builds it from its controls, and the texts
// the dialogs show for a schedule: the frequency, the date range and the next occurrence.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>

#include "ScheduleInfo.h"

// What the schedule dialog's controls hold.
struct ScheduleChoices {
    int timing = TimingDaily;
    int hour = 0, minute = 0;
    bool startNow = true;
    SYSTEMTIME startDate = {};
    bool forever = true;
    SYSTEMTIME endDate = {};
    bool firstColumn[7] = {};   // Monday to Sunday
    bool secondColumn[7] = {};  // Monday to Sunday
    bool specific = true;       // "Specific:" else "Variable:"
    int dayIndex = 0;           // "1st" 0 to "31st" 30
    int specificMonthIndex = 0; // January 0
    int occurrenceIndex = 0;    // "First" 0 to "Last" 4
    int weekDayIndex = 0;       // Monday 0 to Sunday 6
    int variableMonthIndex = 0;
};

// The week-day bits of the boxes; the Sundays' bits swap for a biweekly schedule.
uint32_t WeekDayBits(const ScheduleChoices& choices, bool biweekly);
// The record; today is the local date whose fortnight parity a biweekly schedule keeps.
ScheduleInfo BuildScheduleInfo(const ScheduleChoices& choices, const SYSTEMTIME& today, int32_t timeZoneBias);
// Minutes: the bias plus the daylight bias while daylight time is in force, else plus the
// standard bias.
int32_t CurrentTimeZoneBias();

// Copies a gateway's text into a fixed field only when it fits whole (with its
// terminator); otherwise the field stays empty.
void CopyScheduleText(char* field, size_t fieldSize, const std::string& text);

// The next occurrence as a local FILETIME; 0 when it can never occur.
uint64_t NextOccurrenceLocal(const ScheduleInfo& info);
uint64_t NextOccurrenceLocal(const ScheduleInfo& info, const SYSTEMTIME& nowUtc);

// The schedule dialog's line: "Next occurrence: 09:30 Friday 18th December 2026", or
// "Next occurrence: Event cannot occur!".
std::string NextOccurrenceLine(uint64_t nextLocal);
// The details' texts.
std::string FrequencyText(const ScheduleInfo& info);
std::string DateRangeText(const ScheduleInfo& info);
std::string NextOccurrenceText(uint64_t nextLocal);

// Names by the schedule's numbers: week day 0 Sunday to 6 Saturday, ordinal 1 to 31,
// month 1 to 12 ("Error in date" out of range, as a gateway may send anything); occurrence
// 1 to 4 and -1 (empty out of range).
std::string WeekDayName(int sundayBasedDay);
std::string OrdinalName(int day);
std::string MonthName(int month);
std::string OccurrenceName(int occurrence);
