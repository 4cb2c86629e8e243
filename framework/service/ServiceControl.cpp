// The service side of the module: the dispatcher, the service's entry point and control
// handler, and its status reports.
#include "ServiceModule.h"

#include "ThreadDataHolder.h"

void WINAPI ServiceModule::ServiceMainThunk(DWORD argc, char** argv)
{
    CurrentService()->ServiceMain(argc, argv);
}

void WINAPI ServiceModule::ServiceHandlerThunk(DWORD control)
{
    CurrentService()->ServiceHandler(control);
}

int ServiceModule::Start()
{
    if (m_service) {
        SERVICE_TABLE_ENTRYA table[] = {{&m_description.name[0], ServiceMainThunk}, {NULL, NULL}};
        if (StartServiceCtrlDispatcherA(table))
            return m_exitCode;
        // Not started by the service control manager: run here and now.
        m_service = false;
    }
    Run();
    return m_exitCode;
}

void ServiceModule::ServiceMain(DWORD, char**)
{
    // The dispatcher's thread was made by the system before our thread data holders.
    SignalThreadDataHolders(1);
    m_status.dwCurrentState = SERVICE_START_PENDING;
    m_statusHandle = RegisterServiceCtrlHandlerA(GetServiceName(), ServiceHandlerThunk);
    if (!m_statusHandle) {
        LogMessage("Handler not installed");
        return;
    }
    m_status.dwWin32ExitCode = 0;
    m_status.dwCheckPoint = 0;
    m_status.dwWaitHint = 0;
    SetServiceStatus(SERVICE_START_PENDING);
    Run();
    if (m_exitCode != 0) {
        m_status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        m_status.dwServiceSpecificExitCode = (DWORD)m_exitCode;
    }
    SetServiceStatus(SERVICE_STOPPED);
    if (m_description.logLifecycle)
        LogMessage("Service stopped");
}

void ServiceModule::ServiceHandler(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
        SetServiceStatus(SERVICE_STOP_PENDING);
        OnStop();
        break;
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

void ServiceModule::OnStop()
{
    // The event as well: a stop that comes before the main thread has its message queue
    // still ends the loop.
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    PostThreadMessageA(m_mainThreadId, WM_QUIT, 0, 0);
}

void ServiceModule::SetServiceStatus(DWORD state)
{
    m_status.dwCurrentState = state;
    ::SetServiceStatus(m_statusHandle, &m_status);
}
