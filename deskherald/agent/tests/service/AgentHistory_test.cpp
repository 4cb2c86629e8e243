// The shipped deskherald.exe installed as the service, against the real gatehub.exe, as a
// desktop meets it: the pop-up's OK reaches the history (the recipient row the console
// lists and the database agree with the counters), two notifications a moment apart each
// get a pop-up of their own, a process that ends holding the channel's slot does not keep
// the next receipt out, and -Service run again on the running agent (an upgrade) leaves a
// service that starts.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AgentServiceFixture.h"
#include "IpcSlotTaker.h"
#include "TestFiles.h"

namespace {

class AgentHistoryTest : public AgentServiceFixture {
protected:
    AgentHistoryTest() { m_agent.UseShippedProgram(); }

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
