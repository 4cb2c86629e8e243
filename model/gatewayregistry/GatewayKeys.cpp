#include "GatewayKeys.h"

#include <stdlib.h>
#include <string.h>

#include "RegKey.h"
#include "TraceClient.h"
#include "dbcs.h"
#include "keydigest.h"

namespace {

// Subkey names up to 49 characters; the Key value in at most 32 bytes.
const DWORD kKeyValueSize = 32;

}  // namespace

bool KeyIdLess::operator()(const std::string& a, const std::string& b) const
{
    return DbcsStrICmp(a.c_str(), b.c_str()) < 0;
}

CGatewayKeys::CGatewayKeys(const char* pszRoot) : m_root(pszRoot), m_override(false)
{
}

void CGatewayKeys::Load()
{
    CRefObjLock lock(this);
    ForEachListEntry(m_root.c_str(), GATEWAY_KEYS_SUBKEY, [this](const char* id, RegistryKey& entry) {
        char scrambled[kKeyValueSize];
        DWORD size = sizeof scrambled;
        if (entry.GetStringBuf("key", scrambled, &size) != ERROR_SUCCESS)
            return;
        char text[GATEWAY_KEY_MAX_LENGTH + 1];
        UnscrambleText(SCRAMBLE_SEED_STORED_KEY, scrambled, text, sizeof text);
        SecureZeroMemory(scrambled, sizeof scrambled);
        if (strlen(text) < GATEWAY_KEY_MIN_LENGTH) {
            TracePrintf("CGatewayKeys::Load - invalid key encountered\r\n");
            SecureZeroMemory(text, sizeof text);
            return;
        }
        GatewayKeyInfo info;
        info.m_key_id = id;
        info.m_digest = DigestOf(text);
        SecureZeroMemory(text, sizeof text);
        if (info.m_digest.empty())
            return;
        m_keys.emplace(info.m_key_id, info);  // an id already held keeps its first entry
    });
}

void CGatewayKeys::Clear()
{
    CRefObjLock lock(this);
    for (auto& entry : m_keys)
        WipeText(entry.second.m_digest);
    m_keys.clear();
}

void CGatewayKeys::Reload()
{
    CRefObjLock lock(this);
    Clear();
    Load();
}

bool CGatewayKeys::Check(const char* pszDigest, GatewayKeyInfo* pInfo)
{
    if (!pszDigest || strlen(pszDigest) < 8)
        return false;
    CRefObjLock lock(this);
    // Every entry is compared, so the time taken does not tell which one matched.
    const GatewayKeyInfo* found = nullptr;
    for (const auto& entry : m_keys) {
        if (DigestsEqual(entry.second.m_digest.c_str(), pszDigest) && !found)
            found = &entry.second;
    }
    if (found && pInfo)
        *pInfo = *found;
    return found != nullptr;
}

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
    size_t length = pszKeyText ? strlen(pszKeyText) : 0;
    if (length < GATEWAY_KEY_MIN_LENGTH || length > GATEWAY_KEY_MAX_LENGTH) {
        dwError = ERROR_INVALID_PARAMETER;
        return false;
    }
    std::string digest = DigestOf(pszKeyText);
    if (digest.empty()) {
        dwError = ERROR_MOD_NOT_FOUND;  // no hash library: the key could never be checked
        return false;
    }
    CRefObjLock lock(this);
    dwError = (DWORD)WriteGatewayKeyEntry(m_root.c_str(), pszId, pszDescription ? pszDescription : "", pszKeyText);
    if (dwError == ERROR_SUCCESS) {
        auto found = m_keys.find(pszId);
        if (found != m_keys.end()) {
            // Re-adding an id replaces its key, in memory as in the registry.
            WipeText(found->second.m_digest);
            found->second.m_digest = digest;
        } else {
            m_keys.emplace(pszId, GatewayKeyInfo{pszId, digest});
        }
    }
    WipeText(digest);
    return dwError == ERROR_SUCCESS;
}

bool CGatewayKeys::Remove(const char* pszId, DWORD& dwError)
{
    dwError = ERROR_SUCCESS;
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
    auto found = m_keys.find(pszId);
    if (found != m_keys.end()) {
        WipeText(found->second.m_digest);
        m_keys.erase(found);
    }
    dwError = (DWORD)error;
    return error == ERROR_SUCCESS;
}

size_t CGatewayKeys::Count()
{
    CRefObjLock lock(this);
    return m_keys.size();
}
