// Dates typed by users: "29/Feb/2004", "1-1-79", "1 13 2000".
#include "util.h"

#include <stdlib.h>
#include <string.h>

#include "NyxBase.h"
#include "dbcs.h"

namespace {

// Reads a date in day, month, year order and checks it. ParseDate cuts the text into up to three
// fields, turns a month name into a number through MonthFromName, widens a short year with
// NormaliseYear and leaves the verdict to ValidateDate. Missing or unknown fields become
// out-of-range numbers, so they need no error path of their own.
const char kDateDelims[] = "/-:\t ";

// 1 to 12 for the locale's short name of a month (any case), else 13.
int MonthFromName(const char* pszName)
{
    for (int nMonth = 1; nMonth <= 12; nMonth++) {
        char szName[32];
        MonthShortName(nMonth, szName, sizeof szName);
        if (DbcsStrICmp(szName, pszName) == 0)
            return nMonth;
    }
    return 13;
}

}  // namespace

// Two-digit years pivot at 80: 79 becomes 2079 and 80 becomes 1980. Negative years stay negative,
// so a missing year still fails validation.
int NormaliseYear(int nYear)
{
    if (nYear < 0)
        return nYear;
    if (nYear < 80)
        return 2000 + nYear;
    if (nYear < 100)
        return 1900 + nYear;
    return nYear;
}

int DaysInMonth(int nMonth, int nYear)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (nMonth < 1 || nMonth > 12)
        return 0;
    // Dividing by 4 is enough for 1901 to 2099, the years ValidateDate accepts, as 2000 was a leap
    // year.
    if (nMonth == 2 && NormaliseYear(nYear) % 4 == 0)
        return 29;
    return kDays[nMonth - 1];
}

int ValidateDate(int nDay, int nMonth, int nYear)
{
    int nFullYear = NormaliseYear(nYear);
    if (nFullYear < 1901 || nFullYear > 2099)
        return DATE_BAD_YEAR;
    if (nMonth < 1 || nMonth > 12)
        return DATE_BAD_MONTH;
    // The day comes last because its limit depends on a valid month and year.
    if (nDay < 1 || nDay > DaysInMonth(nMonth, nFullYear))
        return DATE_BAD_DAY;
    return DATE_VALID;
}

char* MonthShortName(int nMonth, char* pszBuf, int cchBuf)
{
    SYSTEMTIME st = {};
    st.wYear = 1999;
    st.wMonth = static_cast<WORD>(nMonth);
    // Day 1 exists in every month, so GetDateFormatA gets a real date.
    st.wDay = 1;
    if (nMonth < 1 || nMonth > 12 || GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, "MMM", pszBuf, cchBuf) == 0)
        SafeCopy("???", pszBuf, cchBuf);
    return pszBuf;
}

int ParseDate(const char* pszText, int* pnDay, int* pnMonth, int* pnYear)
{
    // Splitting writes terminators into the text, hence the copy. Input beyond its size is cut
    // off.
    char szDate[32];
    SafeCopy(pszText ? pszText : "", szDate, sizeof szDate);
    char* parts[3] = {};
    char* p = szDate;
    for (int i = 0; i < 3; i++) {
        // Runs of delimiters count as one, so "1 / 2 / 2000" still gives three fields.
        p += strspn(p, kDateDelims);
        if (!*p)
            break;
        parts[i] = p;
        p += strcspn(p, kDateDelims);
        if (*p)
            *p++ = 0;
    }

    int nDay = parts[0] ? atoi(parts[0]) : 0;
    int nMonth = 0;
    // An unknown name gives 13 and a missing month 0, both rejected as DATE_BAD_MONTH if the year
    // is valid.
    if (parts[1])
        nMonth = parts[1][0] >= '0' && parts[1][0] <= '9' ? atoi(parts[1]) : MonthFromName(parts[1]);
    int nYear = NormaliseYear(parts[2] ? atoi(parts[2]) : -1);

    // The outputs are filled in even when the date turns out to be invalid.
    if (pnDay)
        *pnDay = nDay;
    if (pnMonth)
        *pnMonth = nMonth;
    if (pnYear)
        *pnYear = nYear;
    return ValidateDate(nDay, nMonth, nYear);
}
