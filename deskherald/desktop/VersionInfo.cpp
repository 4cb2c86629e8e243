/*
 * Reads version facts about Windows and about program files. The two file queries share
 * ReadVersionInfo, which loads the whole version block, and then look up their entry in it with
 * VerQueryValue. The pointers that call returns lead into the block, so the results are copied out
 * before the vector goes away.
 */
#include "VersionInfo.h"

#include <stdio.h>

#include <vector>

#include "util.h"

namespace {

// The file's whole version information; empty when it has none.
std::vector<BYTE> ReadVersionInfo(const char* pszPath)
{
    char szOwn[MAX_PATH];
    if (!pszPath) {
        DWORD n = GetModuleFileNameA(NULL, szOwn, sizeof szOwn);
        // A result as large as the buffer means the path was cut, so it is not used.
        if (n == 0 || n >= sizeof szOwn)
            return std::vector<BYTE>();
        pszPath = szOwn;
    }
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeA(pszPath, &dwHandle);
    if (cb == 0)
        return std::vector<BYTE>();
    // Twice the announced size: some systems write more than they announce.
    std::vector<BYTE> info(2 * static_cast<size_t>(cb));
    if (!GetFileVersionInfoA(pszPath, 0, cb, info.data()))
        return std::vector<BYTE>();
    return info;
}

}  // namespace

bool IsWindowsVersionAtLeast(DWORD dwMajor, DWORD dwMinor, int nServicePack)
{
    return IsNTVersionAtLeast(dwMajor, dwMinor, nServicePack);
}

bool GetFileVersion(const char* pszPath, DWORD* pdwVersionMS, DWORD* pdwVersionLS)
{
    std::vector<BYTE> info = ReadVersionInfo(pszPath);
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT cb = 0;
    if (info.empty() || !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&pFixed), &cb) || !pFixed ||
        cb < sizeof *pFixed)
        return false;
    *pdwVersionMS = pFixed->dwFileVersionMS;
    *pdwVersionLS = pFixed->dwFileVersionLS;
    return true;
}

bool GetLegalCopyright(const char* pszPath, char* pszBuffer, int cchBuffer)
{
    std::vector<BYTE> info = ReadVersionInfo(pszPath);
    struct Translation {
        WORD wLanguage;
        WORD wCodePage;
    }* pList = nullptr;
    UINT cb = 0;
    if (info.empty() || cchBuffer <= 0 ||
        !VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pList), &cb))
        return false;
    // Each entry takes 4 bytes, so a cb of 8 gives two tries. Language 0x0409 with code page
    // 0x04b0 makes the key "\StringFileInfo\040904b0\LegalCopyright"; an entry without that string
    // passes on to the next.
    for (UINT i = 0; i < cb / sizeof *pList; ++i) {
        char szKey[64];
        snprintf(szKey, sizeof szKey, "\\StringFileInfo\\%04x%04x\\LegalCopyright", pList[i].wLanguage,
                 pList[i].wCodePage);
        char* pszText = nullptr;
        UINT cch = 0;
        if (VerQueryValueA(info.data(), szKey, reinterpret_cast<void**>(&pszText), &cch) && pszText) {
            CopyTextN(pszText, pszBuffer, cchBuffer);
            return true;
        }
    }
    return false;
}
