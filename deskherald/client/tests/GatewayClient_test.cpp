// The gateway client with the kestrelnet.dll stand-in against the real gatehub.exe: the
// link as an agent, notifications by department, the reports and the gateway's counters,
// a restart of the gateway, and the close.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GatewayClient.h"
#include "NotificationFixture.h"
#include "RecordingOwner.h"
#include "keydigest.h"

namespace {

const DWORD kLinkWaitMs = 30000;
const DWORD kMessageWaitMs = 10000;

std::string ComputerName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
    return name;
}

}  // namespace

class GatewayClientTest : public NotificationFixture {
protected:
    void TearDown() override
    {
        m_client.reset();
        NotificationFixture::TearDown();
    }

    // The key as the configuration tool stores it.
    static std::string Scrambled(const std::string& key)
    {
        char text[64];
        ScrambleText(SCRAMBLE_SEED_STORED_KEY, key.c_str(), text, 32);
        return text;
    }

    void Connect(const std::string& departments, int secondaryPort = 0)
    {
        m_client.reset(new CGatewayClient(&m_owner));
        EXPECT_TRUE(m_client->Connect(Scrambled(m_key.text).c_str(), "127.0.0.1", departments.c_str(),
                                      secondaryPort ? "127.0.0.1" : nullptr, m_port, secondaryPort));
    }

    // A notification sent now through the gateway on port; its id.
    int Send(int port, const std::string& department, const std::string& text)
    {
        WirePeer console(port);
        WireMessage reply =
            Request(console, "BROADCAST",
                    {"UID=uid-" + text, "DATA=" + Packed(text, "Cap " + text, 30, 0x44), "DEPT=" + department});
        EXPECT_EQ("0", reply.Field("RESULT")) << testing::PrintToString(reply);
        return reply.Number("ID");
    }
    int Send(const std::string& department, const std::string& text) { return Send(m_port, department, text); }

    // "RC/AC" of a message on the gateway on port, polled until it shows expected.
    std::string WaitForCounters(int port, int id, const std::string& expected, DWORD timeoutMs = 10000)
    {
        std::string counters;
        for (DWORD waited = 0; waited <= timeoutMs; waited += 250) {
            WirePeer console(port);
            WireMessage reply = Request(console, "GETMESSAGECOUNTERS", {"ID=" + std::to_string(id)});
            counters = reply.Field("RC") + "/" + reply.Field("AC");
            if (counters == expected)
                break;
            Sleep(250);
        }
        return counters;
    }

    // The USER of every agent the gateway on port has attached, by CLIENT_NAME.
    std::map<std::string, std::string> AgentUsers(int port)
    {
        WirePeer browser(port);
        std::map<std::string, std::string> users;
        std::string name;
        for (const WireMessage& page : Browse(browser, {"APPTYPE=256"})) {
            for (const auto& field : page.fields) {
                if (field.first == "CLIENT_NAME")
                    name = field.second;
                else if (field.first == "USER")
                    users[name] = field.second;
            }
        }
        return users;
    }

    // Polls until the agent's user on the gateway is the expected one.
    std::string WaitForAgentUser(int port, const std::string& expected)
    {
        std::string user;
        for (int i = 0; i < 40 && user != expected; ++i) {
            auto users = AgentUsers(port);
            user = users.count(m_computer) ? users[m_computer] : "<no agent>";
            if (user != expected)
                Sleep(250);
        }
        return user;
    }

    // Starts the gateway again on the same port and database.
    void RestartGateway()
    {
        NamedLock lock(GATEHUB_SETTINGS_LOCK, 60000);
        ASSERT_TRUE(lock.Held());
        SavedSettings settings;
        settings.Set("Gateway\\ListenMode", "1");
        settings.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_port));
        settings.Set("Gateway\\DatabaseFile", m_dbPath);
        StartGateway();
        ASSERT_TRUE(WaitUntilListening()) << "gatehub did not listen again on " << m_port;
    }

    RecordingOwner m_owner;
    std::unique_ptr<CGatewayClient> m_client;
    std::string m_computer = UpperCase(ComputerName());

    static std::string UpperCase(std::string text)
    {
        for (char& c : text)
            c = (char)toupper((unsigned char)c);
        return text;
    }
};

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
