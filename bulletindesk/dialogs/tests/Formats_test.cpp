// The dialogs' formats as tables: friendly dates against a fixed today, clock times,
// schedule dates, the texts of a schedule and the record the schedule dialog builds.
#include <gtest/gtest.h>

#include <string.h>

#include "DeskHelpers.h"
#include "TestTimes.h"
#include "ScheduleText.h"

namespace {

// Each wide character is cut down to one char, so this is right only for ASCII text. The texts
// expected below are all ASCII, which lets plain literals serve as the expected values.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Today is Wednesday 16 December 2026, 14:30.
const uint64_t kNow = At(2026, 12, 16, 14, 30);

TEST(FriendlyDate, RelativeWordsAndDatesOnAWednesday)
{
    // The rows fix the edges of the named days. With 0x61, Monday 14 and Sunday 20 December get a
    // weekday name, while Sunday 13 and Monday 21 fall outside this week and get a date. The same
    // times under 0x68 give dates even for today. A time of 0 gives an empty text.
    struct Case {
        uint64_t time;
        int options;
        const char* expected;
    } cases[] = {
        {At(2026, 12, 16, 8, 0), 0x61, "Today"},
        {At(2026, 12, 15, 23, 59), 0x61, "Yesterday"},
        {At(2026, 12, 14, 0, 0), 0x61, "Monday"},
        {At(2026, 12, 13, 12, 0), 0x61, "13 Dec 2026"},
        {At(2026, 12, 17, 0, 0), 0x61, "17 Dec 2026"},  // tomorrow at exactly 00:00
        {At(2026, 12, 17, 0, 1), 0x61, "Thursday"},
        {At(2026, 12, 20, 0, 0), 0x61, "Sunday"},
        {At(2026, 12, 21, 9, 0), 0x61, "21 Dec 2026"},
        {At(2026, 12, 16, 8, 0), 0x68, "16-Dec-2026"},
        {At(2026, 12, 14, 0, 0), 0x68, "14-Dec-2026"},
        {At(2026, 2, 3, 0, 0), 0x00, "3 February"},
        {0, 0x61, ""},
    };
    // Passing kNow keeps the result independent of the day the test runs. The expected text is
    // also the failure message, since it tells the rows apart better than a raw time.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Narrow(FormatFriendlyDate(c.time, c.options, kNow))) << c.expected;
}

TEST(FriendlyDate, ClockTimeIsTwentyFourHourAndEmptyForZero)
{
    EXPECT_EQ("09:05", Narrow(FormatClockTime(At(2026, 1, 2, 9, 5))));
    EXPECT_EQ("23:59", Narrow(FormatClockTime(At(2026, 1, 2, 23, 59))));
    EXPECT_EQ("", Narrow(FormatClockTime(0)));
}

TEST(ScheduleDate, OrdinalMonthAndYearOrAnError)
{
    // The date is eight digits, year first. Month 13, day 0, day 32 and texts that are too short
    // or empty all give the same error text, not an empty one. 29 February is accepted in the leap
    // year 2024.
    struct Case {
        const char* date;
        const char* expected;
    } cases[] = {
        {"20240229", "29th February 2024"}, {"20270101", "1st January 2027"}, {"20261222", "22nd December 2026"},
        {"20261303", "Error in date"},      {"20260100", "Error in date"},    {"20260132", "Error in date"},
        {"2026", "Error in date"},          {"", "Error in date"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FormatScheduleDate(c.date)) << c.date;
}

// The braces zero the fields that are not passed in, so the date and time texts start out empty.
// Day has two meanings: with occurrence 0 it is a day of the month, otherwise a weekday counted
// from Sunday as 0.
ScheduleInfo Schedule(int timing, int occurrence, int day, int month, uint32_t weekDays = 0)
{
    ScheduleInfo info = {};
    info.Timing = timing;
    info.Occurrence = occurrence;
    info.Day = day;
    info.Month = month;
    info.WeekDays = weekDays;
    return info;
}

TEST(ScheduleTexts, FrequencyByTiming)
{
    // Two weekday numberings meet here. In the WeekDays mask bit 0 is Monday, so 0x11 (bits 0 and
    // 4) reads "Mon, Fri", but as a Day value 5 is Friday and 0 is Sunday. Occurrence -1 means the
    // last one. In the final row day 40 and month 13 fail separately, so the error text appears
    // twice.
    struct Case {
        ScheduleInfo info;
        const char* expected;
    } cases[] = {
        {Schedule(1, 0, 0, 0), "Daily"},
        {Schedule(2, 0, 0, 0, 0x11), "Weekly (Mon, Fri)"},
        {Schedule(3, 0, 0, 0, 0x11), "Biweekly"},
        {Schedule(4, -1, 5, 0), "Monthly (Last Friday)"},
        {Schedule(4, 0, 21, 0), "Monthly (21st)"},
        {Schedule(5, 0, 1, 2), "Yearly (1st February)"},
        {Schedule(5, 2, 0, 6), "Yearly (Second Sunday June)"},
        {Schedule(6, 0, 3, 12), "Once Only (3rd December)"},
        {Schedule(4, 7, 5, 0), "Monthly ( Friday)"},  // an occurrence out of range has no word
        {Schedule(9, 0, 0, 0), ""},
        {Schedule(5, 0, 40, 13), "Yearly (Error in date Error in date)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FrequencyText(c.info)) << c.expected;
}

TEST(ScheduleTexts, NamesOutOfRangeSayErrorInDate)
{
    // Months run from 1 to 12 but weekdays from 0 to 6, so 0 is an error for one and Sunday for
    // the other. An unknown occurrence gives an empty text instead of the error.
    EXPECT_EQ("Error in date", MonthName(13));
    EXPECT_EQ("Error in date", MonthName(0));
    EXPECT_EQ("Error in date", OrdinalName(32));
    EXPECT_EQ("Error in date", WeekDayName(7));
    EXPECT_EQ("", OccurrenceName(5));
    EXPECT_EQ("Sunday", WeekDayName(0));
    EXPECT_EQ("Saturday", WeekDayName(6));
}

TEST(ScheduleTexts, DateRangeByStartAndEnd)
{
    // An empty date means an open end: "Now" at the start, "forever" at the end, and "Continuous"
    // when both are open. A bad start date is reported in its own place and leaves the rest of the
    // range readable.
    struct Case {
        const char* start;
        const char* end;
        const char* expected;
    } cases[] = {
        {"", "", "Continuous"},
        {"20270105", "20270301", "5th January 2027 -> 1st March 2027"},
        {"20270105", "", "5th January 2027 -> forever"},
        {"", "20270301", "Now -> 1st March 2027"},
        {"20271305", "", "Error in date -> forever"},
    };
    for (const Case& c : cases) {
        ScheduleInfo info = {};
        // The plain copy relies on the table: no date in it is longer than eight characters, which
        // the field holds together with its terminator.
        strcpy(info.StartDate, c.start);
        strcpy(info.EndDate, c.end);
        EXPECT_EQ(c.expected, DateRangeText(info));
    }
}

TEST(ScheduleTexts, GatewayTextsAreCopiedOnlyWhenTheyFit)
{
    ScheduleInfo info = {};
    CopyScheduleText(info.StartDate, sizeof info.StartDate, "20270105");
    EXPECT_STREQ("20270105", info.StartDate);
    // One digit too many empties the field, and the earlier date is gone too. Cutting the text to
    // fit would leave 20270105, a valid date that was never sent.
    CopyScheduleText(info.StartDate, sizeof info.StartDate, "202701051");
    EXPECT_STREQ("", info.StartDate);
    CopyScheduleText(info.Time, sizeof info.Time, "0930");
    EXPECT_STREQ("0930", info.Time);
    CopyScheduleText(info.Time, sizeof info.Time, "09300");
    EXPECT_STREQ("", info.Time);
}

TEST(ScheduleTexts, NextOccurrenceLines)
{
    // Zero stands for a schedule that never comes round. The two functions order their parts
    // differently: the line puts the clock time first, the text puts it last.
    EXPECT_EQ("Next occurrence: Event cannot occur!", NextOccurrenceLine(0));
    EXPECT_EQ("Next occurrence: 09:30 Friday 18th December 2026", NextOccurrenceLine(At(2026, 12, 18, 9, 30)));
    EXPECT_EQ("Event cannot occur!", NextOccurrenceText(0));
    EXPECT_EQ("Friday 18th December 2026, 09:30", NextOccurrenceText(At(2026, 12, 18, 9, 30)));
}

// Only the date is filled in. The time is midnight and wDayOfWeek stays 0 whatever the date, so
// that field does not tell the real weekday.
SYSTEMTIME Day(int year, int month, int day)
{
    SYSTEMTIME t = {};
    t.wYear = (WORD)year;
    t.wMonth = (WORD)month;
    t.wDay = (WORD)day;
    return t;
}

TEST(BuildSchedule, WeekDayBoxesAndTheirBits)
{
    ScheduleChoices choices;
    choices.timing = TimingBiweekly;
    choices.firstColumn[6] = true;  // first column's Sunday
    SYSTEMTIME today = Day(2026, 12, 16);
    ScheduleInfo info = BuildScheduleInfo(choices, today, -60);
    // In a biweekly schedule the first column's Sunday lands on bit 13, not on bit 6 beside the
    // other days of its column.
    EXPECT_EQ(1u << 13, info.WeekDays);
    EXPECT_EQ(FortnightParity(16, 12, 2026), info.WeekParity);
    EXPECT_EQ(-60, info.TimeZoneBias);

    choices.timing = TimingWeekly;
    // The same ticked box now gives bit 6, and the parity is back to 0 because a weekly schedule
    // has no alternate week to tell apart.
    info = BuildScheduleInfo(choices, today, 0);
    EXPECT_EQ(1u << 6, info.WeekDays);
    EXPECT_EQ(0, info.WeekParity);

    choices.firstColumn[6] = false;
    choices.secondColumn[0] = true;
    choices.secondColumn[6] = true;
    // The flag moves only the Sunday here. Without it the second column fills bits 7 to 13 in
    // order; with it that column's Sunday goes to bit 6, the mirror of the first column's Sunday
    // going to bit 13. Monday stays on bit 7 either way.
    EXPECT_EQ((1u << 7) | (1u << 13), WeekDayBits(choices, false));
    EXPECT_EQ((1u << 7) | (1u << 6), WeekDayBits(choices, true));
}

TEST(BuildSchedule, DayChoicesByFrequency)
{
    SYSTEMTIME today = Day(2026, 12, 16);
    ScheduleChoices choices;
    choices.hour = 7;
    choices.minute = 5;
    choices.timing = TimingMonthly;
    choices.specific = false;
    // List positions become record values: position 4 of the occurrences is stored as -1, and
    // weekday position 4, counted from Monday, as 5, counted from Sunday. A monthly schedule keeps
    // Month at 0.
    choices.occurrenceIndex = 4;  // Last
    choices.weekDayIndex = 4;     // Friday
    ScheduleInfo info = BuildScheduleInfo(choices, today, 0);
    EXPECT_EQ(-1, info.Occurrence);
    EXPECT_EQ(5, info.Day);
    EXPECT_EQ(0, info.Month);
    EXPECT_STREQ("0705", info.Time);
    EXPECT_STREQ("", info.StartDate);

    choices.timing = TimingYearly;
    choices.specific = true;
    // Positions count from 0 and stored days and months from 1, so 28 becomes the 29th and 1
    // becomes February. The two month choices differ on purpose: a result of 6 would mean the
    // wrong list was read.
    choices.dayIndex = 28;
    choices.specificMonthIndex = 1;
    choices.variableMonthIndex = 5;
    choices.startNow = false;
    choices.startDate = Day(2027, 1, 5);
    choices.forever = false;
    choices.endDate = Day(2031, 3, 1);
    info = BuildScheduleInfo(choices, today, 0);
    EXPECT_EQ(0, info.Occurrence);
    EXPECT_EQ(29, info.Day);
    EXPECT_EQ(2, info.Month);
    EXPECT_EQ(0, info.Year);
    EXPECT_STREQ("20270105", info.StartDate);
    EXPECT_STREQ("20310301", info.EndDate);

    choices.variableMonthIndex = 5;
    choices.specific = false;
    // Sunday is last in the list but 0 in the record, so position 6 wraps round to 0. The specific
    // day and month set earlier are still there and must not show in the result.
    choices.weekDayIndex = 6;  // Sunday
    choices.occurrenceIndex = 0;
    info = BuildScheduleInfo(choices, today, 0);
    EXPECT_EQ(1, info.Occurrence);
    EXPECT_EQ(0, info.Day);
    EXPECT_EQ(6, info.Month);
}

TEST(BuildSchedule, CanOccurAsTheGatewayComputes)
{
    SYSTEMTIME now = Day(2026, 12, 16);
    now.wHour = 12;
    ScheduleChoices choices;
    choices.timing = TimingYearly;
    choices.dayIndex = 28;  // 29th
    choices.specificMonthIndex = 1;  // February
    ScheduleInfo info = BuildScheduleInfo(choices, now, 0);
    // 2027 has no 29 February, so the search must go on to 2028 and not settle for the 28th or for
    // 1 March.
    SYSTEMTIME next = CalcNextOccurrence(info, now);
    EXPECT_EQ(2028, next.wYear);
    EXPECT_EQ(2, next.wMonth);
    EXPECT_EQ(29, next.wDay);
    choices.dayIndex = 29;  // 30th February never comes
    // The search has to end for a date that no year contains, and the answer is 0, the value shown
    // as "Event cannot occur!".
    EXPECT_EQ(0u, NextOccurrenceLocal(BuildScheduleInfo(choices, now, 0), now));
    choices.timing = TimingWeekly;  // no box ticked
    EXPECT_EQ(0u, NextOccurrenceLocal(BuildScheduleInfo(choices, now, 0), now));
}

}  // namespace
