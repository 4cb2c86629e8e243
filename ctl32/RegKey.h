// RegistryKey: owns one open registry key handle and wraps the registry calls the library
// needs. Every operation returns the Windows error code (0 = success) unless it says
// otherwise; a failure is also described in a text ("Error %d Opening regkey %s") and
// handed to the process-wide report callback when one is installed.
#pragma once

#include <windows.h>

class ZorbString;

// Level 1: a failure callers may expect (a key or value that does not exist); 0: any other.
enum : int {
    REGREPORT_FAILURE = 0,
    REGREPORT_EXPECTED = 1,
};
typedef void (*RegistryReportCallback)(int nLevel, const char* pszText);

// Installs the callback that receives the failure texts (null removes it).
void SetRegistryReportCallback(RegistryReportCallback pfnCallback);

// Whether a setting or value name stands for a secret (a key, a password): such values
// never appear in traces or failure texts. The test ignores case and looks for "key",
// "pass", "pwd", "gsk" or "secret" anywhere in the name.
bool IsSecretSettingName(const char* pszName);

class RegistryKey {
public:
    RegistryKey() : m_hKey(nullptr) {}
    explicit RegistryKey(HKEY hKey) : m_hKey(hKey) {}
    ~RegistryKey() { Close(); }

    HKEY GetHandle() const { return m_hKey; }
    operator HKEY() const { return m_hKey; }
    bool IsOpen() const { return m_hKey != nullptr; }

    LONG Close();
    LONG Open(HKEY hParent, const char* pszSubKey, REGSAM samDesired = KEY_READ);
    // Creates the key or opens it when it exists; pdwDisposition (optional) tells which.
    LONG Create(HKEY hParent, const char* pszSubKey, REGSAM samDesired = KEY_ALL_ACCESS,
                DWORD dwOptions = REG_OPTION_NON_VOLATILE, LPSECURITY_ATTRIBUTES pSecurity = nullptr,
                DWORD* pdwDisposition = nullptr);
    // Takes over hKey (closing the key held before); Detach gives the handle up unclosed.
    void Attach(HKEY hKey);
    HKEY Detach();

    // REG_SZ through atoi, REG_DWORD as it is; any other type or failure gives nDefault.
    int GetInt(const char* pszName, int nDefault);
    LONG QueryValue(const char* pszName, DWORD* pdwType, void* pData, DWORD* pcbData);
    // ERROR_INVALID_DATA when the value is not a REG_DWORD.
    LONG GetDword(const char* pszName, DWORD* pdwValue);
    // REG_SZ or REG_EXPAND_SZ. The text always ends with a NUL inside the buffer: a value
    // that leaves no room for it fails with ERROR_MORE_DATA and *pcbData the size needed.
    // On failure the buffer is made empty. On success *pcbData counts the NUL.
    LONG GetStringBuf(const char* pszName, char* pszBuffer, DWORD* pcbData);
    // Any length; the string is emptied on failure.
    LONG GetString(const char* pszName, ZorbString& nsValue);

    LONG SetValue(const char* pszName, DWORD dwType, const void* pData, DWORD cbData);
    LONG SetDword(const char* pszName, DWORD dwValue);
    LONG SetString(const char* pszName, const char* pszText, DWORD dwType = REG_SZ);
    LONG SetInt(const char* pszName, int nValue);
    LONG DeleteValue(const char* pszName);
    // Deletes a subkey that has no subkeys of its own.
    LONG DeleteSubKey(const char* pszName);
    // Deletes a subkey with everything below it; stops at the first failure.
    LONG DeleteTree(const char* pszName);
    // Copies every value and subkey below this key into hTarget.
    LONG CopyTree(HKEY hTarget);

    LONG EnumKey(DWORD dwIndex, char* pszName, DWORD* pcchName, FILETIME* pftLastWrite = nullptr);
    // Names up to 511 characters; the string is emptied on failure.
    LONG EnumKeyName(DWORD dwIndex, ZorbString& nsName, FILETIME* pftLastWrite = nullptr);
    LONG EnumValue(DWORD dwIndex, char* pszName, DWORD* pcchName, DWORD* pdwType, void* pData, DWORD* pcbData);
    LONG EnumValueName(DWORD dwIndex, ZorbString& nsName, DWORD* pdwType, void* pData, DWORD* pcbData);

    // One-shot helpers: open pszPath below hParent, do one thing, close it again.
    static int ReadIntAt(HKEY hParent, const char* pszPath, const char* pszName, int nDefault);
    static LONG QueryValueAt(HKEY hParent, const char* pszPath, const char* pszName, DWORD* pdwType, void* pData,
                             DWORD* pcbData);
    static LONG GetDwordAt(HKEY hParent, const char* pszPath, const char* pszName, DWORD* pdwValue);
    static LONG GetStringAt(HKEY hParent, const char* pszPath, const char* pszName, ZorbString& nsValue);
    // These create the key when it does not exist.
    static LONG SetDwordAt(HKEY hParent, const char* pszPath, const char* pszName, DWORD dwValue);
    static LONG SetStringAt(HKEY hParent, const char* pszPath, const char* pszName, const char* pszText);

private:
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY m_hKey;
};
