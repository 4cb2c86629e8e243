// The module: its start-up, the choice of role and the event reports.
#include "AgentServiceModule.h"

#include "EventAndSound.h"
#include "RegKey.h"
#include "ServiceCommandLine.h"
#include "ServiceRestart.h"
#include "deskherald_idl.h"

const char AGENT_APPID[] = "{6416A648-A382-4F5E-BBCB-EDECEF911EFE}";
const char AGENT_APPID_KEY[] = "AppID\\{6416A648-A382-4F5E-BBCB-EDECEF911EFE}";
const char AGENT_WINDOW_CLASS[] = "LarkspurClientService";

namespace {

const UINT kServiceNameId = 100;
// The written NUL and the literal's own terminator together form the double NUL that ends a
// Windows dependency list.
const char kServiceDependencies[] = "RPCSS\0";
// Error, warning, information, audit success and audit failure.
const DWORD kEventTypes = 31;

// The agent serves no COM class of its own; the table is empty.
const ComClassEntry kNoClasses[] = {{nullptr, nullptr}};

const ServiceSwitchName kAgentSwitches[] = {
    {"UnregServer", false, AGENT_SWITCH_UNREGSERVER},
    {"RegServer", false, AGENT_SWITCH_REGSERVER},
    {"Service", false, AGENT_SWITCH_SERVICE},
    {"RunAsApp", true, AGENT_SWITCH_RUNASAPP},
    {"RestartService", true, AGENT_SWITCH_RESTARTSERVICE},
    {nullptr, false, 0},
};

CAgentServiceModule s_module;

}  // namespace

CAgentServiceModule& AgentModule()
{
    return s_module;
}

AgentSwitch ParseAgentSwitch(const char* commandLine)
{
    return (AgentSwitch)FindServiceSwitch(commandLine, kAgentSwitches, AGENT_SWITCH_NONE);
}

// The port and interval set here are starting values. The interval is in minutes: StartTimers
// turns 60 into 60 * 60000 = 3,600,000 ms, one hour, and starts no update timer for 0.
CAgentServiceModule::CAgentServiceModule()
    : m_window(NULL),
      m_statusResponder(*this),
      m_updateTimer(0),
      m_userTimer(0),
      m_linkFailing(false),
      m_statusPort(54328),
      m_updateInterval(60),
      m_lastCustomisationTime(0)
{
}

CAgentServiceModule::~CAgentServiceModule()
{
}

void CAgentServiceModule::Init(HINSTANCE instance)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(instance, path, sizeof path);
    // A path that does not fit makes the call return the full buffer size, and a failure returns
    // 0; both give an empty string instead of a cut path.
    std::string modulePath(path, length < sizeof path ? length : 0);
    // Keeps the trailing backslash: for C:\Agent\x.exe the last one is at index 8, so 9 characters
    // stay. Without one, npos + 1 wraps to 0 and the folder is empty, leaving the file names below
    // relative.
    m_programFolder = modulePath.substr(0, modulePath.find_last_of('\\') + 1);
    m_brixIniPath = m_programFolder + "brix.ini";

    char name[128];
    // LoadStringA returns 0 when the resource is missing, and the fixed name then serves for both
    // the service and its display name.
    if (!LoadStringA(instance, kServiceNameId, name, sizeof name))
        lstrcpynA(name, "deskherald", sizeof name);
    ServiceDescription description;
    description.name = name;
    description.displayName = name;
    description.dependencies = kServiceDependencies;
    description.messageFile = m_programFolder + "eventtexts.dll";
    description.eventTypes = kEventTypes;
    description.logLifecycle = false;  // events 206 and 207 say it
    ServiceModule::Init(kNoClasses, instance, LIBID_LARKSPURCLIENTLib, description);
}

int CAgentServiceModule::WinMain(const char* commandLine)
{
    // Comes before the choice of role because RunPopup reads the record through these objects, and
    // tells from them whether a service had already made the mapping.
    m_namedObjects.Create();
    int result = 0;
    switch (ParseAgentSwitch(commandLine)) {
    case AGENT_SWITCH_UNREGSERVER:
        result = (int)UnregisterServer();
        break;
    case AGENT_SWITCH_REGSERVER:
        result = (int)RegisterServer(true, false);
        break;
    case AGENT_SWITCH_SERVICE:
        result = (int)RegisterServer(true, true);
        break;
    case AGENT_SWITCH_RUNASAPP:
        result = RunPopup();
        break;
    case AGENT_SWITCH_RESTARTSERVICE:
        // Restarted or not, the restarter's work is done.
        RestartStoppedService(GetServiceName());
        break;
    case AGENT_SWITCH_NONE: {
        // Only a registration as the service makes the program do anything here.
        RegistryKey appId;
        // Only the presence of the LocalService value counts, not its content; without it the
        // program ends with result 0.
        if (appId.Open(HKEY_CLASSES_ROOT, AGENT_APPID_KEY, KEY_READ) == ERROR_SUCCESS &&
            appId.QueryValue("LocalService", NULL, NULL, NULL) == ERROR_SUCCESS) {
            // Closed before Start, so that the key is not held open while the service runs.
            appId.Close();
            SetServiceMode(true);
            result = Start();
        }
        break;
    }
    }
    m_namedObjects.Close();
    return result;
}

void CAgentServiceModule::LogEvent(DWORD id, const std::vector<std::string>& strings)
{
    // For example, 203 is reported as a success, while 206 and 207, the start and stop of the
    // service, are information.
    WORD type = id >= 200 && id <= 203 ? EVENTLOG_SUCCESS : EVENTLOG_INFORMATION_TYPE;
    ReportAgentEvent(GetServiceName(), type, id, strings);
}
