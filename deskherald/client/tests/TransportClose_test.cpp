// ctl_close called by one of the transport's own threads, from inside a callback: no
// callback starts once it has returned, the calling thread finishes its callback, and the
// library that the program frees meanwhile stays loaded until that thread has left it.
// Each thread of the link in turn, a hundred times.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "CtlApi.h"
#include "Handles.h"
#include "ScriptedGateway.h"

namespace {

const int kRounds = 100;
const DWORD kWaitMs = 10000;

// One open link of the library, closed from inside the callback that asks for closeKey.
struct CloseProbe {
    CtlApi api = {};
    std::string primary, secondary;  // "127.0.0.1:port"
    const char* closeKey = "";
    // Set by the callback: the thread of the first request for the primary's address
    // (the connection thread) and the one that closed.
    DWORD connectionThread = 0, closingThread = 0;
    volatile LONG linkUp = 0;
    volatile LONG closed = 0;          // ctl_close has returned
    volatile LONG lateCallbacks = 0;   // callbacks entered after that
    KernelHandle closedEvent{CreateEventA(NULL, TRUE, FALSE, NULL)};
    KernelHandle leaveEvent{CreateEventA(NULL, TRUE, FALSE, NULL)};
};

int __cdecl ProbeCallback(int event, void* context, void* data)
{
    CloseProbe* probe = static_cast<CloseProbe*>(context);
    if (InterlockedCompareExchange(&probe->closed, 0, 0))
        InterlockedIncrement(&probe->lateCallbacks);
    if (event == CTL_LINKSTATUS && data && static_cast<CtlLinkStatusEvent*>(data)->first == CTL_LINK_UP &&
        static_cast<CtlLinkStatusEvent*>(data)->second == 0)
        InterlockedExchange(&probe->linkUp, 1);
    if (event != CTL_CONFIGSTR || !data)
        return 0;
    const CtlConfigStringEvent* request = static_cast<const CtlConfigStringEvent*>(data);
    std::string key = request->key ? request->key : "";
    std::string text = key == "*GatewayAddress" ? probe->primary : key == "*SecondaryGateway" ? probe->secondary : "";
    if (key == "*GatewayAddress" && !probe->connectionThread)
        probe->connectionThread = GetCurrentThreadId();
    if (request->buffer && request->size > (int)text.size())
        memcpy(request->buffer, text.c_str(), text.size() + 1);
    if (key == probe->closeKey && !probe->closingThread) {
        probe->closingThread = GetCurrentThreadId();
        probe->api.ctl_close();
        InterlockedExchange(&probe->closed, 1);
        SetEvent(probe->closedEvent);
        // The program lets the library go while this callback still runs in it.
        WaitForSingleObject(probe->leaveEvent, kWaitMs);
    }
    return (int)text.size();
}

bool LibraryLoaded()
{
    return GetModuleHandleA(KESTRELNET_DLL) != NULL;
}

bool WaitUntilUnloaded()
{
    for (DWORD waited = 0; waited < kWaitMs && LibraryLoaded(); waited += 10)
        Sleep(10);
    return !LibraryLoaded();
}

class TransportCloseTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(LibraryLoaded()) << "nothing else of this program loads it"; }

    // One round: the library loaded and opened, closed from the callback named by closeKey
    // on the thread that asks for it, and freed by the program while that callback runs.
    void CloseRound(const char* closeKey, ScriptedGateway* gateway)
    {
        CloseProbe probe;
        probe.closeKey = closeKey;
        probe.primary = "127.0.0.1:" + std::to_string(gateway ? gateway->Port() : m_nobodyPort);
        probe.secondary = "127.0.0.1:" + std::to_string(m_nobodyPort);
        HMODULE library = LoadTransportLibrary();
        ASSERT_TRUE(library != NULL);
        BindCtlApi(library, &probe.api);
        char out32[32], out8[8], out4[4];
        ASSERT_EQ(0, probe.api.ctl_open("PROBE", -1, APPTYPE_AGENT, "", 10, -1, ProbeCallback, &probe, 0, out32, out8,
                                        out4));
        std::unique_ptr<AgentLink> link;
        if (gateway) {
            // The courier asks for the secondary's address when a report is owed there.
            link = gateway->Accept(kWaitMs);
            ASSERT_TRUE(link && link->IsValid());
            ASSERT_EQ("OPEN", Field(link->NextBody(kWaitMs), "CMD"));
            ASSERT_TRUE(link->Send(kAccept));
            for (DWORD waited = 0; waited < kWaitMs && !probe.linkUp; waited += 5)
                Sleep(5);
            ASSERT_TRUE(probe.linkUp);
            CtlGatewayReportRecord report = {(int)sizeof report, CTL_REPORT_RECEIVED, 4, 0, "erin",
                                             CTL_GATEWAY_SECONDARY};
            probe.api.ctl_messagereport(&report);
        }
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(probe.closedEvent, kWaitMs)) << "closed from the callback";
        if (gateway) {
            EXPECT_NE(probe.connectionThread, probe.closingThread) << "closed on the courier";
            // A notification for the connection thread, which must not hand it over now.
            link->Send(ShortMessage(5, "after the close"));
        } else {
            EXPECT_EQ(probe.connectionThread, probe.closingThread) << "closed on the connection thread";
        }
        FreeLibrary(library);
        Sleep(20);
        EXPECT_TRUE(LibraryLoaded()) << "unloaded under the running callback";
        SetEvent(probe.leaveEvent);
        EXPECT_TRUE(WaitUntilUnloaded()) << "unloaded once the callback has returned";
        EXPECT_EQ(0, probe.lateCallbacks) << "a callback entered after ctl_close returned";
    }

    // A port nobody listens on: its connection is refused.
    int m_nobodyPort = [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        int port = 0;
        SocketHandle s(ListenLoopback(&port));
        return port;
    }();
};

TEST_F(TransportCloseTest, FromTheConnectionThreadsCallback)
{
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CloseRound("*GatewayAddress", nullptr);
    }
}

TEST_F(TransportCloseTest, FromTheCouriersCallback)
{
    ScriptedGateway gateway;
    ASSERT_NE(0, gateway.Port());
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CloseRound("*SecondaryGateway", &gateway);
    }
}

}  // namespace
