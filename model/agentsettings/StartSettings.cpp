// What the service reads from its settings when it starts.
#include "AgentSettings.h"

#include <ctype.h>

namespace {

// Limits of the values as read, without their NUL.
const DWORD kValueLimit = 63;
// Also sizes the buffer in Read, so no other limit may exceed it.
const DWORD kDepartmentLimit = 511;
const DWORD kIntervalLimit = 79;

// Leaves value untouched when GetValue fails, so the caller's default or empty string stands.
bool Read(CAgentSettings& settings, const char* key, const char* section, DWORD limit, std::string& value)
{
    char buffer[kDepartmentLimit + 1];
    DWORD size = limit + 1;
    if (!settings.GetValue(key, buffer, &size, section))
        return false;
    value = buffer;
    return true;
}

uint16_t ReadNumber(CAgentSettings& settings, const char* key, const char* section, DWORD limit, uint16_t defaultValue)
{
    std::string text;
    // The default covers only a value GetValue does not deliver. One that is there but does not
    // start with a digit gives 0.
    return Read(settings, key, section, limit, text) ? ReadSettingNumber(text.c_str()) : defaultValue;
}

}  // namespace

// Stops at the first character that is not a digit, so "443 x" gives 443 and "-5" gives 0. Larger
// numbers wrap: 65536 becomes 0 and 70000 becomes 4464. A null text gives 0.
uint16_t ReadSettingNumber(const char* text)
{
    uint32_t value = 0;
    for (const char* p = text; p && isdigit((unsigned char)*p); ++p)
        value = value * 10 + (uint32_t)(*p - '0');
    return (uint16_t)(value & 0xFFFF);
}

AgentStartSettings ReadStartSettings(CAgentSettings& settings)
{
    AgentStartSettings start;
    Read(settings, "gatewaykey", nullptr, kValueLimit, start.key);
    Read(settings, "gatewayip", nullptr, kValueLimit, start.primaryAddress);
    start.hasSecondary = Read(settings, "secondgw", nullptr, kValueLimit, start.secondaryAddress);
    start.primaryPort = ReadNumber(settings, "gatewayport", nullptr, kValueLimit, 443);
    start.secondaryPort = ReadNumber(settings, "secondport", nullptr, kValueLimit, 443);
    std::string department;
    if (Read(settings, "Department", nullptr, kDepartmentLimit, department)) {
        // One value, expanded before it is trimmed.
        char expanded[kDepartmentLimit + 1];
        // ExpandSettingText may return the text itself, so the copy makes sure it fits: at most
        // 511 characters and the NUL. Trimming afterwards also removes blanks that a variable's
        // value brought in.
        lstrcpynA(expanded, ExpandSettingText(department.c_str(), kDepartmentLimit).c_str(), sizeof expanded);
        Trim(expanded);
        start.hasDepartment = true;
        start.department = expanded;
    }
    start.statusPort = ReadNumber(settings, "port", "agent", kValueLimit, 54328);
    start.updateInterval = ReadNumber(settings, "UpdateInterval", "agent", kIntervalLimit, 60);
    return start;
}
