// The module itself: start-up, the two ways of running and the log line.
#include "ServiceModule.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "EventSource.h"
#include "ScopedHandle.h"

namespace {

// The dispatcher's static callbacks receive no object pointer and reach the module through this
// one.
ServiceModule* s_pService = nullptr;

}  // namespace

ServiceModule::ServiceModule()
    : m_description{}, m_statusHandle(NULL), m_service(true), m_mainThreadId(0), m_exitCode(0), m_stopEvent(NULL)
{
    memset(&m_status, 0, sizeof m_status);
}

ServiceModule::~ServiceModule()
{
    // Clears the pointer only if no other module has taken it over through Init.
    if (s_pService == this)
        s_pService = nullptr;
}

ServiceModule* ServiceModule::CurrentService()
{
    return s_pService;
}

void ServiceModule::Init(const ComClassEntry* classes, HINSTANCE instance, const GUID& libid,
                         const ServiceDescription& description)
{
    ComServerModule::Init(classes, instance, libid);
    // Must be set before Start enters the dispatcher, since the thunks dereference it unchecked.
    s_pService = this;
    m_description = description;
    m_service = true;
    m_statusHandle = NULL;
    m_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    m_status.dwCurrentState = SERVICE_STOPPED;
    m_status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    m_status.dwWin32ExitCode = 0;
    m_status.dwServiceSpecificExitCode = 0;
    m_status.dwCheckPoint = 0;
    m_status.dwWaitHint = 0;
}

// Runs on the dispatcher's service thread when started by the service control manager, otherwise
// on the thread that called Start.
void ServiceModule::Run()
{
    // Stored first, because OnStop and OnLastUnlock post WM_QUIT to this thread.
    m_mainThreadId = GetCurrentThreadId();
    CoInitialize(NULL);
    InitializeSecurity();
    RegisterClassObjects(CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, REGCLS_MULTIPLEUSE);
    if (m_description.logLifecycle)
        LogMessage("Service started");
    // Running is reported only after the class objects are registered, so a client that waits for
    // this state finds them.
    if (m_service)
        SetServiceStatus(SERVICE_RUNNING);
    m_exitCode = RunMain();
    RevokeClassObjects();
    CoUninitialize();
}

int ServiceModule::RunAsApplication()
{
    // Turning service mode off sends log lines to stdout and lets the last unlock end the message
    // loop.
    m_service = false;
    m_mainThreadId = GetCurrentThreadId();
    CoInitialize(NULL);
    m_exitCode = RunMain();
    CoUninitialize();
    return m_exitCode;
}

void ServiceModule::LogMessage(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off, and the result is still terminated.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (m_service) {
        EventSourceHandle source(RegisterEventSourceA(NULL, GetServiceName()));
        if (source.IsValid()) {
            const char* strings[1] = {text};
            ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 1, NULL, 1, 0, strings, NULL);
        }
    } else {
        printf("%s\n", text);
        fflush(stdout);
    }
}

void ServiceModule::OnLastUnlock()
{
    // A service stays up without clients and ends on a stop request instead.
    if (!m_service)
        PostThreadMessageA(m_mainThreadId, WM_QUIT, 0, 0);
}
