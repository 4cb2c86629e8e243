// The link of kestrelnet.dll to the agent's gateways: one connection thread that owns the
// socket, opens the link as an agent (primary gateway first, then the secondary, with
// back-off between rounds), hands every notification to the agent's callback and sends
// the reports the agent queues from any thread.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <deque>
#include <map>
#include <string>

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
    void QueueReport(const char* verb, const CtlReceiptRecord& record);
    void QueueFileInfo(const char* linkName);
    void SetUserStatus(const CtlUserStatusRecord& record);

private:
    struct Outbound {
        int gateway;  // CTL_GATEWAY_PRIMARY or _SECONDARY, 0 for whichever link is up
        std::string request;
    };
    // A request that would leave the gateway's 2047-byte receive buffer never completes.
    static const size_t kMaxRequest = 2047;
    static const size_t kMaxQueued = 4096;

    static int ThreadProc(void* self);
    int Run();
    // One attempt on one gateway: connect, OPEN, OPEN_REPLY. 1 accepted, 0 failed (with
    // the link status to report), -1 stopped.
    int OpenLink(int gateway, const std::string& address, int* status, int* detail);
    // Serves an accepted link until it ends (false) or the thread is asked to stop (true).
    bool Serve(int gateway);
    // When a link that heard nothing counts as dead.
    ULONGLONG LinkDeadline() const;
    void HandleMessage(int gateway, const WireFrame& frame);
    // Sends what is queued for this gateway and the user status when it changed.
    bool Flush(int gateway);
    bool SendRequest(const std::string& request);

    std::string Setting(const char* key);
    int Call(int event, void* data);
    void ReportLink(int first, int second);
    bool Stopping() const { return m_thread.IsStopSignalled(); }
    void Push(int gateway, std::string request);

    std::string m_computerName;
    CtlCallback m_callback;
    void* m_context;
    zorb2::zorbthread m_thread;
    KernelHandle m_wake;  // auto-reset: new work was queued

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
    std::string m_userStatus;          // the last USERSTATUS request, sent again on every OPEN
    bool m_userStatusChanged = false;
};
