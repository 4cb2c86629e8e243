/*
 * Copies a token's user SID out as plain bytes and edits a kernel object's DACL for such a SID.
 * Granting and revoking share one path that reads the current DACL, merges a single entry and
 * writes the result back, so other users' entries survive.
 */
#include "ObjectAccess.h"

#include <aclapi.h>
#include <string.h>

std::vector<BYTE> TokenUserSid(HANDLE hToken)
{
    BYTE buffer[256];
    DWORD cb = 0;
    if (!GetTokenInformation(hToken, TokenUser, buffer, sizeof buffer, &cb))
        return std::vector<BYTE>();
    // The SID lies inside the local buffer, so its bytes are copied before returning.
    PSID pSid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    const BYTE* p = static_cast<const BYTE*>(pSid);
    return std::vector<BYTE>(p, p + GetLengthSid(pSid));
}

bool IsLocalSystem(const std::vector<BYTE>& sid)
{
    static const BYTE kLocalSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};  // S-1-5-18
    // The size is compared first, so memcmp cannot read past a shorter SID.
    return sid.size() == sizeof kLocalSystem && memcmp(sid.data(), kLocalSystem, sizeof kLocalSystem) == 0;
}

namespace {

bool ChangeObjectAccess(HANDLE hObject, const std::vector<BYTE>& sid, DWORD dwRights, ACCESS_MODE mode)
{
    // An empty SID, as TokenUserSid returns on failure, ends here as false.
    if (!hObject || sid.empty() || !IsValidSid((PSID)sid.data()))
        return false;
    // Points into pDescriptor's memory, so it is not freed itself and the descriptor must outlive
    // the merge.
    PACL pOld = nullptr;
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (GetSecurityInfo(hObject, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &pOld, NULL,
                        &pDescriptor) != ERROR_SUCCESS)
        return false;
    EXPLICIT_ACCESSA access = {};
    access.grfAccessPermissions = dwRights;
    access.grfAccessMode = mode;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    // With TRUSTEE_IS_SID this member carries a SID pointer, not a string.
    access.Trustee.ptstrName = (LPSTR)sid.data();
    PACL pNew = nullptr;
    bool ok = SetEntriesInAclA(1, &access, pOld, &pNew) == ERROR_SUCCESS &&
              SetSecurityInfo(hObject, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, pNew, NULL) ==
                  ERROR_SUCCESS;
    if (pNew)
        LocalFree(pNew);
    LocalFree(pDescriptor);
    return ok;
}

}  // namespace

bool GrantObjectAccess(HANDLE hObject, const std::vector<BYTE>& sid, DWORD dwRights)
{
    // GRANT_ACCESS adds to rights the SID already has instead of replacing them.
    return ChangeObjectAccess(hObject, sid, dwRights, GRANT_ACCESS);
}

bool RevokeObjectAccess(HANDLE hObject, const std::vector<BYTE>& sid)
{
    // Revoking removes the SID's allow entries whatever their rights, so the mask is 0.
    return ChangeObjectAccess(hObject, sid, 0, REVOKE_ACCESS);
}
