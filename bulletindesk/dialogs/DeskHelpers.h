// Small pieces the console's dialogs share: texts between ANSI and the component's BSTRs,
// 64-bit FILETIME values, the friendly date and clock formats of the lists, schedule
// dates, and the program's version information.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <stdint.h>

#include <string>

BSTR ToBstr(const char* text, int length = -1);
void FreeBstr(BSTR text);
// The UTF-16 text in the ANSI code page, cut to the area; null for a null text.
char* WideToAnsi(const wchar_t* text, char* out, int outSize);
// A BSTR as ANSI text (empty for null).
std::string BstrToString(BSTR text);

uint64_t SystemTimeToUInt64(const SYSTEMTIME& time);
void UInt64ToSystemTime(uint64_t value, SYSTEMTIME* time);
inline uint64_t MakeUInt64(DWORD low, DWORD high)
{
    return ((uint64_t)high << 32) | low;
}

// One day in FILETIME units (100 ns).
const uint64_t FILETIME_DAY = 864000000000ULL;

enum FriendlyDateOptions {
    FDATE_RELATIVE = 0x01,     // "Today", "Yesterday", week-day names of this week
    FDATE_HYPHENS = 0x08,      // "16-Dec-2026" instead of "16 Dec 2026"
    FDATE_SHORT_MONTH = 0x20,  // "Dec" instead of "December"
    FDATE_WITH_YEAR = 0x40,
};
// The date of a local FILETIME; empty for 0. Relative words are taken against today's
// local date, or against the given local time (tests).
std::wstring FormatFriendlyDate(uint64_t localTime, int options);
std::wstring FormatFriendlyDate(uint64_t localTime, int options, uint64_t nowLocal);
// "%02d:%02d" of hour and minute (form 1, 24-hour); empty for 0.
std::wstring FormatClockTime(uint64_t localTime, int form = 1);
// A date text "YYYYMMDD" as "16th December 2026"; "Error in date" for a day outside 1 to 31
// or a month outside 1 to 12.
std::string FormatScheduleDate(const char* date);

// The local FILETIME of a decimal UTC FILETIME text; 0 for "0", an empty or a bad text.
uint64_t UtcTextToLocal(const std::string& utcText);
uint64_t UtcToLocal(uint64_t utc);
uint64_t LocalToUtc(uint64_t local);
// The date and the clock time of a local FILETIME joined by a blank ("Today 09:41"); empty for 0.
std::string FormatListTime(uint64_t localTime);

// The file version of the file (null: the running program): 1 with its most and least
// significant halves, 0 when the file has no version information.
int GetFileVersionNumbers(const char* path, DWORD* mostSignificant, DWORD* leastSignificant);
// The first LegalCopyright of the translations in order, cut to the area: 1 when the
// version information was read, else 0 (the area then holds the empty text).
int GetLegalNotice(const char* path, char* out, int outSize);
