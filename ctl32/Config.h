// ConfigStore: a program's settings in the registry, one string value per setting, named
// "Section\Key", in the current configuration of a product key:
//
//   <root>\<product path>            CurrConfig = the configuration selected by default
//   <root>\<product path>\ConfigList\<configuration>   Section\Key = value
//
// The root is HKCU ("Software\Corvane Ltd\<product>") unless the flags or the machine's
// ZorbUseHKLM value choose HKLM ("Software\Halvorn\<product>"). Integers are stored as
// signed decimal text; REG_DWORD values are accepted when read. Beside the registry the
// store keeps a memory layer of values that must not be written; reads look there first.
//
// Every change of a stored value raises EV_CONFIGSET, and every selection EV_CONFIGSELECT,
// through the store's event manager with the store itself as the event data (sent, never
// posted: the store is not owned through its reference count).
//
// Registry failures at run time (a key deleted by another program, access refused, a full
// hive) are traced and reported as failures; they never end the process.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "Refcount.h"
#include "RegKey.h"
#include "zorbthread.h"

class EventManager;
class ZorbString;

constexpr DWORD EV_CONFIGSET = 0x30000014;
constexpr DWORD EV_CONFIGSELECT = 0x30000015;

// Store flags.
enum : DWORD {
    CFG_VOLATILE = 0x01,    // nothing is read from or written to the registry
    CFG_FORCE_HKLM = 0x10,  // the machine-wide root
};
// GetString flags.
enum : DWORD {
    CFG_GET_NO_REGISTRY = 0x01,
    CFG_GET_NO_MEMORY = 0x20,
    CFG_GET_STORED_LENGTH = 0x40,  // a truncated memory value returns the size it needs
};
// SetString flags.
enum : DWORD {
    CFG_SET_MEMORY_ONLY = 0x01,
    CFG_SET_NO_EVENT = 0x02,
};
// Enumerate options.
enum : DWORD {
    CFG_ENUM_NO_MEMORY = 0x02,
    CFG_ENUM_NO_REGISTRY = 0x04,
};

// Process-wide masks applied to the flags of every store created afterwards: dwSet is ORed
// in, dwClear removed. The root choice may add bits to the set mask.
void SetConfigFlagOverrides(DWORD dwSet, DWORD dwClear);
void GetConfigFlagOverrides(DWORD* pdwSet, DWORD* pdwClear);

// Test seam. Where every process runs with full rights (as under Wine) a refused write
// access to the product key, ConfigList or a configuration key cannot be produced; a hook
// that returns an error code for (parent, subkey) makes the store see that refusal. The
// read-only opens that follow are real.
typedef LONG (*ConfigWriteOpenFault)(HKEY hParent, const char* pszSubKey);
void SetConfigWriteOpenFault(ConfigWriteOpenFault pfnFault);

class ConfigStore;
// Called for each enumerated value until it returns 0. Text values end with a NUL, which
// cbValue counts; REG_DWORD values arrive as their unsigned decimal text.
typedef int (*ConfigEnumProc)(ConfigStore* pStore, const char* pszSection, const char* pszKey, const void* pValue,
                              int cbValue, int nReserved, void* pUser);

class ConfigStore : public ZorbEventData {
public:
    // pszProductKey null means "BRIXCTL". pEvents may be null: then no event is sent.
    ConfigStore(EventManager* pEvents, DWORD dwFlags, const char* pszProductKey);
    ~ConfigStore() override;

    // The number of bytes delivered with the NUL; for a registry value that does not fit,
    // the size it needs (the buffer then holds ""); -1 when absent (buffer ""). The text in
    // the buffer always ends with a NUL inside it. cbBuffer 0 probes.
    virtual int GetString(const char* pszSection, const char* pszKey, char* pszBuffer, int cbBuffer, DWORD dwFlags = 0);
    virtual int GetString(const char* pszSection, const char* pszKey, ZorbString& nsValue, DWORD dwFlags = 0);
    // A null value deletes. False when the registry refused the write.
    virtual bool SetString(const char* pszSection, const char* pszKey, const void* pValue, int cbValue,
                           DWORD dwFlags = 0);
    virtual void OnConfigOpened(bool bCreated);
    // Fixed-pitch terminal text; bFlag chooses character set 128.
    virtual void GetDefaultFont(bool bFlag, LOGFONTA* pFont);

    // Name null: CurrConfig, else "Standard". Returns the current name, or null when the
    // configuration cannot be opened, or would have to be created and bMayCreate is false.
    const char* SelectConfig(const char* pszName, bool bMayCreate, bool bReadOnly, bool bRemember);

    // strtol rules with base 0 ("0x1E" is 30, "010" is 8); nDefault when absent or when the
    // value does not fit 16 bytes.
    int GetInt(const char* pszSection, const char* pszKey, int nDefault, DWORD dwFlags = 0);
    // Hexadecimal byte text ("0a, ff") into at most cbOut bytes; returns how many were read.
    int GetBinary(const char* pszSection, const char* pszKey, BYTE* pOut, int cbOut, DWORD dwFlags = 0);
    bool SetText(const char* pszSection, const char* pszKey, const char* pszText, DWORD dwFlags = 0);
    bool SetInt(const char* pszSection, const char* pszKey, int nValue, DWORD dwFlags = 0);
    // Stores and returns the logical negation of the integer (default 0).
    int ToggleInt(const char* pszSection, const char* pszKey, DWORD dwFlags = 0);

    // Copies every value (of one section, when given) into pDest: bPersist stores it
    // without an event; otherwise it goes to pDest's memory layer only, where it shadows
    // the registry value of the same name without touching it.
    bool CopyTo(ConfigStore* pDest, bool bPersist, const char* pszSection = nullptr);
    // Empties the memory layer and deletes every value of the current configuration.
    bool ClearAll();
    // Registry values first, then the memory layer: a name may come twice. Returns the
    // number of values delivered.
    int Enumerate(DWORD dwOptions, const char* pszSection, ConfigEnumProc pfnCallback, void* pUser);

    // Copies the current configuration into a new one and selects it. False when the name
    // exists, a copy failed (the new configuration is removed again) or the store is
    // read-only.
    bool SaveConfigAs(const char* pszName, bool bRemember);
    // False for the current configuration.
    bool DeleteConfig(const char* pszName);
    // Null after the last.
    const char* EnumConfigNames(int nIndex);
    const char* EnumConfigs(int nIndex, int* pnProductId, bool* pbIsCurrent);
    // The number of configurations of that product; *pnFirst the index of the first (-1).
    int CountConfigsOfProduct(int nProductId, int* pnFirst);

    const char* GetConfigName() const { return m_szConfigName; }
    HKEY GetRootKey() const { return m_hRoot; }
    HKEY GetProductKey() const { return m_productKey.GetHandle(); }
    const char* GetProductKeyPath() const { return m_szProductPath; }
    DWORD GetFlags() const { return m_dwFlags; }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetVolatile();

    // Registry copies: every value of hFrom into hTo with its type, whatever the size of
    // name or data; and the same after every subkey, recursively.
    static bool CopyValues(HKEY hFrom, HKEY hTo);
    static bool CopyKeyTree(HKEY hFrom, HKEY hTo);

protected:
    zorb2::CSyncObject* GetLock() { return &m_lock; }
    EventManager* GetEventManager() const { return m_pEvents; }

private:
    struct NoCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    typedef std::map<std::string, std::string, NoCaseLess> MemoryLayer;

    // Root choice and migration (ConfigRoot.cpp); returns the bits the choice adds to the
    // process-wide set mask.
    DWORD ChooseRoot(const char* pszProductKey);
    void OpenProductKey();
    bool WriteConfigValue(const std::string& name, const void* pValue, int cbValue, bool bReadOld, bool* pbChanged);
    void TraceSet(const char* pszSection, const char* pszKey, const void* pValue, int cbValue, bool bChanged);
    bool ReadCurrConfig(char* pszName, int cbName);
    void AssertNotVolatile() const;
    // Creates or opens a key for writing, through the test seam.
    static LONG CreateForWrite(RegistryKey& key, HKEY hParent, const char* pszSubKey, REGSAM sam,
                               DWORD* pdwDisposition);

    static const int kMaxConfigName = 63;

    EventManager* m_pEvents;
    zorb2::CCriticalSection m_lock;
    DWORD m_dwFlags;
    HKEY m_hRoot;
    char m_szProductPath[MAX_PATH];
    RegistryKey m_productKey;
    RegistryKey m_configList;
    RegistryKey m_currConfig;
    bool m_bProductWritable;
    char m_szConfigName[kMaxConfigName + 1];
    char m_szEnumName[256];
    bool m_bReadOnly;
    MemoryLayer m_memory;
    int m_nTraceLevel;
};
