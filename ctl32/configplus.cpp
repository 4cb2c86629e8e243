/*
 * Reads, writes and seeds settings in a base store that is backed by two memory layers and a
 * static table of defaults. A GetString into a buffer asks the enforced layer first if that option
 * is set, then the base, then the table; writes go to the base. ApplyDefaults fills the defaults
 * layer, which OnConfigOpened copies into the base for a new configuration or one of another
 * product. SelectConfig copies the enforced layer over the selected configuration, so that layer
 * has to be filled beforehand. ApplyPolicies turns registry policy keys into sections and keys of
 * the store it is given.
 */
#include "configplus.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TraceClient.h"
#include "ZorbString.h"
#include "dbcs.h"
#include "util.h"
#include "zorbassert.h"

namespace {

// The formatted default of a table row; false for a row without one.
bool FormatDefault(INT_PTR nDefault, std::string* pText)
{
    // The negative markers must be tested before the pointer test below: converted to UINT_PTR
    // they are far above 0xFFFF and would be read as addresses of text.
    if (nDefault == CFGDEF_NONE)
        return false;
    if (nDefault == CFGDEF_MINUS_ONE) {
        *pText = "-1";
    } else if (nDefault == CFGDEF_PRINTER) {
        char* pszPrinter = GetDefaultPrinterText();
        *pText = pszPrinter ? pszPrinter : "";
        delete[] pszPrinter;
    } else if ((UINT_PTR)nDefault > 0xFFFF) {
        *pText = (const char*)nDefault;
    } else {
        *pText = std::to_string((unsigned)nDefault);
    }
    return true;
}

const char kPolicyBase[] = "Software\\Policies\\Corvane";
const char kPolicyProduct[] = "Client";

// Imports the values of one policy key into the target's memory layer. A name
// "Section\Key" keeps its section; any other name goes to pszPlainSection.
void ImportPolicyValues(ConfigStore* pTarget, HKEY hRoot, const char* pszPath, const char* pszPlainSection)
{
    RegistryKey key;
    if (key.Open(hRoot, pszPath, KEY_READ))
        return;
    for (DWORD i = 0;; ++i) {
        char szName[128];
        // EnumValue is offered 1152 bytes, so the NUL stored at abData[cbData] still fits when the
        // data fills all of them.
        char abData[1152 + 2];
        DWORD cchName = sizeof szName, cbData = 1152, dwType = 0;
        LONG err = key.EnumValue(i, szName, &cchName, &dwType, abData, &cbData);
        if (err == ERROR_NO_MORE_ITEMS)
            break;
        // One oversized value must not end the import; the loop goes on with the next index.
        if (err == ERROR_MORE_DATA) {
            TracePrintf("ConfigPlus::ApplyPolicies - value %lu of %s too long, skipped\n", i, pszPath);
            continue;
        }
        if (err)
            break;
        // The store takes text, so a DWORD of 1 becomes "1". Data of other types is used as it
        // stands, with a NUL added.
        if (dwType == REG_DWORD && cbData == sizeof(DWORD)) {
            DWORD dwValue;
            memcpy(&dwValue, abData, sizeof dwValue);
            snprintf(abData, sizeof abData, "%lu", (unsigned long)dwValue);
        } else {
            abData[cbData] = 0;
        }
        std::string section(pszPlainSection);
        const char* pszKey = szName;
        // "General\Timeout" sets Timeout in section General, whatever pszPlainSection says.
        if (const char* pszSlash = DbcsStrChr(szName, '\\')) {
            section.assign(szName, pszSlash - szName);
            pszKey = pszSlash + 1;
        }
        pTarget->SetText(section.c_str(), pszKey, abData, CFG_SET_MEMORY_ONLY | CFG_SET_NO_EVENT);
    }
}

void ApplyPoliciesUnder(ConfigStore* pTarget, HKEY hRoot)
{
    char szPath[MAX_PATH];
    snprintf(szPath, sizeof szPath, "%s\\%s", kPolicyBase, kPolicyProduct);
    RegistryKey policy;
    if (policy.Open(hRoot, szPath, KEY_READ))
        return;
    std::string standard = std::string(szPath) + "\\Standard";
    ImportPolicyValues(pTarget, hRoot, standard.c_str(), kPolicyProduct);
    // Each subkey gets its own numbered section: subkeys A and B become "Client.5000.A" and
    // "Client.5001.B". The counter starts again at 5000 for each root.
    int nCounter = 5000;
    for (DWORD i = 0;; ++i) {
        char szSubKey[256];
        DWORD cchSubKey = sizeof szSubKey;
        LONG err = policy.EnumKey(i, szSubKey, &cchSubKey);
        if (err == ERROR_MORE_DATA)
            continue;
        if (err)
            break;
        // Already imported above into the plain "Client" section; skipping it here uses up no
        // number.
        if (DbcsStrICmp(szSubKey, "Standard") == 0)
            continue;
        char szSubPath[MAX_PATH + 256], szSection[300];
        snprintf(szSubPath, sizeof szSubPath, "%s\\%s\\%s", kPolicyBase, kPolicyProduct, szSubKey);
        snprintf(szSection, sizeof szSection, "%s.%04d.%s", kPolicyProduct, nCounter++, szSubKey);
        ImportPolicyValues(pTarget, hRoot, szSubPath, szSection);
    }
}

}  // namespace

ConfigPlus::ConfigPlus(ErrorHandler* pErrors, EventManager* pEvents, ConfigPlus* pParent, DWORD dwOptions,
                       DWORD dwFlags, const ConfigDefault* pTable, const char* pszProductKey)
    : ConfigStore(pEvents, dwFlags, pszProductKey),
      m_pErrors(pErrors),
      m_pDefaults(new ConfigStore(nullptr, CFG_VOLATILE, pszProductKey)),
      m_pEnforced(new ConfigStore(nullptr, CFG_VOLATILE, pszProductKey)),
      m_pTable(pTable),
      m_pParent(pParent == CFGPLUS_NO_PARENT ? nullptr : pParent),
      m_dwOptions(dwOptions)
{
    // Without a parent the store and both layers start empty of inherited values. Otherwise all
    // three are copied, so the enforced and default values stay separate from the base's in the
    // new store too.
    if (!m_pParent)
        return;
    m_configName = m_pParent->GetConfigName();
    m_pParent->CopyTo(this, false);
    m_pParent->m_pDefaults->CopyTo(m_pDefaults.get(), false);
    m_pParent->m_pEnforced->CopyTo(m_pEnforced.get(), false);
}

// The two layers go with their unique_ptr members; the parent, the table and the error handler are
// borrowed and not deleted.
ConfigPlus::~ConfigPlus()
{
}

// Returns one of its two arguments, so the result lives as long as they do. "Client.0001.Name"
// replaces section "Client", but with section "General" the result is "General". A non-null
// pszQualified must contain a dot.
const char* ConfigPlus::ChooseSection(const char* pszSection, const char* pszQualified) const
{
    if (!pszQualified)
        return pszSection;
    const char* ep = DbcsStrChr(pszQualified, '.');
    ZORB_ASSERT(ep);
    std::string prefix(pszQualified, ep - pszQualified);
    return pszSection && DbcsStrICmp(prefix.c_str(), pszSection) == 0 ? pszQualified : pszSection;
}

const ConfigDefault* ConfigPlus::FindDefault(const char* pszSection, const char* pszKey) const
{
    if (!m_pTable || !pszSection || !pszKey)
        return nullptr;
    // The first matching row wins; a null pszSection ends the table.
    for (const ConfigDefault* pRow = m_pTable; pRow->pszSection; ++pRow)
        if (DbcsStrICmp(pRow->pszSection, pszSection) == 0 && DbcsStrICmp(pRow->pszKey, pszKey) == 0)
            return pRow;
    return nullptr;
}

int ConfigPlus::GetTableDefault(const char* pszSection, const char* pszKey, char* pszBuffer, int cbBuffer)
{
    const ConfigDefault* pRow = FindDefault(pszSection, pszKey);
    std::string text;
    if (!pRow || !FormatDefault(pRow->nDefault, &text)) {
        if (cbBuffer > 0)
            pszBuffer[0] = 0;
        return -1;
    }
    // The size counts the NUL: "-1" needs 3. A result above cbBuffer therefore means that nothing
    // was copied, and a cbBuffer of 0 only asks for the size.
    int cbNeeded = (int)text.size() + 1;
    if (cbNeeded > cbBuffer) {
        // Too small: the buffer is left empty and the size it needs is returned.
        if (cbBuffer > 0)
            pszBuffer[0] = 0;
        return cbNeeded;
    }
    memcpy(pszBuffer, text.c_str(), cbNeeded);
    return cbNeeded;
}

int ConfigPlus::GetTableDefaultInt(const char* pszSection, const char* pszKey)
{
    const ConfigDefault* pRow = FindDefault(pszSection, pszKey);
    std::string text;
    // A missing default and a default of 0 both give 0; callers that must tell them apart need
    // GetTableDefault, which returns -1 for a missing one.
    return pRow && FormatDefault(pRow->nDefault, &text) ? atoi(text.c_str()) : 0;
}

void ConfigPlus::ApplyDefaults(const char* pszSection)
{
    if (!m_pTable)
        return;
    for (const ConfigDefault* pRow = m_pTable; pRow->pszSection; ++pRow) {
        if (pszSection && DbcsStrICmp(pRow->pszSection, pszSection) != 0)
            continue;
        std::string text;
        // Rows marked CFGDEF_NONE add nothing. The printer marker is resolved now, so the layer
        // holds the printer's text as of this call.
        if (FormatDefault(pRow->nDefault, &text))
            m_pDefaults->SetText(pRow->pszSection, pRow->pszKey, text.c_str(), CFG_SET_MEMORY_ONLY | CFG_SET_NO_EVENT);
    }
}

int ConfigPlus::GetString(const char* pszSection, const char* pszKey, char* pszBuffer, int cbBuffer,
                          const char* pszQualified, DWORD dwFlags)
{
    // The star is only a marker for this method and is removed before the lookups.
    bool bNoDefault = pszKey && *pszKey == '*';
    if (bNoDefault)
        ++pszKey;
    pszSection = ChooseSection(pszSection, pszQualified);
    // Without this option enforced values are still seen through the copy that SelectConfig lays
    // over the base.
    if (m_dwOptions & CFGPLUS_ENFORCED_FIRST) {
        int nResult = m_pEnforced->GetString(pszSection, pszKey, pszBuffer, cbBuffer, dwFlags);
        if (nResult >= 0)
            return nResult;
    }
    int nResult = ConfigStore::GetString(pszSection, pszKey, pszBuffer, cbBuffer, dwFlags);
    // A result of 0 or more counts as found and keeps the table out of it. With cbBuffer 0 the
    // base's negative result is returned, not the size of the table default.
    if (nResult >= 0 || bNoDefault || cbBuffer == 0)
        return nResult;
    nResult = GetTableDefault(pszSection, pszKey, pszBuffer, cbBuffer);
    return nResult;
}

int ConfigPlus::GetString(const char* pszSection, const char* pszKey, char* pszBuffer, int cbBuffer, DWORD dwFlags)
{
    return GetString(pszSection, pszKey, pszBuffer, cbBuffer, nullptr, dwFlags);
}

int ConfigPlus::GetString(const char* pszSection, const char* pszKey, ZorbString& nsValue, DWORD dwFlags)
{
    if (m_dwOptions & CFGPLUS_ENFORCED_FIRST) {
        int nResult = m_pEnforced->GetString(pszSection, pszKey, nsValue, dwFlags);
        if (nResult >= 0)
            return nResult;
    }
    return ConfigStore::GetString(pszSection, pszKey, nsValue, dwFlags);
}

int ConfigPlus::GetInt(const char* pszSection, const char* pszKey, int nDefault, const char* pszQualified,
                       DWORD dwFlags)
{
    return ConfigStore::GetInt(ChooseSection(pszSection, pszQualified), pszKey, nDefault, dwFlags);
}

bool ConfigPlus::SetString(const char* pszSection, const char* pszKey, const void* pValue, int cbValue, DWORD dwFlags,
                           const char* pszQualified)
{
    // Only the base is written. With CFGPLUS_ENFORCED_FIRST, GetString goes on returning the
    // enforced value of a key that the enforced layer holds.
    return ConfigStore::SetString(ChooseSection(pszSection, pszQualified), pszKey, pValue, cbValue, dwFlags);
}

bool ConfigPlus::SetString(const char* pszSection, const char* pszKey, const void* pValue, int cbValue, DWORD dwFlags)
{
    return ConfigStore::SetString(pszSection, pszKey, pValue, cbValue, dwFlags);
}

bool ConfigPlus::SetText(const char* pszSection, const char* pszKey, const char* pszText, DWORD dwFlags,
                         const char* pszQualified)
{
    // The stored size includes the NUL, so "abc" passes 4; null text passes size 0.
    return SetString(pszSection, pszKey, pszText, pszText ? (int)strlen(pszText) + 1 : 0, dwFlags, pszQualified);
}

bool ConfigPlus::SetInt(const char* pszSection, const char* pszKey, int nValue, DWORD dwFlags, const char* pszQualified)
{
    // The longest value, "-2147483648", takes 12 bytes with its NUL.
    char szText[16];
    snprintf(szText, sizeof szText, "%d", nValue);
    return SetText(pszSection, pszKey, szText, dwFlags, pszQualified);
}

void ConfigPlus::OnConfigOpened(bool bCreated)
{
    // The base's lock first, as in every other path that copies a layer into the base.
    CSingleLock lock(GetLock(), true);
    if (!bCreated) {
        char szDefault[256], szStored[256];
        // Defaults that name no product leave an existing configuration as it is.
        if (m_pDefaults->GetString("General", "*_product", szDefault, sizeof szDefault) > 0 && *szDefault) {
            GetString("General", "*_product", szStored, sizeof szStored);
            // Another product's configuration is seeded as if it had just been created: with "B"
            // in the defaults and "A" stored, the defaults layer is copied in below.
            if (DbcsStrICmp(szDefault, szStored) != 0)
                bCreated = true;
        }
    }
    if (bCreated)
        m_pDefaults->CopyTo(this, true);
}

const char* ConfigPlus::SelectConfig(const char* pszName, bool bMayCreate, bool bReadOnly, bool bRemember)
{
    const char* pszSelected = ConfigStore::SelectConfig(pszName, bMayCreate, bReadOnly, bRemember);
    // On failure the enforced layer is not copied and m_configName keeps the earlier name.
    if (!pszSelected)
        return nullptr;
    // This has to follow the base's selection, since the values are laid over the configuration
    // just selected. Values added to the layer later are not part of this copy.
    m_pEnforced->CopyTo(this, false);
    m_configName = pszSelected;
    return pszSelected;
}

void ConfigPlus::ApplyPolicies(ConfigStore* pTarget, HKEY hUserRoot)
{
    // Machine policies come first because the test below reads their result from pTarget. A DWORD
    // DisableUserPolicies of 1 under Standard arrives as "1" in section Client and keeps the
    // user's policies out. The test also sees a value that pTarget held before the call.
    ApplyPoliciesUnder(pTarget, HKEY_LOCAL_MACHINE);
    if (!hUserRoot || pTarget->GetInt(kPolicyProduct, "DisableUserPolicies", 0))
        return;
    ApplyPoliciesUnder(pTarget, hUserRoot);
}
