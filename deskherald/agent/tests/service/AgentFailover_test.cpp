// The installed service fails over to a real backup gateway while its primary is stopped,
// and is back on the primary once the backup steps down: each gateway's broadcast pops up
// while it is attached there, and the receipt goes back to that gateway.
//
// The backup probes its primary 20 seconds after its start and then once a minute, and the
// transport backs off between reconnections: this test runs for about two minutes.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "AgentPopupWindows.h"
#include "BackupGateway.h"
#include "GatewayConsoleFixture.h"
#include "InstalledAgent.h"

namespace {

const DWORD kWaitMs = 30000;
class AgentFailoverTest : public GatewayConsoleFixture, protected AgentPopupWindows {
protected:
    void SetUp() override
    {
        GatewayConsoleFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_backupPort = FreeLoopbackPort();
        ASSERT_NE(0, m_backupPort);
        ASSERT_TRUE(m_agent.Register(TestAgentConfig(m_port, Scrambled(m_key.text), "Sales", m_backupPort)));
        ASSERT_EQ(0u, RunSystemProgram("net.exe start deskherald"));
        ASSERT_TRUE(WaitForAgentState(SERVICE_RUNNING, kWaitMs));
    }

    void TearDown() override
    {
        EndPopups();
        m_agent.Remove();
        EXPECT_EQ(0u, m_backup.Stop()) << "the backup stopped";
        GatewayConsoleFixture::TearDown();
    }

    // The agent attached to the gateway on port, polled.
    bool WaitForAgentOn(int port, DWORD timeoutMs)
    {
        for (ULONGLONG deadline = GetTickCount64() + timeoutMs; GetTickCount64() < deadline; Sleep(500)) {
            if (AgentUsers(port).count(m_computer))
                return true;
        }
        return AgentUsers(port).count(m_computer) != 0;
    }

    // Whether a notification sent now through the gateway on port reaches the agent from
    // there: its pop-up shows, and its receipt goes back to that gateway, the one that
    // delivered it.
    bool ShownFrom(int port, const std::string& text)
    {
        int id = Send(port, "Sales", text);
        if (WaitForPopups({"Cap " + text}, 1).empty())
            return false;
        return WaitForCounters(port, id, "1/0") == "1/0";
    }

    InstalledAgent m_agent;
    BackupGateway m_backup;
    int m_backupPort = 0;
};

TEST_F(AgentFailoverTest, TheServiceMovesToTheBackupAndBackToThePrimary)
{
    ASSERT_TRUE(WaitForAgentOn(m_port, kWaitMs)) << "attached to the primary";
    EXPECT_TRUE(ShownFrom(m_port, "from the primary"));

    ASSERT_NO_FATAL_FAILURE(m_backup.Start(m_port, m_temp, m_backupPort));
    StopGateway();
    // The backup finds the primary gone at its first probe and starts to listen.
    ASSERT_TRUE(WaitForAgentOn(m_backupPort, 90000)) << "the service moved to the backup";
    EXPECT_TRUE(ShownFrom(m_backupPort, "from the backup"));

    ASSERT_NO_FATAL_FAILURE(RestartGateway());
    // The backup steps down at its next probe, closing the agent, which finds the primary.
    ASSERT_TRUE(WaitForAgentOn(m_port, 120000)) << "the service came back to the primary";
    EXPECT_TRUE(ShownFrom(m_port, "primary again"));

    SERVICE_STATUS_PROCESS running = QueryAgentService();
    KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, running.dwProcessId));
    ASSERT_TRUE(process.IsValid());
    EXPECT_EQ(0u, RunSystemProgram("net.exe stop deskherald"));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, kWaitMs)) << "no process left";
}

}  // namespace
