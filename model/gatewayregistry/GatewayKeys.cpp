/*
 * Keeps the gateway's keys as digests under their ids, in step with the registry list. The
 * inherited Load fills the entries through ReadEntry, Check searches them for a client's digest,
 * and Add and Remove change registry and memory under one lock, so no other holder of the lock
 * sees the one changed without the other.
 */
#include "GatewayKeys.h"

#include <stdlib.h>
#include <string.h>

#include "RegKey.h"

namespace {

// Subkey names up to 49 characters; the Key value in at most 32 bytes.
const DWORD kKeyValueSize = 32;

}  // namespace

CGatewayKeys::CGatewayKeys(const char* pszRoot) : CDigestStore(pszRoot, GATEWAY_KEYS_SUBKEY), m_override(false)
{
}

// A key too short to use gives an empty digest and still returns true; Load then leaves the entry
// out.
bool CGatewayKeys::ReadEntry(const char* id, RegistryKey& key, std::string* name, GatewayKeyInfo* info)
{
    char scrambled[kKeyValueSize];
    DWORD size = sizeof scrambled;
    if (key.GetStringBuf("key", scrambled, &size) != ERROR_SUCCESS)
        return false;
    *name = id;
    info->m_key_id = id;
    info->m_digest = DigestOfStoredSecret(scrambled, sizeof scrambled, GATEWAY_KEY_MIN_LENGTH, GATEWAY_KEY_MAX_LENGTH,
                                          "CGatewayKeys::Load - invalid key encountered\r\n");
    return true;
}

bool CGatewayKeys::Check(const char* pszDigest, GatewayKeyInfo* pInfo)
{
    if (!pszDigest || strlen(pszDigest) < 8)
        return false;
    CRefObjLock lock(this);
    // Every entry is compared, so the time taken does not tell which one matched.
    const GatewayKeyInfo* found = nullptr;
    for (const auto& entry : m_entries) {
        // The comparison stands before the test of found, since the other order would skip it once
        // a match is known.
        if (DigestsEqual(entry.second.m_digest.c_str(), pszDigest) && !found)
            found = &entry.second;
    }
    // Copied while the lock is held, as found points into the map.
    if (found && pInfo)
        *pInfo = *found;
    return found != nullptr;
}

// Compares the two digests given and looks at no held key, so it needs no lock. Digests under 8
// characters never match, so two empty ones do not count as equal.
bool CGatewayKeys::Match(const char* pszControlDigest, const char* pszClientDigest)
{
    if (!pszControlDigest || !pszClientDigest)
        return false;
    if (strlen(pszControlDigest) <= 7 || strlen(pszClientDigest) <= 7)
        return false;
    return DigestsEqual(pszControlDigest, pszClientDigest);
}

bool CGatewayKeys::Add(const char* pszId, const char* pszDescription, const char* pszKeyText, DWORD& dwError)
{
    if (!IsGuidKeyId(pszId)) {
        dwError = ERROR_INVALID_NAME;
        return false;
    }
    // Without a hash library the key could never be checked.
    std::string digest;
    dwError = DigestOfNewSecret(pszKeyText, GATEWAY_KEY_MIN_LENGTH, GATEWAY_KEY_MAX_LENGTH, &digest);
    if (dwError != ERROR_SUCCESS)
        return false;
    CRefObjLock lock(this);
    dwError = (DWORD)WriteGatewayKeyEntry(m_root.c_str(), pszId, pszDescription ? pszDescription : "", pszKeyText);
    // A failed write leaves memory as it was, with any earlier key of this id still valid.
    if (dwError == ERROR_SUCCESS) {
        auto found = m_entries.find(pszId);
        if (found != m_entries.end()) {
            // Re-adding an id replaces its key, in memory as in the registry.
            WipeText(found->second.m_digest);
            found->second.m_digest = digest;
        } else {
            m_entries.emplace(pszId, GatewayKeyInfo{pszId, digest});
        }
    }
    WipeText(digest);
    return dwError == ERROR_SUCCESS;
}

bool CGatewayKeys::Remove(const char* pszId, DWORD& dwError)
{
    dwError = ERROR_SUCCESS;
    // An empty id counts as removed, with nothing touched.
    if (!pszId || !*pszId)
        return true;
    if (!IsGuidKeyId(pszId)) {
        dwError = ERROR_INVALID_NAME;
        return false;
    }
    CRefObjLock lock(this);
    RegistryKey list;
    LONG error =
        list.Open(HKEY_LOCAL_MACHINE, GatewayListPath(m_root.c_str(), GATEWAY_KEYS_SUBKEY).c_str(), KEY_ALL_ACCESS);
    if (error == ERROR_SUCCESS)
        error = list.DeleteSubKey(pszId);
    // The key leaves memory even when the registry refused, so it stops matching at once; the
    // false result tells the caller that a later Load may bring it back.
    auto found = m_entries.find(pszId);
    if (found != m_entries.end()) {
        WipeText(found->second.m_digest);
        m_entries.erase(found);
    }
    dwError = (DWORD)error;
    return error == ERROR_SUCCESS;
}
