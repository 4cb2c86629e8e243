/*
 * Stops or starts a service through a handle the caller owns and waits for the outcome. Both entry
 * points return at once if the service is already in the target state; otherwise they send the
 * request and share one polling loop, which watches the service's check point and wait hint as
 * well as the caller's limit. A failed call gives Failed and its code through the optional error
 * pointer, while a wait that ends in another state gives TimedOut.
 */
#include "ServiceStartStop.h"

namespace {

bool Query(SC_HANDLE service, SERVICE_STATUS_PROCESS* status)
{
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)status, sizeof *status, &needed) != FALSE;
}

ServiceWaitResult Fail(DWORD* error, DWORD code)
{
    if (error)
        *error = code;
    return ServiceWaitResult::Failed;
}

// Polls while the service is in the pending state: a tenth of its wait hint per poll (100 ms
// to 1 s); it has stalled when its check point has not moved for longer than its hint.
ServiceWaitResult WaitWhilePending(SC_HANDLE service, DWORD pending, DWORD wanted, DWORD limitMs, DWORD* error)
{
    SERVICE_STATUS_PROCESS status = {};
    if (!Query(service, &status))
        return Fail(error, GetLastError());
    ULONGLONG start = GetTickCount64();
    ULONGLONG progressed = start;
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == pending) {
        DWORD pause = status.dwWaitHint / 10;
        // A hint of 5000 ms gives a 500 ms pause; 300 ms would give 30 and is raised to 100, and
        // 30000 ms would give 3000 and is cut to 1000.
        pause = pause < 100 ? 100 : pause > 1000 ? 1000 : pause;
        Sleep(pause);
        if (!Query(service, &status))
            return Fail(error, GetLastError());
        ULONGLONG now = GetTickCount64();
        // Any change of the check point counts as progress and restarts the stall clock, but not
        // the overall limit.
        if (status.dwCheckPoint != checkPoint) {
            checkPoint = status.dwCheckPoint;
            progressed = now;
        } else if (status.dwWaitHint != 0 && now - progressed > status.dwWaitHint) {
            break;
        }
        // Tested after the sleep, so a pending service gets at least one poll even with a limit of
        // 0, and the wait can overrun by about one pause.
        if (now - start >= limitMs)
            break;
    }
    // TimedOut also covers a service that left the pending state for one other than wanted.
    return status.dwCurrentState == wanted ? ServiceWaitResult::Done : ServiceWaitResult::TimedOut;
}

}  // namespace

ServiceWaitResult StopServiceAndWait(SC_HANDLE service, DWORD limitMs, DWORD* error)
{
    SERVICE_STATUS_PROCESS status = {};
    if (!Query(service, &status))
        return Fail(error, GetLastError());
    if (status.dwCurrentState == SERVICE_STOPPED)
        return ServiceWaitResult::Done;
    ULONGLONG start = GetTickCount64();
    // A service still starting takes no stop: wait until it runs first.
    if (status.dwCurrentState == SERVICE_START_PENDING) {
        // The result is not used; the fresh query below decides whether a stop must still be sent.
        WaitWhilePending(service, SERVICE_START_PENDING, SERVICE_RUNNING, limitMs, error);
        if (!Query(service, &status))
            return Fail(error, GetLastError());
    }
    if (status.dwCurrentState != SERVICE_STOP_PENDING && status.dwCurrentState != SERVICE_STOPPED) {
        SERVICE_STATUS stopped = {};
        // Not active means the service stopped after the query, which the wait below then reports
        // as Done.
        if (!ControlService(service, SERVICE_CONTROL_STOP, &stopped) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
            return Fail(error, GetLastError());
    }
    ULONGLONG spent = GetTickCount64() - start;
    // The wait for the start counts against the same limit: of 30000 ms with 12000 spent, 18000
    // remain. The test keeps the unsigned subtraction from wrapping.
    DWORD left = spent >= limitMs ? 0 : (DWORD)(limitMs - spent);
    return WaitWhilePending(service, SERVICE_STOP_PENDING, SERVICE_STOPPED, left, error);
}

ServiceWaitResult StartServiceAndWait(SC_HANDLE service, DWORD limitMs, DWORD* error)
{
    SERVICE_STATUS_PROCESS status = {};
    if (!Query(service, &status))
        return Fail(error, GetLastError());
    if (status.dwCurrentState == SERVICE_RUNNING)
        return ServiceWaitResult::Done;
    // Already running is accepted, as the service may have been started since the query.
    if (!StartServiceA(service, 0, NULL) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return Fail(error, GetLastError());
    // Returns at once if the service has already left the start-pending state.
    ServiceWaitResult result = WaitWhilePending(service, SERVICE_START_PENDING, SERVICE_RUNNING, limitMs, error);
    // A service that stopped again has failed, with the code it gave.
    if (result == ServiceWaitResult::TimedOut && Query(service, &status) && status.dwCurrentState == SERVICE_STOPPED)
        return Fail(error, status.dwWin32ExitCode ? status.dwWin32ExitCode : ERROR_SERVICE_NEVER_STARTED);
    return result;
}
