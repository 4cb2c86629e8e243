// The configuration store's choice of root hive and product key path, and the migration
// of a product's machine-wide configurations into the user's hive.
#include "Config.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "TraceClient.h"
#include "ZorbString.h"
#include "dbcs.h"
#include "util.h"

namespace {

// Both bases are joined with the product key to form the default paths. The machine base also
// forms the path in the VirtualStore, so the two places have to stay in step.
const char kMachineBase[] = "Software\\Halvorn";
const char kUserBase[] = "Software\\Corvane Ltd";

// A configuration without a stored id yields 0. Registry value names ignore case, so this finds
// the same value as the "General\ProductID" read in EnumConfigs.
int ConfigProductId(HKEY hConfigList, const char* pszConfig)
{
    return RegistryKey::ReadIntAt(hConfigList, pszConfig, "General\\ProductId", 0);
}

// Whether ConfigList below the path holds a configuration of this program's product.
bool HasConfigOfProduct(HKEY hRoot, const char* pszPath)
{
    RegistryKey list;
    std::string path = std::string(pszPath) + "\\ConfigList";
    // A list that cannot be opened counts as holding no configuration, which lets ChooseRoot go on
    // to the migration.
    if (list.Open(hRoot, path.c_str(), KEY_READ))
        return false;
    ZorbString nsName;
    for (DWORD i = 0; list.EnumKeyName(i, nsName) == ERROR_SUCCESS; ++i)
        if (ConfigProductId(list, nsName.GetText()) == GetProductId())
            return true;
    return false;
}

// Copies the configurations of this program's product from the list at hRoot\pszFromList
// into hToList under the same names. Returns how many were copied.
int CopyConfigsOfProduct(HKEY hRoot, const char* pszFromList, HKEY hToList)
{
    RegistryKey from;
    if (from.Open(hRoot, pszFromList, KEY_READ))
        return 0;
    int nCopied = 0;
    ZorbString nsName;
    for (DWORD i = 0; from.EnumKeyName(i, nsName) == ERROR_SUCCESS; ++i) {
        if (ConfigProductId(from, nsName.GetText()) != GetProductId())
            continue;
        RegistryKey source, dest;
        // A configuration that cannot be opened or created is left out without ending the loop, so
        // one refusal does not hold up the others.
        if (source.Open(from, nsName.GetText(), KEY_READ) || dest.Create(hToList, nsName.GetText()))
            continue;
        if (ConfigStore::CopyKeyTree(source, dest))
            ++nCopied;
        else
            TracePrintf("ConfigStore::Migrate - could not copy %s\n", nsName.GetText());
    }
    return nCopied;
}

// Only configurations are brought over, not the CurrConfig value. The user's keys are created even
// if nothing is found to copy; ChooseRoot then still finds no configuration of the product and
// tries the migration again for the next store.
void MigrateToUser(const char* pszMachinePath, const char* pszUserPath, const char* pszProductKey)
{
    RegistryKey user, userList;
    if (user.Create(HKEY_CURRENT_USER, pszUserPath, KEY_READ | KEY_WRITE))
        return;
    if (userList.Create(user, "ConfigList", KEY_READ | KEY_WRITE))
        return;
    std::string from = std::string(pszMachinePath) + "\\ConfigList";
    // The VirtualStore is consulted only when the machine's list yielded nothing, and only from
    // Windows 6.0 on, the version that introduced this redirection.
    if (CopyConfigsOfProduct(HKEY_LOCAL_MACHINE, from.c_str(), userList) || !IsNTVersionAtLeast(6, 0, 0))
        return;
    // Older programs that wrote HKLM without the right were redirected to the user's store.
    char szVirtual[MAX_PATH];
    snprintf(szVirtual, sizeof szVirtual, "Software\\Classes\\VirtualStore\\MACHINE\\%s\\%s\\ConfigList", kMachineBase,
             pszProductKey);
    CopyConfigsOfProduct(HKEY_CURRENT_USER, szVirtual, userList);
}

// The destination must hold MAX_PATH characters, since its size is not passed. A longer path is
// cut and still ends with a NUL.
void CopyPath(char* pszDest, const char* pszPath)
{
    snprintf(pszDest, MAX_PATH, "%s", pszPath);
}

}  // namespace

// Sets m_hRoot and m_szProductPath on every way out. The order is the force flag, then the
// machine's ZorbUseHKLM value, then the user's hive. The force flag is tested first, so such a
// store does not read the value at all.
DWORD ConfigStore::ChooseRoot(const char* pszProductKey)
{
    char szMachine[MAX_PATH], szUser[MAX_PATH];
    snprintf(szMachine, sizeof szMachine, "%s\\%s", kMachineBase, pszProductKey);
    snprintf(szUser, sizeof szUser, "%s\\%s", kUserBase, pszProductKey);
    if (m_dwFlags & CFG_FORCE_HKLM) {
        m_hRoot = HKEY_LOCAL_MACHINE;
        CopyPath(m_szProductPath, szMachine);
        return 0;
    }

    DWORD dwSetBits = 0;
    char szUse[260];
    DWORD cbUse = sizeof szUse;
    RegistryKey machine;
    if (machine.Open(HKEY_LOCAL_MACHINE, szMachine, KEY_READ) == ERROR_SUCCESS &&
        machine.GetStringBuf("ZorbUseHKLM", szUse, &cbUse) == ERROR_SUCCESS) {
        char szExpanded[MAX_PATH];
        DWORD cchExpanded = ExpandEnvironmentStringsA(szUse, szExpanded, sizeof szExpanded);
        // When expansion fails or the result does not fit, the unexpanded text is used instead.
        if (cchExpanded == 0 || cchExpanded > sizeof szExpanded)
            CopyPath(szExpanded, szUse);
        // The number is taken from the text before expansion, the path from the text after it. "1"
        // selects the machine root, "2" also makes the store volatile, and text that does not
        // start with a number gives 0.
        int nUse = atoi(szUse);
        if (nUse > 1)
            dwSetBits |= CFG_VOLATILE;
        // The comma is overwritten so that only the part before it is taken as root or path.
        // "HKCU\Software\Demo,R" leaves "HKCU\Software\Demo" and sets the volatile bit.
        if (char* pszComma = DbcsStrChr(szExpanded, ',')) {
            *pszComma = 0;
            if (pszComma[1] == 'R' || pszComma[1] == 'r')
                dwSetBits |= CFG_VOLATILE;
        }
        if (nUse != 0 || strcmp(szExpanded, ".") == 0) {
            m_hRoot = HKEY_LOCAL_MACHINE;
            CopyPath(m_szProductPath, szMachine);
            return dwSetBits | CFG_FORCE_HKLM;
        }
        HKEY hNamed = nullptr;
        const char* pszDefault = nullptr;
        if (_strnicmp(szExpanded, "HKLM", 4) == 0) {
            dwSetBits |= CFG_FORCE_HKLM;
            hNamed = HKEY_LOCAL_MACHINE;
            pszDefault = szMachine;
        } else if (_strnicmp(szExpanded, "HKCU", 4) == 0) {
            hNamed = HKEY_CURRENT_USER;
            pszDefault = szUser;
        }
        if (hNamed) {
            // Four characters are the hive name, and one backslash after it is optional.
            // "HKCU\Software\Demo" gives "Software\Demo", while "HKCU" or "HKCU\" alone takes the
            // default path of that hive.
            const char* pszRest = szExpanded + 4;
            if (*pszRest == '\\')
                ++pszRest;
            const char* pszPath = *pszRest ? pszRest : pszDefault;
            // This open only tests that the key exists and can be read; the local object is not
            // kept as the product key.
            RegistryKey named;
            if (named.Open(hNamed, pszPath, KEY_READ) == ERROR_SUCCESS) {
                m_hRoot = hNamed;
                CopyPath(m_szProductPath, pszPath);
                return dwSetBits;
            }
        }
    }

    // Migration is limited to a user who has no configuration of this product yet, so existing
    // user settings are not overwritten by the machine's.
    if (!HasConfigOfProduct(HKEY_CURRENT_USER, szUser))
        MigrateToUser(szMachine, szUser, pszProductKey);
    m_hRoot = HKEY_CURRENT_USER;
    CopyPath(m_szProductPath, szUser);
    return dwSetBits;
}

bool ConfigStore::CopyValues(HKEY hFrom, HKEY hTo)
{
    DWORD cchMaxName = 0, cbMaxData = 0;
    if (RegQueryInfoKeyA(hFrom, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cchMaxName, &cbMaxData,
                         nullptr, nullptr))
        return false;
    // The reported name length does not count the NUL, so the buffer needs at least one character
    // more.
    std::vector<char> name(cchMaxName + 2);
    std::vector<BYTE> data(cbMaxData > 2048 ? cbMaxData + 4 : 2048);
    for (DWORD i = 0;;) {
        DWORD cchName = (DWORD)name.size(), cbData = (DWORD)data.size(), dwType = 0;
        LONG err = RegEnumValueA(hFrom, i, name.data(), &cchName, nullptr, &dwType, data.data(), &cbData);
        if (err == ERROR_NO_MORE_ITEMS)
            return true;
        if (err == ERROR_MORE_DATA) {
            // Grown since the size was asked: make room and read the same value again.
            name.resize(name.size() * 2 + 256);
            // With a buffer of 2048, a value of 5000 bytes makes it 5004. If the data would have
            // fitted and only the name was too long, it grows to 4096.
            data.resize(cbData > data.size() ? cbData + 4 : data.size() * 2);
            continue;
        }
        if (err)
            return false;
        // Type and bytes pass through unchanged, unlike Enumerate, which turns values into text. A
        // value of the same name in hTo is replaced and others there stay; after a failure, the
        // values already written remain.
        err = RegSetValueExA(hTo, name.data(), 0, dwType, data.data(), cbData);
        if (err) {
            TracePrintf("ConfigStore::CopyValues - error %ld copying %s\n", err, name.data());
            return false;
        }
        ++i;
    }
}

bool ConfigStore::CopyKeyTree(HKEY hFrom, HKEY hTo)
{
    // Registry key names have at most 255 characters, so this buffer is large enough and needs no
    // retry.
    char szName[512];
    for (DWORD i = 0;; ++i) {
        DWORD cchName = sizeof szName;
        LONG err = RegEnumKeyExA(hFrom, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr);
        if (err == ERROR_NO_MORE_ITEMS)
            break;
        if (err)
            return false;
        RegistryKey source, dest;
        if (source.Open(hFrom, szName, KEY_READ) || dest.Create(hTo, szName))
            return false;
        if (!CopyKeyTree(source, dest))
            return false;
    }
    // The key's own values come last, so a failure in a subkey returns before any of them is
    // written.
    return CopyValues(hFrom, hTo);
}
