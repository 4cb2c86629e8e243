/*
 * Applies one firewall mode to the programs of a product. ConfigureFirewallForProduct chooses the
 * product class by type number; its Configure finds the install folder, gathers entries of rule
 * name and program path, and passes them to the firewall API in turn until one fails. The API and
 * the machine lookups come in as interfaces, while the uninstall keys are read here directly. Zero
 * means success or nothing to do.
 */
#include "Firewall.h"

#include "GatewayControl.h"
#include "RegKey.h"
#include "SetupPage.h"
#include "SetupRegistry.h"

namespace {

// The programs of the system, in the order they are added: the service's configured
// program where it has one, else the file in the utility's folder.
struct ProductProgram {
    const char* file;
    const char* role;
    const char* service;  // null: found in the folder
};
const ProductProgram kPrograms[] = {
    {"agentscout.exe", "Deploy", nullptr},
    {"GATEHUB.exe", "Gateway", GATEWAY_SERVICE_NAME},
    {"deskherald.exe", "Agent", AGENT_SERVICE_NAME},
};

// Indexed by mode, with slot 0 for a mode outside 1 to 3. The trailing blank joins word and name:
// mode 1 prints "Enabled " and then the rule name.
const char* const kModeWords[] = {"", "Enabled ", "Disabled ", "Removed "};

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string ReadUninstallText(RegistryKey& key, const char* name)
{
    char text[512] = "";
    // One byte is held back because a registry string may lack its terminator: at most 511 bytes
    // are read, so text[size] stays inside the array.
    DWORD size = sizeof text - 1, type = 0;
    if (key.QueryValue(name, &type, text, &size) != ERROR_SUCCESS || type != REG_SZ)
        return std::string();
    text[size] = '\0';
    return text;
}

}  // namespace

int CFirewallAppEntry::ApplyByFirewallApi(int mode, IFirewallApi& api, FILE* output) const
{
    HRESULT hr = api.Apply(mode, m_name, m_path);
    if (FAILED(hr)) {
        fprintf(output, "ICF failure (0x%lx)\n", (unsigned long)hr);
        fflush(output);
        // A failed HRESULT is negative, so the caller sees it as non-zero and stops.
        return (int)hr;
    }
    fprintf(output, "%s%s\n", kModeWords[mode >= 1 && mode <= 3 ? mode : 0], m_name.c_str());
    fflush(output);
    return 0;
}

std::unique_ptr<CFirewallAppEntry> FindAppInFolder(IFirewallMachine& machine, const std::string& file,
                                                   const std::string& folder, const std::string& ruleName)
{
    std::string path = machine.FindInFolder(file, folder);
    if (path.empty())
        return nullptr;
    return std::unique_ptr<CFirewallAppEntry>(new CFirewallAppEntry(ruleName, path));
}

CFirewallProduct::CFirewallProduct(const std::string& displayName, const std::string& folder, IFirewallApi& api,
                                   IFirewallMachine& machine)
    : m_displayName(displayName), m_folder(folder), m_api(api), m_machine(machine)
{
}

std::string CFirewallProduct::GetInstallFolder()
{
    // A folder given to the constructor or found by an earlier call is used without searching the
    // registry.
    if (!m_folder.empty())
        return m_folder;
    RegistryKey uninstall;
    if (uninstall.Open(HKEY_LOCAL_MACHINE, kUninstallKey) != ERROR_SUCCESS)
        return m_folder;
    for (DWORD index = 0;; ++index) {
        char name[1024];
        DWORD length = sizeof name;
        RegistryKey entry;
        if (uninstall.EnumKey(index, name, &length) != ERROR_SUCCESS || entry.Open(uninstall, name) != ERROR_SUCCESS)
            break;
        std::string shown = ReadUninstallText(entry, "DisplayName");
        // Equal names match in any case, but a partial match is case-sensitive: Foo accepts foo
        // and Foo 2, not foo 2.
        if (shown.empty() ||
            (lstrcmpiA(shown.c_str(), m_displayName.c_str()) != 0 && shown.find(m_displayName) == std::string::npos))
            continue;
        m_folder = ReadUninstallText(entry, "InstallLocation");
        if (m_folder.empty()) {
            // Falls back on the icon's folder: C:\App\a.exe,0 loses its index and then its file
            // name, leaving C:\App. Without a backslash the folder stays empty.
            std::string icon = ReadUninstallText(entry, "DisplayIcon");
            icon = icon.substr(0, icon.find(','));
            m_folder = icon.substr(0, icon.find_last_of('\\') == std::string::npos ? 0 : icon.find_last_of('\\'));
        }
        break;
    }
    return m_folder;
}

std::string CFirewallProduct::MakeComponentName(const std::string& role) const
{
    return m_displayName.empty() ? role : m_displayName + " " + role;
}

void CFirewallProduct::AddEntry(const CFirewallAppEntry& entry)
{
    // Paths are compared without case, as Windows file names are. The first entry for a path keeps
    // its rule name.
    for (const CFirewallAppEntry& held : m_entries)
        if (lstrcmpiA(held.Path().c_str(), entry.Path().c_str()) == 0)
            return;
    m_entries.push_back(entry);
}

int CFirewallProduct::ApplyEntries(int mode)
{
    for (const CFirewallAppEntry& entry : m_entries) {
        // Entries applied before a failure stay applied; the rest are not tried.
        int result = entry.ApplyByFirewallApi(mode, m_api);
        if (result != 0)
            return result;
    }
    return 0;
}

int CNotificationProduct::Configure(int mode)
{
    std::string folder = GetInstallFolder();
    // Without a folder even the service programs are skipped, and the result still counts as
    // success.
    if (folder.empty())
        return 0;
    for (const ProductProgram& program : kPrograms) {
        std::string name = MakeComponentName(program.role);
        // A service's path comes from its configuration, and one without a path is left out. A
        // program looked up by file name is accepted only from a protected folder.
        if (program.service) {
            std::string path = m_machine.ServiceProgramPath(program.service);
            if (!path.empty())
                AddEntry(CFirewallAppEntry(name, path));
        } else if (m_machine.IsFolderProtected(folder)) {
            std::unique_ptr<CFirewallAppEntry> found = FindAppInFolder(m_machine, program.file, folder, name);
            if (found)
                AddEntry(*found);
        }
    }
    return ApplyEntries(mode);
}

int ConfigureFirewallForProduct(int mode, int productType, const std::string& folder, const std::string& displayName,
                                IFirewallApi& api, IFirewallMachine& machine)
{
    // An unknown type gives -1, while types 0 to 2 are valid but have nothing to configure.
    if (productType < 0 || productType > 3)
        return -1;
    if (productType != 3)
        return 0;
    std::unique_ptr<CFirewallProduct> product(new CNotificationProduct(displayName, folder, api, machine));
    return product->Configure(mode);
}

void ConfigureFirewallOnExit()
{
    // The folder is never empty here, so the uninstall keys are not searched. The result is
    // dropped, so a failure does not hold up the exit.
    std::string folder = ProgramFolderPath() + "\\";
    ConfigureFirewallForProduct(FIREWALL_ENABLE, 3, folder, ProductDisplayName(), WindowsFirewallApi(),
                                LocalFirewallMachine());
}
