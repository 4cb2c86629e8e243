// The running service against a real gatehub.exe: the link it opens with its department,
// the notifications it shows, the logged-on user it reports, the pop-ups' reports it
// passes on from the inter-process channel, and its answer to a status datagram.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentServiceFixture.h"
#include "Handles.h"
#include "IpcChannel.h"
#include "IpcReports.h"
#include "SessionUsers.h"

namespace {

// The test build: the link's failures are events.
class AgentGatewayTest : public AgentServiceFixture {
protected:
    AgentGatewayTest() { m_agent.UseTestBuild(); }
};

TEST_F(AgentGatewayTest, TakesItsDepartmentsNotificationsReportsItsUserAndPassesOnThePopupsReports)
{
    EXPECT_EQ(LoggedOnUser(), WaitForAgentUser(m_port, LoggedOnUser())) << "the user is reported after the OPEN";

    int other = Send("Support", "not for us");
    int id = Send("Sales", "for sales");
    ASSERT_EQ(1u, WaitForPopups({"Cap for sales"}, 1).size()) << "the department's notification shows";
    EXPECT_EQ("1/0", WaitForCounters(m_port, id, "1/0")) << "its receipt";
    // The other one, sent first, would have been shown and counted before.
    EXPECT_TRUE(FindPopups({"Cap not for us"}).empty());
    EXPECT_EQ("0/0", WaitForCounters(m_port, other, "0/0", 0)) << "not " << other;

    // A pop-up's receipt and acknowledgement, from another process, reach the gateway. They
    // name the notification no pop-up of this agent shows, so that the real pop-up's own
    // reports of the other one do not count beside them.
    CIpcClient popup(IPC_AGENT_CHANNEL);
    EXPECT_NE(0, SendReport(popup, CDS_MESSAGE_RECEIVED, other, RECEIPT_VALUE, "alice"));
    EXPECT_EQ("1/0", WaitForCounters(m_port, other, "1/0"));
    EXPECT_NE(0, SendReport(popup, CDS_MESSAGE_ACKNOWLEDGED, other, ACK_BY_USER, "alice"));
    EXPECT_EQ("1/1", WaitForCounters(m_port, other, "1/1"));

    SERVICE_STATUS_PROCESS running = QueryAgentService();
    KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, running.dwProcessId));
    ASSERT_TRUE(process.IsValid());
    EXPECT_EQ(0u, RunSystemProgram("net.exe stop deskherald"));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, kAgentWaitMs)) << "no process left";
    EXPECT_EQ(0u, AgentUsers(m_port).count(m_computer)) << "the link ended with the service";
    EXPECT_EQ(0u, m_agent.CountEvents("209")) << "the link never failed";
}

TEST_F(AgentGatewayTest, AnswersAStatusDatagramWithItsDepartment)
{
    SocketHandle s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    DWORD timeoutMs = 2000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeoutMs, sizeof timeoutMs);
    sockaddr_in agent = {};
    agent.sin_family = AF_INET;
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    agent.sin_port = htons(m_statusPort);
    const std::string query = "POST / HTTP/1.1\r\nUser-Agent: Corvane\r\nContent-length: 14\r\n\r\nCMD=STATUSREQ\n";
    std::string reply;
    // The socket opens while the service starts: ask again until it answers.
    for (int attempt = 0; attempt < 15 && reply.empty(); ++attempt) {
        sendto(s, query.data(), (int)query.size(), 0, (sockaddr*)&agent, sizeof agent);
        char buffer[2048];
        int got = recv(s, buffer, sizeof buffer, 0);
        if (got > 0)
            reply.assign(buffer, got);
    }
    ASSERT_FALSE(reply.empty()) << "no reply on port " << m_statusPort;
    EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\n")) << reply;
    EXPECT_NE(std::string::npos, reply.find("\nCOMPUTERNAME=" + ComputerName() + "\n")) << reply;
    EXPECT_NE(std::string::npos, reply.find("\nDEPT=Sales\n")) << reply;
    EXPECT_NE(std::string::npos, reply.find("\nMAJORVER=131073\nMINORVER=262336\n")) << reply;
}

}  // namespace
