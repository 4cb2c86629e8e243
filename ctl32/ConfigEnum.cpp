// The configuration store's walks over its values and configurations: enumeration,
// copies, clearing, saving under a new name, and the list of configurations.
#include "Config.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "TraceClient.h"
#include "dbcs.h"
#include "zorbassert.h"

namespace {

// Splits "Section\Key" at its first backslash; false for a name without one.
bool SplitValueName(const char* pszName, std::string* pSection, const char** ppszKey)
{
    // In a double-byte code page the second byte of a character can equal the backslash code, so a
    // plain strchr could cut a character in half. "View\Font\Size" splits into section "View" and
    // key "Font\Size".
    const char* pszSlash = DbcsStrChr(pszName, '\\');
    if (!pszSlash)
        return false;
    pSection->assign(pszName, pszSlash - pszName);
    *ppszKey = pszSlash + 1;
    return true;
}

// Case is ignored, as the registry does for value names. A null filter lets every section through.
bool SectionMatches(const std::string& section, const char* pszFilter)
{
    return !pszFilter || DbcsStrICmp(section.c_str(), pszFilter) == 0;
}

}  // namespace

// The callback runs with this store's lock held. A 0 from it ends both walks at once, and the
// value it was just given is still counted in the result.
int ConfigStore::Enumerate(DWORD dwOptions, const char* pszSection, ConfigEnumProc pfnCallback, void* pUser)
{
    CSingleLock lock(&m_lock, true);
    int nDelivered = 0;
    std::string section;
    const char* pszKey;
    if (!(m_dwFlags & CFG_VOLATILE) && m_currConfig.IsOpen() && !(dwOptions & CFG_ENUM_NO_REGISTRY)) {
        DWORD cchMaxName = 0, cbMaxData = 0;
        RegQueryInfoKeyA(m_currConfig, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cchMaxName,
                         &cbMaxData, nullptr, nullptr);
        std::vector<char> name(cchMaxName + 2);
        std::vector<char> data(cbMaxData + 4);
        for (DWORD i = 0;;) {
            // RegEnumValueA overwrites both sizes, so they are set again before each call. Holding
            // back two bytes of the data buffer leaves room for the NUL that is appended below to
            // data stored without one.
            DWORD cchName = (DWORD)name.size(), cbData = (DWORD)data.size() - 2, dwType = 0;
            LONG err =
                RegEnumValueA(m_currConfig, i, name.data(), &cchName, nullptr, &dwType, (BYTE*)data.data(), &cbData);
            if (err == ERROR_MORE_DATA) {
                // The index stays where it is, so the same value is read again. If cbData comes
                // back as 100 for a buffer of 24, the buffer becomes 104; if it reports no more
                // than the buffer already has, the buffer doubles instead.
                name.resize(name.size() * 2 + 256);
                data.resize(cbData + 4 > data.size() ? cbData + 4 : data.size() * 2);
                continue;
            }
            if (err)
                break;
            ++i;
            if (!SplitValueName(name.data(), &section, &pszKey) || !SectionMatches(section, pszSection))
                continue;
            if (dwType == REG_DWORD && cbData == sizeof(DWORD)) {
                DWORD dwValue;
                memcpy(&dwValue, data.data(), sizeof dwValue);
                cbData = snprintf(data.data(), data.size(), "%lu", (unsigned long)dwValue) + 1;
            } else if (cbData == 0 || data[cbData - 1] != 0) {
                data[cbData++] = 0;
            }
            ++nDelivered;
            if (!pfnCallback(this, section.c_str(), pszKey, data.data(), (int)cbData, 1, pUser))
                return nDelivered;
        }
    }
    if (!(dwOptions & CFG_ENUM_NO_MEMORY)) {
        // The search starts at the first name not less than "Section\", which skips the names
        // sorted before it. Nothing stops the walk where the section ends; the filter in the loop
        // rejects what follows.
        MemoryLayer::const_iterator from =
            pszSection ? m_memory.lower_bound(std::string(pszSection) + '\\') : m_memory.begin();
        // The callback may change the memory layer, for example through SetString on this store,
        // and that could invalidate a map iterator. The loop therefore walks a copy.
        std::vector<std::pair<std::string, std::string>> copy(from, m_memory.cend());
        for (const auto& entry : copy) {
            if (!SplitValueName(entry.first.c_str(), &section, &pszKey) || !SectionMatches(section, pszSection))
                continue;
            ++nDelivered;
            if (!pfnCallback(this, section.c_str(), pszKey, entry.second.data(), (int)entry.second.size(), 1, pUser))
                return nDelivered;
        }
    }
    return nDelivered;
}

namespace {

struct CopyRequest {
    ConfigStore* pDest;
    bool bPersist;
    bool bOk;
};

// A refused value clears bOk but still returns 1, so the remaining values are copied. Neither way
// of copying raises an event.
int CopyOneValue(ConfigStore*, const char* pszSection, const char* pszKey, const void* pValue, int cbValue, int,
                 void* pUser)
{
    CopyRequest* pRequest = (CopyRequest*)pUser;
    DWORD dwFlags = pRequest->bPersist ? CFG_SET_NO_EVENT : CFG_SET_NO_EVENT | CFG_SET_MEMORY_ONLY;
    if (!pRequest->pDest->SetString(pszSection, pszKey, pValue, cbValue, dwFlags))
        pRequest->bOk = false;
    return 1;
}

}  // namespace

bool ConfigStore::CopyTo(ConfigStore* pDest, bool bPersist, const char* pszSection)
{
    CopyRequest request = {pDest, bPersist, true};
    // Enumerate delivers registry values before memory values, so where a name occurs in both, the
    // memory value is set last and is the one pDest keeps.
    Enumerate(0, pszSection, CopyOneValue, &request);
    return request.bOk;
}

bool ConfigStore::ClearAll()
{
    CSingleLock lock(&m_lock, true);
    m_memory.clear();
    // For a volatile or read-only store the work ends with the emptied memory layer: the registry
    // values stay, and the result is still true.
    if ((m_dwFlags & CFG_VOLATILE) || m_bReadOnly)
        return true;
    ZORB_ASSERT_TEXT(m_currConfig.IsOpen(), "hKey");
    DWORD cchMaxName = 0;
    RegQueryInfoKeyA(m_currConfig, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cchMaxName, nullptr,
                     nullptr, nullptr);
    std::vector<char> name(cchMaxName + 2);
    for (;;) {
        DWORD cchName = (DWORD)name.size();
        // Index 0 is asked for on every pass because each deletion moves the remaining values
        // down; a rising index would skip values. The loop ends when none are left or at the first
        // error, with the values deleted so far gone.
        LONG err = RegEnumValueA(m_currConfig, 0, name.data(), &cchName, nullptr, nullptr, nullptr, nullptr);
        if (err == ERROR_NO_MORE_ITEMS)
            return true;
        if (err == ERROR_MORE_DATA) {
            name.resize(name.size() * 2 + 256);
            continue;
        }
        if (!err)
            err = RegDeleteValueA(m_currConfig, name.data());
        if (err) {
            TracePrintf("ConfigStore::ClearAll - error %ld in %s\n", err, m_szConfigName);
            return false;
        }
    }
}

bool ConfigStore::SaveConfigAs(const char* pszName, bool bRemember)
{
    AssertNotVolatile();
    CSingleLock lock(&m_lock, true);
    if (m_bReadOnly || !m_configList.IsOpen() || !m_currConfig.IsOpen())
        return false;
    // A longer name would not fit m_szConfigName, which holds 63 characters and the NUL.
    if (strlen(pszName) > (size_t)kMaxConfigName)
        return false;
    RegistryKey key;
    DWORD dwDisposition = 0;
    if (CreateForWrite(key, m_configList, pszName, KEY_READ | KEY_WRITE, &dwDisposition))
        return false;
    // Creating a key that exists merely opens it, so the disposition tells the two apart. Leaving
    // here keeps an existing configuration untouched.
    if (dwDisposition != REG_CREATED_NEW_KEY)
        return false;
    // Only the registry values of the current configuration are copied; the memory layer takes no
    // part.
    if (!CopyValues(m_currConfig, key)) {
        // The handle is closed before the half-filled key is deleted, so that this function no
        // longer holds it open.
        key.Close();
        m_configList.DeleteTree(pszName);
        return false;
    }
    key.Close();
    return SelectConfig(pszName, false, false, bRemember) != nullptr;
}

bool ConfigStore::DeleteConfig(const char* pszName)
{
    AssertNotVolatile();
    CSingleLock lock(&m_lock, true);
    // The current configuration is refused because m_currConfig refers to its key. The comparison
    // ignores case, as registry key names do.
    if (!m_configList.IsOpen() || DbcsStrICmp(pszName, m_szConfigName) == 0)
        return false;
    return m_configList.DeleteTree(pszName) == ERROR_SUCCESS;
}

const char* ConfigStore::EnumConfigNames(int nIndex)
{
    AssertNotVolatile();
    CSingleLock lock(&m_lock, true);
    if (!m_configList.IsOpen())
        return nullptr;
    DWORD cchName = sizeof m_szEnumName;
    if (m_configList.EnumKey((DWORD)nIndex, m_szEnumName, &cchName))
        return nullptr;
    // The result points into the store's own buffer, and the next successful call overwrites it.
    // Copy the name if it has to last.
    return m_szEnumName;
}

const char* ConfigStore::EnumConfigs(int nIndex, int* pnProductId, bool* pbIsCurrent)
{
    CSingleLock lock(&m_lock, true);
    // The lock is already held here and is taken again inside; this works because a critical
    // section may be entered repeatedly by its owner.
    const char* pszName = EnumConfigNames(nIndex);
    if (!pszName)
        return nullptr;
    if (pnProductId)
        *pnProductId = RegistryKey::ReadIntAt(m_configList, pszName, "General\\ProductID", 0);
    if (pbIsCurrent) {
        // "Current" here means the configuration recorded as CurrConfig in the registry, which can
        // differ from the one this store has selected, m_szConfigName.
        char szCurrent[kMaxConfigName + 1];
        *pbIsCurrent = ReadCurrConfig(szCurrent, sizeof szCurrent) && DbcsStrICmp(szCurrent, pszName) == 0;
    }
    return pszName;
}

int ConfigStore::CountConfigsOfProduct(int nProductId, int* pnFirst)
{
    CSingleLock lock(&m_lock, true);
    int nCount = 0, nFirst = -1, nId = 0;
    // With product ids 5, 7, 7 and nProductId 7 the count is 2 and the first index 1. The index is
    // the one EnumConfigs takes, and adding or deleting configurations can shift it. A
    // configuration without an id reads as 0.
    for (int i = 0; EnumConfigs(i, &nId, nullptr); ++i) {
        if (nId != nProductId)
            continue;
        if (nFirst < 0)
            nFirst = i;
        ++nCount;
    }
    if (pnFirst)
        *pnFirst = nFirst;
    return nCount;
}

void ConfigStore::GetDefaultFont(bool bFlag, LOGFONTA* pFont)
{
    memset(pFont, 0, sizeof *pFont);
    // A negative height asks for the character height without the internal leading; a positive one
    // would mean the cell height.
    pFont->lfHeight = -12;
    pFont->lfWidth = 8;
    pFont->lfWeight = FW_NORMAL;
    pFont->lfQuality = PROOF_QUALITY;
    pFont->lfPitchAndFamily = FIXED_PITCH;
    strcpy(pFont->lfFaceName, "Terminal");
    if (bFlag) {
        pFont->lfCharSet = SHIFTJIS_CHARSET;
        return;
    }
    pFont->lfCharSet = OEM_CHARSET;
    // The system font's character set shows whether Windows runs in an East Asian language: 128 is
    // SHIFTJIS_CHARSET and 136 CHINESEBIG5_CHARSET. In that case the face and height change, while
    // the character set remains OEM_CHARSET.
    LOGFONTA system;
    if (GetObjectA(GetStockObject(SYSTEM_FONT), sizeof system, &system) && system.lfCharSet >= 128 &&
        system.lfCharSet <= 136) {
        strcpy(pFont->lfFaceName, "Courier");
        pFont->lfHeight = -15;
    }
}
