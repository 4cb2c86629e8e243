// A registry root of one test for the configuration utility (GATEHUBSETUP_ROOT), removed
// with everything below it when the test ends, and what tests write and read there.
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "GatewayRegistry.h"
#include "RegKey.h"

class SetupTestRoot {
public:
    SetupTestRoot()
    {
        static LONG s_count;
        m_root = "SOFTWARE\\Halvorn\\GatehubSetupTest\\" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(InterlockedIncrement(&s_count));
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, m_root.c_str());
        SetEnvironmentVariableA("GATEHUBSETUP_ROOT", m_root.c_str());
    }
    ~SetupTestRoot()
    {
        SetEnvironmentVariableA("GATEHUBSETUP_ROOT", nullptr);
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, m_root.c_str());
    }
    SetupTestRoot(const SetupTestRoot&) = delete;
    SetupTestRoot& operator=(const SetupTestRoot&) = delete;

    const std::string& Root() const { return m_root; }
    std::string SettingsPath() const { return m_root + "\\" GATEWAY_SETTINGS_SUBKEY; }

    // A setting as stored: "<type>:<text>" ("sz:443", "dword:60"), "<none>" when absent.
    std::string Setting(const char* name) const
    {
        RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, SettingsPath().c_str()) != ERROR_SUCCESS)
            return "<none>";
        char data[4096];
        DWORD size = sizeof data - 1, type = 0;
        std::string valueName = std::string("Gateway\\") + name;
        if (key.QueryValue(valueName.c_str(), &type, data, &size) != ERROR_SUCCESS)
            return "<none>";
        if (type == REG_DWORD)
            return "dword:" + std::to_string(*(DWORD*)data);
        data[size] = '\0';
        // A text is stored with its NUL, counted in its size.
        return (type == REG_SZ ? "sz:" : "other:") + std::string(data) +
               (size == 0 || data[size - 1] != '\0' ? "<no NUL>" : "");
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
    std::string m_root;
};
