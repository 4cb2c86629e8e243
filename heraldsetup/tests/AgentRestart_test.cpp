// The tool beside the installed agent service and a real gatehub.exe: the key and the
// department it saves reach the agent through its restart, which then connects with them
// and shows a broadcast to the new department; a stopped service is started.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "AgentPopupWindows.h"
#include "GatewayConsoleFixture.h"
#include "GatewayRegistry.h"
#include "HeraldSetupRun.h"
#include "InstalledAgent.h"

namespace {

const DWORD kWaitMs = 30000;

class AgentRestartTest : public GatewayConsoleFixture, protected AgentPopupWindows {
protected:
    // The tool stores keys in capitals: the test's key (whose domain the console and
    // the browser of the fixture use) becomes one.
    void MoreSettings() override
    {
        m_key.text = UpperCase(m_key.text);
        m_key.digest = DigestOf(m_key.text.c_str());
        ASSERT_EQ(ERROR_SUCCESS,
                  WriteGatewayKeyEntry(GATEWAY_ROOT_KEY, m_key.id.c_str(), "gateway test key", m_key.text.c_str()));
    }

    void SetUp() override
    {
        GatewayConsoleFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The agent starts with a key the gateway refuses and another department.
        ASSERT_TRUE(m_agent.Register(TestAgentConfig(m_port, Scrambled("NOTTHEKEY1"), "Support")));
    }

    void TearDown() override
    {
        EndPopups();
        m_agent.Remove();
        GatewayConsoleFixture::TearDown();
    }

    // Runs the tool in the agent's folder: the gateway's key typed in lower case, the
    // department Sales; Save and Yes.
    void SaveWithTheTool()
    {
        HeraldSetupRun tool;
        ASSERT_NE(nullptr, tool.Start(m_agent.Folder().Path()));
        EXPECT_EQ(std::to_string(m_port), tool.Text(IDC_PRIMARY_PORT));
        EXPECT_EQ("Support", tool.Text(IDC_DEPARTMENT));
        std::string typed = LowerCase(m_key.text);
        tool.Type(IDC_KEY, typed);
        tool.Type(IDC_CONFIRM_KEY, typed);
        tool.Set(IDC_DEPARTMENT, "Sales");
        tool.Save();
        EXPECT_EQ(0u, tool.Answer(IDYES).find("Are you sure?"));
        EXPECT_EQ(0u, tool.Finish()) << "no message: the service was restarted";
    }

    // The agent shows a broadcast to Sales, and not one to Support.
    void ExpectSalesBroadcastDelivered()
    {
        EXPECT_EQ(1u, WaitForAgentIn(m_port)) << "the agent connected with the new key";
        int other = Send("Support", "not for us");
        int id = Send("Sales", "for sales");
        ASSERT_EQ(1u, WaitForPopups({"Cap for sales"}, 1).size()) << "the new department's notification shows";
        EXPECT_EQ("1/0", WaitForCounters(m_port, id, "1/0")) << "its receipt";
        // The other one, sent first, would have been shown and counted before.
        EXPECT_TRUE(FindPopups({"Cap not for us"}).empty());
        EXPECT_EQ("0/0", WaitForCounters(m_port, other, "0/0", 0)) << "not " << other;
    }

    size_t WaitForAgentIn(int port)
    {
        for (DWORD waited = 0; waited < kWaitMs; waited += 250) {
            if (AgentUsers(port).count(m_computer))
                return 1;
            Sleep(250);
        }
        return AgentUsers(port).count(m_computer);
    }

    static std::string LowerCase(std::string text)
    {
        for (char& c : text)
            c = (char)tolower((unsigned char)c);
        return text;
    }

    InstalledAgent m_agent;
};

TEST_F(AgentRestartTest, TheRunningServiceIsRestartedAndConnectsWithTheNewKeyAndDepartment)
{
    ASSERT_EQ(0u, RunSystemProgram("net.exe start deskherald"));
    ASSERT_TRUE(WaitForAgentState(SERVICE_RUNNING, kWaitMs));
    DWORD before = QueryAgentService().dwProcessId;
    Sleep(2000);
    EXPECT_EQ(0u, AgentUsers(m_port).count(m_computer)) << "the first key is refused";

    ASSERT_NO_FATAL_FAILURE(SaveWithTheTool());
    SERVICE_STATUS_PROCESS after = QueryAgentService();
    EXPECT_EQ((DWORD)SERVICE_RUNNING, after.dwCurrentState);
    EXPECT_NE(before, after.dwProcessId) << "a new process read the new file";
    ExpectSalesBroadcastDelivered();
}

TEST_F(AgentRestartTest, AStoppedServiceIsStarted)
{
    ASSERT_EQ((DWORD)SERVICE_STOPPED, QueryAgentService().dwCurrentState);
    ASSERT_NO_FATAL_FAILURE(SaveWithTheTool());
    EXPECT_EQ((DWORD)SERVICE_RUNNING, QueryAgentService().dwCurrentState);
    ExpectSalesBroadcastDelivered();
}

}  // namespace
