#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "IpcChannel.h"
#include "IpcReports.h"
#include "IpcSlotTaker.h"
#include "IpcTestServer.h"
#include "TestFiles.h"

namespace {

std::string ChildCommand(const std::string& arguments)
{
    return "\"" + ProgramFolder() + "IpcChannel_child.exe\" " + arguments;
}

bool WaitConnected(CIpcChannel& channel, DWORD timeoutMs = 10000)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (GetTickCount64() < deadline)
        if (channel.IsConnected(100) && channel.HasBlock())
            return true;
    return false;
}

// A server child that has created its channel ("serving" printed).
bool StartServerChild(ChildProcess& child, const std::string& name)
{
    if (!child.Start(ChildCommand("serve " + name)))
        return false;
    for (int i = 0; i < 300; ++i) {
        if (child.WaitForEnd(50))
            return false;
        if (child.Output().find("serving") != std::string::npos)
            return true;
    }
    return false;
}

LRESULT SendCopyData(CIpcChannel& channel, DWORD dwData, const std::string& bytes)
{
    COPYDATASTRUCT cds = {dwData, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
    return IpcSendMessage(channel, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

TEST(IpcChannelNames, ObjectNamesAndTheLengthLimit)
{
    char object[128];
    ASSERT_TRUE(CIpcChannel::MakeName("LarkspurClientService", object, sizeof object));
    EXPECT_STREQ(object, "Local\\LarkspurClientService");
    ASSERT_TRUE(CIpcChannel::MakeName("Global\\LarkspurClientService", object, sizeof object));
    EXPECT_STREQ(object, "Global\\LarkspurClientService");

    std::string longest(64, 'n'), tooLong(65, 'n');
    EXPECT_TRUE(CIpcChannel::MakeName(longest.c_str(), object, sizeof object));
    EXPECT_FALSE(CIpcChannel::MakeName(tooLong.c_str(), object, sizeof object));
    CIpcChannel channel;
    EXPECT_FALSE(channel.Create(tooLong.c_str(), nullptr, 0, 8192));
    EXPECT_STREQ(channel.LastErrorText(), "ipc name too long@1");
}

TEST(IpcChannelOpen, WithoutAServerTheFileMapIsMissing)
{
    std::string name = UniqueChannelName("IpcNobody");
    CIpcChannel channel;
    EXPECT_FALSE(channel.Open(name.c_str()));
    EXPECT_EQ(std::string(channel.LastErrorText()).rfind("ipc cant open filemap@", 0), 0u) << channel.LastErrorText();
    EXPECT_FALSE(channel.IsConnected(100));
    CIpcClient client(name.c_str());
    EXPECT_EQ(SendReport(client, CDS_MESSAGE_RECEIVED, 1, 0, "user"), 0);
}

TEST(IpcChannelOpen, AnIncompatibleOrSecondCreateIsRefused)
{
    std::string name = UniqueChannelName("IpcTwice");
    IpcTestServer server;
    ASSERT_TRUE(server.Start(name)) << server.Error();
    HWND hWnd = NULL;
    CIpcChannel other;
    EXPECT_FALSE(other.Create(name.c_str(), &hWnd, 0, 4096));  // another data size
    EXPECT_STREQ(other.LastErrorText(), "ipc map exists@1");

    CIpcChannel channel;
    ASSERT_TRUE(channel.Create(UniqueChannelName("IpcOnce").c_str(), &hWnd, 0, 1024)) << channel.LastErrorText();
    EXPECT_FALSE(channel.Create(UniqueChannelName("IpcOnce").c_str(), &hWnd, 0, 1024));
    EXPECT_STREQ(channel.LastErrorText(), "ipc already created@1");
    EXPECT_FALSE(channel.Open(name.c_str()));
}

class IpcChannelServed : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_name = UniqueChannelName("IpcServed");
        ASSERT_TRUE(m_server.Start(m_name)) << m_server.Error();
        ASSERT_TRUE(m_client.Open(m_name.c_str())) << m_client.LastErrorText();
    }

    std::string m_name;
    IpcTestServer m_server;
    CIpcChannel m_client;
};

TEST_F(IpcChannelServed, EachModeReachesTheServer)
{
    EXPECT_EQ(IpcSendMessage(m_client, IPC_TEST_MESSAGE, 40, 2), 42);
    EXPECT_TRUE(IpcPostMessage(m_client, IPC_TEST_MESSAGE, 5, 6));
    EXPECT_TRUE(IpcPostThreadMessage(m_client, IPC_TEST_THREAD_MESSAGE, 7, 8));
    // An unknown mode reaches nobody.
    EXPECT_EQ(m_client.Call(9, IPC_TEST_MESSAGE, 1, 1), -1);

    std::vector<IpcDelivery> seen;
    for (int i = 0; i < 100 && seen.size() < 3; ++i, Sleep(20))
        seen = m_server.Deliveries();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].wParam, 40u);
    EXPECT_FALSE(seen[0].bThreadMessage);
    std::set<WPARAM> posted = {seen[1].wParam, seen[2].wParam};
    EXPECT_EQ(posted, (std::set<WPARAM>{5, 7}));
    EXPECT_TRUE(seen[1].bThreadMessage || seen[2].bThreadMessage);
}

TEST_F(IpcChannelServed, ReportsArriveAsTheirBytes)
{
    CIpcClient client(m_name.c_str());
    EXPECT_EQ(SendReport(client, CDS_MESSAGE_RECEIVED, 17, 0, "alice"), 170);
    EXPECT_EQ(SendReport(client, CDS_MESSAGE_ACKNOWLEDGED, 17, ACK_TIMED_OUT, "alice"), 172);
    std::vector<IpcDelivery> seen = m_server.Deliveries();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].dwData, CDS_MESSAGE_RECEIVED);
    EXPECT_EQ(seen[0].bytes, std::string("\x11\0\0\0\0\0\0\0alice\0", 14));
    EXPECT_EQ(seen[1].dwData, CDS_MESSAGE_ACKNOWLEDGED);
    ASSERT_TRUE(seen[1].bReport);
    EXPECT_EQ(seen[1].report.nMessageId, 17);
    EXPECT_EQ(seen[1].report.nValue, ACK_TIMED_OUT);
    EXPECT_EQ(seen[1].report.userName, "alice");
    EXPECT_EQ(seen[1].dwSender, GetCurrentProcessId()) << "the server knows whose report it delivers";

    // A block sent to the window directly names no process.
    std::string bytes = BuildReportBytes(18, 0, "bob");
    COPYDATASTRUCT cds = {CDS_MESSAGE_RECEIVED, (DWORD)bytes.size(), &bytes[0]};
    EXPECT_EQ(SendMessageA(client.FindWindow(), WM_COPYDATA, 0, (LPARAM)&cds), 180);
    seen = m_server.Deliveries();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].report.nMessageId, 18);
    EXPECT_EQ(seen[2].dwSender, 0u);
}

TEST_F(IpcChannelServed, TheLargestCopyDataBlockFitsAndOneMoreByteDoesNot)
{
    EXPECT_EQ(SendCopyData(m_client, 7, std::string(8139, 'x')), 8140);
    EXPECT_EQ(SendCopyData(m_client, 7, std::string(8140, 'x')), 0);
    EXPECT_STREQ(m_client.LastErrorText(), "ipc too large@3");
    EXPECT_EQ(SendCopyData(m_client, 7, std::string()), 1);
    std::vector<IpcDelivery> seen = m_server.Deliveries();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].bytes, std::string(8139, 'x'));
    EXPECT_EQ(seen[1].bytes, "");
}

TEST_F(IpcChannelServed, AServerThatClosesIsNoLongerConnected)
{
    EXPECT_TRUE(m_client.IsConnected(100));
    m_server.Stop();
    EXPECT_EQ(IpcSendMessage(m_client, IPC_TEST_MESSAGE, 1, 2), -1);  // neither block nor window
    EXPECT_FALSE(m_client.IsConnected(100));
}

TEST(IpcChannelWindow, WithoutAChannelMessagesGoToTheClassWindow)
{
    std::string name = UniqueChannelName("IpcWindowOnly");
    CIpcChannel none;
    none.Open(name.c_str());
    EXPECT_EQ(IpcSendMessage(none, IPC_TEST_MESSAGE, 1, 2), -1);
    EXPECT_FALSE(IpcPostMessage(none, IPC_TEST_MESSAGE, 1, 2));

    IpcTestServer window;
    ASSERT_TRUE(window.Start(name, false)) << window.Error();
    CIpcChannel channel;
    channel.Open(name.c_str());
    EXPECT_TRUE(channel.IsConnected(100));
    EXPECT_FALSE(channel.HasBlock());
    EXPECT_EQ(IpcSendMessage(channel, IPC_TEST_MESSAGE, 3, 4), 7);
    ASSERT_EQ(window.Deliveries().size(), 1u);
    // A client made from the window opens the channel of its class name.
    CIpcChannel fromWindow(channel.FindClassWindow(100));
    EXPECT_STREQ(fromWindow.Name(), name.substr(name.find('\\') + 1).c_str());
}

// Four pop-up processes report at once: every report reaches the server once, with its own
// id, value and user, and every client gets the answer to its own report.
TEST(IpcChannelProcesses, ConcurrentClientsEachGetTheirOwnReplies)
{
    std::string name = UniqueChannelName("IpcConcurrent");
    IpcTestServer server;
    ASSERT_TRUE(server.Start(name)) << server.Error();
    const int kClients = 4, kReports = 25;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int k = 0; k < kClients; ++k) {
        children.push_back(std::make_unique<ChildProcess>());
        std::string args = "send-reports " + name + " " + std::to_string((k + 1) * 1000) + " " +
                           std::to_string(kReports) + " user-" + std::to_string(k + 1);
        ASSERT_TRUE(children.back()->Start(ChildCommand(args)));
    }
    for (auto& child : children) {
        EXPECT_EQ(child->Finish(60000), 0u) << child->Output();
    }
    std::map<std::pair<int, int>, std::string> reports;
    for (const IpcDelivery& d : server.Deliveries()) {
        ASSERT_TRUE(d.bReport);
        EXPECT_EQ(d.report.nValue, d.dwData == CDS_MESSAGE_RECEIVED ? 0 : ACK_BY_USER);
        EXPECT_TRUE(reports.emplace(std::make_pair(d.report.nMessageId, d.report.nValue), d.report.userName).second)
            << "twice: " << d.report.nMessageId;
    }
    ASSERT_EQ(reports.size(), static_cast<size_t>(kClients * kReports * 2));
    for (const auto& entry : reports)
        EXPECT_EQ(entry.second, "user-" + std::to_string(entry.first.first / 1000)) << entry.first.first;
}

// A client that stops waiting leaves its slot to the server: the next client's request
// neither overwrites the one still being delivered nor takes its late reply.
TEST(IpcChannelProcesses, AClientThatTimesOutLeavesTheSlotToTheServer)
{
    std::string name = UniqueChannelName("IpcSlow");
    IpcTestServer server;
    ASSERT_TRUE(server.Start(name)) << server.Error();
    ProgramRun run = RunProgram(ChildCommand("slow-then-fast " + name), ChildOptions(), 60000);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("slow 0 ipc iffy result@2"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("fast 20"), std::string::npos) << run.output;

    std::vector<IpcDelivery> seen = server.Deliveries();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].report.nMessageId, 1);
    EXPECT_EQ(seen[0].report.userName, "slow-user");
    EXPECT_EQ(seen[1].report.nMessageId, 2);
    EXPECT_EQ(seen[1].report.userName, "fast-user");
}

// A pop-up process that ends while it holds the slot, before its request or while the
// server delivers it, does not keep every later report out.
TEST(IpcChannelProcesses, ASlotLeftByAnEndedProcessIsFreedForTheNextClient)
{
    std::string name = UniqueChannelName("IpcAbandoned");
    IpcTestServer server;
    ASSERT_TRUE(server.Start(name)) << server.Error();
    CIpcClient client(name.c_str());
    ASSERT_TRUE(WaitConnected(client.Channel()));

    // Taken and never used: the next client's slot wait runs out and it takes over.
    ProgramRun taker = RunProgram(ChildCommand("take-slot " + name), ChildOptions(), 60000);
    ASSERT_EQ(0u, taker.exitCode) << taker.output;
    EXPECT_EQ(41, SendReport(client, CDS_MESSAGE_RECEIVED, 4, 1, "next-user")) << client.Channel().LastErrorText();
    EXPECT_EQ(51, SendReport(client, CDS_MESSAGE_RECEIVED, 5, 1, "next-user")) << "and the slot is given back";

    // Ended while its request was delivered: the server frees the slot after the delivery.
    ProgramRun gone = RunProgram(ChildCommand("slow-then-exit " + name), ChildOptions(), 60000);
    ASSERT_EQ(0u, gone.exitCode) << gone.output;
    Sleep(IPC_TEST_SLOW_MS + 1000);
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(61, SendReport(client, CDS_MESSAGE_RECEIVED, 6, 1, "next-user")) << client.Channel().LastErrorText();
    EXPECT_LT(GetTickCount64() - start, 1000u) << "the slot was free, not taken over";

    std::vector<int> ids;
    for (const IpcDelivery& d : server.Deliveries())
        ids.push_back(d.report.nMessageId);
    EXPECT_EQ((std::vector<int>{4, 5, 3, 6}), ids) << "the ended process's report is delivered too";
}

// A server, and a pop-up's client of it, for the pop-up processes that end holding the slot.
class IpcChannelEndedHolder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start(m_name)) << m_server.Error();
        ASSERT_TRUE(WaitConnected(m_client.Channel()));
    }
    std::vector<int> DeliveredIds()
    {
        std::vector<int> ids;
        for (const IpcDelivery& d : m_server.Deliveries())
            ids.push_back(d.report.nMessageId);
        return ids;
    }

    std::string m_name = UniqueChannelName("IpcEnded");
    IpcTestServer m_server;
    CIpcClient m_client{m_name.c_str()};  // connected once the server is there
};

// A pop-up process that ends holding the slot, at each stage of its request: the next
// client takes the slot over within its call, the ended process's request never reaches the
// server, and the slot is given back. Each case follows ordinary reports, so the request
// area shows what earlier deliveries left in it.
TEST_F(IpcChannelEndedHolder, TheSlotIsTakenOverAtEveryStageOfTheRequest)
{
    struct Case {
        IpcSlotStage stage;
        const char* what;
    };
    const Case cases[] = {
        {IPC_SLOT_CLAIMED, "taken, nothing written"},
        {IPC_SLOT_REQUEST_WRITTEN, "a whole request written and never signalled"},
        {IPC_SLOT_REPLY_LEFT, "answered, and the reply never taken"},
    };
    int id = 10;
    std::vector<int> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(id * 10 + 1, SendReport(m_client, CDS_MESSAGE_RECEIVED, id, 1, "user"));
        expected.push_back(id++);
        ProgramRun taker =
            RunProgram(ChildCommand("take-slot " + m_name + " " + std::to_string(c.stage)), ChildOptions(), 60000);
        ASSERT_EQ(0u, taker.exitCode) << taker.output;

        ULONGLONG start = GetTickCount64();
        EXPECT_EQ(id * 10 + 1, SendReport(m_client, CDS_MESSAGE_RECEIVED, id, 1, "user"))
            << m_client.Channel().LastErrorText();
        EXPECT_LT(GetTickCount64() - start, 5000u);
        expected.push_back(id++);
        start = GetTickCount64();
        EXPECT_EQ(id * 10 + 1, SendReport(m_client, CDS_MESSAGE_RECEIVED, id, 1, "user")) << "the slot is given back";
        EXPECT_LT(GetTickCount64() - start, 1000u);
        expected.push_back(id++);
    }
    EXPECT_EQ(expected, DeliveredIds()) << "the ended processes' requests are dropped";
}

// The slot left in the name of a process that runs: one the system gave the ended holder's
// id to (another creation time) or the caller itself. The next report comes through within
// its call; a signalled request is delivered and its slot freed by the server, so the next
// call finds it free.
TEST_F(IpcChannelEndedHolder, ASlotInTheNameOfAProcessThatRunsIsNotKeptFromTheNextClient)
{
    ChildProcess other;  // a process that is no client of this channel
    ASSERT_TRUE(StartServerChild(other, UniqueChannelName("IpcOther"))) << other.Output();
    const DWORD otherId = other.Id(), self = GetCurrentProcessId();
    const LONGLONG otherCreated = ProcessCreationTime(other.Handle()) - 1;
    const LONGLONG selfCreated = ProcessCreationTime(GetCurrentProcess());
    ASSERT_NE(-1, otherCreated);
    struct Case {
        const char* what;
        DWORD holder;
        LONGLONG created;
        IpcSlotStage stage;
        ULONGLONG withinMs;
    };
    const Case cases[] = {
        {"another process's id, taken", otherId, otherCreated, IPC_SLOT_CLAIMED, 5000},
        {"another process's id, written", otherId, otherCreated, IPC_SLOT_REQUEST_WRITTEN, 5000},
        {"another process's id, signalled", otherId, otherCreated, IPC_SLOT_REQUEST_SIGNALLED, 1000},
        {"another process's id, answered", otherId, otherCreated, IPC_SLOT_REPLY_LEFT, 5000},
        {"the caller's id, taken", self, selfCreated, IPC_SLOT_CLAIMED, 5000},
        {"the caller's id, written", self, selfCreated, IPC_SLOT_REQUEST_WRITTEN, 5000},
        {"the caller's id, signalled", self, selfCreated, IPC_SLOT_REQUEST_SIGNALLED, 5000},
    };
    const int32_t kHolderReport = 0;
    IpcSlotTaker taker;
    ASSERT_TRUE(taker.Open(m_name.c_str()));
    int id = 10;
    std::vector<int> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(taker.Take());
        ASSERT_TRUE(taker.Leave(c.holder, c.created, c.stage, kHolderReport));
        if (c.stage == IPC_SLOT_REQUEST_SIGNALLED)
            expected.push_back(kHolderReport);
        ULONGLONG start = GetTickCount64();
        EXPECT_EQ(id * 10 + 1, SendReport(m_client, CDS_MESSAGE_RECEIVED, id, 1, "user"))
            << m_client.Channel().LastErrorText();
        EXPECT_LT(GetTickCount64() - start, c.withinMs);
        expected.push_back(id++);
    }
    EXPECT_EQ(expected, DeliveredIds()) << "a signalled request is delivered, the others dropped";
}

// The holder signalled its request and ended while the server delivers it, longer than the
// next client waits for the slot: that client waits on for the slot the server frees after
// the delivery, and its report follows.
TEST_F(IpcChannelEndedHolder, TheNextClientWaitsWhileTheServerDeliversTheRequest)
{
    EXPECT_EQ(11, SendReport(m_client, CDS_MESSAGE_RECEIVED, 1, 1, "user"));
    ChildProcess holder;
    ASSERT_TRUE(holder.Start(ChildCommand("slow-then-exit " + m_name + " 2 " + std::to_string(IPC_TEST_LATE_VALUE))));
    for (int i = 0; i < 600 && m_server.CopiesBegun() < 2; ++i)
        Sleep(50);
    ASSERT_EQ(2, m_server.CopiesBegun()) << holder.Output();
    ASSERT_EQ(0u, holder.Finish(30000)) << holder.Output();

    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(31, SendReport(m_client, CDS_MESSAGE_RECEIVED, 3, 1, "user")) << m_client.Channel().LastErrorText();
    EXPECT_LT(GetTickCount64() - start, 5000u);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), DeliveredIds()) << "the ended holder's report was delivered, then the next";
}

// Several pop-ups find the same ended holder: one takes the slot over, and the others wait
// for it instead of failing. Every report arrives once.
TEST_F(IpcChannelEndedHolder, ClientsThatFindTheSameEndedHolderAllGetThrough)
{
    ProgramRun taker = RunProgram(ChildCommand("take-slot " + m_name + " " + std::to_string(IPC_SLOT_REQUEST_WRITTEN)),
                                  ChildOptions(), 60000);
    ASSERT_EQ(0u, taker.exitCode) << taker.output;
    const int kClients = 3;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int k = 0; k < kClients; ++k) {
        children.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(children.back()->Start(ChildCommand("send-reports " + m_name + " " + std::to_string((k + 1) * 100) +
                                                        " 2 user-" + std::to_string(k + 1))));
    }
    for (auto& child : children)
        EXPECT_EQ(0u, child->Finish(60000)) << child->Output();
    std::set<int> ids;
    for (const IpcDelivery& d : m_server.Deliveries())
        EXPECT_TRUE(ids.insert(d.report.nMessageId * 10 + d.report.nValue).second) << d.report.nMessageId;
    EXPECT_EQ(static_cast<size_t>(kClients * 2 * 2), ids.size());
    EXPECT_EQ(0u, ids.count(IPC_SLOT_TAKER_REPORT_ID * 10)) << "the ended holder's request is dropped";
}

// The service is killed: the next call sees its process gone and marks the block dead; a
// restarted service takes the block over under the same event names, and the client
// reconnects.
TEST(IpcChannelProcesses, AServerThatGoesAwayIsSeenAndItsSuccessorTakesOver)
{
    std::string name = UniqueChannelName("IpcRestart");
    ChildProcess first;
    ASSERT_TRUE(StartServerChild(first, name)) << first.Output();
    CIpcChannel client;
    ASSERT_TRUE(client.Open(name.c_str())) << client.LastErrorText();
    EXPECT_EQ(IpcSendMessage(client, IPC_TEST_MESSAGE, 20, 1), 21);

    // The client still holds the block, so the successor takes it over.
    first.Terminate();
    EXPECT_EQ(client.Call(IPC_SEND, IPC_TEST_MESSAGE, 20, 2), 0);
    EXPECT_STREQ(client.LastErrorText(), "ipc deadshare@2");
    EXPECT_EQ(client.Call(IPC_SEND, IPC_TEST_MESSAGE, 20, 2), 0);  // stays dead until reopened

    ChildProcess second;
    ASSERT_TRUE(StartServerChild(second, name)) << second.Output();
    EXPECT_NE(second.Output().find("serving 1"), std::string::npos) << second.Output();
    ASSERT_TRUE(WaitConnected(client)) << client.LastErrorText();
    EXPECT_EQ(client.ReuseCount(), 1);
    EXPECT_EQ(IpcSendMessage(client, IPC_TEST_MESSAGE, 20, 3), 23);

    // Killed again, and restarted before any client noticed: the block still says alive,
    // and the successor (the same program) takes it over all the same.
    second.Terminate();
    ChildProcess third;
    ASSERT_TRUE(StartServerChild(third, name)) << third.Output();
    EXPECT_NE(third.Output().find("serving 2"), std::string::npos) << third.Output();
    ASSERT_TRUE(WaitConnected(client)) << client.LastErrorText();
    EXPECT_EQ(IpcSendMessage(client, IPC_TEST_MESSAGE, 20, 4), 24);

    // Gone for good: the block goes with its last holder, and nothing answers.
    third.Terminate();
    EXPECT_EQ(client.Call(IPC_SEND, IPC_TEST_MESSAGE, 20, 5), 0);
    EXPECT_FALSE(client.IsConnected(100));
    EXPECT_FALSE(client.HasBlock());
}

}  // namespace
