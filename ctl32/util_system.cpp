// Windows versions, libraries, the product's identity and small system wrappers.
#include "util.h"

#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ScopedHandle.h"
#include "NyxBase.h"
#include "TraceClient.h"
#include "dbcs.h"
#include "product.h"
#include "util_internal.h"
#include "zorbassert.h"

namespace {

// Marks the file names of the maker's special-edition builds; no module of this system
// carries it.
const char kSpecialEditionMarker[] = "_zxse";

// Document extensions of the two product lines, the same length so they swap in place.
struct ExtensionPair {
    const char* pszThisLine;
    const char* pszOtherLine;
};
const ExtensionPair kDocumentExtensions[] = {
    {".zbx", ".crx"},
    {".zbs", ".crs"},
};

// Ids from 20 up belong to the other product line; FixProductExtension and GetProductDisplayName
// both split at that number.
int g_nProductId;
char g_szDisplayName[64];

// A function of a library the program does not link, looked up by name.
template <typename Proc> Proc LibraryProc(const char* pszLibrary, const char* pszName)
{
    HMODULE hModule = GetModuleHandleA(pszLibrary);
    // A library loaded here is never released, because the returned function pointer has to stay
    // valid. A null result means that the library or the function is absent.
    if (!hModule)
        hModule = LoadLibraryA(pszLibrary);
    if (!hModule)
        return nullptr;
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, pszName)));
}

}  // namespace

// Loads from the system directory by full path, so the usual library search order does not apply
// to this name. The caller owns the module handle.
HMODULE LoadSystemLibrary(const char* pszName)
{
    char szPath[MAX_PATH];
    UINT n = GetSystemDirectoryA(szPath, sizeof szPath);
    // The path needs room for the backslash and the NUL besides both parts; a name that does not
    // fit gives NULL instead of a cut path.
    if (n == 0 || n + 1 + strlen(pszName) >= sizeof szPath)
        return NULL;
    lstrcatA(szPath, "\\");
    lstrcatA(szPath, pszName);
    return LoadLibraryExA(szPath, NULL, 0);
}

const OSVERSIONINFOA* UtilWindowsVersion()
{
    static OSVERSIONINFOA s_version;
    static LONG s_bRead;
    // The flag goes up after the whole structure is stored. Threads that arrive before that read
    // the version into their own local copy and store the same values.
    if (!s_bRead) {
        OSVERSIONINFOA version = {};
        version.dwOSVersionInfoSize = sizeof version;
        GetVersionExA(&version);
        s_version = version;
        InterlockedExchange(&s_bRead, 1);
    }
    return &s_version;
}

// The service pack counts only when major and minor are both equal: version 5.1 without any pack
// satisfies a request for 5.0 with pack 3. Platforms other than NT fail whatever their numbers.
bool VersionIsAtLeast(const OSVERSIONINFOA* pVersion, DWORD dwMajor, DWORD dwMinor, int nServicePack)
{
    if (pVersion->dwPlatformId != VER_PLATFORM_WIN32_NT)
        return false;
    if (pVersion->dwMajorVersion != dwMajor)
        return pVersion->dwMajorVersion > dwMajor;
    if (pVersion->dwMinorVersion != dwMinor)
        return pVersion->dwMinorVersion > dwMinor;
    if (nServicePack <= 0)
        return true;
    static const char kServicePack[] = "Service Pack";
    const size_t cchPrefix = sizeof kServicePack - 1;
    if (_strnicmp(pVersion->szCSDVersion, kServicePack, cchPrefix) != 0)
        return false;
    // For "Service Pack 3" atoi skips the blank and gives 3. A system without a pack has no such
    // text and has already failed above.
    return atoi(pVersion->szCSDVersion + cchPrefix) >= nServicePack;
}

bool IsNTVersionAtLeast(DWORD dwMajor, DWORD dwMinor, int nServicePack)
{
    return VersionIsAtLeast(UtilWindowsVersion(), dwMajor, dwMinor, nServicePack);
}

bool IsNT350OrLater()
{
    return IsNTVersionAtLeast(3, 50, 0);
}

bool IsNT3()
{
    return UtilWindowsVersion()->dwMajorVersion == 3;
}

// The major version is in the low byte and the minor in the high byte, so 2.0 is 2 but 1.1 is 257.
// The results cannot be ranked by size; 0 means neither library loads.
int GetWinsockVersion()
{
    if (ModuleHandle(LoadLibraryA("WS2_32.DLL")).IsValid())
        return 2;
    if (ModuleHandle(LoadLibraryA("WSOCK32.DLL")).IsValid())
        return MAKEWORD(1, 1);
    return 0;
}

// The two outputs are written only on success, so a caller that ignores the result must set them
// first. A library that does not export DllGetVersion counts as a failure.
bool GetDllVersion(const char* pszLibrary, DWORD* pdwMajorVer, DWORD* pdwMinorVer)
{
    ZORB_ASSERT(pdwMajorVer);
    ZORB_ASSERT(pdwMinorVer);
    ModuleHandle hModule(LoadLibraryA(pszLibrary));
    if (!hModule.IsValid())
        return false;
    bool bOk = false;
    DLLGETVERSIONPROC pfnGetVersion =
        reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, "DllGetVersion")));
    if (pfnGetVersion) {
        DLLVERSIONINFO info = {};
        // DllGetVersion tells by cbSize which form of the structure it was given, so this must be
        // set before the call.
        info.cbSize = sizeof info;
        if (SUCCEEDED(pfnGetVersion(&info))) {
            *pdwMajorVer = info.dwMajorVersion;
            *pdwMinorVer = info.dwMinorVersion;
            bOk = true;
        }
    }
    return bOk;
}

DWORD GetShellVersion()
{
    static DWORD s_dwVersion;
    if (!s_dwVersion) {
        DWORD dwMajor = 0, dwMinor = 0;
        // The minor version is in the high word: 4.72 gives 72 * 65536 + 4 = 4718596. The fallback
        // is nonzero, so a failed lookup is remembered as well and not repeated.
        s_dwVersion = GetDllVersion("shell32.dll", &dwMajor, &dwMinor) ? dwMinor * 65536 + dwMajor : 1024;
    }
    return s_dwVersion;
}

bool IsSpecialEditionModule()
{
    static int s_nSpecial = -1;
    if (s_nSpecial < 0) {
        char szModule[MAX_PATH] = "";
        GetModuleFileNameA(GetModuleInstance(), szModule, sizeof szModule);
        // The search covers the full path, so a folder name with the marker counts too. The answer
        // is kept for the life of the process.
        s_nSpecial = StrIStr(szModule, kSpecialEditionMarker) ? 1 : 0;
    }
    return s_nSpecial == 1;
}

void SetProductId(int id)
{
    g_nProductId = id;
}

int GetProductId()
{
    return g_nProductId;
}

// Null or an empty name clears the stored one, and GetProductDisplayName then falls back to a
// product string chosen by the product id.
void SetProductDisplayName(const char* pszName)
{
    SafeCopy(pszName ? pszName : "", g_szDisplayName, sizeof g_szDisplayName);
}

const char* GetProductDisplayName()
{
    if (g_szDisplayName[0])
        return g_szDisplayName;
    return GetProductString(g_nProductId >= 20 ? PS_OTHER_PRODUCT : PS_COMPANY);
}

bool FixProductExtension(char* pszFileName)
{
    if (!pszFileName)
        return false;
    char* pszBase = DbcsStrRChr(pszFileName, '\\');
    // Searching from the last backslash keeps a dot in a folder name from passing as the
    // extension: "dir.crx\file" is left alone.
    char* pszExtension = DbcsStrRChr(pszBase ? pszBase : pszFileName, '.');
    if (!pszExtension)
        return false;
    bool bOtherLine = g_nProductId >= 20;
    for (const ExtensionPair& pair : kDocumentExtensions) {
        // An id below 20 turns ".crx" into ".zbx", an id from 20 up does the reverse. A name that
        // already has the right extension is unchanged and gives false.
        const char* pszFrom = bOtherLine ? pair.pszThisLine : pair.pszOtherLine;
        const char* pszTo = bOtherLine ? pair.pszOtherLine : pair.pszThisLine;
        if (DbcsStrICmp(pszExtension, pszFrom) == 0) {
            strcpy(pszExtension, pszTo);
            return true;
        }
    }
    return false;
}

// Null when the function is missing, so callers must test the pointer. That outcome is remembered
// too, and the lookup is not repeated.
TrackMouseEventProc GetTrackMouseEvent()
{
    static TrackMouseEventProc s_pfnTrack;
    static LONG s_bLooked;
    if (!s_bLooked) {
        s_pfnTrack = LibraryProc<TrackMouseEventProc>("comctl32.dll", "_TrackMouseEvent");
        InterlockedExchange(&s_bLooked, 1);
    }
    return s_pfnTrack;
}

// One font is made on first success and shared by later callers, so none of them may delete it.
HFONT GetDialogFont()
{
    static HFONT s_hFont;
    if (s_hFont)
        return s_hFont;
    // gdi32 is not linked by every program of the library.
    typedef HGDIOBJ(WINAPI * GetStockObjectProc)(int);
    typedef int(WINAPI * GetObjectProc)(HANDLE, int, LPVOID);
    typedef HFONT(WINAPI * CreateFontIndirectProc)(const LOGFONTA*);
    GetStockObjectProc pfnGetStockObject = LibraryProc<GetStockObjectProc>("gdi32.dll", "GetStockObject");
    GetObjectProc pfnGetObject = LibraryProc<GetObjectProc>("gdi32.dll", "GetObjectA");
    CreateFontIndirectProc pfnCreateFont = LibraryProc<CreateFontIndirectProc>("gdi32.dll", "CreateFontIndirectA");

    // Only the character set is taken from the system font, so that the dialog font can show the
    // system's language. If the lookup fails, it stays 0, which is ANSI_CHARSET.
    LOGFONTA systemFont = {};
    if (pfnGetStockObject && pfnGetObject)
        pfnGetObject(pfnGetStockObject(SYSTEM_FONT), sizeof systemFont, &systemFont);
    LOGFONTA font = {};
    // A negative height asks for the character height without internal leading, here 12 units.
    font.lfHeight = -12;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = systemFont.lfCharSet;
    LoadStringDefault(6203, "MS Shell Dlg", font.lfFaceName, LF_FACESIZE);
    HFONT hFont = pfnCreateFont ? pfnCreateFont(&font) : nullptr;
    ZORB_ASSERT(hFont);
    // A failed creation stores null, so the next call tries again.
    s_hFont = hFont;
    return s_hFont;
}

BOOL CloseHandleChecked(HANDLE h)
{
    BOOL bOk = CloseHandle(h);
    // A failure on a null handle is returned but not traced.
    if (!bOk && h)
        TracePrintf("Error closing handle %x, e=%d\n", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(h)),
                    static_cast<int>(GetLastError()));
    return bOk;
}

// Null pBytes gives cb zero bytes, and cb 0 still gives a block of one byte. The caller releases
// it with delete[].
BYTE* MemDup(const void* pBytes, size_t cb)
{
    BYTE* pCopy = new BYTE[cb ? cb : 1]();
    if (pBytes && cb)
        memcpy(pCopy, pBytes, cb);
    return pCopy;
}

// Holds one record for the whole process: a non-null pRecord replaces it, null just returns it,
// and bRelease frees it. The pointer returned belongs to this function and dies at the next
// replacement or release.
BYTE* KeepRecord(const void* pRecord, size_t cbRecord, bool bRelease)
{
    static BYTE* s_pKept;
    if (bRelease) {
        delete[] s_pKept;
        s_pKept = nullptr;
        return nullptr;
    }
    if (pRecord) {
        // The copy is made before the old block goes, so pRecord may point into the kept record
        // itself.
        BYTE* pCopy = MemDup(pRecord, cbRecord);
        delete[] s_pKept;
        s_pKept = pCopy;
    }
    return s_pKept;
}

namespace {

// NULs a string value of that type must end with.
DWORD MissingNuls(DWORD dwType, const BYTE* pData, DWORD cbData)
{
    // A REG_MULTI_SZ list ends with two NULs: data ending in both needs 0, in one needs 1, and in
    // none, or empty data, needs 2.
    if (dwType == REG_MULTI_SZ) {
        if (cbData >= 2 && pData[cbData - 1] == 0 && pData[cbData - 2] == 0)
            return 0;
        return cbData >= 1 && pData[cbData - 1] == 0 ? 1 : 2;
    }
    return cbData >= 1 && pData[cbData - 1] == 0 ? 0 : 1;
}

bool IsStringType(DWORD dwType)
{
    return dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ;
}

}  // namespace

// Works as RegQueryValueExA does, but string values come back with their closing NULs even if they
// were stored without them, and the size reported includes those NULs.
LONG RegQueryValueTerminated(HKEY hKey, const char* pszValue, DWORD* pdwReserved, DWORD* pdwType, BYTE* pData,
                             DWORD* pcbData)
{
    DWORD dwType = REG_NONE;
    // Kept from before the query, which overwrites *pcbData with the size of the data.
    DWORD cbRoom = pcbData ? *pcbData : 0;
    LONG err = RegQueryValueExA(hKey, pszValue, pdwReserved, &dwType, pData, pcbData);
    if (pdwType)
        *pdwType = dwType;
    if (!pcbData || !IsStringType(dwType) || (err != ERROR_SUCCESS && err != ERROR_MORE_DATA))
        return err;

    if (err == ERROR_SUCCESS && pData) {
        DWORD dwMissing = MissingNuls(dwType, pData, *pcbData);
        // "abc" stored without a NUL fills a 3-byte buffer exactly: the size becomes 4 and the
        // caller gets ERROR_MORE_DATA, as for any buffer too small.
        if (*pcbData + dwMissing > cbRoom) {
            *pcbData += dwMissing;
            return ERROR_MORE_DATA;
        }
        memset(pData + *pcbData, 0, dwMissing);
        *pcbData += dwMissing;
        return ERROR_SUCCESS;
    }
    // A size query, or a buffer too small: the size needed once the NULs are added.
    DWORD cbValue = *pcbData;
    // The value is read into a block of our own, since only its last bytes tell how many NULs are
    // missing. If it changed in the meantime and this read fails, the largest possible addition is
    // reported.
    BYTE* pValue = new BYTE[cbValue ? cbValue : 1];
    DWORD cbRead = cbValue;
    DWORD dwReadType = REG_NONE;
    if (RegQueryValueExA(hKey, pszValue, nullptr, &dwReadType, pValue, &cbRead) == ERROR_SUCCESS &&
        dwReadType == dwType)
        *pcbData = cbRead + MissingNuls(dwType, pValue, cbRead);
    else
        *pcbData = cbValue + (dwType == REG_MULTI_SZ ? 2 : 1);
    delete[] pValue;
    return err;
}

HANDLE CreateEventNamed(SECURITY_ATTRIBUTES* pSecurity, BOOL bManualReset, BOOL bInitialState, const char* pszName,
                        const char* pszSourceFile, int nLine)
{
    // With a name of the caller's, joining an existing event is allowed, and GetLastError still
    // tells the caller about it.
    if (pszName)
        return CreateEventA(pSecurity, bManualReset, bInitialState, pszName);

    // Each pass takes a new number, so a second try never repeats the name of the first.
    static volatile LONG s_nCounter;
    const char* pszFile = pszSourceFile ? pszSourceFile : "";
    for (const char* p = pszFile; *p; p++)
        if (*p == '\\' || *p == '/')
            pszFile = p + 1;
    // The name only tells events apart in handle lists; a name another process already
    // uses (the same program running twice) must not join us to its event.
    for (int nTry = 0; nTry < 64; nTry++) {
        char szName[MAX_PATH];
        snprintf(szName, sizeof szName, "%s_L%d_%x", pszFile, nLine,
                 static_cast<unsigned>(InterlockedIncrement(&s_nCounter)));
        KernelHandle hEvent(CreateEventA(pSecurity, bManualReset, bInitialState, szName));
        // Read at once, before another call can change it: CreateEventA reports an existing event
        // through the error code even though it returns a handle.
        DWORD dwError = GetLastError();
        if (hEvent.IsValid() && dwError != ERROR_ALREADY_EXISTS)
            return hEvent.Detach();
        // ERROR_INVALID_HANDLE means that the name belongs to an object of another kind, so the
        // next number is worth a try.
        if (!hEvent.IsValid() && dwError != ERROR_INVALID_HANDLE)
            break;  // a failure the name did not cause
    }
    // Without a name the event still works and cannot be shared by accident.
    return CreateEventA(pSecurity, bManualReset, bInitialState, nullptr);
}
