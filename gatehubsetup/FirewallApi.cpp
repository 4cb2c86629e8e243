// The firewall and the machine as the firewall step sees them: the Windows Firewall's COM
// objects, services' programs and folder rights.
#include <windows.h>
#include <initguid.h>
#include <netfw.h>
#include <aclapi.h>
#include <sddl.h>
#include <objbase.h>
#include <oleauto.h>

#include <stdio.h>

#include "Bstr.h"
#include "Firewall.h"
#include "GatewayControl.h"
#include "RefPtr.h"
#include "SetupRegistry.h"

namespace {

// Keeps COM initialized on the calling thread for one scope, so that the caller of Apply needs no
// COM setup of its own.
class ComThread {
public:
    ComThread() : m_hr(CoInitialize(nullptr)) {}
    ~ComThread()
    {
        // S_FALSE, COM already initialized on this thread, is a success too and must be balanced.
        // A failure such as RPC_E_CHANGED_MODE must not be, or this would undo another owner's
        // initialization.
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }

private:
    HRESULT m_hr;
};

class WindowsFirewall : public IFirewallApi {
public:
    HRESULT Apply(int mode, const std::string& name, const std::string& path) override
    {
        // Declared before the COM pointers so that it is destroyed after them: their releases must
        // come before CoUninitialize.
        ComThread com;
        ComPtr<INetFwMgr> manager;
        ComPtr<INetFwPolicy> policy;
        ComPtr<INetFwProfile> profile;
        ComPtr<INetFwAuthorizedApplications> applications;
        HRESULT hr =
            CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr, (void**)manager.Receive());
        // Each step runs only while the one before succeeded, so hr keeps the first failure and no
        // null pointer is called through.
        if (SUCCEEDED(hr))
            hr = manager->get_LocalPolicy(policy.Receive());
        if (SUCCEEDED(hr))
            hr = policy->get_CurrentProfile(profile.Receive());
        if (SUCCEEDED(hr))
            hr = profile->get_AuthorizedApplications(applications.Receive());
        if (FAILED(hr))
            return hr;
        Bstr image(path);
        // The list finds the entry to remove by its image path; the name plays no part.
        if (mode == FIREWALL_REMOVE)
            return applications->Remove(image);
        ComPtr<INetFwAuthorizedApplication> application;
        hr = CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                              IID_INetFwAuthorizedApplication, (void**)application.Receive());
        if (FAILED(hr))
            return hr;
        Bstr ruleName(name);
        application->put_Name(ruleName);
        application->put_ProcessImageFileName(image);
        // FIREWALL_DISABLE still puts the program on the list, with its entry switched off.
        hr = application->put_Enabled(mode == FIREWALL_ENABLE ? VARIANT_TRUE : VARIANT_FALSE);
        if (SUCCEEDED(hr))
            hr = applications->Add(application.Get());
        return hr;
    }
};

// Rights that let an account put, replace or remove files in a folder, or give itself
// those rights.
const DWORD kWriteRights = FILE_ADD_FILE | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_ADD_SUBDIRECTORY |
                           FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL |
                           MAXIMUM_ALLOWED;

// SYSTEM, Administrators and TrustedInstaller: the accounts that may own and write a
// program folder.
bool IsSystemAccount(PSID sid)
{
    static const char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    if (!sid || !IsValidSid(sid))
        return false;
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
        return true;
    // Starts as null so that LocalFree has nothing to free when the conversion fails; the && then
    // skips EqualSid.
    PSID trustedInstaller = nullptr;
    bool equal = ConvertStringSidToSidA(kTrustedInstaller, &trustedInstaller) && EqualSid(sid, trustedInstaller);
    LocalFree(trustedInstaller);
    return equal;
}

class LocalMachine : public IFirewallMachine {
public:
    std::string ServiceProgramPath(const char* serviceName) override
    {
        // The leading :: reaches the free function; without it the method would call itself. A
        // configured path whose file is gone counts as no program.
        std::string path = ::ServiceProgramPath(serviceName);
        return !path.empty() && FileExists(path.c_str()) ? path : std::string();
    }

    bool IsFolderProtected(const std::string& folder) override
    {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
            return false;
        // The owner and the list point into the descriptor, so it is freed only after the check
        // has read them.
        bool protectedFolder = IsProtectedFolderSecurity(owner, dacl);
        LocalFree(descriptor);
        return protectedFolder;
    }

    std::string FindInFolder(const std::string& file, const std::string& folder) override
    {
        char found[261] = "";
        char* namePart = nullptr;
        DWORD length = SearchPathA(folder.c_str(), file.c_str(), nullptr, sizeof found, found, &namePart);
        // On success the length excludes the terminator; when the buffer is too small it is the
        // size needed, more than 261. A path of 260 characters passes, a longer one gives an empty
        // string.
        return length > 0 && length < sizeof found ? std::string(found) : std::string();
    }
};

}  // namespace

IFirewallApi& WindowsFirewallApi()
{
    static WindowsFirewall s_firewall;
    return s_firewall;
}

IFirewallMachine& LocalFirewallMachine()
{
    static LocalMachine s_machine;
    return s_machine;
}

// An empty list (AceCount 0) passes because it grants nothing, while a null one fails. Deny
// entries are skipped, not subtracted from the grants: a write right both allowed and denied to an
// ordinary account still fails the folder.
bool IsProtectedFolderSecurity(PSID owner, const ACL* dacl)
{
    if (!IsSystemAccount(owner) || !dacl)
        return false;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), index, (void**)&ace))
            return false;
        if (ace->AceFlags & INHERIT_ONLY_ACE)
            continue;  // applies to what is created inside, judged there
        bool allow = ace->AceType == ACCESS_ALLOWED_ACE_TYPE || ace->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        if (!allow) {
            if (ace->AceType == ACCESS_DENIED_ACE_TYPE || ace->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
                ace->AceType == SYSTEM_AUDIT_ACE_TYPE || ace->AceType == SYSTEM_ALARM_ACE_TYPE)
                continue;
            return false;  // an entry of a kind this check does not read could grant anything
        }
        // A callback entry has its mask and SID at the same place, with the condition data behind
        // them, so one cast serves both kinds. The condition is not evaluated: the grant counts as
        // unconditional.
        const ACCESS_ALLOWED_ACE* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace);
        // Read and execute, 0x1200A9, shares no bit with kWriteRights, so any account may have it.
        // Modify, 0x1301BF, contains FILE_ADD_FILE (0x2) and fails the folder unless the account
        // is a system one.
        if ((allowed->Mask & kWriteRights) != 0 && !IsSystemAccount((PSID)&allowed->SidStart))
            return false;
    }
    return true;
}
