// CGatewayMonitor: the thread of a backup gateway that probes its primary's test page,
// first 20 seconds after it starts and then every period, and reports each change of the
// primary's status (online at the start).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "zorbthread.h"

class IGatewayMonitorCallback {
public:
    // Called on the monitor's thread after a change; the new status is IsOnline().
    virtual void OnPrimaryStatus() = 0;

protected:
    ~IGatewayMonitorCallback() {}
};

// The monitor's waits. Tests shorten them; the gateway uses the defaults.
struct GatewayMonitorTiming {
    DWORD firstProbeDelayMs;
    DWORD minuteMs;  // one minute of the period
    DWORD connectTimeoutMs;
    DWORD replyTimeoutMs;
};
extern const GatewayMonitorTiming DEFAULT_MONITOR_TIMING;

// The port a primary is probed on when its text names none.
const u_short PRIMARY_GATEWAY_DEFAULT_PORT = 443;

// "host[:port]" into an address: a host with a "." is tried as dotted IPv4 first, any
// other (or one that is not an address) is looked up by name; a port of 1..65535 after
// the colon replaces 443. False, with the trace line, when the name does not resolve.
bool ResolvePrimaryGateway(const char* text, sockaddr_in* address);

class CGatewayMonitor {
public:
    // A period below 1 minute becomes 2. The thread starts here.
    CGatewayMonitor(const char* primaryGateway, int periodMinutes, IGatewayMonitorCallback* callback,
                    const GatewayMonitorTiming* timing = NULL);
    // Stops the thread and waits for it.
    virtual ~CGatewayMonitor();

    bool IsOnline() const { return m_online; }
    int GetPeriodMinutes() const { return m_period; }
    std::string GetPrimaryGateway() const { return m_primary; }

    // One try: connect, ask for the test page, look for its text in the answer.
    bool ProbeOnce();

private:
    CGatewayMonitor(const CGatewayMonitor&) = delete;
    CGatewayMonitor& operator=(const CGatewayMonitor&) = delete;

    static int ThreadProc(void* self);
    int Run();
    void ProbeCycle();

    std::string m_primary;
    int m_period;
    IGatewayMonitorCallback* m_callback;
    zorb2::zorbthread* m_thread;
    volatile bool m_online;
    GatewayMonitorTiming m_timing;
};
