// The relay fixture: a gateway with the test's keys, and scripted clients and controls
// (WirePeer) attached to it and to each other in sessions.
#pragma once

#include "GatehubFixture.h"
#include "WirePeer.h"

// One relayed session: its two ends and its id.
struct Session {
    PeerPtr client;
    PeerPtr control;
    unsigned id = 0;
    std::string clientName;
    std::string controlAddress;  // the CONTROL_ADDR of the client's CONNECT
};

// A gateway with two keys of its own: m_key for most peers, m_otherKey for a second domain.
class RelayFixture : public GatehubFixture {
protected:
    void BeforeStart() override
    {
        m_key = AddKey();
        m_otherKey = AddKey();
    }

    PeerPtr NewPeer(int receiveBuffer = 0)
    {
        PeerPtr peer(new WirePeer(m_port, receiveBuffer));
        EXPECT_TRUE(peer->IsConnected());
        return peer;
    }

    // The verb's body: the given lines after CMD, and the key unless a line sets GSK.
    std::string RequestBody(const char* verb, std::initializer_list<std::string> lines, const TestKey* key = nullptr)
    {
        std::string body = std::string("CMD=") + verb + "\n";
        bool hasKey = false;
        for (const std::string& line : lines) {
            body += line + "\n";
            hasKey = hasKey || line.compare(0, 4, "GSK=") == 0;
        }
        if (!hasKey)
            body += "GSK=" + (key ? *key : m_key).digest + "\n";
        return body;
    }

    // The OPEN body of a client.
    std::string OpenBody(std::initializer_list<std::string> lines, const TestKey* key = nullptr)
    {
        return RequestBody("OPEN", lines, key);
    }

    // A client attached with OPEN; the test fails unless the gateway accepted it.
    PeerPtr OpenClient(std::initializer_list<std::string> lines, const TestKey* key = nullptr)
    {
        PeerPtr peer = NewPeer();
        peer->SendPost(OpenBody(lines, key));
        WireMessage reply = peer->Next();
        EXPECT_EQ("OPEN_REPLY", reply.Cmd()) << testing::PrintToString(reply);
        EXPECT_EQ("0", reply.Field("RESULT")) << testing::PrintToString(reply);
        return peer;
    }

    // The browse reply pages of one request, up to the page with MORE=0, each also added to
    // sequence when given. Stops at any other verb, and after 200 pages of a list that
    // does not end.
    std::vector<WireMessage> Browse(WirePeer& peer, std::initializer_list<std::string> lines,
                                    const TestKey* key = nullptr, WireSequence* sequence = nullptr)
    {
        std::string body = "CMD=CTL_BROWSE\nGSK=" + (key ? *key : m_key).digest + "\n";
        for (const std::string& line : lines)
            body += line + "\n";
        peer.SendPost(body);
        WireSequence pieces;
        if (!sequence)
            sequence = &pieces;
        std::vector<WireMessage> pages;
        for (;;) {
            WireMessage page = peer.Next();
            pages.push_back(page);
            if (page.Cmd() != "BROWSE_REPLY" || sequence->Add(page.Frame()) || pages.size() > 200)
                break;
        }
        return pages;
    }

    // The CLIENT_NAME of every record of a browse, in order.
    std::vector<std::string> BrowseNames(std::initializer_list<std::string> lines, const TestKey* key = nullptr)
    {
        PeerPtr control = NewPeer();
        WireSequence sequence;
        for (const WireMessage& page : Browse(*control, lines, key, &sequence))
            EXPECT_EQ("BROWSE_REPLY", page.Cmd()) << testing::PrintToString(page);
        return sequence.Values("CLIENT_NAME");
    }

    // The CTL_CONNECT body of a control.
    std::string ConnectBody(std::initializer_list<std::string> lines, const TestKey* key = nullptr)
    {
        return RequestBody("CTL_CONNECT", lines, key);
    }

    // The CONNECT that a client receives for a control on this machine.
    static std::string ExpectedConnect(unsigned id, const std::string& controlName)
    {
        return Reply("CMD=CONNECT\nCONNECTION_ID=" + std::to_string(id) + "\nCONTROL_NAME=" + controlName +
                     "\nCONTROL_ADDR=127.0.0.1\n");
    }

    // The OPEN lines of a session's client: a name of its own, so that a client of an
    // earlier session that is still going away is never the one found.
    std::string SessionClientOpen(Session& session, const std::string& version)
    {
        if (session.clientName.empty())
            session.clientName = "RELAY-CLIENT-" + std::to_string(++m_sessionCount);
        return "CLIENT_NAME=" + session.clientName + "\nCLIENT_ADDR=10.20.30.40\nPROTOCOL_VER=" + version;
    }

    // A session between a client and a new control, through CTL_CONNECT, CONNECT, ACK,
    // CONNECT_REPLY; connected unless stopped before the client's reply. A client that the
    // session already holds must have been attached with SessionClientOpen.
    void EstablishSession(Session& session, const std::string& clientVersion, const std::string& controlVersion,
                          bool connected = true)
    {
        if (!session.client)
            session.client = OpenClient({SessionClientOpen(session, clientVersion)});
        ASSERT_FALSE(HasFailure());
        session.control = NewPeer();
        session.control->SendPost(ConnectBody(
            {"CONTROL_NAME=relay-control", "CLIENT_NAME=" + session.clientName, "PROTOCOL_VER=" + controlVersion}));
        WireMessage connect = session.client->Expect("CONNECT");
        ASSERT_EQ("CONNECT", connect.Cmd());
        session.id = connect.Number("CONNECTION_ID");
        session.controlAddress = connect.Field("CONTROL_ADDR");
        ASSERT_NE(0u, session.id);
        ASSERT_EQ(Reply("CMD=ACK\n"), session.control->Next().raw);
        if (!connected)
            return;
        session.client->SendPost(Body({"CMD=CONNECT_REPLY", "CONNECTION_ID=" + std::to_string(session.id), "RESULT=0",
                                       "CLIENT_NAME=" + session.clientName}));
        WireMessage reply = session.control->Expect("CONNECT_REPLY");
        ASSERT_EQ(std::to_string(session.id), reply.Field("CONNECTION_ID"));
    }

    // A 1.1 session whose sockets fill after a few messages: the client reads through a
    // 4 KB window and the control sends through an 8 KB buffer. For tests of what the
    // gateway does when a peer stops reading.
    void EstablishNarrowSession(Session& session)
    {
        session.client = NewPeer(4096);
        session.client->SendPost(OpenBody({SessionClientOpen(session, "1.1")}));
        ASSERT_EQ("0", session.client->Expect("OPEN_REPLY").Field("RESULT"));
        ASSERT_NO_FATAL_FAILURE(EstablishSession(session, "1.1", "1.1"));
        int sendBuffer = 8192;
        setsockopt(session.control->Socket(), SOL_SOCKET, SO_SNDBUF, (const char*)&sendBuffer, sizeof sendBuffer);
    }

    TestKey m_key;
    TestKey m_otherKey;
    int m_sessionCount = 0;
};
