// The gateway manager and the backup's monitor, against a fake gateway core that records
// what it is told and a fake primary on a loopback port that answers the test page, or
// answers something else, hangs up or stays silent.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "GatewayLog.h"
#include "GatewayManager.h"
#include "TempFolder.h"
#include "TraceClient.h"

namespace {

const char SECTION[] = "Gateway";
// An answered probe gets this page. OTHER_PAGE starts with the same status line, so a monitor that
// looked only at the 200 would take it for the primary; the text of the page has to decide.
const char TEST_PAGE[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
                         "<TITLE> simple html </TITLE>\n<BODY><H2>The Corvane Gateway Test Page</H2></BODY>\n";
const char OTHER_PAGE[] = "HTTP/1.1 200 OK\r\n\r\n<BODY><H2>Another server</H2></BODY>\n";

// Waits are bounded only so that a broken monitor fails instead of hanging the run.
bool WaitUntil(const std::function<bool()>& condition, DWORD limitMs = 60000)
{
    // The condition is tested before the limit, so one that already holds returns without a sleep,
    // and one that turns true during the last sleep still counts. The counter adds the 5 ms asked
    // for, not the time that passed: the default limit means 12,000 sleeps, which may last longer
    // than a minute.
    for (DWORD waited = 0; !condition(); waited += 5) {
        if (waited >= limitMs)
            return false;
        Sleep(5);
    }
    return true;
}

// One thread takes the connections one after another and treats each as m_mode says at that
// moment. The tests read counts and requests while it runs, so those go through m_lock. Winsock
// must be started before an object is made, which SetUp of the fixture sees to.
class FakePrimary {
public:
    enum Mode {
        ANSWER,
        WRONG_TEXT,
        HANG_UP,
        SILENT
    };

    FakePrimary() : m_mode(ANSWER), m_answered(0), m_failed(0)
    {
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        int length = sizeof address;
        bind(m_listener, (sockaddr*)&address, sizeof address);
        // The socket listens before the constructor returns, so a probe that comes before Serve
        // reaches accept waits in the queue and is not refused.
        listen(m_listener, 8);
        // The address was bound with port 0, which lets the system pick a free port; the chosen
        // number can only be read back here.
        getsockname(m_listener, (sockaddr*)&address, &length);
        m_port = ntohs(address.sin_port);
        // Started in the body and not in the initializer list: Serve uses m_mode, m_requests and
        // m_silent, which are declared after m_thread and would not be constructed yet.
        m_thread = std::thread([this] { Serve(); });
    }
    ~FakePrimary() { Stop(); }

    // Closes the listener: from now on every connect is refused.
    void Stop()
    {
        // The destructor calls this too, so a second call must do nothing: joining a thread that
        // is already joined throws.
        if (m_listener == INVALID_SOCKET)
            return;
        // Closing the listener makes the waiting accept fail, and that failure is what ends the
        // loop in Serve. Joining first would wait forever.
        closesocket(m_listener);
        m_listener = INVALID_SOCKET;
        m_thread.join();
        // The thread has ended by now, so m_silent is read without the lock and no socket can be
        // added behind this loop.
        for (SOCKET s : m_silent)
            closesocket(s);
        m_silent.clear();
    }

    void SetMode(Mode mode)
    {
        // Serve reads the mode after it has the whole request, so a change also applies to a
        // connection that was accepted earlier but is still being read.
        std::lock_guard<std::mutex> lock(m_lock);
        m_mode = mode;
    }
    u_short Port() const { return m_port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    int Answered()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_answered;
    }
    int Failed()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_failed;
    }
    // Connections that were read and left without a reply. The number only grows until Stop, so it
    // also tells how many tries a monitor has made against a silent primary.
    int Silent()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return (int)m_silent.size();
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }

private:
    void Serve()
    {
        for (;;) {
            SOCKET s = accept(m_listener, NULL, NULL);
            if (s == INVALID_SOCKET)
                return;
            // The request ends with its zero byte.
            std::string request;
            char chunk[256];
            int n;
            // The search comes first, so recv is not called again once the zero byte is there; a
            // further call would block, as the monitor is then waiting for its reply. A connection
            // that closes early ends the loop too, and what came so far is recorded and treated
            // like a full request.
            while (request.find('\0') == std::string::npos && (n = recv(s, chunk, sizeof chunk, 0)) > 0)
                request.append(chunk, (size_t)n);
            // Held to the end of this round, the sending included, so a reader of the counts sees
            // the request and its outcome together.
            std::lock_guard<std::mutex> lock(m_lock);
            m_requests.push_back(request);
            switch (m_mode) {
            case ANSWER:
                ++m_answered;
                send(s, TEST_PAGE, sizeof TEST_PAGE - 1, 0);
                break;
            case WRONG_TEXT:
                ++m_failed;
                send(s, OTHER_PAGE, sizeof OTHER_PAGE - 1, 0);
                break;
            case HANG_UP:
                // Counted before the socket closes. The monitor learns of the failure only through
                // the close, so when it calls the gateway this try is already in Failed().
                ++m_failed;
                break;
            case SILENT:
                // The socket is kept and the continue skips the close below: the prober sees an
                // open connection on which nothing arrives, until it gives up or is stopped.
                m_silent.push_back(s);
                continue;
            }
            // Ending the sending side first lets the prober read the page and then the end of the
            // stream. After HANG_UP nothing was sent, so it reads the end at once.
            shutdown(s, SD_SEND);
            closesocket(s);
        }
    }

    // Guards the mode, the two counts, the requests and the silent sockets. The port is not among
    // them: it is set before the thread starts and does not change, so Port and Address read it
    // without the lock.
    std::mutex m_lock;
    SOCKET m_listener;
    u_short m_port;
    std::thread m_thread;
    Mode m_mode;
    int m_answered;
    int m_failed;
    std::vector<std::string> m_requests;
    std::vector<SOCKET> m_silent;
};

// The gateway core as the manager sees it: each call as "A<code>" or "D<code>", and the
// primary's count of failed tries when the call came.
class FakeGateway : public IGatewayManagerCallback {
public:
    // Without a primary there is nothing to count, and each call is stored with -1 in place of the
    // failed tries.
    explicit FakeGateway(FakePrimary* primary = NULL) : m_primary(primary) {}

    void Activate(int code) override { Record("A", code); }
    void Deactivate(int code) override { Record("D", code); }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    bool HasCall(const std::string& call)
    {
        // Searches a copy, so the lock is not held during the search and Calls() can take it
        // without a deadlock.
        std::vector<std::string> calls = Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    std::vector<int> FailedTriesAtCalls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_failed_tries;
    }

private:
    void Record(const char* kind, int code)
    {
        // Asked before m_lock is taken, so this object's lock and the primary's are never held
        // together and no lock order has to be kept.
        int failed = m_primary ? m_primary->Failed() : -1;
        std::lock_guard<std::mutex> lock(m_lock);
        // Both lists grow under one lock, so entry i of m_failed_tries belongs to entry i of
        // m_calls. Kind "A" with code 2 is stored as "A2".
        m_calls.push_back(kind + std::to_string(code));
        m_failed_tries.push_back(failed);
    }

    FakePrimary* m_primary;
    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<int> m_failed_tries;
};

// Probes at once and a "minute" of 20 ms, so that a period of 1 probes every 20 ms.
const GatewayMonitorTiming FAST = {0, 20, 5000, 5000};

// The context is the vector handed to SetEventLogSink, here m_events of the fixture. Only the
// first string of a report is kept, and a report without strings leaves no entry.
void CollectEventText(const EventLogReport& report, void* context)
{
    if (report.nStrings > 0)
        static_cast<std::vector<std::string>*>(context)->push_back(report.ppszStrings[0]);
}

// A backup with no primary set is announced as well; the empty name then gives "gateway at ." and
// the first test expects exactly that.
std::string BackupEvent(const std::string& primary)
{
    return "This gateway will perform as a backup (secondary) to the primary gateway at " + primary + ".";
}

// The settings go into the real registry under HKEY_LOCAL_MACHINE. The process id in the key keeps
// two runs on one machine from reading each other's settings, and TearDown removes the key again.
class GatewayManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
        m_productKey = "GatewayManagerTest\\" + std::to_string(GetCurrentProcessId());
        m_store = new ConfigStore(NULL, CFG_FORCE_HKLM, m_productKey.c_str());
        ASSERT_TRUE(m_store->SelectConfig("Standard", true, false, false) != NULL);
        // From here on events are added to m_events, so a test that checks several managers in
        // turn has to clear the list between them.
        SetEventLogSink(CollectEventText, &m_events);
    }
    void TearDown() override
    {
        // The sink holds a pointer to m_events, which goes with the fixture, so it is taken off
        // before anything else.
        SetEventLogSink(NULL, NULL);
        delete m_store;
        std::string key = "Software\\Halvorn\\" + m_productKey;
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
        WSACleanup();
    }

    // Null removes the setting.
    void Set(const char* name, const char* value)
    {
        if (value)
            m_store->SetText(SECTION, name, value);
        else
            m_store->SetString(SECTION, name, NULL, 0);
    }
    // Called before the manager is built in each test: the role, the address and the period are
    // settled when it is constructed. With FAST a period of "1" is 20 ms.
    void SetBackupOf(const std::string& primary, const char* period)
    {
        Set("IsSecondaryGateway", "1");
        Set("PrimaryGateway", primary.c_str());
        Set("MonitorPeriod", period);
    }

    std::string m_productKey;
    ConfigStore* m_store;
    std::vector<std::string> m_events;
};

typedef std::vector<std::string> Calls;

// An unset or "0" role gives a primary, which activates at once with code 0; "1" and also "7" give
// a backup, which stays idle. A missing, zero or negative period becomes 2 minutes. A backup
// without an address has nothing to watch and gets no monitor.
TEST_F(GatewayManagerTest, TheSettingsChooseTheRoleAndTheMonitor)
{
    struct Case {
        const char* secondary;
        const char* primary;
        const char* period;
        Calls atStart;
        bool reportsBackup;
        int monitorPeriod;  // 0: no monitor
        // clang-format off
    } cases[] = {
        {NULL, NULL, NULL, {"A0"}, false, 0},
        {"0", "127.0.0.1:1", "5", {"A0"}, false, 0},
        {"1", NULL, NULL, {}, true, 0},
        {"1", "127.0.0.1:1", NULL, {}, true, 2},
        {"1", "127.0.0.1:1", "0", {}, true, 2},
        {"1", "127.0.0.1:1", "-3", {}, true, 2},
        {"1", "127.0.0.1:1", "5", {}, true, 5},
        {"7", "backup.example:8080", "1", {}, true, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.secondary ? c.secondary : "-") << " " << (c.primary ? c.primary : "-")
                                        << " " << (c.period ? c.period : "-"));
        Set("IsSecondaryGateway", c.secondary);
        Set("PrimaryGateway", c.primary);
        Set("MonitorPeriod", c.period);
        // Otherwise the announcement of the backup before would still be in the list and the
        // comparison would fail from the second backup on.
        m_events.clear();
        // Declared outside the block because the manager's destructor still calls it; the calls
        // are compared once more after the block.
        FakeGateway gateway;
        {
            // The first probe would come 20 s later: none is made here.
            CGatewayManager manager(m_store, &gateway);
            EXPECT_EQ(c.atStart, gateway.Calls());
            EXPECT_EQ(c.reportsBackup, manager.IsSecondary());
            Calls events;
            if (c.reportsBackup)
                events.push_back(BackupEvent(c.primary ? c.primary : ""));
            EXPECT_EQ(events, m_events);
            const CGatewayMonitor* monitor = manager.GetMonitor();
            ASSERT_EQ(c.monitorPeriod != 0, monitor != NULL);
            if (monitor) {
                EXPECT_EQ(c.monitorPeriod, monitor->GetPeriodMinutes());
                EXPECT_EQ(c.primary, monitor->GetPrimaryGateway());
                // A primary counts as online until a cycle has failed. A backup that started from
                // "offline" would begin to serve before it had probed even once.
                EXPECT_TRUE(monitor->IsOnline());
            }
        }
        // The destructor deactivates with code 0 whatever the role, so a backup that never served
        // still ends with the single call "D0".
        Calls atEnd = c.atStart;
        atEnd.push_back("D0");
        EXPECT_EQ(atEnd, gateway.Calls());
    }
}

TEST_F(GatewayManagerTest, RestartDeactivatesAndActivatesWithTheReloadCode)
{
    struct Case {
        const char* secondary;
        Calls expected;
    } cases[] = {
        {"0", {"A0", "D2", "A2", "D0"}}, {"1", {"D2", "A2", "D0"}},  // a backup without a primary serves once restarted
    };
    // For a primary the constructor gives A0, Restart gives D2 and then A2, and the destructor D0.
    // The backup has no A0, yet Restart sends it the same pair, starting with a deactivation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondary);
        Set("IsSecondaryGateway", c.secondary);
        FakeGateway gateway;
        {
            CGatewayManager manager(m_store, &gateway);
            manager.Restart();
        }
        EXPECT_EQ(c.expected, gateway.Calls());
    }
}

TEST_F(GatewayManagerTest, ABackupServesExactlyWhileItsPrimaryIsOffline)
{
    TempFolder folder("gwmanager");
    std::string tracePath = folder.File("gwmanager.trc");
    // The lambda captures nothing, so that it can be passed as a plain function pointer; the path
    // reaches it through the context argument.
    auto config = [](void* path, const char* item, char* buffer, int size) -> int {
        const char* answer = item && strcmp(item, "TraceFileName") == 0 ? static_cast<std::string*>(path)->c_str() : "";
        snprintf(buffer, (size_t)size, "%s", answer);
        // The length is returned with the zero byte counted, so an item without a value gives 1
        // and not 0.
        return (int)strlen(answer) + 1;
    };
    // Loaded before the manager exists, so that the trace file is in place when the monitor first
    // reports a change.
    TraceClientLoad(config, &tracePath);

    FakePrimary primary;
    FakeGateway gateway(&primary);
    SetBackupOf(primary.Address(), "1");
    {
        CGatewayManager manager(m_store, &gateway, &FAST);
        // A primary that answers keeps the backup idle, cycle after cycle.
        ASSERT_TRUE(WaitUntil([&] { return primary.Answered() >= 3; }));
        // Three answers have come and the list is still empty: an online primary causes no call at
        // all, not even a repeated deactivation.
        EXPECT_EQ(Calls(), gateway.Calls());
        // The visible request has 30 characters. The length 31 takes in the literal's own zero
        // byte, which the monitor sends as the end of the request and without which Serve would go
        // on reading.
        EXPECT_EQ(std::string("GET /testpage.htm HTTP/1.1\r\n\r\n", 31), primary.Requests().at(0));

        primary.SetMode(FakePrimary::HANG_UP);
        ASSERT_TRUE(WaitUntil([&] { return gateway.HasCall("A1"); }));
        EXPECT_EQ(Calls{"A1"}, gateway.Calls());
        // Taken inside the call itself: had the backup been activated after the first or second
        // failed try, the stored count would be 1 or 2.
        EXPECT_EQ(std::vector<int>{3}, gateway.FailedTriesAtCalls()) << "three tries in the cycle";
        EXPECT_FALSE(manager.GetMonitor()->IsOnline());

        primary.SetMode(FakePrimary::ANSWER);
        ASSERT_TRUE(WaitUntil([&] { return gateway.HasCall("D1"); }));
        EXPECT_EQ((Calls{"A1", "D1"}), gateway.Calls());
        EXPECT_TRUE(manager.GetMonitor()->IsOnline());
    }
    // D1 has already deactivated the gateway, and the destructor sends its D0 all the same. The
    // gateway has to accept a second deactivation in a row.
    EXPECT_EQ((Calls{"A1", "D1", "D0"}), gateway.Calls());
    // Unloaded after the manager has gone and before the file is opened, so that the trace is
    // complete when it is read.
    TraceClientUnload();

    FILE* file = fopen(tracePath.c_str(), "rb");
    ASSERT_TRUE(file != NULL);
    std::string traced;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        traced.append(chunk, n);
    fclose(file);
    size_t offline = traced.find("Gateway " + primary.Address() + " has gone OFFLINE\r\n");
    ASSERT_NE(std::string::npos, offline) << traced;
    // The search starts where the OFFLINE line was found, so an ONLINE line that stood only before
    // it would not pass.
    EXPECT_NE(std::string::npos, traced.find("Gateway " + primary.Address() + " has come ONLINE\r\n", offline));
}

TEST_F(GatewayManagerTest, EveryKindOfUnansweredProbeCountsAsOffline)
{
    const FakePrimary::Mode modes[] = {FakePrimary::WRONG_TEXT, FakePrimary::HANG_UP};
    for (FakePrimary::Mode mode : modes) {
        SCOPED_TRACE(mode);
        FakePrimary primary;
        primary.SetMode(mode);
        FakeGateway gateway(&primary);
        SetBackupOf(primary.Address(), "1");
        {
            CGatewayManager manager(m_store, &gateway, &FAST);
            ASSERT_TRUE(WaitUntil([&] { return gateway.HasCall("A1"); }));
        }
        // More failed cycles may run between the activation and the end of the block, yet A1
        // stands once: only a change of state is reported.
        EXPECT_EQ((Calls{"A1", "D0"}), gateway.Calls());
        EXPECT_EQ(3, gateway.FailedTriesAtCalls().at(0));
    }
    // Nobody listening at all.
    std::string address;
    {
        // Takes a free port, and its destructor closes it at the end of the block. What is left is
        // an address where a connect is refused.
        FakePrimary gone;
        address = gone.Address();
    }
    // No primary is passed, as none is left that could count the tries; only the calls themselves
    // are checked here.
    FakeGateway gateway;
    SetBackupOf(address, "1");
    {
        CGatewayManager manager(m_store, &gateway, &FAST);
        ASSERT_TRUE(WaitUntil([&] { return gateway.HasCall("A1"); }));
    }
    EXPECT_EQ((Calls{"A1", "D0"}), gateway.Calls());
}

TEST_F(GatewayManagerTest, StoppingDuringAProbeReportsNothing)
{
    FakePrimary primary;
    primary.SetMode(FakePrimary::SILENT);
    FakeGateway gateway(&primary);
    SetBackupOf(primary.Address(), "1");
    // With the 5 seconds of FAST a slow run could let the first try time out and a second one
    // begin. At 20 seconds the probe is still waiting when the manager is destroyed.
    GatewayMonitorTiming patient = FAST;
    patient.replyTimeoutMs = 20000;
    {
        CGatewayManager manager(m_store, &gateway, &patient);
        // The request has been read but not answered, so the manager is now destroyed in the
        // middle of a probe.
        ASSERT_TRUE(WaitUntil([&] { return primary.Silent() >= 1; }));
    }
    // A probe cut short by the stop must not pass for an offline primary: an A1 here would start
    // the backup just as it is being shut down.
    EXPECT_EQ(Calls{"D0"}, gateway.Calls());
    EXPECT_EQ(1, primary.Silent()) << "the cycle ended with its first try";

    // The monitor on its own does not report the cut-short cycle either.
    struct CountingCallback : IGatewayMonitorCallback {
        // Raised on the monitor's thread and read by the test only after the monitor has been
        // destroyed.
        volatile LONG reports = 0;
        void OnPrimaryStatus() override { InterlockedIncrement(&reports); }
    } callback;
    {
        CGatewayMonitor monitor(primary.Address().c_str(), 1, &callback, &patient);
        // The count goes on from the one connection that the manager left behind, so 2 means that
        // this monitor's first try is waiting.
        ASSERT_TRUE(WaitUntil([&] { return primary.Silent() >= 2; }));
    }
    EXPECT_EQ(0, callback.reports);
    EXPECT_EQ(2, primary.Silent());
}

// The port is the number after the first colon, read up to where its digits end: "65535:9" gives
// 65535. An absent, zero, non-numeric or too large port such as 70000 falls back to 443. Only a
// missing host makes the call fail, even when a port is given.
TEST_F(GatewayManagerTest, PrimaryGatewayTextGivesAddressAndPort)
{
    struct Case {
        const char* text;
        bool resolves;
        const char* ip;
        int port;
        // clang-format off
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"10.1.2.3", true, "10.1.2.3", 443},
        {"10.1.2.3:", true, "10.1.2.3", 443},
        {"10.1.2.3:0", true, "10.1.2.3", 443},
        {"10.1.2.3:x", true, "10.1.2.3", 443},
        {"10.1.2.3:70000", true, "10.1.2.3", 443},
        {"10.1.2.3:65535:9", true, "10.1.2.3", 65535},
        {"localhost:3085", true, "127.0.0.1", 3085},
        {":8080", false, "", 0},
        {"", false, "", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sockaddr_in address;
        ASSERT_EQ(c.resolves, ResolvePrimaryGateway(c.text, &address));
        // The address of a failed case is not looked at: nothing has set it before the call, and
        // the callers get no promise about it.
        if (!c.resolves)
            continue;
        EXPECT_EQ(AF_INET, address.sin_family);
        // Both sides are in network byte order, while the port below is turned back to host order
        // to match the table.
        EXPECT_EQ(inet_addr(c.ip), address.sin_addr.s_addr);
        EXPECT_EQ(c.port, ntohs(address.sin_port));
    }
}

}  // namespace
