/*
 * Admits COM calls from two accounts by building a security descriptor in local buffers and
 * passing it to COM. The helper reads the owner and primary group from the caller's token, and
 * both go into the descriptor beside an access list with one entry each for local System and the
 * Administrators group. Failure to build any part is traced and returned as E_FAIL before COM is
 * called; otherwise the caller gets COM's own result.
 */
#include "ComSecurity.h"

#include <vector>

#include "Handles.h"
#include "TraceClient.h"

namespace {

// The owner and primary group of the thread's token, or of the process's.
bool ReadTokenInformation(TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& data)
{
    // The thread's token comes first, so an impersonating thread is described by the identity it
    // has taken on; a thread without one falls back to the process token.
    KernelHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Receive()) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()))
        return false;
    // The first call has no buffer and only reports the size needed. The vector gets at least one
    // byte, and a size of 0 counts as failure.
    DWORD size = 0;
    GetTokenInformation(token, kind, NULL, 0, &size);
    data.resize(size ? size : 1);
    return size && GetTokenInformation(token, kind, data.data(), size, &size);
}

}  // namespace

HRESULT InitializeAdminOnlyComSecurity()
{
    std::vector<BYTE> owner, group;
    BYTE system[SECURITY_MAX_SID_SIZE], administrators[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system, administratorsSize = sizeof administrators;
    if (!ReadTokenInformation(TokenOwner, owner) || !ReadTokenInformation(TokenPrimaryGroup, group) ||
        !CreateWellKnownSid(WinLocalSystemSid, NULL, system, &systemSize) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, administrators, &administratorsSize)) {
        TracePrintf("CServiceModule::InitializeSecurity - cannot build the descriptor (%lu)\n",
                    (unsigned long)GetLastError());
        return E_FAIL;
    }
    // Room for two entries with SIDs of the greatest length: 8 + 2 * (12 + 68) = 168 bytes.
    DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);
    std::vector<BYTE> aclData(aclSize);
    ACL* acl = reinterpret_cast<ACL*>(aclData.data());
    // The descriptor holds pointers into owner, group and aclData rather than copies, so these
    // buffers must live until CoInitializeSecurity has returned.
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL, system) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL, administrators) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor, reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner, FALSE) ||
        !SetSecurityDescriptorGroup(&descriptor, reinterpret_cast<TOKEN_PRIMARY_GROUP*>(group.data())->PrimaryGroup,
                                    FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE)) {
        TracePrintf("CServiceModule::InitializeSecurity - cannot build the descriptor (%lu)\n",
                    (unsigned long)GetLastError());
        return E_FAIL;
    }
    // The -1 leaves the choice of authentication services to COM.
    HRESULT hr = CoInitializeSecurity(&descriptor, -1, NULL, NULL, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                      NULL, EOAC_NONE, NULL);
    if (FAILED(hr))
        TracePrintf("CServiceModule::InitializeSecurity - CoInitializeSecurity FAILED (hr=0x%08lx)\n",
                    (unsigned long)hr);
    return hr;
}
