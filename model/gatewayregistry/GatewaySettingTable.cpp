/*
 * Keeps the gateway's settings as one constant table and reads a single setting from the place its
 * row names. A caller passes a GatewaySettingId; GetGatewaySetting turns it into a row, which
 * supplies the value name, the default and, for texts, the buffer size. Registry settings are read
 * through a ConfigStore, program-file settings through the Windows ini functions, both under the
 * same section name. Rows are found by position, so SETTINGS and the enumeration must change
 * together.
 */
#include "GatewaySettingTable.h"

#include <windows.h>

#include <stdlib.h>

#include "Config.h"
#include "zorbassert.h"

// A const at namespace scope is private to its source file unless declared extern first, as the
// included header does for both names.
const char GATEWAY_SETTINGS_SECTION[] = "Gateway";
const char GATEWAY_PROGRAM_SETTINGS_FILE[] = "brix.ini";

// clang-format off
static const GatewaySetting SETTINGS[GS_COUNT] = {
    // Seconds between a node's heartbeats; below 5 counts as 5.
    {"CMPI", GATEWAY_SETTING_NUMBER, "60", GATEWAY_SETTING_REGISTRY, 0},
    // 0: every WebPort port on all addresses; otherwise the ListenIPs list.
    {"ListenMode", GATEWAY_SETTING_NUMBER, "0", GATEWAY_SETTING_REGISTRY, 0},
    {"WebPort", GATEWAY_SETTING_TEXT, "", GATEWAY_SETTING_REGISTRY, 256},
    {"ListenIPs", GATEWAY_SETTING_TEXT, "", GATEWAY_SETTING_REGISTRY, 4096},
    // Empty: gateway.db in the program folder.
    {"DatabaseFile", GATEWAY_SETTING_TEXT, "", GATEWAY_SETTING_REGISTRY, 260},
    {"EnableUserPolicy", GATEWAY_SETTING_NUMBER, "0", GATEWAY_SETTING_REGISTRY, 0},
    {"EnableUserPolicyForTidewell", GATEWAY_SETTING_NUMBER, "0", GATEWAY_SETTING_REGISTRY, 0},
    // Days of notification history kept.
    {"NotificationHistoryAge", GATEWAY_SETTING_NUMBER, "30", GATEWAY_SETTING_REGISTRY, 0},
    // Minutes between history purges; below 1 counts as 1.
    {"MaintenanceInterval", GATEWAY_SETTING_NUMBER, "60", GATEWAY_SETTING_REGISTRY, 0},
    {"IsSecondaryGateway", GATEWAY_SETTING_NUMBER, "0", GATEWAY_SETTING_REGISTRY, 0},
    {"PrimaryGateway", GATEWAY_SETTING_TEXT, "", GATEWAY_SETTING_REGISTRY, 1024},
    // Seconds between a backup's checks of its primary.
    {"MonitorPeriod", GATEWAY_SETTING_NUMBER, "2", GATEWAY_SETTING_REGISTRY, 0},
    // Empty: the program folder.
    {"LogFilePath", GATEWAY_SETTING_TEXT, "", GATEWAY_SETTING_REGISTRY, 260},
    {"CurrentLogFile", GATEWAY_SETTING_NUMBER, "1", GATEWAY_SETTING_REGISTRY, 0},
    // Units of 1000 bytes.
    {"LogFileSize", GATEWAY_SETTING_NUMBER, "100", GATEWAY_SETTING_REGISTRY, 0},
    // Sends posted to one node before requests for it are parked; below 1 counts as 1.
    {"max_pending_sends", GATEWAY_SETTING_NUMBER, "5", GATEWAY_SETTING_PROGRAM_FILE, 0},
    {"connection_metering", GATEWAY_SETTING_NUMBER, "0", GATEWAY_SETTING_PROGRAM_FILE, 0},
    {"my_protocol_ver", GATEWAY_SETTING_TEXT, "1.1", GATEWAY_SETTING_PROGRAM_FILE, 32},
};
// clang-format on

const GatewaySetting& GetGatewaySetting(GatewaySettingId id)
{
    // The id indexes SETTINGS directly; GS_COUNT, the number of rows, is already one past the end.
    ZORB_ASSERT_TEXT(id >= 0 && id < GS_COUNT, "id < GS_COUNT");
    return SETTINGS[id];
}

const GatewaySetting* FindGatewaySetting(const char* name)
{
    // A null name matches no row and so ends at the NULL below, as an unknown name does.
    for (const GatewaySetting& setting : SETTINGS)
        if (name && lstrcmpiA(setting.name, name) == 0)
            return &setting;
    return NULL;
}

// Meaningful for number rows only: "60" gives 60, while an empty text would give 0 and "1.1" would
// give 1.
static int DefaultNumber(const GatewaySetting& setting)
{
    return (int)strtol(setting.defaultValue, NULL, 10);
}

int GatewaySettingDefaultInt(GatewaySettingId id)
{
    return DefaultNumber(GetGatewaySetting(id));
}

int ReadGatewaySettingInt(ConfigStore* store, GatewaySettingId id)
{
    const GatewaySetting& setting = GetGatewaySetting(id);
    ZORB_ASSERT_TEXT(setting.type == GATEWAY_SETTING_NUMBER && setting.place == GATEWAY_SETTING_REGISTRY,
                     "a number of the registry");
    // No minimum is applied here: limits noted in the table, such as 5 for CMPI, are left to the
    // caller.
    return store->GetInt(GATEWAY_SETTINGS_SECTION, setting.name, DefaultNumber(setting));
}

std::string ReadGatewaySettingText(ConfigStore* store, GatewaySettingId id)
{
    const GatewaySetting& setting = GetGatewaySetting(id);
    // Number rows have size 0 and would leave GetString no buffer.
    ZORB_ASSERT_TEXT(setting.type == GATEWAY_SETTING_TEXT && setting.place == GATEWAY_SETTING_REGISTRY,
                     "a text of the registry");
    std::string value(setting.size, '\0');
    // A negative result selects the default; an empty text that was read successfully is returned
    // as empty.
    if (store->GetString(GATEWAY_SETTINGS_SECTION, setting.name, &value[0], setting.size) < 0)
        return setting.defaultValue;
    // Going through c_str() ends the text at its first NUL; returning value itself would keep all
    // setting.size characters, padding included.
    return value.c_str();
}

int ReadGatewayProgramSettingInt(const std::string& iniPath, GatewaySettingId id)
{
    const GatewaySetting& setting = GetGatewaySetting(id);
    ZORB_ASSERT_TEXT(setting.type == GATEWAY_SETTING_NUMBER && setting.place == GATEWAY_SETTING_PROGRAM_FILE,
                     "a number of the program file");
    // Windows looks for a bare file name in its own directory, so iniPath should be a full path.
    return (int)GetPrivateProfileIntA(GATEWAY_SETTINGS_SECTION, setting.name, DefaultNumber(setting), iniPath.c_str());
}

std::string ReadGatewayProgramSettingText(const std::string& iniPath, GatewaySettingId id)
{
    const GatewaySetting& setting = GetGatewaySetting(id);
    ZORB_ASSERT_TEXT(setting.type == GATEWAY_SETTING_TEXT && setting.place == GATEWAY_SETTING_PROGRAM_FILE,
                     "a text of the program file");
    std::string value(setting.size, '\0');
    // Windows fills in the default itself and ends the text with a NUL, so the result needs no
    // check. With size 32, my_protocol_ver yields at most 31 characters.
    GetPrivateProfileStringA(GATEWAY_SETTINGS_SECTION, setting.name, setting.defaultValue, &value[0],
                             (DWORD)setting.size, iniPath.c_str());
    return value.c_str();
}
