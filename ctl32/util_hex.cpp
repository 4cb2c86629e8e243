// Hexadecimal texts: byte dumps and lists, single values, hardware addresses.
#include "util.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "product.h"
#include "util_internal.h"
#include "zorbassert.h"

namespace {

// Converts between bytes and hexadecimal text in both directions. List parsing splits its input in
// place at these separators, so the variant for constant text works on a copy and then fits the
// bytes to a fixed buffer. The dump and the list parser return new[] memory that the caller frees.
// The wake-up packet is filled from single digits instead, so its address may use any punctuation.
const char kHexListDelims[] = " ,;";

}  // namespace

int HexDigitValue(int ch)
{
    static const char kDigits[] = "0123456789ABCDEF";
    if (ch <= 0 || ch > 0xFF)
        return -1;  // strchr would find the NUL
    if (ch >= 'a' && ch <= 'z')
        ch -= 'a' - 'A';
    const char* p = strchr(kDigits, ch);
    return p ? static_cast<int>(p - kDigits) : -1;
}

// The same reading rule as the checksum line of the product strings file.
DWORD ParseHex(const char* pszText)
{
    return ParseHexChecksum(pszText);
}

char* HexDumpText(const BYTE* pBytes, int nCount)
{
    if (nCount < 0)
        nCount = 0;
    // A byte takes four characters with its separator, the last one two and the NUL: 0a and ff
    // give "0a, ff".
    char* p0 = new (std::nothrow) char[static_cast<size_t>(nCount) * 4 + 1]();
    ZORB_ASSERT(p0);
    char* p = p0;
    for (int i = 0; i < nCount; i++)
        p += sprintf(p, i + 1 < nCount ? "%02x, " : "%02x", pBytes[i]);
    return p0;
}

// Overwrites the separators in pszText with NULs, so the text must be writable and is cut up
// afterwards. "1 2 3" has 5 characters and gets 5 / 2 + 1 = 3 bytes, which is just enough.
BYTE* ParseHexList(char* pszText, int* pnCount)
{
    size_t cch = pszText ? strlen(pszText) : 0;
    // A number takes a digit and a separator, the last one no separator.
    BYTE* p0 = new (std::nothrow) BYTE[cch / 2 + 1]();
    ZORB_ASSERT(p0);
    int n = 0;
    char* p = pszText;
    while (p && *p) {
        p += strspn(p, kHexListDelims);
        if (!*p)
            break;
        char* pEnd = p + strcspn(p, kHexListDelims);
        // Saved before it is overwritten, as it tells whether more text follows. At the end, p
        // stays on the terminator instead of stepping past it.
        char cEnd = *pEnd;
        *pEnd = 0;
        p0[n++] = static_cast<BYTE>(ParseHex(p));
        p = cEnd ? pEnd + 1 : pEnd;
    }
    if (pnCount)
        *pnCount = n;
    return p0;
}

int ParseHexListInto(const char* pszText, BYTE* pBuf, int cbBuf)
{
    if (cbBuf <= 0)
        return 0;
    char* pszCopy = StrDupN(pszText ? pszText : "", 0);
    int n = 0;
    BYTE* pBytes = ParseHexList(pszCopy, &n);
    if (n > cbBuf)
        n = cbBuf;
    memcpy(pBuf, pBytes, n);
    // Surplus bytes were dropped above; unused room is zeroed here.
    memset(pBuf + n, 0, cbBuf - n);
    delete[] pBytes;
    delete[] pszCopy;
    return n;
}

int BuildWakeOnLanPacket(WakeOnLanPacket* pPacket, const char* pszAddress)
{
    BYTE address[6] = {};
    int nDigits = 0;
    for (const char* p = pszAddress ? pszAddress : ""; *p && nDigits < 12; p++) {
        int v = HexDigitValue(static_cast<unsigned char>(*p));
        if (v < 0)
            continue;
        // The first digit of a pair fills the high half: "1A" gives 0x10, then 0x1A. Characters
        // that are not digits are skipped without being counted, and missing digits leave zeros.
        address[nDigits / 2] |= static_cast<BYTE>(nDigits % 2 ? v : v << 4);
        nDigits++;
    }
    memset(pPacket->sync, 0xFF, sizeof pPacket->sync);
    for (auto& copy : pPacket->addresses)
        memcpy(copy, address, sizeof copy);
    return sizeof(WakeOnLanPacket);
}
