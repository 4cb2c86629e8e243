// CControlUsers: the gateway's operators (control users): name, password digest and
// permission bits, loaded from the Control Users list of the registry and extended at run
// time (ADDOPERATOR). Names are compared without regard to case, so "Admin" and "admin"
// are one operator. Passwords and their digests are never traced.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "DigestStore.h"
#include "GatewayRegistry.h"

enum : DWORD {
    PERM_ADD_OPERATORS = 1,  // may add operators
};

// Reasons that Validate and Add give; a failed registry write gives its own error code.
enum : DWORD {
    CONTROLUSER_REJECTED = 6,        // unknown operator or wrong password
    CONTROLUSER_EXISTS = 9,          // Add: an operator of that name exists
    CONTROLUSER_NO_PERMISSION = 10,  // Validate: none of the required bits is held
};

struct ControlUserInfo {
    std::string m_name;
    std::string m_digest;  // HashKeyText of the password
    DWORD m_permissions;
};

// Held by their names.
class CControlUsers : public CDigestStore<ControlUserInfo> {
public:
    // pszRoot: the gateway's root key below HKEY_LOCAL_MACHINE. pWriter (optional, not
    // owned) performs the registry writes of Add; tests pass one that fails.
    explicit CControlUsers(const char* pszRoot = GATEWAY_ROOT_KEY, IOperatorValueWriter* pWriter = nullptr);

    // True when the operator exists, the digest is its password's and, when bits are
    // required, it holds at least one of them. pdwReason: 6 refused, 10 permission missing.
    bool Validate(const char* pszName, const char* pszDigest, DWORD dwRequired, DWORD* pdwReason = nullptr);

    // Writes a new operator to the registry and, only when that succeeded, holds it. Names
    // of 3 to 255 characters and passwords of 3 to 16, as the gateway reads them back;
    // otherwise ERROR_INVALID_PARAMETER. An existing name gives 9; a failed registry write
    // its error code.
    bool Add(const char* pszName, const char* pszFullName, const char* pszPassword, DWORD dwPermissions,
             DWORD& dwReason);

private:
    bool ReadEntry(const char* id, RegistryKey& key, std::string* name, ControlUserInfo* info) override;
    // Writes the operator's subkey, named by a new GUID; the registry's error code.
    LONG Save(const char* pszName, const char* pszFullName, const char* pszPassword, DWORD dwPermissions);

    IOperatorValueWriter* m_writer;
};
