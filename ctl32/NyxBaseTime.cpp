// Time texts in a chosen locale. The C run time's strftime follows the process-wide
// locale, and switching that locale for one call would change every other thread's
// formatting meanwhile; so the conversions are done here from the Windows locale data of
// the requested locale, which each call looks up for itself.
#include <stdlib.h>
#include <string.h>

#include "NyxBase.h"
#include "ZorbString.h"
#include "zorbassert.h"

namespace {

// A locale for one call: the classic "C" conventions, or a Windows locale.
struct TimeLocale {
    // When set, lcid is not consulted and the fixed English names and formats below apply.
    bool bClassic;
    LCID lcid;
};

// Carries the search texts into MatchLocale and the result back out, through the enumeration's
// LPARAM. An lcid of 0 means nothing has matched yet; an empty szCountry means the language alone
// decides.
struct LocaleMatch {
    char szLanguage[64];
    char szCountry[64];
    LCID lcid;
    bool bExact;  // a country that matched, or the language's default sublanguage
};

// Compares without regard to case. An empty wanted text never matches, and a locale value that
// does not fit the buffer counts as no match.
bool LocaleTextIs(LCID lcid, LCTYPE type, const char* pszWanted)
{
    char szValue[128];
    return pszWanted[0] && GetLocaleInfoA(lcid, type, szValue, sizeof(szValue)) > 0 &&
           _stricmp(szValue, pszWanted) == 0;
}

// Called once per installed locale. TRUE asks for the next one, FALSE ends the enumeration with
// the result in match.
BOOL CALLBACK MatchLocale(LPWSTR pwszName, DWORD, LPARAM lParam)
{
    LocaleMatch* match = reinterpret_cast<LocaleMatch*>(lParam);
    LCID lcid = LocaleNameToLCID(pwszName, 0);
    if (!lcid)
        return TRUE;
    if (!LocaleTextIs(lcid, LOCALE_SENGLANGUAGE, match->szLanguage) &&
        !LocaleTextIs(lcid, LOCALE_SABBREVLANGNAME, match->szLanguage))
        return TRUE;
    // With a country given, language and country must both match, and the first such locale ends
    // the search.
    if (match->szCountry[0]) {
        if (!LocaleTextIs(lcid, LOCALE_SENGCOUNTRY, match->szCountry) &&
            !LocaleTextIs(lcid, LOCALE_SABBREVCTRYNAME, match->szCountry))
            return TRUE;
        match->lcid = lcid;
        match->bExact = true;
        return FALSE;
    }
    // Language alone: the first match is kept provisionally and gives way to the language's
    // default sublanguage. For "German", de-AT would hold the place until de-DE arrives; without a
    // default sublanguage the first match stays.
    if (!match->lcid || SUBLANGID(LANGIDFROMLCID(lcid)) == SUBLANG_DEFAULT)
        match->lcid = lcid;
    match->bExact = SUBLANGID(LANGIDFROMLCID(lcid)) == SUBLANG_DEFAULT;
    return match->bExact ? FALSE : TRUE;
}

// "" the user's default, "C" classic, "de-DE" a locale name, "German_Germany.1252" the
// run time's language_country[.code page] form (English or abbreviated names).
bool ResolveLocale(const char* pszLocale, TimeLocale* locale)
{
    locale->bClassic = false;
    // Set before the tests, so the empty name can return at once with the user's default.
    locale->lcid = LOCALE_USER_DEFAULT;
    if (!pszLocale[0])
        return true;
    if (strcmp(pszLocale, "C") == 0) {
        locale->bClassic = true;
        return true;
    }
    char szName[128];
    // The code page is cut off and plays no part: "German_Germany.1252" leaves the 14 characters
    // "German_Germany". A text that starts with the dot has no name and fails.
    size_t n = strcspn(pszLocale, ".");
    if (n == 0 || n >= sizeof(szName))
        return false;
    memcpy(szName, pszLocale, n);
    szName[n] = '\0';

    // Only a text without an underscore can be a locale name such as "de-DE". If Windows does not
    // know it, it is tried below as a bare language.
    if (!strchr(szName, '_')) {
        WCHAR wszName[LOCALE_NAME_MAX_LENGTH];
        if (MultiByteToWideChar(CP_ACP, 0, szName, -1, wszName, LOCALE_NAME_MAX_LENGTH) > 0) {
            LCID lcid = LocaleNameToLCID(wszName, 0);
            if (lcid) {
                locale->lcid = lcid;
                return true;
            }
        }
    }
    // Zeroed, so that lcid starts as "no match" and szCountry stays empty when there is no
    // underscore. "German_Germany" splits into 6 characters of language and 7 of country.
    LocaleMatch match = {};
    const char* pszSep = strchr(szName, '_');
    size_t cchLanguage = pszSep ? static_cast<size_t>(pszSep - szName) : strlen(szName);
    if (cchLanguage >= sizeof(match.szLanguage))
        return false;
    memcpy(match.szLanguage, szName, cchLanguage);
    if (pszSep) {
        if (strlen(pszSep + 1) >= sizeof(match.szCountry))
            return false;
        strcpy(match.szCountry, pszSep + 1);
    }
    EnumSystemLocalesEx(MatchLocale, LOCALE_WINDOWS, reinterpret_cast<LPARAM>(&match), nullptr);
    if (!match.lcid)
        return false;
    locale->lcid = match.lcid;
    return true;
}

// Indexed by tm_wday, so Sunday comes first, unlike the Windows day constants, which start with
// Monday.
const char* const kClassicDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kClassicMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

// Bounded output; any overflow fails the whole formatting, as strftime does.
class TimeWriter {
public:
    TimeWriter(char* psz, size_t cch) : m_psz(psz), m_cch(cch), m_n(0), m_bFull(false) {}
    void Text(const char* psz)
    {
        for (; *psz; ++psz)
            Char(*psz);
    }
    void Char(char c)
    {
        // The last byte is kept for the terminator: with m_cch 5, four characters are stored and
        // the fifth sets m_bFull. From then on m_n stands still.
        if (m_n + 1 >= m_cch) {
            m_bFull = true;
            return;
        }
        m_psz[m_n++] = c;
    }
    // Pads with zeros up to width but never cuts a longer number: 7 with width 2 gives "07", or
    // "7" when bNoLeadingZeros is set.
    void Number(int value, int width, bool bNoLeadingZeros)
    {
        char sz[16];
        _itoa(value, sz, 10);
        if (!bNoLeadingZeros)
            for (int pad = width - static_cast<int>(strlen(sz)); pad > 0; --pad)
                Char('0');
        Text(sz);
    }
    // Terminates the text even after an overflow, and reports the overflow through its result.
    // Call it once all output is written.
    bool Finish()
    {
        if (m_cch == 0)
            return false;
        m_psz[m_n < m_cch ? m_n : m_cch - 1] = '\0';
        return !m_bFull;
    }

private:
    char* m_psz;
    size_t m_cch;
    size_t m_n;
    bool m_bFull;
};

// Expands a strftime-style format. The locale and the tm are held by reference and must outlive
// the formatter; m_st repeats the same moment in the form the Windows date and time calls take.
class TimeFormatter {
public:
    TimeFormatter(const TimeLocale& locale, const tm& when) : m_locale(locale), m_tm(when)
    {
        SYSTEMTIME st = {};
        // tm counts years from 1900 and months from 0, SYSTEMTIME uses the full year and months
        // from 1. Both count weekdays from Sunday as 0.
        st.wYear = static_cast<WORD>(when.tm_year + 1900);
        st.wMonth = static_cast<WORD>(when.tm_mon + 1);
        st.wDayOfWeek = static_cast<WORD>(when.tm_wday);
        st.wDay = static_cast<WORD>(when.tm_mday);
        st.wHour = static_cast<WORD>(when.tm_hour);
        st.wMinute = static_cast<WORD>(when.tm_min);
        st.wSecond = static_cast<WORD>(when.tm_sec);
        m_st = st;
    }

    // False for an unknown conversion or a format that ends inside one, such as "%" or "%#". Text
    // written before the failure stays in out, so the caller has to discard it.
    bool Format(const char* pszFormat, TimeWriter& out)
    {
        for (const char* p = pszFormat; *p; ++p) {
            if (*p != '%') {
                out.Char(*p);
                continue;
            }
            bool bAlt = false;
            if (*++p == '#') {
                bAlt = true;
                ++p;
            }
            if (!*p || !Conversion(*p, bAlt, out))
                return false;
        }
        return true;
    }

private:
    bool Conversion(char c, bool bAlt, TimeWriter& out)
    {
        const tm& t = m_tm;
        switch (c) {
        case 'a':
            // LOCALE_SABBREVDAYNAME1 is Monday while tm_wday 0 is Sunday. Sunday gives (0 + 6) % 7
            // = 6, the seventh constant; Monday gives 0, the first.
            return Name(LOCALE_SABBREVDAYNAME1 + (t.tm_wday + 6) % 7, kClassicDays[t.tm_wday], 3, out);
        case 'A':
            return Name(LOCALE_SDAYNAME1 + (t.tm_wday + 6) % 7, kClassicDays[t.tm_wday], 0, out);
        case 'b':
            return Name(LOCALE_SABBREVMONTHNAME1 + t.tm_mon, kClassicMonths[t.tm_mon], 3, out);
        case 'B':
            return Name(LOCALE_SMONTHNAME1 + t.tm_mon, kClassicMonths[t.tm_mon], 0, out);
        case 'c':
            // The comma expression writes the space only after the date has succeeded, and then
            // yields the result of Time.
            return Date(bAlt, out) && (out.Char(' '), Time(out));
        case 'd':
            out.Number(t.tm_mday, 2, bAlt);
            return true;
        case 'H':
            out.Number(t.tm_hour, 2, bAlt);
            return true;
        case 'I':
            // Hours 0 and 12 both show as 12; 13 shows as 1.
            out.Number(t.tm_hour % 12 ? t.tm_hour % 12 : 12, 2, bAlt);
            return true;
        case 'j':
            out.Number(t.tm_yday + 1, 3, bAlt);
            return true;
        case 'm':
            out.Number(t.tm_mon + 1, 2, bAlt);
            return true;
        case 'M':
            out.Number(t.tm_min, 2, bAlt);
            return true;
        case 'p':
            // A locale without such a marker still succeeds and adds no text, because the returned
            // length counts the terminator.
            return Name(t.tm_hour < 12 ? LOCALE_S1159 : LOCALE_S2359, t.tm_hour < 12 ? "AM" : "PM", 0, out);
        case 'S':
            out.Number(t.tm_sec, 2, bAlt);
            return true;
        case 'U':
            // Weeks start on Sunday, and days before the first Sunday are week 0. If January 1 is
            // a Wednesday, it gives (0 + 7 - 3) / 7 = 0, and Sunday January 5 gives (4 + 7 - 0) /
            // 7 = 1.
            out.Number((t.tm_yday + 7 - t.tm_wday) / 7, 2, bAlt);
            return true;
        case 'w':
            out.Number(t.tm_wday, 1, bAlt);
            return true;
        case 'W':
            // The same count with Monday as day 0: in that year Sunday January 5 gives (4 + 7 - 6)
            // / 7 = 0 and Monday January 6 gives 1.
            out.Number((t.tm_yday + 7 - (t.tm_wday + 6) % 7) / 7, 2, bAlt);
            return true;
        case 'x':
            return Date(bAlt, out);
        case 'X':
            return Time(out);
        case 'y':
            out.Number(t.tm_year % 100, 2, bAlt);
            return true;
        case 'Y':
            out.Number(t.tm_year + 1900, 4, bAlt);
            return true;
        case 'Z':
            // Fills _tzname from the process's time zone. The locale has no influence on this
            // name, and an unknown daylight state (negative tm_isdst) takes the standard name.
            _tzset();
            out.Text(_tzname[t.tm_isdst > 0 ? 1 : 0]);
            return true;
        case '%':
            out.Char('%');
            return true;
        default:
            return false;
        }
    }

    // cchClassic: the classic abbreviation is the name's first characters.
    bool Name(LCTYPE type, const char* pszClassic, size_t cchClassic, TimeWriter& out)
    {
        char sz[128];
        if (m_locale.bClassic) {
            // A length of 0 asks for the whole name; 3 turns "Sunday" into "Sun".
            size_t n = cchClassic ? cchClassic : strlen(pszClassic);
            memcpy(sz, pszClassic, n);
            sz[n] = '\0';
        } else if (GetLocaleInfoA(m_locale.lcid, type, sz, sizeof(sz)) <= 0) {
            return false;
        }
        out.Text(sz);
        return true;
    }

    bool Date(bool bLong, TimeWriter& out)
    {
        // Goes back through Format with a fixed text. Those texts must not contain %c, %x or %X,
        // or the calls would never end.
        if (m_locale.bClassic)
            return Format(bLong ? "%A, %B %d, %Y" : "%m/%d/%y", out);
        char sz[256];
        // With no picture string, the flag selects the locale's own short or long date format.
        if (GetDateFormatA(m_locale.lcid, bLong ? DATE_LONGDATE : DATE_SHORTDATE, &m_st, nullptr, sz, sizeof(sz)) <= 0)
            return false;
        out.Text(sz);
        return true;
    }

    bool Time(TimeWriter& out)
    {
        if (m_locale.bClassic)
            return Format("%H:%M:%S", out);
        char sz[128];
        if (GetTimeFormatA(m_locale.lcid, 0, &m_st, nullptr, sz, sizeof(sz)) <= 0)
            return false;
        out.Text(sz);
        return true;
    }

    const TimeLocale& m_locale;
    const tm& m_tm;
    SYSTEMTIME m_st;
};

}  // namespace

bool FormatTime(time_t t, const char* pszLocale, const char* pszFormat, char* pszTime, size_t cchTime)
{
    ZORB_ASSERT(pszLocale != NULL);
    ZORB_ASSERT(pszFormat != NULL);
    ZORB_ASSERT(pszTime != NULL);
    if (cchTime == 0)
        return false;
    // Emptied before the first step that can fail, so a failed call leaves an empty text.
    pszTime[0] = '\0';
    TimeLocale locale;
    if (!ResolveLocale(pszLocale, &locale))
        return false;
    const tm* local = localtime(&t);
    if (!local)
        return false;
    // localtime returns a buffer that its next call overwrites, so the formatter works on a copy.
    tm when = *local;
    TimeWriter out(pszTime, cchTime);
    TimeFormatter formatter(locale, when);
    bool ok = formatter.Format(pszFormat, out);
    // Finish stands on the left so that it runs, and terminates the buffer, even when Format has
    // failed.
    ok = out.Finish() && ok;
    if (!ok)
        pszTime[0] = '\0';
    return ok;
}

bool FormatNow(const char* pszLocale, const char* pszFormat, char* pszTime, size_t cchTime)
{
    return FormatTime(time(nullptr), pszLocale, pszFormat, pszTime, cchTime);
}

namespace {

// Formats in the user's default locale. nsText is empty after a failure, which includes any text
// longer than 255 characters.
bool AssignTimeText(ZorbString& nsText, time_t t, const char* pszFormat)
{
    nsText.Empty();
    char sz[256];
    if (!FormatTime(t, "", pszFormat, sz, sizeof(sz)))
        return false;
    nsText = sz;
    return true;
}

}  // namespace

bool GetNowText(ZorbString& nsText)
{
    // Gives the order of "Wed Jan 31 13:05:09 2024", with day and month names in the user's
    // language.
    return AssignTimeText(nsText, time(nullptr), "%a %b %d %H:%M:%S %Y");
}

bool GetTimeText(ZorbString& nsText, time_t t)
{
    return AssignTimeText(nsText, t, "%a %b %d %H:%M:%S %Y");
}

bool GetTodayText(ZorbString& nsText)
{
    return AssignTimeText(nsText, time(nullptr), "%Y%m%d");
}

bool GetNowStamp(ZorbString& nsText)
{
    // Fourteen digits with the largest unit first, as in "20240131130509", so sorting as text
    // sorts by local time.
    return AssignTimeText(nsText, time(nullptr), "%Y%m%d%H%M%S");
}

bool GetTimeLocaleText(ZorbString& nsText, time_t t)
{
    return AssignTimeText(nsText, t, "%x %X");
}

bool GetNowFileStamp(ZorbString& nsText)
{
    // Dashes stand in for the colons, which Windows does not allow in file names:
    // "31-Jan-2024_13-05-09". The month name follows the user's language.
    return AssignTimeText(nsText, time(nullptr), "%d-%b-%Y_%H-%M-%S");
}
