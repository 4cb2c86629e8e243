// The agent's link moves to a real backup gateway while its primary is stopped, and back
// to the primary when the backup steps down; receipts follow the gateway that delivered.
//
// The backup probes its primary 20 seconds after its start and then once a minute, so this
// test runs for about a minute and a half.
#include "GatewayClientFixture.h"

#include "BackupGateway.h"

class FailoverTest : public GatewayClientTest {
protected:
    void TearDown() override
    {
        m_client.reset();
        if (m_backup.IsStarted()) {
            EXPECT_EQ(0u, m_backup.Stop()) << "the backup stopped";
        }
        GatewayClientTest::TearDown();
    }

    BackupGateway m_backup;
};

TEST_F(FailoverTest, TheLinkMovesToTheBackupAndBackToThePrimary)
{
    ASSERT_NO_FATAL_FAILURE(m_backup.Start(m_port, m_temp));
    int backupPort = m_backup.Port();
    // The backup's first probe comes 20 s after it logged its role.
    ULONGLONG start = GetTickCount64();
    Connect("Sales", backupPort);
    ASSERT_TRUE(m_owner.WaitForLinkUp(1, kLinkWaitMs));
    // Ids count per gateway: the backup's first message will have the id 1 too.
    Send("Sales", "the primary's first");
    int fromPrimary = Send("Sales", "from the primary");
    HeardMessage heard = m_owner.WaitForMessage("from the primary", kMessageWaitMs);
    ASSERT_EQ(fromPrimary, heard.id);
    EXPECT_EQ(CTL_GATEWAY_PRIMARY, heard.gateway);
    ASSERT_LT(GetTickCount64() - start, 15000u) << "the primary must stop before the backup's first probe";

    StopGateway();
    // The backup finds the primary gone at its first probe and starts to listen.
    ASSERT_TRUE(m_owner.WaitForLinkUp(2, 60000)) << "the link moved to the backup";
    int fromBackup = Send(backupPort, "Sales", "from the backup");
    heard = m_owner.WaitForMessage("from the backup", kMessageWaitMs);
    ASSERT_EQ(fromBackup, heard.id);
    EXPECT_EQ(CTL_GATEWAY_SECONDARY, heard.gateway);
    // Each receipt goes to the gateway that delivered the message: the backup's at once,
    // the primary's once it is back.
    m_client->MessageReceived(fromBackup, 0, "erin");
    m_client->MessageReceived(fromPrimary, 0, "erin");
    EXPECT_EQ("1/0", WaitForCounters(backupPort, fromBackup, "1/0"));

    ASSERT_NO_FATAL_FAILURE(RestartGateway());
    // The backup steps down at its next probe, closing the agent, which finds the primary.
    ASSERT_TRUE(m_owner.WaitForLinkUp(3, 75000)) << "the link came back to the primary";
    EXPECT_EQ("1/0", WaitForCounters(m_port, fromPrimary, "1/0"));
    int again = Send("Sales", "primary again");
    heard = m_owner.WaitForMessage("primary again", kMessageWaitMs);
    EXPECT_EQ(again, heard.id);
    EXPECT_EQ(CTL_GATEWAY_PRIMARY, heard.gateway);
}
