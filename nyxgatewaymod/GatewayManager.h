// CGatewayManager: decides whether this gateway serves (a primary, or a backup whose
// primary does not answer) and activates or deactivates the gateway core accordingly.
// Settings of section "Gateway", read once at construction: IsSecondaryGateway,
// PrimaryGateway ("host[:port]") and MonitorPeriod (minutes).
#pragma once

#include "GatewayMonitor.h"

class ConfigStore;

// Codes of Activate and Deactivate.
enum : int {
    GATEWAY_CHANGE_START_STOP = 0,
    GATEWAY_CHANGE_PRIMARY_STATUS = 1,
    GATEWAY_CHANGE_RELOAD = 2,
};

// What the manager drives: the gateway core object.
class IGatewayManagerCallback {
public:
    virtual void Activate(int code) = 0;
    virtual void Deactivate(int code) = 0;

protected:
    ~IGatewayManagerCallback() {}
};

class CGatewayManager : public IGatewayMonitorCallback {
public:
    // A primary is activated here; a backup waits for its monitor to find the primary
    // offline (one without a PrimaryGateway has no monitor and waits for Restart).
    CGatewayManager(ConfigStore* config, IGatewayManagerCallback* callback, const GatewayMonitorTiming* timing = NULL);
    // Stops the monitor, then deactivates the gateway.
    virtual ~CGatewayManager();

    // The listen addresses changed: deactivate and activate again (a backup too, whatever
    // its primary last did).
    void Restart();
    // The monitor's report: an online primary deactivates this gateway, sessions in
    // progress kept; an offline one activates it.
    void OnPrimaryStatus() override;

    bool IsSecondary() const { return m_secondary; }
    // Null on a primary and on a backup without a PrimaryGateway.
    const CGatewayMonitor* GetMonitor() const { return m_monitor; }

private:
    CGatewayManager(const CGatewayManager&) = delete;
    CGatewayManager& operator=(const CGatewayManager&) = delete;

    IGatewayManagerCallback* m_callback;
    ConfigStore* m_config;
    // Guards m_monitor between the monitor's thread and construction and destruction.
    zorb2::CCriticalSection m_lock;
    CGatewayMonitor* m_monitor;
    bool m_secondary;
};
