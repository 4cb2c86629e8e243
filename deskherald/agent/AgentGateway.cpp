// The service's side of the gateway link: connecting at start, the link's reports and
// notifications (on the transport's threads), the logged-on user and his departments, and
// the pop-ups' receipts and acknowledgements passed on to the gateway.
#include "AgentServiceModule.h"

#include <string.h>

#include "Handles.h"
#include "Labelpack.h"
#include "SessionUsers.h"
#include "ShellUser.h"
#include "TraceClient.h"
#include "VersionInfo.h"

const char AGENT_CUSTOMISATION_LINK[] = "tidewell-customization.lnk";

namespace {

const DWORD kDepartmentLimit = 512;
const char kSystemUser[] = "SYSTEM";

}  // namespace

void CAgentServiceModule::ReportMissingLibraries()
{
    // Without them the link fails in ways that look like a wrong key or a dead gateway.
    for (const char* name : {"kestrelnet.dll", "hashvault.dll"}) {
        std::string path = m_programFolder + name;
        ModuleHandle library(LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE));
        if (library.IsValid())
            continue;
        DWORD error = GetLastError();
        TracePrintf("CAgentServiceModule::ReportMissingLibraries - cannot load %s (%lu)\n", path.c_str(),
                    (unsigned long)error);
        LogEvent(210, {name, m_programFolder, std::to_string((unsigned long)error)});
    }
}

void CAgentServiceModule::LoadSettingsAndConnect()
{
    ReportMissingLibraries();
    CAgentSettings settings;
    settings.Open((m_programFolder + "config.dat").c_str());
    AgentStartSettings start = ReadStartSettings(settings);
    if (start.hasDepartment) {
        m_department = start.department;
        LogEvent(208, {start.primaryAddress, m_department});
    }
    m_statusPort = start.statusPort;
    m_gatewayClient.reset(new CGatewayClient(this));
    m_gatewayClient->Connect(start.key.c_str(), start.primaryAddress.c_str(), m_department.c_str(),
                             start.hasSecondary ? start.secondaryAddress.c_str() : nullptr, start.primaryPort,
                             start.secondaryPort);
    m_updateInterval = start.updateInterval;
}

void CAgentServiceModule::OnLinkStatus(int first, int second)
{
    if (first != 0 || second != 0) {
        // Only the first failure after a good report (or the start) is worth an event.
        if (!m_linkFailing) {
            m_linkFailing = true;
            char text[32];
            wsprintfA(text, "[%d:%d]", first, second);
            LogEvent(209, {text});
        }
        return;
    }
    m_linkFailing = false;
    if (m_gatewayClient)
        m_gatewayClient->GetFileInfo(AGENT_CUSTOMISATION_LINK);
}

void CAgentServiceModule::PollUser()
{
    if (!m_userTracker)
        return;
    char name[256] = "";
    DWORD session = NO_ACTIVE_SESSION;
    HANDLE token = GetActiveSessionUser(name, sizeof name, &session);
    if (token)
        CloseHandle(token);
    std::string user = name;
    if (user.empty()) {
        // With no shell to act as, the thread's user is the service's own: SYSTEM.
        bool impersonated = ImpersonateShellUser(SHELL_BY_SHELL_WINDOW);
        user = GetThreadUserName();
        if (impersonated)
            RevertToSelf();
        if (user.empty())
            user = kSystemUser;
    }
    if (lstrcmpiA(user.c_str(), m_userTracker->GetCurrentUser().c_str()) != 0)
        m_userTracker->Update(user.c_str(), session, NULL);
}

void CAgentServiceModule::OnUserStateChanged(int state)
{
    if (state == CUserState::NO_USER || state == CUserState::USER_LOGGED_ON)
        ReportUserStatus(true);
}

void CAgentServiceModule::ReportUserStatus(bool force)
{
    char departments[kDepartmentLimit] = "";
    CAgentSettings settings;
    settings.Open((m_programFolder + "config.dat").c_str());
    settings.ReadDepartments(departments, sizeof departments);
    if (!force && lstrcmpiA(departments, m_department.c_str()) == 0)
        return;
    std::string user;
    if (m_userTracker && m_userTracker->GetState() == CUserState::USER_LOGGED_ON)
        user = m_userTracker->GetCurrentUser();
    m_department = departments;
    if (m_gatewayClient) {
        m_gatewayClient->Settings().SetString(CTL_SECTION_HTTP, CTL_KEY_DEPT, m_department.c_str());
        m_gatewayClient->UserStatus(user.c_str(), m_department.c_str());
    }
}

void CAgentServiceModule::OnTestNotification()
{
    // The euro sign of the Western code page, in caption and text.
    OnMessage("\x80 Please note that the mail server is currently unavailable\r\nhttp://intranet.example/status",
              "Test \x80 message", 0x90, 2, -1, 0);
}

AgentStatusInfo CAgentServiceModule::GetStatusInfo()
{
    AgentStatusInfo info;
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof computer;
    if (GetComputerNameA(computer, &size))
        info.computerName = computer;
    info.department = m_department;
    GetFileVersion(nullptr, &info.dwVersionMS, &info.dwVersionLS);
    info.productName = LoadLabelString(LABEL_PRODUCT_NAME);
    info.productTla = LoadLabelString(LABEL_PRODUCT_ABBREVIATION);
    return info;
}
