/*
 * Reads and writes single registry values, with typed forms layered over one raw pair of
 * functions. A read by setting id takes the value's name from the shared table and its default
 * from kOwnDefaults or else from that table, then passes through ReadRegInt or ReadRegString to
 * ReadRegValue. Writes turn numbers into text and end in WriteRegValue. The key is opened anew for
 * each access and no value is cached, so a read sees changes made by other programs.
 */
#include "SetupRegistry.h"

#include <windows.h>
#include <shlwapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "GatewayRegistry.h"
#include "RegKey.h"
#include "Resources.h"

namespace {

// The section is a prefix inside the value's name, not a subkey: "Gateway" and "CMPI" name the
// value "Gateway\CMPI".
std::string ValueName(const char* section, const char* name)
{
    return std::string(section) + "\\" + name;
}

// The utility's defaults where they differ from the gateway's: its own folder for the log
// files, 443 for the web port and 1000 KB log files.
struct OwnDefault {
    GatewaySettingId id;
    const char* value;  // null: the folder of the program
};
const OwnDefault kOwnDefaults[] = {
    {GS_WEB_PORT, "443"},
    {GS_LOG_FILE_PATH, nullptr},
    {GS_LOG_FILE_SIZE, "1000"},
};

// The gateway reads a setting's bytes whatever its type: a text stored as REG_EXPAND_SZ is
// the same text to it (never expanded).
bool IsTextType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

const OwnDefault* FindOwnDefault(GatewaySettingId id)
{
    for (const OwnDefault& own : kOwnDefaults)
        if (own.id == id)
            return &own;
    return nullptr;
}

}  // namespace

std::string GetConfigRootKey()
{
    return GATEWAY_ROOT_KEY;
}

std::string ConfigKeyPath(const char* subKey)
{
    return GetConfigRootKey() + "\\" + subKey;
}

bool ReadRegValue(const std::string& keyPath, const char* section, const char* name, DWORD* type, std::string* data)
{
    RegistryKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_READ) != ERROR_SUCCESS)
        return false;
    std::string valueName = ValueName(section, name);
    DWORD size = 0;
    // Without a buffer this asks for the size alone; the data is fetched by the second query,
    // which an empty value does not need.
    if (key.QueryValue(valueName.c_str(), type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data->assign(size, '\0');
    if (size > 0 && key.QueryValue(valueName.c_str(), type, &(*data)[0], &size) != ERROR_SUCCESS)
        return false;
    // The second query may report fewer bytes than the first. A text's stored terminator stays in
    // data, so text callers go through c_str().
    data->resize(size);
    return true;
}

LONG WriteRegValue(const std::string& keyPath, const char* section, const char* name, DWORD type, const void* data,
                   DWORD size)
{
    RegistryKey key;
    LONG error = key.Create(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_ALL_ACCESS);
    if (error != ERROR_SUCCESS)
        return error;
    return key.SetValue(ValueName(section, name).c_str(), type, data, size);
}

int ParseDecimalSetting(const char* text)
{
    const char* p = text;
    bool negative = *p == '-';
    if (negative)
        ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Holding the value at 2147483648 keeps the next multiplication within 64 bits however
        // many digits follow. It also lets "-2147483648" through exactly, while "2147483648" ends
        // as 2147483647.
        if (value > 0x80000000LL)
            value = 0x80000000LL;
    }
    if (negative)
        value = -value;
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : (int)value;
}

int ReadRegInt(const std::string& keyPath, const char* section, const char* name, int defaultValue)
{
    DWORD type = 0;
    std::string data;
    if (!ReadRegValue(keyPath, section, name, &type, &data))
        return defaultValue;
    if (IsTextType(type))
        return ParseDecimalSetting(data.c_str());
    // A DWORD of another size is not trusted and gives the default; one above 0x7FFFFFFF comes
    // back negative.
    if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD value;
        memcpy(&value, data.data(), sizeof value);
        return (int)value;
    }
    return defaultValue;
}

std::string ReadRegString(const std::string& keyPath, const char* section, const char* name, const char* defaultValue)
{
    DWORD type = 0;
    std::string data;
    // Going through c_str() ends the text at its first null, whether or not a terminator was
    // stored.
    if (ReadRegValue(keyPath, section, name, &type, &data) && IsTextType(type))
        return data.c_str();
    // Must come before the pointer is used as text: a value this low is a resource id, and Windows
    // maps no memory there. Null takes this branch too.
    if ((ULONG_PTR)defaultValue <= 0xFFFF)
        return ui::LoadResString((UINT)(ULONG_PTR)defaultValue);
    return defaultValue;
}

LONG WriteRegInt(const std::string& keyPath, const char* section, const char* name, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return WriteRegString(keyPath, section, name, text);
}

LONG WriteRegString(const std::string& keyPath, const char* section, const char* name, const char* value)
{
    return WriteRegValue(keyPath, section, name, REG_SZ, value, (DWORD)strlen(value) + 1);
}

int SettingDefaultInt(GatewaySettingId id)
{
    const OwnDefault* own = FindOwnDefault(id);
    // The log folder's entry has a null value, which atoi must not get, so it falls through to the
    // gateway's default.
    return own && own->value ? atoi(own->value) : GatewaySettingDefaultInt(id);
}

std::string SettingDefaultText(GatewaySettingId id)
{
    const OwnDefault* own = FindOwnDefault(id);
    if (!own)
        return GetGatewaySetting(id).defaultValue;
    return own->value ? own->value : ProgramFolderPath();
}

int ReadSettingInt(GatewaySettingId id)
{
    return ReadRegInt(ConfigKeyPath(GATEWAY_SETTINGS_SUBKEY), GATEWAY_SETTINGS_SECTION, GetGatewaySetting(id).name,
                      SettingDefaultInt(id));
}

std::string ReadSettingText(GatewaySettingId id)
{
    return ReadSettingText(id, SettingDefaultText(id).c_str());
}

std::string ReadSettingText(GatewaySettingId id, const char* fallback)
{
    return ReadRegString(ConfigKeyPath(GATEWAY_SETTINGS_SUBKEY), GATEWAY_SETTINGS_SECTION, GetGatewaySetting(id).name,
                         fallback);
}

void WriteSettingInt(GatewaySettingId id, int value)
{
    WriteRegInt(ConfigKeyPath(GATEWAY_SETTINGS_SUBKEY), GATEWAY_SETTINGS_SECTION, GetGatewaySetting(id).name, value);
}

void WriteSettingText(GatewaySettingId id, const std::string& value)
{
    WriteRegString(ConfigKeyPath(GATEWAY_SETTINGS_SUBKEY), GATEWAY_SETTINGS_SECTION, GetGatewaySetting(id).name,
                   value.c_str());
}

std::string NewBracedGuid()
{
    return NewGuidText(true);
}

bool FileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

std::string ProgramFolderPath()
{
    char path[MAX_PATH + 1] = "";
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that does not fit gives MAX_PATH, and the extra byte holds the terminator. On failure
    // the length is 0 and the result is an empty string.
    path[length < MAX_PATH ? length : MAX_PATH] = '\0';
    char* slash = strrchr(path, '\\');
    if (slash)
        *slash = '\0';
    return path;
}
