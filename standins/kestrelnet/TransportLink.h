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
//
// A report of a notification this link delivered waits as long as its gateway is away:
// one receipt and one acknowledgement per gateway, notification and user, an exact repeat
// dropped (the gateway counts every one it hears). Only a flood of deliveries reaches the
// cap of such reports; what the cap gives up is traced once, with its count, when the
// gateway is reached again. Everything else waits in at most kMaxQueued requests.
//
// Lifetime: the object is reference-counted. Each of its threads holds a reference and a
// reference of the library's module, which it gives up as it exits (FreeLibraryAndExitThread):
// the last thread frees the object, and the library is never unloaded under its code.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CtlRecords.h"
#include "Handles.h"
#include "WireSocket.h"
#include "zorbthread.h"

class CTransportLink {
public:
    // One reference, the caller's.
    CTransportLink(const char* computerName, CtlCallback callback, void* context);

    void AddRef();
    void Release();

    bool Start();
    // No callback starts after this returns. From another thread it waits for both link
    // threads to end. On a link thread, from inside a callback, it waits only for a
    // callback the other link thread is in, and the caller's own thread ends once its
    // callback has returned.
    void Close();

    // Report functions: they queue and return, from any thread, also from the callback.
    // gateway: the one that delivered the notification (CTL_GATEWAY_*); 0 for the one that
    // last delivered its id.
    void QueueReport(const char* verb, int messageId, int value, const char* userName, int gateway);
    void QueueFileInfo(const char* linkName);
    void SetUserStatus(const CtlUserStatusRecord& record);

private:
    // A report of a delivered notification: gateway, notification id, verb, user.
    typedef std::tuple<int, int, std::string, std::string> ReportKey;
    struct Outbound {
        int gateway;  // CTL_GATEWAY_PRIMARY or _SECONDARY, 0 for whichever link is up
        std::string request;
        // A report of a notification this link delivered: it waits however long its
        // gateway is away, within kMaxOwedReports.
        bool owed;
        ReportKey key;  // an owed report's
    };
    // How a served link ended.
    enum ServeEnd {
        SERVE_STOPPED,  // the thread was asked to stop
        SERVE_ENDED,    // the link failed or the gateway closed it
        SERVE_MOVED,    // the primary is back: the secondary's link was closed for it
    };
    // A request that would leave the gateway's 2047-byte receive buffer never completes.
    static const size_t kMaxRequest = 2047;
    // Requests other than owed reports (GETFILEINFO, a report of a notification this link
    // did not deliver): the oldest goes when a new one would be one too many.
    static const size_t kMaxQueued = 4096;
    // Owed reports, two for each delivered notification: a flood of deliveries within one
    // outage reaches it, a working day of notifications does not.
    static const size_t kMaxOwedReports = 32768;
    // The deliveries remembered, newest first: the reports of older ones are not owed.
    static const size_t kMaxRemembered = kMaxOwedReports / 2;
    // The gateway's MESSAGE is a few KB; a longer frame is not from a gateway and would
    // only make the service hold whatever an impersonator sends.
    static const size_t kMaxFrameBytes = 64 * 1024;
    static const DWORD kFirstRetryDelayMs = 1000;
    static const DWORD kMaxRetryDelayMs = 16000;
    // While the link is on the secondary, the primary is tried this often.
    static const DWORD kPrimaryRetryMs = 60000;

    ~CTransportLink();

    static int ThreadProc(void* self);
    // Starts one of the link's threads with its references; false when it did not start.
    bool StartThread(zorb2::zorbthread& thread);
    // Gives up the thread's references and ends it: the library may unload after this.
    [[noreturn]] static void ExitLinkThread(CTransportLink* link);
    // 0 the connection thread, 1 the courier, -1 any other thread.
    int LinkThreadIndex() const;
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
    void Push(int gateway, std::string request, bool owed, ReportKey key = ReportKey());
    // Under m_lock: the oldest waiting request of this kind leaves the queue; its gateway.
    int DropOldest(bool owed);
    // Under m_lock: a delivery remembered, the oldest forgotten beyond kMaxRemembered.
    void RememberDelivery(int gateway, int messageId);
    // Traces what the cap gave up of this gateway's reports while it was away.
    void TraceGivenUp(int gateway);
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
    // Both keep the counts of queued requests.
    std::vector<Outbound> TakeQueued(int gateway, bool alsoAnyLink);
    void PutBack(std::vector<Outbound>& taken, size_t from);

    volatile LONG m_refs = 1;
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
    size_t m_owedQueued = 0;   // the owed reports in the queue
    size_t m_otherQueued = 0;  // the rest
    // What the caps gave up since each gateway was last reached (by CTL_GATEWAY_*; 0 the
    // requests for whichever link is up).
    size_t m_givenUp[3] = {};
    std::map<int, int> m_deliveredBy;  // message id -> the gateway that last delivered it
    std::set<std::pair<int, int>> m_delivered;     // (gateway, message id) remembered
    std::deque<std::pair<int, int>> m_deliveries;  // the same, oldest first
    // Every owed report taken, with its value: a second one just like it is a repeat.
    std::map<ReportKey, int> m_reported;
    int m_attached = 0;                // the gateway the connection thread serves, 0 none
    // The courier's: when it last tried each gateway (by CTL_GATEWAY_*), and the pause
    // after a try that found it unreachable.
    ULONGLONG m_lastTry[3] = {};
    DWORD m_retryDelay[3] = {};
    std::string m_userStatus;          // the last USERSTATUS request, sent again on every OPEN
    bool m_userStatusChanged = false;

    // The callback gate: closed by Close; the callbacks each link thread is in.
    zorb2::CCriticalSection m_gate;
    bool m_closed = false;
    int m_inCallback[2] = {};
    bool m_closingIn[2] = {};  // a link thread's callback is inside Close
    KernelHandle m_callbackEnded;  // auto-reset: a callback returned
};
