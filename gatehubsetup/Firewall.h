// The firewall exceptions of the system's programs: the gateway and the agent at the paths
// their services are configured with, and the deployment program from the utility's
// folder when that folder is protected. The firewall calls and the machine's facts are
// interfaces, so that tests of this code give their own.
#pragma once

#include <windows.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

enum FirewallMode {
    FIREWALL_ENABLE = 1,
    FIREWALL_DISABLE = 2,
    FIREWALL_REMOVE = 3,
};

// The firewall's authorized-applications list: add (enabled or disabled) or remove one
// program; S_OK or the failing call's result.
class IFirewallApi {
public:
    virtual HRESULT Apply(int mode, const std::string& name, const std::string& path) = 0;

protected:
    ~IFirewallApi() = default;
};
// Through INetFwMgr: the local policy's current profile's authorized applications.
IFirewallApi& WindowsFirewallApi();

// What the product asks of the machine.
class IFirewallMachine {
public:
    // The program of an installed service; empty when there is none.
    virtual std::string ServiceProgramPath(const char* serviceName) = 0;
    // True when only the system's own accounts may put or change files in the folder (see
    // IsProtectedFolderSecurity).
    virtual bool IsFolderProtected(const std::string& folder) = 0;
    // The full path of the file in the folder, empty when it is not there.
    virtual std::string FindInFolder(const std::string& file, const std::string& folder) = 0;

protected:
    ~IFirewallMachine() = default;
};
IFirewallMachine& LocalFirewallMachine();

// A folder's security as the firewall step demands it before it lets a program there through:
// its owner is SYSTEM, Administrators or TrustedInstaller, and no allow entry that applies to
// the folder grants a right to write, delete or change its security to any other account. A
// user's own folder (Downloads) fails on its owner, a shared one on its entries; no access
// list at all grants everything. A folder whose security cannot be read is not protected.
bool IsProtectedFolderSecurity(PSID owner, const ACL* dacl);

class CFirewallAppEntry {
public:
    CFirewallAppEntry(const std::string& name, const std::string& path) : m_name(name), m_path(path) {}
    const std::string& Name() const { return m_name; }
    const std::string& Path() const { return m_path; }
    // 0, or the failing result; writes "Enabled <name>" (or Disabled, Removed) or
    // "ICF failure (0x...)" to the output.
    int ApplyByFirewallApi(int mode, IFirewallApi& api, FILE* output = stdout) const;

private:
    std::string m_name;
    std::string m_path;
};

// A new entry for the file found in the folder; null when it is not there.
std::unique_ptr<CFirewallAppEntry> FindAppInFolder(IFirewallMachine& machine, const std::string& file,
                                                   const std::string& folder, const std::string& ruleName);

class CFirewallProduct {
public:
    CFirewallProduct(const std::string& displayName, const std::string& folder, IFirewallApi& api,
                     IFirewallMachine& machine);
    virtual ~CFirewallProduct() = default;
    // 0, or the first failing entry's result.
    virtual int Configure(int mode) = 0;
    // The folder given, else the one the product's uninstall entry names.
    virtual std::string GetInstallFolder();
    // The display name, a blank and the role; the role alone without a display name.
    virtual std::string MakeComponentName(const std::string& role) const;

    const std::vector<CFirewallAppEntry>& Entries() const { return m_entries; }

protected:
    // Appends the entry unless one of the same path (without regard to case) is there.
    void AddEntry(const CFirewallAppEntry& entry);
    int ApplyEntries(int mode);

    std::string m_displayName;
    std::string m_folder;
    IFirewallApi& m_api;
    IFirewallMachine& m_machine;
    std::vector<CFirewallAppEntry> m_entries;
};

// The programs of this system: "agentscout.exe" (Deploy), the gateway (Gateway) and the
// agent (Agent).
class CNotificationProduct : public CFirewallProduct {
public:
    using CFirewallProduct::CFirewallProduct;
    int Configure(int mode) override;
};

// Product type 3 is this system; 0 to 2 are other families, which add nothing here; any
// other type gives -1.
int ConfigureFirewallForProduct(int mode, int productType, const std::string& folder, const std::string& displayName,
                                IFirewallApi& api, IFirewallMachine& machine);
// After OK: the utility's own folder and the product display name, the result ignored.
void ConfigureFirewallOnExit();
