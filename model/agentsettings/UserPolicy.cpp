// The user's half of the policies: the policy key below the logged-on user's hive in
// HKEY_USERS, found by the user's security identifier.
#include "AgentSettings.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "SessionUsers.h"
#include "Handles.h"
#include "RegKey.h"

bool SidToString(PSID sid, char* buffer, DWORD size)
{
    if (!sid || !IsValidSid(sid) || !buffer || size == 0)
        return false;
    // The authority is six bytes, highest first. While the top two are zero the value fits 32 bits
    // and is written in decimal, so 0,0,0,0,0,5 gives "S-1-5"; otherwise all six are written in
    // hexadecimal.
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    const BYTE* v = authority->Value;
    std::string text = "S-" + std::to_string((unsigned long)SID_REVISION) + "-";
    char part[32];
    if (v[0] != 0 || v[1] != 0)
        snprintf(part, sizeof part, "0x%02x%02x%02x%02x%02x%02x", v[0], v[1], v[2], v[3], v[4], v[5]);
    else
        snprintf(part, sizeof part, "%lu",
                 (unsigned long)v[5] | (unsigned long)v[4] << 8 | (unsigned long)v[3] << 16 |
                     (unsigned long)v[2] << 24);
    text += part;
    UCHAR count = *GetSidSubAuthorityCount(sid);
    // With authority 5 and the sub-authorities 32 and 544 the text becomes "S-1-5-32-544".
    for (UCHAR i = 0; i < count; ++i)
        text += "-" + std::to_string((unsigned long)*GetSidSubAuthority(sid, i));
    // Equal length is refused too, because the NUL needs a place. A cut text would name a
    // different key.
    if (text.size() >= size)
        return false;
    lstrcpynA(buffer, text.c_str(), (int)size);
    return true;
}

bool CAgentSettings::OpenUserPolicyKey(REGSAM access, const char* path, RegistryKey& key)
{
    KernelHandle token(GetLoggedOnUserToken());
    if (!token.IsValid())
        return false;
    DWORD needed = 0;
    // Called without a buffer, this can only report the size needed; the second call fetches the
    // data.
    GetTokenInformation(token, TokenUser, NULL, 0, &needed);
    if (needed == 0)
        return false;
    // The SID that TOKEN_USER points to lies inside this buffer, so the buffer must outlive the
    // conversion.
    std::vector<BYTE> user(needed);
    char sid[256];
    if (!GetTokenInformation(token, TokenUser, user.data(), needed, &needed) ||
        !SidToString(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, sid, sizeof sid))
        return false;
    // The path may come with or without a leading backslash; exactly one is wanted after the SID.
    std::string subKey = std::string(sid) + (path[0] == '\\' ? "" : "\\") + path;
    return key.Open(HKEY_USERS, subKey.c_str(), access) == ERROR_SUCCESS;
}
