// Case-insensitive comparison, case mapping and tokenizing of double-byte texts. Only
// single-byte characters change case; a double-byte character compares as its two bytes.
#include "dbcs.h"

#include <mbstring.h>

namespace {

inline const unsigned char* Bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

inline int Signed(unsigned char b)
{
    return static_cast<signed char>(b);
}

inline unsigned char AsciiUpper(unsigned char b)
{
    return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

inline unsigned char AsciiLower(unsigned char b)
{
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

// One character of each text. Returns true with *result set when the comparison is
// decided here; otherwise advances both texts past the character.
bool CompareOneChar(const unsigned char*& a, const unsigned char*& b, int* result)
{
    if (DbcsIsLeadByte(*a)) {
        if (a[0] != b[0]) {
            *result = Signed(a[0]) - Signed(b[0]);
            return true;
        }
        if (a[1] != b[1]) {
            *result = Signed(a[1]) - Signed(b[1]);
            return true;
        }
        // A lead byte cut off by the terminator in both texts: equal, and nothing follows.
        if (a[1] == 0) {
            *result = 0;
            return true;
        }
        a += 2;
        b += 2;
        return false;
    }
    if (DbcsIsLeadByte(*b)) {
        *result = Signed(*a) - Signed(*b);
        return true;
    }
    unsigned char ua = AsciiUpper(*a), ub = AsciiUpper(*b);
    if (ua != ub) {
        *result = Signed(ua) - Signed(ub);
        return true;
    }
    ++a;
    ++b;
    return false;
}

char* MapSingleBytes(char* text, unsigned char (*map)(unsigned char))
{
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p;) {
        if (DbcsIsLeadByte(*p)) {
            if (!p[1])
                break;
            p += 2;
        } else {
            *p = map(*p);
            ++p;
        }
    }
    return text;
}

}  // namespace

int DbcsStrICmp(const char* a, const char* b)
{
    if (DbcsLeadByteCount() == 0)
        return _mbsicmp(Bytes(a), Bytes(b));
    const unsigned char* pa = Bytes(a);
    const unsigned char* pb = Bytes(b);
    int result;
    while (*pa && *pb)
        if (CompareOneChar(pa, pb, &result))
            return result;
    return Signed(*pa) - Signed(*pb);
}

int DbcsStrNICmp(const char* a, const char* b, size_t count)
{
    if (DbcsLeadByteCount() == 0)
        return _mbsnicmp(Bytes(a), Bytes(b), count);
    const unsigned char* pa = Bytes(a);
    const unsigned char* pb = Bytes(b);
    int result;
    for (; count > 0; --count) {
        if (!*pa || !*pb)
            return Signed(*pa) - Signed(*pb);
        if (CompareOneChar(pa, pb, &result))
            return result;
    }
    return 0;
}

char* DbcsStrUpr(char* text)
{
    if (DbcsLeadByteCount() == 0)
        return reinterpret_cast<char*>(_mbsupr(reinterpret_cast<unsigned char*>(text)));
    return MapSingleBytes(text, AsciiUpper);
}

char* DbcsStrLwr(char* text)
{
    if (DbcsLeadByteCount() == 0)
        return reinterpret_cast<char*>(_mbslwr(reinterpret_cast<unsigned char*>(text)));
    return MapSingleBytes(text, AsciiLower);
}

char* DbcsStrTok(char* text, const char* delims)
{
    DbcsEnsureLeadBytes();
    return reinterpret_cast<char*>(_mbstok(reinterpret_cast<unsigned char*>(text), Bytes(delims)));
}
