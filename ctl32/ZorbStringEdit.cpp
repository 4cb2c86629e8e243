// ZorbString: editing, searching, trimming and formatting.
#include "ZorbString.h"

#include <windows.h>
#include <string.h>

#include "dbcs.h"
#include "zorbassert.h"

namespace {

// Bytes of the character at p: 2 for a double-byte one, else 1.
inline int CharBytes(const char* p)
{
    return (DbcsIsLeadByte(*p) && p[1]) ? 2 : 1;
}

inline bool IsTrimmed(char c)
{
    unsigned char b = static_cast<unsigned char>(c);
    return b >= 1 && b <= 32;
}

}  // namespace

void ZorbString::Empty()
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    m_nLength = 0;
    if (m_pszBuffer)
        m_pszBuffer[0] = '\0';
    ZORB_ASSERT_TEXT(IsEmpty(), "IsEmpty()");
}

void ZorbString::Insert(const char* pszStr, int iAt)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(pszStr != NULL, "pszStr!=NULL");
    ZORB_ASSERT_TEXT(iAt >= 0, "iAt>=0");
    ZORB_ASSERT_TEXT(iAt <= m_nLength, "iAt<=m_nLength");
    if (PointsInto(pszStr)) {
        // Our own text moves while we make room: insert a copy of it.
        ZorbString copy(pszStr);
        Insert(copy.GetText(), iAt);
        return;
    }
    int n = static_cast<int>(strlen(pszStr));
    if (n == 0)
        return;
    if (!HasRoom(n))
        Grow(n);
    memmove(m_pszBuffer + iAt + n, m_pszBuffer + iAt, m_nLength - iAt + 1);
    memcpy(m_pszBuffer + iAt, pszStr, n);
    m_nLength += n;
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
}

void ZorbString::Delete(int iAt, int nUnits)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(iAt >= 0 && iAt < Length(), "iAt>=0 && iAt<Length()");
    ZORB_ASSERT_TEXT(nUnits >= 0, "nUnits>=0");
    ZORB_ASSERT_TEXT(iAt + nUnits <= Length(), "iAt+nUnits<=Length()");
    memmove(m_pszBuffer + iAt, m_pszBuffer + iAt + nUnits, m_nLength - iAt - nUnits + 1);
    m_nLength -= nUnits;
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
}

const char* ZorbString::Find(const char* pszSub, int iAt) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(pszSub != NULL, "pszSub!=NULL");
    ZORB_ASSERT_TEXT(iAt >= 0, "iAt>=0");
    ZORB_ASSERT_TEXT(iAt <= m_nLength, "iAt<=m_nLength");
    return DbcsStrStr(Text() + iAt, pszSub);
}

int ZorbString::Replace(const char* pszOld, const char* pszNew)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(pszOld != 0, "pszOld!=0");
    ZORB_ASSERT_TEXT(pszNew != 0, "pszNew!=0");
    if (PointsInto(pszOld) || PointsInto(pszNew)) {
        ZorbString oldCopy(pszOld), newCopy(pszNew);
        return Replace(oldCopy.GetText(), newCopy.GetText());
    }
    int n = static_cast<int>(strlen(pszOld));
    int m = static_cast<int>(strlen(pszNew));
    // An empty text occurs nowhere worth replacing.
    if (n == 0)
        return 0;
    // Compared over characters, so that a double-byte pszOld matches where it occurs.
    int nChars = DbcsCharCount(pszOld);
    int count = 0;
    for (int i = 0; i < m_nLength;) {
        if (DbcsStrNICmp(m_pszBuffer + i, pszOld, nChars) == 0) {
            Delete(i, n);
            Insert(pszNew, i);
            i += m;  // replaced text is not searched again
            ++count;
        } else {
            // Step over whole characters: a trail byte never starts a match.
            i += CharBytes(m_pszBuffer + i);
        }
    }
    return count;
}

void ZorbString::ReplaceChars(const ZorbString& nsChars, char c)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(nsChars.IsA(), "nsChars.IsA()");
    for (int i = 0; i < m_nLength;) {
        const char* hit = DbcsStrPbrk(m_pszBuffer + i, nsChars.Text());
        if (!hit)
            break;
        int at = static_cast<int>(hit - m_pszBuffer);
        // A double-byte character becomes the one byte c; leaving its trail byte behind
        // would make a different character of it.
        if (CharBytes(hit) == 2)
            Delete(at + 1, 1);
        m_pszBuffer[at] = c;
        i = at + 1;
    }
}

void ZorbString::RemoveChars(const ZorbString& nsChars)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(nsChars.IsA(), "nsChars.IsA()");
    for (int i = 0; i < m_nLength;) {
        const char* hit = DbcsStrPbrk(m_pszBuffer + i, nsChars.Text());
        if (!hit)
            break;
        i = static_cast<int>(hit - m_pszBuffer);
        Delete(i, CharBytes(hit));
    }
}

bool ZorbString::ContainsAny(const ZorbString& nsChars) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(nsChars.IsA(), "nsChars.IsA()");
    return DbcsStrPbrk(Text(), nsChars.Text()) != nullptr;
}

bool ZorbString::Split(const char* pszDelims, ZorbString& nsPrefix, ZorbString& nsSuffix) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(pszDelims != 0, "pszDelims!=0");
    ZORB_ASSERT_TEXT(nsPrefix.IsA(), "nsPrefix.IsA()");
    ZORB_ASSERT_TEXT(nsSuffix.IsA(), "nsSuffix.IsA()");
    if (&nsPrefix == this || &nsSuffix == this) {
        // Emptying the results would empty the text being split.
        ZorbString copy(*this);
        return copy.Split(pszDelims, nsPrefix, nsSuffix);
    }
    nsPrefix.Empty();
    nsSuffix.Empty();
    const char* pszText = Text();
    const char* hit = DbcsStrPbrk(pszText, pszDelims);
    if (hit) {
        nsPrefix.Append(pszText, static_cast<int>(hit - pszText));
        nsSuffix.Append(hit + CharBytes(hit));
    } else {
        nsPrefix.Append(pszText);
    }
    return !nsPrefix.IsEmpty();
}

void ZorbString::TrimLeft()
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    int n = 0;
    while (n < m_nLength && IsTrimmed(m_pszBuffer[n]))
        ++n;
    if (n > 0)
        Delete(0, n);
}

void ZorbString::TrimRight()
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    int n = m_nLength;
    while (n > 0 && IsTrimmed(m_pszBuffer[n - 1]))
        --n;
    if (n < m_nLength)
        SetLength(n);
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
}

void ZorbString::Trim()
{
    TrimRight();
    TrimLeft();
}

void ZorbString::Truncate(int iLen, const char* pszTerm)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    if (!pszTerm)
        pszTerm = "";
    int nTermChars = DbcsCharCount(pszTerm);
    ZORB_ASSERT_TEXT((size_t)iLen >= (size_t)nTermChars, "(size_t)iLen>=_tcsclen(pszTerm)");
    if (DbcsCharCount(Text()) <= iLen)
        return;
    int nKeep = CheckUnits(iLen - nTermChars);
    // Cut at a character boundary: the byte offset of character nKeep.
    int cut = 0;
    for (int ch = 0; ch < nKeep; ++ch)
        cut += CharBytes(m_pszBuffer + cut);
    SetLength(cut);
    Append(pszTerm);
}

int ZorbString::FormatAppend(bool bEmptyFirst, const char* pszFormat, va_list args)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    // wvsprintfA writes at most 1024 bytes with its NUL; the guard byte after the area
    // shows that it kept to that.
    char szArea[1024 + 1];
    char* pszBuffer = szArea;
    pszBuffer[0] = '\0';
    pszBuffer[1024] = '\0';
    int n = wvsprintfA(pszBuffer, pszFormat, args);
    ZORB_ASSERT_TEXT(pszBuffer[1024] == 0, "pszBuffer[1024]==0");
    // A cut result may be reported as 1024 although the NUL took the last byte.
    if (n < 0 || n > 1023)
        n = static_cast<int>(strlen(pszBuffer));
    // Emptied only now: the arguments may point into this string's own text.
    if (bEmptyFirst)
        Empty();
    Append(pszBuffer, n);
    return n;
}

int ZorbString::Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int n = FormatAppend(true, pszFormat, args);
    va_end(args);
    return n;
}

int ZorbString::AppendFormat(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int n = FormatAppend(false, pszFormat, args);
    va_end(args);
    return n;
}
