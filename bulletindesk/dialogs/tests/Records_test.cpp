// The notification records: their orders, the merge of one notification reported by
// several gateways, recipient states, and the CSV export's bytes.
#include <gtest/gtest.h>

#include "DeskHelpers.h"
#include "TestTimes.h"
#include "HistoryCsv.h"
#include "MessageItem.h"
#include "NotificationRecord.h"

namespace {

// The time is stored as decimal text, as the record keeps it. Without an id the caption serves as
// one, so two records with the same caption share an id unless the test changes it.
CNotificationRecord Record(const std::string& caption, uint64_t sent, int flags = MF_MESSAGE,
                           const std::string& id = "")
{
    CNotificationRecord record;
    record.caption = caption;
    record.timeSent = std::to_string(sent);
    record.flags = flags;
    record.uniqueId = id.empty() ? caption : id;
    return record;
}

// Reduces a list to its captions, so that a whole order can be checked in one comparison.
std::vector<std::string> Captions(const NotificationList& list)
{
    std::vector<std::string> captions;
    for (const CNotificationRecord& record : list)
        captions.push_back(record.caption);
    return captions;
}

TEST(NotificationRecord, NewRecordAndSeverityRanks)
{
    CNotificationRecord empty;
    // A new record's flags are -1, which has every bit set. A bare bit test would call it
    // scheduled, yet IsScheduled must say no.
    EXPECT_EQ(-1, empty.flags);
    EXPECT_EQ(0, empty.received);
    EXPECT_FALSE(empty.IsScheduled());
    // With several severity bits the highest rank counts: critical with news is 5, technical with
    // message is 3. Sound and immediate are not severities, so alone they give 0.
    struct Case {
        int flags, rank;
    } cases[] = {{MF_CRITICAL | MF_NEWS, 5}, {MF_ALERT, 4}, {MF_TECHNICAL | MF_MESSAGE, 3}, {MF_MESSAGE, 2},
                 {MF_NEWS | MF_SOUND, 1}, {MF_SOUND | MF_IMMEDIATE, 0}};
    for (const Case& c : cases) {
        CNotificationRecord record;
        record.flags = c.flags;
        EXPECT_EQ(c.rank, record.SeverityRank()) << std::hex << c.flags;
    }
}

TEST(NotificationRecord, SortOrders)
{
    NotificationList list = {Record("Bravo", At(2026, 12, 1), MF_NEWS), Record("alpha", At(2026, 12, 2), MF_CRITICAL),
                             Record("Bravo", At(2026, 12, 3), MF_SOUND), Record("charlie", At(2026, 12, 4), MF_NEWS)};
    // Both Bravo records got the id "Bravo" from the helper. The newer one is renamed before any
    // sorting, so the caption order can show which of the two comes first.
    list[2].uniqueId = "Bravo2";
    SortNotificationList(list, SORT_TIME_SENT);
    EXPECT_EQ((std::vector<std::string>{"charlie", "Bravo", "alpha", "Bravo"}), Captions(list));
    SortNotificationList(list, SORT_CAPTION);
    // Case is ignored between different captions: in byte order "Bravo" would come before "alpha".
    EXPECT_EQ((std::vector<std::string>{"alpha", "Bravo", "Bravo", "charlie"}), Captions(list));
    EXPECT_EQ("Bravo2", list[1].uniqueId);  // byte-identical captions: newest first
    SortNotificationList(list, SORT_SEVERITY);
    EXPECT_EQ("alpha", list[0].caption);
    EXPECT_EQ("charlie", list[1].caption);  // News, newer than the other News
    EXPECT_EQ("Bravo", list[2].caption);
    EXPECT_EQ(0, list[3].SeverityRank());  // no severity bit sorts after News

    // The values go in by the positions the severity sort left. The order is ascending and 0 gets
    // no special place, so a record without a next occurrence comes first.
    list[0].nextOccurrence = 30;
    list[1].nextOccurrence = 0;
    list[2].nextOccurrence = 10;
    list[3].nextOccurrence = 20;
    SortNotificationList(list, SORT_NEXT_OCCURRENCE);
    EXPECT_EQ((std::vector<uint64_t>{0, 10, 20, 30}),
              (std::vector<uint64_t>{list[0].nextOccurrence, list[1].nextOccurrence, list[2].nextOccurrence,
                                     list[3].nextOccurrence}));
}

TEST(NotificationRecord, MergeSumsImmediateAndSplitsScheduledByUtcDay)
{
    NotificationList list;
    // An immediate notification is matched by its id alone, whatever the day. The counts of the
    // two reports are added: 2 + 3 received and 1 + 3 acknowledged.
    CNotificationRecord a = Record("Now", At(2026, 12, 14, 9), MF_MESSAGE | MF_IMMEDIATE, "id-1");
    a.received = 2;
    a.acknowledged = 1;
    CNotificationRecord b = a;
    b.timeSent = std::to_string(At(2026, 12, 15, 9));  // another gateway, another day: still one
    b.received = 3;
    b.acknowledged = 3;
    MergeNotification(list, a);
    MergeNotification(list, b);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(5, list[0].received);
    EXPECT_EQ(4, list[0].acknowledged);

    CNotificationRecord monday = Record("Weekly", At(2026, 12, 14, 7), MF_NEWS | MF_SCHEDULED, "id-2");
    monday.received = 1;
    // Both Monday reports fall on the same UTC day, though local time an hour ahead of UTC would
    // put 23:59 on Tuesday. The later one is merged after Tuesday's, so the match must be looked
    // for in the whole list and not just in its last entry.
    CNotificationRecord mondayLater = monday;
    mondayLater.timeSent = std::to_string(At(2026, 12, 14, 23, 59));
    CNotificationRecord tuesday = monday;
    tuesday.timeSent = std::to_string(At(2026, 12, 15, 7));
    MergeNotification(list, monday);
    MergeNotification(list, tuesday);
    MergeNotification(list, mondayLater);
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(2, list[1].received);
    EXPECT_EQ(1, list[2].received);
    // An id that is not in the list gives -1, not a position.
    EXPECT_EQ(-1, FindMergeTarget(list, Record("Other", At(2026, 12, 14))));
}

TEST(RecipientRecord, StatesAndShownUsers)
{
    // The acknowledged time is looked at first: empty or "0" means not acknowledged, even with
    // flag 2 set. Only with a real time does flag 2 turn the state into timed out.
    struct Case {
        const char* acknowledged;
        int flags;
        int state;
        const char* status;
    } cases[] = {
        {"", 0, RECIPIENT_NOT_ACKNOWLEDGED, "Not acknowledged"},
        {"0", 2, RECIPIENT_NOT_ACKNOWLEDGED, "Not acknowledged"},
        {"134000000000000000", 0, RECIPIENT_ACKNOWLEDGED, "Acknowledged"},
        {"134000000000000000", 2, RECIPIENT_TIMED_OUT, "Timed out"},
    };
    for (const Case& c : cases) {
        CRecipientRecord recipient;
        recipient.acknowledged = c.acknowledged;
        recipient.flags = c.flags;
        // The state is not kept up to date by setting the fields. It has to be computed before it,
        // or the status text made from it, is read.
        recipient.ComputeState();
        EXPECT_EQ(c.state, recipient.state) << c.acknowledged << " " << c.flags;
        EXPECT_EQ(c.status, RecipientStatusText(recipient));
    }
    EXPECT_EQ("Logged off", ShownUser(""));
    EXPECT_EQ("Logged off", ShownUser("SYSTEM"));
    EXPECT_EQ("Logged off", ShownUser("System"));
    // Only the exact spellings above count as nobody logged on. This lower-case name is shown as
    // it is, so the match must not ignore case altogether.
    EXPECT_EQ("system", ShownUser("system"));
}

TEST(RecipientRecord, ColumnOrders)
{
    CRecipientRecord a, b;
    a.machine = "B";
    a.state = RECIPIENT_ACKNOWLEDGED;
    b.machine = "A";
    b.state = RECIPIENT_TIMED_OUT;
    // The state decides before the machine: a comes first although its machine B sorts after A.
    EXPECT_LT(CompareRecipients(a, b, 0, true), 0);
    b.state = RECIPIENT_ACKNOWLEDGED;
    EXPECT_GT(CompareRecipients(a, b, 0, true), 0);
    // With equal states the last argument decides whether the machine name breaks the tie. Without
    // it the two count as equal.
    EXPECT_EQ(0, CompareRecipients(a, b, 0, false));
    a.received = "";
    b.received = "134000000000000000";
    // A missing time sorts before any real one, and again the column outweighs the machine name.
    EXPECT_LT(CompareRecipients(a, b, 3, true), 0);
    a.user = "alice";
    b.user = "Bob";
    EXPECT_GT(CompareRecipients(a, b, 1, true), 0);  // byte order
}

TEST(HistoryCsv, ProposedNames)
{
    // Each unsuitable character becomes its own underscore, so a colon followed by a space gives
    // two. An empty caption gives a wildcard pattern instead of a bare extension.
    EXPECT_EQ("Server_down.csv", ProposedCsvName("Server down"));
    EXPECT_EQ("Update__tonight.csv", ProposedCsvName("Update: tonight"));
    EXPECT_EQ("*.csv", ProposedCsvName(""));
}

TEST(HistoryCsv, FieldsAreQuotedAndFormulasDefused)
{
    // A spreadsheet may read a field as a formula when it starts with one of these characters, so
    // an apostrophe goes in front, inside the quotes. Only the first character matters: "a=b"
    // stays as it is. Inner quotes are doubled, and an empty text still gets its pair of quotes.
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {"plain", "\"plain\""},       {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"=SUM(A1)", "\"'=SUM(A1)\""},
        {"+1", "\"'+1\""},            {"-2", "\"'-2\""},                    {"@cmd", "\"'@cmd\""},
        {"\tx", "\"'\tx\""},          {"\rx", "\"'\rx\""},                  {"a=b", "\"a=b\""},
        {"", "\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.field, CsvField(c.text)) << c.text;
}

TEST(HistoryCsv, WholeFileBytes)
{
    TIME_ZONE_INFORMATION zone;
    DWORD mode = GetTimeZoneInformation(&zone);
    // The export writes local times, so its bytes depend on the machine's zone. A zone can carry a
    // daylight bias all year, so that bias counts only while daylight time is in force.
    if (zone.Bias != 0 || (mode == TIME_ZONE_ID_DAYLIGHT && zone.DaylightBias != 0))
        GTEST_SKIP() << "the expected dates are those of a UTC machine";
    CNotificationRecord record = Record("Disk \"C\" full", At(2026, 12, 16, 9), MF_ALERT | MF_IMMEDIATE);
    record.text = "=HYPERLINK(\"x\")";
    // The @ inside this name must not bring an apostrophe, while the leading minus in the operator
    // name must.
    record.user = "alice@example";
    record.operatorName = "-clerk";
    // The two counts are printed as the record holds them, not counted from the rows: three
    // received, though only two recipients below have a received time.
    record.received = 3;
    record.acknowledged = 1;
    // No state is computed for these three, yet each row must show the right status, so the export
    // has to work it out from the times and flags.
    CRecipientRecord acknowledged, timedOut, never;
    acknowledged.machine = "DESK-1";
    acknowledged.user = "bob";
    acknowledged.department = "Sales";
    acknowledged.received = std::to_string(At(2026, 12, 16, 9, 1));
    acknowledged.acknowledged = std::to_string(At(2026, 12, 16, 9, 7));
    timedOut.machine = "DESK-2";
    timedOut.user = "Logged off";
    timedOut.department = "Sales";
    timedOut.received = std::to_string(At(2026, 12, 16, 9, 2));
    // Past midnight, so this row's received and acknowledged dates differ.
    timedOut.acknowledged = std::to_string(At(2026, 12, 17, 0, 5));
    timedOut.flags = 2;
    never.machine = "DESK-3";
    never.user = "@carol";
    never.department = "Support";
    // "0" and an empty text both mean no time, and both leave the date and the clock column empty.
    never.received = "0";
    never.acknowledged = "";
    // Each time fills two columns, date and clock, which is why the heading has an empty field
    // after both. Lines end in CR LF, and a blank line parts the record from its recipients.
    const std::string expected =
        "\"Caption\",\"Disk \"\"C\"\" full\"\r\n"
        "\"Text\",\"'=HYPERLINK(\"\"x\"\")\"\r\n"
        "\"Severity\",\"Alert\"\r\n"
        "\"User\",\"alice@example\"\r\n"
        "\"Operator\",\"'-clerk\"\r\n"
        "\"Received by\",\"3\"\r\n"
        "\"Acknowledged by\",\"1\"\r\n"
        "\r\n"
        "\"Status\",\"Machine\",\"User\",\"Department\",\"Received\",\"\",\"Acknowledged\",\"\"\r\n"
        "\"Acknowledged\",\"DESK-1\",\"bob\",\"Sales\",\"16-Dec-2026\",\"09:01\",\"16-Dec-2026\",\"09:07\"\r\n"
        "\"Timed out\",\"DESK-2\",\"Logged off\",\"Sales\",\"16-Dec-2026\",\"09:02\",\"17-Dec-2026\",\"00:05\"\r\n"
        "\"Not acknowledged\",\"DESK-3\",\"'@carol\",\"Support\",\"\",\"\",\"\",\"\"\r\n";
    EXPECT_EQ(expected, BuildHistoryCsv(record, {acknowledged, timedOut, never}));
    // Zero still gets a severity word, not an empty text.
    EXPECT_EQ("News", SeverityName(0));
}

}  // namespace
