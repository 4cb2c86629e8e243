// The gateway's registry layout of keys and operators under HKEY_LOCAL_MACHINE, shared by
// the gateway's stores and the provisioning tool so that both write the same form:
//   <root>\ConfigList\Standard   settings, value names "Gateway\<setting>"
//   <root>\Gsk\<key id>          Created, Description, Key (scrambled)
//   <root>\Control Users\<id>    Created, Username, Fullname, Password (scrambled), Permissions
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#define GATEWAY_ROOT_KEY "SOFTWARE\\Halvorn\\Gateway"
#define GATEWAY_KEYS_SUBKEY "Gsk"
#define GATEWAY_USERS_SUBKEY "Control Users"
#define GATEWAY_SETTINGS_SUBKEY "ConfigList\\Standard"

class RegistryKey;

// Stored key texts are 8 to 15 characters, passwords 3 to 16 and operator names at least
// 3 (and short enough to be read back into the gateway's 256-byte buffer).
enum : int {
    GATEWAY_KEY_MIN_LENGTH = 8,
    GATEWAY_KEY_MAX_LENGTH = 15,
    OPERATOR_NAME_MIN_LENGTH = 3,
    OPERATOR_NAME_MAX_LENGTH = 255,
    OPERATOR_PASSWORD_MIN_LENGTH = 3,
    OPERATOR_PASSWORD_MAX_LENGTH = 16,
};

// "<root>\<list>", e.g. the path of Gsk below a root.
std::string GatewayListPath(const char* pszRoot, const char* pszList);

class RegistryKey;

// Calls visit(subkey name, subkey opened for reading) for each entry of the Gsk or Control
// Users list below the root, in registry order, each once, and none skipped because another
// writer removed entries meanwhile; entries that cannot be read are skipped, and a missing
// list calls nothing.
void ForEachListEntry(const char* pszRoot, const char* pszList,
                      const std::function<void(const char* id, RegistryKey& entry)>& visit);

// Creates (or opens) the Gsk or Control Users list below the root for writing. A list
// created here admits System and Administrators only.
LONG CreateGatewayList(const char* pszRoot, const char* pszList, RegistryKey& key);

// Opens (or creates) one entry's subkey below the Gsk or Control Users list for writing:
// the list as CreateGatewayList makes it, a new subkey with the same access list.
// *pbCreated (when given) tells whether the subkey is new.
LONG CreateGatewayListEntry(const char* pszRoot, const char* pszList, const char* pszId, RegistryKey& entry,
                            bool* pbCreated = nullptr);

// A key id as the layout names it: "{", a GUID's 36-character text, "}". Hexadecimal
// digits of either case. Anything else (a path, a name with a backslash) is refused, as
// ids arrive from the wire and become subkey names.
bool IsGuidKeyId(const char* pszId);

// A new GUID's text: braced and lower-case (the configuration utility's key and operator
// ids), or bare as the gateway names the operators it adds. Empty on failure.
std::string NewGuidText(bool bBraces);

// Local time in the asctime form without its line end: "Wed Dec 16 04:46:43 2026".
std::string CreatedTimeText();

// The digest of a text as a string; empty when the hash library is missing.
std::string DigestOf(const char* pszText);

// Equal digests, compared in a time that does not depend on where they differ.
bool DigestsEqual(const char* a, const char* b);

// Writes one key entry (Created, Description, Key scrambled from at most 15 characters)
// into its subkey of Gsk, creating it when missing. Returns the first failing call's code;
// a subkey that this call created is removed again when a later write fails.
LONG WriteGatewayKeyEntry(const char* pszRoot, const char* pszId, const char* pszDescription, const char* pszKeyText);

// The registry writes of one operator entry, a narrow seam so that tests can make a write
// fail. The default writes through RegSetValueEx.
class IOperatorValueWriter {
public:
    virtual LONG SetValue(HKEY hKey, const char* pszName, DWORD dwType, const void* pData, DWORD cbData) = 0;

protected:
    ~IOperatorValueWriter() = default;
};

// Writes one operator entry (Username, Fullname, Password scrambled from at most 16
// characters, Permissions, Created) into the subkey pszSubKey of Control Users. Returns
// the first failing call's code; a subkey that this call created is removed again when a
// later write fails, so no half-written operator is left behind.
LONG WriteOperatorEntry(const char* pszRoot, const char* pszSubKey, const char* pszName, const char* pszFullName,
                        const char* pszPassword, DWORD dwPermissions, IOperatorValueWriter* pWriter = nullptr);

// Wipes a text that held a key or a password.
void WipeText(std::string& text);
