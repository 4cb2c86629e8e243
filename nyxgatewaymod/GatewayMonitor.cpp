#include "GatewayMonitor.h"

#include <stdlib.h>
#include <string.h>

#include "Handles.h"
#include "TraceClient.h"
#include "WireSocket.h"

const GatewayMonitorTiming DEFAULT_MONITOR_TIMING = {20000, 60000, 20000, 20000};

static const int PROBE_TRIES = 3;
static const int DEFAULT_PERIOD_MINUTES = 2;
// Every gateway's test page holds this text (see the framing's test page).
static const char TEST_PAGE_TEXT[] = "The Corvane Gateway Test Page";
// Sent with its terminating zero byte.
static const char TEST_PAGE_REQUEST[] = "GET /testpage.htm HTTP/1.1\r\n\r\n";

bool ResolvePrimaryGateway(const char* text, sockaddr_in* address)
{
    std::string whole = text ? text : "";
    size_t colon = whole.find(':');
    std::string host = whole.substr(0, colon);
    u_short port = PRIMARY_GATEWAY_DEFAULT_PORT;
    if (colon != std::string::npos) {
        long value = strtol(whole.c_str() + colon + 1, NULL, 10);
        // A number beyond 16 bits would probe some other port.
        if (value >= 1 && value <= 65535)
            port = (u_short)value;
    }
    memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    if (host.find('.') != std::string::npos) {
        unsigned long ip = inet_addr(host.c_str());
        if (ip != INADDR_NONE) {
            address->sin_addr.s_addr = ip;
            return true;
        }
    }
    // An empty name would resolve to this machine, which would then probe itself.
    hostent* entry = host.empty() ? NULL : gethostbyname(host.c_str());
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0]) {
        TracePrintf("Cannot resolve hostname %s, error %d\n", whole.c_str(), WSAGetLastError());
        return false;
    }
    memcpy(&address->sin_addr, entry->h_addr_list[0], sizeof address->sin_addr);
    return true;
}

CGatewayMonitor::CGatewayMonitor(const char* primaryGateway, int periodMinutes, IGatewayMonitorCallback* callback,
                                 const GatewayMonitorTiming* timing)
    : m_primary(primaryGateway ? primaryGateway : ""),
      // A period below one minute would set the timer in the past and probe without pause.
      m_period(periodMinutes >= 1 ? periodMinutes : DEFAULT_PERIOD_MINUTES),
      m_callback(callback),
      m_thread(NULL),
      m_online(true),
      m_timing(timing ? *timing : DEFAULT_MONITOR_TIMING)
{
    m_thread = new zorb2::zorbthread(ThreadProc, this);
    if (m_thread->Start() != 0)
        TracePrintf("CGatewayMonitor::CGatewayMonitor - the monitor thread did not start (%lu)\n",
                    (unsigned long)GetLastError());
}

CGatewayMonitor::~CGatewayMonitor()
{
    m_thread->SignalStop();
    m_thread->WaitForExit();
    delete m_thread;
}

int CGatewayMonitor::ThreadProc(void* self)
{
    return static_cast<CGatewayMonitor*>(self)->Run();
}

static void SetTimerAfter(HANDLE timer, ULONGLONG milliseconds)
{
    LARGE_INTEGER due;
    due.QuadPart = -(LONGLONG)(milliseconds * 10000);  // relative, in 100 ns units
    SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE);
}

int CGatewayMonitor::Run()
{
    WSADATA data;
    bool sockets = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    KernelHandle timer(CreateWaitableTimerA(NULL, TRUE, NULL));
    if (!timer.IsValid()) {
        TracePrintf("CGatewayMonitor::Run - CreateWaitableTimer failed (%lu)\n", (unsigned long)GetLastError());
    } else {
        SetTimerAfter(timer, m_timing.firstProbeDelayMs);
        HANDLE handles[2] = {m_thread->GetStopEvent(), timer};
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            ProbeCycle();
            SetTimerAfter(timer, (ULONGLONG)m_period * m_timing.minuteMs);
        }
    }
    if (sockets)
        WSACleanup();
    return 0;
}

void CGatewayMonitor::ProbeCycle()
{
    bool answered = false;
    for (int i = 0; i < PROBE_TRIES && !answered && !m_thread->IsStopSignalled(); ++i)
        answered = ProbeOnce();
    // A try cut short by the stop says nothing about the primary.
    if (m_thread->IsStopSignalled())
        return;
    if (m_online && !answered) {
        TracePrintf("Gateway %s has gone OFFLINE\r\n", m_primary.c_str());
        m_online = false;
        m_callback->OnPrimaryStatus();
    } else if (!m_online && answered) {
        TracePrintf("Gateway %s has come ONLINE\r\n", m_primary.c_str());
        m_online = true;
        m_callback->OnPrimaryStatus();
    }
}

// Every wait of the probe also ends at the stop, so that stopping never waits out a time-out.
bool CGatewayMonitor::ProbeOnce()
{
    sockaddr_in address;
    if (!ResolvePrimaryGateway(m_primary.c_str(), &address))
        return false;
    WireSocket primary(m_thread->GetStopEvent());
    primary.SetNoDelay(false);
    if (!primary.Connect(address, m_timing.connectTimeoutMs) ||
        !primary.Send(TEST_PAGE_REQUEST, sizeof TEST_PAGE_REQUEST))
        return false;
    // The page's text comes in the first piece of the answer.
    char reply[1024];
    int received = primary.ReceiveSome(reply, sizeof reply - 1, m_timing.replyTimeoutMs);
    if (received <= 0)
        return false;
    reply[received] = '\0';
    return strstr(reply, TEST_PAGE_TEXT) != NULL;
}
