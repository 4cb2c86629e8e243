// The shipped deskherald.exe installed as the service, against the real gatehub.exe, as a
// desktop meets it: the pop-up's OK reaches the history (the recipient row the console
// lists and the database agree with the counters), two notifications a moment apart each
// get a pop-up of their own, a process that ends holding the channel's slot does not keep
// the next receipt out, nor does a slot left in the name of a process that runs, and
// -Service run again on the running agent (an upgrade) leaves a service that starts.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AgentServiceFixture.h"
#include "ChildProcess.h"
#include "IpcSlotTaker.h"
#include "TestFiles.h"

namespace {

class AgentHistoryTest : public AgentServiceFixture {
protected:
    // A notification for Sales that keeps a recipient row per receipt; its id.
    int SendWithHistory(const std::string& caption)
    {
        WirePeer console(m_port);
        WireMessage reply = Request(console, "BROADCAST",
                                    {"UID=uid-" + caption, "DATA=" + Packed("Text of " + caption, caption, 30, 0x40),
                                     "DEPT=Sales", "BFLG=1"});
        EXPECT_EQ("0", reply.Field("RESULT")) << testing::PrintToString(reply);
        return reply.Number("ID");
    }
    void WaitForAttached() { ASSERT_EQ(LoggedOnUser(), WaitForAgentUser(m_port, LoggedOnUser())); }

    // A process of the child program that has printed what it was started to say.
    static bool StartChild(ChildProcess& child, const std::string& scenario, const std::string& said)
    {
        if (!child.Start("\"" + ProgramFolder() + "AgentSlot_child.exe\" " + scenario))
            return false;
        for (int i = 0; i < 600; ++i) {
            if (child.WaitForEnd(50))
                return false;
            if (child.Output().find(said) != std::string::npos)
                return true;
        }
        return false;
    }

    WireMessage RecipientList(int id)
    {
        WirePeer console(m_port);
        return Request(console, "GETRECIPIENTLIST", {"ID=" + std::to_string(id)});
    }
};

TEST_F(AgentHistoryTest, ThePopupsOkReachesTheRecipientRowThatTheCountersCount)
{
    WaitForAttached();
    int id = SendWithHistory("Network change tonight");
    std::vector<HWND> popups = WaitForPopups({"Network change tonight"}, 1);
    ASSERT_EQ(1u, popups.size());
    EXPECT_EQ("1/0", WaitForCounters(m_port, id, "1/0")) << "the receipt";
    PressOk(popups[0]);
    ASSERT_EQ("1/1", WaitForCounters(m_port, id, "1/1")) << "the acknowledgement";

    // The console's history: one row, acknowledged by the user, with its time.
    WireMessage list;
    for (int i = 0; i < 40; ++i) {
        list = RecipientList(id);
        if (list.Field("UF") == "1")
            break;
        Sleep(250);
    }
    EXPECT_EQ(m_computer, list.Field("CN")) << list.raw;
    EXPECT_EQ("127.0.0.1", list.Field("IP"));
    EXPECT_EQ("1", list.Field("UF")) << "ACK_BY_USER on the row the receipt made";
    EXPECT_NE("0", list.Field("AT"));
    EXPECT_NE("", list.Field("AT"));
    size_t records = 0;
    for (const auto& field : list.fields)
        records += field.first == "END_REC";
    EXPECT_EQ(1u, records) << list.raw;

    // The database says the same.
    EndPopups();
    StopGateway();
    std::unique_ptr<CDatabase> database = OpenDatabase();
    MessageRow message;
    ASSERT_TRUE(database->GetMessage(id, "", &message));
    EXPECT_EQ(1, message.RecipientCount);
    EXPECT_EQ(1, message.AcknowledgeCount);
    RecipientRowList rows;
    ASSERT_TRUE(database->ListRecipients(id, "", 0, 10, &rows));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(1, rows[0].UserFlags);
    EXPECT_NE(0u, rows[0].AcknowledgeTime);
    EXPECT_EQ(LoggedOnUser(), rows[0].Username);
}

TEST_F(AgentHistoryTest, TwoNotificationsAMomentApartEachShowInAPopupOfTheirOwn)
{
    WaitForAttached();
    int first = SendWithHistory("First of two");
    Sleep(100);
    int second = SendWithHistory("Second of two");
    std::vector<HWND> popups = WaitForPopups({"First of two", "Second of two"}, 2);
    ASSERT_EQ(2u, popups.size());
    std::set<std::string> captions = {Caption(popups[0]), Caption(popups[1])};
    EXPECT_EQ((std::set<std::string>{"First of two", "Second of two"}), captions);
    for (HWND popup : popups)
        PressOk(popup);
    EXPECT_EQ("1/1", WaitForCounters(m_port, first, "1/1"));
    EXPECT_EQ("1/1", WaitForCounters(m_port, second, "1/1"));
}

// The process ends holding the slot, before it wrote its request or after it wrote it
// whole without signalling it: the very next pop-up's receipt is counted within 5 s of the
// pop-up showing, and its OK after it.
TEST_F(AgentHistoryTest, AProcessThatEndsHoldingTheChannelsSlotDoesNotKeepTheNextReceiptOut)
{
    const struct {
        IpcSlotStage stage;
        const char* caption;
    } cases[] = {
        {IPC_SLOT_CLAIMED, "After a lost slot"},
        {IPC_SLOT_REQUEST_WRITTEN, "After a lost request"},
    };
    WaitForAttached();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        ProgramRun taker = RunProgram("\"" + ProgramFolder() + "AgentSlot_child.exe\" take-slot " +
                                          std::to_string(c.stage),
                                      ChildOptions(), 60000);
        ASSERT_EQ(0u, taker.exitCode) << taker.output;
        int id = SendWithHistory(c.caption);
        std::vector<HWND> popups = WaitForPopups({c.caption}, 1);
        ASSERT_EQ(1u, popups.size());
        ULONGLONG shown = GetTickCount64();
        EXPECT_EQ("1/0", WaitForCounters(m_port, id, "1/0", 5000)) << "the receipt came through";
        EXPECT_LE(GetTickCount64() - shown, 5250u) << "within 5 s of the pop-up";
        PressOk(popups[0]);
        EXPECT_EQ("1/1", WaitForCounters(m_port, id, "1/1"));
    }
}

// The slot left taken, as a pop-up that ends during its report leaves it (taken, written,
// or written and signalled), in the name of a process that runs: the system gave the ended
// pop-up's id to it. The next receipt and OK are each counted within 15 s. Wine does not
// give an ended process's id to the next process as Windows does: an id that now names
// another process is written as a living process's id with another creation time. A slot
// whose holder cannot be judged (no creation time, as an older build leaves it, or a client
// that stopped holding it) is taken over once it has made no progress for the bound. Every
// report is counted once.
TEST_F(AgentHistoryTest, ASlotLeftInTheNameOfAProcessThatRunsDoesNotKeepTheReportsOut)
{
    enum class Holder {
        IdleProcess,     // a process that is no client of the channel, another creation time
        ReportingPopup,  // the pop-up whose report is next, another creation time
        Caller,          // the same pop-up, its own creation time
        Timeless,        // the idle process, no creation time
        StoppedClient,   // a client that took the slot and stopped
    };
    const struct {
        const char* caption;
        Holder holder;
        IpcSlotStage stage;
    } cases[] = {
        {"Idle holder, taken", Holder::IdleProcess, IPC_SLOT_CLAIMED},
        {"Idle holder, written", Holder::IdleProcess, IPC_SLOT_REQUEST_WRITTEN},
        {"Idle holder, signalled", Holder::IdleProcess, IPC_SLOT_REQUEST_SIGNALLED},
        {"Pop-up holder, taken", Holder::ReportingPopup, IPC_SLOT_CLAIMED},
        {"Pop-up holder, written", Holder::ReportingPopup, IPC_SLOT_REQUEST_WRITTEN},
        {"Pop-up holder, signalled", Holder::ReportingPopup, IPC_SLOT_REQUEST_SIGNALLED},
        {"Caller holder, taken", Holder::Caller, IPC_SLOT_CLAIMED},
        {"Caller holder, written", Holder::Caller, IPC_SLOT_REQUEST_WRITTEN},
        {"Caller holder, signalled", Holder::Caller, IPC_SLOT_REQUEST_SIGNALLED},
        {"Holder without a time", Holder::Timeless, IPC_SLOT_CLAIMED},
        {"Holder that stopped", Holder::StoppedClient, IPC_SLOT_CLAIMED},
    };
    const ULONGLONG kCountedMs = 15000;
    const LONGLONG kOneSecond = 10000000;  // in a creation time's units
    WaitForAttached();
    ChildProcess idle;
    ASSERT_TRUE(StartChild(idle, "idle", "idle")) << idle.Output();
    LONGLONG idleCreated = ProcessCreationTime(idle.Handle());
    ASSERT_NE(0, idleCreated);
    IpcSlotTaker taker;
    ASSERT_TRUE(taker.Open(IPC_AGENT_CHANNEL));

    std::vector<int> ids;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        bool bound = c.holder == Holder::Timeless || c.holder == Holder::StoppedClient;
        // The slot is held while the pop-up starts, and left once its id is known. The
        // holder's request, if any, is a report the service drops (no notification id).
        ChildProcess stopped;
        if (c.holder == Holder::StoppedClient)
            ASSERT_TRUE(StartChild(stopped, "hold-slot", "held")) << stopped.Output();
        else
            ASSERT_TRUE(taker.Take());
        int id = SendWithHistory(c.caption);
        ids.push_back(id);
        std::vector<HWND> popups = WaitForPopups({c.caption}, 1);
        ASSERT_EQ(1u, popups.size());
        DWORD popup = 0;
        GetWindowThreadProcessId(popups[0], &popup);
        LONGLONG popupCreated = ProcessCreationTime(popup);
        ASSERT_NE(0, popupCreated);
        auto leave = [&]() {
            switch (c.holder) {
            case Holder::IdleProcess:
                return taker.Leave(idle.Id(), idleCreated - kOneSecond, c.stage, -1);
            case Holder::ReportingPopup:
                return taker.Leave(popup, popupCreated - kOneSecond, c.stage, -1);
            case Holder::Caller:
                return taker.Leave(popup, popupCreated, c.stage, -1);
            case Holder::Timeless:
                return taker.Leave(idle.Id(), 0, c.stage, -1);
            case Holder::StoppedClient:
                break;
            }
            return true;
        };
        ASSERT_TRUE(leave());
        ULONGLONG left = GetTickCount64();
        EXPECT_EQ("1/0", WaitForCounters(m_port, id, "1/0", 40000)) << "the receipt";
        ULONGLONG took = GetTickCount64() - left;
        EXPECT_LE(took, (bound ? IPC_SLOT_STALL_MS : 0) + kCountedMs) << "the receipt, in ms";
        if (c.holder == Holder::Timeless) {
            EXPECT_GE(took, IPC_SLOT_STALL_MS) << "a holder that runs, judged by its id alone, keeps the slot";
        } else if (!bound) {
            EXPECT_LT(took, IPC_SLOT_STALL_MS) << "the holder is judged by its name, before the bound";
        }

        // The bound's cases once: their OK goes as the others' do.
        if (!bound) {
            ASSERT_TRUE(taker.Take());
            ASSERT_TRUE(leave());
        }
        left = GetTickCount64();
        PressOk(popups[0]);
        EXPECT_EQ("1/1", WaitForCounters(m_port, id, "1/1", 30000)) << "the OK";
        took = GetTickCount64() - left;
        EXPECT_LE(took, kCountedMs) << "the OK, in ms";
        EXPECT_LT(took, IPC_SLOT_STALL_MS) << "the holder is judged by its name, before the bound";
    }
    // Counted once each: no report lost, none sent twice.
    for (int id : ids)
        EXPECT_EQ("1/1", WaitForCounters(m_port, id, "1/1", 0)) << id;
}

TEST_F(AgentHistoryTest, ServiceRunAgainOnTheRunningAgentLeavesAServiceThatStarts)
{
    DWORD before = QueryAgentService().dwProcessId;
    ASSERT_EQ(0u, m_agent.Run("-Service")) << "the upgrade's registration";
    EXPECT_EQ((DWORD)SERVICE_STOPPED, QueryAgentService().dwCurrentState) << "the old one stopped, the new one there";
    ASSERT_EQ(0u, RunSystemProgram("net.exe start deskherald")) << "not one marked for deletion";
    ASSERT_TRUE(WaitForAgentState(SERVICE_RUNNING, kAgentWaitMs));
    EXPECT_NE(before, QueryAgentService().dwProcessId);
    EXPECT_EQ(LoggedOnUser(), WaitForAgentUser(m_port, LoggedOnUser())) << "the new service links";
}

}  // namespace
