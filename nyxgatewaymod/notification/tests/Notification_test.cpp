// Notifications against the real gateway: a console's BROADCAST, its delivery as MESSAGE to
// the agents of the addressed department, the agents' receipts, acknowledgements and user
// status, and what the database holds afterwards.
#include "NotificationFixture.h"
#include "TempFolder.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// One record as field name to value. A map keeps the last value of a repeated name and forgets the
// order of the fields, so tests that care about exact framing compare the raw text of a reply
// instead.
typedef std::map<std::string, std::string> Record;

// The records of list pieces, split at END_REC.
std::vector<Record> RecordsOf(const std::vector<WireMessage>& pieces)
{
    std::vector<Record> records;
    // Declared outside both loops, so a record whose fields run over from one piece into the next
    // is still put together. Fields that follow the last END_REC are dropped, because a record is
    // added to the result only when its END_REC arrives.
    Record current;
    for (const WireMessage& piece : pieces) {
        for (const auto& field : piece.fields) {
            // CMD and MORE describe the piece, not a record. If they got through, the header of a
            // later piece would end up inside the record being built.
            if (field.first == "CMD" || field.first == "MORE" || field.first.empty())
                continue;
            if (field.first == "END_REC") {
                records.push_back(current);
                current.clear();
            } else {
                current[field.first] = field.second;
            }
        }
    }
    return records;
}

class NotificationTest : public NotificationFixture {
protected:
    // Agents attached in a department of their own, each with the MESSAGE of one broadcast
    // that keeps recipient rows; its id.
    std::string BroadcastToNewAgents(const std::string& department, int count, std::vector<PeerPtr>* agents)
    {
        // The agents are attached before the broadcast, so that it has somebody to reach. Their
        // names are the department with a number, for example Burst-0 to Burst-11 for a count of
        // 12.
        for (int i = 0; i < count; ++i)
            agents->push_back(OpenAgent(department + "-" + std::to_string(i), department));
        // The department name also serves as the UID, which lets a caller look the message up
        // later with UID=Burst. A second call with the same department against the same gateway
        // would reuse the first message's row and ID.
        const std::string id =
            Broadcast({"UID=" + department, "DATA=" + Packed("t", "c", 1, 0x40), "DEPT=" + department, "BFLG=1"})
                .Field("ID");
        // Reading the MESSAGE here takes it off the connection, so the next thing a test reads
        // from an agent is the answer to its own request.
        for (PeerPtr& agent : *agents)
            EXPECT_EQ(id, agent->Expect("MESSAGE").Field("ID"));
        return id;
    }
};

TEST_F(NotificationTest, BroadcastReachesTheAgentsOfItsDepartmentOnly)
{
    // Between them the agents cover the matching rules: other letter case and blanks around a
    // name, membership of two departments, no department, and a different application type in the
    // same department. The map key is the name used in the expected sets.
    std::map<std::string, PeerPtr> agents;
    agents["sales"] = OpenAgent("sales", "Sales");
    agents["both"] = OpenAgent("both", " sales , Support ");
    agents["none"] = OpenAgent("none", "");
    agents["support"] = OpenAgent("support", "Support");
    agents["client"] = OpenAgent("client", "Sales", 0);  // a remote-control client

    // One broadcast and the agents it must reach. By default "*" reaches agents with or without a
    // department but not the remote-control client, and an empty DEPT reaches just the agent
    // without one. APPTYPE=-1 addresses both kinds, and APPTYPE=0 the remote-control clients.
    struct Case {
        std::string department;
        std::string appType;  // an APPTYPE line, or nothing for the default (agents)
        std::set<std::string> reached;
    };
    // clang-format off
    const Case cases[] = {
        {"*", "", {"sales", "both", "none", "support"}},
        {"", "", {"none"}},
        {"SALES", "", {"sales", "both"}},
        {"Marketing", "", {}},
        {"Sales,Support", "", {}},  // one department of that whole name
        {"Sales", "APPTYPE=-1", {"sales", "both", "client"}},
        {"sales", "APPTYPE=0", {"client"}},
    };
    // clang-format on
    unsigned long expectedId = 0;
    // A new UID in each round makes a new message, so the ID rises by one even when nobody is
    // reached: the Marketing case is the fourth and is answered with ID=4. A repeated UID would
    // return the earlier ID and upset the count.
    for (const Case& c : cases) {
        SCOPED_TRACE("DEPT=" + c.department + " " + c.appType);
        std::string uid = "uid-" + std::to_string(++expectedId);
        std::string packed = Packed("text " + uid, "caption " + uid, 20, 0x40 | 0x1000);
        std::vector<std::string> lines = {"UID=" + uid, "DATA=" + packed, "DEPT=" + c.department, "UN=sender " + uid,
                                          "ON=op"};
        if (!c.appType.empty())
            lines.push_back(c.appType);
        PeerPtr console = NewPeer();
        std::string body = "CMD=BROADCAST\nGSK=" + m_key.digest + "\n";
        for (const std::string& line : lines)
            body += line + "\n";
        console->SendPost(body);
        EXPECT_EQ(Reply("CMD=BROADCAST_REPLY\nRESULT=0\nID=" + std::to_string(expectedId) + "\n"), console->Next().raw);
        // All agents are looked at after every broadcast, including those that should get nothing.
        // A stray or doubled MESSAGE therefore fails in the case that caused it and cannot be
        // mistaken for the next one. The agent in two departments must also get a single copy of
        // the "*" broadcast.
        for (auto& agent : agents) {
            SCOPED_TRACE(agent.first);
            if (c.reached.count(agent.first)) {
                EXPECT_EQ(ExpectedMessage(expectedId, packed, "sender " + uid), agent.second->Next().raw);
            }
            // Exactly one MESSAGE, or none.
            EXPECT_TRUE(agent.second->NothingPending());
        }
    }
}

TEST_F(NotificationTest, MessageCarriesTheRepackedText)
{
    PeerPtr agent = OpenAgent("reader", "Ops");
    const std::string longText(1000, 'L');
    // The NULs are appended one at a time because building the string from a literal would stop at
    // the first of them, and "\0" written directly before 45 would be read as an octal escape. The
    // result is the text, 45 and 64, each ended by a NUL, with no caption part.
    std::string noBar("no bar");
    noBar += '\0';
    noBar += "45";
    noBar += '\0';
    noBar += "64";
    noBar += '\0';
    // The data sent, and the four values that must come out of it. Incomplete or undecodable data
    // is not refused: the message still gets an ID and is delivered, with empty strings and zeros
    // for what is absent.
    struct Case {
        const char* name;
        std::string data;
        std::string text, caption;
        int timeout, flags;
    };
    const Case cases[] = {
        {"whole", Packed("Server restart at 5", "Maintenance", 30, 0x1110), "Server restart at 5", "Maintenance", 30,
         0x1110},
        {"caption without bar", UUText(noBar), "no bar", "", 45, 64},
        {"bar in caption", Packed("t", "a|b", 5, 0x40), "t", "a|b", 5, 0x40},
        {"text alone", UUText("only the text"), "only the text", "", 0, 0},
        {"empty", "", "", "", 0, 0},
        {"undecodable", "!!!!", "", "", 0, 0},
        {"quotes and high bytes", Packed("it's \"q\"; caf\xE9", "c;'\"", 7, 0x20), "it's \"q\"; caf\xE9", "c;'\"", 7,
         0x20},
        {"long", Packed(longText, "Long", 60, 0x800), longText, "Long", 60, 0x800},
    };
    unsigned long id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireMessage reply =
            Broadcast({"UID=pack-" + std::to_string(++id), "DATA=" + c.data, "DEPT=ops", "UN=Jane Q. Operator"});
        EXPECT_EQ(std::to_string(id), reply.Field("ID"));
        WireMessage message = agent->Next();
        // The expectation is packed afresh from the parsed values and is not a copy of what was
        // sent. For "text alone" the agent must receive Packed("only the text", "", 0, 0),
        // complete with its empty caption and zero numbers.
        std::string expected = Packed(c.text, c.caption, c.timeout, c.flags);
        EXPECT_EQ(ExpectedMessage(id, expected, "Jane Q. Operator"), message.raw);
    }
    // The long text went out whole, past the 1024-character formatting area.
    EXPECT_GT(Packed(longText, "Long", 60, 0x800).size(), 1024u);

    // Without UN the sender is empty.
    Broadcast({"UID=anonymous", "DATA=" + Packed("x", "y", 1, 2), "DEPT=Ops"});
    // The count of IDs goes on from the table: its eight cases took 1 to 8, so this message is
    // number 9.
    EXPECT_EQ(ExpectedMessage(++id, Packed("x", "y", 1, 2), ""), agent->Next().raw);
}

TEST_F(NotificationTest, WrongKeyIsRefusedAndNothingIsStored)
{
    PeerPtr agent = OpenAgent("bystander", "Sales");
    // The key is the first 20 characters of another digest followed by XXXX. DEPT=* would reach
    // the bystander if the request got through, so its silence means something. The refusal
    // carries no ID line, and the connection is closed after it.
    Received refused = Exchange(Post("CMD=BROADCAST\nGSK=" + m_otherKey.digest.substr(0, 20) +
                                     "XXXX\nUID=u\nDATA=" + Packed("t", "c", 1, 0x40) + "\nDEPT=*\n"));
    EXPECT_EQ(Reply("CMD=BROADCAST_REPLY\nRESULT=1\n"), refused.data);
    EXPECT_TRUE(refused.closed);
    EXPECT_TRUE(agent->NothingPending());

    // The database is opened after the gateway has stopped, since reports are written in batches
    // and a stop brings the queued ones into the file. The other tests that read the file keep the
    // same order.
    StopGateway();
    MessageRowList rows;
    EXPECT_TRUE(OpenDatabase()->ListMessages("", 0, "", -1, "", "", 0, 0, 100, &rows));
    EXPECT_TRUE(rows.empty());
}

TEST_F(NotificationTest, BroadcastIsStoredVerbatimAndSharedByItsDepartments)
{
    PeerPtr sales = OpenAgent("seller", "Sales");
    PeerPtr support = OpenAgent("helper", "Support");
    // Quotes, semicolons, comment marks and SQL statements would break or change a statement that
    // had the values pasted into it. Both strings must come back from the database character for
    // character, and the tables must still be there to read.
    const std::string caption = "Tom's \"update\"; DROP TABLE MessageTable; --";
    const std::string text = "It's done'); DELETE FROM ParamTable; --";
    const std::string packed = Packed(text, caption, 45, 0x10 | 0x100 | 0x1000);
    const std::string uid = "{7A0C2E7C-1F3B-4D7E-9C4A-55E0A1B2C3D4}";

    // The console sends one request per department; both share the first one's row.
    for (const char* department : {"Sales", "Support"}) {
        SCOPED_TRACE(department);
        WireMessage reply = Broadcast({"UID=" + uid, "DATA=" + packed, "DEPT=" + std::string(department), "ON=o'neil",
                                       "UN=Mary \"M\" Smith", "BFLG=6"});
        EXPECT_EQ(Reply("CMD=BROADCAST_REPLY\nRESULT=0\nID=1\n"), reply.raw);
    }
    // Sharing a row does not merge the deliveries: the agent of each department gets its own
    // MESSAGE, both with ID 1.
    EXPECT_EQ(ExpectedMessage(1, packed, "Mary \"M\" Smith"), sales->Next().raw);
    EXPECT_EQ(ExpectedMessage(1, packed, "Mary \"M\" Smith"), support->Next().raw);

    StopGateway();
    std::unique_ptr<CDatabase> database = OpenDatabase();
    MessageRowList rows;
    ASSERT_TRUE(database->ListMessages("", 0, "", -1, "", "", 0, 0, 100, &rows));
    ASSERT_EQ(1u, rows.size());
    const MessageRow& row = rows[0];
    EXPECT_EQ(1, row.MessageID);
    EXPECT_EQ(uid, row.UniqueID);
    EXPECT_EQ(text, row.Text);
    EXPECT_EQ(caption, row.Caption);
    EXPECT_EQ(45, row.Timeout);
    // The three flag bits sent, 0x10, 0x100 and 0x1000, combined into one number.
    EXPECT_EQ(0x1110, row.Flags);
    // The request had no APPTYPE, so this is the default that gets stored, the value for agents.
    EXPECT_EQ(256, row.AppType);
    EXPECT_EQ("o'neil", row.Operator);
    EXPECT_EQ("Mary \"M\" Smith", row.User);
    EXPECT_EQ(6, row.BroadcastFlags);
    EXPECT_NE(0u, row.Time);
    DepartmentList departments;
    // The row is shared by UID, and its departments are kept as a list that grows with each
    // request: the second broadcast added Support and left Sales in place.
    EXPECT_TRUE(database->GetMessageDepartments(uid.c_str(), &departments));
    EXPECT_EQ((DepartmentList{"Sales", "Support"}), departments);
}

TEST_F(NotificationTest, ReceiptsAndAcknowledgementsRaiseTheCounters)
{
    PeerPtr alpha = OpenAgent("alpha", "Sales");
    PeerPtr beta = OpenAgent("beta", "Sales, Field");
    EXPECT_EQ("1", Broadcast({"UID=kept", "DATA=" + Packed("a", "b", 1, 0x40), "DEPT=Sales", "BFLG=1"}).Field("ID"));
    EXPECT_EQ("2", Broadcast({"UID=counted", "DATA=" + Packed("c", "d", 1, 0x40), "DEPT=Sales"}).Field("ID"));
    // Both messages are taken off each connection before any report is sent. Otherwise the later
    // NothingPending checks would find them and say nothing about the receipts.
    for (WirePeer* agent : {alpha.get(), beta.get()}) {
        EXPECT_EQ("1", agent->Expect("MESSAGE").Field("ID"));
        EXPECT_EQ("2", agent->Expect("MESSAGE").Field("ID"));
    }

    // Two sessions on alpha each report their receipt; every report is one recipient row.
    alpha->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=1", "UF=0", "UN=alice"}));
    alpha->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=1", "UF=0", "UN=andy"}));
    beta->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=1", "UN=bob"}));
    beta->SendPost(Body({"CMD=MESSAGEACK", "ID=1", "UF=2", "UN=bob"}));
    alpha->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=2", "UN=alice"}));
    alpha->SendPost(Body({"CMD=MESSAGEACK", "ID=2", "UF=1", "UN=alice"}));
    alpha->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=99", "UN=alice"}));  // no such message
    // Receipts are not answered.
    EXPECT_TRUE(alpha->NothingPending());
    EXPECT_TRUE(beta->NothingPending());
    // A connection that never sent OPEN is no agent: its reports change nothing.
    PeerPtr stranger = NewPeer();
    stranger->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=1", "UN=eve"}));
    stranger->SendPost(Body({"CMD=MESSAGEACK", "ID=1", "UF=1", "UN=eve"}));
    EXPECT_TRUE(stranger->NothingPending());

    PeerPtr console = NewPeer();
    // Message 1 has receipts from alice, andy and bob and an acknowledgement from bob, hence RC=3
    // and AC=1. Message 2 has one of each from alice. The report for message 99 and those of the
    // unattached connection must not show up in either.
    EXPECT_EQ(Reply("CMD=GETMESSAGECOUNTERS_REPLY\nID=1\nRC=3\nAC=1\nRESULT=0\n"),
              Request(*console, "GETMESSAGECOUNTERS", {"ID=1"}).raw);
    EXPECT_EQ(Reply("CMD=GETMESSAGECOUNTERS_REPLY\nID=2\nRC=1\nAC=1\nRESULT=0\n"),
              Request(*console, "GETMESSAGECOUNTERS", {"UID=counted"}).raw);

    std::vector<Record> recipients = RecordsOf(ListPieces(*console, "GETRECIPIENTLIST", {"ID=1"}));
    ASSERT_EQ(3u, recipients.size());
    // A multiset, because alpha must appear twice, once for each session. A plain set would hide a
    // missing second row.
    std::multiset<std::string> names;
    for (const Record& recipient : recipients) {
        names.insert(recipient.at("CN"));
        EXPECT_EQ("1", recipient.at("ID"));
        EXPECT_NE("0", recipient.at("RT"));
        // Beta's row joins several sources: DE holds the agent's full department list and not just
        // the Sales that was addressed, and UF is the 2 from the acknowledgement, as bob's receipt
        // carried no UF.
        if (recipient.at("CN") == "BETA") {
            EXPECT_EQ("10.9.8.2", recipient.at("IP"));
            EXPECT_EQ("host-beta", recipient.at("HN"));
            EXPECT_EQ("2", recipient.at("UF"));
            EXPECT_EQ("bob", recipient.at("UN"));
            EXPECT_EQ("Sales, Field", recipient.at("DE"));
            EXPECT_NE("0", recipient.at("AT"));
        } else {
            EXPECT_EQ("0", recipient.at("AT"));  // alpha never acknowledged message 1
        }
    }
    EXPECT_EQ((std::multiset<std::string>{"ALPHA", "ALPHA", "BETA"}), names);
    // The message without BF_RECORD_RECIPIENTS keeps counts only.
    EXPECT_EQ(Reply("CMD=GETRECIPIENTLIST_REPLY\nMORE=0\n"), ListPieces(*console, "GETRECIPIENTLIST", {"ID=2"})[0].raw);

    StopGateway();
    std::unique_ptr<CDatabase> database = OpenDatabase();
    RecipientRowList rows;
    EXPECT_TRUE(database->ListRecipients(1, "", 0, 100, &rows));
    EXPECT_EQ(3u, rows.size());
    // Message 2 has no recipient rows although its counter stands at 1, so the counters cannot be
    // worked out by counting rows.
    EXPECT_TRUE(database->ListRecipients(2, "", 0, 100, &rows));
    EXPECT_EQ(0u, rows.size());
    MessageRow row;
    // The counters are columns of the message row itself and must agree with what the gateway
    // answered while it was running.
    ASSERT_TRUE(database->GetMessage(1, "", &row));
    EXPECT_EQ(3, row.RecipientCount);
    EXPECT_EQ(1, row.AcknowledgeCount);
}

// Receipts have no reply and are committed in batches behind the i/o thread: a counter
// query must still count every report that arrived before it.
TEST_F(NotificationTest, CountersRightAfterABurstOfReceiptsCountEveryOne)
{
    std::vector<PeerPtr> agents;
    const std::string id = BroadcastToNewAgents("Burst", 12, &agents);
    const std::string query = RequestBody("GETMESSAGECOUNTERS", {"ID=" + id});

    // One agent's burst, and the query on its own connection right behind it.
    std::string burst;
    // Every receipt has a different user name, so one computer contributes 200 recipient rows.
    for (int i = 0; i < 200; ++i)
        burst += WirePost(Body({"CMD=MESSAGERECEIVED", "ID=" + id, "UN=session" + std::to_string(i)}));
    burst += WirePost(Body({"CMD=MESSAGEACK", "ID=" + id, "UF=1", "UN=session0"}));
    // Reports and query leave in a single write, so nothing delays the query behind the last
    // report. The other agents are still quiet, which is why the answer can be compared exactly.
    ASSERT_TRUE(agents[0]->SendRaw(burst + WirePost(query)));
    EXPECT_EQ(Reply("CMD=GETMESSAGECOUNTERS_REPLY\nID=" + id + "\nRC=200\nAC=1\nRESULT=0\n"), agents[0]->Next().raw);

    // Every other agent at once: three sessions' receipts, an acknowledgement, a query.
    std::string reports;
    for (int session = 0; session < 3; ++session)
        reports += WirePost(Body({"CMD=MESSAGERECEIVED", "ID=" + id, "UN=user" + std::to_string(session)}));
    reports += WirePost(Body({"CMD=MESSAGEACK", "ID=" + id, "UF=2", "UN=user0"}));
    for (size_t i = 1; i < agents.size(); ++i)
        ASSERT_TRUE(agents[i]->SendRaw(reports + WirePost(query)));
    for (size_t i = 1; i < agents.size(); ++i) {
        SCOPED_TRACE(i);
        // At least its own reports and the first agent's.
        WireMessage counters = agents[i]->Expect("GETMESSAGECOUNTERS_REPLY");
        // The agent's own 3 receipts and the first agent's 200 make 203, and one acknowledgement
        // from each makes 2. The other agents report at the same moment, so an exact number cannot
        // be expected here.
        EXPECT_GE(atoi(counters.Field("RC").c_str()), 203);
        EXPECT_GE(atoi(counters.Field("AC").c_str()), 2);
    }
    // With 12 agents this is 200 + 3 * 11 = 233 receipts, and 12 acknowledgements, one for each
    // computer. By now every agent has had the answer to the query it sent after its reports, so
    // the totals are final.
    const int receipts = 200 + 3 * (int)(agents.size() - 1);
    const int acknowledgements = (int)agents.size();
    PeerPtr console = NewPeer();
    EXPECT_EQ(Reply("CMD=GETMESSAGECOUNTERS_REPLY\nID=" + id + "\nRC=" + std::to_string(receipts) +
                    "\nAC=" + std::to_string(acknowledgements) + "\nRESULT=0\n"),
              Request(*console, "GETMESSAGECOUNTERS", {"UID=Burst"}).raw);
    // MAX is set well above the 233 rows expected, so that the list is not cut short by it.
    std::vector<Record> recipients = RecordsOf(ListPieces(*console, "GETRECIPIENTLIST", {"ID=" + id, "MAX=1000"}));
    EXPECT_EQ((size_t)receipts, recipients.size());
    // Counts rows with an acknowledgement time, which is not the same as AC. The single
    // acknowledgement from session0 marks all 200 rows of its computer, so 12 acknowledgements
    // mark 233 rows.
    int acknowledged = 0;
    for (const Record& recipient : recipients)
        acknowledged += recipient.at("AT") != "0";
    // An acknowledgement marks every receipt row of its computer.
    EXPECT_EQ(receipts, acknowledged);
}

TEST_F(NotificationTest, ReportsMadeJustBeforeAStopAreInTheFileAfterIt)
{
    std::vector<PeerPtr> agents;
    const std::string id = BroadcastToNewAgents("Late", 10, &agents);
    // Each of the ten agents sends one receipt and then its acknowledgement in the same write,
    // which gives the 10 and 10 expected in the file.
    for (PeerPtr& agent : agents)
        ASSERT_TRUE(agent->SendRaw(WirePost(Body({"CMD=MESSAGERECEIVED", "ID=" + id, "UN=u"})) +
                                   WirePost(Body({"CMD=MESSAGEACK", "ID=" + id, "UF=1", "UN=u"}))));
    // Handled (queued) by the gateway, which answers nothing that reads the database, and
    // then stopped at once.
    for (PeerPtr& agent : agents)
        EXPECT_TRUE(agent->NothingPending());
    StopGateway();

    std::unique_ptr<CDatabase> database = OpenDatabase();
    MessageRow row;
    ASSERT_TRUE(database->GetMessage(atoi(id.c_str()), "", &row));
    EXPECT_EQ(10, row.RecipientCount);
    EXPECT_EQ(10, row.AcknowledgeCount);
    RecipientRowList rows;
    EXPECT_TRUE(database->ListRecipients(row.MessageID, "", 0, 100, &rows));
    ASSERT_EQ(10u, rows.size());
    // The two totals would not show an acknowledgement that was counted but never reached its
    // receipt row, so each row is checked for its time.
    for (const RecipientRow& recipient : rows)
        EXPECT_NE(0u, recipient.AcknowledgeTime) << recipient.ComputerName;
}

TEST_F(NotificationTest, UserStatusMovesTheAgentBetweenDepartments)
{
    PeerPtr roamer = OpenAgent("roamer", "Sales");
    // The new list replaces the old one and does not add to it: the agent leaves Sales and joins
    // Marketing and Field, with the blanks around the names removed.
    roamer->SendPost(Body({"CMD=USERSTATUS", "USER=carol", "DEPT= Marketing , Field ", "APPTYPE=256"}));
    EXPECT_TRUE(roamer->NothingPending());

    Broadcast({"UID=to-sales", "DATA=" + Packed("s", "s", 1, 0x40), "DEPT=Sales"});
    Broadcast({"UID=to-field", "DATA=" + Packed("f", "f", 1, 0x40), "DEPT=FIELD"});
    // The Sales broadcast took ID 1 and must not arrive here, so the first MESSAGE this agent sees
    // is number 2. FIELD matches Field whatever the letter case.
    EXPECT_EQ("2", roamer->Expect("MESSAGE").Field("ID"));
    EXPECT_TRUE(roamer->NothingPending());

    // The department registry with the number of agents now in each department.
    auto departments = [this](int appType) {
        PeerPtr browser = NewPeer();
        std::map<std::string, std::string> counts;
        // Kept across fields and pages, because a CLIENTCOUNT is filed under the last SERVICENAME
        // seen. This relies on the name coming before its count.
        std::string name;
        for (const WireMessage& page : Browse(*browser, {"SERVICETYPE=DEPT", "APPTYPE=" + std::to_string(appType)})) {
            for (const auto& field : page.fields) {
                if (field.first == "SERVICENAME")
                    name = field.second;
                else if (field.first == "CLIENTCOUNT")
                    counts[name] = field.second;
            }
        }
        return counts;
    };
    typedef std::map<std::string, std::string> Counts;
    // Sales stays registered with a count of 0 after its last agent has left; a department is not
    // removed when it empties.
    EXPECT_EQ((Counts{{"Field", "1"}, {"Marketing", "1"}, {"Sales", "0"}}), departments(256));

    // Only an attached client adds to the department registry.
    PeerPtr stranger = NewPeer();
    stranger->SendPost(Body({"CMD=USERSTATUS", "USER=eve", "DEPT=Ghost", "APPTYPE=256"}));
    EXPECT_TRUE(stranger->NothingPending());
    // Without APPTYPE the departments are registered for remote-control clients.
    roamer->SendPost(Body({"CMD=USERSTATUS", "USER=carol", "DEPT=Workshop"}));
    EXPECT_TRUE(roamer->NothingPending());
    // Whole maps are compared, so this also shows that Ghost was not registered. The agent has
    // moved on to Workshop, which leaves its earlier departments at 0. Workshop is listed for type
    // 0 but counts nobody there, since the roamer is attached as an agent.
    EXPECT_EQ((Counts{{"Field", "0"}, {"Marketing", "0"}, {"Sales", "0"}}), departments(256));
    EXPECT_EQ((Counts{{"Workshop", "0"}}), departments(0));
}

TEST_F(NotificationTest, ScheduledBroadcastIsStoredAndNotSentNow)
{
    PeerPtr agent = OpenAgent("later", "Sales");
    const std::string packed = Packed("weekly text", "Weekly", 15, 0x40 | 0x2000);
    // TIMING and the fields after it turn the broadcast into a scheduled one, yet the reply has
    // the same form as for an immediate one. The start date lies in 2099, so the message cannot
    // fall due during the test. OC and TZ are negative to cover signed values.
    WireMessage reply = Broadcast({"UID=sched-1", "DATA=" + packed, "DEPT=Sales", "ON=planner", "UN=Paula", "BFLG=1",
                                   "TIMING=2", "SD=20990104", "ED=20991231", "TM=0930", "WD=21", "WP=1", "OC=-1",
                                   "DA=5", "MO=12", "YR=2099", "TZ=-60"});
    EXPECT_EQ(Reply("CMD=BROADCAST_REPLY\nRESULT=0\nID=1\n"), reply.raw);
    EXPECT_TRUE(agent->NothingPending());

    StopGateway();
    std::unique_ptr<CDatabase> database = OpenDatabase();
    ScheduledMessageRow row;
    ASSERT_TRUE(database->GetScheduledMessage(1, "", &row));
    EXPECT_EQ("sched-1", row.UniqueID);
    EXPECT_EQ("weekly text", row.Text);
    EXPECT_EQ("Weekly", row.Caption);
    EXPECT_EQ(15, row.Timeout);
    // The flags 0x40 and 0x2000 combined.
    EXPECT_EQ(0x2040, row.Flags);
    EXPECT_EQ("planner", row.Operator);
    EXPECT_EQ("Paula", row.User);
    EXPECT_EQ(1, row.BroadcastFlags);
    EXPECT_EQ(2, row.Schedule.Timing);
    EXPECT_STREQ("20990104", row.Schedule.StartDate);
    EXPECT_STREQ("20991231", row.Schedule.EndDate);
    EXPECT_STREQ("0930", row.Schedule.Time);
    EXPECT_EQ(21u, row.Schedule.WeekDays);
    EXPECT_EQ(1, row.Schedule.WeekParity);
    EXPECT_EQ(-1, row.Schedule.Occurrence);
    EXPECT_EQ(5, row.Schedule.Day);
    EXPECT_EQ(12, row.Schedule.Month);
    EXPECT_EQ(2099, row.Schedule.Year);
    EXPECT_EQ(-60, row.Schedule.TimeZoneBias);
    MessageRowList sent;
    // Scheduled messages are kept apart from sent ones: the row found above must not appear in the
    // list of messages.
    EXPECT_TRUE(database->ListMessages("", 0, "", -1, "", "", 0, 0, 100, &sent));
    EXPECT_TRUE(sent.empty());
}

// A database file that cannot be opened: nothing can be stored.
class NotificationWithoutDatabaseTest : public NotificationFixture {
protected:
    // SQLite creates a missing database file but not the folders above it, so a path below a
    // folder that does not exist cannot be opened.
    void PrepareDatabase() override { m_dbPath = m_temp.File("no-such-folder\\sub\\gateway.db"); }
};

TEST_F(NotificationWithoutDatabaseTest, UnstoredBroadcastIsRefusedAndNotDelivered)
{
    PeerPtr agent = OpenAgent("waiting", "Sales");
    const std::string packed = Packed("t", "c", 1, 0x40);
    // The message is stored before it is delivered, and a failure to store ends the request:
    // RESULT=11 with ID=0, and nothing for the agent. The scheduled form below fails in the same
    // way.
    EXPECT_EQ(Reply("CMD=BROADCAST_REPLY\nRESULT=11\nID=0\n"),
              Broadcast({"UID=lost", "DATA=" + packed, "DEPT=Sales"}).raw);
    EXPECT_EQ(Reply("CMD=BROADCAST_REPLY\nRESULT=11\nID=0\n"),
              Broadcast({"UID=lost-2", "DATA=" + packed, "DEPT=Sales", "TIMING=1", "TM=0800"}).raw);
    EXPECT_TRUE(agent->NothingPending());
    // The other verbs answer as for an empty database.
    agent->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=1"}));
    EXPECT_TRUE(agent->NothingPending());
    PeerPtr console = NewPeer();
    EXPECT_EQ(Reply("CMD=GETMESSAGECOUNTERS_REPLY\nRESULT=-1\n"),
              Request(*console, "GETMESSAGECOUNTERS", {"ID=1"}).raw);
    EXPECT_EQ(Reply("CMD=GETMESSAGELIST_REPLY\nMORE=0\n"), Request(*console, "GETMESSAGELIST", {}).raw);
}

// With the agents' operator policy on, a BROADCAST must name a valid operator.
class NotificationAgentPolicyTest : public NotificationFixture {
protected:
    void MoreSettings() override
    {
        // The two policies are set to opposite values, so the outcome can come only from the
        // agents' one. The control policy test further down has them the other way round.
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "1");
        SetSettingForStart("Gateway\\EnableUserPolicy", "0");
        m_operator = "sender" + RandomText(6);
        m_password = RandomText(10);
        AddOperator(m_operator, m_password);
    }

    // Operator and plain password are made at random in MoreSettings and kept here for the test,
    // which must send the digest of the password and not its text.
    std::string m_operator;
    std::string m_password;
};

TEST_F(NotificationAgentPolicyTest, BroadcastNeedsAValidOperatorWhateverItsAppType)
{
    PeerPtr agent = OpenAgent("guarded", "Sales");
    const std::string good = DigestOf(m_password.c_str());
    struct Case {
        std::string name, password;
        bool accepted;
    };
    // clang-format off
    const Case cases[] = {
        {m_operator, good, true},
        {"", "", false},
        {m_operator, DigestOf("not the password"), false},
        {m_operator, m_password, false},  // the text, not its digest
    };
    // clang-format on
    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.accepted ? " accepted" : " refused"));
        PeerPtr console = NewPeer();
        const std::string packed = Packed("t", "c", 1, 0x40);
        // APPTYPE=0 addresses remote-control clients in every case, which shows that the agents'
        // policy guards all broadcasts and not just those meant for agents.
        console->SendPost(RequestBody("BROADCAST", {"UID=p-" + RandomText(6), "DATA=" + packed, "DEPT=Sales",
                                                    "APPTYPE=0", "ON=" + c.name, "PWD=" + c.password}));
        if (c.accepted) {
            // The ID counter moves only for accepted requests, since a refused one stores nothing
            // and uses no number. The one accepted case is therefore answered with ID=1.
            EXPECT_EQ(Reply("CMD=BROADCAST_REPLY\nRESULT=0\nID=" + std::to_string(++accepted) + "\n"),
                      console->Next().raw);
            EXPECT_TRUE(console->NothingPending());
        } else {
            // A refusal has no ID line and is followed by the close of the connection, whereas the
            // accepted console stays connected.
            EXPECT_EQ(Reply("CMD=BROADCAST_REPLY\nRESULT=6\n"), console->Next().raw);
            EXPECT_TRUE(console->ClosesWithNothingMore());
        }
    }
    // APPTYPE=0 addressed remote-control clients: the agent got nothing.
    EXPECT_TRUE(agent->NothingPending());
}

// The controls' policy alone does not guard notifications.
class NotificationControlPolicyTest : public NotificationFixture {
protected:
    void MoreSettings() override
    {
        SetSettingForStart("Gateway\\EnableUserPolicy", "1");
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "0");
    }
};

TEST_F(NotificationControlPolicyTest, BroadcastWithoutOperatorIsAccepted)
{
    // Neither ON nor PWD is sent, and the addressees are the remote-control clients themselves.
    // Even so the broadcast is accepted and stored as the first message.
    EXPECT_EQ(Reply("CMD=BROADCAST_REPLY\nRESULT=0\nID=1\n"),
              Broadcast({"UID=open", "DATA=" + Packed("t", "c", 1, 0x40), "DEPT=Sales", "APPTYPE=0"}).raw);
}

// The gateway refuses to run without the SQLite library beside it or in its current folder.
TEST(GatehubWithoutSqlite, EndsWithExitCodeMinusOne)
{
    // The program is copied alone into a new folder, because the library may lie beside the
    // original. The check for sqlite3.dll confirms this before the start.
    TempFolder folder("gatehub-nosqlite");
    std::string program = folder.File("gatehub.exe");
    ASSERT_TRUE(CopyFileA(GatehubPath().c_str(), program.c_str(), FALSE)) << GetLastError();
    ASSERT_FALSE(FileExists(folder.File("sqlite3.dll")));

    ChildOptions options;
    // The child also runs in that folder, so its program folder and its current folder are the
    // same, and one missing file covers both places where the library is looked for.
    options.folder = folder.Path();
    options.output = ChildOutput::None;
    options.creationFlags = CREATE_NO_WINDOW;
    ChildProcess gatehub;
    ASSERT_TRUE(gatehub.Start("\"" + program + "\" /RunAsApp", options)) << GetLastError();
    // The wait is limited, so a gateway that wrongly keeps running fails the test and does not
    // block it. STILL_ACTIVE is handled separately to give that case its own message.
    DWORD code = gatehub.Finish(30000);
    if (code == STILL_ACTIVE)
        ADD_FAILURE() << "gatehub without sqlite3.dll kept running";
    else
        EXPECT_EQ((DWORD)-1, code);
}

}  // namespace
