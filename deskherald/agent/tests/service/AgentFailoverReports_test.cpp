// The shipped deskherald.exe with a primary and a secondary gateway, two real gatehub.exe:
// every gateway numbers its notifications from 1, so the secondary's notification 1 and
// the primary's are different notifications. A pop-up's OK counts for the notification it
// shows, at the gateway that delivered it, also when that gateway is away while the OK is
// pressed; and the service goes back to its primary when the primary returns, with an
// ordinary secondary (which never closes it) and with a backup that steps down.
//
// The return to a primary that nobody owes a report is tried once a minute, and a backup
// probes its primary 20 seconds after its start and then once a minute: the third test
// runs for about a minute and a half, the fourth for about two.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentServiceFixture.h"
#include "BackupGateway.h"

namespace {

// A report that went to the wrong gateway shows there well within this.
const DWORD kWrongCountMs = 4000;

class AgentFailoverReportsTest : public AgentServiceFixture {
protected:
    void TearDown() override
    {
        AgentServiceFixture::TearDown();
        EXPECT_EQ(0u, m_second.Stop()) << "the second gateway stopped";
    }

    // The second gateway is the agent's secondary: an ordinary one unless a test starts a
    // backup itself.
    void BeforeAgentStart() override
    {
        m_secondPort = FreeLoopbackPort();
        ASSERT_NE(0, m_secondPort);
        if (OrdinarySecondary()) {
            ASSERT_NO_FATAL_FAILURE(m_second.StartOrdinary(m_temp, m_secondPort));
        }
        ASSERT_TRUE(m_agent.Folder().Write("config.dat",
                                           TestAgentConfig(m_port, Scrambled(m_key.text), "Sales", m_secondPort)));
    }
    virtual bool OrdinarySecondary() const { return true; }

    bool AttachedTo(int port) { return AgentUsers(port).count(m_computer) != 0; }
    // Polls until the agent is attached to the gateway on port and, when given, no longer to
    // the one on other.
    bool WaitForAgentOn(int port, DWORD timeoutMs, int other = 0)
    {
        for (ULONGLONG deadline = GetTickCount64() + timeoutMs; GetTickCount64() < deadline; Sleep(500))
            if (AttachedTo(port) && (!other || !AttachedTo(other)))
                return true;
        return AttachedTo(port) && (!other || !AttachedTo(other));
    }

    // A notification for Sales from the gateway on port, shown until its OK (its timer
    // outlasts the test); its id and its pop-up.
    int SendShown(int port, const std::string& text, HWND* popup)
    {
        WirePeer console(port);
        WireMessage reply = Request(console, "BROADCAST",
                                    {"UID=uid-" + text, "DATA=" + Packed(text, "Cap " + text, 3600, 0x44), "DEPT=Sales"});
        EXPECT_EQ("0", reply.Field("RESULT")) << testing::PrintToString(reply);
        int id = reply.Number("ID");
        std::vector<HWND> popups = WaitForPopups({"Cap " + text}, 1);
        EXPECT_EQ(1u, popups.size()) << "the pop-up of " << text;
        *popup = popups.empty() ? NULL : popups[0];
        return id;
    }

    // The pop-up of the primary's notification 1 open while the agent moves to the
    // secondary (started by then) and gets the secondary's own notification 1, which is
    // received and acknowledged there; then the primary's pop-up's OK. The primary's id.
    int OkAcrossTheFailover(int secondaryAttachMs)
    {
        EXPECT_TRUE(WaitForAgentOn(m_port, kAgentWaitMs)) << "attached to the primary";
        HWND primaryPopup = NULL, secondaryPopup = NULL;
        int primaryId = SendShown(m_port, "Primary notice", &primaryPopup);
        EXPECT_EQ("1/0", WaitForCounters(m_port, primaryId, "1/0")) << "the primary's receipt";

        StopGateway();
        EXPECT_TRUE(WaitForAgentOn(m_secondPort, secondaryAttachMs)) << "the agent moved to the secondary";
        int secondaryId = SendShown(m_secondPort, "Secondary notice", &secondaryPopup);
        EXPECT_EQ(primaryId, secondaryId) << "both gateways' first notification";
        EXPECT_EQ("1/0", WaitForCounters(m_secondPort, secondaryId, "1/0")) << "the secondary's receipt";
        if (secondaryPopup)
            PressOk(secondaryPopup);
        EXPECT_EQ("1/1", WaitForCounters(m_secondPort, secondaryId, "1/1")) << "the secondary's acknowledgement";

        // The primary is away: its pop-up's OK waits for it and never counts here.
        if (primaryPopup)
            PressOk(primaryPopup);
        EXPECT_EQ("1/1", WaitForCounters(m_secondPort, secondaryId, "1/2", kWrongCountMs))
            << "the primary's OK counted at the secondary";
        return primaryId;
    }

    BackupGateway m_second;
    int m_secondPort = 0;
};

TEST_F(AgentFailoverReportsTest, ThePrimarysOkCountsAtThePrimaryOnceItIsBackNeverAtTheSecondary)
{
    int primaryId = OkAcrossTheFailover(kAgentWaitMs);
    if (HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(RestartGateway());
    EXPECT_EQ("1/1", WaitForCounters(m_port, primaryId, "1/1", 60000)) << "the OK reached the primary";
    EXPECT_EQ("1/1", WaitForCounters(m_secondPort, primaryId, "1/1")) << "the secondary's stays";
    // The primary took the report, so it is back: the agent is there again.
    EXPECT_TRUE(WaitForAgentOn(m_port, kAgentWaitMs, m_secondPort)) << "back on the primary";
}

// Twenty pop-ups of the primary are open when it ends; each is acknowledged while the
// agent serves on the secondary, and every one counts at the primary once it is back.
TEST_F(AgentFailoverReportsTest, TwentyOksPressedWhileThePrimaryIsAwayAllCountThereOnceItIsBack)
{
    const int kPopups = 20;
    ASSERT_TRUE(WaitForAgentOn(m_port, kAgentWaitMs)) << "attached to the primary";
    std::vector<int> ids;
    std::vector<HWND> popups;
    for (int i = 0; i < kPopups; ++i) {
        HWND popup = NULL;
        ids.push_back(SendShown(m_port, "Away notice " + std::to_string(i), &popup));
        ASSERT_TRUE(popup != NULL) << i;
        popups.push_back(popup);
    }
    for (int id : ids)
        EXPECT_EQ("1/0", WaitForCounters(m_port, id, "1/0")) << "the receipt of " << id;

    StopGateway();
    ASSERT_TRUE(WaitForAgentOn(m_secondPort, kAgentWaitMs)) << "the agent moved to the secondary";
    for (HWND popup : popups)
        PressOk(popup);
    ASSERT_NO_FATAL_FAILURE(RestartGateway());
    for (int id : ids)
        EXPECT_EQ("1/1", WaitForCounters(m_port, id, "1/1", 60000)) << "the OK of " << id << " at the primary";
}

TEST_F(AgentFailoverReportsTest, TheAgentIsBackOnThePrimaryWithinAMinuteAndAHalfOfItsReturn)
{
    ASSERT_TRUE(WaitForAgentOn(m_port, kAgentWaitMs)) << "attached to the primary";
    StopGateway();
    ASSERT_TRUE(WaitForAgentOn(m_secondPort, kAgentWaitMs)) << "the agent moved to the secondary";
    ASSERT_NO_FATAL_FAILURE(RestartGateway());
    ULONGLONG returned = GetTickCount64();
    // The secondary serves on: only the agent's own retry of the primary brings it back.
    ASSERT_TRUE(WaitForAgentOn(m_port, 90000, m_secondPort)) << "back on the primary, the secondary's link closed";
    EXPECT_LT(GetTickCount64() - returned, 90000u);
    HWND popup = NULL;
    int id = SendShown(m_port, "Primary again", &popup);
    EXPECT_NE(0, id);
}

// The secondary is a backup of the primary: it listens only while the primary does not
// answer its probes, and steps down, closing its agents, when the primary is back.
class AgentBackupReportsTest : public AgentFailoverReportsTest {
protected:
    bool OrdinarySecondary() const override { return false; }
};

TEST_F(AgentBackupReportsTest, AfterTheBackupTakesOverAndStepsDownEachOkCountedOnceWhereItBelongs)
{
    ASSERT_NO_FATAL_FAILURE(m_second.Start(m_port, m_temp, m_secondPort));
    // The backup listens from its first probe, 20 s after its start, and the agent finds
    // it within its back-off.
    int primaryId = OkAcrossTheFailover(90000);
    if (HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(RestartGateway());
    EXPECT_EQ("1/1", WaitForCounters(m_port, primaryId, "1/1", 60000)) << "the OK reached the primary";
    EXPECT_TRUE(WaitForAgentOn(m_port, kAgentWaitMs)) << "back on the primary";
    // The backup steps down at its next probe.
    for (ULONGLONG deadline = GetTickCount64() + 90000; GetTickCount64() < deadline && CanConnect(m_secondPort);)
        Sleep(500);
    ASSERT_FALSE(CanConnect(m_secondPort)) << "the backup stepped down";
    EXPECT_TRUE(WaitForAgentOn(m_port, kAgentWaitMs)) << "still on the primary";
    EXPECT_EQ("1/1", WaitForCounters(m_port, primaryId, "1/2", kWrongCountMs)) << "counted once at the primary";
}

}  // namespace
