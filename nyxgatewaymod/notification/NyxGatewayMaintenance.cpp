// The gateway's maintenance thread: the history purge on the maintenance loop.
#include "NyxGateway.h"

#include "Config.h"
#include "Database.h"
#include "GatewayMaintenance.h"
#include "GatewaySettingTable.h"
#include "TraceClient.h"

bool CNyxGateway::StartMaintenanceThread()
{
    return m_maintenance_thread.Start(NULL, [this] { MaintenanceThread(); });
}

void CNyxGateway::StopMaintenanceThread()
{
    m_maintenance_thread.Stop();
}

void CNyxGateway::MaintenanceThread()
{
    int minutes = ReadGatewaySettingInt(m_config, GS_MAINTENANCE_INTERVAL);
    // An interval below a minute would purge without pause.
    if (minutes < 1)
        minutes = 1;
    m_maintenance_thread.SignalReady();
    RunMaintenanceLoop(m_maintenance_thread.StopEvent(), minutes * MAINTENANCE_UNITS_PER_MINUTE, [this] {
        // A settings reload replaces the age; each purge takes the value of its time.
        if (!m_database->PurgeHistory(m_history_age))
            TracePrintf("CNyxGateway::MaintenanceThread - the history purge failed\n");
    });
}
