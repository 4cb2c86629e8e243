/*
 * Checks operators' log-ons against digests held in memory, and fills that memory from the
 * registry. The inherited Load calls ReadEntry for each subkey and keeps what it returns; Validate
 * then looks only at the held entries, while Add goes through Save to the registry before it
 * extends them. The object's lock guards the entries.
 */
#include "ControlUsers.h"

#include <stdlib.h>
#include <string.h>

#include "RegKey.h"

namespace {

const DWORD kTextValueSize = 256;

}  // namespace

CControlUsers::CControlUsers(const char* pszRoot, IOperatorValueWriter* pWriter)
    : CDigestStore(pszRoot, GATEWAY_USERS_SUBKEY), m_writer(pWriter)
{
}

// An entry without a usable password still returns true, but with an empty digest, and Load leaves
// it out for that. Missing permissions do not cost the operator its entry: it is held with none.
bool CControlUsers::ReadEntry(const char*, RegistryKey& key, std::string* name, ControlUserInfo* info)
{
    char userName[kTextValueSize];
    DWORD size = sizeof userName;
    if (key.GetStringBuf("Username", userName, &size) != ERROR_SUCCESS)
        return false;
    char scrambled[kTextValueSize];
    size = sizeof scrambled;
    key.GetStringBuf("Password", scrambled, &size);  // a failed read leaves it empty
    DWORD permissions = 0;
    if (key.GetDword("Permissions", &permissions) != ERROR_SUCCESS)
        permissions = 0;
    if (strlen(userName) < OPERATOR_NAME_MIN_LENGTH) {
        // On this path DigestOfStoredSecret, which otherwise wipes the buffer, is not reached.
        SecureZeroMemory(scrambled, sizeof scrambled);
        return false;
    }
    *name = userName;
    *info = ControlUserInfo{userName,
                            DigestOfStoredSecret(scrambled, sizeof scrambled, OPERATOR_PASSWORD_MIN_LENGTH,
                                                 OPERATOR_PASSWORD_MAX_LENGTH,
                                                 "CGatewayUsers::Load - invalid user encountered\r\n"),
                            permissions};
    return true;
}

bool CControlUsers::Validate(const char* pszName, const char* pszDigest, DWORD dwRequired, DWORD* pdwReason)
{
    DWORD reason = CONTROLUSER_REJECTED;
    bool valid = false;
    if (pszName && pszDigest && strlen(pszName) > 2 && strlen(pszDigest) > 2) {
        CRefObjLock lock(this);
        auto found = m_entries.find(pszName);
        // A missing permission is told only to a caller whose digest matched; others get 6,
        // whether the name or the password was wrong.
        if (found != m_entries.end() && DigestsEqual(found->second.m_digest.c_str(), pszDigest)) {
            // One shared bit is enough: required 3 and held 1 give 1, which passes. Required 0
            // asks for the password alone.
            if (dwRequired == 0 || (found->second.m_permissions & dwRequired) != 0)
                valid = true;
            else
                reason = CONTROLUSER_NO_PERMISSION;
        }
    }
    // Written on success too, where it is still 6, so it has a meaning only when the result is
    // false.
    if (pdwReason)
        *pdwReason = reason;
    return valid;
}

bool CControlUsers::Add(const char* pszName, const char* pszFullName, const char* pszPassword, DWORD dwPermissions,
                        DWORD& dwReason)
{
    size_t nameLength = pszName ? strlen(pszName) : 0;
    if (nameLength < OPERATOR_NAME_MIN_LENGTH || nameLength > OPERATOR_NAME_MAX_LENGTH) {
        dwReason = ERROR_INVALID_PARAMETER;
        return false;
    }
    // Without a hash library the operator could never log on.
    std::string digest;
    dwReason = DigestOfNewSecret(pszPassword, OPERATOR_PASSWORD_MIN_LENGTH, OPERATOR_PASSWORD_MAX_LENGTH, &digest);
    if (dwReason != ERROR_SUCCESS)
        return false;
    // Held from the search for the name until the entry is in the map, so two calls with the same
    // name cannot both find it free.
    CRefObjLock lock(this);
    if (m_entries.find(pszName) != m_entries.end()) {
        WipeText(digest);
        dwReason = CONTROLUSER_EXISTS;
        return false;
    }
    // Held in memory only once it is stored, so that a failed write is not reported as an
    // operator that would vanish at the next reload.
    LONG error = Save(pszName, pszFullName, pszPassword, dwPermissions);
    if (error != ERROR_SUCCESS) {
        WipeText(digest);
        dwReason = (DWORD)error;
        return false;
    }
    m_entries.emplace(pszName, ControlUserInfo{pszName, digest, dwPermissions});
    WipeText(digest);
    dwReason = 0;
    return true;
}

LONG CControlUsers::Save(const char* pszName, const char* pszFullName, const char* pszPassword, DWORD dwPermissions)
{
    // The subkey is named by a new GUID, not by the operator; without one nothing is written.
    std::string id = NewGuidText(false);
    if (id.empty())
        return ERROR_GEN_FAILURE;
    return WriteOperatorEntry(m_root.c_str(), id.c_str(), pszName, pszFullName ? pszFullName : "", pszPassword,
                              dwPermissions, m_writer);
}
