// The maintenance loop of the gateway: it purges notification history older than
// NotificationHistoryAge days every MaintenanceInterval minutes.
#include "GatewayMaintenance.h"

#include "Handles.h"
#include "TraceClient.h"

static bool SetMaintenanceTimer(HANDLE timer, LONGLONG interval)
{
    LARGE_INTEGER due;
    due.QuadPart = -interval;  // relative to now
    // Resuming a suspended computer for the purge is asked for; a system that cannot do
    // it still sets the timer.
    return SetWaitableTimer(timer, &due, 0, NULL, NULL, TRUE) != FALSE;
}

bool RunMaintenanceLoop(HANDLE stopEvent, LONGLONG interval, const std::function<void()>& purge)
{
    if (interval < 1)
        interval = 1;
    KernelHandle timer(CreateWaitableTimerA(NULL, TRUE, NULL));
    if (!timer.IsValid()) {
        TracePrintf("RunMaintenanceLoop - CreateWaitableTimer FAILED (%lu)\n", (unsigned long)GetLastError());
        return false;
    }
    bool armed = SetMaintenanceTimer(timer, interval);
    HANDLE handles[2] = {stopEvent, timer};
    // Without a timer the loop only waits for its stop.
    while (WaitForMultipleObjects(armed ? 2 : 1, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        purge();
        armed = SetMaintenanceTimer(timer, interval);
    }
    return true;
}
