// The console's queries against the real gateway: message, recipient and schedule lists in
// pieces linked by MORE, message counters, and removing a schedule, over a database that
// the test fills before the gateway starts.
#include "NotificationFixture.h"

#include <functional>

#include "NyxNode.h"

namespace {

// The records of a list reply: every piece's body after its CMD and MORE lines.
std::string RecordText(const std::vector<WireMessage>& pieces)
{
    // For "CMD=X\nMORE=1\nID=4\n" the search finds MORE at 6 and its line end at 12, so the
    // records start at 13. A piece without a MORE line adds nothing. Joining the rest lets a test
    // compare all records at once, wherever the pieces were divided.
    std::string text;
    for (const WireMessage& piece : pieces) {
        size_t more = piece.body.find("MORE=");
        size_t start = more == std::string::npos ? piece.body.size() : piece.body.find('\n', more) + 1;
        text += piece.body.substr(start);
    }
    return text;
}

std::vector<int> IdsIn(const std::vector<WireMessage>& pieces)
{
    // The ids keep the order in which they arrived, across all pieces. The name must match
    // exactly, so UID lines are not taken for ids.
    std::vector<int> ids;
    for (const WireMessage& piece : pieces)
        for (const auto& field : piece.fields)
            if (field.first == "ID")
                ids.push_back(atoi(field.second.c_str()));
    return ids;
}

std::string CommonLines(int id, const std::string& uid, const std::string& text, const std::string& caption,
                        int timeout, int flags, int appType, int broadcastFlags, const std::string& op,
                        const std::string& user, ULONGLONG time)
{
    // The text is encoded together with its terminating zero, which is appended as a string of one
    // character. Timeout and flags are printed as unsigned, so -1 would appear as 4294967295. The
    // order of the lines matters, because the tests compare whole records.
    return "ID=" + std::to_string(id) + "\nUID=" + uid + "\nENC=yenc\nTXT=" + YEncText(text + std::string(1, '\0')) +
           "\nCAP=" + caption + "\nTIM=" + std::to_string((unsigned)timeout) +
           "\nFLG=" + std::to_string((unsigned)flags) + "\nAT=" + std::to_string(appType) +
           "\nBFLG=" + std::to_string(broadcastFlags) + "\nON=" + op + "\nUN=" + user + "\nDT=" + std::to_string(time) +
           "\n";
}

std::string ExpectedRecord(const MessageRow& row)
{
    // A sent message ends with its two counters, where a scheduled one carries the fields of its
    // schedule instead.
    return CommonLines(row.MessageID, row.UniqueID, row.Text, row.Caption, row.Timeout, row.Flags, row.AppType,
                       row.BroadcastFlags, row.Operator, row.User, row.Time) +
           "RC=" + std::to_string(row.RecipientCount) + "\nAC=" + std::to_string(row.AcknowledgeCount) + "\nEND_REC\n";
}

std::string ExpectedRecord(const ScheduledMessageRow& row)
{
    // The schedule's numbers are printed signed, so a bias of -120 is expected as "TZ=-120", and
    // the week days 0x15 as "WD=21".
    const ScheduleInfo& s = row.Schedule;
    return CommonLines(row.MessageID, row.UniqueID, row.Text, row.Caption, row.Timeout, row.Flags, row.AppType,
                       row.BroadcastFlags, row.Operator, row.User, row.Time) +
           "TMG=" + std::to_string(s.Timing) + "\nSD=" + s.StartDate + "\nED=" + s.EndDate + "\nTM=" + s.Time +
           "\nWD=" + std::to_string(s.WeekDays) + "\nWP=" + std::to_string(s.WeekParity) +
           "\nOC=" + std::to_string(s.Occurrence) + "\nDA=" + std::to_string(s.Day) +
           "\nMO=" + std::to_string(s.Month) + "\nYR=" + std::to_string(s.Year) +
           "\nTZ=" + std::to_string(s.TimeZoneBias) + "\nEND_REC\n";
}

ScheduleInfo FutureSchedule(int timing, const char* start)
{
    // The numeric fields below all get different values, so two that were swapped in the reply
    // would show. The year 2099 keeps the schedules from firing or expiring while the gateway
    // runs.
    ScheduleInfo schedule = ScheduleInfo();
    schedule.Timing = timing;
    strcpy(schedule.StartDate, start);
    strcpy(schedule.Time, "0715");
    schedule.WeekDays = 0x15;
    schedule.WeekParity = 1;
    schedule.Occurrence = 2;
    schedule.Day = 3;
    schedule.Month = 6;
    schedule.Year = 2099;
    schedule.TimeZoneBias = -120;
    return schedule;
}

// Forty sent messages, two firings of one schedule with recorded recipients, and three
// scheduled messages.
class NotificationQueriesTest : public NotificationFixture {
protected:
    void PrepareDatabase() override
    {
        // This connection is local, so it is closed when the function returns. The tests rely on
        // the ids of a fresh table: the forty messages get 1 to 40, and the two firings get 41 and
        // 42.
        CDatabase database(m_dbPath.c_str());
        ASSERT_TRUE(database.IsOpen());
        // The number of added letters varies with i * 7 % 90, for example 7 for the first message
        // and 1 for the thirteenth, so the records differ in length. Caption, low flag bits,
        // operator and broadcast flags repeat in short cycles, which gives each filter both
        // matches and misses.
        for (int i = 1; i <= 40; ++i) {
            int id = 0;
            ASSERT_TRUE(database.AddMessage(("m-" + std::to_string(i)).c_str(),
                                            ("text " + std::to_string(i) + std::string(i * 7 % 90, 'x')).c_str(),
                                            ("Cap" + std::to_string(i % 3)).c_str(), i, 0x40 | (i % 4), {"Sales"}, 256,
                                            ("op" + std::to_string(i % 2)).c_str(),
                                            ("user" + std::to_string(i)).c_str(), i % 2, &id));
        }
        // The two counters differ so that a reply which swaps them is noticed. They are set
        // directly, so message 3 has a recipient count but no recipient rows.
        ASSERT_TRUE(database.SetMessageColumnInt(3, "RecipientCount", 7));
        ASSERT_TRUE(database.SetMessageColumnInt(3, "AcknowledgeCount", 4));
        CNyxClient node(nullptr, 256, "Sales");
        node.SetAttributes("1.1", "DESK-7", "10.0.0.7", "desk7", "00AA00BB00CC", 928, "", 0x10001);
        // Both rows share the unique id "fired", and each gets one recipient. The user names
        // reader0 and reader1 tell the two recipients apart.
        for (int firing = 0; firing < 2; ++firing) {
            int id = -1;
            ASSERT_TRUE(database.AddMessage("fired", "weekly", "Weekly", 5, 0x40, {"Sales"}, 256, "op", "u", 1, &id));
            ASSERT_TRUE(database.AddRecipient(id, node, 0, ("reader" + std::to_string(firing)).c_str()));
        }
        // The rows are read back because the expected records need values that the database
        // assigned, such as the times.
        ASSERT_TRUE(database.ListMessages("", 0, "", -1, "", "", 0, 0, 1000, &m_rows));
        // The flags become 16, 32 and 48, so the third schedule shares a bit with each of the
        // others. The mask filters of the schedule list depend on this.
        for (int i = 1; i <= 3; ++i) {
            int id = 0;
            ASSERT_TRUE(database.AddScheduledMessage(("s-" + std::to_string(i)).c_str(), "scheduled text", "Sched", 30,
                                                     0x10 * i, {"Sales"}, 256, "planner", "Paula", 0,
                                                     FutureSchedule(TimingDaily, "20990101"), &id));
        }
        ASSERT_TRUE(database.ListScheduledMessages("", 0, "", -1, "", "", 100, &m_schedules));
    }

    // The ids of the stored messages that satisfy the condition, the last `maximum` of them.
    std::vector<int> IdsWhere(std::function<bool(const MessageRow&)> condition, size_t maximum = 100)
    {
        // Entries are dropped from the front, so with 42 rows and a maximum of 5 the ids 38 to 42
        // remain. This mirrors a list request with MAX, which keeps the latest rows.
        std::vector<int> ids;
        for (const MessageRow& row : m_rows)
            if (condition(row))
                ids.push_back(row.MessageID);
        if (ids.size() > maximum)
            ids.erase(ids.begin(), ids.end() - maximum);
        return ids;
    }

    // Both lists are snapshots from before the gateway starts; later removals do not change them.
    MessageRowList m_rows;
    ScheduledMessageRowList m_schedules;
};

TEST_F(NotificationQueriesTest, MessageListComesInFullPiecesOfWholeRecords)
{
    PeerPtr console = NewPeer();
    // Thirty of the 42 rows are asked for, so the reply must hold the last thirty, ids 13 to 42,
    // in ascending order.
    std::vector<WireMessage> pieces = ListPieces(*console, "GETMESSAGELIST", {"MAX=30"});
    ASSERT_GE(pieces.size(), 2u);
    std::string expected;
    for (size_t i = m_rows.size() - 30; i < m_rows.size(); ++i)
        expected += ExpectedRecord(m_rows[i]);
    EXPECT_EQ(expected, RecordText(pieces));

    size_t recordsSeen = 0;
    // The index of the first row expected in the reply: 42 - 30 = 12.
    size_t first = m_rows.size() - 30;
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        const WireMessage& piece = pieces[i];
        EXPECT_EQ("GETMESSAGELIST_REPLY", piece.Cmd());
        EXPECT_EQ(i + 1 < pieces.size() ? "1" : "0", piece.Field("MORE"));
        // The limit applies to the whole raw message, not only to its records.
        EXPECT_LT(piece.raw.size(), 2048u);
        // Each record ends with one END_REC line, so counting those counts the records. The
        // comparison adds 1 or 0.
        for (const auto& field : piece.fields)
            recordsSeen += field.first == "END_REC";
        // A piece ends only where the next record would not fit.
        if (i + 1 < pieces.size()) {
            // The count already includes this piece, so the index points at the first record of
            // the next one. A piece of 1900 bytes followed by a record of 150 passes, since 2050
            // is over the bound; followed by one of 100 it fails, because that record should still
            // have been in this piece.
            EXPECT_GE(piece.raw.size() + ExpectedRecord(m_rows[first + recordsSeen]).size(), 2047u);
        }
    }
}

TEST_F(NotificationQueriesTest, MessageListFilters)
{
    // Several rows may carry the same time, so the expected ids are worked out with the same
    // inclusive comparisons on both sides instead of being written down as fixed numbers.
    ULONGLONG middle = m_rows[20].Time;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<int> ids;
    };
    // With FMASK=3 a message must have both bits: flags 0x43 match, 0x41 do not. TO=0 sets no
    // upper limit, while MAX=0 really means no records.
    const Case cases[] = {
        {"none", {}, IdsWhere([](const MessageRow&) { return true; })},
        {"caption", {"CAP=Cap1"}, IdsWhere([](const MessageRow& r) { return r.Caption == "Cap1"; })},
        {"every bit of the mask", {"FMASK=3"}, IdsWhere([](const MessageRow& r) { return (r.Flags & 3) == 3; })},
        {"operator", {"ORO=op1"}, IdsWhere([](const MessageRow& r) { return r.Operator == "op1"; })},
        {"user", {"ORU=user7"}, {7}},
        {"department and app type do not filter", {"DEP=Nowhere", "AT=0"}, IdsWhere([](const MessageRow&) {
             return true;
         })},
        {"up to a time", {"TO=" + std::to_string(middle)}, IdsWhere([middle](const MessageRow& r) {
             return r.Time <= middle;
         })},
        {"from a time", {"FROM=" + std::to_string(middle), "TO=0"}, IdsWhere([middle](const MessageRow& r) {
             return r.Time >= middle;
         })},
        {"the last five", {"MAX=5"}, IdsWhere([](const MessageRow&) { return true; }, 5)},
        {"maximum 0", {"MAX=0"}, {}},
        {"no match", {"CAP=nothing like it"}, {}},
    };
    PeerPtr console = NewPeer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = RequestBody("GETMESSAGELIST", {});
        for (const std::string& line : c.lines)
            body += line + "\n";
        std::vector<WireMessage> pieces;
        console->SendPost(body);
        // At least one reply is read, because an empty result is answered too. The loop also ends
        // on a failed read or after 100 pieces, so a MORE that never turns 0 cannot keep the test
        // running.
        do
            pieces.push_back(console->Next());
        while (pieces.back().ok() && pieces.back().Field("MORE") == "1" && pieces.size() < 100);
        EXPECT_EQ(c.ids, IdsIn(pieces));
        if (c.ids.empty()) {
            // An empty list is a single piece with MORE=0 and no records.
            EXPECT_EQ(Reply("CMD=GETMESSAGELIST_REPLY\nMORE=0\n"), pieces[0].raw);
        }
    }
}

TEST_F(NotificationQueriesTest, MessageCounters)
{
    int lastFiring = m_rows.back().MessageID;
    // When both ids are given they must name the same row: 3 with m-3 is answered, 3 with m-4 is
    // not. An ID of -1 fails even beside a valid UID, so the unique id is no fallback for a bad
    // number.
    struct Case {
        std::vector<std::string> lines;
        std::string body;
    };
    // clang-format off
    const Case cases[] = {
        {{"ID=3"}, "ID=3\nRC=7\nAC=4\nRESULT=0\n"},
        {{"UID=m-3"}, "ID=3\nRC=7\nAC=4\nRESULT=0\n"},
        {{"ID=3", "UID=m-3"}, "ID=3\nRC=7\nAC=4\nRESULT=0\n"},
        {{"ID=3", "UID=m-4"}, "RESULT=-1\n"},
        // The latest firing answers for a unique id shared by several rows.
        {{"UID=fired"}, "ID=" + std::to_string(lastFiring) + "\nRC=1\nAC=0\nRESULT=0\n"},
        {{"ID=-1"}, "RESULT=-1\n"},
        {{"ID=-1", "UID=m-3"}, "RESULT=-1\n"},
        {{}, "RESULT=-1\n"},
        {{"ID=999"}, "RESULT=-1\n"},
        {{"UID=unknown"}, "RESULT=-1\n"},
    };
    // clang-format on
    PeerPtr console = NewPeer();
    // All cases share one connection, so a RESULT of -1 must leave it open for the next request.
    for (const Case& c : cases) {
        std::string body = RequestBody("GETMESSAGECOUNTERS", {});
        for (const std::string& line : c.lines)
            body += line + "\n";
        SCOPED_TRACE(body);
        console->SendPost(body);
        EXPECT_EQ(Reply("CMD=GETMESSAGECOUNTERS_REPLY\n" + c.body), console->Next().raw);
    }
    // The verb is matched whatever its case.
    for (const char* verb : {"getmessagecounters", "GetMessageCounters"}) {
        std::string body = RequestBody(verb, {}) + "ID=3\n";
        SCOPED_TRACE(body);
        console->SendPost(body);
        // The reply names the verb in capitals, however the request spelled it.
        EXPECT_EQ(Reply("CMD=GETMESSAGECOUNTERS_REPLY\nID=3\nRC=7\nAC=4\nRESULT=0\n"), console->Next().raw);
    }
}

TEST_F(NotificationQueriesTest, RecipientListsByMessageAndByUniqueId)
{
    // The two firings were added last, so they are the last two rows.
    int firstFiring = m_rows[m_rows.size() - 2].MessageID;
    int lastFiring = m_rows.back().MessageID;
    PeerPtr console = NewPeer();
    // MAX=1 keeps the latest recipient, and FLG changes nothing. Message 3 gives an empty list
    // although its counter says 7, so the list comes from the recipient rows and not from the
    // counter.
    struct Case {
        std::vector<std::string> lines;
        std::vector<int> ids;
    };
    // clang-format off
    const Case cases[] = {
        {{"UID=fired"}, {firstFiring, lastFiring}},  // every firing, each with its own id
        {{"ID=" + std::to_string(lastFiring)}, {lastFiring}},
        {{"UID=fired", "MAX=1"}, {lastFiring}},
        {{"UID=fired", "FLG=7"}, {firstFiring, lastFiring}},
        {{}, {}},
        {{"ID=3"}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string body = RequestBody("GETRECIPIENTLIST", {});
        for (const std::string& line : c.lines)
            body += line + "\n";
        SCOPED_TRACE(body);
        console->SendPost(body);
        WireMessage reply = console->Next();
        EXPECT_EQ("0", reply.Field("MORE"));
        EXPECT_EQ(c.ids, IdsIn({reply}));
    }
    console->SendPost(RequestBody("GETRECIPIENTLIST", {"ID=" + std::to_string(lastFiring)}));
    WireMessage reply = console->Next();
    // The test did not choose this value, so it is only checked for not being 0 and then put into
    // the expected text. The other fields must match what was stored for the recipient.
    std::string rt = reply.Field("RT");
    EXPECT_NE("0", rt);
    EXPECT_EQ(Reply("CMD=GETRECIPIENTLIST_REPLY\nMORE=0\nID=" + std::to_string(lastFiring) +
                    "\nCN=DESK-7\nIP=10.0.0.7\nHN=desk7\nRT=" + rt + "\nUF=0\nUN=reader1\nDE=Sales\nAT=0\nEND_REC\n"),
              reply.raw);
}

TEST_F(NotificationQueriesTest, ScheduledMessagesAreListedAndRemoved)
{
    ASSERT_EQ(3u, m_schedules.size());
    PeerPtr console = NewPeer();
    auto list = [&](std::initializer_list<std::string> lines) {
        return ListPieces(*console, "GETSCHEDULEDMESSAGES", lines);
    };
    EXPECT_EQ(ExpectedRecord(m_schedules[0]) + ExpectedRecord(m_schedules[1]) + ExpectedRecord(m_schedules[2]),
              RecordText(list({})));
    // A schedule needs only one bit of the mask.
    EXPECT_EQ((std::vector<int>{1, 3}), IdsIn(list({"FMASK=17"})));
    // Of the flags 16, 32 and 48, the mask 32 selects the second and third. Department and
    // application type do not narrow this list either.
    EXPECT_EQ((std::vector<int>{2, 3}), IdsIn(list({"FMASK=32", "DEP=Nowhere", "AT=0"})));
    // As with messages, a maximum keeps the end of the list.
    EXPECT_EQ((std::vector<int>{3}), IdsIn(list({"MAX=1"})));
    EXPECT_EQ((std::vector<int>{}), IdsIn(list({"ORO=someone else"})));

    // The removals build on each other: each `left` is what remains after that row and all rows
    // before it, so their order must not change.
    struct Removal {
        std::vector<std::string> lines;
        int result;
        std::vector<int> left;
    };
    // clang-format off
    const Removal removals[] = {
        {{"ID=2"}, 0, {1, 3}},
        {{"UID=s-3"}, 0, {1}},
        {{"ID=77"}, 0, {1}},  // no such schedule: the statement still ran
        {{}, 11, {1}},        // neither id nor unique id
    };
    // clang-format on
    for (const Removal& removal : removals) {
        std::string body = RequestBody("REMOVESCHEDULEDMESSAGE", {});
        for (const std::string& line : removal.lines)
            body += line + "\n";
        SCOPED_TRACE(body);
        console->SendPost(body);
        EXPECT_EQ(Reply("CMD=REMOVESCHEDULEDMESSAGE_REPLY\nRESULT=" + std::to_string(removal.result) + "\n"),
                  console->Next().raw);
        // The list is read again after each request, because result 0 alone does not prove a
        // removal: the unknown id 77 gives 0 as well.
        EXPECT_EQ(removal.left, IdsIn(list({})));
    }
}

TEST_F(NotificationQueriesTest, WrongKeyOrMalformedRequestEndsTheConnection)
{
    for (const char* verb : {"GETMESSAGELIST", "GETRECIPIENTLIST", "GETMESSAGECOUNTERS", "GETSCHEDULEDMESSAGES",
                             "REMOVESCHEDULEDMESSAGE"}) {
        SCOPED_TRACE(verb);
        // ID=1 names a stored schedule, so if the removal were carried out in spite of the wrong
        // key, the list at the end of the test would show it.
        Received refused = Exchange(Post(std::string("CMD=") + verb + "\nGSK=not-a-key-of-this-gateway\nID=1\n"));
        EXPECT_EQ(Reply(std::string("CMD=") + verb + "_REPLY\nRESULT=1\n"), refused.data);
        EXPECT_TRUE(refused.closed);
        // A body whose last line has no line end is malformed: no answer at all.
        Received malformed = Exchange(Post(std::string("CMD=") + verb + "\nGSK=" + m_key.digest));
        // The key in this request is valid, so the missing line end is the only reason for the
        // silence and the closed connection.
        EXPECT_EQ("", malformed.data);
        EXPECT_TRUE(malformed.closed);
    }
    // Nothing was removed on the way.
    PeerPtr console = NewPeer();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), IdsIn(ListPieces(*console, "GETSCHEDULEDMESSAGES", {})));
}

// One stored message too long for any piece, between two short ones.
class NotificationOversizeTest : public NotificationFixture {
protected:
    void PrepareDatabase() override
    {
        CDatabase database(m_dbPath.c_str());
        ASSERT_TRUE(database.IsOpen());
        // The encoded text is at least as long as the plain one, so 3000 letters alone exceed the
        // 2048 bytes that a piece must stay below.
        const std::string texts[] = {"short one", std::string(3000, 'H'), "short two"};
        for (const std::string& text : texts) {
            int id = 0;
            ASSERT_TRUE(database.AddMessage("", text.c_str(), "c", 1, 0x40, {"Sales"}, 256, "op", "u", 0, &id));
        }
    }
};

TEST_F(NotificationOversizeTest, RecordThatFitsNoPieceIsLeftOut)
{
    PeerPtr console = NewPeer();
    std::vector<WireMessage> pieces = ListPieces(*console, "GETMESSAGELIST", {});
    // The two short records would fit into one piece together. The long one between them ends the
    // first piece and is then left out, so the third message opens a new piece.
    ASSERT_EQ(2u, pieces.size());
    EXPECT_EQ("1", pieces[0].Field("MORE"));
    // The first piece still announces MORE=1, so a console goes on reading and gets the message
    // behind the gap.
    EXPECT_EQ((std::vector<int>{1}), IdsIn({pieces[0]}));
    EXPECT_EQ("0", pieces[1].Field("MORE"));
    EXPECT_EQ((std::vector<int>{3}), IdsIn({pieces[1]}));
}

// With the agents' operator policy on, every query needs a valid operator.
class NotificationQueriesPolicyTest : public NotificationFixture {
protected:
    void MoreSettings() override
    {
        // The policy and the operator have to be in place before the gateway starts. The random
        // name and password are kept in members because the test needs them for its requests.
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "1");
        m_operator = "viewer" + RandomText(6);
        m_password = RandomText(9);
        AddOperator(m_operator, m_password);
    }

    std::string m_operator;
    std::string m_password;
};

TEST_F(NotificationQueriesPolicyTest, QueriesNeedAValidOperator)
{
    // Requests carry a digest of the password, never the plain text.
    const std::string good = DigestOf(m_password.c_str());
    for (const char* verb : {"GETMESSAGELIST", "GETRECIPIENTLIST", "GETMESSAGECOUNTERS", "GETSCHEDULEDMESSAGES",
                             "REMOVESCHEDULEDMESSAGE"}) {
        SCOPED_TRACE(verb);
        // The operator exists and only the password is wrong. The refusal has its own result, 6,
        // where a wrong gateway key gives 1, and the connection is closed as well.
        Received refused = Exchange(Post(RequestBody(verb, {"ON=" + m_operator, "PWD=" + DigestOf("wrong"), "ID=1"})));
        EXPECT_EQ(Reply(std::string("CMD=") + verb + "_REPLY\nRESULT=6\n"), refused.data);
        EXPECT_TRUE(refused.closed);

        PeerPtr console = NewPeer();
        WireMessage reply = Request(*console, verb, {"ON=" + m_operator, "PWD=" + good, "ID=1"});
        EXPECT_EQ(std::string(verb) + "_REPLY", reply.Cmd());
        // The database was not filled here, so the verbs may answer differently; what matters is
        // that none of them is refused with 6.
        EXPECT_NE("6", reply.Field("RESULT"));
        // Each request must bring exactly one reply, with nothing left over on the connection.
        EXPECT_TRUE(console->NothingPending());
    }
}

}  // namespace
