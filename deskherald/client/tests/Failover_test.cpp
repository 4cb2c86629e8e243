// The agent's link moves to a real backup gateway while its primary is stopped, and back
// to the primary when the backup steps down; receipts follow the gateway that delivered.
//
// The backup probes its primary 20 seconds after its start and then once a minute (its
// shortest period), so this test runs for about a minute and a half.
#include "GatewayClientFixture.h"

#include "TestFiles.h"

class FailoverTest : public GatewayClientTest {
protected:
    void TearDown() override
    {
        m_client.reset();
        if (m_backup.IsStarted()) {
            EXPECT_EQ(0u, m_backup.Stop(20000)) << "the backup stopped";
        }
        GatewayClientTest::TearDown();
    }

    // A backup gateway of the test's primary; it waits, without listening, while the
    // primary answers its probes.
    void StartBackup()
    {
        NamedLock lock(GATEHUB_SETTINGS_LOCK, 60000);
        ASSERT_TRUE(lock.Held());
        SavedSettings settings;
        m_backupPort = FreeLoopbackPort();
        ASSERT_NE(0, m_backupPort);
        settings.Set("Gateway\\ListenMode", "1");
        settings.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_backupPort));
        settings.Set("Gateway\\IsSecondaryGateway", "1");
        settings.Set("Gateway\\PrimaryGateway", "127.0.0.1:" + std::to_string(m_port));
        settings.Set("Gateway\\MonitorPeriod", "1");
        settings.Set("Gateway\\DatabaseFile", m_temp.File("backup.db"));
        settings.Set("Gateway\\LogFilePath", m_temp.Path());
        // The log goes on in the file an earlier gateway of this prefix left as current.
        settings.Set("Gateway\\CurrentLogFile", "1");
        char instance[64];
        snprintf(instance, sizeof instance, "gwbackup-%lu-%d", (unsigned long)GetCurrentProcessId(), m_backupPort);
        SetEnvironmentVariableA("GATEHUB_INSTANCE", instance);
        ASSERT_TRUE(m_backup.Start("/RunAsApp"));
        // Its log names its role once it has read the settings; a loaded machine can take
        // tens of seconds to start a second Wine process.
        std::string log;
        for (int i = 0; i < 900 && log.find("backup (secondary)") == std::string::npos; ++i) {
            Sleep(50);
            log = ReadWholeFile(m_temp.File("GW001.log"));
        }
        ASSERT_NE(std::string::npos, log.find("backup (secondary)")) << log;
    }

    GatehubProcess m_backup;
    int m_backupPort = 0;
};

TEST_F(FailoverTest, TheLinkMovesToTheBackupAndBackToThePrimary)
{
    ASSERT_NO_FATAL_FAILURE(StartBackup());
    // The backup's first probe comes 20 s after it logged its role.
    ULONGLONG start = GetTickCount64();
    Connect("Sales", m_backupPort);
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
    int fromBackup = Send(m_backupPort, "Sales", "from the backup");
    heard = m_owner.WaitForMessage("from the backup", kMessageWaitMs);
    ASSERT_EQ(fromBackup, heard.id);
    EXPECT_EQ(CTL_GATEWAY_SECONDARY, heard.gateway);
    // Each receipt goes to the gateway that delivered the message: the backup's at once,
    // the primary's once it is back.
    m_client->MessageReceived(fromBackup, 0, "erin");
    m_client->MessageReceived(fromPrimary, 0, "erin");
    EXPECT_EQ("1/0", WaitForCounters(m_backupPort, fromBackup, "1/0"));

    ASSERT_NO_FATAL_FAILURE(RestartGateway());
    // The backup steps down at its next probe, closing the agent, which finds the primary.
    ASSERT_TRUE(m_owner.WaitForLinkUp(3, 75000)) << "the link came back to the primary";
    EXPECT_EQ("1/0", WaitForCounters(m_port, fromPrimary, "1/0"));
    int again = Send("Sales", "primary again");
    heard = m_owner.WaitForMessage("primary again", kMessageWaitMs);
    EXPECT_EQ(again, heard.id);
    EXPECT_EQ(CTL_GATEWAY_PRIMARY, heard.gateway);
}
