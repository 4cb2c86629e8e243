// ZorbString free functions: concatenation, tokenizing, heap copies and wide conversion.
#include "ZorbString.h"

#include <windows.h>
#include <string.h>

#include "ZorbStringHeap.h"
#include "dbcs.h"
#include "zorbassert.h"

// Builds new strings and heap blocks from existing text. The operator+ forms reserve both lengths
// plus the NUL first, so filling the result needs no further growth, and a null operand counts as
// empty text. The copying and converting functions return null for null and otherwise a
// ZorbStringAlloc block. The wide conversions call the system twice, once to measure and once to
// fill.
ZorbString operator+(const ZorbString& lhs, const ZorbString& rhs)
{
    ZORB_ASSERT_TEXT(lhs.IsA(), "lhs.IsA()");
    ZORB_ASSERT_TEXT(rhs.IsA(), "rhs.IsA()");
    ZorbString _Res(ZorbString::CheckUnits(lhs.Length() + rhs.Length() + 1));
    // Assignment empties the result but keeps its reserved block.
    _Res = lhs;
    _Res += rhs;
    ZORB_ASSERT_TEXT(_Res.IsA(), "_Res.IsA()");
    return _Res;
}

ZorbString operator+(const ZorbString& lhs, const char* rhs)
{
    ZORB_ASSERT_TEXT(lhs.IsA(), "lhs.IsA()");
    if (!rhs)
        return lhs;
    int n = static_cast<int>(strlen(rhs));
    ZorbString _Res(ZorbString::CheckUnits(lhs.Length() + n + 1));
    _Res = lhs;
    _Res.Append(rhs, n);
    ZORB_ASSERT_TEXT(_Res.IsA(), "_Res.IsA()");
    return _Res;
}

ZorbString operator+(const char* lhs, const ZorbString& rhs)
{
    ZORB_ASSERT_TEXT(rhs.IsA(), "rhs.IsA()");
    if (!lhs)
        return rhs;
    int n = static_cast<int>(strlen(lhs));
    ZorbString _Res(ZorbString::CheckUnits(n + rhs.Length() + 1));
    _Res.Append(lhs, n);
    _Res += rhs;
    ZORB_ASSERT_TEXT(_Res.IsA(), "_Res.IsA()");
    return _Res;
}

// Splitting "a,,b," at "," gives "a", "" and "b". Null or empty text leaves the list empty, as old
// tokens are cleared first.
void ZorbStringTokenize(const char* pszText, const char* pszDelims, std::deque<ZorbString>& tokens)
{
    tokens.clear();
    if (!pszText)
        return;
    const char* p = pszText;
    while (*p) {
        const char* hit = DbcsStrPbrk(p, pszDelims);
        if (!hit) {
            tokens.push_back(ZorbString(p));
            break;
        }
        int n = static_cast<int>(hit - p);
        // Reserves the piece and its NUL, so the append does not reallocate.
        tokens.push_back(ZorbString(n + 1));
        tokens.back().Append(p, n);
        // A double-byte delimiter is skipped whole, or its trail byte would begin the next piece.
        p = hit + ((DbcsIsLeadByte(*hit) && hit[1]) ? 2 : 1);
    }
}

char* ZorbStrDup(const char* pszText)
{
    if (!pszText)
        return nullptr;
    size_t cb = strlen(pszText) + 1;
    char* pszCopy = static_cast<char*>(ZorbStringAlloc(cb));
    memcpy(pszCopy, pszText, cb);
    return pszCopy;
}

char* WideToAnsiDup(const wchar_t* pwszText)
{
    if (!pwszText)
        return nullptr;
    // Length -1 includes the NUL in the count, so even "" measures 1 and 0 means failure.
    int cb = WideCharToMultiByte(CP_ACP, 0, pwszText, -1, NULL, 0, NULL, NULL);
    if (cb <= 0)
        return nullptr;
    char* pszText = static_cast<char*>(ZorbStringAlloc(cb));
    // The block is uninitialised, so a failed second call must still leave a terminated text.
    if (WideCharToMultiByte(CP_ACP, 0, pwszText, -1, pszText, cb, NULL, NULL) <= 0)
        pszText[0] = '\0';
    return pszText;
}

wchar_t* AnsiToWideDup(const char* pszText)
{
    if (!pszText)
        return nullptr;
    int cch = MultiByteToWideChar(CP_ACP, 0, pszText, -1, NULL, 0);
    if (cch <= 0)
        return nullptr;
    // The count is in wide characters, NUL included: "Hello" measures 6 and takes 12 bytes.
    wchar_t* pwszText = static_cast<wchar_t*>(ZorbStringAlloc(cch * sizeof(wchar_t)));
    if (MultiByteToWideChar(CP_ACP, 0, pszText, -1, pwszText, cch) <= 0)
        pwszText[0] = L'\0';
    return pwszText;
}

int DbcsFirstChar(const char* pszText)
{
    // Bytes from 0x80 up become negative: lead 0x81 with 0x40 gives -127 * 256 + 64 = -32448. A
    // lead byte right before the NUL stands alone.
    signed char lead = static_cast<signed char>(pszText[0]);
    if (DbcsIsLeadByte(pszText[0]) && pszText[1])
        return lead * 256 + static_cast<signed char>(pszText[1]);
    return lead;
}

// Runs the common operations so that their assertions are exercised; the text built is
// "ZorbString: Hello, world", 24 characters.
bool ZorbStringSelfTest()
{
    ZorbString greeting(": ");
    greeting += "Hello";
    ZorbString text = "ZorbString" + (greeting + ", ") + "world";
    ZorbString copy;
    copy = text;
    ZorbString cut16(copy);
    cut16.Truncate(16, "");
    ZorbString cut20(copy);
    // Keeps 16 characters and adds the 4 of the ending: "ZorbString: Hell ...".
    cut20.Truncate(20, " ...");
    ZorbString cut4(copy);
    cut4.Truncate(4, " ...");
    cut4.Truncate(0, "");
    ZorbString deleted(copy);
    // Removes "bStrin", leaving "Zorg: Hello, world".
    deleted.Delete(3, 6);
    return true;
}
