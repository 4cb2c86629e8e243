// Applying new settings to a running gateway, on the caller's thread.
#include "NyxGateway.h"

#include "Config.h"
#include "ControlUsers.h"
#include "Database.h"
#include "GatewayEvents.h"
#include "GatewayKeys.h"
#include "GatewaySettingTable.h"
#include "LarkspurScheduler.h"
#include "TraceClient.h"

// More entries is greater; with equal counts the entries decide in order.
static bool SameAddressLists(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    return a == b;
}

void CNyxGateway::ReloadConfig()
{
    ReportGatewayEvent(1016);
    m_config->SelectConfig("Standard", false, true, false);

    std::vector<std::string> addresses;
    LoadListenAddresses(addresses);
    bool changed;
    {
        CRefObjLock lock(this);
        changed = !SameAddressLists(addresses, m_listen_addresses);
        if (changed)
            m_listen_addresses = addresses;
    }
    if (changed) {
        ReportGatewayEvent(1025);
        // A restart ends every connection and session and listens on the new addresses.
        // A gateway that never started has no manager and only takes the list.
        if (m_gateway_manager)
            m_gateway_manager->Restart();
    }

    ReadHeartbeatSettings();
    if (m_completion_port.IsValid())
        PostQueuedCompletionStatus(m_completion_port, CTRL_CONFIG_UPDATE, 0, NULL);

    ReportGatewayEvent(1001);
    m_keys->Reload();
    ReadUserPolicy();
    m_control_users->Reload();
    std::string databasePath = GetDatabasePath();
    bool moved = databasePath != m_database->GetPath();
    m_database->Reopen(databasePath.c_str());
    // Schedules belong to their file; the purge reads whichever file is open.
    if (moved && m_scheduler)
        m_scheduler->Reload();
    m_history_age = ReadGatewaySettingInt(m_config, GS_NOTIFICATION_HISTORY_AGE);
}
