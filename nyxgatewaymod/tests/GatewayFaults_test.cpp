// The gateway where a peer or a setting pushes it to its limits: a connection it closes
// while the peer reads nothing, a CMPI beyond what a heartbeat time can hold, and a reload
// that moves the notifications to another database file.
#include "NotificationFixture.h"

#include <stdio.h>
#include <string.h>

#include "NyxGateway.h"

namespace {

// A 1.1 client that reads nothing in a session with a 1.1 control that sends it data.
class StalledClientTest : public RelayFixture {
protected:
    void SetUp() override
    {
        RelayFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_session.client = NewPeer(4096);
        m_session.client->SendPost(OpenBody({SessionClientOpen(m_session, "1.1")}));
        ASSERT_EQ("0", m_session.client->Expect("OPEN_REPLY").Field("RESULT"));
        ASSERT_NO_FATAL_FAILURE(EstablishSession(m_session, "1.1", "1.1"));
        int sendBuffer = 8192;
        setsockopt(m_session.control->Socket(), SOL_SOCKET, SO_SNDBUF, (const char*)&sendBuffer, sizeof sendBuffer);
    }

    // Session data from the control until no byte more goes out for a few seconds: the
    // gateway's sends to the client are stuck and the control's requests parked.
    void SendUntilStalled()
    {
        u_long nonBlocking = 1;
        ioctlsocket(m_session.control->Socket(), FIONBIO, &nonBlocking);
        const std::string bytes(1400, 'q');
        for (unsigned seq = 1; seq < 40000;) {
            if (m_rest.empty()) {
                m_rest = DataBlock(m_session.id, seq, seq, (int)bytes.size(), YEncText(bytes));
                ++seq;
            }
            int count = send(m_session.control->Socket(), m_rest.data(), (int)m_rest.size(), 0);
            if (count > 0) {
                m_rest.erase(0, count);
                continue;
            }
            ASSERT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(m_session.control->Socket(), &writable);
            timeval wait = {4, 0};
            if (select(0, NULL, &writable, NULL, &wait) == 0)
                return;
        }
        FAIL() << "the gateway never stopped reading for a client that reads nothing";
    }

    Session m_session;
    std::string m_rest;  // what the full socket did not take of the last request
};

TEST_F(StalledClientTest, ClosedConnectionLetsGoOfItsSocketAndParkedRequests)
{
    ASSERT_NO_FATAL_FAILURE(SendUntilStalled());
    // A request without a verb: the gateway ends the client's connection, whose sends wait.
    ASSERT_TRUE(m_session.client->SendPost("NO_VERB=1\n"));

    // The socket goes after a few seconds; the requests parked for it are then answered
    // (the session is gone) and the control is read again.
    ULONGLONG deadline = GetTickCount64() + CLOSE_SEND_LIMIT_MS + 15000;
    bool probed = false, acknowledged = false;
    while (!acknowledged && GetTickCount64() < deadline) {
        if (!m_rest.empty()) {
            int count = send(m_session.control->Socket(), m_rest.data(), (int)m_rest.size(), 0);
            if (count > 0)
                m_rest.erase(0, count);
        } else if (!probed) {
            u_long blocking = 0;
            ioctlsocket(m_session.control->Socket(), FIONBIO, &blocking);
            probed = m_session.control->SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=0"}));
        }
        WireMessage message = m_session.control->Next(100);
        if (message.ok())
            acknowledged = message.raw == Reply("CMD=ACK\n");
    }
    EXPECT_TRUE(acknowledged) << "the requests parked for the closed client were never answered";
}

// (CMPI setting, CMPI announced)
class CmpiLimitTest : public RelayFixture, public testing::WithParamInterface<std::pair<const char*, int>> {
protected:
    void BeforeStart() override
    {
        RelayFixture::BeforeStart();
        SetSettingForStart("Gateway\\CMPI", GetParam().first);
    }
};

TEST_P(CmpiLimitTest, OpenReplyAnnouncesTheClampedInterval)
{
    EXPECT_EQ(GetParam().second, ExpectedCmpi());
    PeerPtr client = NewPeer();
    client->SendPost(OpenBody({"CLIENT_NAME=far-away"}));
    WireMessage reply = client->Next();
    EXPECT_EQ("OPEN_REPLY", reply.Cmd()) << testing::PrintToString(reply);
    EXPECT_EQ(std::to_string(GetParam().second), reply.Field("CMPI"));
}

INSTANTIATE_TEST_SUITE_P(Settings, CmpiLimitTest,
                         testing::Values(std::make_pair("3", 5), std::make_pair("99999999", 2147483),
                                         std::make_pair("2000000000", 2147483)));

}  // namespace
