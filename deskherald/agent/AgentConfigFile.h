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

// Reads the fields the tool shows (each up to 255 characters); missing ones stay empty.
// The key is never read back.
AgentGatewayFields ReadAgentGatewayFields(CAgentSettings& settings);

// Writes, in this order, gatewaykey (the key upper-cased and scrambled, at most
// AGENT_KEY_MAX_LENGTH characters of it; an empty key gives an empty value), gatewayip,
// gatewayport, secondgw, secondport and Department. False when a value could not be
// written (the values before it may have been).
bool WriteAgentGatewayFields(CAgentSettings& settings, const char* key, const AgentGatewayFields& fields);
