/*
 * Keeps the module handles and supplies a text checksum, size fitting and string helpers. The two
 * handles are the only state that lasts between calls, and no lock guards them; the resource
 * lookup falls back to the module lookup, which falls back to the image base. The rest works on
 * the caller's arguments alone.
 */
#include "NyxBase.h"

#include <string.h>

#include "dbcs.h"
#include "zorbassert.h"

// The image base of whichever module links this code.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
// Plain zero-initialised data: the TLS callback stores these before constructors run.
HINSTANCE g_hModuleInstance;
HINSTANCE g_hResourceInstance;
}  // namespace

void SetModuleInstances(HINSTANCE hModule, HINSTANCE hResource)
{
    if (hModule)
        g_hModuleInstance = hModule;
    if (hResource)
        g_hResourceInstance = hResource;
}

HINSTANCE GetModuleInstance()
{
    return g_hModuleInstance ? g_hModuleInstance : reinterpret_cast<HINSTANCE>(&__ImageBase);
}

HINSTANCE GetResourceInstance()
{
    return g_hResourceInstance ? g_hResourceInstance : GetModuleInstance();
}

namespace {
const WORD kChecksumTable[32] = {
    0x3A5C, 0x91E7, 0x4F0B, 0xC6D2, 0x1B89, 0xE473, 0x7D2E, 0x28F5, 0xB3A1, 0x5E6C, 0x0F97,
    0xA84D, 0x6C13, 0xD7BA, 0x8245, 0x39DE, 0xF168, 0x4A2F, 0x9CB6, 0x2705, 0xE58C, 0x7093,
    0xBB4A, 0x16E1, 0x63D8, 0xCE7F, 0x0526, 0x98BD, 0x5344, 0xAAEB, 0x3F72, 0xE019,
};

WORD RotateLeft16(WORD w)
{
    return static_cast<WORD>((w << 1) | (w >> 15));
}
}  // namespace

DWORD TextChecksum(const WORD* pwText, UINT nWords, DWORD dwRunning)
{
    // The count is tested before the pointer, so a null text with no words gives 1, not 0.
    nWords &= 0x7FFFFFFF;
    if (nWords == 0)
        return 1;
    if (!pwText)
        return 0;
    WORD lanes[2] = {LOWORD(dwRunning), HIWORD(dwRunning)};
    // Callers hand in byte buffers: read the words without assuming alignment.
    const BYTE* p = reinterpret_cast<const BYTE*>(pwText);
    for (UINT i = 0; i < nWords; ++i, p += 2) {
        WORD word = static_cast<WORD>(p[0] | (p[1] << 8));
        WORD& lane = lanes[i & 1];
        // Even-numbered words feed the low lane, odd ones the high lane, and the lane's old value
        // picks the table entry. From 0, a first word of 0 gives 0x3A5C, rotated to 0x74B8.
        lane = static_cast<WORD>(lane + (kChecksumTable[lane & 31] ^ word));
        lane = RotateLeft16(lane);
    }
    // Folds the high lane's top byte into its low byte: 0x1234 becomes 0x1226. This happens once
    // per call, so a text split over two calls can give another value than in one.
    WORD high = static_cast<WORD>((lanes[1] & 0xFF00) | (((lanes[1] >> 8) ^ lanes[1]) & 0xFF));
    DWORD result = MAKELONG(lanes[0], high);
    return result ? result : 1;
}

void FitSize(int nMaxWidth, int nMaxHeight, int* pnWidth, int* pnHeight)
{
    int w = *pnWidth, h = *pnHeight;
    // A wide size is scaled by width, a square or tall one by height: 640 x 480 in 100 x 100
    // becomes 100 x 75. Two zeros stay as they are.
    if (w != 0 && h < w) {
        *pnHeight = static_cast<int>(static_cast<LONGLONG>(nMaxWidth) * h / w);
        *pnWidth = nMaxWidth;
    } else if (h != 0) {
        *pnWidth = static_cast<int>(static_cast<LONGLONG>(nMaxHeight) * w / h);
        *pnHeight = nMaxHeight;
    }
}

bool SafeCopy(const char* pszSrc, char* pszDest, int cchDest)
{
    ZORB_ASSERT(pszSrc != 0);
    ZORB_ASSERT(pszDest != 0);
    ZORB_ASSERT(cchDest > 0);
    int room = cchDest - 1;
    int n = 0;
    while (pszSrc[n]) {
        // A lead byte right before the NUL counts as one byte, so the scan can't step over the
        // terminator.
        int len = (DbcsIsLeadByte(static_cast<unsigned char>(pszSrc[n])) && pszSrc[n + 1]) ? 2 : 1;
        if (n + len > room)
            break;
        n += len;
    }
    memcpy(pszDest, pszSrc, n);
    pszDest[n] = '\0';
    return pszSrc[n] != '\0';
}

bool HasPrefix(const char* pszPre, const char* pszText)
{
    ZORB_ASSERT(pszPre != 0);
    ZORB_ASSERT(pszText != 0);
    return strncmp(pszText, pszPre, strlen(pszPre)) == 0;
}

wchar_t* AnsiToWideOrNull(const char* pszText)
{
    if (!pszText)
        return nullptr;
    // Length -1 makes the count include the NUL.
    int cch = MultiByteToWideChar(CP_ACP, 0, pszText, -1, nullptr, 0);
    if (cch <= 0)
        return nullptr;
    wchar_t* pwsz = new wchar_t[cch];
    MultiByteToWideChar(CP_ACP, 0, pszText, -1, pwsz, cch);
    return pwsz;
}

wchar_t* WideDup(const wchar_t* pwszText)
{
    if (!pwszText)
        return nullptr;
    size_t cch = wcslen(pwszText) + 1;
    wchar_t* pwsz = new wchar_t[cch];
    memcpy(pwsz, pwszText, cch * sizeof(wchar_t));
    return pwsz;
}

const char* FindInMultiString(const char* pszList, const char* pszText)
{
    if (!pszList || !pszText)
        return nullptr;
    // An empty entry ends the list, so an empty pszText is never found.
    for (const char* p = pszList; *p; p += strlen(p) + 1) {
        if (strcmp(p, pszText) == 0)
            return p;
    }
    return nullptr;
}
