// The verbs of remote-control clients against the real gateway: attaching with OPEN, STATUS,
// POLL, CLOSE, answering a control with CONNECT_REPLY, and the session counts that a
// control asks for with CTL_CLIENT_STATUS.
#include "RelayFixture.h"

namespace {

// Each test plays a remote client, and where needed a control, through WirePeer connections. It
// sends a request body, then compares the answer with text composed here, mostly byte for byte, so
// the order of the reply lines matters as much as their values. Where silence is the expected
// result, NothingPending asserts it, and ClosesWithNothingMore asserts the end of a connection.
// State that has no reply of its own, such as a user name or a number of sessions, is read back
// through a second connection that browses or asks for CTL_CLIENT_STATUS.
class RelayClientTest : public RelayFixture {
protected:
    // Composes the one OPEN_REPLY that a test accepts. A reason of 0 and a null version leave
    // their lines out: (928, 0, 0, "1.1") ends in RESULT=0 and PROTOCOL_VER=1.1, while (928, -1,
    // 1, nullptr) ends in RESULT=-1 and FAILED_REASON=1.
    std::string OpenReply(int maxPacket, int result, int reason, const char* version) const
    {
        std::string body = "CMD=OPEN_REPLY\nSERVER_VERSION=1.0.1\nMAXPACKET=" + std::to_string(maxPacket) +
                           "\nCMPI=" + std::to_string(ExpectedCmpi()) + "\nRESULT=" + std::to_string(result) + "\n";
        if (reason != 0)
            body += "FAILED_REASON=" + std::to_string(reason) + "\n";
        if (version)
            body += std::string("PROTOCOL_VER=") + version + "\n";
        return Reply(body);
    }

    // The argument is a whole line, so the same helper composes an answer with CONNECTION_COUNT=2
    // and a failure with FAILED_REASON=5.
    static std::string Status(const std::string& count) { return Reply("CMD=CLIENT_STATUS\n" + count + "\n"); }

    // Asks for the sessions of the client with that MAC and address, as a control would.
    WireMessage ClientStatus(WirePeer& control, const std::string& mac, const std::string& address,
                             const std::string& gsk)
    {
        // The address and MAC lines are sent even when their value is empty, so "" in a test
        // stands for an empty field, not an absent one.
        control.SendPost(Body({"CMD=CTL_CLIENT_STATUS", "CONTROL_NAME=counter", "CLIENT_IP_ADDRESS=" + address,
                               "MACADDRESS=" + mac, "GSK=" + gsk}));
        return control.Next();
    }
};

TEST_F(RelayClientTest, OpenIsAcceptedWithTheNegotiatedVersion)
{
    // The lines follow the key in an otherwise minimal OPEN. Without them the reply carries 928
    // and 1.0; a MAXPACKET of 4096 is echoed, a version of 1.7 is lowered to 1.1, and of two
    // version lines the second decides.
    struct Case {
        std::vector<std::string> lines;
        int maxPacket;
        const char* version;
    };
    // clang-format off
    const Case cases[] = {
        {{}, 928, "1.0"},
        {{"PROTOCOL_VER=1.0"}, 928, "1.0"},
        {{"PROTOCOL_VER=1.1"}, 928, "1.1"},
        {{"PROTOCOL_VER=1.7"}, 928, "1.1"},  // above the gateway's own: the gateway's
        {{"PROTOCOL_VER=1.0", "PROTOCOL_VER=1.1"}, 928, "1.1"},
        {{"MAXPACKET=4096", "CLIENT_NAME=pc7", "CLIENT_VERSION=9.1", "CMPI=30"}, 4096, "1.0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string body = "CMD=OPEN\nGSK=" + m_key.digest + "\n";
        for (const std::string& line : c.lines)
            body += line + "\n";
        SCOPED_TRACE(body);
        // A fresh connection per case is required, since a second OPEN on an attached one is
        // ignored and would get no reply.
        PeerPtr client = NewPeer();
        client->SendPost(body);
        EXPECT_EQ(OpenReply(c.maxPacket, 0, 0, c.version), client->Next().raw);
        EXPECT_TRUE(client->NothingPending());
    }
}

TEST_F(RelayClientTest, OpenWithARefusedKeyIsAnsweredThenClosed)
{
    // Swaps the case of each letter and keeps digits, as "aB3" would become "Ab3". The case
    // differs from the accepted key only if the digest has a letter. The casts keep the arguments
    // within the range that the ctype functions accept.
    std::string flipped = m_key.digest;
    for (char& c : flipped)
        c = (char)(isupper((unsigned char)c) ? tolower((unsigned char)c) : toupper((unsigned char)c));
    const std::string bodies[] = {
        "CMD=OPEN\nCLIENT_NAME=nokey\n",
        "CMD=OPEN\nGSK=\n",
        "CMD=OPEN\nGSK=abc\n",
        "CMD=OPEN\nGSK=" + DigestOf(RandomText(12).c_str()) + "\n",  // a key of no gateway
        "CMD=OPEN\nGSK=" + flipped + "\n",                           // digests compare exactly
        "CMD=OPEN\nGSK=" + m_key.text + "\n",                        // the text, not its digest
        "GSK=" + m_key.digest + "\nCMD=OPEN\nMAXPACKET=500\n",       // fields before CMD are not read
        "CMD=OPEN\nGSK=" + m_key.digest + "\nGSK=\n",                // the last value counts
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        PeerPtr client = NewPeer();
        client->SendPost(body);
        // A refusal echoes MAXPACKET too. In the body with 500 the GSK stands before CMD and is
        // skipped, but MAXPACKET stands after it and is read, so the reply says 500; the other
        // bodies get 928.
        int maxPacket = body.find("MAXPACKET=500") != std::string::npos ? 500 : 928;
        EXPECT_EQ(OpenReply(maxPacket, -1, 1, nullptr), client->Next().raw);
        EXPECT_TRUE(client->ClosesWithNothingMore());
    }
}

TEST_F(RelayClientTest, OpenChecksTheAppType)
{
    // Only 0 and 256 are accepted among the values tried. 257 shows that the number is compared as
    // a whole, not for containing 256, and 256 followed by 1 shows that the last line counts.
    struct Case {
        std::string body;
        int reason;  // 0 accepted
    };
    const std::string gsk = "GSK=" + m_key.digest + "\n";
    // clang-format off
    const Case cases[] = {
        {"CMD=OPEN\n" + gsk + "APPTYPE=0\n", 0},
        {"CMD=OPEN\n" + gsk + "APPTYPE=256\n", 0},
        {"CMD=OPEN\n" + gsk + "APPTYPE=1\n", 7},
        {"CMD=OPEN\n" + gsk + "APPTYPE=-1\n", 7},
        {"CMD=OPEN\n" + gsk + "APPTYPE=257\n", 7},
        {"CMD=OPEN\n" + gsk + "APPTYPE=256\nAPPTYPE=1\n", 7},
        {"APPTYPE=1\nCMD=OPEN\n" + gsk, 0},        // before CMD: as if absent
        {"CMD=OPEN\nGSK=nokey123456\nAPPTYPE=1\n", 1},  // the key is checked first
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        PeerPtr client = NewPeer();
        client->SendPost(c.body);
        // The two outcomes differ in what follows the reply: an accepted client stays connected
        // and hears nothing more, a refused one is disconnected.
        if (c.reason == 0) {
            EXPECT_EQ(OpenReply(928, 0, 0, "1.0"), client->Next().raw);
            EXPECT_TRUE(client->NothingPending());
        } else {
            EXPECT_EQ(OpenReply(928, -1, c.reason, nullptr), client->Next().raw);
            EXPECT_TRUE(client->ClosesWithNothingMore());
        }
    }
}

TEST_F(RelayClientTest, SecondOpenOnAnAttachedConnectionIsIgnored)
{
    PeerPtr client = OpenClient({"CLIENT_NAME=first", "CLIENT_ADDR=10.1.1.1", "PROTOCOL_VER=1.0"});
    // Name, address and version all differ from the first OPEN. The browse below would reveal a
    // changed name, and the form of the forwarded data would reveal a changed version.
    client->SendPost(OpenBody({"CLIENT_NAME=second", "CLIENT_ADDR=10.1.1.2", "PROTOCOL_VER=1.1"}));
    EXPECT_TRUE(client->NothingPending());
    EXPECT_EQ(std::vector<std::string>{"FIRST"}, BrowseNames({}));

    // The first OPEN's version stays: a control's session data reaches it in the POST form.
    PeerPtr control = NewPeer();
    control->SendPost(ConnectBody({"CONTROL_NAME=ctl", "CLIENT_NAME=first"}));
    WireMessage connect = client->Expect("CONNECT");
    EXPECT_EQ(Reply("CMD=ACK\n"), control->Next().raw);
    unsigned id = connect.Number("CONNECTION_ID");
    // No CONNECT_REPLY has been sent for this session, yet its data is forwarded. The numbers 1, 2
    // and 3 are distinct so that exchanged fields would show in the comparison.
    control->SendPost(DataPostBody(id, 1, 2, 3, UUText("abc")));
    EXPECT_EQ(ExpectedDataPost(id, 1, 2, 3, UUText("abc")), client->Next().raw);
}

TEST_F(RelayClientTest, StatusSetsTheUserAndTheHelpFlagOfAClientOnly)
{
    // STATUS before OPEN is ignored, fields included.
    PeerPtr early = NewPeer();
    early->SendPost(Body({"CMD=STATUS", "USERNAME=mallory", "REQUESTING_HELP=1"}));
    EXPECT_TRUE(early->NothingPending());
    // OPEN still succeeds on the connection that sent the early STATUS. Whether that user name was
    // kept is settled further down, where EARLY must be listed among the clients without a user.
    early->SendPost(OpenBody({"CLIENT_NAME=early"}));
    EXPECT_EQ("0", early->Expect("OPEN_REPLY").Field("RESULT"));

    PeerPtr client = OpenClient({"CLIENT_NAME=helpme"});
    client->SendPost(Body({"CMD=STATUS", "USERNAME=alice", "REQUESTING_HELP=1"}));
    EXPECT_TRUE(client->NothingPending());

    PeerPtr control = NewPeer();
    std::vector<WireMessage> pages = Browse(*control, {"REQUSERNAME=1", "MATCH_NAME=alice"});
    // A fatal check, because the following lines index pages[0].
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ("HELPME", pages[0].Field("CLIENT_NAME"));
    EXPECT_EQ("alice", pages[0].Field("USER"));
    // EARLY had asked for help before its OPEN as well, so a list of HELPME alone shows that the
    // flag was dropped together with the user name.
    EXPECT_EQ(std::vector<std::string>{"HELPME"}, BrowseNames({"WANTSHELP=1"}));
    EXPECT_EQ(std::vector<std::string>{"EARLY"}, BrowseNames({"REQUSERNAME=1", "MATCH_NAME="}));

    // A later STATUS replaces both values: the help list becomes empty, and the client is now
    // found under bob. The browse spells it BOB because user names match in any letter case.
    client->SendPost(Body({"CMD=STATUS", "USERNAME=bob", "REQUESTING_HELP=0"}));
    EXPECT_TRUE(client->NothingPending());
    EXPECT_TRUE(BrowseNames({"WANTSHELP=1"}).empty());
    EXPECT_EQ(std::vector<std::string>{"HELPME"}, BrowseNames({"REQUSERNAME=1", "MATCH_NAME=BOB"}));
}

TEST_F(RelayClientTest, PollIsConsumedWithoutAReply)
{
    PeerPtr attached = OpenClient({"CLIENT_NAME=poller"});
    PeerPtr bare = NewPeer();
    // The loop borrows plain pointers; attached and bare keep ownership, so both connections
    // outlive it. Each sends all three spellings, which shows that neither the field name CMD nor
    // its value depends on letter case.
    for (WirePeer* peer : {attached.get(), bare.get()}) {
        for (const char* body : {"CMD=POLL\n", "cmd=poll\n", "CMD=Poll\nEXTRA=1\n"}) {
            SCOPED_TRACE(body);
            peer->SendPost(body);
            EXPECT_TRUE(peer->NothingPending());
        }
    }
}

TEST_F(RelayClientTest, CloseEndsEverySessionOfTheClientAndKeepsItsConnection)
{
    PeerPtr client = OpenClient({"CLIENT_NAME=closer", "CLIENT_ADDR=10.4.4.4", "MACADDRESS=A1B2C3D4E5F6"});
    PeerPtr connected = NewPeer();
    PeerPtr connecting = NewPeer();
    connected->SendPost(ConnectBody({"CONTROL_NAME=one", "CLIENT_NAME=closer"}));
    unsigned first = client->Expect("CONNECT").Number("CONNECTION_ID");
    EXPECT_EQ("ACK", connected->Next().Cmd());
    // This answer activates the first session, while the second below is left unanswered. CLOSE
    // therefore meets one session in each state, and each state has its own ending.
    client->SendPost(
        Body({"CMD=CONNECT_REPLY", "CONNECTION_ID=" + std::to_string(first), "RESULT=0", "CLIENT_NAME=CLOSER"}));
    EXPECT_EQ("CONNECT_REPLY", connected->Next().Cmd());
    connecting->SendPost(ConnectBody({"CONTROL_NAME=two", "CLIENT_NAME=closer"}));
    EXPECT_EQ("CONNECT", client->Next().Cmd());
    EXPECT_EQ("ACK", connecting->Next().Cmd());

    PeerPtr counter = NewPeer();
    // The count is 2 although only one session was answered, so a session still connecting counts
    // as well.
    EXPECT_EQ(Status("CONNECTION_COUNT=2"), ClientStatus(*counter, "A1B2C3D4E5F6", "", m_key.digest).raw);

    client->SendPost("CMD=CLOSE\n");
    // The active session ends for its control with HANGUP and its own id. The connecting one ends
    // as a refused connect, with id 0 and RESULT=6, because that control is still waiting for a
    // CONNECT_REPLY.
    EXPECT_EQ(Reply("CMD=HANGUP\nCONNECTION_ID=" + std::to_string(first) + "\n"), connected->Next().raw);
    EXPECT_EQ(Reply("CMD=CONNECT_REPLY\nCONNECTION_ID=0\nRESULT=6\nCLIENT_NAME=\nPROTOCOL_VER=1.0\n"),
              connecting->Next().raw);
    EXPECT_TRUE(client->NothingPending());
    // A count of 0 rather than FAILED_REASON=5 means that the client is still found: CLOSE took
    // its sessions, not its registration.
    EXPECT_EQ(Status("CONNECTION_COUNT=0"), ClientStatus(*counter, "A1B2C3D4E5F6", "", m_key.digest).raw);
    EXPECT_EQ(std::vector<std::string>{"CLOSER"}, BrowseNames({}));

    // CLOSE of a connection without a client changes nothing there either.
    PeerPtr bare = NewPeer();
    bare->SendPost("CMD=CLOSE\n");
    EXPECT_TRUE(bare->NothingPending());
}

TEST_F(RelayClientTest, ConnectReplyIsForwardedAndActivatesTheSessionWhateverItsResult)
{
    for (const char* result : {"0", "5"}) {
        SCOPED_TRACE(result);
        Session session;
        // The helper's fatal failures return only from the helper, so the macro is needed to stop
        // this test too. The two versions differ to show which one the forwarded reply carries:
        // 1.1, the second passed here.
        ASSERT_NO_FATAL_FAILURE(EstablishSession(session, "1.0", "1.1", false));
        std::string id = std::to_string(session.id);
        session.client->SendPost(Body({"CMD=CONNECT_REPLY", "CONNECTION_ID=" + id, std::string("RESULT=") + result,
                                       "CLIENT_NAME=Desk 7", "GSK=ignored"}));
        // The gateway composes the reply anew instead of passing the body on: the GSK line is gone
        // and PROTOCOL_VER has been added, while the client's name keeps its spelling.
        EXPECT_EQ(Reply("CMD=CONNECT_REPLY\nCONNECTION_ID=" + id + "\nRESULT=" + result +
                        "\nCLIENT_NAME=Desk 7\nPROTOCOL_VER=1.1\n"),
                  session.control->Next().raw);
        EXPECT_TRUE(session.client->NothingPending());

        // An active session ends with HANGUP; one still connecting would get CONNECT_REPLY.
        session.client->Drop();
        EXPECT_EQ(Reply("CMD=HANGUP\nCONNECTION_ID=" + id + "\n"), session.control->Next().raw);
    }
}

TEST_F(RelayClientTest, ConnectReplyOfNoSessionOrFromAnotherClientIsNotForwarded)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(EstablishSession(session, "1.0", "1.0", false));
    std::string id = std::to_string(session.id);

    // 4000000000 is above the signed 32-bit maximum of 2147483647 but fits an unsigned number. It
    // must come back unchanged in the HANGUP that tells the client that no such session exists.
    session.client->SendPost(Body({"CMD=CONNECT_REPLY", "CONNECTION_ID=4000000000", "RESULT=0"}));
    EXPECT_EQ(Reply("CMD=HANGUP\nCONNECTION_ID=4000000000\n"), session.client->Next().raw);
    // An id of 0 and a missing id get no HANGUP, unlike an unknown number. One check after both
    // sends covers the two.
    session.client->SendPost(Body({"CMD=CONNECT_REPLY", "CONNECTION_ID=0", "RESULT=0"}));
    session.client->SendPost(Body({"CMD=CONNECT_REPLY", "RESULT=0"}));
    EXPECT_TRUE(session.client->NothingPending());

    // Neither another client nor the control itself can answer for the session's client.
    PeerPtr intruder = OpenClient({"CLIENT_NAME=intruder"});
    for (WirePeer* sender : {intruder.get(), session.control.get()}) {
        sender->SendPost(Body({"CMD=CONNECT_REPLY", "CONNECTION_ID=" + id, "RESULT=0", "CLIENT_NAME=fake"}));
        EXPECT_TRUE(sender->NothingPending());
    }
    EXPECT_TRUE(session.control->NothingPending());

    // The rightful client can still answer, so the attempts above neither activated nor ended the
    // session. The name "real" also rules out a delayed forwarding of "fake".
    session.client->SendPost(Body({"CMD=CONNECT_REPLY", "CONNECTION_ID=" + id, "RESULT=0", "CLIENT_NAME=real"}));
    EXPECT_EQ(Reply("CMD=CONNECT_REPLY\nCONNECTION_ID=" + id + "\nRESULT=0\nCLIENT_NAME=real\nPROTOCOL_VER=1.0\n"),
              session.control->Next().raw);
}

TEST_F(RelayClientTest, BodyLineWithoutLineEndEndsTheConnection)
{
    const std::string gsk = "GSK=" + m_key.digest + "\n";
    struct Case {
        // Complete request bytes, sent without further framing. The declared length is right in
        // the NC_DATA case, where "CID=5", a line end and "SEQ=1" make 5 + 1 + 5 = 11, so the
        // missing final line end is the only defect.
        std::string request;
        bool attached;      // sent by an attached client
        std::string first;  // what the gateway sends before it closes
    };
    // clang-format off
    const Case cases[] = {
        {Post("CMD=OPEN\n" + gsk + "CLIENT_NAME=cut"), false, ""},
        {Post("CMD=STATUS\nUSERNAME=cut"), true, ""},
        {Post("CMD=CONNECT_REPLY\nCONNECTION_ID=5"), true, ""},
        {Post("CMD=HANGUP\nCONNECTION_ID=5"), false, Reply("CMD=ACK\n")},  // acknowledged first
        {Post("CMD=NC_DATA\nCONNECTION_ID=5"), false, ""},
        {"NC_DATA\r\nContent-length: 11\r\n\r\nCID=5\nSEQ=1", false, ""},
        {Post("CMD=CTL_BROWSE\n" + gsk + "CONTEXT=cut"), false, ""},
        {Post("CMD=CTL_CONNECT\n" + gsk + "CLIENT_NAME=cut"), false, ""},
        {Post("CMD=CTL_CANCEL_CONNECT\nCONTROL_NAME=cut"), false, ""},
        {Post("CMD=CTL_CLIENT_STATUS\n" + gsk + "MACADDRESS=cut"), false, ""},
        {Post("CMD=ADDDOMAIN\n" + gsk + "GUID=cut"), false, ""},
        {Post("CMD=REMOVEDOMAIN\n" + gsk + "GUID=cut"), false, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Each case loses its connection, so each needs a new peer. The attached ones can reuse
        // the name cutter.
        PeerPtr peer = c.attached ? OpenClient({"CLIENT_NAME=cutter"}) : NewPeer();
        peer->SendRaw(c.request);
        if (!c.first.empty()) {
            EXPECT_EQ(c.first, peer->Next().raw);
        }
        EXPECT_TRUE(peer->ClosesWithNothingMore());
    }
}

TEST_F(RelayClientTest, ClientStatusCountsTheSessionsOfTheClientFound)
{
    PeerPtr client = OpenClient({"CLIENT_NAME=counted", "CLIENT_ADDR=10.0.0.7", "MACADDRESS=A1B2C3D4E5F6"});
    // With an all-zero MAC this client can be found only through its address, which the table
    // below relies on.
    PeerPtr nullMac = OpenClient({"CLIENT_NAME=nullmac", "CLIENT_ADDR=10.0.0.8", "MACADDRESS=000000000000"});
    PeerPtr foreign =
        OpenClient({"CLIENT_NAME=foreign", "CLIENT_ADDR=10.0.0.9", "MACADDRESS=F1F2F3F4F5F6"}, &m_otherKey);
    PeerPtr counter = NewPeer();
    // Taken before there are sessions: a client that is found without sessions reports 0, which is
    // not the same as the FAILED_REASON=5 of a client that is not found.
    EXPECT_EQ(Status("CONNECTION_COUNT=0"), ClientStatus(*counter, "A1B2C3D4E5F6", "10.0.0.7", m_key.digest).raw);

    std::vector<PeerPtr> controls;
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        controls.push_back(NewPeer());
        // The two sessions come from separate controls and stay unanswered, so the expected count
        // of 2 consists of pending sessions.
        controls.back()->SendPost(ConnectBody({"CONTROL_NAME=ctl" + std::to_string(i), "CLIENT_NAME=counted"}));
        ids.push_back(client->Expect("CONNECT").Field("CONNECTION_ID"));
        EXPECT_EQ("ACK", controls.back()->Next().Cmd());
    }

    struct Case {
        const char* mac;
        const char* address;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"A1B2C3D4E5F6", "10.0.0.7", "CONNECTION_COUNT=2"},       // MAC and address
        {"a1b2c3d4e5f6", "", "CONNECTION_COUNT=2"},               // MAC alone, any case
        {"A1B2C3D4E5F6", "10.9.9.9", "CONNECTION_COUNT=2"},       // the MAC wins over the address
        {"", "10.0.0.7", "CONNECTION_COUNT=2"},                   // address alone without a MAC
        {"", "10.0.0.7 (COUNTED)", "CONNECTION_COUNT=2"},         // first token of the address
        {"000000000000", "10.0.0.8", "CONNECTION_COUNT=0"},       // an ignored MAC
        {"000000000000", "10.0.0.7", "CONNECTION_COUNT=2"},       // an ignored MAC allows the address
        {"B1B2B3B4B5B6", "10.0.0.7", "FAILED_REASON=5"},          // a real MAC of no client
        {"", "10.0.0.99", "FAILED_REASON=5"},
        {"F1F2F3F4F5F6", "10.0.0.9", "FAILED_REASON=5"},          // a client of another key
        {"", "", "FAILED_REASON=5"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mac) + " " + c.address);
        EXPECT_EQ(Status(c.expected), ClientStatus(*counter, c.mac, c.address, m_key.digest).raw);
    }

    // Refused keys; the connection stays open for the next request.
    for (const std::string& gsk : {std::string(), std::string("short"), DigestOf(RandomText(10).c_str())}) {
        SCOPED_TRACE(gsk);
        EXPECT_EQ(Status("FAILED_REASON=1"), ClientStatus(*counter, "A1B2C3D4E5F6", "", gsk).raw);
    }
    // The same MAC failed under the first key. With the key it was attached under it is found, and
    // its 0 shows that the sessions of the other client are not mixed in.
    EXPECT_EQ(Status("CONNECTION_COUNT=0"), ClientStatus(*counter, "F1F2F3F4F5F6", "", m_otherKey.digest).raw);

    // Ends one of the two sessions. Both resulting messages are read before the next count, which
    // must then be 2 - 1 = 1.
    controls[0]->SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=" + ids[0]}));
    EXPECT_EQ("ACK", controls[0]->Next().Cmd());
    EXPECT_EQ("HANGUP", client->Next().Cmd());
    EXPECT_EQ(Status("CONNECTION_COUNT=1"), ClientStatus(*counter, "A1B2C3D4E5F6", "", m_key.digest).raw);
}

}  // namespace
