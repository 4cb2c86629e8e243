// The seams of AgentSeams.h that are plain functions: the desktop and session helpers and
// the reader of a pop-up's report. Each is the one place that calls into its unit.
#include "AgentSeams.h"

#include <wtsapi32.h>

#include <stdint.h>
#include <string.h>

#include <vector>

// ---- Desktop and session helpers -------------------------------------------------------

HANDLE AgentLoggedOnUserToken()
{
    // Seam: the desktop unit's logged-on user's token (first active session, else the shell's).
    HANDLE token = NULL;
    DWORD session = WTSGetActiveConsoleSessionId();
    if (session == 0xFFFFFFFF || !WTSQueryUserToken(session, &token))
        return NULL;
    return token;
}

bool AgentIsWindowsVersionAtLeast(DWORD major, DWORD minor, WORD servicePack)
{
    // Seam: the desktop unit's IsWindowsVersionAtLeast.
    OSVERSIONINFOEXA version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)))
        return false;
#pragma GCC diagnostic pop
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return false;
    if (version.dwMajorVersion != major)
        return version.dwMajorVersion > major;
    if (version.dwMinorVersion != minor)
        return version.dwMinorVersion > minor;
    return version.wServicePackMajor >= servicePack;
}

bool AgentGetFileVersion(DWORD* mostSignificant, DWORD* leastSignificant)
{
    // Seam: the desktop unit's GetFileVersion for the own program.
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0)
        return false;
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!GetFileVersionInfoA(path, 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &infoSize) || !info ||
        infoSize < sizeof *info)
        return false;
    *mostSignificant = info->dwFileVersionMS;
    *leastSignificant = info->dwFileVersionLS;
    return true;
}

// ---- Inter-process channel and data stream --------------------------------------------

bool ReadCopyDataReport(const COPYDATASTRUCT* data, CopyDataReport* report)
{
    // Seam: a read-only CDataStream over the block: int32, int32, text with its NUL.
    const size_t kIntegers = 2 * sizeof(int32_t);
    if (!data || !data->lpData || data->cbData <= kIntegers)
        return false;
    const char* bytes = static_cast<const char*>(data->lpData);
    const char* name = bytes + kIntegers;
    if (!memchr(name, '\0', data->cbData - kIntegers))
        return false;
    int32_t values[2];
    memcpy(values, bytes, sizeof values);
    report->messageId = values[0];
    report->value = values[1];
    report->userName = name;
    return true;
}
