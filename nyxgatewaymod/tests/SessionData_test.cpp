// Session data through the real gateway: NC_DATA between 1.0 peers (POST form, base-64
// variant) and 1.1 peers (raw blocks, yEnc), the end of a session by HANGUP, by bad data or
// by a lost socket, and the flow control that parks a fast sender for a slow receiver.
#include "RelayFixture.h"

#include <algorithm>
#include <tuple>

namespace {

// Every byte value, the ones yEnc escapes among them.
std::string AllBytes()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += (char)((i * 37 + 11) & 0xFF);
    return bytes;
}

// Session data of a peer of the given version.
void SendData(WirePeer& from, const std::string& version, unsigned id, unsigned seq, unsigned crc, int length,
              const std::string& bytes)
{
    if (version == "1.1")
        from.SendRaw(DataBlock(id, seq, crc, length, YEncText(bytes)));
    else
        from.SendPost(DataPostBody(id, seq, crc, length, UUText(bytes)));
}

// The same data as a peer of the given version receives it.
std::string ReceivedData(const std::string& version, unsigned id, unsigned seq, unsigned crc, int length,
                         const std::string& bytes)
{
    if (version == "1.1")
        return ExpectedDataBlock(id, seq, crc, length, YEncText(bytes));
    return ExpectedDataPost(id, seq, crc, length, UUText(bytes));
}

std::string Hangup(unsigned id)
{
    return Reply("CMD=HANGUP\nCONNECTION_ID=" + std::to_string(id) + "\n");
}

const char REFUSED_CONNECT_1_0[] = "CMD=CONNECT_REPLY\nCONNECTION_ID=0\nRESULT=6\nCLIENT_NAME=\nPROTOCOL_VER=1.0\n";

class SessionDataTest : public RelayFixture {};

// (control version, client version)
class SessionDataVersionsTest : public SessionDataTest,
                                public testing::WithParamInterface<std::tuple<const char*, const char*>> {};

TEST_P(SessionDataVersionsTest, DataIsReEncodedForTheReceiversVersion)
{
    const std::string controlVersion = std::get<0>(GetParam());
    const std::string clientVersion = std::get<1>(GetParam());
    Session session;
    ASSERT_NO_FATAL_FAILURE(EstablishSession(session, clientVersion, controlVersion));
    const std::string bytes = AllBytes();
    const std::string shortBytes("\x00\x01=.\r\n\tend", 10);

    // Sequence, checksum (never verified) and length travel unchanged.
    SendData(*session.control, controlVersion, session.id, 7, 4000000000u, (int)bytes.size(), bytes);
    EXPECT_EQ(ReceivedData(clientVersion, session.id, 7, 4000000000u, (int)bytes.size(), bytes),
              session.client->Next().raw);
    SendData(*session.client, clientVersion, session.id, 8, 12345, (int)shortBytes.size(), shortBytes);
    EXPECT_EQ(ReceivedData(controlVersion, session.id, 8, 12345, (int)shortBytes.size(), shortBytes),
              session.control->Next().raw);
    SendData(*session.client, clientVersion, session.id, 4294967295u, 0, (int)bytes.size(), bytes);
    EXPECT_EQ(ReceivedData(controlVersion, session.id, 4294967295u, 0, (int)bytes.size(), bytes),
              session.control->Next().raw);
}

std::string VersionPairName(const testing::TestParamInfo<std::tuple<const char*, const char*>>& info)
{
    std::string name = std::string("Control") + std::get<0>(info.param) + "Client" + std::get<1>(info.param);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(VersionPairs, SessionDataVersionsTest,
                         testing::Values(std::make_tuple("1.0", "1.0"), std::make_tuple("1.0", "1.1"),
                                         std::make_tuple("1.1", "1.0"), std::make_tuple("1.1", "1.1")),
                         VersionPairName);

TEST_F(SessionDataTest, DataBetweenPeersOfOneVersionIsForwardedByteForByte)
{
    for (const char* version : {"1.0", "1.1"}) {
        SCOPED_TRACE(version);
        Session session;
        ASSERT_NO_FATAL_FAILURE(EstablishSession(session, version, version));
        // Texts that no encoder of ours would write: the gateway does not look inside.
        const std::string text = std::string(version) == "1.1" ? "=A=B..plain=" : "not(base)64!?";
        if (std::string(version) == "1.1")
            session.control->SendRaw(DataBlock(session.id, 1, 2, 99, text));
        else
            session.control->SendPost(DataPostBody(session.id, 1, 2, 99, text));
        std::string expected = std::string(version) == "1.1" ? ExpectedDataBlock(session.id, 1, 2, 99, text)
                                                             : ExpectedDataPost(session.id, 1, 2, 99, text);
        EXPECT_EQ(expected, session.client->Next().raw);
        session.client->Drop();
        EXPECT_EQ(Hangup(session.id), session.control->Next().raw);
    }
}

TEST_F(SessionDataTest, LengthFieldLimitsTheBytesReEncoded)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(EstablishSession(session, "1.1", "1.0"));
    const std::string bytes = AllBytes().substr(0, 30);
    // Escaped bytes only: the yEnc text is twice as long and the message outgrows 2048 bytes.
    const std::string escaped(1000, (char)214);
    struct Case {
        std::string bytes;
        int length;
        std::string encoded;  // the bytes that the receiver gets
        bool backToo;         // small enough in yEnc for a request from the client
    };
    // clang-format off
    const Case cases[] = {
        {bytes, 30, bytes, true},
        {bytes, 10, bytes.substr(0, 10), true},
        {bytes, 100, bytes, true},  // never more than the data holds
        {escaped, 1000, escaped, false},
    };
    // clang-format on
    unsigned seq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ++seq;
        session.control->SendPost(DataPostBody(session.id, seq, 99, c.length, UUText(c.bytes)));
        WireMessage received = session.client->Next();
        EXPECT_EQ(ExpectedDataBlock(session.id, seq, 99, c.length, YEncText(c.encoded)), received.raw);
        EXPECT_EQ(c.encoded, YEncBytes(received.Field("DATA")));
        if (!c.backToo)
            continue;
        session.client->SendRaw(DataBlock(session.id, seq, 98, c.length, YEncText(c.bytes)));
        received = session.control->Next();
        EXPECT_EQ(ExpectedDataPost(session.id, seq, 98, c.length, UUText(c.encoded)), received.raw);
        EXPECT_EQ(c.encoded, UUBytes(received.Field("NC_DATA")).substr(0, c.encoded.size()));
    }
}

TEST_F(SessionDataTest, DataForNoSessionIsAnsweredWithHangup)
{
    PeerPtr client = OpenClient({"CLIENT_NAME=lonely", "PROTOCOL_VER=1.1"});
    PeerPtr bare = NewPeer();
    for (WirePeer* peer : {client.get(), bare.get()}) {
        peer->SendPost(DataPostBody(777, 1, 1, 3, UUText("abc")));
        EXPECT_EQ(Hangup(777), peer->Next().raw);
        peer->SendRaw(DataBlock(4000000001u, 1, 1, 3, YEncText("abc")));
        EXPECT_EQ(Hangup(4000000001u), peer->Next().raw);
        // Session 0 is never valid and gets no answer.
        peer->SendPost(DataPostBody(0, 1, 1, 3, UUText("abc")));
        peer->SendRaw(DataBlock(0, 1, 1, 3, YEncText("abc")));
        EXPECT_TRUE(peer->NothingPending());
    }
}

TEST_F(SessionDataTest, DataWithoutDataEndsTheSessionAtBothEnds)
{
    struct Case {
        bool connected;
        bool fromClient;
        bool raw;
    };
    const Case cases[] = {
        {true, false, false}, {true, true, true}, {true, true, false}, {false, false, true}, {false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.connected << " from client " << c.fromClient << " raw "
                                        << c.raw);
        Session session;
        ASSERT_NO_FATAL_FAILURE(EstablishSession(session, "1.1", "1.0", c.connected));
        WirePeer& sender = c.fromClient ? *session.client : *session.control;
        std::string fields = "SEQ=5\nCRC=6\nLEN=7\n";
        if (c.raw) {
            std::string body = "CID=" + std::to_string(session.id) + "\n" + fields;
            sender.SendRaw("NC_DATA\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        } else {
            sender.SendPost("CMD=NC_DATA\nCONNECTION_ID=" + std::to_string(session.id) + "\nNC_SEQNO=5\n");
        }
        EXPECT_EQ(Hangup(session.id), session.client->Next().raw);
        EXPECT_EQ(c.connected ? Hangup(session.id) : Reply(REFUSED_CONNECT_1_0), session.control->Next().raw);
        // The session is gone; both connections stay.
        SendData(*session.control, "1.0", session.id, 1, 1, 2, "ok");
        EXPECT_EQ(Hangup(session.id), session.control->Next().raw);
        EXPECT_TRUE(session.client->NothingPending());
        session.client->Drop();
    }
}

// A peer that streams writes several blocks and a request at once, more than one receive
// buffer: each block reaches the other end as it would alone, in order, and the HANGUP
// behind them comes after the last. The blocks' headers end in CR LF and in LF by turns,
// so each block's own header end is the one taken, whichever form comes later.
TEST_F(SessionDataTest, BlocksAndARequestInOneWriteArriveWholeAndInOrder)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(EstablishSession(session, "1.1", "1.1"));
    const std::string bytes = AllBytes() + AllBytes() + AllBytes() + AllBytes() + AllBytes();
    std::string stream;
    for (unsigned seq = 1; seq <= 6; ++seq)
        stream += seq % 2 ? DataBlock(session.id, seq, seq, (int)bytes.size(), YEncText(bytes))
                          : ExpectedDataBlock(session.id, seq, seq, (int)bytes.size(), YEncText(bytes));
    stream += WirePost(Body({"CMD=HANGUP", "CONNECTION_ID=" + std::to_string(session.id)}));
    ASSERT_TRUE(session.control->SendRaw(stream));
    for (unsigned seq = 1; seq <= 6; ++seq)
        EXPECT_EQ(ExpectedDataBlock(session.id, seq, seq, (int)bytes.size(), YEncText(bytes)),
                  session.client->Next().raw)
            << "block " << seq;
    EXPECT_EQ(Reply("CMD=ACK\n"), session.control->Next().raw);
    EXPECT_EQ(Hangup(session.id), session.client->Next().raw);
}

TEST_F(SessionDataTest, DataOrHangupFromAThirdConnectionChangesNothing)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(EstablishSession(session, "1.0", "1.0"));
    PeerPtr otherClient = OpenClient({"CLIENT_NAME=bystander"});
    PeerPtr bare = NewPeer();
    for (WirePeer* third : {otherClient.get(), bare.get()}) {
        third->SendPost(DataPostBody(session.id, 1, 1, 5, UUText("intru")));
        third->SendPost(Body({"CMD=NC_DATA", "CONNECTION_ID=" + std::to_string(session.id)}));  // no data
        EXPECT_TRUE(third->NothingPending());
        third->SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=" + std::to_string(session.id)}));
        EXPECT_EQ(Reply("CMD=ACK\n"), third->Next().raw);
    }
    EXPECT_TRUE(session.client->NothingPending());
    EXPECT_TRUE(session.control->NothingPending());
    SendData(*session.control, "1.0", session.id, 2, 3, 4, "live");
    EXPECT_EQ(ReceivedData("1.0", session.id, 2, 3, 4, "live"), session.client->Next().raw);
}

TEST_F(SessionDataTest, HangupIsAcknowledgedAndTellsTheOtherEnd)
{
    struct Case {
        bool connected;
        bool fromClient;
    };
    const Case cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.connected << " from client " << c.fromClient);
        Session session;
        ASSERT_NO_FATAL_FAILURE(EstablishSession(session, "1.0", "1.1", c.connected));
        WirePeer& sender = c.fromClient ? *session.client : *session.control;
        WirePeer& other = c.fromClient ? *session.control : *session.client;
        sender.SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=" + std::to_string(session.id)}));
        EXPECT_EQ(Reply("CMD=ACK\n"), sender.Next().raw);
        EXPECT_EQ(Hangup(session.id), other.Next().raw);
        // Gone for both ends; a hang-up of a session that is gone is acknowledged only.
        sender.SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=" + std::to_string(session.id)}));
        EXPECT_EQ(Reply("CMD=ACK\n"), sender.Next().raw);
        SendData(other, c.fromClient ? "1.1" : "1.0", session.id, 1, 1, 2, "no");
        EXPECT_EQ(Hangup(session.id), other.Next().raw);
        EXPECT_TRUE(sender.NothingPending());
        session.client->Drop();
    }
}

TEST_F(SessionDataTest, LostSocketEndsTheSessionAndTellsTheOtherEnd)
{
    struct Case {
        bool connected;
        bool clientLost;
    };
    const Case cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.connected << " client lost " << c.clientLost);
        Session session;
        ASSERT_NO_FATAL_FAILURE(EstablishSession(session, "1.1", "1.0", c.connected));
        if (c.clientLost) {
            session.client->Drop();
            // While connecting the control learns it from a refused CONNECT_REPLY.
            EXPECT_EQ(c.connected ? Hangup(session.id) : Reply(REFUSED_CONNECT_1_0), session.control->Next().raw);
            EXPECT_TRUE(session.control->NothingPending());
        } else {
            session.control->Drop();
            EXPECT_EQ(Hangup(session.id), session.client->Next().raw);
            EXPECT_TRUE(session.client->NothingPending());
            session.client->Drop();
        }
    }
}

// A 1.1 control that sends session data to a 1.1 client that does not read.
class FlowControlTest : public SessionDataTest {
protected:
    static const int kDataBytes = 1400;
    static const size_t kMaxFlood = 48u << 20;  // far beyond what the sockets buffer

    void SetUp() override
    {
        SessionDataTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(EstablishNarrowSession(m_session));
    }

    static std::string Payload(unsigned seq)
    {
        std::string bytes(kDataBytes, '\0');
        for (int i = 0; i < kDataBytes; ++i)
            bytes[i] = (char)((seq * 131 + i * 7) & 0xFF);
        return bytes;
    }

    std::string DataRequest(unsigned seq) const
    {
        return DataBlock(m_session.id, seq, seq * 3, kDataBytes, YEncText(Payload(seq)));
    }

    void SetBlocking(bool blocking)
    {
        u_long nonBlocking = blocking ? 0 : 1;
        ioctlsocket(m_session.control->Socket(), FIONBIO, &nonBlocking);
    }

    // Sends data from the control until the gateway stops taking it: a send that cannot go
    // on and a socket that does not become writable again for a few seconds.
    void FloodUntilParked()
    {
        SetBlocking(false);
        size_t total = 0;
        while (total < kMaxFlood) {
            if (m_outgoing.empty())
                m_outgoing = DataRequest(++m_generated);
            int count = send(m_session.control->Socket(), m_outgoing.data(), (int)m_outgoing.size(), 0);
            if (count > 0) {
                m_outgoing.erase(0, count);
                total += count;
                continue;
            }
            ASSERT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(m_session.control->Socket(), &writable);
            timeval wait = {4, 0};
            if (select(0, NULL, &writable, NULL, &wait) == 0)
                return;  // parked
        }
        FAIL() << "the gateway kept reading " << total << " bytes for a client that reads nothing";
    }

    // Sends what is left of a message cut by the full socket, without blocking.
    void FlushSome()
    {
        if (m_outgoing.empty())
            return;
        int count = send(m_session.control->Socket(), m_outgoing.data(), (int)m_outgoing.size(), 0);
        if (count > 0)
            m_outgoing.erase(0, count);
    }

    Session m_session;
    std::string m_outgoing;  // the rest of the message being sent
    unsigned m_generated = 0;
};

TEST_F(FlowControlTest, ParkedDataArrivesCompleteAndInOrderOnceTheClientReads)
{
    ASSERT_NO_FATAL_FAILURE(FloodUntilParked());
    ASSERT_GT(m_generated, 6u);

    unsigned received = 0;
    while (received < m_generated) {
        FlushSome();
        WireMessage message = m_session.client->Next(m_outgoing.empty() ? kReplyWaitMs : 50);
        if (!message.ok()) {
            if (m_outgoing.empty())
                break;
            continue;
        }
        unsigned seq = received + 1;
        if (message.raw != ExpectedDataBlock(m_session.id, seq, seq * 3, kDataBytes, YEncText(Payload(seq)))) {
            ADD_FAILURE() << "message " << seq << " of " << m_generated << ": " << testing::PrintToString(message);
            break;
        }
        ++received;
    }
    EXPECT_EQ(m_generated, received);
    SetBlocking(true);
    EXPECT_TRUE(m_session.control->NothingPending());
    EXPECT_TRUE(m_session.client->NothingPending());
}

TEST_F(FlowControlTest, ParkedDataForALostClientIsAnsweredWithHangup)
{
    ASSERT_NO_FATAL_FAILURE(FloodUntilParked());
    m_session.client->Drop();

    // The session's end and every request still on its way are answered with HANGUP.
    int hangups = 0;
    bool probed = false;
    for (;;) {
        FlushSome();
        if (m_outgoing.empty() && !probed) {
            SetBlocking(true);
            m_session.control->SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=0"}));
            probed = true;
        }
        WireMessage message = m_session.control->Next(probed ? kReplyWaitMs : 50);
        if (!message.ok()) {
            if (probed) {
                ADD_FAILURE() << testing::PrintToString(message);
                break;
            }
            continue;
        }
        if (message.raw == Reply("CMD=ACK\n"))
            break;
        ASSERT_EQ(Hangup(m_session.id), message.raw) << "after " << hangups << " hang-ups";
        ++hangups;
    }
    EXPECT_GE(hangups, 1);
    EXPECT_TRUE(probed);
}

}  // namespace
