// CGatewayKeys: the digests of the gateway's security keys, loaded from the Gsk list of
// the registry and extended or shrunk at run time (ADDDOMAIN, REMOVEDOMAIN). Peers present
// a key as its digest; neither key texts nor digests are ever traced.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "DigestStore.h"
#include "GatewayRegistry.h"

struct GatewayKeyInfo {
    std::string m_key_id;  // the registry subkey name, a GUID text
    std::string m_digest;  // HashKeyText of the key text
};

// Held by their ids.
class CGatewayKeys : public CDigestStore<GatewayKeyInfo> {
public:
    // pszRoot: the gateway's root key below HKEY_LOCAL_MACHINE.
    explicit CGatewayKeys(const char* pszRoot = GATEWAY_ROOT_KEY);

    // A digest shorter than 8 characters is refused. Otherwise the first key (in id order)
    // with exactly this digest accepts; pInfo receives its id and digest.
    bool Check(const char* pszDigest, GatewayKeyInfo* pInfo = nullptr);
    // Both digests longer than 7 characters and exactly equal.
    static bool Match(const char* pszControlDigest, const char* pszClientDigest);

    // Writes the key to the registry and, only when that succeeded, holds its digest (an
    // existing id takes the new digest). The id must be a braced GUID text and the key text
    // 8 to 15 characters: otherwise ERROR_INVALID_NAME or ERROR_INVALID_PARAMETER and
    // nothing changes. dwError: the first failing registry call's code, 0 on success.
    bool Add(const char* pszId, const char* pszDescription, const char* pszKeyText, DWORD& dwError);
    // An empty id succeeds and changes nothing; an id that is no braced GUID text is refused
    // (ERROR_INVALID_NAME). Otherwise the key stops being accepted at once, and the result
    // tells whether its subkey was deleted (dwError: the deletion's code).
    bool Remove(const char* pszId, DWORD& dwError);

private:
    bool ReadEntry(const char* id, RegistryKey& key, std::string* name, GatewayKeyInfo* info) override;

    bool m_override;  // always off
};
