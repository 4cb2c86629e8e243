// CServerEntry: one gateway ("notification server") of the console, and the list of them
// that the main dialog keeps for as long as the console runs. Every gateway request takes
// its address, key, operator name and password from one entry. The key, operator name and
// password are held in the clear in memory only; the settings file holds the key scrambled
// and never the operator's name or password.
#pragma once

#include <string>
#include <vector>

// The console works with at most this many gateways.
const int MAX_SERVERS = 20;

// The validated flag of an entry.
enum : int {
    SERVER_NOT_VERIFIED = -1,  // loaded, not yet checked
    SERVER_UNUSABLE = 0,       // unreachable, or its login was refused or skipped
    SERVER_VALID = 1,          // answered and accepted the operator's login with its key
};

class CServerEntry {
public:
    CServerEntry() = default;
    CServerEntry(int id, const std::string& name, const std::string& address, const std::string& key)
        : m_id(id), m_name(name), m_address(address), m_key(key)
    {
    }

    // Unique within the list: the key of the entry's row in the Server Settings list.
    int m_id = 0;
    std::string m_name;
    // Host, colon, port.
    std::string m_address;
    std::string m_key;
    int m_validated = SERVER_NOT_VERIFIED;
    // The operator of the last accepted login, empty until then.
    std::string m_operatorName;
    std::string m_password;
};

typedef std::vector<CServerEntry> ServerList;

// The number of entries whose validated flag is SERVER_VALID.
int CountValidServers(const ServerList& servers);

// An id that no entry of the list holds.
int UnusedServerId(const ServerList& servers);

// The index of the entry with the id, -1 when none.
int FindServerById(const ServerList& servers, int id);
