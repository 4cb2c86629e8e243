// Resource strings, text substitutions and small text helpers.
#include "util.h"

#include <stdio.h>
#include <string.h>

#include "NyxBase.h"
#include "dbcs.h"
#include "util_internal.h"
#include "zorbassert.h"

namespace {

// The table used when ApplyTextSubstitutions gets null. Only the pointer is kept, so the table
// must outlive its use here.
const TextSubstitution* g_pSubstitutions;

// The position of pszSought in pszText at a character boundary, or null.
char* FindAtCharStart(char* pszText, const char* pszSought, size_t cchSought)
{
    for (char* p = pszText; *p; p++) {
        if (strncmp(p, pszSought, cchSought) == 0)
            return p;
        // Stepping over the trail byte keeps a match from starting inside a double-byte character;
        // the p[1] test keeps a lone lead byte at the end from carrying the scan past the NUL.
        if (DbcsIsLeadByte(*p) && p[1])
            p++;
    }
    return nullptr;
}

// Bytes of the character at p: 2 for a lead byte followed by its trail byte.
int CharBytes(const char* p)
{
    return DbcsIsLeadByte(*p) && p[1] ? 2 : 1;
}

}  // namespace

// The block is zero-filled, at least one byte long, and released with delete[]. Callers such as
// StrDupN and DoubleChar leave the last byte unwritten and rely on it as the NUL.
char* NewTextBlock(size_t cb)
{
    return new char[cb ? cb : 1]();
}

void SetTextSubstitutions(const TextSubstitution* pTable)
{
    g_pSubstitutions = pTable;
}

// Works in place, one pair after another, so later pairs also see text put in by earlier ones. The
// table ends at a null pszText, and cbBuf is the size of the whole buffer, NUL included.
void ApplyTextSubstitutions(char* pszText, int cbBuf, const TextSubstitution* pTable)
{
    if (!pTable)
        pTable = g_pSubstitutions;
    if (!pTable || !pszText || cbBuf <= 0)
        return;
    for (const TextSubstitution* pPair = pTable; pPair->pszText; pPair++) {
        size_t cchOld = strlen(pPair->pszText);
        if (cchOld == 0)
            continue;
        const char* pszNew = pPair->pszReplacement ? pPair->pszReplacement : "";
        size_t cchNew = strlen(pszNew);
        char* pScan = pszText;
        while (char* pHit = FindAtCharStart(pScan, pPair->pszText, cchOld)) {
            size_t cchText = strlen(pszText);
            // With "abcd" in a 6-byte buffer, putting "xyz" for "b" gives 4 - 1 + 3 = 6
            // characters, which leaves no room for the NUL, so that hit stays as it is.
            if (cchText - cchOld + cchNew >= static_cast<size_t>(cbBuf)) {
                pScan = pHit + cchOld;  // does not fit: leave this one, look further
                continue;
            }
            // The tail moves first, with its NUL, because the new text may overwrite its start;
            // the ranges can overlap, hence memmove.
            memmove(pHit + cchNew, pHit + cchOld, strlen(pHit + cchOld) + 1);
            memcpy(pHit, pszNew, cchNew);
            // Going on behind the new text keeps a replacement that contains the sought text from
            // being replaced again without end.
            pScan = pHit + cchNew;
        }
    }
}

// Loads string id; a string that fills the whole buffer may have been cut, which is a
// programming error of the caller's buffer size.
static char* LoadStringChecked(UINT id, char* pszBuf, int cchBuf, const char* pszCheck)
{
    ZORB_ASSERT(pszBuf && cchBuf > 1);
    int i = LoadStringA(GetResourceInstance(), id, pszBuf, cchBuf);
    // A string that cannot be loaded shows up as its number, such as "#6200".
    if (i <= 0)
        snprintf(pszBuf, cchBuf, "#%d", static_cast<int>(id));
    else
        ZORB_ASSERT_TEXT(i < cchBuf - 1, pszCheck);
    ApplyTextSubstitutions(pszBuf, cchBuf, nullptr);
    return pszBuf;
}

char* LoadStringBuf(UINT id, char* pszBuf, int cchBuf)
{
    return LoadStringChecked(id, pszBuf, cchBuf, "i < cchBuf");
}

char* LoadStringFormat(UINT id, char* pszBuf, int cchBuf)
{
    return LoadStringChecked(id, pszBuf, cchBuf, "i < _tsizeof (buf)");
}

// The text lies in the calling thread's scratch area and lasts until the next call on that thread.
// TransportName writes behind it in the same area, so one result of each can be held together.
const char* LoadStringTemp(UINT id)
{
    return LoadStringBuf(id, UtilThreadArea(), UTIL_LOADSTRING_TEMP_SIZE);
}

// Unlike LoadStringBuf, this does not assert when the text fills the buffer. The default text goes
// through the substitutions too.
char* LoadStringDefault(UINT id, const char* pszDefault, char* pszBuf, int cchBuf)
{
    if (LoadStringA(GetResourceInstance(), id, pszBuf, cchBuf) <= 0)
        SafeCopy(pszDefault, pszBuf, cchBuf);
    ApplyTextSubstitutions(pszBuf, cchBuf, nullptr);
    return pszBuf;
}

// nLimit counts bytes with the NUL: a limit of 4 turns "abcdef" into "abc". Zero or less means no
// limit. The caller releases the copy with delete[].
char* StrDupN(const char* pszText, int nLimit)
{
    if (!pszText)
        return nullptr;
    size_t cb = strlen(pszText) + 1;
    if (nLimit > 0 && static_cast<size_t>(nLimit) < cb)
        cb = nLimit;
    char* pszCopy = NewTextBlock(cb);
    memcpy(pszCopy, pszText, cb - 1);
    return pszCopy;
}

char* ExpandEnvDup(const char* pszText)
{
    if (!pszText)
        return nullptr;
    DWORD cch = ExpandEnvironmentStringsA(pszText, nullptr, 0);
    if (cch) {
        char* pszExpanded = NewTextBlock(cch + 1);
        DWORD n = ExpandEnvironmentStringsA(pszText, pszExpanded, cch + 1);
        // The environment can grow between the two calls; a result that no longer fits is dropped
        // and the caller gets a copy of the unexpanded text.
        if (n && n <= cch + 1)
            return pszExpanded;
        delete[] pszExpanded;
    }
    return StrDupN(pszText, 0);
}

const char* RectText(const RECT* pRect)
{
    // One buffer serves every thread, and the next call overwrites it.
    static char s_szRect[80];
    snprintf(s_szRect, sizeof s_szRect, "left %d, top %d, right %d, bottom %d", static_cast<int>(pRect->left),
             static_cast<int>(pRect->top), static_cast<int>(pRect->right), static_cast<int>(pRect->bottom));
    return s_szRect;
}

const char* PointText(POINT pt)
{
    static char s_szPoint[40];
    snprintf(s_szPoint, sizeof s_szPoint, "x %d, y %d", static_cast<int>(pt.x), static_cast<int>(pt.y));
    return s_szPoint;
}

const char* TransportName(int nType)
{
    char* pszName = UtilThreadArea() + UTIL_LOADSTRING_TEMP_SIZE;
    const int cchName = UTIL_THREAD_AREA_SIZE - UTIL_LOADSTRING_TEMP_SIZE;
    switch (nType) {
    case 0:
        pszName[0] = 0;
        break;
    case 1:
        LoadStringDefault(6200, "IPX", pszName, cchName);
        break;
    case 2:
        LoadStringDefault(6201, "TCP/IP", pszName, cchName);
        break;
    case 3:
        LoadStringDefault(6210, "HTTP", pszName, cchName);
        break;
    case 99:
        LoadStringDefault(6209, "VNC", pszName, cchName);
        break;
    default: {
        // The prefix needs a buffer of its own, since snprintf must not read from the area it
        // writes. With the default text, type 8 gives "NetBIOS:2".
        char szNetBios[cchName];
        LoadStringDefault(6202, "NetBIOS", szNetBios, cchName);
        snprintf(pszName, cchName, "%s:%d", szNetBios, nType - 6);
        break;
    }
    }
    return pszName;
}

char* SystemErrorText(DWORD dwError)
{
    char* pszMessage = nullptr;
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, dwError,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&pszMessage), 0, nullptr);
    // The copy lets the caller use delete[], while the system's own buffer goes back through
    // LocalFree. An unknown error gives an empty string, not null.
    char* pszText = StrDupN(n && pszMessage ? pszMessage : "", 0);
    if (pszMessage)
        LocalFree(pszMessage);
    return pszText;
}

char* DoubleChar(const char* pszText, char** ppszOut, char ch)
{
    if (!pszText)
        pszText = "";
    size_t cchExtra = 0;
    for (const char* p = pszText; *p; p += CharBytes(p))
        if (*p == ch)
            cchExtra++;
    char* pszDoubled = NewTextBlock(strlen(pszText) + cchExtra + 1);
    char* q = pszDoubled;
    for (const char* p = pszText; *p;) {
        // A double-byte character is copied whole, so a trail byte equal to ch is not doubled.
        // Doubling a quote turns "a'b" into "a''b".
        int n = CharBytes(p);
        if (n == 1 && *p == ch)
            *q++ = ch;
        memcpy(q, p, n);
        q += n;
        p += n;
    }
    // Both ways out hand over the same block, so it is released once.
    if (ppszOut)
        *ppszOut = pszDoubled;
    return pszDoubled;
}

char* ReplaceCharsWithSpace(const char* pszText, const char* pszSet)
{
    if (!pszText)
        pszText = "";
    if (!pszSet)
        pszSet = "";
    char* pszOut = NewTextBlock(strlen(pszText) + 1);
    char* q = pszOut;
    for (const char* p = pszText; *p;) {
        int n = CharBytes(p);
        if (n == 1 && strchr(pszSet, *p)) {
            // Dropping the space at the start of the output or behind another space merges runs:
            // "a,,b" with the set "," becomes "a b".
            bool bDrop = q == pszOut || q[-1] == ' ' || (p[1] && p[2] == ' ');
            if (!bDrop)
                *q++ = ' ';
        } else {
            memcpy(q, p, n);
            q += n;
        }
        p += n;
    }
    return pszOut;
}

// Returns 0 for a match, as strcmp does. If the lengths agree but the text differs, pszText itself
// is changed before the second comparison: characters at positions 0, 2, 4 and so on that lie
// above 'H' go down by 16, so "Q1" becomes "A1". The change stays even when the result is no
// match.
int MatchesTextOrVariant(char* pszText, const char* pszExpected, const char* pszAlternative)
{
    if (pszAlternative && strcmp(pszText, pszAlternative) == 0)
        return 0;
    int result = strcmp(pszText, pszExpected);
    if (result == 0 || strlen(pszText) != strlen(pszExpected))
        return result;
    for (char* p = pszText; *p; p += 2) {
        if (*p > 'H')
            *p -= 16;
        if (!p[1])
            break;
    }
    return strcmp(pszText, pszExpected);
}

int LevelFromFlags(UINT flags)
{
    // The highest of the three bits wins: flags 6 give 3, not 2.
    if (flags & 4)
        return 3;
    if (flags & 2)
        return 2;
    return flags & 1;
}
