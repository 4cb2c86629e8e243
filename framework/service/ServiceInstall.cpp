// Installing and removing the service and its event source, each in a short-lived
// registration process.
#include "ServiceModule.h"

#include "EventSource.h"
#include "Handles.h"
#include "RegKey.h"
#include "TimedMessageBox.h"

namespace {

// Registration runs without anyone to answer a box: it closes itself.
const DWORD kRegistrationBoxTimeoutMs = 30000;
// How long a running service has to stop, and a deleted one to go, before the
// registration counts as failed.
const DWORD kStopWaitMs = 30000;
const DWORD kDeleteWaitMs = 30000;
const DWORD kPollMs = 200;

bool WaitForStopped(SC_HANDLE service)
{
    for (DWORD waited = 0;; waited += kPollMs) {
        SERVICE_STATUS status = {};
        if (!QueryServiceStatus(service, &status))
            return false;
        if (status.dwCurrentState == SERVICE_STOPPED)
            return true;
        if (waited >= kStopWaitMs)
            return false;
        Sleep(kPollMs);
    }
}

// A deleted service goes only once it has stopped and its last handle is closed; until
// then its name cannot be created again.
bool WaitForDeleted(SC_HANDLE manager, const char* name)
{
    for (DWORD waited = 0;; waited += kPollMs) {
        ServiceHandle service(OpenServiceA(manager, name, SERVICE_QUERY_STATUS));
        if (!service.IsValid() && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
            return true;
        if (waited >= kDeleteWaitMs)
            return false;
        Sleep(kPollMs);
    }
}

// Each returns the text of its failure, or null. The handles are closed before any box
// shows: a service marked for deletion goes only when its last handle does.
const char* CreateOwnService(const char* name, const char* displayName, const std::string& command,
                             const char* dependencies)
{
    ServiceHandle manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
    if (!manager.IsValid())
        return "Couldn't open service manager";
    ServiceHandle service(CreateServiceA(manager, name, displayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                         SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(), NULL, NULL,
                                         dependencies, NULL, NULL));
    return service.IsValid() ? nullptr : "Couldn't create service";
}

const char* StopAndDeleteService(const char* name)
{
    ServiceHandle manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
    if (!manager.IsValid())
        return "Couldn't open service manager";
    ServiceHandle service(OpenServiceA(manager, name, SERVICE_STOP | DELETE | SERVICE_QUERY_STATUS));
    if (!service.IsValid())
        return "Couldn't open service";
    SERVICE_STATUS status = {};
    if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        if (!WaitForStopped(service))
            return "Service could not be deleted";
    }
    if (!DeleteService(service) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        return "Service could not be deleted";
    service.Close();
    return WaitForDeleted(manager, name) ? nullptr : "Service could not be deleted";
}

}  // namespace

void ServiceModule::ShowRegistrationError(const char* text) const
{
    MSGBOXPARAMSA params = {};
    params.cbSize = sizeof params;
    params.hInstance = GetInstance();
    params.lpszText = text;
    params.lpszCaption = GetServiceName();
    params.dwStyle = MB_OK | MB_ICONERROR | MB_SERVICE_NOTIFICATION;
    TimedMessageBox(&params, kRegistrationBoxTimeoutMs);
}

bool ServiceModule::IsInstalled() const
{
    ServiceHandle manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
    if (!manager.IsValid())
        return false;
    ServiceHandle service(OpenServiceA(manager, GetServiceName(), SERVICE_QUERY_CONFIG));
    return service.IsValid();
}

LONG ServiceModule::RegisterOwnEventSource() const
{
    return RegisterEventSourceFile(GetServiceName(), m_description.messageFile.c_str(), m_description.eventTypes);
}

bool ServiceModule::InstallService()
{
    if (IsInstalled())
        return true;
    const char* failure = CreateOwnService(GetServiceName(), m_description.displayName.c_str(),
                                           "\"" + GetModulePath() + "\"", m_description.dependencies);
    if (!failure && !m_description.messageFile.empty() && RegisterOwnEventSource() != ERROR_SUCCESS)
        failure = "Couldn't register the event source";
    if (failure)
        ShowRegistrationError(failure);
    return !failure;
}

bool ServiceModule::UninstallService()
{
    if (!m_description.messageFile.empty())
        UnregisterEventSourceFile(GetServiceName());
    if (!IsInstalled())
        return true;
    const char* failure = StopAndDeleteService(GetServiceName());
    if (failure)
        ShowRegistrationError(failure);
    return !failure;
}

LONG ServiceModule::RegisterAppId(const RegistryScript& appIdScript, const char* appIdKey, bool asService)
{
    // An upgrade over a running service: the old one must be gone before the new one is
    // created, or the new registration silently keeps a service about to disappear.
    if (!UninstallService())
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    LONG error = appIdScript.Register(HKEY_CLASSES_ROOT);
    RegistryKey appId;
    if (error == ERROR_SUCCESS)
        error = appId.Open(HKEY_CLASSES_ROOT, appIdKey, KEY_READ | KEY_WRITE);
    if (error != ERROR_SUCCESS)
        return error;
    // A registration as a local server must not keep what a service registration wrote.
    appId.DeleteValue("LocalService");
    appId.DeleteValue("ServiceParameters");
    if (asService) {
        appId.SetString("LocalService", GetServiceName());
        appId.SetString("ServiceParameters", "-Service");
        if (!InstallService())
            return ERROR_SERVICE_DOES_NOT_EXIST;
    }
    return ERROR_SUCCESS;
}
