/*
 * Wraps registry keys: an object holds one handle, and opening, creating or attaching another
 * closes the held one first. Results are Windows error codes with 0 for success, except that the
 * integer reads fall back to a default. Failures of opening, reading and writing become text for
 * one process-wide callback, at a level that sets missing items apart from real failures;
 * enumeration results go back to the caller unreported. The calls ending in At open or create a
 * key for a single read or write.
 */
#include "RegKey.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "ZorbString.h"
#include "dbcs.h"
#include "zorbassert.h"

namespace {

// Shared by all keys of the process. While it is null, reports are dropped.
RegistryReportCallback g_pfnReport = nullptr;

void Report(int nLevel, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
void Report(int nLevel, const char* pszFormat, ...)
{
    // Read once, so the test and the call below use the same pointer even if the callback is
    // changed in between.
    RegistryReportCallback pfn = g_pfnReport;
    if (!pfn)
        return;
    char szText[1024];
    va_list args;
    va_start(args, pszFormat);
    // Longer texts are cut to 1023 characters and still terminated.
    vsnprintf(szText, sizeof szText, pszFormat, args);
    va_end(args);
    pfn(nLevel, szText);
}

// A key or value that does not exist is an ordinary outcome of a lookup; other errors count as
// failures.
int LevelFor(LONG err)
{
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? REGREPORT_EXPECTED : REGREPORT_FAILURE;
}

// The registry calls take a null name for a key's default value, but %s needs a real string.
const char* NameText(const char* pszName)
{
    return pszName ? pszName : "(default)";
}

void ReportSet(LONG err, const char* pszName, const char* pszValueFormat, ...) __attribute__((format(printf, 3, 4)));
void ReportSet(LONG err, const char* pszName, const char* pszValueFormat, ...)
{
    // Without a listener the value is not even turned into text.
    if (!g_pfnReport)
        return;
    // A key or password must not reach a log through a failure text: name it, no value.
    if (IsSecretSettingName(pszName)) {
        Report(REGREPORT_FAILURE, "Error %ld setting %s", err, NameText(pszName));
        return;
    }
    char szValue[1024];
    va_list args;
    va_start(args, pszValueFormat);
    vsnprintf(szValue, sizeof szValue, pszValueFormat, args);
    va_end(args);
    Report(REGREPORT_FAILURE, "Error %ld setting %s to %s", err, NameText(pszName), szValue);
}

}  // namespace

void SetRegistryReportCallback(RegistryReportCallback pfnCallback)
{
    g_pfnReport = pfnCallback;
}

// True if one of the marks occurs anywhere in the name, so "hotkey" is hidden too because it
// contains "key". A null name, the default value, counts as not secret.
bool IsSecretSettingName(const char* pszName)
{
    if (!pszName)
        return false;
    static const char* const s_apszMarks[] = {"key", "pass", "pwd", "gsk", "secret"};
    for (const char* pszMark : s_apszMarks)
        if (StrIStr(pszName, pszMark))
            return true;
    return false;
}

LONG RegistryKey::Close()
{
    if (!m_hKey)
        return ERROR_SUCCESS;
    HKEY hKey = m_hKey;
    // Cleared before the close, so the object lets go of the handle whatever RegCloseKey returns.
    // Closing an empty object succeeds.
    m_hKey = nullptr;
    LONG err = RegCloseKey(hKey);
    if (err)
        Report(REGREPORT_FAILURE, "Error %ld closing regkey %x", err, (unsigned)(UINT_PTR)hKey);
    return err;
}

LONG RegistryKey::Open(HKEY hParent, const char* pszSubKey, REGSAM samDesired)
{
    // Runs before hParent is used, so hParent must not be the handle this object holds. Create has
    // the same rule.
    Close();
    LONG err = RegOpenKeyExA(hParent, pszSubKey, 0, samDesired, &m_hKey);
    if (err) {
        m_hKey = nullptr;
        // Reported as expected for any error, denied access included, whereas a failed Create is a
        // failure.
        Report(REGREPORT_EXPECTED, "Error %ld Opening regkey %s", err, NameText(pszSubKey));
    }
    return err;
}

LONG RegistryKey::Create(HKEY hParent, const char* pszSubKey, REGSAM samDesired, DWORD dwOptions,
                         LPSECURITY_ATTRIBUTES pSecurity, DWORD* pdwDisposition)
{
    Close();
    DWORD dwDisposition = 0;
    LONG err =
        RegCreateKeyExA(hParent, pszSubKey, 0, nullptr, dwOptions, samDesired, pSecurity, &m_hKey, &dwDisposition);
    if (err) {
        m_hKey = nullptr;
        Report(REGREPORT_FAILURE, "Error %ld creating subkey %s", err, NameText(pszSubKey));
    }
    // The disposition tells a new key from one that already existed; after an error it is 0, which
    // is neither.
    if (pdwDisposition)
        *pdwDisposition = err ? 0 : dwDisposition;
    return err;
}

// Takes over the handle. It must not be the one already held, because that one is closed first.
void RegistryKey::Attach(HKEY hKey)
{
    Close();
    m_hKey = hKey;
}

// The object is empty afterwards, and closing the handle is up to the caller.
HKEY RegistryKey::Detach()
{
    HKEY hKey = m_hKey;
    m_hKey = nullptr;
    return hKey;
}

// Accepts a REG_DWORD or a decimal text as SetInt writes it. A failed read or another type gives
// nDefault, but text that is no number gives atoi's 0.
int RegistryKey::GetInt(const char* pszName, int nDefault)
{
    // The call is offered 40 of the 41 bytes, so the terminator written below fits even when the
    // stored text fills them and has none. Longer data fails and yields the default.
    char abData[41];
    DWORD dwType = 0, cbData = 40;
    LONG err = RegQueryValueExA(m_hKey, pszName, nullptr, &dwType, (BYTE*)abData, &cbData);
    if (err) {
        Report(LevelFor(err), "Error %ld getting %s", err, NameText(pszName));
        return nDefault;
    }
    if (dwType == REG_DWORD && cbData == sizeof(DWORD))
        return (int)*(DWORD*)abData;
    if (dwType != REG_SZ)
        return nDefault;
    abData[cbData] = 0;
    return atoi(abData);
}

LONG RegistryKey::QueryValue(const char* pszName, DWORD* pdwType, void* pData, DWORD* pcbData)
{
    LONG err = RegQueryValueExA(m_hKey, pszName, nullptr, pdwType, (BYTE*)pData, pcbData);
    if (err)
        Report(LevelFor(err), "Error %ld getting %s", err, NameText(pszName));
    return err;
}

LONG RegistryKey::GetDword(const char* pszName, DWORD* pdwValue)
{
    DWORD dwType = 0, dwValue = 0, cbData = sizeof dwValue;
    LONG err = RegQueryValueExA(m_hKey, pszName, nullptr, &dwType, (BYTE*)&dwValue, &cbData);
    // The size alone does not prove the type: the text "12" with its terminator is 3 bytes and
    // would fit. On an error *pdwValue is left untouched.
    if (!err && dwType != REG_DWORD)
        err = ERROR_INVALID_DATA;
    if (err) {
        Report(LevelFor(err), "Error %ld getting %s", err, NameText(pszName));
        return err;
    }
    *pdwValue = dwValue;
    return ERROR_SUCCESS;
}

// On entry *pcbData is the room in bytes, on success the length with the terminator. REG_EXPAND_SZ
// text comes back with its variables unexpanded.
LONG RegistryKey::GetStringBuf(const char* pszName, char* pszBuffer, DWORD* pcbData)
{
    DWORD cbRoom = *pcbData, dwType = 0, cbData = cbRoom;
    LONG err =
        cbRoom ? RegQueryValueExA(m_hKey, pszName, nullptr, &dwType, (BYTE*)pszBuffer, &cbData) : ERROR_MORE_DATA;
    if (!err && dwType != REG_SZ && dwType != REG_EXPAND_SZ)
        err = ERROR_INVALID_DATA;
    // For "abcd" stored as 4 bytes, a room of 5 gets the terminator and reports 5; a room of 4
    // gives ERROR_MORE_DATA and also reports 5, the room to retry with.
    if (!err && (cbData == 0 || pszBuffer[cbData - 1] != 0)) {
        // Stored without its NUL: add one when there is room, else the value does not fit.
        if (cbData < cbRoom)
            pszBuffer[cbData++] = 0;
        else
            err = ERROR_MORE_DATA, ++cbData;
    }
    *pcbData = cbData;
    if (err) {
        // After an error the buffer holds an empty text, provided it has a byte for it.
        if (cbRoom)
            pszBuffer[0] = 0;
        Report(LevelFor(err), "Error %ld getting %s", err, NameText(pszName));
    }
    return err;
}

LONG RegistryKey::GetString(const char* pszName, ZorbString& nsValue)
{
    std::vector<char> buffer(2048);
    // One byte less than the buffer, kept for the terminator set at the end.
    DWORD dwType = 0, cbData = 2047;
    LONG err = RegQueryValueExA(m_hKey, pszName, nullptr, &dwType, (BYTE*)buffer.data(), &cbData);
    // A loop, since the value can grow between two calls. If 5000 bytes are needed, the buffer
    // becomes 5003 and 5002 are offered, so buffer[cbData] stays inside it.
    while (err == ERROR_MORE_DATA) {
        buffer.assign(cbData + 3, 0);
        cbData += 2;
        err = RegQueryValueExA(m_hKey, pszName, nullptr, &dwType, (BYTE*)buffer.data(), &cbData);
    }
    if (!err && dwType != REG_SZ && dwType != REG_EXPAND_SZ)
        err = ERROR_INVALID_DATA;
    if (err) {
        nsValue.Empty();
        Report(LevelFor(err), "Error %ld getting %s", err, NameText(pszName));
        return err;
    }
    buffer[cbData] = 0;
    nsValue = buffer.data();
    return ERROR_SUCCESS;
}

// A failure text names the value but leaves out its data.
LONG RegistryKey::SetValue(const char* pszName, DWORD dwType, const void* pData, DWORD cbData)
{
    LONG err = RegSetValueExA(m_hKey, pszName, 0, dwType, (const BYTE*)pData, cbData);
    if (err)
        Report(REGREPORT_FAILURE, "Error %ld setting %s", err, NameText(pszName));
    return err;
}

LONG RegistryKey::SetDword(const char* pszName, DWORD dwValue)
{
    LONG err = RegSetValueExA(m_hKey, pszName, 0, REG_DWORD, (const BYTE*)&dwValue, sizeof dwValue);
    if (err)
        ReportSet(err, pszName, "x%lx", (unsigned long)dwValue);
    return err;
}

LONG RegistryKey::SetString(const char* pszName, const char* pszText, DWORD dwType)
{
    if (!pszText)
        pszText = "";
    // The stored size includes the terminator. A null text is stored as an empty one.
    LONG err = RegSetValueExA(m_hKey, pszName, 0, dwType, (const BYTE*)pszText, (DWORD)strlen(pszText) + 1);
    if (err)
        ReportSet(err, pszName, "%s", pszText);
    return err;
}

LONG RegistryKey::SetInt(const char* pszName, int nValue)
{
    char szText[16];
    snprintf(szText, sizeof szText, "%d", nValue);
    // Stored as text, so GetInt reads it back while GetDword refuses it. The longest number,
    // -2147483648, needs 12 of the 16 bytes.
    LONG err = RegSetValueExA(m_hKey, pszName, 0, REG_SZ, (const BYTE*)szText, (DWORD)strlen(szText) + 1);
    if (err)
        ReportSet(err, pszName, "%s", szText);
    return err;
}

LONG RegistryKey::DeleteValue(const char* pszName)
{
    LONG err = RegDeleteValueA(m_hKey, pszName);
    if (err)
        Report(LevelFor(err), "Error %ld deleting %s", err, NameText(pszName));
    return err;
}

LONG RegistryKey::DeleteSubKey(const char* pszName)
{
    ZORB_ASSERT_TEXT(m_hKey != NULL, "m_hKey != NULL");
    // RegDeleteKeyA refuses a key that still has subkeys; DeleteTree removes those first. The
    // error is returned without a report.
    return RegDeleteKeyA(m_hKey, pszName);
}

// Deletes depth first: the children, then the key itself. An error stops it at once, and what was
// deleted by then stays deleted.
LONG RegistryKey::DeleteTree(const char* pszName)
{
    RegistryKey sub;
    LONG err = sub.Open(m_hKey, pszName, KEY_READ | KEY_WRITE);
    if (err)
        return err;
    ZorbString nsChild;
    // The index stays 0 because each pass deletes the first child and the next one moves up.
    while ((err = sub.EnumKeyName(0, nsChild)) == ERROR_SUCCESS) {
        err = sub.DeleteTree(nsChild.GetText());
        if (err)
            return err;
    }
    // Only a list that has run out allows the key itself to be deleted.
    if (err != ERROR_NO_MORE_ITEMS)
        return err;
    // Windows removes a deleted key only when its last handle is closed, so this one goes first.
    sub.Close();
    return DeleteSubKey(pszName);
}

LONG RegistryKey::CopyTree(HKEY hTarget)
{
    // The null subkey copies this key's own values and everything below it into hTarget.
    LONG err = RegCopyTreeA(m_hKey, nullptr, hTarget);
    if (err)
        Report(REGREPORT_FAILURE, "Error %ld copying a regkey", err);
    return err;
}

// *pcchName is the room with the terminator on entry and the length without it on return.
// ERROR_NO_MORE_ITEMS is the normal end of a loop, and no result is reported.
LONG RegistryKey::EnumKey(DWORD dwIndex, char* pszName, DWORD* pcchName, FILETIME* pftLastWrite)
{
    return RegEnumKeyExA(m_hKey, dwIndex, pszName, pcchName, nullptr, nullptr, nullptr, pftLastWrite);
}

LONG RegistryKey::EnumKeyName(DWORD dwIndex, ZorbString& nsName, FILETIME* pftLastWrite)
{
    // Key names are limited to 255 characters, so 512 bytes hold them even at two bytes each.
    char szName[512];
    DWORD cchName = sizeof szName;
    LONG err = RegEnumKeyExA(m_hKey, dwIndex, szName, &cchName, nullptr, nullptr, nullptr, pftLastWrite);
    if (err)
        nsName.Empty();
    else
        nsName = szName;
    return err;
}

LONG RegistryKey::EnumValue(DWORD dwIndex, char* pszName, DWORD* pcchName, DWORD* pdwType, void* pData, DWORD* pcbData)
{
    return RegEnumValueA(m_hKey, dwIndex, pszName, pcchName, nullptr, pdwType, (BYTE*)pData, pcbData);
}

LONG RegistryKey::EnumValueName(DWORD dwIndex, ZorbString& nsName, DWORD* pdwType, void* pData, DWORD* pcbData)
{
    // Value names can be longer than key names; one that does not fit returns ERROR_MORE_DATA and
    // leaves nsName empty.
    char szName[512];
    DWORD cchName = sizeof szName;
    LONG err = RegEnumValueA(m_hKey, dwIndex, szName, &cchName, nullptr, pdwType, (BYTE*)pData, pcbData);
    if (err)
        nsName.Empty();
    else
        nsName = szName;
    return err;
}

// A key that cannot be opened gives nDefault, just as a missing value does.
int RegistryKey::ReadIntAt(HKEY hParent, const char* pszPath, const char* pszName, int nDefault)
{
    RegistryKey key;
    if (key.Open(hParent, pszPath, KEY_READ))
        return nDefault;
    return key.GetInt(pszName, nDefault);
}

LONG RegistryKey::QueryValueAt(HKEY hParent, const char* pszPath, const char* pszName, DWORD* pdwType, void* pData,
                               DWORD* pcbData)
{
    RegistryKey key;
    LONG err = key.Open(hParent, pszPath, KEY_READ);
    return err ? err : key.QueryValue(pszName, pdwType, pData, pcbData);
}

LONG RegistryKey::GetDwordAt(HKEY hParent, const char* pszPath, const char* pszName, DWORD* pdwValue)
{
    RegistryKey key;
    LONG err = key.Open(hParent, pszPath, KEY_READ);
    return err ? err : key.GetDword(pszName, pdwValue);
}

LONG RegistryKey::GetStringAt(HKEY hParent, const char* pszPath, const char* pszName, ZorbString& nsValue)
{
    RegistryKey key;
    LONG err = key.Open(hParent, pszPath, KEY_READ);
    if (err) {
        // Matches GetString, which also leaves the text empty after an error.
        nsValue.Empty();
        return err;
    }
    return key.GetString(pszName, nsValue);
}

// Rights for the two setters below, which create the key, with any missing levels of its path,
// before they write.
static const REGSAM kSetAtAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

LONG RegistryKey::SetDwordAt(HKEY hParent, const char* pszPath, const char* pszName, DWORD dwValue)
{
    RegistryKey key;
    LONG err = key.Create(hParent, pszPath, kSetAtAccess);
    return err ? err : key.SetDword(pszName, dwValue);
}

LONG RegistryKey::SetStringAt(HKEY hParent, const char* pszPath, const char* pszName, const char* pszText)
{
    RegistryKey key;
    LONG err = key.Create(hParent, pszPath, kSetAtAccess);
    return err ? err : key.SetString(pszName, pszText);
}
