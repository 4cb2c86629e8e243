// Conversions between the ANSI code page and UTF-16.
#include "util.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <vector>

#include "NyxBase.h"
#include "util_internal.h"

namespace {

// "?" for characters the code page lacks; UTF-8 as the ANSI code page takes no
// replacement character.
const char* DefaultChar()
{
    // Converts text between the ANSI code page and UTF-16, either into a caller's buffer or into a
    // new block. AnsiToWide and WideToAnsi do the buffer work, cutting terminated text that is too
    // long, and the allocating versions size a block and then call them. The multi-string
    // functions measure the list first and convert it in one call with an explicit length. Blocks
    // from the Malloc versions are released with free, those made by new[] with delete[].
    return GetACP() == CP_UTF8 ? nullptr : "?";
}

// An output size of 0 makes the API report the bytes needed. With cchText of -1 that includes the
// terminator.
int NeededAnsiBytes(const wchar_t* pwszText, int cchText)
{
    return WideCharToMultiByte(CP_ACP, 0, pwszText, cchText, nullptr, 0, DefaultChar(), nullptr);
}

}  // namespace

int AnsiToWide(const char* pszText, int cbText, wchar_t* pwszBuf, int cbBuf)
{
    // cbBuf is in bytes and an odd byte is dropped: 7 bytes hold 3 characters.
    int cchBuf = cbBuf / static_cast<int>(sizeof(wchar_t));
    if (!pwszBuf || cchBuf <= 0)
        return 0;
    if (!pszText) {
        pwszBuf[0] = 0;
        return 0;
    }
    // With an explicit length no terminator is added, and text that doesn't fit gives 0 instead of
    // being cut.
    if (cbText != -1)
        return MultiByteToWideChar(CP_ACP, 0, pszText, cbText, pwszBuf, cchBuf);

    // A length of -1 converts the terminator too, so it is taken off the count returned.
    int n = MultiByteToWideChar(CP_ACP, 0, pszText, -1, pwszBuf, cchBuf);
    if (n > 0)
        return n - 1;
    // A failed call can leave part of the text behind, so the buffer is emptied before the cause
    // is looked at.
    pwszBuf[0] = 0;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return 0;
    // Too long: keep what fits.
    int cchAll = MultiByteToWideChar(CP_ACP, 0, pszText, -1, nullptr, 0);
    std::vector<wchar_t> all(cchAll > 0 ? cchAll : 1);
    MultiByteToWideChar(CP_ACP, 0, pszText, -1, all.data(), cchAll);
    int cchKeep = cchBuf - 1;
    // Avoids cutting a surrogate pair in half. With room for 4 units and a text of "ab" plus one
    // pair, cchKeep starts at 3, all[2] is the high half, and only "ab" is kept.
    if (cchKeep > 0 && IS_HIGH_SURROGATE(all[cchKeep - 1]))
        cchKeep--;
    memcpy(pwszBuf, all.data(), cchKeep * sizeof(wchar_t));
    pwszBuf[cchKeep] = 0;
    return cchKeep;
}

int WideToAnsi(const wchar_t* pwszText, int cchText, char* pszBuf, int cbBuf)
{
    if (!pszBuf || cbBuf <= 0)
        return 0;
    if (!pwszText) {
        pszBuf[0] = 0;
        return 0;
    }
    if (cchText != -1)
        return WideCharToMultiByte(CP_ACP, 0, pwszText, cchText, pszBuf, cbBuf, DefaultChar(), nullptr);

    int n = WideCharToMultiByte(CP_ACP, 0, pwszText, -1, pszBuf, cbBuf, DefaultChar(), nullptr);
    if (n > 0)
        return n - 1;
    pszBuf[0] = 0;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return 0;
    // Too long: keep the whole characters that fit.
    int cbAll = NeededAnsiBytes(pwszText, -1);
    // The whole text is converted into a temporary block, because the API has no mode that cuts at
    // the buffer's end.
    std::vector<char> all(cbAll > 0 ? cbAll : 1);
    WideCharToMultiByte(CP_ACP, 0, pwszText, -1, all.data(), cbAll, DefaultChar(), nullptr);
    SafeCopy(all.data(), pszBuf, cbBuf);
    // Measured afresh, since the cut may leave fewer than cbBuf - 1 bytes.
    return static_cast<int>(strlen(pszBuf));
}

int CopyTextN(const char* pszText, char* pszBuf, int cbBuf)
{
    if (!pszBuf || cbBuf <= 0)
        return 0;
    SafeCopy(pszText ? pszText : "", pszBuf, cbBuf);
    return static_cast<int>(strlen(pszBuf));
}

char* WideToAnsiNew(const wchar_t* pwszText)
{
    if (!pwszText)
        return nullptr;
    // Two bytes a character plus two spare: 3 characters give 8. Three characters of 3 bytes each
    // in UTF-8 need 10 with the terminator, so the larger figure wins.
    int cb = static_cast<int>(wcslen(pwszText)) * 2 + 2;
    int cbNeeded = NeededAnsiBytes(pwszText, -1);
    if (cbNeeded > cb)
        cb = cbNeeded;  // a code page of more than two bytes a character
    char* pszText = NewTextBlock(cb);
    WideToAnsi(pwszText, -1, pszText, cb);
    return pszText;
}

wchar_t* AnsiToWideNew(const char* pszText)
{
    if (!pszText)
        return nullptr;
    // Room for two UTF-16 units per byte, terminator included: "abc" gets 16 bytes, or 8 units, so
    // AnsiToWide has no need to cut.
    size_t cb = (strlen(pszText) + 1) * 4;
    wchar_t* pwszText = new wchar_t[cb / sizeof(wchar_t)]();
    AnsiToWide(pszText, -1, pwszText, static_cast<int>(cb));
    return pwszText;
}

wchar_t* AnsiToWideMalloc(const char* pszText)
{
    if (!pszText)
        return nullptr;
    size_t cb = (strlen(pszText) + 1) * 4;
    wchar_t* pwszText = static_cast<wchar_t*>(calloc(1, cb));
    // Unlike the new[] version, this one returns null when memory runs out, so callers have to
    // check even for non-null text.
    if (pwszText)
        AnsiToWide(pszText, -1, pwszText, static_cast<int>(cb));
    return pwszText;
}

char* TextDup(const char* pszText)
{
    if (!pszText)
        return nullptr;
    size_t cch = strlen(pszText);
    char* pszCopy = NewTextBlock((cch + 1) * 4);
    // The terminator is not copied, so the block from NewTextBlock must already be zeroed.
    memcpy(pszCopy, pszText, cch);
    return pszCopy;
}

wchar_t* TextDupWide(const wchar_t* pwszText)
{
    if (!pwszText)
        return nullptr;
    size_t cch = wcslen(pwszText);
    wchar_t* pwszCopy = new wchar_t[cch + 1]();
    memcpy(pwszCopy, pwszText, cch * sizeof(wchar_t));
    return pwszCopy;
}

char* TextDupMalloc(const char* pszText)
{
    if (!pszText)
        return nullptr;
    size_t cch = strlen(pszText);
    char* pszCopy = static_cast<char*>(calloc(1, (cch + 1) * 4));
    if (pszCopy)
        memcpy(pszCopy, pszText, cch);
    return pszCopy;
}

// Counts the terminators between strings but not the last string's, nor the one that ends the
// list. "ab\0c\0\0" gives 4, and an empty list gives 0.
int MultiStringLength(const char* pszList)
{
    if (!pszList)
        return 0;
    const char* p = pszList;
    while (*p)
        p += strlen(p) + 1;
    return p == pszList ? 0 : static_cast<int>(p - pszList - 1);
}

int MultiStringLengthW(const wchar_t* pwszList)
{
    if (!pwszList)
        return 0;
    const wchar_t* p = pwszList;
    while (*p)
        p += wcslen(p) + 1;
    return p == pwszList ? 0 : static_cast<int>(p - pwszList - 1);
}

wchar_t* MultiStringToWide(const char* pszList)
{
    if (!pszList)
        return nullptr;
    int cb = MultiStringLength(pszList);
    // The explicit length carries the conversion across the embedded terminators, where -1 would
    // stop after the first string.
    int cch = cb ? MultiByteToWideChar(CP_ACP, 0, pszList, cb, nullptr, 0) : 0;
    // The two extra zeroed units end the last string and the list.
    wchar_t* pwszList = new wchar_t[cch + 2]();
    if (cch)
        MultiByteToWideChar(CP_ACP, 0, pszList, cb, pwszList, cch);
    return pwszList;
}

char* MultiStringToAnsi(const wchar_t* pwszList)
{
    if (!pwszList)
        return nullptr;
    int cch = MultiStringLengthW(pwszList);
    int cb = cch ? NeededAnsiBytes(pwszList, cch) : 0;
    // As in MultiStringToWide, the two spare bytes must be zero to close the list.
    char* pszList = NewTextBlock(cb + 2);
    if (cb)
        WideCharToMultiByte(CP_ACP, 0, pwszList, cch, pszList, cb, DefaultChar(), nullptr);
    return pszList;
}

const char* IdentityText(const char* pszText)
{
    return pszText;
}
