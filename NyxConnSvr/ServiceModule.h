// CServiceModule: the gateway program's host. A COM local server that normally runs as the
// Windows service "BrixGateway" and can run as a plain process: the command-line switches
// that register and unregister it, the service entry point and control handler with their
// status reports, COM start-up and class registration, and the main thread, which creates
// the shared runtime objects and the control object (which starts the gateway) and then
// waits for window messages and queued events until it is told to quit.
#pragma once

#include <windows.h>

#include <string>

#include "ComModule.h"

class CServiceModule : public ComServerModule {
public:
    CServiceModule();

    // Module start: the service status is own process, stopped, stop accepted, codes 0;
    // service mode on.
    void Init(const ComClassEntry* classes, HINSTANCE instance, UINT serviceNameId, const GUID& libid);

    // The program: commandLine is the text after the program name. Returns the exit code.
    int WinMain(const char* commandLine);

    // Registration, each in its own short-lived process.
    HRESULT RegisterServer(bool registerTypeLib, bool asService);
    HRESULT UnregisterServer();
    bool InstallService();
    bool UninstallService();
    bool IsInstalled();

    // Enters the service dispatcher, or runs directly when the program was not started by
    // the service control manager.
    void StartModule();
    void ServiceMain(DWORD argc, char** argv);
    void ServiceHandler(DWORD control);
    void SetServiceStatus(DWORD state);
    void Run();
    int RunAsApplication();
    // The main thread's body; 1 when the control object could not be made.
    int RunGateway();

    // In service mode an information entry in the event log, else a line on stdout.
    void LogMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void OnLastUnlock() override;

    const char* GetServiceName() const { return m_serviceName; }
    bool IsServiceMode() const { return m_service; }
    DWORD GetMainThreadId() const { return m_mainThreadId; }
    // The name part of the program's path.
    const std::string& GetModuleFileName() const { return m_moduleFileName; }

    // Tells the main loop to end (the stop event of a plain process).
    void SetStopEvent(HANDLE stopEvent) { m_stopEvent = stopEvent; }

private:
    HRESULT InitializeSecurity();
    // The box of a registration failure: it closes itself, so no registration run hangs.
    void ShowRegistrationError(const char* text);
    int MessageLoop(class EventManager& events, class EventQueue& queue, HANDLE wakeEvent);

    char m_serviceName[256];
    SERVICE_STATUS_HANDLE m_statusHandle;
    SERVICE_STATUS m_status;
    bool m_service;
    DWORD m_mainThreadId;
    int m_exitCode;
    HANDLE m_stopEvent;
    std::string m_moduleFileName;
};

// The process's one module.
CServiceModule& ServiceModule();
