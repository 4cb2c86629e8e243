// The installed service fails over to a real backup gateway while its primary is stopped,
// and is back on the primary once the backup steps down: each gateway's broadcast reaches
// it while it is attached there.
//
// The backup probes its primary 20 seconds after its start and then once a minute, and the
// transport backs off between reconnections: this test runs for about two minutes.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "BackupGateway.h"
#include "GatewayConsoleFixture.h"
#include "InstalledAgent.h"

namespace {

const DWORD kWaitMs = 30000;
// The gateway that delivered, as the test build's MESSAGE event gives it.
const char kPrimary[] = "1";
const char kSecondary[] = "2";

class AgentFailoverTest : public GatewayConsoleFixture {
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

    // The gateway that delivered the text's message, polled; "" when none did.
    std::string WaitForDelivery(int port, const std::string& text)
    {
        std::string id = std::to_string(Send(port, "Sales", text));
        for (DWORD waited = 0; waited < kWaitMs; waited += 250) {
            auto deliveries = m_agent.Deliveries();
            // Ids count per gateway: only deliveries after those already matched count.
            for (size_t i = m_seen; i < deliveries.size(); ++i)
                if (deliveries[i].id == id) {
                    m_seen = i + 1;
                    return deliveries[i].gateway;
                }
            Sleep(250);
        }
        return "";
    }

    InstalledAgent m_agent;
    BackupGateway m_backup;
    int m_backupPort = 0;
    size_t m_seen = 0;  // deliveries already matched
};

TEST_F(AgentFailoverTest, TheServiceMovesToTheBackupAndBackToThePrimary)
{
    ASSERT_TRUE(WaitForAgentOn(m_port, kWaitMs)) << "attached to the primary";
    EXPECT_EQ(kPrimary, WaitForDelivery(m_port, "from the primary"));

    ASSERT_NO_FATAL_FAILURE(m_backup.Start(m_port, m_temp, m_backupPort));
    StopGateway();
    // The backup finds the primary gone at its first probe and starts to listen.
    ASSERT_TRUE(WaitForAgentOn(m_backupPort, 90000)) << "the service moved to the backup";
    EXPECT_EQ(kSecondary, WaitForDelivery(m_backupPort, "from the backup"));

    ASSERT_NO_FATAL_FAILURE(RestartGateway());
    // The backup steps down at its next probe, closing the agent, which finds the primary.
    ASSERT_TRUE(WaitForAgentOn(m_port, 120000)) << "the service came back to the primary";
    EXPECT_EQ(kPrimary, WaitForDelivery(m_port, "primary again"));

    SERVICE_STATUS_PROCESS running = QueryAgentService();
    KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, running.dwProcessId));
    ASSERT_TRUE(process.IsValid());
    EXPECT_EQ(0u, RunSystemProgram("net.exe stop deskherald"));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, kWaitMs)) << "no process left";
}

}  // namespace
