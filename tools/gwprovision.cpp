// gwprovision: writes the gateway's keys, operators and settings into the registry in the
// layout the configuration utility writes, with the same scrambler.
//
//   gwprovision [-root <key>] addkey <key text> [<id> [<description>]]   prints the id
//   gwprovision [-root <key>] newkey [<id> [<description>]]   prints the id, then the new key
//   gwprovision [-root <key>] addoperator <name> <password> <permissions> [<full name>]
//   gwprovision [-root <key>] removekey <id>     prints the key it removed
//   gwprovision [-root <key>] removeoperator <name>     prints the operator it removed
//   gwprovision [-root <key>] set <setting> <value>     a number setting: decimal digits
//   gwprovision [-root <key>] clear [--yes]   says what it removes and asks, unless --yes
//   gwprovision [-root <key>] listkeys   prints each stored key's id and description
//   gwprovision [-root <key>] settings   lists the gateway's settings: name, type, default,
//       the value stored now, where kept
//   gwprovision reload     makes the running gateway read its keys, operators and settings
//   gwprovision agentconfig <host:port> <key text> <department> [<file>]
//       writes the gateway section of an agent's config.dat as the agent configuration tool
//       does (default: config.dat beside this program, where the build puts the agent)
//   gwprovision consoleserver <name> <host:port> <key text>
//       lists the gateway in the console's settings file with the console's own writer
//       (an entry of that name is replaced; the other entries are kept)
//   gwprovision --help
//
// -root names the gateway's root below HKEY_LOCAL_MACHINE (default SOFTWARE\Halvorn\Gateway).
// Key texts and passwords come from the command line only and are never printed; the one
// exception is the key that newkey makes, printed once so that it can be handed to peers.
// A password is stored in capitals, as the console's login field turns what is typed, so
// that the operator can type it there.
// A key or an operator that addkey, newkey or addoperator replaces is said on stderr, so that
// standard output keeps the lines scripts read.
// A usage error names what was wrong in one line, then shows the usage.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "AgentConfigFile.h"
#include "AgentSettings.h"
#include "GatewayRegistry.h"
#include "GatewaySettingTable.h"
#include "ListenAddress.h"
#include "RefPtr.h"
#include "RegKey.h"
#include "RotMoniker.h"
#include "ConsoleProductName.h"
#include "ServerListFile.h"
#include "dbcs.h"

namespace {

enum : int {
    EXIT_OK = 0,
    EXIT_USAGE = 1,
    EXIT_REGISTRY = 2,
    EXIT_NO_GATEWAY = 3,
    EXIT_NOT_CONFIRMED = 4  // clear was not answered yes
};

// The utility's limits for what it lets an administrator type.
const size_t kMaxDescription = 100;
const size_t kMaxOperatorName = 80;
// Decimal digits of a number setting: nine always fit the gateway's 32-bit reading.
const int kMaxNumberDigits = 9;

const char kNotStored[] = "(not set)";

void ListSettings(FILE* out)
{
    for (int id = 0; id < GS_COUNT; ++id) {
        const GatewaySetting& setting = GetGatewaySetting((GatewaySettingId)id);
        fprintf(out, "%s\t%s\t%s\t%s\n", setting.name, setting.type == GATEWAY_SETTING_NUMBER ? "number" : "text",
                setting.defaultValue,
                setting.place == GATEWAY_SETTING_REGISTRY ? "registry" : GATEWAY_PROGRAM_SETTINGS_FILE);
    }
}

// The folder of this program, with its backslash: where the build puts the gateway, its
// brix.ini and the agent beside it.
std::string ProgramFolder()
{
    char program[MAX_PATH] = "";
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string path(program, length < sizeof program ? length : 0);
    return path.substr(0, path.find_last_of('\\') + 1);
}

// The value name of a registry setting in the settings key.
std::string SettingValueName(const GatewaySetting& setting)
{
    return std::string(GATEWAY_SETTINGS_SECTION) + "\\" + setting.name;
}

// A registry setting as stored below the root: its text, a REG_DWORD as its decimal
// number; false when the value is missing.
bool StoredRegistrySetting(const char* root, const GatewaySetting& setting, std::string* value)
{
    RegistryKey settings;
    if (settings.Open(HKEY_LOCAL_MACHINE, GatewayListPath(root, GATEWAY_SETTINGS_SUBKEY).c_str(), KEY_READ) !=
        ERROR_SUCCESS)
        return false;
    std::string name = SettingValueName(setting);
    DWORD type = 0, size = 0;
    if (settings.QueryValue(name.c_str(), &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    std::string data(size + 1, '\0');
    if (settings.QueryValue(name.c_str(), &type, &data[0], &size) != ERROR_SUCCESS)
        return false;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD number = 0;
        memcpy(&number, data.data(), sizeof number);
        *value = std::to_string(number);
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        *value = data.c_str();
    } else {
        *value = "(a value of type " + std::to_string(type) + ", which the gateway does not read)";
    }
    return true;
}

// A program-file setting as brix.ini beside this program holds it; false when it holds none.
bool StoredProgramSetting(const GatewaySetting& setting, std::string* value)
{
    const char kMissing[] = "\x01";
    char text[1024] = "";
    std::string ini = ProgramFolder() + GATEWAY_PROGRAM_SETTINGS_FILE;
    GetPrivateProfileStringA(GATEWAY_SETTINGS_SECTION, setting.name, kMissing, text, sizeof text, ini.c_str());
    if (strcmp(text, kMissing) == 0)
        return false;
    *value = text;
    return true;
}

// Every setting with its default and the value stored now, so that what set wrote can be
// read back. Settings are neither keys nor passwords: every value may be shown.
void ListStoredSettings(const char* root)
{
    printf("setting\ttype\tdefault\tstored\tkept in\n");
    for (int id = 0; id < GS_COUNT; ++id) {
        const GatewaySetting& setting = GetGatewaySetting((GatewaySettingId)id);
        bool registry = setting.place == GATEWAY_SETTING_REGISTRY;
        std::string value;
        bool stored = registry ? StoredRegistrySetting(root, setting, &value) : StoredProgramSetting(setting, &value);
        if (!stored)
            value = kNotStored;
        else if (value.empty())
            value = "\"\"";
        printf("%s\t%s\t%s\t%s\t%s\n", setting.name, setting.type == GATEWAY_SETTING_NUMBER ? "number" : "text",
               setting.defaultValue, value.c_str(), registry ? "registry" : GATEWAY_PROGRAM_SETTINGS_FILE);
    }
}

// The usage, with the settings that set takes and what the permission bits allow, as the
// gateway checks them (CControlUsers::Validate with PERM_ADD_OPERATORS in ADDOPERATOR).
void PrintUsage(FILE* out)
{
    fprintf(out,
            "usage: gwprovision [-root <key>] addkey <key text> [<id> [<description>]]\n"
            "       gwprovision [-root <key>] newkey [<id> [<description>]]\n"
            "       gwprovision [-root <key>] addoperator <name> <password> <permissions> [<full name>]\n"
            "       gwprovision [-root <key>] removekey <id>\n"
            "       gwprovision [-root <key>] removeoperator <name>\n"
            "       gwprovision [-root <key>] set <setting> <value>\n"
            "       gwprovision [-root <key>] clear [--yes]\n"
            "       gwprovision [-root <key>] listkeys\n"
            "       gwprovision [-root <key>] settings\n"
            "       gwprovision reload\n"
            "       gwprovision agentconfig <host:port> <key text> <department> [<file>]\n"
            "       gwprovision consoleserver <name> <host:port> <key text>\n"
            "       gwprovision --help\n"
            "\n"
            "-root: the gateway's key below HKEY_LOCAL_MACHINE (default %s).\n"
            "clear: removes every key, operator and setting below the root; says what and asks first,\n"
            "  unless --yes is given (as scripts do).\n"
            "listkeys: each key's id and description, never its text.\n"
            "addkey, newkey: an id that exists replaces its key (said on stderr, with the description it\n"
            "  had); without a description the old one is kept. addoperator of a name that exists\n"
            "  replaces its password and permissions (said on stderr), and keeps its full name when none\n"
            "  is given.\n"
            "removekey, removeoperator: print what they removed; an id or a name that does not exist is\n"
            "  said, with exit code 1, and nothing changes.\n"
            "settings: every setting with its default and the value stored now (%s when none).\n"
            "reload: the running gateway (GATEHUB_INSTANCE names one of several) reads its keys,\n"
            "  operators and settings again; keys and operators added while it runs count only after.\n"
            "addoperator <password>: stored in capitals (CharUpper in the system's ANSI code page),\n"
            "  as the console's login field turns what is typed: \"pass2\" is stored as PASS2, and the\n"
            "  operator logs in by typing pass2 or PASS2 there.\n"
            "addoperator <permissions>: a number of bits. 1: may add operators (ADDOPERATOR), checked\n"
            "  while EnableUserPolicy or EnableUserPolicyForTidewell is 1; with both 0 anyone with the\n"
            "  gateway key may add operators. Whatever its bits (0 too), an operator with its password\n"
            "  passes the operator checks of VALIDATEOPERATOR, BROADCAST, CTL_BROWSE and CTL_CONNECT.\n"
            "  No other bit is read.\n"
            "agentconfig: writes the gateway section of an agent's config.dat (default: beside this\n"
            "  program) as the agent configuration tool writes it: the key upper-cased and scrambled\n"
            "  (at most %d characters), no secondary gateway. The agent reads it when its service starts.\n"
            "consoleserver: lists the gateway in the console's settings file (the product name and\n"
            "  \".ini\" in the Windows folder) as the console saves it, the key scrambled; an entry of\n"
            "  that name is replaced, the others are kept. The console reads it when it starts.\n"
            "\n"
            "set <setting>: one of the registry settings below, with or without \"%s\\\"; the %s ones\n"
            "  are keys of [%s] in %s in the gateway's program folder, not set here. A number\n"
            "  setting's value is decimal digits (at most %d). Each entry of ListenIPs is an IPv4\n"
            "  address, \":\" and a port of 1 to 65535, as the gateway reads it; a value with any other\n"
            "  entry is refused. While the gateway runs, a set of ListenMode, WebPort or ListenIPs says\n"
            "  that its reload moves the listeners, and warns when the agent's config.dat beside this\n"
            "  program names no address the gateway then listens on, naming each server of the\n"
            "  console's list that none matches. To keep them, list their address with the new one,\n"
            "  e.g. set ListenIPs 127.0.0.1:8443,127.0.0.1:9000.\n"
            "setting\ttype\tdefault\tkept in\n",
            GATEWAY_ROOT_KEY, kNotStored, AGENT_KEY_MAX_LENGTH, GATEWAY_SETTINGS_SECTION, GATEWAY_PROGRAM_SETTINGS_FILE,
            GATEWAY_SETTINGS_SECTION, GATEWAY_PROGRAM_SETTINGS_FILE, kMaxNumberDigits);
    ListSettings(out);
}

// What was wrong, in one line, then the usage.
int UsageError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("gwprovision: ", stderr);
    vfprintf(stderr, format, args);
    fputs("\n", stderr);
    va_end(args);
    PrintUsage(stderr);
    return EXIT_USAGE;
}

int RegistryFailure(const char* what, LONG error)
{
    fprintf(stderr, "gwprovision: %s failed (error %ld)\n", what, error);
    return EXIT_REGISTRY;
}

// A new key of 15 capitals and digits (no 0, O, 1 or I, which read alike); the alphabet has
// 32 characters, so every random byte maps without bias.
bool NewKeyText(std::string& key)
{
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    unsigned char random[GATEWAY_KEY_MAX_LENGTH];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return false;
    key.clear();
    for (unsigned char b : random)
        key += kAlphabet[b % 32];
    SecureZeroMemory(random, sizeof random);
    return true;
}

// The entry of the key id in Gsk, its description in *description; false when there is none.
bool StoredKeyDescription(const char* root, const char* id, std::string* description)
{
    RegistryKey entry;
    std::string path = GatewayListPath(root, GATEWAY_KEYS_SUBKEY) + "\\" + id;
    if (entry.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ) != ERROR_SUCCESS)
        return false;
    char text[256] = "";
    DWORD size = sizeof text;
    if (entry.GetStringBuf("Description", text, &size) != ERROR_SUCCESS)
        text[0] = '\0';
    *description = text;
    return true;
}

int AddKey(const char* root, const char* keyText, int argc, char** argv, bool printKey)
{
    size_t length = strlen(keyText);
    if (length < GATEWAY_KEY_MIN_LENGTH || length > GATEWAY_KEY_MAX_LENGTH) {
        fprintf(stderr, "gwprovision: a key has %d to %d characters\n", GATEWAY_KEY_MIN_LENGTH, GATEWAY_KEY_MAX_LENGTH);
        return EXIT_USAGE;
    }
    std::string id = argc > 0 ? argv[0] : NewGuidText(true);
    if (!IsGuidKeyId(id.c_str())) {
        fprintf(stderr, "gwprovision: a key id is a GUID in braces\n");
        return EXIT_USAGE;
    }
    std::string old;
    bool replaces = StoredKeyDescription(root, id.c_str(), &old);
    std::string description = argc > 1 ? argv[1] : old;
    if (description.size() > kMaxDescription)
        description.resize(kMaxDescription);
    LONG error = WriteGatewayKeyEntry(root, id.c_str(), description.c_str(), keyText);
    if (error != ERROR_SUCCESS)
        return RegistryFailure("writing the key", error);
    if (replaces)
        fprintf(stderr, "gwprovision: replaced the key %s%s%s\n", id.c_str(), old.empty() ? " (no description)" : "  ",
                old.c_str());
    printf("%s\n", id.c_str());
    if (printKey)
        printf("%s\n", keyText);
    return EXIT_OK;
}

struct StoredOperator {
    std::string subKey;  // empty: no operator of that name
    std::string name;    // as stored
    std::string fullName;
};

// The operator of that name (names compare without regard to case), so that provisioning
// an operator again replaces its password and permissions.
StoredOperator FindOperator(const char* root, const char* name)
{
    StoredOperator found;
    ForEachListEntry(root, GATEWAY_USERS_SUBKEY, [&found, name](const char* id, RegistryKey& entry) {
        char stored[256];
        DWORD size = sizeof stored;
        if (!found.subKey.empty() || entry.GetStringBuf("Username", stored, &size) != ERROR_SUCCESS ||
            DbcsStrICmp(stored, name) != 0)
            return;
        char fullName[256] = "";
        size = sizeof fullName;
        if (entry.GetStringBuf("Fullname", fullName, &size) != ERROR_SUCCESS)
            fullName[0] = '\0';
        found = StoredOperator{id, stored, fullName};
    });
    return found;
}

int AddOperator(const char* root, const char* name, const char* password, const char* permissions,
                const char* givenFullName)
{
    size_t nameLength = strlen(name), passwordLength = strlen(password);
    if (nameLength < OPERATOR_NAME_MIN_LENGTH || nameLength > kMaxOperatorName) {
        fprintf(stderr, "gwprovision: an operator name has %d to %u characters\n", OPERATOR_NAME_MIN_LENGTH,
                (unsigned)kMaxOperatorName);
        return EXIT_USAGE;
    }
    if (passwordLength < OPERATOR_PASSWORD_MIN_LENGTH || passwordLength > OPERATOR_PASSWORD_MAX_LENGTH) {
        fprintf(stderr, "gwprovision: a password has %d to %d characters\n", OPERATOR_PASSWORD_MIN_LENGTH,
                OPERATOR_PASSWORD_MAX_LENGTH);
        return EXIT_USAGE;
    }
    char* end = nullptr;
    unsigned long bits = strtoul(permissions, &end, 0);
    if (!*permissions || *end) {
        fprintf(stderr, "gwprovision: permissions are a number (1: may add operators)\n");
        return EXIT_USAGE;
    }
    StoredOperator stored = FindOperator(root, name);
    std::string subKey = stored.subKey.empty() ? NewGuidText(true) : stored.subKey;
    const char* fullName = givenFullName ? givenFullName : stored.fullName.c_str();
    // In capitals, as the console's login field (an upper-case edit) turns what is typed,
    // and as the utility's password dialog stores it: a lower-case letter stored here could
    // never be typed there.
    std::string typed = password;
    CharUpperBuffA(&typed[0], (DWORD)typed.size());
    LONG error = WriteOperatorEntry(root, subKey.c_str(), name, fullName, typed.c_str(), (DWORD)bits);
    WipeText(typed);
    if (error != ERROR_SUCCESS)
        return RegistryFailure("writing the operator", error);
    if (!stored.subKey.empty())
        fprintf(stderr, "gwprovision: replaced the password and permissions of the operator %s\n",
                stored.name.c_str());
    return EXIT_OK;
}

// Removes one key entry; an id that has none is said and changes nothing.
int RemoveKey(const char* root, const char* id)
{
    std::string description;
    if (!IsGuidKeyId(id) || !StoredKeyDescription(root, id, &description)) {
        fprintf(stderr, "gwprovision: there is no key %s (\"gwprovision listkeys\" lists them)\n", id);
        return EXIT_USAGE;
    }
    RegistryKey list;
    LONG error = list.Open(HKEY_LOCAL_MACHINE, GatewayListPath(root, GATEWAY_KEYS_SUBKEY).c_str(), KEY_ALL_ACCESS);
    if (error == ERROR_SUCCESS)
        error = list.DeleteTree(id);
    if (error != ERROR_SUCCESS)
        return RegistryFailure("removing the key", error);
    if (description.empty())
        printf("removed the key %s\n", id);
    else
        printf("removed the key %s  %s\n", id, description.c_str());
    return EXIT_OK;
}

// Removes the operator of that name (without regard to case); a name that has none is said
// and changes nothing.
int RemoveOperator(const char* root, const char* name)
{
    StoredOperator stored = FindOperator(root, name);
    if (stored.subKey.empty()) {
        fprintf(stderr, "gwprovision: there is no operator %s\n", name);
        return EXIT_USAGE;
    }
    RegistryKey list;
    LONG error = list.Open(HKEY_LOCAL_MACHINE, GatewayListPath(root, GATEWAY_USERS_SUBKEY).c_str(), KEY_ALL_ACCESS);
    if (error == ERROR_SUCCESS)
        error = list.DeleteTree(stored.subKey.c_str());
    if (error != ERROR_SUCCESS)
        return RegistryFailure("removing the operator", error);
    if (stored.fullName.empty())
        printf("removed the operator %s\n", stored.name.c_str());
    else
        printf("removed the operator %s (%s)\n", stored.name.c_str(), stored.fullName.c_str());
    return EXIT_OK;
}

// The table's setting that set means by name: "<setting>" or "<section>\<setting>", the
// value name the store keeps (neither compared with regard to case); null when the gateway
// reads no setting of that name.
const GatewaySetting* SettingNamed(const char* name)
{
    size_t section = strlen(GATEWAY_SETTINGS_SECTION);
    if (_strnicmp(name, GATEWAY_SETTINGS_SECTION, section) == 0 && name[section] == '\\')
        name += section + 1;
    return FindGatewaySetting(name);
}

bool IsListenSetting(const GatewaySetting& setting)
{
    return &setting == &GetGatewaySetting(GS_LISTEN_MODE) || &setting == &GetGatewaySetting(GS_WEB_PORT) ||
           &setting == &GetGatewaySetting(GS_LISTEN_IPS);
}

// True when a gateway (the one GATEHUB_INSTANCE names, or the one of the machine) runs: its
// control object is in the Running Object Table.
bool GatewayRuns()
{
    if (FAILED(CoInitialize(nullptr)))
        return false;
    bool runs;
    {
        ComPtr<IUnknown> server;
        runs = SUCCEEDED(FindRunningServer(ServerMonikerDisplayName(), server.Receive()));
    }
    CoUninitialize();
    return runs;
}

// A registry setting as stored, else its default.
std::string StoredOrDefault(const char* root, GatewaySettingId id)
{
    const GatewaySetting& setting = GetGatewaySetting(id);
    std::string value;
    return StoredRegistrySetting(root, setting, &value) ? value : std::string(setting.defaultValue);
}

// The addresses the gateway listens on once it has read the stored listen settings, as it
// builds them (ListenMode read as the gateway reads a number).
std::vector<std::string> ListenAddressesAfterReload(const char* root)
{
    int mode = (int)strtol(StoredOrDefault(root, GS_LISTEN_MODE).c_str(), nullptr, 0);
    std::vector<std::string> list;
    BuildListenAddressList(mode, StoredOrDefault(root, GS_WEB_PORT).c_str(), StoredOrDefault(root, GS_LISTEN_IPS).c_str(),
                           list);
    return list;
}

// The IPv4 address of a peer's host text: dotted, or a name looked up as the peer would.
bool PeerHostAddress(const std::string& host, in_addr* address)
{
    address->s_addr = inet_addr(host.c_str());
    if (address->s_addr != INADDR_NONE || host == "255.255.255.255")
        return true;
    WSADATA data;
    if (host.empty() || WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    bool resolved = getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found;
    if (resolved)
        *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    if (found)
        freeaddrinfo(found);
    WSACleanup();
    return resolved;
}

// True when one of the listen addresses takes a peer that connects to host:port (an empty
// port is the peers' default, 443): the same port, at the host's address or at 0.0.0.0.
bool ListensFor(const std::vector<std::string>& listens, const std::string& host, const std::string& port)
{
    in_addr peer;
    unsigned long number = port.empty() ? 443 : strtoul(port.c_str(), nullptr, 10);
    if (!PeerHostAddress(host, &peer))
        return false;
    for (const std::string& text : listens) {
        sockaddr_in listen;
        if (ParseListenAddress(text.c_str(), &listen) && ntohs(listen.sin_port) == number &&
            (listen.sin_addr.s_addr == INADDR_ANY || listen.sin_addr.s_addr == peer.s_addr))
            return true;
    }
    return false;
}

// host:port of an address text; a text without a port gets the console's default, 443.
void SplitPeerAddress(const std::string& address, std::string* host, std::string* port)
{
    size_t colon = address.rfind(':');
    *host = address.substr(0, colon);
    *port = colon == std::string::npos ? "443" : address.substr(colon + 1);
}

// A listen setting changed while the gateway runs: its reload moves the listeners, but the
// agent and the console beside it read their gateway's address from their own files when
// they start. Warns when none of the new listen addresses takes the agent (config.dat beside
// this program, primary or secondary), naming each server of the console's list that none
// takes either. Said on stderr, so that the output stays the tool's.
void SayWhatAReloadMoves(const char* root, const GatewaySetting& setting)
{
    if (!GatewayRuns())
        return;
    fprintf(stderr, "gwprovision: the gateway runs: \"gwprovision reload\" moves its listeners to what %s now says.\n",
            setting.name);
    std::string agentFile = ProgramFolder() + "config.dat";
    if (GetFileAttributesA(agentFile.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    CAgentSettings agentSettings;
    if (!agentSettings.SetFile(agentFile.c_str()))
        return;
    AgentGatewayFields agent = ReadAgentGatewayFields(agentSettings);
    std::vector<std::string> listens = ListenAddressesAfterReload(root);
    std::string agentAddresses;
    for (const auto& address : {std::make_pair(agent.primaryAddress, agent.primaryPort),
                                std::make_pair(agent.secondaryAddress, agent.secondaryPort)}) {
        if (address.first.empty())
            continue;
        if (ListensFor(listens, address.first, address.second))
            return;
        agentAddresses += (agentAddresses.empty() ? "" : " and ") + address.first + ":" +
                          (address.second.empty() ? "443" : address.second);
    }
    if (agentAddresses.empty())
        return;
    fprintf(stderr,
            "gwprovision: the agent's %s connects to %s, where the gateway will not listen after the reload: the agent "
            "loses the gateway.\n",
            agentFile.c_str(), agentAddresses.c_str());
    std::string product = ConsoleProductName();
    ServerList servers;
    if (!product.empty())
        LoadServerListFile(product + ".ini", &servers);
    for (const CServerEntry& server : servers) {
        std::string host, port;
        SplitPeerAddress(server.m_address, &host, &port);
        if (!ListensFor(listens, host, port))
            fprintf(stderr, "gwprovision: the console's %s lists \"%s\" at %s, where the gateway will not listen.\n",
                    SettingsFilePath(product + ".ini").c_str(), server.m_name.c_str(), server.m_address.c_str());
    }
    std::string primary = agent.primaryAddress + ":" + (agent.primaryPort.empty() ? "443" : agent.primaryPort);
    sockaddr_in parsed;
    if (&setting == &GetGatewaySetting(GS_LISTEN_IPS) && ParseListenAddress(primary.c_str(), &parsed))
        fprintf(stderr, "gwprovision: to keep the agent, list its address with the new: set ListenIPs %s,%s\n",
                StoredOrDefault(root, GS_LISTEN_IPS).c_str(), primary.c_str());
}

// Settings are values "Gateway\<setting>" of the settings key, written as text (numbers as
// their decimal text), as the utility writes them, under the table's spelling. Names the
// gateway does not read from there are refused: a value nobody reads is a typing error.
int SetSetting(const char* root, const char* name, const char* value)
{
    const GatewaySetting* setting = SettingNamed(name);
    if (!setting) {
        fprintf(stderr, "gwprovision: the gateway reads no setting %s; \"gwprovision settings\" lists them\n", name);
        return EXIT_USAGE;
    }
    if (setting->place != GATEWAY_SETTING_REGISTRY) {
        fprintf(stderr, "gwprovision: %s is read from [%s] of %s in the gateway's program folder, not the registry\n",
                setting->name, GATEWAY_SETTINGS_SECTION, GATEWAY_PROGRAM_SETTINGS_FILE);
        return EXIT_USAGE;
    }
    std::string text = value;
    if (setting->type == GATEWAY_SETTING_NUMBER) {
        // Decimal digits only: the gateway reads "0x1F" as hexadecimal and a leading 0 as
        // octal, the utility reads "abc" as 0, so anything else means something other than
        // what was typed. Leading zeros are dropped for the same reason.
        size_t digits = strspn(value, "0123456789");
        if (!*value || value[digits] || digits - strspn(value, "0") > (size_t)kMaxNumberDigits) {
            fprintf(stderr, "gwprovision: %s is a number: decimal digits only, at most %d (not \"%s\")\n",
                    setting->name, kMaxNumberDigits, value);
            return EXIT_USAGE;
        }
        text.erase(0, std::min(strspn(value, "0"), text.size() - 1));
    }
    if (setting == &GetGatewaySetting(GS_LISTEN_IPS)) {
        // Each entry as the gateway reads it when it opens its listeners: an entry it cannot
        // read would leave it listening nowhere after the reload.
        std::vector<std::string> entries;
        SplitListenList(value, entries);
        for (const std::string& entry : entries) {
            sockaddr_in address;
            if (!ParseListenAddress(entry.c_str(), &address)) {
                fprintf(stderr, "gwprovision: Invalid listen interface specified: %s\n", entry.c_str());
                return EXIT_USAGE;
            }
        }
    }
    std::string before;
    bool wasStored = StoredRegistrySetting(root, *setting, &before);
    std::string valueName = SettingValueName(*setting);
    RegistryKey settings;
    LONG error = settings.Create(HKEY_LOCAL_MACHINE, GatewayListPath(root, GATEWAY_SETTINGS_SUBKEY).c_str());
    if (error == ERROR_SUCCESS)
        error = settings.SetString(valueName.c_str(), text.c_str());
    if (error != ERROR_SUCCESS)
        return RegistryFailure("writing the setting", error);
    if (IsListenSetting(*setting) && (!wasStored || before != text) && _stricmp(root, GATEWAY_ROOT_KEY) == 0)
        SayWhatAReloadMoves(root, *setting);
    return EXIT_OK;
}

// How many entries of a list below the root (keys or operators) there are.
int CountEntries(const char* root, const char* list)
{
    int count = 0;
    ForEachListEntry(root, list, [&count](const char*, RegistryKey&) { ++count; });
    return count;
}

int CountSettings(const char* root)
{
    RegistryKey settings;
    DWORD count = 0;
    if (settings.Open(HKEY_LOCAL_MACHINE, GatewayListPath(root, GATEWAY_SETTINGS_SUBKEY).c_str(), KEY_READ) !=
            ERROR_SUCCESS ||
        RegQueryInfoKeyA(settings, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return (int)count;
}

// True when the one who runs the tool answers yes; an empty or ended input is no.
bool AnsweredYes()
{
    char answer[16] = "";
    if (!fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// Removes the keys, the operators and the settings, after saying what and (unless the
// caller said yes already) asking; what is already missing is fine.
int Clear(const char* root, bool confirmed)
{
    char what[200];
    snprintf(what, sizeof what, "%d gateway key(s), %d operator(s) and %d setting(s) of HKEY_LOCAL_MACHINE\\%s",
             CountEntries(root, GATEWAY_KEYS_SUBKEY), CountEntries(root, GATEWAY_USERS_SUBKEY), CountSettings(root),
             root);
    if (!confirmed) {
        printf("This removes %s; peers with those keys are refused after the gateway reloads. Remove them? [y/N] ",
               what);
        fflush(stdout);
        if (!AnsweredYes()) {
            printf("nothing removed\n");
            return EXIT_NOT_CONFIRMED;
        }
    }
    RegistryKey gateway;
    LONG error = gateway.Open(HKEY_LOCAL_MACHINE, root, KEY_ALL_ACCESS);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
        return RegistryFailure("opening the gateway key", error);
    for (const char* list : {GATEWAY_KEYS_SUBKEY, GATEWAY_USERS_SUBKEY, "ConfigList"}) {
        if (error == ERROR_FILE_NOT_FOUND)
            break;
        LONG deleted = gateway.DeleteTree(list);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
            return RegistryFailure("clearing", deleted);
    }
    printf("removed %s\n", what);
    return EXIT_OK;
}

// The id and description of each entry that holds a key, so that a person can tell the
// keys apart and a script whether the gateway has one (the id is the line's first word);
// the key texts stay unread.
int ListKeys(const char* root)
{
    ForEachListEntry(root, GATEWAY_KEYS_SUBKEY, [](const char* id, RegistryKey& entry) {
        DWORD size = 0;
        if (entry.QueryValue("key", nullptr, nullptr, &size) != ERROR_SUCCESS)
            return;
        char description[256] = "";
        DWORD length = sizeof description;
        if (entry.GetStringBuf("Description", description, &length) != ERROR_SUCCESS)
            description[0] = '\0';
        if (description[0])
            printf("%s  %s\n", id, description);
        else
            printf("%s\n", id);
    });
    return EXIT_OK;
}

// Asks the running gateway to read its keys, operators and settings again: its control
// object, found in the Running Object Table as the configuration utility finds it.
int Reload()
{
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) {
        fprintf(stderr, "gwprovision: COM did not start (0x%08lx)\n", (unsigned long)hr);
        return EXIT_NO_GATEWAY;
    }
    {
        std::string name = ServerMonikerDisplayName();
        hr = ReloadRunningServer(name);
        if (hr == MK_E_UNAVAILABLE)
            fprintf(stderr, "gwprovision: no running gateway (none in the Running Object Table as %s)\n", name.c_str());
        else if (FAILED(hr))
            fprintf(stderr, "gwprovision: the gateway %s did not reload (0x%08lx)\n", name.c_str(), (unsigned long)hr);
        else
            printf("reloaded\n");
    }
    CoUninitialize();
    return SUCCEEDED(hr) ? EXIT_OK : EXIT_NO_GATEWAY;
}

// The agent's file: the gateway section only, through the writer the configuration tool uses.
int AgentConfig(const char* gateway, const char* keyText, const char* department, const char* file)
{
    const char* colon = strrchr(gateway, ':');
    char* end = nullptr;
    unsigned long port = colon ? strtoul(colon + 1, &end, 10) : 0;
    if (!colon || colon == gateway || !colon[1] || *end || port < 1 || port > 65535) {
        fprintf(stderr, "gwprovision: the gateway is <host>:<port>, the port from 1 to 65535\n");
        return EXIT_USAGE;
    }
    if (strlen(keyText) > (size_t)AGENT_KEY_MAX_LENGTH) {
        fprintf(stderr, "gwprovision: an agent's key has at most %d characters\n", AGENT_KEY_MAX_LENGTH);
        return EXIT_USAGE;
    }
    std::string path = file ? file : "";
    if (path.empty())
        path = ProgramFolder() + "config.dat";
    CAgentSettings settings;
    if (!settings.SetFile(path.c_str())) {
        fprintf(stderr, "gwprovision: the path of config.dat is too long\n");
        return EXIT_USAGE;
    }
    AgentGatewayFields fields;
    fields.primaryAddress.assign(gateway, colon - gateway);
    fields.primaryPort = std::to_string(port);
    fields.department = department;
    if (!WriteAgentGatewayFields(settings, keyText, fields)) {
        fprintf(stderr, "gwprovision: writing %s failed (error %lu)\n", path.c_str(), GetLastError());
        return EXIT_REGISTRY;
    }
    printf("%s\n", path.c_str());
    return EXIT_OK;
}

// The console's server list, through the console's own reader and writer.
int ConsoleServer(const char* name, const char* address, const char* keyText)
{
    const char* colon = strrchr(address, ':');
    if (!*name || !colon || colon == address || !colon[1]) {
        fprintf(stderr, "gwprovision: a console server is <name> <host>:<port>\n");
        return EXIT_USAGE;
    }
    std::string product = ConsoleProductName();
    if (product.empty()) {
        fprintf(stderr, "gwprovision: no product name (labelpack.dll beside this program?)\n");
        return EXIT_REGISTRY;
    }
    std::string file = product + ".ini";
    ServerList servers;
    LoadServerListFile(file, &servers);
    CServerEntry entry(UnusedServerId(servers), name, address, keyText);
    size_t i = 0;
    while (i < servers.size() && servers[i].m_name != name)
        ++i;
    if (i < servers.size())
        servers[i] = entry;
    else if (servers.size() < (size_t)MAX_SERVERS)
        servers.push_back(entry);
    else {
        fprintf(stderr, "gwprovision: the console lists %d servers already\n", MAX_SERVERS);
        return EXIT_USAGE;
    }
    SaveServerListFile(file, servers);
    ServerList saved;
    LoadServerListFile(file, &saved);
    if (saved.size() != servers.size()) {
        fprintf(stderr, "gwprovision: writing %s failed\n", SettingsFilePath(file).c_str());
        return EXIT_REGISTRY;
    }
    printf("%s\n", SettingsFilePath(file).c_str());
    return EXIT_OK;
}

}  // namespace

namespace {

// The commands: their names, how many arguments each takes and what they are called.
// Those marked true work below -root.
int RunAddKey(const char* root, int argc, char** argv)
{
    return AddKey(root, argv[0], argc - 1, argv + 1, false);
}

int RunNewKey(const char* root, int argc, char** argv)
{
    std::string key;
    if (!NewKeyText(key)) {
        fprintf(stderr, "gwprovision: no random numbers\n");
        return EXIT_REGISTRY;
    }
    int result = AddKey(root, key.c_str(), argc, argv, true);
    WipeText(key);
    return result;
}

int RunAddOperator(const char* root, int argc, char** argv)
{
    return AddOperator(root, argv[0], argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
}

int RunRemoveKey(const char* root, int, char** argv)
{
    return RemoveKey(root, argv[0]);
}

int RunRemoveOperator(const char* root, int, char** argv)
{
    return RemoveOperator(root, argv[0]);
}

int RunSet(const char* root, int, char** argv)
{
    return SetSetting(root, argv[0], argv[1]);
}

int RunClear(const char* root, int argc, char** argv)
{
    if (argc == 1 && strcmp(argv[0], "--yes") != 0)
        return UsageError("clear takes only --yes, not \"%s\"", argv[0]);
    return Clear(root, argc == 1);
}

int RunListKeys(const char* root, int, char**)
{
    return ListKeys(root);
}

int RunAgentConfig(const char*, int argc, char** argv)
{
    return AgentConfig(argv[0], argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
}

int RunConsoleServer(const char*, int, char** argv)
{
    return ConsoleServer(argv[0], argv[1], argv[2]);
}

int RunSettings(const char* root, int, char**)
{
    ListStoredSettings(root);
    return EXIT_OK;
}

int RunReload(const char*, int, char**)
{
    return Reload();
}

int RunHelp(const char*, int, char**)
{
    PrintUsage(stdout);
    return EXIT_OK;
}

struct Command {
    const char* name;
    int minArgs, maxArgs;
    bool takesRoot;
    const char* arguments;  // as the usage names them
    int (*run)(const char* root, int argc, char** argv);
};

// clang-format off
const Command kCommands[] = {
    {"addkey",        1, 3, true,  "<key text> [<id> [<description>]]",                 RunAddKey},
    {"newkey",        0, 2, true,  "[<id> [<description>]]",                            RunNewKey},
    {"addoperator",   3, 4, true,  "<name> <password> <permissions> [<full name>]",     RunAddOperator},
    {"removekey",     1, 1, true,  "<id>",                                              RunRemoveKey},
    {"removeoperator", 1, 1, true, "<name>",                                            RunRemoveOperator},
    {"set",           2, 2, true,  "<setting> <value>",                                 RunSet},
    {"clear",         0, 1, true,  "[--yes]",                                           RunClear},
    {"listkeys",      0, 0, true,  "no arguments",                                      RunListKeys},
    {"settings",      0, 0, true,  "no arguments",                                      RunSettings},
    {"agentconfig",   3, 4, false, "<host:port> <key text> <department> [<file>]",      RunAgentConfig},
    {"consoleserver", 3, 3, false, "<name> <host:port> <key text>",                     RunConsoleServer},
    {"reload",        0, 0, false, "no arguments",                                      RunReload},
    {"--help",        0, 0, false, "no arguments",                                      RunHelp},
    {"-h",            0, 0, false, "no arguments",                                      RunHelp},
    {"/?",            0, 0, false, "no arguments",                                      RunHelp},
};
// clang-format on

const Command* FindCommand(const char* name)
{
    for (const Command& command : kCommands)
        if (strcmp(command.name, name) == 0)
            return &command;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* root = nullptr;
    int next = 1;
    if (next < argc && strcmp(argv[next], "-root") == 0) {
        if (next + 1 >= argc)
            return UsageError("-root needs the gateway's key below HKEY_LOCAL_MACHINE");
        root = argv[next + 1];
        next += 2;
    }
    if (next >= argc)
        return UsageError("no command given");
    const Command* command = FindCommand(argv[next]);
    if (!command)
        return UsageError("there is no command \"%s\"", argv[next]);
    if (root && !command->takesRoot)
        return UsageError("%s takes no -root", command->name);
    int rest = argc - next - 1;
    if (rest < command->minArgs || rest > command->maxArgs)
        return UsageError("%s takes %s", command->name, command->arguments);
    return command->run(root ? root : GATEWAY_ROOT_KEY, rest, argv + next + 1);
}
