// The gateway section of the agent's config.dat as the agent configuration tool writes it
// (and the key tool's agentconfig, for scripts): the key scrambled, then the addresses,
// ports and department, each written even when empty.
#pragma once

#include <string>

class CAgentSettings;

// The longest key the file holds: two scrambled characters each, and the agent reads at
// most 63 characters of gatewaykey.
const int AGENT_KEY_MAX_LENGTH = 31;
// The longest address, port and department text the tool shows from the file.
const int AGENT_FIELD_READ_LIMIT = 255;

struct AgentGatewayFields {
    std::string primaryAddress;
    std::string primaryPort;       // decimal text; empty: the agent uses 443
    std::string secondaryAddress;  // empty: no secondary gateway
    std::string secondaryPort;
    std::string department;
};

// Whether config.dat may hold the text as a port: empty (the agent then uses 443), or 1 to
// 5 decimal digits, leading zeros allowed, with a value of 1 to 65535. The agent reads the
// leading digits of anything else and keeps their low 16 bits: some other port.
bool IsAgentPortText(const std::string& text);
// Whether the key fits the file whole: at most AGENT_KEY_MAX_LENGTH characters.
bool IsAgentKeyText(const std::string& key);

// Reads the fields the tool shows (each up to 255 characters); missing ones stay empty.
// The key is never read back.
AgentGatewayFields ReadAgentGatewayFields(CAgentSettings& settings);

// Writes, in this order, gatewaykey (the key upper-cased and scrambled; an empty key gives
// an empty value), gatewayip, gatewayport, secondgw, secondport and Department. A key longer
// than AGENT_KEY_MAX_LENGTH or a port IsAgentPortText refuses writes nothing and fails with
// ERROR_INVALID_PARAMETER: a key is never cut. False when a value could not be written (the
// values before it may have been).
bool WriteAgentGatewayFields(CAgentSettings& settings, const char* key, const AgentGatewayFields& fields);
