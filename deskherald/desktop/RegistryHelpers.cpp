/*
 * Wraps single registry operations on a root, a subkey and a value name, each going through a
 * RegistryKey opened just for that call. OpenKey turns a null or empty subkey into the root
 * itself, and ReadRaw and WriteRaw carry a value's type and bytes together, so the copy helpers
 * move any kind of value unchanged. The typed readers and writers add their own checks on top.
 * Results come back as plain bools. The functions keep no state between calls, so the order of
 * calls matters only inside a function, above all in RenameRegKey.
 */
#include "RegistryHelpers.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "RegKey.h"

namespace {

// The helpers' log: formatted, then dropped, with the caller's last error kept.
void RegLog(const char* level, const char* format, ...)
{
    DWORD lastError = GetLastError();
    // A message longer than 511 characters is cut, as vsnprintf keeps room for the terminator.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    (void)level;
    SetLastError(lastError);
}

// Null and "" mean the same to the callers: no subkey.
bool HasSubKey(const char* subKey)
{
    return subKey && *subKey;
}

// Opens root\subKey for the access, creating it when asked; without a subkey, a handle of
// its own to root itself.
LONG OpenKey(RegistryKey& key, HKEY root, const char* subKey, REGSAM access, bool create)
{
    const char* path = HasSubKey(subKey) ? subKey : "";
    return create ? key.Create(root, path, access) : key.Open(root, path, access);
}

// One value's type and bytes.
struct RegValue {
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

// The first call asks only for the size, the second fetches the bytes. On false the value may be
// partly filled, so callers use it only after true.
bool ReadRaw(RegistryKey& key, const char* name, RegValue* value)
{
    DWORD size = 0;
    if (key.QueryValue(name, &value->type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    value->bytes.resize(size);
    if (key.QueryValue(name, &value->type, value->bytes.data(), &size) != ERROR_SUCCESS)
        return false;
    // The second call may report fewer bytes than the first, so the surplus is cut off.
    value->bytes.resize(size);
    return true;
}

// The stored type goes out with the bytes, so a copied REG_DWORD stays a number.
LONG WriteRaw(RegistryKey& key, const char* name, const RegValue& value)
{
    return key.SetValue(name, value.type, value.bytes.data(), (DWORD)value.bytes.size());
}

}  // namespace

bool ReadRegValue(HKEY root, const char* subKey, const char* name, std::string* value)
{
    RegistryKey key;
    // A read asks for write access too and creates the subkey, so the key exists afterwards even
    // when the value does not.
    if (OpenKey(key, root, subKey, KEY_READ | KEY_WRITE, true) != ERROR_SUCCESS)
        return false;
    RegValue raw;
    if (!ReadRaw(key, name, &raw) || (raw.type != REG_SZ && raw.type != REG_EXPAND_SZ))
        return false;
    value->assign(reinterpret_cast<const char*>(raw.bytes.data()), raw.bytes.size());
    // Registry strings may be stored with or without a terminator, so the text ends at the first
    // null: the 8 bytes of "gw1:443" with its null give 7 characters. A REG_EXPAND_SZ text comes
    // back unexpanded.
    value->resize(strnlen(value->c_str(), value->size()));
    return true;
}

bool ReadRegNumber(HKEY root, const char* subKey, const char* name, DWORD* value)
{
    RegistryKey key;
    if (OpenKey(key, root, subKey, KEY_READ | KEY_WRITE, true) != ERROR_SUCCESS)
        return false;
    RegValue raw;
    // Both type and size must fit, since the copy below takes exactly four bytes.
    if (!ReadRaw(key, name, &raw) || raw.type != REG_DWORD || raw.bytes.size() != sizeof(DWORD))
        return false;
    memcpy(value, raw.bytes.data(), sizeof(DWORD));
    return true;
}

bool SetRegValue(HKEY root, const char* subKey, const char* name, const char* text)
{
    RegistryKey key;
    LONG result = OpenKey(key, root, subKey, KEY_SET_VALUE, true);
    if (result != ERROR_SUCCESS) {
        RegLog("[ERROR] ", "SetRegValue - cannot create %p\\%s (%ld)\n", (void*)root, subKey, result);
        return false;
    }
    // strtoul stops at the first character that is no digit: "42" gives 42, "12ab" gives 12 and
    // "abc" gives 0, still written as a number.
    result = HasSubKey(subKey) ? key.SetString(name, text) : key.SetDword(name, strtoul(text, nullptr, 10));
    if (result != ERROR_SUCCESS)
        RegLog("[ERROR] ", "SetRegValue - RegSetValueEx returned %u\n", (unsigned)result);
    return result == ERROR_SUCCESS;
}

bool SetRegNumber(HKEY root, const char* subKey, const char* name, DWORD value)
{
    RegistryKey key;
    LONG result = OpenKey(key, root, subKey, KEY_SET_VALUE, true);
    if (result == ERROR_SUCCESS)
        result = key.SetDword(name, value);
    if (result != ERROR_SUCCESS)
        RegLog("[ERROR] ", "SetRegNumber - %p\\%s returned %ld\n", (void*)root, subKey ? subKey : "", result);
    return result == ERROR_SUCCESS;
}

bool SetOrDeleteRegNumber(HKEY root, const char* subKey, const char* name, DWORD value, bool set)
{
    return set ? SetRegNumber(root, subKey, name, value) : DeleteRegValue(root, subKey, name);
}

bool DeleteRegValue(HKEY root, const char* subKey, const char* name)
{
    RegistryKey key;
    // Opened without creating, so deleting from a missing key fails instead of leaving an empty
    // key behind.
    LONG result = OpenKey(key, root, subKey, KEY_SET_VALUE, false);
    if (result != ERROR_SUCCESS) {
        RegLog("[WARN] ", "DeleteRegValue - cannot open %p\\%s (%ld)\n", (void*)root, subKey, result);
        return false;
    }
    return key.DeleteValue(name) == ERROR_SUCCESS;
}

// The old key is opened first, so a missing one ends the call before anything is created, and it
// is deleted last, after the whole copy succeeded.
bool RenameRegKey(HKEY parent, const char* oldName, const char* newName)
{
    RegistryKey from;
    if (from.Open(parent, oldName, KEY_READ) != ERROR_SUCCESS)
        return false;
    RegistryKey to;
    DWORD disposition = 0;
    // The disposition tells a key made here from one that was already there. An existing key
    // receives the copy as well, but is not deleted when the copy fails.
    if (to.Create(parent, newName, KEY_ALL_ACCESS, REG_OPTION_NON_VOLATILE, nullptr, &disposition) != ERROR_SUCCESS)
        return false;
    RegistryKey parentKey;
    if (OpenKey(parentKey, parent, nullptr, KEY_READ | KEY_WRITE, false) != ERROR_SUCCESS)
        return false;
    if (from.CopyTree(to) != ERROR_SUCCESS) {
        to.Close();
        if (disposition == REG_CREATED_NEW_KEY)
            parentKey.DeleteTree(newName);
        RegLog("[ERROR] ", "RenameRegKey - copying %s to %s failed\n", oldName, newName);
        return false;
    }
    // Both handles are closed before the delete, because Windows keeps a deleted key around until
    // its last handle is closed. If the delete fails the result is false and both keys remain.
    from.Close();
    to.Close();
    return parentKey.DeleteTree(oldName) == ERROR_SUCCESS;
}

bool CreateUserPolicyKey(const char* userSid, const char* path)
{
    if (!userSid || !*userSid)
        return false;
    std::string full = std::string(userSid) + "\\" + path;
    RegistryKey key;
    LONG result = key.Create(HKEY_USERS, full.c_str(), KEY_WRITE);
    RegLog("", "CreateUserPolicyKey - HKEY_USERS\\%s: %ld\n", full.c_str(), result);
    return result == ERROR_SUCCESS;
}

// The source is read before the target is opened, so a missing value creates nothing in the
// target.
bool CopyRegValue(HKEY from, HKEY to, const char* subKey, const char* name, bool overwrite)
{
    RegistryKey source;
    if (OpenKey(source, from, subKey, KEY_READ, false) != ERROR_SUCCESS)
        return false;
    RegValue value;
    if (!ReadRaw(source, name, &value))
        return false;
    RegistryKey target;
    if (OpenKey(target, to, subKey, KEY_READ | KEY_SET_VALUE, true) != ERROR_SUCCESS) {
        RegLog("[ERROR] ", "CopyRegValue - cannot create the target key %s\n", subKey);
        return false;
    }
    RegValue existing;
    // A readable value of any type counts as present, and keeping it is a success.
    if (!overwrite && ReadRaw(target, name, &existing))
        return true;
    return WriteRaw(target, name, value) == ERROR_SUCCESS;
}

bool RestoreRegValue(HKEY from, HKEY to, const char* subKey, const char* name)
{
    RegistryKey source;
    RegValue value;
    // A missing source key counts the same as a missing value: both lead to the delete below.
    bool present = OpenKey(source, from, subKey, KEY_READ, false) == ERROR_SUCCESS && ReadRaw(source, name, &value);
    RegistryKey target;
    if (OpenKey(target, to, subKey, KEY_READ | KEY_SET_VALUE, true) != ERROR_SUCCESS) {
        RegLog("[ERROR] ", "RestoreRegValue - cannot create the target key %s\n", subKey);
        return false;
    }
    if (!present) {
        LONG result = target.DeleteValue(name);
        // A value that was already absent is the wanted end state, so not found counts as success.
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }
    return WriteRaw(target, name, value) == ERROR_SUCCESS;
}
