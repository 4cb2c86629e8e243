/*
 * Converts text between the ANSI code page and BSTRs, turns FILETIME values into the dates and
 * times that lists show, and reads version resources. Times travel as 64-bit counts of 100 ns in
 * which 0 stands for no time: failed conversions return 0, and the list formatters turn 0 into an
 * empty text. UtcTextToLocal parses a UTC value and shifts it to local time, the form
 * FormatListTime expects before it joins the date and clock texts. Day and month words are string
 * resources found by adding a number to a base id, so those ids must stay consecutive.
 */
#include "DeskHelpers.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "DeskStrings.h"
#include "DialogIds.h"
#include "dbcs.h"

BSTR ToBstr(const char* text, int length)
{
    if (!text)
        return nullptr;
    // With a length of -1 the count includes the terminator, which is taken off again because
    // SysAllocStringLen adds its own. "abc" counts 4 and allocates 3; an empty text gives an empty
    // BSTR, not null.
    int wideLength = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (length < 0 && wideLength > 0)
        --wideLength;  // the terminator
    BSTR result = SysAllocStringLen(nullptr, (UINT)(wideLength > 0 ? wideLength : 0));
    // The explicit strlen keeps the terminator out of this conversion; with -1 it would need one
    // character more than wideLength and fail.
    if (result && wideLength > 0)
        MultiByteToWideChar(CP_ACP, 0, text, length < 0 ? (int)strlen(text) : length, result, wideLength);
    return result;
}

void FreeBstr(BSTR text)
{
    SysFreeString(text);
}

char* WideToAnsi(const wchar_t* text, char* out, int outSize)
{
    if (!text || !out || outSize <= 0)
        return nullptr;
    int written = WideCharToMultiByte(CP_ACP, 0, text, -1, out, outSize, nullptr, nullptr);
    // A result of 0 includes a text too long for the area, which is then left without a
    // terminator.
    if (written == 0)
        out[outSize - 1] = '\0';
    return out;
}

std::string BstrToString(BSTR text)
{
    if (!text)
        return std::string();
    // Passing the BSTR's own length keeps embedded nulls and leaves the terminator out of the
    // count.
    int length = WideCharToMultiByte(CP_ACP, 0, text, (int)SysStringLen(text), nullptr, 0, nullptr, nullptr);
    std::string result((size_t)(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, text, (int)SysStringLen(text), &result[0], length, nullptr, nullptr);
    return result;
}

uint64_t SystemTimeToUInt64(const SYSTEMTIME& time)
{
    FILETIME file = {};
    if (!SystemTimeToFileTime(&time, &file))
        return 0;
    return MakeUInt64(file.dwLowDateTime, file.dwHighDateTime);
}

void UInt64ToSystemTime(uint64_t value, SYSTEMTIME* time)
{
    FILETIME file;
    file.dwLowDateTime = (DWORD)value;
    file.dwHighDateTime = (DWORD)(value >> 32);
    // A value outside the range of SYSTEMTIME gives all zero fields rather than uninitialised
    // ones.
    if (!FileTimeToSystemTime(&file, time))
        memset(time, 0, sizeof *time);
}

namespace {

uint64_t StartOfDay(uint64_t time)
{
    // FILETIME counts from a midnight, so the remainder is the time of day. A local value gives
    // local midnight.
    return time - time % FILETIME_DAY;
}

uint64_t LocalNow()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return SystemTimeToUInt64(now);
}

// Monday 0 to Sunday 6.
int MondayBasedWeekDay(uint64_t time)
{
    SYSTEMTIME date;
    UInt64ToSystemTime(time, &date);
    // SYSTEMTIME counts from Sunday as 0: Sunday becomes (0 + 6) % 7 = 6 and Monday (1 + 6) % 7 =
    // 0.
    return (date.wDayOfWeek + 6) % 7;
}

}  // namespace

std::wstring FormatFriendlyDate(uint64_t localTime, int options)
{
    return FormatFriendlyDate(localTime, options, LocalNow());
}

std::wstring FormatFriendlyDate(uint64_t t, int options, uint64_t nowLocal)
{
    if (t == 0)
        return std::wstring();
    const uint64_t D = FILETIME_DAY;
    uint64_t t0 = StartOfDay(nowLocal);
    uint64_t w = (uint64_t)MondayBasedWeekDay(t0);
    if (options & FDATE_RELATIVE) {
        if (t >= t0 && t < t0 + D)
            return DeskStringW(IDS_TODAY);
        // The day is added to t rather than subtracted from t0, as elsewhere here, so the unsigned
        // values cannot wrap below zero.
        if (t + D >= t0 && t < t0)
            return DeskStringW(IDS_YESTERDAY);
        // From Monday's midnight up to the day before yesterday. On a Thursday w is 3, so this
        // covers Monday and Tuesday; Wednesday has already returned as yesterday.
        bool earlierThisWeek = t + w * D >= t0 && t + D < t0;
        bool laterThisWeek = t > t0 + D && t <= t0 + (6 - w) * D;
        if (earlierThisWeek || laterThisWeek)
            return DeskStringW(IDS_WEEKDAY_MONDAY + MondayBasedWeekDay(t));
    }
    SYSTEMTIME date;
    UInt64ToSystemTime(t, &date);
    std::wstring day = FormatW(L"%d", date.wDay);
    // Months count from 1, so January is the base id plus 1.
    std::wstring month = DeskStringW((options & FDATE_SHORT_MONTH) ? IDS_SHORT_MONTH_BASE + date.wMonth
                                                                   : IDS_MONTH_BASE + date.wMonth);
    const wchar_t* separator = (options & FDATE_HYPHENS) ? L"-" : L" ";
    std::wstring text = day + separator + month;
    if (options & FDATE_WITH_YEAR)
        text += separator + FormatW(L"%d", date.wYear);
    return text;
}

std::wstring FormatClockTime(uint64_t localTime, int form)
{
    if (localTime == 0)
        return std::wstring();
    SYSTEMTIME time;
    UInt64ToSystemTime(localTime, &time);
    (void)form;  // the console uses the 24-hour form only
    return FormatW(L"%02d:%02d", time.wHour, time.wMinute);
}

std::string FormatScheduleDate(const char* d)
{
    // Eight characters are needed and anything after them is ignored. "20261216" gives day 16,
    // month 12 and year 2026.
    if (!d || strlen(d) < 8)
        return "Error in date";
    int day = (d[6] - '0') * 10 + (d[7] - '0');
    int month = (d[4] - '0') * 10 + (d[5] - '0');
    int year = (d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 + (d[3] - '0');
    // These limits also keep the ids below within the 31 ordinals and 12 months.
    if (day < 1 || day > 31 || month < 1 || month > 12)
        return "Error in date";
    return Format("%s %s %d", DeskString(IDS_ORDINAL_BASE + day).c_str(), DeskString(IDS_MONTH_BASE + month).c_str(),
                  year);
}

uint64_t UtcToLocal(uint64_t utc)
{
    FILETIME in = {(DWORD)utc, (DWORD)(utc >> 32)}, out = {};
    SYSTEMTIME utcTime, localTime;
    // Through the time-zone rules of that date, not today's bias.
    if (!FileTimeToSystemTime(&in, &utcTime) || !SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &localTime) ||
        !SystemTimeToFileTime(&localTime, &out))
        return 0;
    return MakeUInt64(out.dwLowDateTime, out.dwHighDateTime);
}

// Applies the time-zone rules of the given date, as UtcToLocal does. An hour repeated when the
// clocks go back stands for two UTC times, so a round trip need not return the original value.
uint64_t LocalToUtc(uint64_t local)
{
    FILETIME in = {(DWORD)local, (DWORD)(local >> 32)}, out = {};
    SYSTEMTIME localTime, utcTime;
    if (!FileTimeToSystemTime(&in, &localTime) || !TzSpecificLocalTimeToSystemTime(nullptr, &localTime, &utcTime) ||
        !SystemTimeToFileTime(&utcTime, &out))
        return 0;
    return MakeUInt64(out.dwLowDateTime, out.dwHighDateTime);
}

uint64_t UtcTextToLocal(const std::string& utcText)
{
    char* end = nullptr;
    long long value = strtoll(utcText.c_str(), &end, 10);
    // The number must reach the end of the text, so "123x" gives 0. Negative values are refused
    // before the cast to unsigned could make them huge.
    if (utcText.empty() || *end != '\0' || value <= 0)
        return 0;
    return UtcToLocal((uint64_t)value);
}

std::string FormatListTime(uint64_t localTime)
{
    if (localTime == 0)
        return std::string();
    // The year appears only with a full date, since the relative words return before it is added.
    std::wstring text = FormatFriendlyDate(localTime, FDATE_RELATIVE | FDATE_SHORT_MONTH | FDATE_WITH_YEAR) + L" " +
                        FormatClockTime(localTime, 1);
    char out[128];
    WideToAnsi(text.c_str(), out, sizeof out);
    return out;
}

namespace {

// The file's whole version information, in a buffer of twice its announced size.
bool ReadVersionInfo(const char* path, std::vector<BYTE>* info)
{
    char own[MAX_PATH];
    if (!path) {
        // A length equal to the buffer size means the path was cut, so it counts as a failure.
        DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
        if (length == 0 || length >= sizeof own)
            return false;
        path = own;
    }
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0)
        return false;
    info->assign((size_t)size * 2, 0);
    return GetFileVersionInfoA(path, 0, size, info->data()) != FALSE;
}

// Copies at most outSize - 1 bytes without splitting a double-byte character.
void CopyDbcsBounded(const char* text, char* out, int outSize)
{
    size_t length = strlen(text);
    if (length > (size_t)(outSize - 1)) {
        length = (size_t)(outSize - 1);
        // An odd run of lead bytes before the cut means the last one has lost its trail byte, so
        // it is dropped too; an even run pairs up.
        if (DbcsLeadRunBefore(text, text + length) % 2 == 1)
            --length;
    }
    memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

int GetFileVersionNumbers(const char* path, DWORD* mostSignificant, DWORD* leastSignificant)
{
    std::vector<BYTE> info;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The block found points into info, so its values are copied out before info goes. On failure
    // the caller's two values stay untouched.
    if (!ReadVersionInfo(path, &info) || !VerQueryValueA(info.data(), "\\", (void**)&fixed, &length) || !fixed ||
        length < sizeof *fixed)
        return 0;
    *mostSignificant = fixed->dwFileVersionMS;
    *leastSignificant = fixed->dwFileVersionLS;
    return 1;
}

int GetLegalNotice(const char* path, char* out, int outSize)
{
    if (!out || outSize <= 0)
        return 0;
    out[0] = '\0';
    std::vector<BYTE> info;
    if (!ReadVersionInfo(path, &info))
        return 0;
    struct Translation {
        WORD language, codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    // A file without translations still returns 1, with the area left empty.
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", (void**)&translations, &length))
        return 1;
    for (UINT i = 0; i < length / sizeof(Translation); ++i) {
        char key[64];
        // The key is made of language and code page in hexadecimal: 0x0409 and 1200 give
        // "040904b0".
        snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\LegalCopyright", translations[i].language,
                 translations[i].codePage);
        char* notice = nullptr;
        UINT noticeLength = 0;
        if (VerQueryValueA(info.data(), key, (void**)&notice, &noticeLength) && notice) {
            CopyDbcsBounded(notice, out, outSize);
            break;
        }
    }
    return 1;
}
