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
    SERVICE_STATUS status;
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    return DeleteService(service) ? nullptr : "Service could not be deleted";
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
    UninstallService();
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
        InstallService();
    }
    return ERROR_SUCCESS;
}
