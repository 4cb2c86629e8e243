/*
 * Keeps settings in two layers: values held in memory, and below them the registry values of one
 * selected configuration. The constructor opens the product key and its ConfigList, and
 * SelectConfig then opens one configuration beneath that list. Reads ask the memory layer first,
 * then the registry; writes go to the registry, or to memory when the store is read-only or
 * volatile. The typed getters and setters all pass through the text forms of GetString and
 * SetString, which share m_lock. Changes are announced through the event manager, if there is one.
 */
#include "Config.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "EventManager.h"
#include "TraceClient.h"
#include "ZorbString.h"
#include "dbcs.h"
#include "util.h"
#include "zorbassert.h"
#include "zorbcallstack.h"

namespace {

// The backslash is part of one value name, not a subkey: "_debug" and "traceConfig" give the value
// "_debug\traceConfig" of the configuration's key. A null part counts as empty.
std::string ValueName(const char* pszSection, const char* pszKey)
{
    std::string name(pszSection ? pszSection : "");
    name += '\\';
    name += pszKey ? pszKey : "";
    return name;
}

// strtol with base 0; a number beyond the signed range (a REG_DWORD above 0x7FFFFFFF read
// as its decimal text) keeps its 32 bits instead of saturating.
int ParseInt(const char* pszText)
{
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for a new one.
    errno = 0;
    long n = strtol(pszText, nullptr, 0);
    // "4294967295" overflows the signed range and comes back from here as -1.
    if (errno == ERANGE)
        return (int)strtoul(pszText, nullptr, 0);
    return (int)n;
}

// Copies a memory-layer block into a caller's buffer, always leaving a NUL inside it.
int CopyBlock(const std::string& block, char* pszBuffer, int cbBuffer, DWORD dwFlags)
{
    int cbBlock = (int)block.size();
    bool bTerminated = cbBlock > 0 && block[cbBlock - 1] == 0;
    // The room needed counts a NUL even if the block lacks one. "abc" without a NUL needs 4; into
    // 3 bytes it becomes "ab" and a NUL, and the result is 4 with CFG_GET_STORED_LENGTH, else 3.
    // The caller guarantees a buffer of at least 1 byte.
    int cbNeeded = bTerminated ? cbBlock : cbBlock + 1;
    if (cbNeeded > cbBuffer) {
        memcpy(pszBuffer, block.data(), cbBuffer - 1);
        pszBuffer[cbBuffer - 1] = 0;
        return (dwFlags & CFG_GET_STORED_LENGTH) ? cbNeeded : cbBuffer;
    }
    memcpy(pszBuffer, block.data(), cbBlock);
    if (!bTerminated)
        pszBuffer[cbBlock] = 0;
    return cbBlock;
}

ConfigWriteOpenFault g_pfnWriteOpenFault = nullptr;
// These masks are shared by the whole process and applied when a store is constructed, so changing
// them leaves existing stores as they are. A bit in both masks ends up cleared.
DWORD g_dwConfigSetMask = 0;
DWORD g_dwConfigClearMask = 0;

}  // namespace

LONG ConfigStore::CreateForWrite(RegistryKey& key, HKEY hParent, const char* pszSubKey, REGSAM sam,
                                 DWORD* pdwDisposition)
{
    // A nonzero result of the hook stands for the registry's own error. The key is left closed and
    // the disposition 0, so callers take the same fallback as after a real refusal.
    if (g_pfnWriteOpenFault) {
        LONG err = g_pfnWriteOpenFault(hParent, pszSubKey);
        if (err) {
            key.Close();
            if (pdwDisposition)
                *pdwDisposition = 0;
            return err;
        }
    }
    return key.Create(hParent, pszSubKey, sam, REG_OPTION_NON_VOLATILE, nullptr, pdwDisposition);
}

void SetConfigFlagOverrides(DWORD dwSet, DWORD dwClear)
{
    g_dwConfigSetMask = dwSet;
    g_dwConfigClearMask = dwClear;
}

void GetConfigFlagOverrides(DWORD* pdwSet, DWORD* pdwClear)
{
    if (pdwSet)
        *pdwSet = g_dwConfigSetMask;
    if (pdwClear)
        *pdwClear = g_dwConfigClearMask;
}

void SetConfigWriteOpenFault(ConfigWriteOpenFault pfnFault)
{
    g_pfnWriteOpenFault = pfnFault;
}

// Names that differ only in case compare as equal, as the registry treats its value names, so both
// layers find a setting under either spelling.
bool ConfigStore::NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return DbcsStrICmp(a.c_str(), b.c_str()) < 0;
}

ConfigStore::ConfigStore(EventManager* pEvents, DWORD dwFlags, const char* pszProductKey)
    : m_pEvents(pEvents),
      m_dwFlags((dwFlags | g_dwConfigSetMask) & ~g_dwConfigClearMask),
      m_hRoot(HKEY_CURRENT_USER),
      m_bProductWritable(false),
      m_bReadOnly(false),
      m_nTraceLevel(0)
{
    m_szProductPath[0] = 0;
    m_szConfigName[0] = 0;
    m_szEnumName[0] = 0;
    // A volatile store opens no registry key at all. The test uses the flags after the masks, so
    // an override can make a store volatile too.
    if (m_dwFlags & CFG_VOLATILE)
        return;
    // The flags returned here join the process-wide mask, so stores constructed later start with
    // them.
    g_dwConfigSetMask |= ChooseRoot(pszProductKey ? pszProductKey : "BRIXCTL");
    OpenProductKey();
}

ConfigStore::~ConfigStore()
{
}

void ConfigStore::OpenProductKey()
{
    LONG err = CreateForWrite(m_productKey, m_hRoot, m_szProductPath, KEY_READ | KEY_WRITE, nullptr);
    m_bProductWritable = err == ERROR_SUCCESS;
    // Without write access an existing key is still opened for reading. The store is then
    // read-only, and SetString keeps new values in memory.
    if (err && (err = m_productKey.Open(m_hRoot, m_szProductPath, KEY_READ)) != ERROR_SUCCESS) {
        TracePrintf("ConfigStore::ConfigStore - cannot open %s (%ld)\n", m_szProductPath, err);
        m_bReadOnly = true;
        return;
    }
    // Under a product key opened only for reading no write is tried; the access error just leads
    // into the read-only open below.
    err = m_bProductWritable ? CreateForWrite(m_configList, m_productKey, "ConfigList", KEY_READ | KEY_WRITE, nullptr)
                             : ERROR_ACCESS_DENIED;
    if (err) {
        m_bReadOnly = true;
        err = m_configList.Open(m_productKey, "ConfigList", KEY_READ);
        if (err)
            TracePrintf("ConfigStore::ConfigStore - cannot open %s\\ConfigList (%ld)\n", m_szProductPath, err);
    }
}

void ConfigStore::AssertNotVolatile() const
{
    ZORB_ASSERT_TEXT((m_dwFlags & CFG_VOLATILE) == 0, "(idata->flags & CFG_VOLATILE) == 0");
}

void ConfigStore::SetVolatile()
{
    CSingleLock lock(&m_lock, true);
    m_dwFlags |= CFG_VOLATILE;
}

bool ConfigStore::ReadCurrConfig(char* pszName, int cbName)
{
    if (!m_productKey.IsOpen())
        return false;
    DWORD cb = (DWORD)cbName, dwType = 0;
    LONG err = RegQueryValueTerminated(m_productKey, "CurrConfig", nullptr, &dwType, (BYTE*)pszName, &cb);
    // A value that is not text or is empty counts as absent, and SelectConfig then falls back to
    // "Standard".
    if (err || (dwType != REG_SZ && dwType != REG_EXPAND_SZ) || !*pszName) {
        *pszName = 0;
        return false;
    }
    return true;
}

void ConfigStore::OnConfigOpened(bool bCreated)
{
}

const char* ConfigStore::SelectConfig(const char* pszName, bool bMayCreate, bool bReadOnly, bool bRemember)
{
    AssertNotVolatile();
    // Held to the end of the method. GetInt below takes m_lock again on the same thread, so the
    // lock has to be re-entrant.
    CSingleLock lock(&m_lock, true);
    char szName[kMaxConfigName + 1];
    if (pszName) {
        if (strlen(pszName) > (size_t)kMaxConfigName) {
            TracePrintf("ConfigStore::SelectConfig - name too long: %s\n", pszName);
            return nullptr;
        }
        strcpy(szName, pszName);
    } else if (!ReadCurrConfig(szName, sizeof szName)) {
        strcpy(szName, "Standard");
    }
    if (!m_configList.IsOpen())
        return nullptr;

    RegistryKey key;
    DWORD dwDisposition = 0;
    LONG err;
    // A read-only store opens only what exists. The disposition stays 0, so nothing here can count
    // as created.
    if (m_bReadOnly) {
        err = key.Open(m_configList, szName, KEY_READ);
    } else {
        err = CreateForWrite(key, m_configList, szName, bReadOnly ? KEY_READ : KEY_READ | KEY_WRITE, &dwDisposition);
        if (err && (err = key.Open(m_configList, szName, KEY_READ)) == ERROR_SUCCESS)
            bReadOnly = true;
    }
    if (err) {
        TracePrintf("ConfigStore::SelectConfig - cannot open configuration %s (%ld)\n", szName, err);
        return nullptr;
    }
    bool bCreated = dwDisposition == REG_CREATED_NEW_KEY;
    // Opening for write also creates a missing key, so an unwanted new one is removed again. The
    // configuration selected before stays in use, since m_currConfig has not been replaced yet.
    if (bCreated && !bMayCreate) {
        key.Close();
        RegDeleteKeyA(m_configList, szName);
        return nullptr;
    }

    // The members change only after every failing exit is past. The memory layer is not emptied,
    // so values in it also override those of the new configuration.
    m_currConfig.Attach(key.Detach());
    strcpy(m_szConfigName, szName);
    OnConfigOpened(bCreated);
    if (bReadOnly)
        m_bReadOnly = true;
    m_nTraceLevel = GetInt("_debug", "traceConfig", 0);
    if (bRemember && m_bProductWritable) {
        err = m_productKey.SetString("CurrConfig", m_szConfigName);
        if (err)
            TracePrintf("ConfigStore::SelectConfig - error %ld writing CurrConfig\n", err);
    }
    if (m_pEvents)
        m_pEvents->Send(EV_CONFIGSELECT, this);
    // The default -1 marks the setting as absent and leaves the dump type alone.
    int nDumpType = GetInt("_debug", "MiniDumpType", -1);
    if (nDumpType >= 0)
        SetMiniDumpType((MINIDUMP_TYPE)nDumpType);
    return m_szConfigName;
}

int ConfigStore::GetString(const char* pszSection, const char* pszKey, char* pszBuffer, int cbBuffer, DWORD dwFlags)
{
    char chProbe;
    // A size of 0 asks only for the length: the probe byte stands in for the buffer, so pszBuffer
    // is not used.
    if (cbBuffer == 0) {
        pszBuffer = &chProbe;
        cbBuffer = 1;
    }
    ZORB_ASSERT_TEXT(cbBuffer >= 1, "buflen >= sizeof (TCHAR)");
    // SetString strips a leading '*' as well, so "*Name" and "Name" reach the same value.
    if (pszKey && *pszKey == '*')
        ++pszKey;
    std::string name = ValueName(pszSection, pszKey);

    CSingleLock lock(&m_lock, true);
    if (!(dwFlags & CFG_GET_NO_MEMORY)) {
        MemoryLayer::const_iterator it = m_memory.find(name);
        if (it != m_memory.end())
            return CopyBlock(it->second, pszBuffer, cbBuffer, dwFlags);
    }
    if (!((m_dwFlags | dwFlags) & CFG_VOLATILE) && m_currConfig.IsOpen()) {
        DWORD dwType = 0, cbData = (DWORD)cbBuffer;
        LONG err = RegQueryValueTerminated(m_currConfig, name.c_str(), nullptr, &dwType, (BYTE*)pszBuffer, &cbData);
        if (err == ERROR_SUCCESS) {
            // A number is returned as decimal text. The largest, 4294967295, takes 10 digits and a
            // NUL, hence more than 10 bytes. The value is copied out first because the text
            // overwrites the same buffer. A stored 5 gives "5" and the result 2.
            if (dwType == REG_DWORD && cbData == sizeof(DWORD) && cbBuffer > 10) {
                DWORD dwValue;
                memcpy(&dwValue, pszBuffer, sizeof dwValue);
                return snprintf(pszBuffer, cbBuffer, "%lu", (unsigned long)dwValue) + 1;
            }
            if (cbData < (DWORD)cbBuffer) {
                pszBuffer[cbData] = 0;
                return (int)cbData;
            }
            if (cbData > 0 && pszBuffer[cbData - 1] == 0)
                return (int)cbData;
            // Non-text data that fills the buffer: no room for the NUL.
            pszBuffer[0] = 0;
            // The data fills the buffer exactly, so one more than its size tells the caller that
            // it was too small.
            return (int)cbData + 1;
        }
        if (err == ERROR_MORE_DATA) {
            pszBuffer[0] = 0;
            // The result exceeds the buffer size in either case, which is how callers recognise a
            // value that did not fit.
            return cbData > (DWORD)cbBuffer ? (int)cbData : cbBuffer + 1;
        }
        if (err != ERROR_FILE_NOT_FOUND)
            TracePrintf("ConfigStore::GetString - error %ld reading %s\n", err, name.c_str());
    }
    // This key is reported as found even when stored nowhere; the buffer is not written in that
    // case.
    if (pszKey && DbcsStrICmp(pszKey, "_present") == 0)
        return cbBuffer;
    pszBuffer[0] = 0;
    return -1;
}

int ConfigStore::GetString(const char* pszSection, const char* pszKey, ZorbString& nsValue, DWORD dwFlags)
{
    std::vector<char> buffer(2048);
    int nResult = GetString(pszSection, pszKey, buffer.data(), (int)buffer.size(), dwFlags | CFG_GET_STORED_LENGTH);
    // CFG_GET_STORED_LENGTH makes the memory layer report the full size instead of the truncated
    // one. A value of 3000 bytes is read again with 3256; the extra room allows for some growth,
    // as the lock is not held between the two calls.
    if (nResult >= (int)buffer.size()) {
        buffer.assign(nResult + 256, 0);
        nResult = GetString(pszSection, pszKey, buffer.data(), (int)buffer.size(), dwFlags);
    }
    if (nResult < 0)
        nsValue.Empty();
    else
        nsValue = buffer.data();
    return nResult;
}

int ConfigStore::GetInt(const char* pszSection, const char* pszKey, int nDefault, DWORD dwFlags)
{
    char szText[16];
    // GetString can succeed without writing the buffer, for "_present"; the text must then read as
    // empty, which gives 0.
    szText[0] = 0;
    int nResult = GetString(pszSection, pszKey, szText, sizeof szText, dwFlags | CFG_GET_STORED_LENGTH);
    // Text too long for the buffer gives the default rather than a number cut short. Text that is
    // present but not numeric gives 0, not the default.
    if (nResult < 0 || nResult > (int)sizeof szText)
        return nDefault;
    return ParseInt(szText);
}

int ConfigStore::GetBinary(const char* pszSection, const char* pszKey, BYTE* pOut, int cbOut, DWORD dwFlags)
{
    std::vector<char> text(cbOut * 6 + 1);
    GetString(pszSection, pszKey, text.data(), (int)text.size(), dwFlags);
    return ParseHexListInto(text.data(), pOut, cbOut);
}

bool ConfigStore::SetText(const char* pszSection, const char* pszKey, const char* pszText, DWORD dwFlags)
{
    // The stored length includes the NUL. A null text passes on a null value, which deletes the
    // setting.
    return SetString(pszSection, pszKey, pszText, pszText ? (int)strlen(pszText) + 1 : 0, dwFlags);
}

bool ConfigStore::SetInt(const char* pszSection, const char* pszKey, int nValue, DWORD dwFlags)
{
    char szText[16];
    snprintf(szText, sizeof szText, "%d", nValue);
    return SetText(pszSection, pszKey, szText, dwFlags);
}

int ConfigStore::ToggleInt(const char* pszSection, const char* pszKey, DWORD dwFlags)
{
    // A missing setting counts as 0 and becomes 1; any nonzero value, such as 5, becomes 0. The
    // flags apply to the write only.
    int nValue = !GetInt(pszSection, pszKey, 0);
    SetInt(pszSection, pszKey, nValue, dwFlags);
    return nValue;
}

bool ConfigStore::SetString(const char* pszSection, const char* pszKey, const void* pValue, int cbValue, DWORD dwFlags)
{
    bool bNotify = !(dwFlags & CFG_SET_NO_EVENT) && m_pEvents;
    bool bChanged = true, bOk = true;
    if (!pszKey)
        pszKey = "";
    while (*pszKey && (unsigned char)*pszKey < '0')
        ++pszKey;
    {
        CSingleLock lock(&m_lock, true);
        if (m_bReadOnly || (m_dwFlags & CFG_VOLATILE))
            dwFlags |= CFG_SET_MEMORY_ONLY;
        std::string name = ValueName(pszSection, pszKey);
        // The memory copy goes first in either mode: left in place, it would hide the value
        // written to the registry. A null value in memory-only mode stops here, which lets a
        // registry value show through again.
        m_memory.erase(name);
        if (dwFlags & CFG_SET_MEMORY_ONLY) {
            if (pValue)
                m_memory[name].assign((const char*)pValue, cbValue);
        } else {
            ZORB_ASSERT_TEXT(m_currConfig.IsOpen(), "idata->hCurrConfig");
            bOk = WriteConfigValue(name, pValue, cbValue, bNotify, &bChanged);
        }
    }
    // The lock is released by now, so event handlers do not run under it. Memory-only writes leave
    // bChanged true and are announced even if the value is the same.
    if (bNotify && bOk) {
        TraceSet(pszSection, pszKey, pValue, cbValue, bChanged);
        if (bChanged)
            m_pEvents->Send(EV_CONFIGSET, this);
    }
    return bOk;
}

// Writes or deletes one registry value. With bReadOld the old value decides whether the
// write changed anything.
bool ConfigStore::WriteConfigValue(const std::string& name, const void* pValue, int cbValue, bool bReadOld,
                                   bool* pbChanged)
{
    BYTE abOld[512];
    DWORD dwOldType = 0, cbOld = sizeof abOld;
    LONG errOld = ERROR_FILE_NOT_FOUND;
    // Without this read errOld keeps "not found", so a write counts as a change and a deletion
    // does not. An old value over 512 bytes fails with ERROR_MORE_DATA and counts as different.
    if (bReadOld)
        errOld = RegQueryValueExA(m_currConfig, name.c_str(), nullptr, &dwOldType, abOld, &cbOld);
    LONG err;
    if (pValue) {
        // The type is written as REG_SZ, so replacing a REG_DWORD 5 with "5" counts as a change.
        err = RegSetValueExA(m_currConfig, name.c_str(), 0, REG_SZ, (const BYTE*)pValue, (DWORD)cbValue);
        *pbChanged = !(errOld == ERROR_SUCCESS && dwOldType == REG_SZ && cbOld == (DWORD)cbValue &&
                       memcmp(abOld, pValue, cbValue) == 0);
    } else {
        err = RegDeleteValueA(m_currConfig, name.c_str());
        // Deleting a value that does not exist is a success, but not a change.
        if (err == ERROR_FILE_NOT_FOUND)
            err = ERROR_SUCCESS;
        *pbChanged = errOld != ERROR_FILE_NOT_FOUND;
    }
    if (err) {
        TracePrintf("ConfigStore::SetString - error %ld writing %s in %s\n", err, name.c_str(), m_szConfigName);
        *pbChanged = false;
        return false;
    }
    return true;
}

void ConfigStore::TraceSet(const char* pszSection, const char* pszKey, const void* pValue, int cbValue, bool bChanged)
{
    if (m_nTraceLevel < 1)
        return;
    // The value is replaced when either the section or the key has a secret name. Otherwise
    // strnlen bounds the text, since a value need not end in a NUL.
    std::string text;
    if (!pValue)
        text = "(NULL)";
    else if (IsSecretSettingName(pszSection) || IsSecretSettingName(pszKey))
        text = "(hidden)";
    else
        text.assign((const char*)pValue, strnlen((const char*)pValue, cbValue));
    TracePrintf("cfg %x: Set [%s]%s=%s\n", (unsigned)(UINT_PTR)this, pszSection ? pszSection : "", pszKey,
                text.c_str());
    // Level 1 traces the setting alone; level 2 also tells whether the event follows.
    if (m_nTraceLevel < 2)
        return;
    if (bChanged)
        TracePrintf("Send EV_CONFIGSET from %s@%d\n", __FILE__, __LINE__);
    else
        TracePrintf("WARNING: *NOT* Sending EV_CONFIGSET from %s@%d\n", __FILE__, __LINE__);
}
