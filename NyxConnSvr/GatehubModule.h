// CGatehubModule: the gateway program's host. A COM local server that normally runs as
// the Windows service "BrixGateway" and can run as a plain process (the service skeleton
// is ServiceModule's). Its own are the command-line switches that register and unregister
// it, the AppID that says whether it runs as the service, the process's COM security, and
// the main thread, which creates the shared runtime objects and the control object (which
// starts the gateway) and then waits for window messages and queued events until it is
// told to quit.
#pragma once

#include <windows.h>

#include <string>

#include "ServiceModule.h"

class EventManager;
class EventQueue;

class CGatehubModule : public ServiceModule {
public:
    // The service's names come from the program's string table.
    void Init(const ComClassEntry* classes, HINSTANCE instance, const GUID& libid);

    // The program: commandLine is the text after the program name. Returns the exit code.
    int WinMain(const char* commandLine);

    // Registration, each in its own short-lived process.
    HRESULT RegisterServer(bool registerTypeLib, bool asService);
    HRESULT UnregisterServer();

    // The name part of the program's path.
    const std::string& GetProgramFileName() const { return m_programFileName; }

protected:
    // 1 when the control object could not be made.
    int RunMain() override;
    // Calls are admitted from the local System account and the local Administrators only.
    HRESULT InitializeSecurity() override;

private:
    int MessageLoop(EventManager& events, EventQueue& queue, HANDLE wakeEvent);

    std::string m_programFileName;
};
