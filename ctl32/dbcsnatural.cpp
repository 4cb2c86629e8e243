// Natural comparison (digit runs compare as numbers) and ASCII case-insensitive
// substring search.
#include "dbcs.h"

#include <windows.h>
#include <mbstring.h>

namespace {

inline bool IsDigit(unsigned char b)
{
    return b >= '0' && b <= '9';
}

// Compares two digit runs by value and advances both past them. Runs of any length
// compare exactly: leading zeros are skipped, then the longer run of significant digits
// is the greater number, and runs of the same length compare digit by digit.
int CompareDigitRuns(const unsigned char*& a, const unsigned char*& b)
{
    while (*a == '0' && IsDigit(a[1]))
        ++a;
    while (*b == '0' && IsDigit(b[1]))
        ++b;
    const unsigned char* startA = a;
    const unsigned char* startB = b;
    int firstDifference = 0;
    for (; IsDigit(*a) && IsDigit(*b); ++a, ++b)
        if (firstDifference == 0 && *a != *b)
            firstDifference = *a < *b ? -1 : 1;
    while (IsDigit(*a))
        ++a;
    while (IsDigit(*b))
        ++b;
    size_t lengthA = a - startA, lengthB = b - startB;
    if (lengthA != lengthB)
        return lengthA < lengthB ? -1 : 1;
    return firstDifference;
}

// The run of non-digit characters at p (a double-byte character counts whole); ORs its
// bytes into *bits.
int NonDigitRun(const unsigned char* p, unsigned* bits)
{
    const unsigned char* q = p;
    while (*q && !IsDigit(*q)) {
        *bits |= *q;
        if (DbcsIsLeadByte(*q) && q[1]) {
            *bits |= q[1];
            q += 2;
        } else {
            ++q;
        }
    }
    return static_cast<int>(q - p);
}

}  // namespace

int DbcsNaturalCompare(const char* a, const char* b, bool ignoreCase)
{
    DbcsEnsureLeadBytes();
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
    while (*pa && *pb) {
        if (IsDigit(*pa) && IsDigit(*pb)) {
            int result = CompareDigitRuns(pa, pb);
            if (result != 0)
                return result;
            continue;
        }
        unsigned bits = 0;
        int lengthA = NonDigitRun(pa, &bits);
        int lengthB = NonDigitRun(pb, &bits);
        bool compared = false;
        if (bits & 0x80) {
            // Texts beyond ASCII sort by the user's locale.
            int result =
                CompareStringA(LOCALE_USER_DEFAULT, ignoreCase ? NORM_IGNORECASE : 0, reinterpret_cast<const char*>(pa),
                               lengthA, reinterpret_cast<const char*>(pb), lengthB);
            if (result != 0 && result != CSTR_EQUAL)
                return result - 2;
            compared = result == CSTR_EQUAL;
        }
        if (!compared) {
            int common = lengthA < lengthB ? lengthA : lengthB;
            if (common > 0) {
                int result = ignoreCase ? _mbsnbicmp(pa, pb, common) : _mbsnbcmp(pa, pb, common);
                if (result != 0)
                    return result;
            }
            if (lengthA != lengthB)
                return lengthA > lengthB ? 1 : -1;
        }
        pa += lengthA;
        pb += lengthB;
    }
    if (*pa)
        return 1;
    if (*pb)
        return -1;
    return 0;
}

int DbcsNaturalCompareNoCase(const char* a, const char* b)
{
    return DbcsNaturalCompare(a, b, true);
}

int DbcsNaturalCompareCase(const char* a, const char* b)
{
    return DbcsNaturalCompare(a, b, false);
}

namespace {

template <typename Char> inline Char AsciiLower(Char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char> const Char* FindNoCase(const Char* text, const Char* sought)
{
    if (!*sought)
        return text;
    for (; *text; ++text) {
        const Char* t = text;
        const Char* s = sought;
        while (*s && AsciiLower(*t) == AsciiLower(*s)) {
            ++t;
            ++s;
        }
        if (!*s)
            return text;
    }
    return nullptr;
}

}  // namespace

char* StrIStr(const char* text, const char* sought)
{
    return const_cast<char*>(FindNoCase(text, sought));
}

wchar_t* StrIStrW(const wchar_t* text, const wchar_t* sought)
{
    return const_cast<wchar_t*>(FindNoCase(text, sought));
}
