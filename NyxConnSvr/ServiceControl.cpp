// The service side of the host: the dispatcher, the service's entry point and control
// handler, its status reports, and installing and removing the service.
#include "ServiceModule.h"

#include "TimedMessageBox.h"
#include "Refcount.h"

namespace {

// The written \0 and the literal's own terminator make the two nulls that end a list of names for
// CreateServiceA. The service control manager starts RPCSS before this service.
const char kServiceDependencies[] = "RPCSS\0";
const UINT kDisplayNameId = 12023;
// Registration runs without anyone to answer a box: it closes itself.
const DWORD kRegistrationBoxTimeoutMs = 30000;

// The dispatcher table takes a plain function pointer, so this passes the call on to the process's
// module object.
void WINAPI ServiceMainThunk(DWORD argc, char** argv)
{
    ServiceModule().ServiceMain(argc, argv);
}

void WINAPI ServiceHandlerThunk(DWORD control)
{
    ServiceModule().ServiceHandler(control);
}

}  // namespace

// StartServiceCtrlDispatcherA blocks while ServiceMain runs on a thread of its own, so a true
// result means that the service has already stopped. Clearing m_service on failure also turns
// LogMessage to stdout and lets OnLastUnlock end the program.
void CServiceModule::StartModule()
{
    if (m_service) {
        SERVICE_TABLE_ENTRYA table[] = {{m_serviceName, ServiceMainThunk}, {NULL, NULL}};
        if (StartServiceCtrlDispatcherA(table))
            return;
        // Not started by the service control manager: run here and now.
        m_service = false;
    }
    Run();
}

void CServiceModule::ServiceMain(DWORD, char**)
{
    SignalThreadDataHolders(1);
    m_status.dwCurrentState = SERVICE_START_PENDING;
    // The handle has to exist before the first SetServiceStatus, which passes it on. Without one
    // no state can be reported, so the gateway is not run.
    m_statusHandle = RegisterServiceCtrlHandlerA(m_serviceName, ServiceHandlerThunk);
    if (!m_statusHandle) {
        LogMessage("Handler not installed");
        return;
    }
    m_status.dwWin32ExitCode = 0;
    m_status.dwCheckPoint = 0;
    m_status.dwWaitHint = 0;
    SetServiceStatus(SERVICE_START_PENDING);
    Run();
    // Read after Run has returned. The program's own code needs the marker
    // ERROR_SERVICE_SPECIFIC_ERROR, or the manager would ignore it: an m_exitCode of 1 is reported
    // as 1066 with the specific code 1.
    if (m_exitCode != 0) {
        m_status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        m_status.dwServiceSpecificExitCode = (DWORD)m_exitCode;
    }
    SetServiceStatus(SERVICE_STOPPED);
    LogMessage("Service stopped");
}

// Runs on the thread that entered the dispatcher, not on the one in Run, so it just signals and
// returns. ServiceMain reports SERVICE_STOPPED once Run has ended.
void CServiceModule::ServiceHandler(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
        SetServiceStatus(SERVICE_STOP_PENDING);
        // The event as well: a stop that comes before the main thread has its message
        // queue still ends the loop.
        if (m_stopEvent)
            SetEvent(m_stopEvent);
        PostThreadMessageA(m_mainThreadId, WM_QUIT, 0, 0);
        break;
    // Listed so that these known codes stay out of the log line below. Init accepts stop requests
    // alone.
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
    case SERVICE_CONTROL_INTERROGATE:
    case SERVICE_CONTROL_SHUTDOWN:
        break;
    default:
        LogMessage("Bad service request");
        break;
    }
}

// Sends the whole of m_status, so exit codes, checkpoint and wait hint must be set before the
// call. The :: selects the Windows function; without it the method would call itself.
void CServiceModule::SetServiceStatus(DWORD state)
{
    m_status.dwCurrentState = state;
    ::SetServiceStatus(m_statusHandle, &m_status);
}

void CServiceModule::ShowRegistrationError(const char* text)
{
    MSGBOXPARAMSA params = {};
    params.cbSize = sizeof params;
    params.hInstance = GetInstance();
    params.lpszText = text;
    params.lpszCaption = m_serviceName;
    // MB_SERVICE_NOTIFICATION shows the box on the active desktop even with nobody logged on. It
    // requires a null owner window, which the zeroed params supply.
    params.dwStyle = MB_OK | MB_ICONERROR | MB_SERVICE_NOTIFICATION;
    TimedMessageBox(&params, kRegistrationBoxTimeoutMs);
}

bool CServiceModule::IsInstalled()
{
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return false;
    SC_HANDLE service = OpenServiceA(manager, m_serviceName, SERVICE_QUERY_CONFIG);
    bool installed = service != NULL;
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return installed;
}

// A service that is already there counts as success and keeps its path and display name. If
// IsInstalled got false because the manager would not open, the same open fails again here and is
// shown.
bool CServiceModule::InstallService()
{
    if (IsInstalled())
        return true;
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        ShowRegistrationError("Couldn't open service manager");
        return false;
    }
    // The quotes keep a path with spaces in one piece; without them Windows would try
    // C:\Program.exe first for a path under C:\Program Files.
    std::string command = "\"" + GetModulePath() + "\"";
    char displayName[256];
    if (!LoadStringA(GetInstance(), kDisplayNameId, displayName, sizeof displayName))
        lstrcpynA(displayName, "gatehub", sizeof displayName);
    SC_HANDLE service = CreateServiceA(manager, m_serviceName, displayName, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       command.c_str(), NULL, NULL, kServiceDependencies, NULL, NULL);
    if (!service) {
        // Closed before the box, so that no handle stays open while it is shown.
        CloseServiceHandle(manager);
        ShowRegistrationError("Couldn't create service");
        return false;
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return true;
}

bool CServiceModule::UninstallService()
{
    if (!IsInstalled())
        return true;
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        ShowRegistrationError("Couldn't open service manager");
        return false;
    }
    // Asks for the rights used below: SERVICE_STOP for ControlService and DELETE for
    // DeleteService.
    SC_HANDLE service = OpenServiceA(manager, m_serviceName, SERVICE_STOP | DELETE | SERVICE_QUERY_STATUS);
    if (!service) {
        CloseServiceHandle(manager);
        ShowRegistrationError("Couldn't open service");
        return false;
    }
    SERVICE_STATUS status;
    // The result is not checked: the call fails for a service that is not running, which can still
    // be deleted. DeleteService marks the service, and Windows removes it once it has stopped and
    // its open handles are closed.
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    bool deleted = DeleteService(service) != FALSE;
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!deleted)
        ShowRegistrationError("Service could not be deleted");
    return deleted;
}
