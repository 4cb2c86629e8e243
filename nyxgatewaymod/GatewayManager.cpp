/*
 * Turns the settings and the monitor's reports into Activate and Deactivate calls on the callback.
 * A primary activates in the constructor; a backup starts a monitor, whose thread later calls
 * OnPrimaryStatus. The callback has to outlive the manager, because the destructor still calls it.
 */
#include "GatewayManager.h"

#include "Config.h"
#include "GatewayEvents.h"
#include "GatewaySettingTable.h"

CGatewayManager::CGatewayManager(ConfigStore* config, IGatewayManagerCallback* callback,
                                 const GatewayMonitorTiming* timing)
    : m_callback(callback), m_config(config), m_monitor(NULL), m_secondary(false)
{
    m_secondary = ReadGatewaySettingInt(config, GS_IS_SECONDARY_GATEWAY) != 0;
    if (!m_secondary) {
        m_callback->Activate(GATEWAY_CHANGE_START_STOP);
        return;
    }
    std::string primary = ReadGatewaySettingText(config, GS_PRIMARY_GATEWAY);
    if (!primary.empty()) {
        int period = ReadGatewaySettingInt(config, GS_MONITOR_PERIOD);
        // The monitor may report before the pointer is stored; its report waits for it.
        CSingleLock lock(&m_lock, true);
        m_monitor = new CGatewayMonitor(primary.c_str(), period, this, timing);
    }
    ReportGatewayEvent(1031, primary.c_str());
}

CGatewayManager::~CGatewayManager()
{
    // The pointer is taken out under the lock but deleted outside it: OnPrimaryStatus may be
    // waiting for that lock on the very thread the delete waits for.
    CGatewayMonitor* monitor;
    {
        CSingleLock lock(&m_lock, true);
        monitor = m_monitor;
        m_monitor = NULL;
    }
    // Waits for the monitor's thread, which may be reporting right now.
    delete monitor;
    m_callback->Deactivate(GATEWAY_CHANGE_START_STOP);
}

void CGatewayManager::Restart()
{
    m_callback->Deactivate(GATEWAY_CHANGE_RELOAD);
    m_callback->Activate(GATEWAY_CHANGE_RELOAD);
}

void CGatewayManager::OnPrimaryStatus()
{
    // Copied under the lock and acted on after it is released, so the callback never runs with the
    // lock held.
    bool online;
    {
        CSingleLock lock(&m_lock, true);
        if (!m_monitor)
            return;
        online = m_monitor->IsOnline();
    }
    if (online)
        m_callback->Deactivate(GATEWAY_CHANGE_PRIMARY_STATUS);
    else
        m_callback->Activate(GATEWAY_CHANGE_PRIMARY_STATUS);
}
