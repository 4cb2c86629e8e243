// The gateway's settings: each one's name, type, default and where it is kept, in one
// table that the gateway, the provisioning tool and the configuration utility share.
// Links with the runtime library alone.
//
// Registry settings are values of section "Gateway" of the gateway's configuration store
// (the utility writes them as text, numbers as decimal text); program-file settings are
// keys of section [Gateway] of brix.ini in the program folder.
#pragma once

#include <stddef.h>

#include <string>

class ConfigStore;

enum GatewaySettingId {
    GS_CMPI,
    GS_LISTEN_MODE,
    GS_WEB_PORT,
    GS_LISTEN_IPS,
    GS_DATABASE_FILE,
    GS_ENABLE_USER_POLICY,
    GS_ENABLE_USER_POLICY_AGENTS,
    GS_NOTIFICATION_HISTORY_AGE,
    GS_MAINTENANCE_INTERVAL,
    GS_IS_SECONDARY_GATEWAY,
    GS_PRIMARY_GATEWAY,
    GS_MONITOR_PERIOD,
    GS_LOG_FILE_PATH,
    GS_CURRENT_LOG_FILE,
    GS_LOG_FILE_SIZE,
    GS_MAX_PENDING_SENDS,
    GS_CONNECTION_METERING,
    GS_MY_PROTOCOL_VERSION,
    GS_COUNT
};

enum GatewaySettingType {
    GATEWAY_SETTING_NUMBER,
    GATEWAY_SETTING_TEXT
};
enum GatewaySettingPlace {
    GATEWAY_SETTING_REGISTRY,
    GATEWAY_SETTING_PROGRAM_FILE
};

struct GatewaySetting {
    const char* name;
    GatewaySettingType type;
    const char* defaultValue;  // as the store keeps it: numbers as decimal text
    GatewaySettingPlace place;
    int size;  // texts: the bytes read with the NUL; a longer stored text reads as empty
};

// The section of every gateway setting, in the store and in brix.ini alike.
extern const char GATEWAY_SETTINGS_SECTION[];
// The program file of the program-file settings, in the program folder.
extern const char GATEWAY_PROGRAM_SETTINGS_FILE[];

// The table, in GatewaySettingId order.
const GatewaySetting& GetGatewaySetting(GatewaySettingId id);
// The setting of that name (without regard to case), null when there is none.
const GatewaySetting* FindGatewaySetting(const char* name);

// The default of a number setting.
int GatewaySettingDefaultInt(GatewaySettingId id);

// A registry setting from the store, its default when absent.
int ReadGatewaySettingInt(ConfigStore* store, GatewaySettingId id);
std::string ReadGatewaySettingText(ConfigStore* store, GatewaySettingId id);
// A program-file setting from the ini file at iniPath, its default when absent; a text
// longer than its size is cut.
int ReadGatewayProgramSettingInt(const std::string& iniPath, GatewaySettingId id);
std::string ReadGatewayProgramSettingText(const std::string& iniPath, GatewaySettingId id);
