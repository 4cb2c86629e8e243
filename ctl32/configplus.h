// ConfigPlus: the configuration store programs create. Over its registry configuration
// (the base, a ConfigStore) it keeps two memory-only layers:
//   - the defaults layer, which seeds a configuration when it is created (or when its
//     General\_product differs from the defaults' one);
//   - the enforced layer (imported files, machine and user policies), laid over the base's
//     memory layer at each selection, where it shadows the stored values without touching
//     them in the registry.
// Reads that find nothing anywhere fall back to the program's table of defaults. The
// layers are filled from configuration text files (configtext.h) and from the policy key
// "Software\Policies\Corvane\Client".
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Config.h"
#include "configtext.h"

class ErrorHandler;

// Defaults of the table; any value above 0xFFFF is a pointer to the default text
// (CFGDEF_TEXT), any other the number itself.
enum : INT_PTR {
    CFGDEF_MINUS_ONE = -1,  // the text "-1"
    CFGDEF_NONE = -2,       // no default
    CFGDEF_PRINTER = -3,    // the default printer's "name (port)"
};
#define CFGDEF_TEXT(text) ((INT_PTR)(const char*)(text))

struct ConfigDefault {
    const char* pszSection;  // null ends the table
    const char* pszKey;
    INT_PTR nDefault;
};

// Options.
enum : DWORD {
    CFGPLUS_EDIT_MODE = 0x10,       // imports record includes, number "Client" sections and
                                    // accept a wrong checksum (with a warning)
    CFGPLUS_ENFORCED_FIRST = 0x20,  // reads ask the enforced layer before the base
};
// Flags of Import.
enum : DWORD {
    CFGIMPORT_QUIET = 0x01,     // no message boxes
    CFGIMPORT_POLICIES = 0x02,  // then read the policies into the enforced layer
};
// Flags of ImportText.
enum : DWORD {
    CFGTEXT_ASK_REPLACE = 0x01,  // ask before replacing an existing configuration
    CFGTEXT_REMEMBER = 0x02,     // remember the imported configuration as CurrConfig
    CFGTEXT_VOLATILE = 0x04,     // import into memory only
};
// Flags of ExportText.
enum : DWORD {
    CFGEXPORT_MEMORY = 0x01,  // the memory layer as well as the registry
    CFGEXPORT_QUIET = 0x02,   // no message when the file cannot be created
};

#define CFGPLUS_NO_PARENT ((ConfigPlus*)(INT_PTR)-1)

class ConfigPlus : public ConfigStore {
public:
    // pParent null or CFGPLUS_NO_PARENT for none; with a parent the new store starts with
    // a memory copy of the parent's values and layers. pTable may be null.
    ConfigPlus(ErrorHandler* pErrors, EventManager* pEvents, ConfigPlus* pParent, DWORD dwOptions, DWORD dwFlags,
               const ConfigDefault* pTable, const char* pszProductKey);
    ~ConfigPlus() override;

    using ConfigStore::GetInt;
    using ConfigStore::SetInt;
    using ConfigStore::SetText;

    // Layered reads. A key "*Key" wants no table default. A qualified section
    // ("Client.0001.Name") whose part before the first "." equals pszSection is read
    // instead of pszSection.
    int GetString(const char* pszSection, const char* pszKey, char* pszBuffer, int cbBuffer,
                  DWORD dwFlags = 0) override;
    int GetString(const char* pszSection, const char* pszKey, ZorbString& nsValue, DWORD dwFlags = 0) override;
    int GetString(const char* pszSection, const char* pszKey, char* pszBuffer, int cbBuffer, const char* pszQualified,
                  DWORD dwFlags);
    int GetInt(const char* pszSection, const char* pszKey, int nDefault, const char* pszQualified, DWORD dwFlags);

    bool SetString(const char* pszSection, const char* pszKey, const void* pValue, int cbValue,
                   DWORD dwFlags = 0) override;
    bool SetString(const char* pszSection, const char* pszKey, const void* pValue, int cbValue, DWORD dwFlags,
                   const char* pszQualified);
    bool SetText(const char* pszSection, const char* pszKey, const char* pszText, DWORD dwFlags,
                 const char* pszQualified);
    bool SetInt(const char* pszSection, const char* pszKey, int nValue, DWORD dwFlags, const char* pszQualified);

    void OnConfigOpened(bool bCreated) override;
    // The base's selection, then the enforced layer laid over it.
    const char* SelectConfig(const char* pszName, bool bMayCreate, bool bReadOnly, bool bRemember);

    // Writes every table default (of one section, when given) into the defaults layer.
    void ApplyDefaults(const char* pszSection);
    // The formatted table default: its size with the NUL, or -1 when there is none.
    int GetTableDefault(const char* pszSection, const char* pszKey, char* pszBuffer, int cbBuffer);
    int GetTableDefaultInt(const char* pszSection, const char* pszKey);

    // The layered import (configtext.h); *pnError receives the code of a failure.
    bool Import(const char* pszFile, DWORD dwWriteFlags, int nReserved, DWORD dwFlags, int* pnError);
    // Imports an included file into the layers: Import without CFGIMPORT_POLICIES.
    virtual bool Include(const char* pszFile, DWORD dwWriteFlags, int nReserved, DWORD* pdwFlags, int* pnError);
    // The plain text format. pszName (64 bytes, may be null) receives the configuration name.
    bool ImportText(const char* pszFile, char* pszName, DWORD dwFlags);
    // pszHeader null writes the configuration's name.
    bool ExportText(const char* pszFile, const char* pszHeader, DWORD dwFlags);

    // Machine policies, then (unless Client\DisableUserPolicies is set by them) the policies
    // under hUserRoot (may be null), into pTarget's memory layer.
    void ApplyPolicies(ConfigStore* pTarget, HKEY hUserRoot);

    ConfigStore* GetDefaultsLayer() const { return m_pDefaults.get(); }
    ConfigStore* GetEnforcedLayer() const { return m_pEnforced.get(); }
    ErrorHandler* GetErrorHandler() const { return m_pErrors; }
    DWORD GetOptions() const { return m_dwOptions; }

private:
    struct ImportState;

    const char* ChooseSection(const char* pszSection, const char* pszQualified) const;
    const ConfigDefault* FindDefault(const char* pszSection, const char* pszKey) const;
    bool ImportFile(const char* pszFile, DWORD dwWriteFlags, DWORD dwFlags, int* pnError);
    int ImportLine(ImportState& state, const char* pszLine);
    bool Fail(ImportState& state, int nError);
    void ReportImportError(const char* pszFile, int nError, DWORD dwFlags);

    ErrorHandler* m_pErrors;
    std::string m_configName;
    std::unique_ptr<ConfigStore> m_pDefaults;
    std::unique_ptr<ConfigStore> m_pEnforced;
    const ConfigDefault* m_pTable;
    ConfigPlus* m_pParent;
    DWORD m_dwOptions;
    // Imports run one at a time; the chain holds the full paths of the files open in it.
    zorb2::CCriticalSection m_importLock;
    std::vector<std::string> m_includeChain;
};
