// The gateway client with the kestrelnet.dll stand-in against the real gatehub.exe: the
// link as an agent, notifications by department, the reports and the gateway's counters,
// a restart of the gateway, and the close.
#include "GatewayClientFixture.h"

TEST_F(GatewayClientTest, ReceivesWhatIsSentToItsDepartmentsOnly)
{
    Connect("Sales, Field");
    ASSERT_TRUE(m_owner.WaitForLinkUp(1, kLinkWaitMs));
    EXPECT_EQ(1u, AgentUsers(m_port).count(m_computer)) << "attached under the computer's name";

    Send("Support", "not for us");
    int id = Send("FIELD", "for the field");
    HeardMessage heard = m_owner.WaitForMessage("for the field", kMessageWaitMs);
    EXPECT_EQ(id, heard.id);
    EXPECT_EQ("Cap for the field", heard.caption);
    EXPECT_EQ(30, heard.timeout);
    EXPECT_EQ(0x44, heard.flags);
    EXPECT_EQ(CTL_GATEWAY_PRIMARY, heard.gateway);
    // Delivery keeps the order of the broadcasts: the other department's came first.
    EXPECT_EQ(1u, m_owner.Messages().size());
}

TEST_F(GatewayClientTest, ReportsReachTheGatewayAlsoFromInsideTheCallback)
{
    Connect("Sales");
    ASSERT_TRUE(m_owner.WaitForLinkUp(1, kLinkWaitMs));
    CGatewayClient* client = m_client.get();
    // The service reports receipt from its message handler, on the transport's thread.
    m_owner.onMessage = [client](int id) { client->MessageReceived(id, 0, "alice"); };
    int id = Send("Sales", "report me");
    ASSERT_EQ(id, m_owner.WaitForMessage("report me", kMessageWaitMs).id);
    EXPECT_EQ("1/0", WaitForCounters(m_port, id, "1/0"));
    m_client->MessageAcknowledged(id, ACK_BY_USER, "alice");
    EXPECT_EQ("1/1", WaitForCounters(m_port, id, "1/1"));

    m_client->UserStatus("carol", "Sales,Extra");
    EXPECT_EQ("carol", WaitForAgentUser(m_port, "carol"));
}

TEST_F(GatewayClientTest, ComesBackAfterARestartWithTheReportsMadeMeanwhile)
{
    Connect("Sales");
    ASSERT_TRUE(m_owner.WaitForLinkUp(1, kLinkWaitMs));
    m_client->UserStatus("dave", "Sales");
    EXPECT_EQ("dave", WaitForAgentUser(m_port, "dave"));
    int id = Send("Sales", "before the restart");
    ASSERT_EQ(id, m_owner.WaitForMessage("before the restart", kMessageWaitMs).id);

    StopGateway();
    ASSERT_TRUE(m_owner.WaitFor([&] { return !m_owner.links.empty() && m_owner.links.back().first != 0; }, kLinkWaitMs))
        << "the lost link is reported";
    // Made while no gateway listens: they wait for the link.
    m_client->MessageReceived(id, 0, "dave");
    m_client->MessageAcknowledged(id, ACK_TIMED_OUT, "dave");

    ASSERT_NO_FATAL_FAILURE(RestartGateway());
    ASSERT_TRUE(m_owner.WaitForLinkUp(2, kLinkWaitMs));
    EXPECT_EQ("1/1", WaitForCounters(m_port, id, "1/1"));
    // The new gateway process heard the user again after the OPEN.
    EXPECT_EQ("dave", WaitForAgentUser(m_port, "dave"));
    int again = Send("Sales", "after the restart");
    EXPECT_EQ(again, m_owner.WaitForMessage("after the restart", kMessageWaitMs).id);
}

TEST_F(GatewayClientTest, NoCallbackFollowsTheClose)
{
    Connect("Sales");
    ASSERT_TRUE(m_owner.WaitForLinkUp(1, kLinkWaitMs));
    m_owner.onMessage = [](int) { Sleep(1500); };
    Send("Sales", "slow one");
    for (int i = 0; i < 200 && m_owner.inside == 0; ++i)
        Sleep(50);
    ASSERT_EQ(1, m_owner.inside) << "the first message is being handled";
    Send("Sales", "queued behind it");

    m_client.reset();
    EXPECT_EQ(0, m_owner.inside) << "the close waited for the callback in progress";
    m_owner.MarkClosed();
    Send("Sales", "after the close");
    Sleep(2000);
    EXPECT_EQ(0, m_owner.EventsAfterClose());
    EXPECT_EQ(0u, AgentUsers(m_port).count(m_computer)) << "the agent's connection ended";
}
