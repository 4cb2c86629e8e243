// ZorbString: construction, access, assignment, appending, comparison and capacity.
#include "ZorbString.h"

#include <windows.h>
#include <limits.h>
#include <string.h>

#include "ZorbStringHeap.h"
#include "dbcs.h"
#include "zorbassert.h"

// Keeps a text in one owned heap block with its allocated size and its length beside it. The
// text-taking constructors size the block exactly, and assignment empties the string, keeping the
// block, then appends. Appending ends in AppendBytes, which calls Grow when HasRoom says no and
// closes the text through SetLength. Between calls the extent is at least the length plus one and
// a NUL stands at the length; the one other legal state, left by Detach, is no block with both
// numbers 0. Reading methods go through Text() or test the length first, so that state reads as an
// empty string.
ZorbString::ZorbString() : m_nExtent(1), m_nLength(0), m_pszBuffer(nullptr)
{
    m_pszBuffer = static_cast<char*>(ZorbStringAlloc(1));
    m_pszBuffer[0] = '\0';
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(IsEmpty(), "IsEmpty()");
}

// Copies the text but not spare capacity: the new extent is the source's length plus one. A
// detached source yields a one-byte block holding the NUL.
ZorbString::ZorbString(const ZorbString& src) : m_nExtent(0), m_nLength(0), m_pszBuffer(nullptr)
{
    int n = src.m_nLength;
    m_pszBuffer = static_cast<char*>(ZorbStringAlloc(static_cast<size_t>(CheckUnits(n)) + 1));
    m_nExtent = n + 1;
    memcpy(m_pszBuffer, src.Text(), n);
    SetLength(n);
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(*this == src, "*this==src");
}

ZorbString::ZorbString(const char* pszSrc) : m_nExtent(0), m_nLength(0), m_pszBuffer(nullptr)
{
    if (!pszSrc)
        pszSrc = "";
    size_t n = strlen(pszSrc);
    // The extent is an int that also counts the NUL, so the longest text is INT_MAX - 1 bytes.
    if (n >= INT_MAX)
        ZorbStringOutOfMemory(n);  // beyond what a string can hold
    m_pszBuffer = static_cast<char*>(ZorbStringAlloc(n + 1));
    m_nExtent = static_cast<int>(n) + 1;
    memcpy(m_pszBuffer, pszSrc, n);
    SetLength(static_cast<int>(n));
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(*this == pszSrc, "*this==pszSrc");
}

// Makes an empty string with room reserved. The extent includes the NUL, so 6 leaves room for 5
// bytes of text.
ZorbString::ZorbString(int nExtent) : m_nExtent(0), m_nLength(0), m_pszBuffer(nullptr)
{
    // The block always holds at least the NUL.
    int n = CheckUnits(nExtent) > 0 ? nExtent : 1;
    m_pszBuffer = static_cast<char*>(ZorbStringAlloc(n));
    m_nExtent = n;
    m_pszBuffer[0] = '\0';
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(IsEmpty(), "IsEmpty()");
}

ZorbString::~ZorbString()
{
    ZorbStringFree(m_pszBuffer);
}

// The invariant check behind the assertions. The order matters: the block and the length are
// proved consistent before the last line reads the byte at the length.
bool ZorbString::IsA() const
{
    if ((m_nExtent == 0) != (m_pszBuffer == nullptr))
        return false;
    // A negative length would make the NUL test below read before the block.
    if (m_nLength < 0)
        return false;
    // Both numbers 0 is the detached state and passes; otherwise the NUL must fit, so a length of
    // 5 needs an extent of 6 or more.
    if (!(m_nExtent == 0 && m_nLength == 0) && m_nExtent < m_nLength + 1)
        return false;
    return m_pszBuffer == nullptr || m_pszBuffer[m_nLength] == '\0';
}

// Tests against the whole allocation, not just the text, so a pointer to the NUL or into spare
// room also counts as our own.
bool ZorbString::PointsInto(const char* p) const
{
    return m_pszBuffer && p >= m_pszBuffer && p < m_pszBuffer + m_nExtent;
}

// Needs a block with an extent above nLength; callers make the room first, as nothing is checked
// here.
void ZorbString::SetLength(int nLength)
{
    m_nLength = nLength;
    m_pszBuffer[nLength] = '\0';
}

char ZorbString::operator[](int ix) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    // The index may equal the length, which reads the NUL; SetAt excludes that index so that the
    // NUL cannot be overwritten.
    ZORB_ASSERT_TEXT(ix >= 0 && ix <= m_nLength, "ix>=0 && ix<=m_nLength");
    return Text()[ix];
}

void ZorbString::SetAt(int iAt, char c)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(iAt >= 0 && iAt < Length(), "iAt>=0 && iAt<Length()");
    m_pszBuffer[iAt] = c;
}

unsigned ZorbString::GetLastChar() const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    return m_nLength == 0 ? 0 : DbcsLastChar(m_pszBuffer);
}

char* ZorbString::Duplicate() const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    return ZorbStrDup(Text());
}

// Hands the block to the caller. Clearing all three fields keeps IsA true and stops the destructor
// from freeing the block; a later append allocates a new one.
char* ZorbString::Detach()
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    char* pszBuffer = m_pszBuffer;
    m_pszBuffer = nullptr;
    m_nExtent = 0;
    m_nLength = 0;
    return pszBuffer;
}

wchar_t* ZorbString::ToWide() const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    return AnsiToWideDup(Text());
}

ZorbString& ZorbString::operator=(const ZorbString& rhs)
{
    ZORB_ASSERT_TEXT(rhs.IsA(), "rhs.IsA()");
    // Emptying would wipe the source when both are the same object.
    if (&rhs == this)
        return *this;
    Empty();
    return Append(rhs);
}

ZorbString& ZorbString::operator=(const char* pszRhs)
{
    ZORB_ASSERT_TEXT(pszRhs != NULL, "pszRhs!=NULL");
    if (PointsInto(pszRhs)) {
        // A piece of our own text: emptying first would destroy it.
        int n = static_cast<int>(strlen(pszRhs));
        // Source and target overlap. Assigning the tail at offset 2 of "abcdef" moves 4 bytes to
        // the front, and SetLength(4) ends the text after "cdef".
        memmove(m_pszBuffer, pszRhs, n);
        SetLength(n);
        ZORB_ASSERT_TEXT(IsA(), "IsA()");
        return *this;
    }
    Empty();
    return Append(pszRhs);
}

ZorbString& ZorbString::AssignWide(const wchar_t* pwszText)
{
    Empty();
    char* pszAnsi = WideToAnsiDup(pwszText);
    // The conversion returns null for null input or on failure; Append ignores null, so the string
    // is then left empty.
    Append(pszAnsi);
    ZorbStringFree(pszAnsi);
    return *this;
}

ZorbString& ZorbString::operator+=(const ZorbString& rhs)
{
    ZORB_ASSERT_TEXT(rhs.IsA(), "rhs.IsA()");
    return Append(rhs);
}

ZorbString& ZorbString::operator+=(const char* pszRhs)
{
    return Append(pszRhs);
}

ZorbString& ZorbString::operator+=(char c)
{
    // A NUL counted in the length would make it disagree with strlen on the same text.
    if (c == '\0')
        return *this;
    return Append(&c, 1);
}

ZorbString& ZorbString::Append(const ZorbString& str)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(str.IsA(), "str.IsA()");
    // str may be this object: AppendBytes finds its text again after growing.
    AppendBytes(str.Text(), str.m_nLength);
    return *this;
}

ZorbString& ZorbString::Append(const char* pszStr, int cchLen)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    if (!pszStr)
        return *this;
    ZORB_ASSERT_TEXT(cchLen <= 0 || cchLen <= (int)strlen(pszStr), "cchLen<=0 || cchLen<=(int) _tcslen(pszStr)");
    // Only a negative count means the whole text; 0 appends nothing.
    size_t n = cchLen < 0 ? strlen(pszStr) : static_cast<size_t>(cchLen);
    if (n >= INT_MAX)
        ZorbStringOutOfMemory(n);
    AppendBytes(pszStr, static_cast<int>(n));
    return *this;
}

// All appending ends here. Doubling "ab" with extent 3 needs 5 bytes, so Grow(2) reallocates to
// exactly 5 and the two bytes are copied to offset 2.
void ZorbString::AppendBytes(const char* p, int n)
{
    if (CheckUnits(n) == 0)
        return;
    bool bOwnText = PointsInto(p);
    // Growing may move the block and leave p dangling, so the position is remembered as an offset
    // beforehand.
    size_t offset = bOwnText ? static_cast<size_t>(p - m_pszBuffer) : 0;
    if (!HasRoom(n))
        Grow(n);
    if (bOwnText)
        p = m_pszBuffer + offset;
    memmove(m_pszBuffer + m_nLength, p, n);
    SetLength(m_nLength + n);
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
}

ZorbString& ZorbString::AppendPath(const ZorbString& str)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(str.IsA(), "str.IsA()");
    if (str.IsEmpty())
        return *this;
    // The last character, not the last byte: a trail byte may have the value of "\".
    unsigned last = GetLastChar();
    char first = str.m_pszBuffer[0];
    // "dir" and "file" give "dir/file". An empty string has last character 0 and so also gets the
    // separator: "" and "file" give "/file".
    if (last != '\\' && last != '/' && first != '\\' && first != '/')
        Append("/", 1);
    return Append(str);
}

bool ZorbString::operator==(const ZorbString& rhs) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(rhs.IsA(), "rhs.IsA()");
    return DbcsStrCmp(Text(), rhs.Text()) == 0;
}

bool ZorbString::operator==(const char* rhs) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(rhs != NULL, "rhs!=NULL");
    return DbcsStrCmp(Text(), rhs) == 0;
}

bool ZorbString::operator!=(const ZorbString& rhs) const
{
    return !(*this == rhs);
}

bool ZorbString::operator!=(const char* rhs) const
{
    return !(*this == rhs);
}

bool ZorbString::Equals(const ZorbString& rhs) const
{
    ZORB_ASSERT_TEXT(rhs.IsA(), "rhs.IsA()");
    return *this == rhs;
}

bool ZorbString::operator<(const ZorbString& rhs) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(rhs.IsA(), "rhs.IsA()");
    return DbcsStrCmp(Text(), rhs.Text()) < 0;
}

bool ZorbString::StartsWith(const char* pszText) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    size_t n = strlen(pszText);
    // The length test comes first so that memcmp stays inside our text. An empty pszText matches.
    return n <= static_cast<size_t>(m_nLength) && memcmp(Text(), pszText, n) == 0;
}

bool ZorbString::StartsWithNoCase(const char* pszText) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    return DbcsStrNICmp(Text(), pszText, DbcsCharCount(pszText)) == 0;
}

bool ZorbString::EndsWith(const char* pszText) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    size_t n = strlen(pszText);
    if (n > static_cast<size_t>(m_nLength))
        return false;
    const char* pszTail = Text() + m_nLength - n;
    // A match that begins on a trail byte is not a suffix of characters.
    return memcmp(pszTail, pszText, n) == 0 && DbcsLeadRunBefore(Text(), pszTail) % 2 == 0;
}

bool ZorbString::EndsWithNoCase(const char* pszText) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    size_t n = strlen(pszText);
    if (n > static_cast<size_t>(m_nLength))
        return false;
    // The tail is located by byte count, so a match must take as many bytes as pszText even though
    // case is ignored.
    const char* pszTail = Text() + m_nLength - n;
    return DbcsLeadRunBefore(Text(), pszTail) % 2 == 0 && DbcsStrNICmp(pszTail, pszText, DbcsCharCount(pszText)) == 0;
}

bool ZorbString::IsPrefixOf(const char* pszText) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    // strncmp stops at the NUL of a shorter pszText, so its length need not be known. An empty
    // string is a prefix of any text.
    return strncmp(pszText, Text(), m_nLength) == 0;
}

bool ZorbString::IsPrefixOfNoCase(const char* pszText) const
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    return DbcsStrNICmp(pszText, Text(), DbcsCharCount(Text())) == 0;
}

bool ZorbString::HasRoom(int nUnits) const
{
    ZORB_ASSERT_TEXT(nUnits >= 0, "nUnits>=0");
    // The sum is taken in 64 bits so that it cannot wrap near INT_MAX. With length 5 and extent 6,
    // 0 more bytes fit and 1 does not.
    return static_cast<long long>(m_nExtent) >= static_cast<long long>(m_nLength) + nUnits + 1;
}

// Adds nUnits to the extent, not to the length, so spare room is kept: extent 10 and Grow(8) give
// 18 whatever the length. Without a block one byte more is taken for the NUL, giving 9.
void ZorbString::Grow(int nUnits)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    ZORB_ASSERT_TEXT(nUnits >= 0, "nUnits>=0");
    long long _nBytes = static_cast<long long>(m_nExtent) + nUnits + (m_pszBuffer ? 0 : 1);
    if (_nBytes > INT_MAX)
        ZorbStringOutOfMemory(static_cast<size_t>(_nBytes));
    m_pszBuffer = static_cast<char*>(ZorbStringRealloc(m_pszBuffer, static_cast<size_t>(_nBytes)));
    m_nExtent = static_cast<int>(_nBytes);
    // A newly allocated block has no defined contents, so the NUL is written before the string is
    // used again.
    m_pszBuffer[m_nLength] = '\0';
    ZORB_ASSERT_TEXT(m_nExtent >= _nBytes, "m_nExtent>=_nBytes");
}

// Raises the total extent, NUL included, to nUnits and never shrinks it. From extent 6,
// Reserve(20) calls Grow(14); without a block it calls Grow(19), which adds the missing byte.
void ZorbString::Reserve(int nUnits)
{
    ZORB_ASSERT_TEXT(IsA(), "IsA()");
    if (m_nExtent < CheckUnits(nUnits)) {
        // Without a block, Grow adds one byte for the NUL itself.
        Grow(m_pszBuffer ? nUnits - m_nExtent : nUnits - 1);
    }
    ZORB_ASSERT_TEXT(Extent() >= nUnits, "Extent()>=nUnits");
}

// Returns its argument unchanged so that the check can sit inside an expression.
int ZorbString::CheckUnits(int nUnits)
{
    ZORB_ASSERT_TEXT(nUnits >= 0, "nUnits>=0");
    return nUnits;
}
