// ServiceModule: the skeleton of a program that runs as a Windows service in its own
// process and serves COM classes. It enters the service dispatcher (or runs directly when
// the service control manager did not start it), answers the control handler, reports
// the service status, installs and removes the service and its event source, and logs to
// the event log as a service or to stdout as a plain process. The program derives from
// it and gives its own work in RunMain; one module per process.
#pragma once

#include <windows.h>

#include <string>

#include "ComModule.h"
#include "RegistryScript.h"

// What the service control manager and the event log know the service by.
struct ServiceDescription {
    std::string name;  // the service and its event source
    std::string displayName;
    // Names each ending with a NUL, the list with one more ("RPCSS\0"); null: none. The
    // text must outlive the module.
    const char* dependencies;
    // The event source's message file (full path); empty: no event source is registered.
    std::string messageFile;
    // The event types the message file covers (TypesSupported).
    DWORD eventTypes = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    // Whether the skeleton logs "Service started" and "Service stopped" itself; a program
    // that reports its own numbered events turns this off.
    bool logLifecycle = true;
};

class ServiceModule : public ComServerModule {
public:
    ServiceModule();
    ~ServiceModule() override;

    // Module start: the service status is own process, stopped, stop accepted, codes 0;
    // service mode on.
    void Init(const ComClassEntry* classes, HINSTANCE instance, const GUID& libid,
              const ServiceDescription& description);

    // In service mode enters the service dispatcher; without it, or when the program was
    // not started by the service control manager, runs here and now. Returns the exit code.
    int Start();
    // A plain process without class objects or service status. Returns RunMain's code.
    int RunAsApplication();

    // The registration steps every service program shares: a service left from an earlier
    // registration is stopped (waited for) and deleted (waited for), the AppID script
    // applied, and the AppID's LocalService and ServiceParameters ("-Service") written with
    // the service installed, or removed for a local server. The error of the script or of
    // the AppID key; ERROR_SERVICE_MARKED_FOR_DELETE when the old service did not go,
    // ERROR_SERVICE_DOES_NOT_EXIST when the new one could not be created.
    LONG RegisterAppId(const RegistryScript& appIdScript, const char* appIdKey, bool asService);

    bool IsInstalled() const;
    // Both also register or remove the event source when the description names a message
    // file. A failure shows a box that closes itself.
    bool InstallService();
    bool UninstallService();

    // The event source's registration (message file and types), as InstallService writes it.
    LONG RegisterOwnEventSource() const;

    // In service mode an information entry in the event log, else a line on stdout.
    void LogMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const char* GetServiceName() const { return m_description.name.c_str(); }
    const ServiceDescription& GetDescription() const { return m_description; }
    bool IsServiceMode() const { return m_service; }
    void SetServiceMode(bool service) { m_service = service; }
    DWORD GetMainThreadId() const { return m_mainThreadId; }
    // The stop event of a plain process (not owned): a stop request sets it.
    void SetStopEvent(HANDLE stopEvent) { m_stopEvent = stopEvent; }
    HANDLE GetStopEvent() const { return m_stopEvent; }

    // A plain process ends when its last object and lock are gone.
    void OnLastUnlock() override;

    // The module Init ran for, null before.
    static ServiceModule* CurrentService();

protected:
    // The program's work on the main thread, between COM start-up and its end; returns the
    // exit code (for the service control manager a service-specific code when not 0).
    virtual int RunMain() = 0;
    // The process's COM security, set before the class objects are registered.
    virtual HRESULT InitializeSecurity() { return S_OK; }
    // A stop request, after the stop-pending report: sets the stop event and ends the main
    // thread's message loop.
    virtual void OnStop();

private:
    static void WINAPI ServiceMainThunk(DWORD argc, char** argv);
    static void WINAPI ServiceHandlerThunk(DWORD control);
    void ServiceMain(DWORD argc, char** argv);
    void ServiceHandler(DWORD control);
    void SetServiceStatus(DWORD state);
    // COM start-up, class objects, RunMain and the way back.
    void Run();
    void ShowRegistrationError(const char* text) const;

    ServiceDescription m_description;
    SERVICE_STATUS_HANDLE m_statusHandle;
    SERVICE_STATUS m_status;
    bool m_service;
    DWORD m_mainThreadId;
    int m_exitCode;
    HANDLE m_stopEvent;
};
