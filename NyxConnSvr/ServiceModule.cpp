/*
 * Sets up the host's module object and decides from the command line whether this process
 * registers, unregisters, runs as a plain program or follows its registration. Init has to come
 * before WinMain, because it fills in the service name and the status that later reports send. The
 * m_service flag links the parts: Init sets it, WinMain replaces it with what the registry says,
 * and LogMessage and OnLastUnlock act on it.
 */
#include "ServiceModule.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "HostCommandLine.h"
#include "HostRegistration.h"

namespace {

CServiceModule s_module;

}  // namespace

CServiceModule& ServiceModule()
{
    return s_module;
}

CServiceModule::CServiceModule()
    : m_statusHandle(NULL), m_service(true), m_mainThreadId(0), m_exitCode(0), m_stopEvent(NULL)
{
    m_serviceName[0] = '\0';
    memset(&m_status, 0, sizeof m_status);
}

void CServiceModule::Init(const ComClassEntry* classes, HINSTANCE instance, UINT serviceNameId, const GUID& libid)
{
    ComServerModule::Init(classes, instance, libid);
    if (!LoadStringA(instance, serviceNameId, m_serviceName, sizeof m_serviceName))
        lstrcpynA(m_serviceName, "BrixGateway", sizeof m_serviceName);
    m_service = true;
    m_statusHandle = NULL;
    m_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    m_status.dwCurrentState = SERVICE_STOPPED;
    m_status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    m_status.dwWin32ExitCode = 0;
    m_status.dwServiceSpecificExitCode = 0;
    m_status.dwCheckPoint = 0;
    m_status.dwWaitHint = 0;
    const std::string& path = GetModulePath();
    size_t slash = path.find_last_of('\\');
    // For C:\Gate\NyxConnSvr.exe the last backslash is at 7, so the name is taken from 8 on.
    m_moduleFileName = slash == std::string::npos ? std::string("NyxConnSvr.exe") : path.substr(slash + 1);
}

int CServiceModule::WinMain(const char* commandLine)
{
    switch (ParseHostSwitch(commandLine)) {
    case HOST_SWITCH_UNREGSERVER:
        return (int)UnregisterServer();
    case HOST_SWITCH_REGSERVER:
        return (int)RegisterServer(true, false);
    case HOST_SWITCH_SERVICE:
        return (int)RegisterServer(true, true);
    case HOST_SWITCH_RUNASAPP:
        return RunAsApplication();
    case HOST_SWITCH_NONE:
        break;
    }
    // The registration says how to run: as the service when the AppID names one.
    HKEY appId = NULL;
    // Without the AppID key the program does not start; the registry error becomes the exit code,
    // 2 when the key is missing.
    LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, GATEHUB_APPID_KEY, 0, KEY_READ, &appId);
    if (error != ERROR_SUCCESS)
        return (int)error;
    // Only the presence of the value counts; its type and text are not read.
    m_service = RegQueryValueExA(appId, "LocalService", NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
    RegCloseKey(appId);
    StartModule();
    return m_exitCode;
}

void CServiceModule::LogMessage(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters and the terminator.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (m_service) {
        HANDLE source = RegisterEventSourceA(NULL, m_serviceName);
        if (source) {
            const char* strings[1] = {text};
            ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 1, NULL, 1, 0, strings, NULL);
            DeregisterEventSource(source);
        }
    } else {
        printf("%s\n", text);
        fflush(stdout);
    }
}

// A plain process ends with its last lock; a service stays up until it is told to stop.
void CServiceModule::OnLastUnlock()
{
    if (!m_service)
        PostThreadMessageA(m_mainThreadId, WM_QUIT, 0, 0);
}
