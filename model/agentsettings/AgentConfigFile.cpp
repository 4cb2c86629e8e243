/*
 * Moves the gateway fields between the tool and config.dat through CAgentSettings. One table of
 * names and members drives both reading and writing, so the two cannot disagree about a name or
 * the order. The key stands apart from it: it is checked, upper-cased and scrambled on the way in,
 * and has no way back out.
 */
#include "AgentConfigFile.h"

#include <mbstring.h>
#include <stdlib.h>

#include "AgentSettings.h"
#include "keydigest.h"

namespace {

struct FieldName {
    const char* key;
    std::string AgentGatewayFields::*field;
};

// The file's order after gatewaykey.
const FieldName kFields[] = {
    {"gatewayip", &AgentGatewayFields::primaryAddress},  {"gatewayport", &AgentGatewayFields::primaryPort},
    {"secondgw", &AgentGatewayFields::secondaryAddress}, {"secondport", &AgentGatewayFields::secondaryPort},
    {"Department", &AgentGatewayFields::department},
};

}  // namespace

bool IsAgentPortText(const std::string& text)
{
    if (text.empty())
        return true;
    // The digit test also refuses signs and blanks that strtoul would accept, and five digits at
    // most keep the number from overflowing. So 99999 reaches the range check, while 000080 fails
    // on length.
    if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long value = strtoul(text.c_str(), nullptr, 10);
    return value >= 1 && value <= 65535;
}

bool IsAgentKeyText(const std::string& key)
{
    return key.size() <= (size_t)AGENT_KEY_MAX_LENGTH;
}

AgentGatewayFields ReadAgentGatewayFields(CAgentSettings& settings)
{
    AgentGatewayFields fields;
    for (const FieldName& name : kFields) {
        char value[AGENT_FIELD_READ_LIMIT + 1];
        DWORD size = sizeof value;
        // Only the file is asked. A policy's value shown here would be written into the file by
        // the next save.
        if (settings.GetValue(name.key, value, &size, nullptr, nullptr, SETTINGS_SOURCE_FILE))
            fields.*name.field = value;
    }
    return fields;
}

bool WriteAgentGatewayFields(CAgentSettings& settings, const char* key, const AgentGatewayFields& fields)
{
    if ((key && !IsAgentKeyText(key)) || !IsAgentPortText(fields.primaryPort) ||
        !IsAgentPortText(fields.secondaryPort)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The key is compared as its digest, and the tool stores it in capitals.
    unsigned char upper[AGENT_KEY_MAX_LENGTH + 1];
    lstrcpynA((char*)upper, key ? key : "", sizeof upper);
    _mbsupr(upper);
    char scrambled[2 * (AGENT_KEY_MAX_LENGTH + 1)];
    ScrambleText(SCRAMBLE_SEED_STORED_KEY, (const char*)upper, scrambled, AGENT_KEY_MAX_LENGTH + 1);
    SecureZeroMemory(upper, sizeof upper);
    bool written = settings.WriteFileValue("gatewaykey", scrambled);
    // After the first failure no further value is tried.
    for (const FieldName& name : kFields)
        written = written && settings.WriteFileValue(name.key, (fields.*name.field).c_str());
    return written;
}
