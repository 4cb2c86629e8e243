// CAgentSettings: the agent's settings file config.dat (an ini file in the program's
// folder, written by the agent configuration tool) with per-user and per-machine policy
// overrides under "SOFTWARE\Policies\<company>\<product>\Agent". Policy values are named
// "<section>\<key>" and are string values.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>

class RegistryKey;

// Where CAgentSettings::GetValue looks.
enum : int {
    SETTINGS_SOURCE_ALL = 0,  // user policy, machine policy, file: the first that has it
    SETTINGS_SOURCE_USER_POLICY = 1,
    SETTINGS_SOURCE_MACHINE_POLICY = 2,
    SETTINGS_SOURCE_FILE = 3,
};

// The policy key below HKEY_LOCAL_MACHINE and below the user's hive.
extern const char AGENT_POLICY_FORMAT[];  // "SOFTWARE\Policies\%s\%s\Agent"

class CAgentSettings {
public:
    CAgentSettings();
    virtual ~CAgentSettings();

    // Builds the policy path from the company and product names of labelpack, then SetFile.
    bool Open(const char* filePath);
    // Accepts a path shorter than MAX_PATH and makes the store usable.
    bool SetFile(const char* filePath);
    // The policy key's path below the roots; empty: the policies are not consulted.
    void SetPolicyPath(const std::string& path) { m_policyPath = path; }
    const std::string& GetPolicyPath() const { return m_policyPath; }
    const std::string& GetFilePath() const { return m_filePath; }

    // The first place of the source that has the value fills the buffer, which always ends
    // with a NUL inside it; *size in: the buffer's size, out: the text's length. Without a
    // section the policy value is "Gateway\<key>" and the file's section "gateway". A
    // policy value too long for the buffer is passed over; a file value is cut to it.
    bool GetValue(const char* key, char* buffer, DWORD* size, const char* section = nullptr, int* fromPolicy = nullptr,
                  int source = SETTINGS_SOURCE_ALL);
    // The file's value: true when it is not empty. *size out: the characters copied.
    bool ReadFileValue(const char* key, char* buffer, DWORD* size, const char* section = nullptr);
    // Writes the value; a file that does not exist yet is made with an access list that
    // admits only the local System account and the Administrators group.
    bool WriteFileValue(const char* key, const char* value, const char* section = nullptr);

    // Department from the user policy, the machine policy and the file, each trimmed,
    // expanded and joined with ","; cut to the buffer. True when any place had a value.
    bool ReadDepartments(char* buffer, DWORD size);

protected:
    // The policy path below the logged-on user's hive of HKEY_USERS.
    virtual bool OpenUserPolicyKey(REGSAM access, const char* path, RegistryKey& key);

private:
    bool ReadPolicyValue(HKEY root, const char* name, char* buffer, DWORD* size);

    std::string m_filePath;
    bool m_usable;
    std::string m_policyPath;
};

// What the service reads at start-up, with the defaults of a missing file and policy.
struct AgentStartSettings {
    std::string key;  // scrambled, handed to the transport unchanged
    std::string primaryAddress;
    bool hasSecondary = false;
    std::string secondaryAddress;
    uint16_t primaryPort = 443;
    uint16_t secondaryPort = 443;
    bool hasDepartment = false;
    std::string department;  // one value, environment variables expanded, then trimmed
    uint16_t statusPort = 54328;
    uint16_t updateInterval = 60;  // minutes; 0: no periodic customisation check
};
AgentStartSettings ReadStartSettings(CAgentSettings& settings);
// The leading decimal digits of a text (0 when it does not begin with one), low 16 bits.
uint16_t ReadSettingNumber(const char* text);

// The text with its environment variables expanded, cut to the limit; the text itself
// when it cannot be expanded.
std::string ExpandSettingText(const char* text, DWORD limit);

// Removes blanks (the multibyte-aware space test) at both ends in place; the new length.
int Trim(char* text);
// "S-1-..." of a security identifier; false when it is not valid or the buffer too small.
bool SidToString(PSID sid, char* buffer, DWORD size);
