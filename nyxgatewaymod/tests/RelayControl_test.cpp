// The verbs of remote-control controls against the real gateway: browsing the attached
// clients, asking for a session with CTL_CONNECT (and which client it reaches),
// withdrawing it with CTL_CANCEL_CONNECT, and adding and removing keys at run time.
#include "RelayFixture.h"

#include <algorithm>
#include <set>

namespace {

// The common start of each refused CONNECT_REPLY, without a header. It stops after CLIENT_NAME so
// that tests can append FAILED_REASON, PROTOCOL_VER or both, in that order, before Reply completes
// it.
const char REFUSED_CONNECT[] = "CMD=CONNECT_REPLY\nCONNECTION_ID=0\nRESULT=6\nCLIENT_NAME=\n";

// Takes a copy, so the caller's list keeps its order. Browse results need this because the gateway
// does not promise the order of its records.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The browse record of a client as the gateway composes it.
std::string ClientRecord(const std::string& name, const std::string& address, const std::string& host,
                         const std::string& user, const std::string& mac, int status, const std::string& chatId,
                         const std::vector<std::string>& attributes = {})
{
    // Empty values keep their lines, as in "HOSTNAME=" with nothing after it. Attributes follow
    // CHATID in the order given, so the caller must list them the way the gateway does, by
    // ascending number.
    std::string record = "CLIENT_NAME=" + name + "\nCLIENT_IP_ADDRESS=" + address + "\nHOSTNAME=" + host +
                         "\nUSER=" + user + "\nMACADDRESS=" + mac + "\nSTATUS=" + std::to_string(status) +
                         "\nCHATID=" + chatId + "\n";
    for (const std::string& attribute : attributes)
        record += attribute + "\n";
    return record + "END_CLIENT\n";
}

// Tests attach clients first and then act as controls on further connections, comparing both what
// the control is told and what the chosen client receives. The peers must stay alive while a test
// expects their clients to be listed or reached. Key changes are checked from two sides:
// KeyAdmitsClient asks the running gateway, and KeyEntryExists looks in the registry, so a change
// that reached only one of them is noticed.
class RelayControlTest : public RelayFixture {
protected:
    // Whether a key digest admits a client now.
    bool KeyAdmitsClient(const std::string& digest)
    {
        // Uses a connection of its own, so the probe disturbs no other peer of the test. When the
        // key is accepted, a client named probe is attached until this peer is released on return.
        PeerPtr client = NewPeer();
        client->SendPost("CMD=OPEN\nCLIENT_NAME=probe\nGSK=" + digest + "\n");
        return client->Expect("OPEN_REPLY").Field("RESULT") == "0";
    }

    static bool KeyEntryExists(const std::string& id)
    {
        HKEY key;
        std::string path = GATEWAY_ROOT_KEY "\\" GATEWAY_KEYS_SUBKEY "\\" + id;
        // Any failure to open counts as absent, including one for lack of access rights, not just
        // a missing key.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        // The handle has to be closed on the success path only; a failed open yields none.
        RegCloseKey(key);
        return true;
    }
};

TEST_F(RelayControlTest, BrowseWithoutClientsIsOnePageWithoutRecords)
{
    PeerPtr control = NewPeer();
    // The context comes back in the reply, while CTLTYPE and REQHOSTNAME leave no trace in it. The
    // second browse sends no context and still gets an empty CONTEXT line.
    std::vector<WireMessage> pages = Browse(*control, {"CONTEXT=ctx-0", "CTLTYPE=3", "REQHOSTNAME=1"});
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ(Reply("CMD=BROWSE_REPLY\nCONTEXT=ctx-0\nMORE=0\n"), pages[0].raw);
    // The connection stays open: a second browse is answered too.
    pages = Browse(*control, {});
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ(Reply("CMD=BROWSE_REPLY\nCONTEXT=\nMORE=0\n"), pages[0].raw);
}

TEST_F(RelayControlTest, BrowseRecordsCarryTheClientsIdentity)
{
    // The all-zero MAC comes before the real one here and after it for the second client, and the
    // real one is listed both times: zeros neither win nor overwrite. A3 is sent before A1 to show
    // that the record orders attributes by number.
    PeerPtr one =
        OpenClient({"CLIENT_NAME=pc-one", "CLIENT_ADDR=10.5.5.1", "HOSTNAME=host-one", "MACADDRESS=000000000000",
                    "MACADDRESS=A0A1A2A3A4A5", "CHATID=chat-1", "A3=third", "A1=first", "CLIENT_VERSION=7.2"});
    one->SendPost(Body({"CMD=STATUS", "USERNAME=carol", "REQUESTING_HELP=0"}));
    EXPECT_TRUE(one->NothingPending());
    PeerPtr two = OpenClient({"CLIENT_NAME=Pc-Two", "MACADDRESS=B0B1B2B3B4B5", "MACADDRESS=000000000000"});
    // An app type of 256 keeps this client out of the plain browse below, and the other key keeps
    // out the next one. Both appear once a browse asks for that type or uses that key.
    PeerPtr agent = OpenClient({"CLIENT_NAME=agent", "APPTYPE=256"});
    PeerPtr foreign = OpenClient({"CLIENT_NAME=foreign"}, &m_otherKey);

    // A pending session makes STATUS 1.
    PeerPtr control = NewPeer();
    control->SendPost(ConnectBody({"CONTROL_NAME=ctl", "CLIENT_NAME=pc-two"}));
    EXPECT_EQ("CONNECT", two->Next().Cmd());
    EXPECT_EQ("ACK", control->Next().Cmd());

    const std::string recordOne =
        ClientRecord("PC-ONE", "10.5.5.1", "host-one", "carol", "A0A1A2A3A4A5", 0, "chat-1", {"A1=first", "A3=third"});
    // Names are listed in upper case. STATUS is 1 although the client has not answered the
    // CONNECT, and the fields it never sent are present but empty.
    const std::string recordTwo = ClientRecord("PC-TWO", "", "", "", "B0B1B2B3B4B5", 1, "");
    const std::string prefix = "CMD=BROWSE_REPLY\nCONTEXT=list\nMORE=0\n";
    PeerPtr browser = NewPeer();
    std::vector<WireMessage> pages = Browse(*browser, {"CONTEXT=list"});
    ASSERT_EQ(1u, pages.size());
    // Records follow the gateway's connection order, which it does not promise to be the
    // order of attaching.
    EXPECT_TRUE(pages[0].raw == Reply(prefix + recordOne + recordTwo) ||
                pages[0].raw == Reply(prefix + recordTwo + recordOne))
        << testing::PrintToString(pages[0].raw);

    EXPECT_EQ(std::vector<std::string>{"AGENT"}, BrowseNames({"APPTYPE=256"}));
    // APPTYPE=-1 lifts the app type filter but not the key's: FOREIGN is still missing.
    EXPECT_EQ(Sorted({"AGENT", "PC-ONE", "PC-TWO"}), Sorted(BrowseNames({"APPTYPE=-1"})));
    EXPECT_EQ(std::vector<std::string>{"FOREIGN"}, BrowseNames({}, &m_otherKey));
}

TEST_F(RelayControlTest, BrowseSelectsByNamePrefixOrByUserName)
{
    // Holds the peers until the end of the test, so that all six clients are still attached for
    // every browse.
    std::vector<PeerPtr> clients;
    for (const char* name : {"PC01", "pc02", "XPC"})
        clients.push_back(OpenClient({std::string("CLIENT_NAME=") + name}));
    for (auto user :
         {std::make_pair("alpha", "Alice"), std::make_pair("beta", "ALICE"), std::make_pair("gamma", "bob")}) {
        clients.push_back(OpenClient({std::string("CLIENT_NAME=") + user.first}));
        clients.back()->SendPost(Body({"CMD=STATUS", std::string("USERNAME=") + user.second, "REQUESTING_HELP=0"}));
        EXPECT_TRUE(clients.back()->NothingPending());
    }

    // MATCH_NAME is compared as a prefix of the client name by default, and as the whole user name
    // with REQUSERNAME=1. Hence "Alp" finds ALPHA, but "ali" does not find the user Alice. An
    // empty match in user mode selects the clients that have no user.
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> names;
    };
    // clang-format off
    const Case cases[] = {
        {{}, {"ALPHA", "BETA", "GAMMA", "PC01", "PC02", "XPC"}},
        {{"MATCH_NAME=PC"}, {"PC01", "PC02"}},
        {{"MATCH_NAME=pc0"}, {"PC01", "PC02"}},
        {{"MATCH_NAME=XPC"}, {"XPC"}},
        {{"MATCH_NAME=C"}, {}},  // a prefix, not a part
        {{"MATCH_NAME=PC01X"}, {}},
        {{"REQUSERNAME=0", "MATCH_NAME=Alp"}, {"ALPHA"}},
        {{"REQUSERNAME=1", "MATCH_NAME=alice"}, {"ALPHA", "BETA"}},
        {{"REQUSERNAME=1", "MATCH_NAME=ali"}, {}},  // the whole user name
        {{"REQUSERNAME=1", "MATCH_NAME=BOB"}, {"GAMMA"}},
        {{"REQUSERNAME=1"}, {"PC01", "PC02", "XPC"}},  // clients without a user
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& line : c.lines)
            trace += line + " ";
        SCOPED_TRACE(trace);
        PeerPtr control = NewPeer();
        std::string body = "CMD=CTL_BROWSE\nGSK=" + m_key.digest + "\n";
        for (const std::string& line : c.lines)
            body += line + "\n";
        control->SendPost(body);
        WireMessage page = control->Expect("BROWSE_REPLY");
        std::vector<std::string> names;
        // A page repeats CLIENT_NAME once per record, so the loop walks all fields to collect each
        // name.
        for (const auto& field : page.fields)
            if (field.first == "CLIENT_NAME")
                names.push_back(field.second);
        // Only the received names are sorted here, so the expected lists in the table must be
        // written in ascending order already.
        EXPECT_EQ(c.names, Sorted(names));
        // MORE=0 confirms that this page is the whole list; with further pages the comparison of
        // names would be incomplete.
        EXPECT_EQ("0", page.Field("MORE"));
    }
}

TEST_F(RelayControlTest, BrowseListsPublishedServicesAndDepartments)
{
    PeerPtr desk = OpenClient({"CLIENT_NAME=desk", "CLIENT_ADDR=10.8.8.1", "DEPT=Sales"});
    PeerPtr foreign = OpenClient({"CLIENT_NAME=foreign", "DEPT=Sales"}, &m_otherKey);
    // The list is split at commas, trimmed, and its empty part dropped: " Sales ,, support" gives
    // Sales and support. The next client's SALES joins the first in any letter case, which makes 2
    // for Sales and 1 for support. The desk client is not counted, since its app type is not 256.
    PeerPtr agentOne = OpenClient({"CLIENT_NAME=agent1", "APPTYPE=256", "DEPT= Sales ,, support"});
    PeerPtr agentTwo = OpenClient({"CLIENT_NAME=agent2", "APPTYPE=256", "DEPT=SALES"});
    for (WirePeer* peer : {desk.get(), foreign.get()}) {
        peer->SendPost(Body({"CMD=PUBLISHSERVICE", "TYPE=VNC", "NAME=old", ""}));
        peer->SendPost(Body({"CMD=PUBLISHSERVICE", "TYPE=vnc", "NAME=screen-1", ""}));  // replaces
        EXPECT_TRUE(peer->NothingPending());
    }
    // A service of a second type on the same client, which must not show up in the browse for VNC.
    desk->SendPost(Body({"CMD=PUBLISHSERVICE", "TYPE=FTP", "NAME=files", ""}));
    EXPECT_TRUE(desk->NothingPending());

    // Services of the control's key only, of every app type.
    PeerPtr control = NewPeer();
    std::vector<WireMessage> pages = Browse(*control, {"CONTEXT=s", "SERVICETYPE=VNC"});
    ASSERT_EQ(1u, pages.size());
    // A service record has SERVICETYPE and SERVICENAME where a plain one has CHATID. The type
    // reads VNC although the last publish wrote vnc, and "old" is gone because the second publish
    // replaced it.
    EXPECT_EQ(Reply("CMD=BROWSE_REPLY\nCONTEXT=s\nMORE=0\nCLIENT_NAME=DESK\nCLIENT_IP_ADDRESS=10.8.8.1\nHOSTNAME=\n"
                    "USER=\nMACADDRESS=\nSTATUS=0\nSERVICETYPE=VNC\nSERVICENAME=screen-1\nEND_CLIENT\n"),
              pages[0].raw);

    // Departments of the app type with their attached nodes, then the (empty) services of
    // type DEPT.
    pages = Browse(*control, {"CONTEXT=d", "SERVICETYPE=dept", "APPTYPE=256"});
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ(Reply("CMD=BROWSE_REPLY\nCONTEXT=d\nMORE=0\n"
                    "CLIENT_NAME=\nSERVICETYPE=DEPT\nSERVICENAME=Sales\nCLIENTCOUNT=2\nEND_CLIENT\n"
                    "CLIENT_NAME=\nSERVICETYPE=DEPT\nSERVICENAME=support\nCLIENTCOUNT=1\nEND_CLIENT\n"),
              pages[0].raw);
    // The department page already says MORE=0, so Browse returned just that one. The second reply
    // has to be read here, or it would be taken for the answer to a later request.
    EXPECT_EQ(Reply("CMD=BROWSE_REPLY\nCONTEXT=d\nMORE=0\n"), control->Next().raw);
}

TEST_F(RelayControlTest, BrowseWithARefusedKeyIsAnsweredThenClosed)
{
    // Gives a refused browse something it could reveal; the exact comparison below shows that
    // neither a record nor a MORE line is sent.
    PeerPtr client = OpenClient({"CLIENT_NAME=hidden"});
    for (const std::string& gsk : {std::string(), DigestOf(RandomText(9).c_str()), m_key.text}) {
        SCOPED_TRACE(gsk);
        PeerPtr control = NewPeer();
        control->SendPost(Body({"CMD=CTL_BROWSE", "CONTEXT=c-1", "GSK=" + gsk}));
        EXPECT_EQ(Reply("CMD=BROWSE_REPLY\nCONTEXT=c-1\nFAILED_REASON=1\n"), control->Next().raw);
        EXPECT_TRUE(control->ClosesWithNothingMore());
    }
}

TEST_F(RelayControlTest, BrowsePagesHoldWholeRecordsAndLoseNone)
{
    const int kClients = 40;
    std::vector<PeerPtr> clients;
    std::multiset<std::string> expected;
    for (int i = 0; i < kClients; ++i) {
        char name[16];
        snprintf(name, sizeof name, "PAGE%02d", i);
        std::vector<std::string> attributes;
        // Attribute values grow with the client's number, from 90 to 129 characters, and the host
        // name grows too. Records therefore run from 483 to 679 bytes, so page ends fall at
        // varying distances from the limit.
        for (int a = 1; a <= 4; ++a)
            attributes.push_back("A" + std::to_string(a) + "=" + std::string(90 + i, (char)('a' + a)));
        std::string host = "host-" + std::string(i, 'h');
        clients.push_back(OpenClient({std::string("CLIENT_NAME=") + name, "CLIENT_ADDR=10.7.0." + std::to_string(i),
                                      "HOSTNAME=" + host, attributes[0], attributes[1], attributes[2], attributes[3]}));
        // Stops at the first client that failed to attach, instead of reporting a page mismatch
        // for all later ones.
        ASSERT_FALSE(HasFailure());
        expected.insert(ClientRecord(name, "10.7.0." + std::to_string(i), host, "", "", 0, "", attributes));
    }

    PeerPtr control = NewPeer();
    std::vector<WireMessage> pages = Browse(*control, {"CONTEXT=paging"});
    // At 483 bytes or more, at most four records fit in 2048 bytes, so 40 clients need at least
    // ten pages. The check makes sure that paging really takes place.
    ASSERT_GT(pages.size(), 5u);
    std::multiset<std::string> listed;
    std::vector<std::string> firstRecords;
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const WireMessage& page = pages[i];
        bool last = i + 1 == pages.size();
        std::string prefix = std::string("CMD=BROWSE_REPLY\nCONTEXT=paging\nMORE=") + (last ? "0" : "1") + "\n";
        // Builds the header from the size of the body received, so a wrong length in any page's
        // head is caught.
        ASSERT_EQ(ReplyHeader(page.body.size()), page.head);
        ASSERT_EQ(prefix, page.body.substr(0, prefix.size()));
        // The limit covers head and body together, and the largest page allowed has 2047 bytes.
        EXPECT_LT(page.raw.size(), 2048u);
        // Cut the rest into records; each must be one of the clients' whole records.
        std::string rest = page.body.substr(prefix.size());
        ASSERT_FALSE(rest.empty());
        // Each round takes one record up to and including its end line, whose 11 characters are
        // the 10 of END_CLIENT and the line end. Starting again right behind it leaves no gap in
        // which stray bytes could go unnoticed.
        for (size_t start = 0; start < rest.size();) {
            size_t end = rest.find("END_CLIENT\n", start);
            ASSERT_NE(std::string::npos, end) << rest.substr(start);
            std::string record = rest.substr(start, end + 11 - start);
            // Catches a cut or altered record, but not one that is listed twice; the comparison of
            // the two multisets after the loop catches repeats and losses.
            EXPECT_EQ(1u, expected.count(record)) << record;
            // Kept for the closing check of page sizes. A page of 1500 bytes followed by a first
            // record of 600 passes, since 2100 would not fit; followed by one of 400 it fails,
            // since 1900 would have.
            if (start == 0)
                firstRecords.push_back(record);
            listed.insert(record);
            start = end + 11;
        }
    }
    EXPECT_EQ(expected, listed);
    // A page closes only when the next record no longer fits in its 2048 bytes.
    for (size_t i = 0; i + 1 < pages.size(); ++i)
        EXPECT_GE(pages[i].raw.size() + firstRecords[i + 1].size(), 2047u) << "page " << i;
}

TEST_F(RelayControlTest, ConnectFindsTheClientByTheCriteriaInOrder)
{
    struct Client {
        const char* name;
        const char* address;
        const char* mac;
        bool otherKey;
    };
    // The client of the other key comes first, with the identity of BETA.
    // clang-format off
    const Client clients[] = {
        {"BETA", "10.1.1.2", "BBBBBBBBBBBB", true},   // 0
        {"ALPHA", "10.1.1.1", "AAAAAAAAAAAA", false}, // 1
        {"BETA", "10.1.1.2", "BBBBBBBBBBBB", false},  // 2
        {"ALPHA", "10.1.1.3", "CCCCCCCCCCCC", false}, // 3
        {"NULL1", "10.2.2.1", "000000000000", false}, // 4
        {"NULL2", "10.2.2.2", "000000000000", false}, // 5
    };
    // clang-format on
    std::vector<PeerPtr> peers;
    // The position in this table is the index that the cases below refer to, so a new client
    // belongs at the end. The client of the other key attaches first, so a search that ignored
    // keys could hit it before BETA.
    for (const Client& c : clients) {
        peers.push_back(OpenClient({std::string("CLIENT_NAME=") + c.name, std::string("CLIENT_ADDR=") + c.address,
                                    std::string("MACADDRESS=") + c.mac},
                                   c.otherKey ? &m_otherKey : &m_key));
        ASSERT_FALSE(HasFailure());
    }

    struct Case {
        const char* name;
        const char* address;
        const char* mac;
        bool otherKey;
        int client;  // -1: none found
    };
    // clang-format off
    const Case cases[] = {
        {"ALPHA", "10.1.1.3", "CCCCCCCCCCCC", false, 3},  // all three
        {"BETA", "10.1.1.1", "AAAAAAAAAAAA", false, 1},   // MAC and address before the name
        {"ALPHA", "10.1.1.1", "CCCCCCCCCCCC", false, 3},  // MAC and name before address and name
        {"ALPHA", "10.1.1.1", "BBBBBBBBBBBB", false, 2},  // MAC alone before address and name
        {"ALPHA", "10.1.1.3", "DDDDDDDDDDDD", false, 3},  // address and name
        {"BETA", "10.9.9.9", "DDDDDDDDDDDD", false, 2},   // name alone
        {"", "10.1.1.2", "DDDDDDDDDDDD", false, -1},      // no address alone beside a real MAC
        {"", "10.1.1.2", "", false, 2},                   // address alone
        {"", "10.1.1.2 (BETA)", "", false, 2},            // an address followed by " (name)"
        {"", "10.1.1.2(BETA)", "", false, 2},
        {"beta", "", "bbbbbbbbbbbb", false, 2},           // any letter case
        {"", "10.2.2.2", "000000000000", false, 5},       // MAC and address
        {"", "10.2.2.2", "", false, 5},
        {"", "10.2.2.1", "", false, 4},
        {"NULL2", "", "000000000000", false, 5},          // an ignored MAC is never matched alone
        {"", "", "BBBBBBBBBBBB", true, 0},                // the control's key selects
        {"DELTA", "", "", false, -1},
        {"", "", "", false, -1},
    };
    // clang-format on
    unsigned nextId = 1;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.name) + "|" + c.address + "|" + c.mac);
        // A control name of its own for each case makes the expected CONNECT unique, so a message
        // left over from an earlier case cannot pass for this one.
        std::string controlName = "ctl-" + std::to_string(i);
        PeerPtr control = NewPeer();
        control->SendPost(ConnectBody({"CONTROL_NAME=" + controlName, std::string("CLIENT_NAME=") + c.name,
                                       std::string("CLIENT_IP_ADDRESS=") + c.address,
                                       std::string("MACADDRESS=") + c.mac, "HOSTNAME=ignored"},
                                      c.otherKey ? &m_otherKey : &m_key));
        // A refused request uses up no session number: nextId is left alone, and the exact id
        // expected in the next successful case confirms it.
        if (c.client < 0) {
            EXPECT_EQ(Reply(std::string(REFUSED_CONNECT) + "PROTOCOL_VER=1.0\n"), control->Next().raw);
            continue;
        }
        // The CONNECT that reaches the client names the control in upper case.
        std::string upper = controlName;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        // Sessions are numbered from 1 in a new gateway.
        EXPECT_EQ(ExpectedConnect(nextId, upper), peers[c.client]->Next().raw);
        EXPECT_EQ(Reply("CMD=ACK\n"), control->Next().raw);
        // Ends the session before the next case, as several cases reach the same client. Its
        // HANGUP is read below so that the next message waiting there is the next CONNECT.
        control->SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=" + std::to_string(nextId)}));
        EXPECT_EQ("ACK", control->Next().Cmd());
        EXPECT_EQ(Reply("CMD=HANGUP\nCONNECTION_ID=" + std::to_string(nextId) + "\n"), peers[c.client]->Next().raw);
        ++nextId;
    }
    // Each case reads only the client that should have been chosen. This last pass shows that no
    // other client was contacted along the way.
    for (size_t i = 0; i < peers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(peers[i]->NothingPending());
    }
}

TEST_F(RelayControlTest, ConnectRefusalsAnswerWithResult6AndKeepTheConnection)
{
    PeerPtr client = OpenClient({"CLIENT_NAME=target", "PROTOCOL_VER=1.1"});
    PeerPtr foreign = OpenClient({"CLIENT_NAME=elsewhere"}, &m_otherKey);

    // A refused key, before the connection has a node: no version line.
    PeerPtr control = NewPeer();
    // Both refusals arrive on one connection, and later requests use it too, so a refused key on
    // CTL_CONNECT does not close it as it does for CTL_BROWSE.
    for (const std::string& gsk : {std::string(), DigestOf(RandomText(11).c_str())}) {
        control->SendPost(Body({"CMD=CTL_CONNECT", "CONTROL_NAME=ctl", "CLIENT_NAME=target", "GSK=" + gsk}));
        EXPECT_EQ(Reply(std::string(REFUSED_CONNECT) + "FAILED_REASON=1\n"), control->Next().raw);
    }
    // No client of that name, or only one of another key.
    for (const char* name : {"nobody", "elsewhere"}) {
        // The version is negotiated even when no client is found, and the control keeps it from
        // here on. A client of another key is reported exactly like a name that does not exist.
        control->SendPost(ConnectBody({"CONTROL_NAME=ctl", std::string("CLIENT_NAME=") + name, "PROTOCOL_VER=1.1"}));
        EXPECT_EQ(Reply(std::string(REFUSED_CONNECT) + "PROTOCOL_VER=1.1\n"), control->Next().raw);
    }
    // The control keeps the version of its first request.
    control->SendPost(ConnectBody({"CONTROL_NAME=ctl", "CLIENT_NAME=nobody", "PROTOCOL_VER=1.0"}));
    EXPECT_EQ(Reply(std::string(REFUSED_CONNECT) + "PROTOCOL_VER=1.1\n"), control->Next().raw);
    control->SendPost(Body({"CMD=CTL_CONNECT", "CONTROL_NAME=ctl", "CLIENT_NAME=target", "GSK=bad-key-123"}));
    // Once the connection has a version, a refused key brings both lines, with FAILED_REASON
    // before PROTOCOL_VER.
    EXPECT_EQ(Reply(std::string(REFUSED_CONNECT) + "FAILED_REASON=1\nPROTOCOL_VER=1.1\n"), control->Next().raw);

    // A client cannot act as a control.
    client->SendPost(ConnectBody({"CONTROL_NAME=ctl", "CLIENT_NAME=target"}));
    EXPECT_EQ(Reply(std::string(REFUSED_CONNECT) + "PROTOCOL_VER=1.1\n"), client->Next().raw);

    // Still open: the control reaches the client now.
    control->SendPost(ConnectBody({"CONTROL_NAME=ctl", "CLIENT_NAME=target"}));
    EXPECT_EQ("CONNECT", client->Next().Cmd());
    EXPECT_EQ(Reply("CMD=ACK\n"), control->Next().raw);
    EXPECT_TRUE(foreign->NothingPending());
}

TEST_F(RelayControlTest, CancelConnectEndsTheMatchingSessionOfTheSender)
{
    PeerPtr client = OpenClient({"CLIENT_NAME=cancel-me", "CLIENT_ADDR=10.6.6.6"});
    // A cancel needs the control's name together with the client's address or name, and names
    // match in any letter case. The control name alone ends nothing, nor does a complete match
    // sent from a connection that is not part of the session.
    struct Case {
        std::vector<std::string> lines;
        bool fromOther;  // sent by a control that is no end of the session
        bool ends;
    };
    // clang-format off
    const Case cases[] = {
        {{"CONTROL_NAME=ctl-c", "CLIENT_IP_ADDRESS=10.6.6.6"}, false, true},
        {{"CONTROL_NAME=CTL-C", "CLIENT_NAME=Cancel-Me"}, false, true},
        {{"CONTROL_NAME=other", "CLIENT_NAME=cancel-me"}, false, false},
        {{"CONTROL_NAME=ctl-c", "CLIENT_NAME=someone"}, false, false},
        {{"CONTROL_NAME=ctl-c"}, false, false},
        {{"CONTROL_NAME=ctl-c", "CLIENT_IP_ADDRESS=10.6.6.6"}, true, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string body = "CMD=CTL_CANCEL_CONNECT\n";
        for (const std::string& line : c.lines)
            body += line + "\n";
        SCOPED_TRACE(body + (c.fromOther ? "(from another control)" : ""));
        PeerPtr control = NewPeer();
        // Each case starts its own session with the one client, so every branch below has to end
        // it and read the messages it causes.
        control->SendPost(ConnectBody({"CONTROL_NAME=ctl-c", "CLIENT_NAME=cancel-me"}));
        unsigned id = client->Expect("CONNECT").Number("CONNECTION_ID");
        EXPECT_EQ("ACK", control->Next().Cmd());
        PeerPtr other = NewPeer();
        (c.fromOther ? other : control)->SendPost(body);
        if (c.ends) {
            // The two ends hear different things: the client gets a HANGUP for the session it was
            // offered, and the control gets the refused CONNECT_REPLY it was still waiting for.
            EXPECT_EQ(Reply("CMD=HANGUP\nCONNECTION_ID=" + std::to_string(id) + "\n"), client->Next().raw);
            EXPECT_EQ(Reply(std::string(REFUSED_CONNECT) + "PROTOCOL_VER=1.0\n"), control->Next().raw);
        } else {
            EXPECT_TRUE((c.fromOther ? other : control)->NothingPending());
            EXPECT_TRUE(control->NothingPending());
            EXPECT_TRUE(client->NothingPending());
            // Shows that the session survived the cancel, because its id can still be hung up and
            // the client is told. It also clears the session away for the next case.
            control->SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=" + std::to_string(id)}));
            EXPECT_EQ("ACK", control->Next().Cmd());
            EXPECT_EQ("HANGUP", client->Next().Cmd());
        }
    }
}

TEST_F(RelayControlTest, AddDomainAdmitsTheNewKeyAtOnceAndRemoveDomainWithdrawsIt)
{
    const std::string id = NewGuidText(true);
    const std::string text = RandomText(12);
    const std::string digest = DigestOf(text.c_str());
    // Registered before the key is first added, so that the cleanup is arranged even if a later
    // check ends the test early.
    RemoveKeyAfterTest(id);
    TestKey added = {id, text, digest};
    // The starting point: without it, an acceptance later on would not prove that ADDDOMAIN caused
    // it.
    EXPECT_FALSE(KeyAdmitsClient(digest));

    PeerPtr admin = NewPeer();
    // A sender of no key of this gateway changes nothing.
    admin->SendPost(Body({"CMD=ADDDOMAIN", "GUID=" + id, "DESC=added at run time", "KEY=" + text,
                          "GSK=" + DigestOf(RandomText(10).c_str())}));
    // RESULT has the opposite sense of the one in OPEN_REPLY: here 0 is failure and 1 is success.
    EXPECT_EQ(Reply("CMD=ADDDOMAIN_REPLY\nRESULT=0\nERROR=5\n"), admin->Next().raw);
    EXPECT_FALSE(KeyEntryExists(id));
    EXPECT_FALSE(KeyAdmitsClient(digest));

    admin->SendPost(
        Body({"CMD=ADDDOMAIN", "GUID=" + id, "DESC=added at run time", "KEY=" + text, "GSK=" + m_key.digest}));
    EXPECT_EQ(Reply("CMD=ADDDOMAIN_REPLY\nRESULT=1\n"), admin->Next().raw);
    EXPECT_TRUE(KeyEntryExists(id));
    // The new key works without a restart of the gateway. The two browses below show that its
    // clients are kept apart from those of the key that authorised the change.
    PeerPtr client = OpenClient({"CLIENT_NAME=newdomain"}, &added);
    EXPECT_EQ(std::vector<std::string>{"NEWDOMAIN"}, BrowseNames({}, &added));
    EXPECT_TRUE(BrowseNames({}).empty());

    // Adding the id again replaces its key.
    const std::string newText = RandomText(15);
    admin->SendPost(Body({"CMD=ADDDOMAIN", "GUID=" + id, "DESC=replaced", "KEY=" + newText, "GSK=" + m_key.digest}));
    EXPECT_EQ(Reply("CMD=ADDDOMAIN_REPLY\nRESULT=1\n"), admin->Next().raw);
    // The old text must stop working as soon as the id has a new one; a gateway that merely added
    // the second key would still admit it.
    EXPECT_FALSE(KeyAdmitsClient(digest));
    EXPECT_TRUE(KeyAdmitsClient(DigestOf(newText.c_str())));
    // Puts the first text back, so that the removal checks below can go on using digest.
    admin->SendPost(
        Body({"CMD=ADDDOMAIN", "GUID=" + id, "DESC=added at run time", "KEY=" + text, "GSK=" + m_key.digest}));
    EXPECT_EQ(Reply("CMD=ADDDOMAIN_REPLY\nRESULT=1\n"), admin->Next().raw);

    // Removal: refused for a foreign sender, a no-op for an empty id.
    admin->SendPost(Body({"CMD=REMOVEDOMAIN", "GUID=" + id, "GSK=" + DigestOf(RandomText(10).c_str())}));
    EXPECT_EQ(Reply("CMD=REMOVEDOMAIN_REPLY\nRESULT=0\nERROR=5\n"), admin->Next().raw);
    admin->SendPost(Body({"CMD=REMOVEDOMAIN", "GUID=", "GSK=" + m_key.digest}));
    EXPECT_EQ(Reply("CMD=REMOVEDOMAIN_REPLY\nRESULT=1\n"), admin->Next().raw);
    // Neither the refused removal nor the one with an empty id, which reports success, may have
    // withdrawn the key.
    EXPECT_TRUE(KeyAdmitsClient(digest));

    admin->SendPost(Body({"CMD=REMOVEDOMAIN", "GUID=" + id, "GSK=" + m_key.digest}));
    EXPECT_EQ(Reply("CMD=REMOVEDOMAIN_REPLY\nRESULT=1\n"), admin->Next().raw);
    EXPECT_FALSE(KeyEntryExists(id));
    EXPECT_FALSE(KeyAdmitsClient(digest));
    // The removal takes only the named key away; the key that authorised it still admits clients.
    EXPECT_TRUE(KeyAdmitsClient(m_key.digest));

    // Removing it again fails with the registry's error.
    admin->SendPost(Body({"CMD=REMOVEDOMAIN", "GUID=" + id, "GSK=" + m_key.digest}));
    WireMessage again = admin->Expect("REMOVEDOMAIN_REPLY");
    // The error number is not fixed here. It only has to be present and different from 0.
    EXPECT_EQ("0", again.Field("RESULT"));
    EXPECT_NE("", again.Field("ERROR"));
    EXPECT_NE("0", again.Field("ERROR"));
}

TEST_F(RelayControlTest, AddDomainRefusesAnIdThatIsNoBracedGuid)
{
    const std::string braced = NewGuidText(true);
    // Near misses of the required form, from a GUID without its braces to ids with a backslash,
    // which would lead to a nested key or out of the key list if they were appended to the
    // registry path.
    const std::string ids[] = {
        "",
        "not-a-guid",
        braced.substr(1, braced.size() - 2),  // without braces
        braced.substr(0, braced.size() - 1),  // no closing brace
        braced + "\\sub",
        "..\\" GATEWAY_USERS_SUBKEY,
    };
    PeerPtr admin = NewPeer();
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        // A new key text for each id, so the admission check below speaks for this request alone.
        // It covers the gateway's list in memory, and KeyEntryExists covers the registry.
        const std::string text = RandomText(10);
        admin->SendPost(Body({"CMD=ADDDOMAIN", "GUID=" + id, "DESC=bad id", "KEY=" + text, "GSK=" + m_key.digest}));
        WireMessage reply = admin->Expect("ADDDOMAIN_REPLY");
        EXPECT_EQ("0", reply.Field("RESULT"));
        EXPECT_NE("", reply.Field("ERROR"));
        EXPECT_NE("0", reply.Field("ERROR"));
        EXPECT_FALSE(KeyAdmitsClient(DigestOf(text.c_str())));
        // An empty id is left out, because the path built from it would name the key list itself
        // and not an entry in it.
        if (!id.empty()) {
            EXPECT_FALSE(KeyEntryExists(id));
            // Had the gateway written it, the nested key and then its parent would go.
            RemoveKeyAfterTest(id);
            // The parent is registered after the nested key, and that order must stay: a registry
            // key that still has subkeys cannot be deleted by a plain delete.
            if (id.find('\\') != std::string::npos)
                RemoveKeyAfterTest(id.substr(0, id.find('\\')));
        }
    }
    // Key texts that the gateway could not load again at its next start are refused too.
    for (size_t length : {(size_t)0, (size_t)7, (size_t)16, (size_t)40}) {
        SCOPED_TRACE(length);
        // The id is well formed this time, so only the length of the text can cause the refusal.
        // Texts of 12 and 15 characters are accepted in the test before this one.
        const std::string id = NewGuidText(true);
        const std::string text = RandomText(length);
        RemoveKeyAfterTest(id);
        admin->SendPost(Body({"CMD=ADDDOMAIN", "GUID=" + id, "DESC=bad key", "KEY=" + text, "GSK=" + m_key.digest}));
        WireMessage reply = admin->Expect("ADDDOMAIN_REPLY");
        EXPECT_EQ("0", reply.Field("RESULT"));
        EXPECT_NE("0", reply.Field("ERROR"));
        EXPECT_FALSE(KeyEntryExists(id));
        // Only texts with content are probed for admission; the empty text is judged by the reply
        // and the registry alone.
        if (length > 0) {
            EXPECT_FALSE(KeyAdmitsClient(DigestOf(text.c_str())));
        }
    }
    // Values written straight into the key list would be another test's trouble.
    HKEY list;
    // The handle is needed for the query below, so a failed open ends the test here.
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, GATEWAY_ROOT_KEY "\\" GATEWAY_KEYS_SUBKEY, 0, KEY_READ, &list));
    char scrambled[64];
    DWORD size = sizeof scrambled;
    // If the empty id had been appended to the path and used, its Key value would have landed in
    // the list itself. A non-fatal check is used so that the handle is still closed afterwards.
    EXPECT_NE(ERROR_SUCCESS, RegQueryValueExA(list, "Key", NULL, NULL, (BYTE*)scrambled, &size));
    RegCloseKey(list);
}

// With EnableUserPolicy on, controls must also name an operator and its password's digest.
class RelayUserPolicyTest : public RelayControlTest {
protected:
    void BeforeStart() override
    {
        // The base class prepares its part first. The policy setting and the operator are then
        // added while the gateway is not yet running, so it starts with both in place.
        RelayControlTest::BeforeStart();
        SetSettingForStart("Gateway\\EnableUserPolicy", "1");
        // Random parts keep the account from coinciding with another operator. Both values are
        // stored in members because the test must send the name and the digest of this password.
        m_operator = "op" + RandomText(8);
        m_password = RandomText(10);
        AddOperator(m_operator, m_password);
    }

    std::string m_operator;
    std::string m_password;
};

TEST_F(RelayUserPolicyTest, ControlsNeedAValidOperator)
{
    PeerPtr client = OpenClient({"CLIENT_NAME=guarded"});
    const std::string good = DigestOf(m_password.c_str());
    std::string upperName = m_operator;
    std::transform(upperName.begin(), upperName.end(), upperName.begin(), ::toupper);
    // Each case goes through CTL_CONNECT and then CTL_BROWSE on separate connections, because the
    // two verbs treat a refused operator differently: the first keeps the connection, the second
    // closes it.
    struct Case {
        std::string user;
        std::string pwd;
        bool accepted;
    };
    // clang-format off
    const Case cases[] = {
        {m_operator, good, true},
        {upperName, good, true},  // operator names ignore letter case
        {m_operator, DigestOf(RandomText(10).c_str()), false},
        {m_operator, m_password, false},  // the text, not its digest
        {"nobody" + RandomText(4), good, false},
        {"", "", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + (c.accepted ? " accepted" : " refused"));
        PeerPtr control = NewPeer();
        control->SendPost(ConnectBody({"CONTROL_NAME=ctl", "CLIENT_NAME=guarded", "USER=" + c.user, "PWD=" + c.pwd}));
        if (c.accepted) {
            unsigned id = client->Expect("CONNECT").Number("CONNECTION_ID");
            EXPECT_EQ(Reply("CMD=ACK\n"), control->Next().raw);
            // Ends the session so that the client's next message belongs to the next accepted
            // case. The refused cases never reach the client and leave nothing to clear.
            control->SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=" + std::to_string(id)}));
            EXPECT_EQ("ACK", control->Next().Cmd());
            EXPECT_EQ("HANGUP", client->Next().Cmd());
        } else {
            // As with a refused key on a new connection, there is no PROTOCOL_VER line; just the
            // reason differs, 6 for the operator and 1 for the key.
            EXPECT_EQ(Reply(std::string(REFUSED_CONNECT) + "FAILED_REASON=6\n"), control->Next().raw);
            EXPECT_TRUE(control->NothingPending());  // the connection stays open
        }

        PeerPtr browser = NewPeer();
        browser->SendPost(
            Body({"CMD=CTL_BROWSE", "CONTEXT=op", "GSK=" + m_key.digest, "USER=" + c.user, "PWD=" + c.pwd}));
        if (c.accepted) {
            // The client attached without naming an operator, and it is listed for a valid one:
            // the policy applies to controls, not to clients.
            EXPECT_EQ("GUARDED", browser->Expect("BROWSE_REPLY").Field("CLIENT_NAME"));
        } else {
            EXPECT_EQ(Reply("CMD=BROWSE_REPLY\nCONTEXT=op\nFAILED_REASON=6\n"), browser->Next().raw);
            EXPECT_TRUE(browser->ClosesWithNothingMore());
        }
    }

    // The key is checked before the operator.
    PeerPtr control = NewPeer();
    control->SendPost(Body({"CMD=CTL_CONNECT", "CONTROL_NAME=ctl", "CLIENT_NAME=guarded", "GSK=wrong-key-1",
                            "USER=" + m_operator, "PWD=" + good}));
    EXPECT_EQ(Reply(std::string(REFUSED_CONNECT) + "FAILED_REASON=1\n"), control->Next().raw);
}

}  // namespace
