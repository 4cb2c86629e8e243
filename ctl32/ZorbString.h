// ZorbString: the library's byte string. A heap block of ANSI (possibly double-byte) text,
// always NUL-terminated, with its allocated size and its length kept beside it so that
// appending never scans the text. Growth is exact: a caller that appends many pieces
// reserves first.
//
// Every operation checks the object through IsA() and checks its arguments; a failed
// check is a programming error and ends the process through AssertFailed.
//
// Blocks handed out by Duplicate, ToWide, Detach, ZorbStrDup, WideToAnsiDup and
// AnsiToWideDup belong to the caller, who releases them with ZorbStringFree.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <wchar.h>

#include <deque>

class ZorbString {
public:
    class iterator {
    public:
        iterator() : m_ix(0), m_pString(nullptr) {}
        iterator(int ix, const ZorbString* pString) : m_ix(ix), m_pString(pString) {}
        char operator*() const { return m_pString->GetText()[m_ix]; }
        iterator& operator++()
        {
            ++m_ix;
            return *this;
        }
        iterator operator++(int)
        {
            iterator old = *this;
            ++m_ix;
            return old;
        }
        bool operator==(const iterator& rhs) const { return m_ix == rhs.m_ix && m_pString == rhs.m_pString; }
        bool operator!=(const iterator& rhs) const { return !(*this == rhs); }

    private:
        int m_ix;
        const ZorbString* m_pString;
    };

    ZorbString();
    ZorbString(const ZorbString& src);
    ZorbString(const char* pszSrc);
    explicit ZorbString(int nExtent);
    // Not virtual: the class is never deleted through a base.
    ~ZorbString();

    virtual bool IsA() const;

    // Access. GetText and GetBuffer are null only after Detach.
    const char* GetText() const { return m_pszBuffer; }
    char* GetBuffer() { return m_pszBuffer; }
    int Length() const { return m_nLength; }
    int Extent() const { return m_nExtent; }
    bool IsEmpty() const { return m_nLength == 0; }
    char operator[](int ix) const;
    void SetAt(int iAt, char c);
    // 0 for "", else the last character; a double-byte one as lead * 256 + trail.
    unsigned GetLastChar() const;
    char* Duplicate() const;
    char* Detach();
    wchar_t* ToWide() const;

    iterator begin() const { return iterator(0, this); }
    iterator end() const { return iterator(m_nLength, this); }

    // Assignment and appending.
    ZorbString& operator=(const ZorbString& rhs);
    ZorbString& operator=(const char* pszRhs);
    ZorbString& AssignWide(const wchar_t* pwszText);
    ZorbString& operator+=(const ZorbString& rhs);
    ZorbString& operator+=(const char* pszRhs);
    ZorbString& operator+=(char c);
    ZorbString& Append(const ZorbString& str);
    // cchLen bytes of pszStr, or all of it when cchLen is negative; null appends nothing.
    ZorbString& Append(const char* pszStr, int cchLen = -1);
    // Appends str after a "/" unless this text ends, or str begins, with "/" or "\".
    ZorbString& AppendPath(const ZorbString& str);

    // Comparison of the whole texts, byte by byte in the code page's multibyte order.
    bool operator==(const ZorbString& rhs) const;
    bool operator==(const char* rhs) const;
    bool operator!=(const ZorbString& rhs) const;
    bool operator!=(const char* rhs) const;
    bool Equals(const ZorbString& rhs) const;
    bool operator<(const ZorbString& rhs) const;
    bool StartsWith(const char* pszText) const;
    bool StartsWithNoCase(const char* pszText) const;
    bool EndsWith(const char* pszText) const;
    bool EndsWithNoCase(const char* pszText) const;
    // Whether pszText begins with this string's text.
    bool IsPrefixOf(const char* pszText) const;
    bool IsPrefixOfNoCase(const char* pszText) const;

    // Editing and searching. Indexes and counts are bytes.
    void Empty();
    void Insert(const char* pszStr, int iAt);
    void Delete(int iAt, int nUnits);
    const char* Find(const char* pszSub, int iAt = 0) const;
    // Replaces every occurrence of pszOld, compared ignoring case; returns the count.
    int Replace(const char* pszOld, const char* pszNew);
    void ReplaceChars(const ZorbString& nsChars, char c);
    void RemoveChars(const ZorbString& nsChars);
    bool ContainsAny(const ZorbString& nsChars) const;
    // Splits at the first of pszDelims; true when the prefix is not empty.
    bool Split(const char* pszDelims, ZorbString& nsPrefix, ZorbString& nsSuffix) const;
    // Bytes 1 to 32 are trimmed; bytes from 0x80 up never are.
    void TrimLeft();
    void TrimRight();
    void Trim();
    // Cuts a text of more than iLen characters to exactly iLen, the last ones pszTerm.
    void Truncate(int iLen, const char* pszTerm);
    // wvsprintfA formatting through a 1024-byte area; longer results are cut. Return the
    // formatted length.
    int Format(const char* pszFormat, ...) __attribute__((format(ms_printf, 2, 3)));
    int AppendFormat(const char* pszFormat, ...) __attribute__((format(ms_printf, 2, 3)));

    // Capacity.
    bool HasRoom(int nUnits) const;
    void Grow(int nUnits);
    void Reserve(int nUnits);
    static int CheckUnits(int nUnits);

private:
    const char* Text() const { return m_pszBuffer ? m_pszBuffer : ""; }
    bool PointsInto(const char* p) const;
    void AppendBytes(const char* p, int n);
    void SetLength(int nLength);
    int FormatAppend(bool bEmptyFirst, const char* pszFormat, va_list args);

    int m_nExtent;      // bytes allocated; 0 exactly when there is no block
    int m_nLength;      // bytes of text, the NUL not counted
    char* m_pszBuffer;  // owned heap block, or null after Detach
};

ZorbString operator+(const ZorbString& lhs, const ZorbString& rhs);
ZorbString operator+(const ZorbString& lhs, const char* rhs);
ZorbString operator+(const char* lhs, const ZorbString& rhs);

// One string per piece before each delimiter (empty pieces included) and the piece after
// the last delimiter when it is not empty.
void ZorbStringTokenize(const char* pszText, const char* pszDelims, std::deque<ZorbString>& tokens);

char* ZorbStrDup(const char* pszText);
void ZorbStringFree(void* pBlock);
char* WideToAnsiDup(const wchar_t* pwszText);
wchar_t* AnsiToWideDup(const char* pszText);
// The first character, lead byte * 256 + next byte for a double-byte one, both bytes
// taken as signed values.
int DbcsFirstChar(const char* pszText);
bool ZorbStringSelfTest();
