// The right-to-left layout switch.
#include "util.h"

#include <stdlib.h>
#include <string.h>

#include "RegKey.h"
#include "util_internal.h"

namespace {

// The configuration store's product key BRIXCTL in its two roots.
const char kMachineProductKey[] = "Software\\Halvorn\\BRIXCTL";
const char kUserProductKey[] = "Software\\Corvane Ltd\\BRIXCTL";
const char kForceRtlValue[] = "ForceRTL";

// Once IsRtlLayout has stored 0 or 1 here, the registry is not read again unless SetRtlLayout puts
// back a negative value.
int g_nRtlLayout = -1;  // -1 undecided

// 0 or 1 from a REG_DWORD or a decimal text; -1 for anything else.
int ReadForceRtlAt(HKEY hRoot, const char* pszPath)
{
    if (!pszPath)
        return -1;
    char data[32] = {};
    DWORD dwType = REG_NONE;
    // The last byte of the zero-filled buffer is held back, so stored text that lacks its NUL
    // still ends before strtol reads it.
    DWORD cbData = sizeof data - 1;
    if (RegistryKey::QueryValueAt(hRoot, pszPath, kForceRtlValue, &dwType, data, &cbData) != ERROR_SUCCESS)
        return -1;
    long value = -1;
    if (dwType == REG_DWORD && cbData == sizeof(DWORD)) {
        DWORD dwValue;
        memcpy(&dwValue, data, sizeof dwValue);
        value = dwValue <= 1 ? static_cast<long>(dwValue) : -1;
    } else if (dwType == REG_SZ || dwType == REG_EXPAND_SZ) {
        char* pEnd = nullptr;
        value = strtol(data, &pEnd, 10);
        // Empty text stops at its start and "1x" leaves a rest; both count as no setting.
        if (pEnd == data || *pEnd)
            value = -1;
    }
    return value == 0 || value == 1 ? static_cast<int>(value) : -1;
}

}  // namespace

int ReadForceRtlSetting(const char* pszMachinePath, const char* pszUserPath)
{
    int value = ReadForceRtlAt(HKEY_LOCAL_MACHINE, pszMachinePath);
    // The machine setting wins even when it is 0; the user's is read only when the machine gives
    // -1.
    return value >= 0 ? value : ReadForceRtlAt(HKEY_CURRENT_USER, pszUserPath);
}

int GetForceRtlSetting()
{
    return ReadForceRtlSetting(kMachineProductKey, kUserProductKey);
}

// On the NT platform this needs major version 5 or later, on the Windows 9x platform a nonzero
// minor version: 4.10 passes, 4.0 does not.
bool IsRtlSystem(LANGID langSystem, const OSVERSIONINFOA* pVersion)
{
    WORD primary = PRIMARYLANGID(langSystem);
    if (primary != LANG_ARABIC && primary != LANG_HEBREW)
        return false;
    if (pVersion->dwPlatformId == VER_PLATFORM_WIN32_NT)
        return pVersion->dwMajorVersion >= 5;
    return pVersion->dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && pVersion->dwMinorVersion != 0;
}

void SetRtlLayout(int value)
{
    g_nRtlLayout = value < 0 ? -1 : (value ? 1 : 0);
}

bool IsRtlLayout()
{
    if (g_nRtlLayout < 0) {
        int value = GetForceRtlSetting();
        // The language decides only when neither root has a usable value, so a stored 0 keeps an
        // Arabic system left to right.
        if (value < 0)
            value = IsRtlSystem(GetSystemDefaultLangID(), UtilWindowsVersion()) ? 1 : 0;
        g_nRtlLayout = value;
    }
    return g_nRtlLayout == 1;
}
