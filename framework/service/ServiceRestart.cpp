/*
 * Restarts a service by polling its state through the service control manager, and launches
 * independent processes. The restart waits for a stop, requests one if the service is running,
 * then starts it, and each step acts on a freshly queried state. A wait that times out does not
 * end the sequence by itself; the last query decides the result.
 */
#include "ServiceRestart.h"

#include <string>

#include "Handles.h"

namespace {

bool ProcessHasEnded(DWORD processId)
{
    if (processId == 0)
        return true;
    // A process that can't be opened counts as ended too. The zero timeout tests the handle
    // without waiting.
    KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    return !process.IsValid() || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// A service whose process has ended counts as stopped, whatever the manager says: Wine's
// manager keeps a crashed service "running" (and starts it again all the same).
DWORD QueryState(SC_HANDLE service)
{
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    // 0 is not a service state, so a failed query matches no state a caller waits for.
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)&status, sizeof status, &needed))
        return 0;
    // A starting service keeps its reported state, even while it has no process ID.
    if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_START_PENDING &&
        ProcessHasEnded(status.dwProcessId))
        return SERVICE_STOPPED;
    return status.dwCurrentState;
}

// Polls until the service reaches the state or the steps run out; whether it did.
bool WaitForState(SC_HANDLE service, DWORD wanted, const ServiceRestartTiming& timing)
{
    // With the default timing this gives up after about 30 * 1000 ms = 30 s; the query after the
    // loop still sees a change made during the last sleep.
    for (int step = 0; step < timing.maxSteps && QueryState(service) != wanted; ++step)
        Sleep(timing.stepMs);
    return QueryState(service) == wanted;
}

}  // namespace

bool RestartStoppedService(const char* serviceName, const ServiceRestartTiming& timing)
{
    ServiceHandle manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
    if (!manager.IsValid())
        return false;
    ServiceHandle service(OpenServiceA(manager, serviceName, SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service.IsValid())
        return false;
    WaitForState(service, SERVICE_STOPPED, timing);
    if (QueryState(service) == SERVICE_RUNNING) {
        SERVICE_STATUS status;
        if (ControlService(service, SERVICE_CONTROL_STOP, &status))
            WaitForState(service, SERVICE_STOPPED, timing);
        Sleep(timing.pauseAfterStopMs);
    }
    if (QueryState(service) == SERVICE_STOPPED && StartServiceA(service, 0, NULL))
        WaitForState(service, SERVICE_RUNNING, timing);
    return QueryState(service) == SERVICE_RUNNING;
}

bool StartDetachedProgram(const char* commandLine)
{
    // CreateProcessA takes a writable command line, hence the copy.
    std::string command = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, NORMAL_PRIORITY_CLASS, NULL, NULL, &startup, &process))
        return false;
    // Closing the handles does not end the new process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
