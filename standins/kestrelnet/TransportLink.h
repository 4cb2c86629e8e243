// The link of kestrelnet.dll to the agent's gateways: one connection thread that owns the
// socket, opens the link as an agent (primary gateway first, then the secondary, with
// back-off between rounds), hands every notification to the agent's callback and sends
// the reports the agent queues from any thread.
//
// A report goes to the gateway that delivered the notification it reports: the two
// gateways number their notifications apart. A second thread, the courier, takes reports
// owed to the gateway the link is not attached to there on short connections of their own
// (OPEN, the reports, CLOSE) as soon as that gateway answers, and while the link is on the
// secondary it tries the primary once a minute: when the primary accepts, the link moves
// back to it.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "CtlRecords.h"
#include "Handles.h"
#include "WireSocket.h"
#include "zorbthread.h"

class CTransportLink {
public:
    CTransportLink(const char* computerName, CtlCallback callback, void* context);
    // Stops the thread first: no callback follows.
    ~CTransportLink();

    bool Start();
    // Signals the thread and waits for it (unless called on it, from inside a callback).
    void Stop();

    // Report functions: they queue and return, from any thread, also from the callback.
    // gateway: the one that delivered the notification (CTL_GATEWAY_*); 0 for the one that
    // last delivered its id.
    void QueueReport(const char* verb, int messageId, int value, const char* userName, int gateway);
    void QueueFileInfo(const char* linkName);
    void SetUserStatus(const CtlUserStatusRecord& record);

private:
    struct Outbound {
        int gateway;  // CTL_GATEWAY_PRIMARY or _SECONDARY, 0 for whichever link is up
        std::string request;
    };
    // How a served link ended.
    enum ServeEnd {
        SERVE_STOPPED,  // the thread was asked to stop
        SERVE_ENDED,    // the link failed or the gateway closed it
        SERVE_MOVED,    // the primary is back: the secondary's link was closed for it
    };
    // A request that would leave the gateway's 2047-byte receive buffer never completes.
    static const size_t kMaxRequest = 2047;
    static const size_t kMaxQueued = 4096;
    // The gateway's MESSAGE is a few KB; a longer frame is not from a gateway and would
    // only make the service hold whatever an impersonator sends.
    static const size_t kMaxFrameBytes = 64 * 1024;
    static const DWORD kFirstRetryDelayMs = 1000;
    static const DWORD kMaxRetryDelayMs = 16000;
    // While the link is on the secondary, the primary is tried this often.
    static const DWORD kPrimaryRetryMs = 60000;

    static int ThreadProc(void* self);
    int Run();
    // One attempt on one gateway: connect, OPEN, OPEN_REPLY. 1 accepted (with the CMPI it
    // gave), 0 failed (with the link status to report), -1 stopped.
    int OpenLink(WireSocket& socket, const std::string& address, int* status, int* detail, int* cmpi);
    ServeEnd Serve(int gateway);
    // When a link that heard nothing counts as dead.
    ULONGLONG LinkDeadline() const;
    void HandleMessage(int gateway, const WireFrame& frame);
    // Sends what is queued for this gateway and the user status when it changed.
    bool Flush(int gateway);
    bool SendRequest(const std::string& request);

    std::string Setting(const char* key);
    int Call(int event, void* data);
    void ReportLink(int first, int second);
    bool Stopping() const { return m_thread.IsStopSignalled() || m_courier.IsStopSignalled(); }
    void Push(int gateway, std::string request);
    void SetAttached(int gateway);
    static const char* AddressKey(int gateway);

    // The courier (TransportCourier.cpp).
    static int CourierProc(void* self);
    int RunCourier();
    // The gateway the courier tries next and when; 0 when there is none to try.
    int NextCourierTry(ULONGLONG* due);
    // One short connection to the gateway; false when it could not be reached.
    bool CourierDeliver(WireSocket& socket, int gateway);
    // Takes what is queued for this gateway (and, when asked, for whichever link is up)
    // out of the queue, in its order; PutBack returns what did not go out, from an index.
    std::vector<Outbound> TakeQueued(int gateway, bool alsoAnyLink);
    void PutBack(std::vector<Outbound>& taken, size_t from);

    std::string m_computerName;
    CtlCallback m_callback;
    void* m_context;
    zorb2::zorbthread m_thread;
    KernelHandle m_wake;  // auto-reset: new work was queued
    zorb2::zorbthread m_courier;
    KernelHandle m_courierWake;  // auto-reset: a report is owed elsewhere, or the link moved
    KernelHandle m_primaryBack;  // auto-reset: the courier found the primary accepting OPEN

    // The link of the connection thread, while it runs.
    WireSocket* m_socket = nullptr;
    std::string m_server;  // host:port of the link up
    int m_cmpi = 60;
    ULONGLONG m_lastReceive = 0;
    ULONGLONG m_lastSend = 0;

    // Shared with the report functions.
    zorb2::CCriticalSection m_lock;
    std::deque<Outbound> m_queue;
    std::map<int, int> m_deliveredBy;  // message id -> the gateway that last delivered it
    int m_attached = 0;                // the gateway the connection thread serves, 0 none
    // The courier's: when it last tried each gateway (by CTL_GATEWAY_*), and the pause
    // after a try that found it unreachable.
    ULONGLONG m_lastTry[3] = {};
    DWORD m_retryDelay[3] = {};
    std::string m_userStatus;          // the last USERSTATUS request, sent again on every OPEN
    bool m_userStatusChanged = false;
};
