// The maintenance thread of the gateway: it purges notification history older than
// NotificationHistoryAge days every MaintenanceInterval minutes.
#include "GatewayMaintenance.h"

#include "Config.h"
#include "Database.h"
#include "NyxGateway.h"
#include "ThreadDataHolder.h"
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
    HANDLE timer = CreateWaitableTimerA(NULL, TRUE, NULL);
    if (!timer) {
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
    CloseHandle(timer);
    return true;
}

bool CNyxGateway::StartMaintenanceThread()
{
    return StartThread(MaintenanceThreadProc, &m_maintenance_thread, &m_maintenance_ready, &m_maintenance_stop);
}

void CNyxGateway::StopMaintenanceThread()
{
    StopThread(&m_maintenance_thread, &m_maintenance_ready, &m_maintenance_stop);
}

DWORD WINAPI CNyxGateway::MaintenanceThreadProc(void* self)
{
    SignalThreadDataHolders(1);
    static_cast<CNyxGateway*>(self)->MaintenanceThread();
    SignalThreadDataHolders(0);
    return 0;
}

void CNyxGateway::MaintenanceThread()
{
    int minutes = m_config->GetInt("Gateway", "MaintenanceInterval", 60);
    // An interval below a minute would purge without pause.
    if (minutes < 1)
        minutes = 1;
    SetEvent(m_maintenance_ready);
    RunMaintenanceLoop(m_maintenance_stop, minutes * MAINTENANCE_UNITS_PER_MINUTE, [this] {
        // A settings reload replaces the age; each purge takes the value of its time.
        if (!m_database->PurgeHistory(m_history_age))
            TracePrintf("CNyxGateway::MaintenanceThread - the history purge failed\n");
    });
}
