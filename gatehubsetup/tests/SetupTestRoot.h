// The gateway's registry root as the utility's tests use it. They run in a Wine prefix of
// their own (WINE_PREFIX gatehubsetup in CMakeLists.txt), whose registry no other test
// reads: each test starts and ends with the root removed, and writes and reads there what
// the shipped utility and the gateway read and write.
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

#include "GatewayRegistry.h"
#include "RegKey.h"

// The prefix that the test runner names for the utility's tests.
inline bool InSetupTestPrefix()
{
    char name[64] = "";
    DWORD length = GetEnvironmentVariableA("ZORB_WINE_PREFIX_NAME", name, sizeof name);
    return length > 0 && length < sizeof name && std::string(name) == "gatehubsetup";
}

class SetupTestRoot {
public:
    SetupTestRoot()
    {
        // Anywhere else the root is the gateway's of every other test: never cleared there.
        m_owned = InSetupTestPrefix();
        EXPECT_TRUE(m_owned) << "the utility's tests run in the prefix of their own";
        Clear();
    }
    ~SetupTestRoot() { Clear(); }
    SetupTestRoot(const SetupTestRoot&) = delete;
    SetupTestRoot& operator=(const SetupTestRoot&) = delete;

    bool Owned() const { return m_owned; }
    std::string Root() const { return GATEWAY_ROOT_KEY; }
    std::string SettingsPath() const { return Root() + "\\" GATEWAY_SETTINGS_SUBKEY; }
    std::string EntryPath(const char* list, const std::string& id) const
    {
        return Root() + "\\" + list + "\\" + id;
    }

    // A setting as stored: "<type>:<text>" ("sz:443", "dword:60"), "<none>" when absent.
    std::string Setting(const char* name) const
    {
        return Value(SettingsPath(), (std::string("Gateway\\") + name).c_str());
    }
    // A value of a key or operator entry, in the same form.
    std::string EntryValue(const char* list, const std::string& id, const char* name) const
    {
        return Value(EntryPath(list, id), name);
    }
    bool EntryExists(const char* list, const std::string& id) const
    {
        RegistryKey key;
        return key.Open(HKEY_LOCAL_MACHINE, EntryPath(list, id).c_str()) == ERROR_SUCCESS;
    }
    void SetText(const char* name, const char* value) const
    {
        RegistryKey key;
        key.Create(HKEY_LOCAL_MACHINE, SettingsPath().c_str());
        key.SetString((std::string("Gateway\\") + name).c_str(), value);
    }
    void SetDword(const char* name, DWORD value) const
    {
        RegistryKey key;
        key.Create(HKEY_LOCAL_MACHINE, SettingsPath().c_str());
        key.SetDword((std::string("Gateway\\") + name).c_str(), value);
    }

private:
    void Clear() const
    {
        if (m_owned)
            SHDeleteKeyA(HKEY_LOCAL_MACHINE, GATEWAY_ROOT_KEY);
    }
    static std::string Value(const std::string& path, const char* valueName)
    {
        RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, path.c_str()) != ERROR_SUCCESS)
            return "<none>";
        char data[4096];
        DWORD size = sizeof data - 1, type = 0;
        if (key.QueryValue(valueName, &type, data, &size) != ERROR_SUCCESS)
            return "<none>";
        if (type == REG_DWORD)
            return "dword:" + std::to_string(*(DWORD*)data);
        data[size] = '\0';
        // A text is stored with its NUL, counted in its size.
        const char* kind = type == REG_SZ ? "sz:" : type == REG_EXPAND_SZ ? "expand:" : "other:";
        return kind + std::string(data) + (size == 0 || data[size - 1] != '\0' ? "<no NUL>" : "");
    }

    bool m_owned = false;
};
