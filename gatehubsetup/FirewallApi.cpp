// The firewall and the machine as the firewall step sees them: the Windows Firewall's COM
// objects, the recording stand-in for tests, services' programs and folder rights.
#include <windows.h>
#include <initguid.h>
#include <netfw.h>
#include <aclapi.h>
#include <objbase.h>
#include <oleauto.h>

#include <stdio.h>

#include "Bstr.h"
#include "Firewall.h"
#include "GatewayControl.h"
#include "RefPtr.h"
#include "SetupRegistry.h"

namespace {

const char kRecordVariable[] = "GATEHUBSETUP_FIREWALL_RECORD";

class ComThread {
public:
    ComThread() : m_hr(CoInitialize(nullptr)) {}
    ~ComThread()
    {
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
        ComThread com;
        ComPtr<INetFwMgr> manager;
        ComPtr<INetFwPolicy> policy;
        ComPtr<INetFwProfile> profile;
        ComPtr<INetFwAuthorizedApplications> applications;
        HRESULT hr =
            CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr, (void**)manager.Receive());
        if (SUCCEEDED(hr))
            hr = manager->get_LocalPolicy(policy.Receive());
        if (SUCCEEDED(hr))
            hr = policy->get_CurrentProfile(profile.Receive());
        if (SUCCEEDED(hr))
            hr = profile->get_AuthorizedApplications(applications.Receive());
        if (FAILED(hr))
            return hr;
        Bstr image(path);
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
        hr = application->put_Enabled(mode == FIREWALL_ENABLE ? VARIANT_TRUE : VARIANT_FALSE);
        if (SUCCEEDED(hr))
            hr = applications->Add(application.Get());
        return hr;
    }
};

class RecordingFirewall : public IFirewallApi {
public:
    explicit RecordingFirewall(const std::string& file) : m_file(file) {}
    HRESULT Apply(int mode, const std::string& name, const std::string& path) override
    {
        FILE* record = fopen(m_file.c_str(), "a");
        if (!record)
            return E_FAIL;
        fprintf(record, "%d %s|%s\n", mode, name.c_str(), path.c_str());
        fclose(record);
        return S_OK;
    }

private:
    std::string m_file;
};

// Rights that let a user put or change files in a folder.
const DWORD kWriteRights = FILE_ADD_FILE | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_ADD_SUBDIRECTORY |
                           FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// True when the SID is one of the groups every ordinary user belongs to.
bool IsOrdinaryUsersSid(PSID sid)
{
    static const WELL_KNOWN_SID_TYPE kGroups[] = {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid,
                                                  WinInteractiveSid};
    for (WELL_KNOWN_SID_TYPE group : kGroups)
        if (IsWellKnownSid(sid, group))
            return true;
    return false;
}

class LocalMachine : public IFirewallMachine {
public:
    std::string ServiceProgramPath(const char* serviceName) override
    {
        std::string path = ::ServiceProgramPath(serviceName);
        return !path.empty() && FileExists(path.c_str()) ? path : std::string();
    }

    bool IsFolderWritableByUsers(const std::string& folder) override
    {
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor) != ERROR_SUCCESS)
            return true;                  // unknown: treated as writable
        bool writable = dacl == nullptr;  // no access list admits everyone
        for (DWORD index = 0; dacl && !writable && index < dacl->AceCount; ++index) {
            ACE_HEADER* ace = nullptr;
            if (!GetAce(dacl, index, (void**)&ace) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE ||
                (ace->AceFlags & INHERIT_ONLY_ACE))
                continue;
            ACCESS_ALLOWED_ACE* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
            writable = (allowed->Mask & kWriteRights) != 0 && IsOrdinaryUsersSid(&allowed->SidStart);
        }
        LocalFree(descriptor);
        return writable;
    }

    std::string FindInFolder(const std::string& file, const std::string& folder) override
    {
        char found[261] = "";
        char* namePart = nullptr;
        DWORD length = SearchPathA(folder.c_str(), file.c_str(), nullptr, sizeof found, found, &namePart);
        return length > 0 && length < sizeof found ? std::string(found) : std::string();
    }
};

}  // namespace

IFirewallApi& WindowsFirewallApi()
{
    static WindowsFirewall s_firewall;
    return s_firewall;
}

IFirewallApi* RecordingFirewallApi()
{
    static std::unique_ptr<RecordingFirewall> s_recording;
    char file[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(kRecordVariable, file, sizeof file);
    if (length == 0 || length >= sizeof file)
        return nullptr;
    if (!s_recording)
        s_recording.reset(new RecordingFirewall(file));
    return s_recording.get();
}

IFirewallMachine& LocalFirewallMachine()
{
    static LocalMachine s_machine;
    return s_machine;
}
