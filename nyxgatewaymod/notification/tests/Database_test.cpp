// The notification database against the real SQLite library: each test gets a fresh file
// in a folder of its own, and a second connection (Peek) checks what was written.
#include "Database.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <stdio.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DatabaseSqlite.h"
#include "FileTimeUtil.h"
#include "LogicalConnection.h"
#include "NyxNode.h"
#include "TempFolder.h"
#include "TraceClient.h"

namespace {

// Pins down the behaviour of CDatabase: its schema, id counters, filters, client matching, undo of
// failed work and batching of queued reports. A test usually calls CDatabase and compares both its
// answers and the raw rows, or first plants rows and triggers through the second connection to
// force a state. Queued reports are committed later by a writer, so before looking at the file a
// test has to flush, close, make a read through CDatabase, or poll. SQL failures are observed in a
// trace file that the fixture sets up before it opens a database.
typedef std::vector<std::string> Rows;

// One day in the 100-nanosecond units of a Windows file time: 86,400 seconds times 10,000,000.
const ULONGLONG ONE_DAY = 864000000000ULL;

bool Contains(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

// A second connection to the database file.
class Peek {
public:
    // SQLite takes its file name as UTF-8, hence the conversion of the ANSI path. The create flag
    // lets a test plant tables before CDatabase has ever opened the file. Without the library m_db
    // stays null, which Query reports as a test failure.
    explicit Peek(const std::string& path) : m_library(GetSqliteLibrary()), m_db(nullptr)
    {
        if (m_library)
            m_library->open_v2(AnsiPathToUtf8(path.c_str()).c_str(), &m_db,
                               SQLITE_OPEN_FLAG_READWRITE | SQLITE_OPEN_FLAG_CREATE, nullptr);
    }
    // SQLite usually hands out a connection even when the open fails, so the handle itself is
    // tested here and not the result of the open.
    ~Peek()
    {
        if (m_db)
            m_library->close(m_db);
    }

    // Each row as its column texts joined by "|".
    Rows Query(const std::string& sql)
    {
        Rows rows;
        if (!m_db) {
            ADD_FAILURE() << "no second connection";
            return rows;
        }
        // The loop leaves its last result in step. Anything but the done code, such as an error in
        // the SQL or a locked file, fails the test with the statement's text, and the rows read so
        // far are still returned.
        CDatabaseStatement query(m_library, m_db, sql.c_str());
        int step;
        while ((step = query.Step()) == SQLITE_RESULT_ROW) {
            std::string row;
            for (int i = 0; i < query.ColumnCount(); ++i)
                row += (i ? "|" : "") + query.ColumnText(i);
            rows.push_back(row);
        }
        EXPECT_EQ(step, SQLITE_RESULT_DONE) << sql << ": " << m_library->errmsg(m_db);
        return rows;
    }
    // The first row only. The marker keeps a query without rows apart from a row whose single
    // column is empty, which would otherwise both read as an empty text.
    std::string Value(const std::string& sql)
    {
        Rows rows = Query(sql);
        return rows.empty() ? "<no row>" : rows[0];
    }
    void Exec(const std::string& sql)
    {
        // SQLite allocates the message on an error, and the caller has to release it with SQLite's
        // own free. On success it stays null, which that function accepts.
        char* message = nullptr;
        EXPECT_EQ(m_library->exec(m_db, sql.c_str(), nullptr, nullptr, &message), SQLITE_RESULT_OK)
            << sql << ": " << (message ? message : "");
        m_library->free(message);
    }

private:
    const SqliteLibrary* m_library;
    sqlite3* m_db;
};

// The order of arguments changes on the way: this helper takes the MAC before the host,
// SetAttributes takes the host before the MAC. All are plain texts, so a swap would compile and
// show up only as failed matches. Tests pass computer names in lower case and expect them back in
// upper case, PC-ONE for pc-one, while host names keep their case.
std::unique_ptr<CNyxClient> Node(const char* name, const char* address, const char* mac, const char* host,
                                 const char* departments = "Sales", int appType = APPTYPE_AGENT)
{
    std::unique_ptr<CNyxClient> node(new CNyxClient(nullptr, appType, departments));
    node->SetAttributes("1.1", name, address, host, mac, 928, "", PROTOCOL_VERSION_1_1);
    return node;
}

ScheduleInfo WeeklySchedule()
{
    // Fields not set below stay zero. The numbers differ from one another, so that two columns
    // swapped on the way to the file or back show up, and the -1 and -60 check that negative
    // values survive.
    ScheduleInfo schedule = ScheduleInfo();
    schedule.Timing = TimingWeekly;
    strcpy(schedule.StartDate, "20240101");
    strcpy(schedule.EndDate, "20241231");
    strcpy(schedule.Time, "0930");
    schedule.WeekDays = 0x15;
    schedule.WeekParity = 1;
    schedule.Occurrence = -1;
    schedule.Day = 5;
    schedule.Month = 12;
    schedule.Year = 2024;
    schedule.TimeZoneBias = -60;
    return schedule;
}

// Works for immediate and scheduled rows alike, as both have a MessageID. The ids keep the order
// of the rows, so comparing them also checks the order of a listing.
template <typename Row> std::vector<int> IdsOf(const std::vector<Row>& rows)
{
    std::vector<int> ids;
    for (const Row& row : rows)
        ids.push_back(row.MessageID);
    return ids;
}

class DatabaseTest : public ::testing::Test {
protected:
    // The paths have to be set before TraceClientLoad, because the callback it is given reads
    // m_trace_path through the pointer to this fixture. File names are appended to m_folder
    // without a separator, so the folder's path has to end in one.
    void SetUp() override
    {
        m_folder = m_temp.Path();
        m_path = m_folder + "gateway.db";
        m_trace_path = m_folder + "trace.txt";
        TraceClientLoad(TraceConfig, this);
    }
    // The database goes first, while the trace client is still loaded, so that whatever it traces
    // while closing still has somewhere to go.
    void TearDown() override
    {
        m_database.reset();
        TraceClientUnload();
    }

    // Static because the trace client takes a plain function; the fixture arrives as arg. The
    // result is the length with its terminator, or -1 for an item that has no value here. A path
    // longer than the buffer is cut by snprintf, and the length is that of the cut text.
    static int TraceConfig(void* arg, const char* item, char* buffer, int size)
    {
        if (!item || strcmp(item, "TraceFileName") != 0)
            return -1;
        snprintf(buffer, (size_t)size, "%s", static_cast<DatabaseTest*>(arg)->m_trace_path.c_str());
        return (int)strlen(buffer) + 1;
    }

    // The new CDatabase is constructed before reset destroys the old one, so a second call has two
    // of them open for a moment, on the same file unless m_path was changed. A reference from an
    // earlier call is no longer valid afterwards.
    CDatabase& Open()
    {
        m_database.reset(new CDatabase(m_path.c_str()));
        return *m_database;
    }
    // The file holds everything traced since SetUp. A check that something was not traced
    // therefore has to come before the step that is meant to trace it.
    std::string Traced() const { return ReadWholeFile(m_trace_path); }

    // An immediate send's row as the broadcast path stores it.
    int Add(const char* uniqueId, int id = 0, int broadcastFlags = 0, const DepartmentList& departments = {"Sales"})
    {
        // id is read as well as written: 0 asks for one row per unique id, -1 for a new row at
        // each call, and the row's id comes back. EXPECT is used because the fatal ASSERT macros
        // of googletest compile only in functions that return void.
        EXPECT_TRUE(m_database->AddMessage(uniqueId, "text", "Caption", 30, 0x40, departments, APPTYPE_AGENT,
                                           "operator", "user", broadcastFlags, &id))
            << uniqueId;
        return id;
    }
    int AddScheduled(const char* uniqueId, int flags = 0x2040, const char* caption = "Caption",
                     const DepartmentList& departments = {"Sales"})
    {
        int id = 0;
        EXPECT_TRUE(m_database->AddScheduledMessage(uniqueId, "text", caption, 30, flags, departments, APPTYPE_AGENT,
                                                    "operator", "user", 0, WeeklySchedule(), &id))
            << uniqueId;
        return id;
    }

    // Declared before m_database and therefore destroyed after it, so the folder outlives the
    // database file that is open in it.
    TempFolder m_temp{"dbtest"};
    std::string m_folder;
    std::string m_path;
    std::string m_trace_path;
    std::unique_ptr<CDatabase> m_database;
};

// Every operation, each with harmless arguments.
struct NamedOperation {
    const char* name;
    std::function<bool(CDatabase&)> run;
};

// Each entry returns the operation's own result, so that a caller can demand failure from the
// whole list. A new CDatabase operation needs an entry here, or the tests of a database that is
// not open will not cover it.
std::vector<NamedOperation> EveryOperation()
{
    // Static, so that the lambdas can use it without capturing it. An ordinary local would have to
    // be captured, and by reference it would be gone by the time the returned functions run.
    static CNyxClient node(nullptr, APPTYPE_AGENT, "Sales");
    return {
        {"InsertParam", [](CDatabase& db) { return db.InsertParam("P", "1"); }},
        {"InsertParamInt", [](CDatabase& db) { return db.InsertParamInt("P", 1); }},
        {"UpdateParam", [](CDatabase& db) { return db.UpdateParam("NextMessageID", "5"); }},
        {"UpdateParamInt", [](CDatabase& db) { return db.UpdateParamInt("NextMessageID", 5); }},
        {"GetParam",
         [](CDatabase& db) {
             char buffer[20];
             DWORD capacity = sizeof buffer;
             return db.GetParam("NextMessageID", buffer, &capacity);
         }},
        {"GetParamInt",
         [](CDatabase& db) {
             int value;
             return db.GetParamInt("NextMessageID", &value);
         }},
        {"AddMessage",
         [](CDatabase& db) {
             int id = 0;
             return db.AddMessage("{U}", "t", "c", 1, 0, {"Sales"}, 256, "o", "u", 1, &id);
         }},
        {"GetMessage",
         [](CDatabase& db) {
             MessageRow row;
             return db.GetMessage(1, "", &row);
         }},
        {"ListMessages",
         [](CDatabase& db) {
             MessageRowList rows;
             return db.ListMessages("", 0, "", 256, "", "", 0, 0, 100, &rows);
         }},
        {"SetMessageColumn", [](CDatabase& db) { return db.SetMessageColumn(1, "Caption", "x"); }},
        {"SetMessageColumnInt", [](CDatabase& db) { return db.SetMessageColumnInt(1, "RecipientCount", 1); }},
        {"GetMessageCounters",
         [](CDatabase& db) {
             int id = 0;
             MessageCounters counters;
             return db.GetMessageCounters(1, "", &id, &counters);
         }},
        {"FindClientRow",
         [](CDatabase& db) {
             int id;
             return db.FindClientRow(node, true, &id);
         }},
        {"GetOrAddClient",
         [](CDatabase& db) {
             int id;
             return db.GetOrAddClient(node, &id);
         }},
        {"AddRecipient", [](CDatabase& db) { return db.AddRecipient(1, node, 0, "u"); }},
        {"AcknowledgeRecipient", [](CDatabase& db) { return db.AcknowledgeRecipient(1, node, 1, "u"); }},
        {"ListRecipients",
         [](CDatabase& db) {
             RecipientRowList rows;
             return db.ListRecipients(1, "", 0, 100, &rows);
         }},
        {"AddScheduledMessage",
         [](CDatabase& db) {
             int id = 0;
             return db.AddScheduledMessage("{S}", "t", "c", 1, 0, {"Sales"}, 256, "o", "u", 0, WeeklySchedule(), &id);
         }},
        {"GetScheduledMessage",
         [](CDatabase& db) {
             ScheduledMessageRow row;
             return db.GetScheduledMessage(1, "", &row);
         }},
        {"ListScheduledMessages",
         [](CDatabase& db) {
             ScheduledMessageRowList rows;
             return db.ListScheduledMessages("", 0, "", 256, "", "", 100, &rows);
         }},
        {"DeleteScheduledMessage", [](CDatabase& db) { return db.DeleteScheduledMessage(1, ""); }},
        {"AddMessageDepartment", [](CDatabase& db) { return db.AddMessageDepartment("{U}", "Sales"); }},
        {"GetMessageDepartments",
         [](CDatabase& db) {
             DepartmentList list;
             return db.GetMessageDepartments("{U}", &list);
         }},
        {"AddFileLink", [](CDatabase& db) { return db.AddFileLink("l", "f", ""); }},
        {"DeleteFileLink", [](CDatabase& db) { return db.DeleteFileLink("l"); }},
        {"GetFileLink",
         [](CDatabase& db) {
             std::string file, folder;
             return db.GetFileLink("l", &file, &folder);
         }},
        {"PurgeHistory", [](CDatabase& db) { return db.PurgeHistory(30); }},
        {"PurgeHistory(0)", [](CDatabase& db) { return db.PurgeHistory(0); }},
    };
}

void ExpectEveryOperationFails(CDatabase& db)
{
    // The checks are not fatal and each carries the operation's name, so one run lists all the
    // operations that wrongly succeed. PurgeHistory(0) is among them: it deletes nothing and
    // succeeds on an open database, but has to fail here.
    for (const NamedOperation& operation : EveryOperation()) {
        SCOPED_TRACE(operation.name);
        EXPECT_FALSE(operation.run(db));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Schema

TEST_F(DatabaseTest, NewFileGetsEveryTableAndIndexInOrderWithCountersAtOne)
{
    CDatabase& db = Open();
    ASSERT_TRUE(db.IsOpen());
    Peek peek(m_path);
    // Ordering by rowid gives the order of creation, so the list fixes both which tables and
    // indexes exist and the sequence in which they are made. The test of a failing upgrade relies
    // on that sequence.
    EXPECT_EQ(
        peek.Query("SELECT type, name FROM sqlite_master ORDER BY rowid"),
        (Rows{"table|ParamTable", "table|ClientTable", "table|MessageTable", "table|MessageDepartments",
              "table|RecipientTable", "table|ScheduledMessageTable", "table|FileLinks", "index|Primary_ClientTable",
              "index|Primary_MessageTable", "index|MessageTable_Index_UniqueID", "index|RecipientTable_Index_MessageID",
              "index|RecipientTable_Index_ClientID", "index|ScheduledMessageTable_Index_UniqueID",
              "index|ScheduledMessageTable_Index_MessageID", "index|FileLinks_Index_LinkName"}));
    EXPECT_EQ(peek.Query("SELECT m.tbl_name || '(' || (SELECT group_concat(i.name, ',') FROM "
                         "pragma_index_info(m.name) AS i) || ')' FROM sqlite_master AS m WHERE m.type = 'index' "
                         "ORDER BY m.rowid"),
              (Rows{"ClientTable(ClientID)", "MessageTable(MessageID)", "MessageTable(UniqueID)",
                    "RecipientTable(MessageID)", "RecipientTable(ClientID)", "ScheduledMessageTable(UniqueID)",
                    "ScheduledMessageTable(MessageID)", "FileLinks(LinkName)"}));

    // The columns are the file format that other tools and older files share.
    struct TableColumns {
        const char* table;
        const char* columns;
    } tables[] = {
        {"ParamTable", "Param VARCHAR(100),Value VARCHAR(100)"},
        {"ClientTable",
         "ClientID INT,ComputerName VARCHAR(100),IPAddress VARCHAR(40),MAC VARCHAR(12),Hostname VARCHAR(100),"
         "AppType INT,Time BIGINT"},
        {"MessageTable",
         "MessageID INT,UniqueID VARCHAR(38),Text VARCHAR(256),Caption VARCHAR(80),Timeout INT,Flags INT,"
         "AppType INT,Operator VARCHAR(80),User VARCHAR(80),BroadcastFlags INT,Time BIGINT,RecipientCount INT,"
         "AcknowledgeCount INT"},
        {"MessageDepartments", "UniqueID VARCHAR(50),Dept VARCHAR(80),Time BIGINT"},
        {"RecipientTable",
         "MessageID INT,ClientID INT,ReceiveTime BIGINT,UserFlags INT,Username VARCHAR(80),Dept VARCHAR(80),"
         "AcknowledgeTime BIGINT"},
        {"ScheduledMessageTable",
         "MessageID INT,UniqueID VARCHAR(38),Text VARCHAR(256),Caption VARCHAR(80),Timeout INT,Flags INT,"
         "AppType INT,Operator VARCHAR(80),User VARCHAR(80),BroadcastFlags INT,Time BIGINT,SI_Timing INT,"
         "SI_StartDate VARCHAR(8),SI_EndDate VARCHAR(8),SI_Time VARCHAR(4),SI_WeekDays INT,SI_WeekParity INT,"
         "SI_Occurrence INT,SI_Day INT,SI_Month INT,SI_Year INT,SI_TimeZoneBias INT"},
        {"FileLinks", "LinkName VARCHAR(50),FileName VARCHAR(50),SubFolder VARCHAR(50)"},
    };
    // Name and declared type of all columns are joined in table order, so one comparison catches a
    // column that is missing, renamed, retyped or moved.
    for (const TableColumns& table : tables) {
        SCOPED_TRACE(table.table);
        EXPECT_EQ(peek.Value(std::string("SELECT group_concat(name || ' ' || type, ',') FROM pragma_table_info('") +
                             table.table + "')"),
                  table.columns);
    }
    EXPECT_EQ(peek.Query("SELECT Param, Value FROM ParamTable"),
              (Rows{"NextClientID|1", "NextMessageID|1", "NextScheduledMessageID|1"}));
    // SQLite keeps the write-ahead mode in the file itself, which is why this second connection
    // can see what the first one chose.
    EXPECT_EQ(peek.Value("PRAGMA journal_mode"), "wal");

    // The two id sequences are independent.
    EXPECT_EQ(Add("{A}"), 1);
    EXPECT_EQ(AddScheduled("{B}"), 1);
    EXPECT_FALSE(Contains(Traced(), "SQL error"));
}

TEST_F(DatabaseTest, ReopeningAFileWithEveryTableChangesNothing)
{
    Open();
    Add("{A}");
    AddScheduled("{B}");
    Peek peek(m_path);
    // Schema texts, counters, messages and departments are joined into one list, so a single
    // comparison shows whether reopening touched any of them.
    const char* snapshot =
        "SELECT type || name || sql FROM sqlite_master UNION ALL SELECT Param || '=' || Value FROM ParamTable "
        "UNION ALL SELECT MessageID || UniqueID FROM MessageTable UNION ALL SELECT Dept FROM MessageDepartments";
    Rows before = peek.Query(snapshot);

    // Two ways to open the file again are tried: Reopen on the same object, then a new object.
    // Both run the check for missing tables on a complete file, which has to add nothing and leave
    // the counters alone.
    m_database->Close();
    EXPECT_FALSE(m_database->IsOpen());
    ASSERT_TRUE(m_database->Reopen(m_path.c_str()));
    EXPECT_EQ(peek.Query(snapshot), before);
    Open();
    EXPECT_EQ(peek.Query(snapshot), before);
    EXPECT_FALSE(Contains(Traced(), "SQL error"));
}

// A file that lost ParamTable gets it back; its counters start past the ids in use, so
// that no id is handed out twice.
TEST_F(DatabaseTest, LostCountersAreRecreatedPastTheIdsInUse)
{
    {
        // The inner block closes this connection before CDatabase opens the file. The two tables
        // are planted without their indexes, so the upgrade has to add those to tables that exist
        // already.
        Peek peek(m_path);
        peek.Exec("CREATE TABLE ClientTable (ClientID INT, ComputerName VARCHAR(100), IPAddress VARCHAR(40), "
                  "MAC VARCHAR(12), Hostname VARCHAR(100), AppType INT, Time BIGINT)");
        peek.Exec("INSERT INTO ClientTable (ClientID) VALUES (4)");
        peek.Exec("CREATE TABLE MessageTable (MessageID INT, UniqueID VARCHAR(38), Text VARCHAR(256), "
                  "Caption VARCHAR(80), Timeout INT, Flags INT, AppType INT, Operator VARCHAR(80), User VARCHAR(80), "
                  "BroadcastFlags INT, Time BIGINT, RecipientCount INT, AcknowledgeCount INT)");
        // The highest id is deliberately not in the last row. A counter taken from the last row
        // would restart at 4 and run into id 7 later; taken from the highest id it starts at 8.
        peek.Exec("INSERT INTO MessageTable (MessageID, UniqueID) VALUES (7, '{OLD7}'), (3, '{OLD3}')");
    }
    ASSERT_TRUE(Open().IsOpen());
    Peek peek(m_path);
    EXPECT_EQ(peek.Query("SELECT Param, Value FROM ParamTable"),
              (Rows{"NextClientID|5", "NextMessageID|8", "NextScheduledMessageID|1"}));
    // 7 tables and 8 indexes, so the upgrade made the 5 tables that were absent and also the
    // indexes of the 2 planted ones.
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM sqlite_master"), "15");
    EXPECT_EQ(Add("{NEW}"), 8);
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM MessageTable"), "3");
}

TEST_F(DatabaseTest, AFailingSchemaStatementEndsTheUpgradeButTheDatabaseStaysOpen)
{
    {
        Peek peek(m_path);
        peek.Exec("CREATE TABLE messagetable (x INT)");  // names are case-blind: MessageTable cannot be made
    }
    CDatabase& db = Open();
    EXPECT_TRUE(db.IsOpen());
    EXPECT_TRUE(Contains(Traced(), "SQL error: ")) << Traced();
    Peek peek(m_path);
    // ParamTable and ClientTable come before MessageTable in the order of creation, so they exist.
    // The names after the failure, of tables and indexes alike, are absent, which shows that the
    // upgrade stopped instead of skipping one statement. The counters made before it can still be
    // read.
    EXPECT_EQ(peek.Query("SELECT name FROM sqlite_master ORDER BY rowid"),
              (Rows{"messagetable", "ParamTable", "ClientTable"}));
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM ParamTable"), "3");
    int value = 0;
    EXPECT_TRUE(db.GetParamInt("NextClientID", &value));
    EXPECT_EQ(value, 1);
}

TEST_F(DatabaseTest, AnOpenFailureIsReportedAndEveryOperationFailsUntilAReopenSucceeds)
{
    // SQLite creates a missing file but not a missing folder, which makes this open fail
    // dependably.
    std::string missing = m_folder + "no such folder\\gateway.db";
    CDatabase db(missing.c_str());
    EXPECT_FALSE(db.IsOpen());
    std::string traced = Traced();
    EXPECT_TRUE(Contains(traced, "Failed to open database [reason: ")) << traced;
    EXPECT_TRUE(Contains(traced, "] [file: " + missing + "]\n")) << traced;
    EXPECT_TRUE(Contains(traced, "event 1036")) << traced;
    ExpectEveryOperationFails(db);

    // The same object has to recover from its failed open: it takes over the new path, builds the
    // schema there and serves reads again.
    ASSERT_TRUE(db.Reopen(m_path.c_str()));
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetPath(), m_path);
    int value = 0;
    EXPECT_TRUE(db.GetParamInt("NextMessageID", &value));
    EXPECT_EQ(value, 1);
}

TEST_F(DatabaseTest, AClosedDatabaseFailsEveryOperationAndWritesNothing)
{
    CDatabase& db = Open();
    Peek peek(m_path);
    // One row that sums up the counters and the row counts of three tables the operations would
    // write to, taken before the close and compared afterwards through a connection that stays
    // open.
    const char* snapshot =
        "SELECT (SELECT group_concat(Param || Value) FROM ParamTable), (SELECT COUNT(*) FROM MessageTable), "
        "(SELECT COUNT(*) FROM FileLinks), (SELECT COUNT(*) FROM ScheduledMessageTable)";
    std::string before = peek.Value(snapshot);
    db.Close();
    ExpectEveryOperationFails(db);
    EXPECT_EQ(peek.Value(snapshot), before);
}

// ---------------------------------------------------------------------------------------
// Counters

TEST_F(DatabaseTest, CountersKeepTextsAndNumbers)
{
    CDatabase& db = Open();
    // A quote and a semicolon in the value would end the literal and the statement early if the
    // value were pasted into the SQL text.
    ASSERT_TRUE(db.InsertParam("Note", "it's; a value"));
    ASSERT_TRUE(db.InsertParamInt("Count", -12));
    char buffer[32] = "junk";
    DWORD capacity = sizeof buffer;
    ASSERT_TRUE(db.GetParam("Note", buffer, &capacity));
    EXPECT_STREQ(buffer, "it's; a value");
    int value = 0;
    EXPECT_TRUE(db.GetParamInt("Count", &value));
    EXPECT_EQ(value, -12);

    ASSERT_TRUE(db.UpdateParamInt("Count", 42));
    // Pasted into an UPDATE, this value would close its literal, and WHERE 1 would then apply the
    // change to all rows of ParamTable. The query after next, which still finds NextMessageID at
    // 1, shows that it did not.
    ASSERT_TRUE(db.UpdateParam("Note", "x' WHERE 1; --"));
    EXPECT_TRUE(db.GetParamInt("Count", &value));
    EXPECT_EQ(value, 42);
    Peek peek(m_path);
    EXPECT_EQ(peek.Query("SELECT Param, Value FROM ParamTable WHERE Param IN ('Note', 'Count')"),
              (Rows{"Note|x' WHERE 1; --", "Count|42"}));
    EXPECT_EQ(peek.Value("SELECT Value FROM ParamTable WHERE Param = 'NextMessageID'"), "1");

    // An absent row reads as the empty text and as 0.
    capacity = sizeof buffer;
    EXPECT_TRUE(db.GetParam("Absent", buffer, &capacity));
    EXPECT_STREQ(buffer, "");
    // Set to something other than 0 first, so that the 0 below has to come from the call.
    value = 7;
    EXPECT_TRUE(db.GetParamInt("Absent", &value));
    EXPECT_EQ(value, 0);
}

TEST_F(DatabaseTest, GetParamIntoTooSmallABufferReportsTheSizeNeeded)
{
    CDatabase& db = Open();
    ASSERT_TRUE(db.InsertParam("Long", "123456789"));
    char buffer[16] = "junk";
    // The value has 9 characters and needs 10 bytes with its terminator, so 9 is one too few. The
    // failed call leaves the buffer alone and puts 10 into capacity, which the next call then
    // passes on unchanged and succeeds with. The last error is cleared first, so that the code
    // checked below cannot be left over from an earlier call.
    DWORD capacity = 9;
    SetLastError(0);
    EXPECT_FALSE(db.GetParam("Long", buffer, &capacity));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(capacity, 10u);
    EXPECT_STREQ(buffer, "junk");

    EXPECT_TRUE(db.GetParam("Long", buffer, &capacity));  // exactly the size needed
    EXPECT_STREQ(buffer, "123456789");

    // A value of 20 characters or more cannot be a counter.
    ASSERT_TRUE(db.InsertParam("Huge", "12345678901234567890"));
    int value = 5;
    EXPECT_FALSE(db.GetParamInt("Huge", &value));
    EXPECT_EQ(value, 5);
}

// A statement that fails part-way undoes the operation's earlier statements, so a failed
// insert neither consumes an id nor leaves a row without its counter step.
TEST_F(DatabaseTest, AFailedStatementUndoesTheWholeOperation)
{
    auto node = Node("pc-one", "10.0.0.1", "0A", "one");
    int id = 0;
    // id is cleared in each run because AddMessage also reads it. It is captured by reference, so
    // after the successful run it holds the new id that is compared with the case's newId.
    auto addMessage = [&id](CDatabase& db) {
        id = 0;
        return db.AddMessage("{NEW}", "t", "c", 1, 0, {"Sales"}, 256, "o", "u", 0, &id);
    };
    auto addScheduled = [&id](CDatabase& db) {
        id = 0;
        return db.AddScheduledMessage("{NEW}", "t", "c", 1, 0, {"Sales"}, 256, "o", "u", 0, WeeklySchedule(), &id);
    };
    auto addRecipient = [&node](CDatabase& db) { return db.AddRecipient(1, *node, 0, "u"); };
    // A computer already in the client table: its receipt moves its row's time.
    auto known = Node("pc-known", "10.0.0.9", "0K", "known");
    // Runs before the trigger exists, so that the computer already has its row. The receipt then
    // has to update that row's time, and the update is the statement the trigger refuses.
    auto addKnownClient = [&known](CDatabase& db) {
        int client = 0;
        EXPECT_TRUE(db.GetOrAddClient(*known, &client));
    };
    auto addKnownRecipient = [&known](CDatabase& db) { return db.AddRecipient(1, *known, 0, "u"); };
    auto addFileLink = [](CDatabase& db) { return db.AddFileLink("old.lnk", "new.dat", ""); };
    struct Case {
        const char* trigger;  // the statement that fails
        std::function<bool(CDatabase&)> run;
        int newId;  // the id the operation takes once it succeeds; 0: none
        std::function<void(CDatabase&)> prepare;  // before the trigger; may be empty
        // clang-format off
    } cases[] = {
        {"INSERT ON MessageTable", addMessage, 2},
        {"UPDATE ON ParamTable", addMessage, 2},
        {"UPDATE ON ParamTable", addScheduled, 1},
        {"INSERT ON RecipientTable", addRecipient, 0},
        {"INSERT ON ClientTable", addRecipient, 0},
        {"UPDATE ON ClientTable", addKnownRecipient, 0, addKnownClient},
        {"INSERT ON FileLinks", addFileLink, 0},
    };
    // clang-format on
    const char* snapshot =
        "SELECT (SELECT group_concat(Value) FROM ParamTable), (SELECT group_concat(MessageID || UniqueID || "
        "RecipientCount) FROM MessageTable), (SELECT COUNT(*) FROM ScheduledMessageTable), "
        "(SELECT COUNT(*) FROM ClientTable), (SELECT COUNT(*) FROM RecipientTable), "
        "(SELECT group_concat(FileName) FROM FileLinks), (SELECT COUNT(*) FROM MessageDepartments)";
    int number = 0;
    for (const Case& c : cases) {
        // The case number is raised inside this trace message, and the path below uses it to give
        // each case a database file of its own. The two lines cannot change places.
        SCOPED_TRACE(testing::Message() << c.trigger << " (case " << ++number << ")");
        std::string path = m_folder + "case" + std::to_string(number) + ".db";
        m_database.reset(new CDatabase(path.c_str()));
        // This message takes id 1, which is why a later message expects 2 while the first
        // scheduled one expects 1. It keeps recipients, so the receipts in the cases have client
        // and recipient rows to write.
        ASSERT_EQ(Add("{OLD}", 0, BF_RECORD_RECIPIENTS), 1);
        // The file link case adds the same name again with another file. When that insert is
        // refused, the snapshot still has to show old.dat, so replacing a link must not lose the
        // old one.
        ASSERT_TRUE(m_database->AddFileLink("old.lnk", "old.dat", ""));
        if (c.prepare)
            c.prepare(*m_database);
        Peek peek(path);
        // RAISE(ABORT) undoes just the statement that fires the trigger and leaves the surrounding
        // transaction open with its earlier changes. The snapshot can therefore match only if
        // CDatabase itself rolls the rest back.
        peek.Exec(std::string("CREATE TRIGGER refuse BEFORE ") + c.trigger +
                  " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
        std::string before = peek.Value(snapshot);
        EXPECT_FALSE(c.run(*m_database));
        EXPECT_EQ(peek.Value(snapshot), before);

        // With the trigger gone the same call has to succeed on the same connection, which also
        // shows that the failure left no transaction open behind it.
        peek.Exec("DROP TRIGGER refuse");
        EXPECT_TRUE(c.run(*m_database));
        if (c.newId) {
            EXPECT_EQ(id, c.newId);  // the failure took no id
        }
    }
    EXPECT_TRUE(Contains(Traced(), "SQL error: refused by test\n")) << Traced();
}

// ---------------------------------------------------------------------------------------
// Messages

TEST_F(DatabaseTest, MessageTextsAreStoredAndFoundVerbatim)
{
    struct Case {
        const char* name;
        std::string text;
        // clang-format off
    } cases[] = {
        {"quotes", "O'Brien's \"notice\""},
        {"statement", "x'); DROP TABLE MessageTable; --"},
        {"formats", "100% done; %s %n %d"},
        {"double-byte", "\x82\xa0\x95\x5c\x95\x5c"},  // trail bytes with the value of a backslash
        {"long", std::string(5000, 'L')},
    };
    // clang-format on
    CDatabase& db = Open();
    Peek peek(m_path);
    // Taken before the inserts, so that together with the time after each read it brackets the
    // time stored in the row.
    ULONGLONG before = GetUtcFileTimeNow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string uniqueId = std::string("{") + c.name + "}";
        int id = 0;
        // One text serves as message, caption, department, operator and user, so each of these
        // columns meets the difficult characters. The 5000 characters of the long case go far
        // beyond the declared VARCHAR lengths, which SQLite does not enforce. The flags 0x1140 are
        // expected below as decimal 4416.
        ASSERT_TRUE(db.AddMessage(uniqueId.c_str(), c.text.c_str(), c.text.c_str(), 45, 0x1140, {c.text}, 256,
                                  c.text.c_str(), c.text.c_str(), 1, &id));
        std::string where = " FROM MessageTable WHERE MessageID = " + std::to_string(id);
        for (const char* column : {"Text", "Caption", "Operator", "User"})
            EXPECT_EQ(peek.Value(std::string("SELECT ") + column + where), c.text) << column;
        EXPECT_EQ(peek.Value("SELECT UniqueID, Timeout, Flags, AppType, BroadcastFlags, RecipientCount, "
                             "AcknowledgeCount" +
                             where),
                  uniqueId + "|45|4416|256|1|0|0");

        MessageRow row;
        ASSERT_TRUE(db.GetMessage(0, uniqueId.c_str(), &row));
        EXPECT_EQ(row.MessageID, id);
        EXPECT_EQ(row.Text, c.text);
        EXPECT_EQ(row.Caption, c.text);
        EXPECT_EQ(row.Operator, c.text);
        EXPECT_EQ(row.User, c.text);
        EXPECT_GE(row.Time, before);
        EXPECT_LE(row.Time, GetUtcFileTimeNow());

        MessageRowList rows;
        // The same text now serves as the filter for caption, operator and user. As the cases have
        // different texts, exactly one row may come back, although rows of earlier cases are in
        // the table. The mask of 0 and the two times of 0 filter nothing.
        ASSERT_TRUE(db.ListMessages(c.text.c_str(), 0, "", 256, c.text.c_str(), c.text.c_str(), 0, 0, 100, &rows));
        EXPECT_EQ(IdsOf(rows), std::vector<int>{id});
        DepartmentList departments;
        ASSERT_TRUE(db.GetMessageDepartments(uniqueId.c_str(), &departments));
        EXPECT_EQ(departments, DepartmentList{c.text});
    }
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM MessageTable"), std::to_string(sizeof cases / sizeof cases[0]));
}

TEST_F(DatabaseTest, OneUniqueIdKeepsOneRowAndCollectsItsDepartments)
{
    CDatabase& db = Open();
    EXPECT_EQ(Add("{U}", 0, 0, {"Sales"}), 1);
    EXPECT_EQ(Add("{U}", 0, 0, {"Support"}), 1);
    EXPECT_EQ(Add("{U}", 0, 0, {"SALES", ""}), 1);  // known, whatever the case; empty names are never stored
    Peek peek(m_path);
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM MessageTable"), "1");
    EXPECT_EQ(peek.Query("SELECT UniqueID, Dept FROM MessageDepartments"), (Rows{"{U}|Sales", "{U}|Support"}));
    // Three calls but one id taken: the counter stands at 2 because the repeated calls found the
    // existing row.
    EXPECT_EQ(peek.Value("SELECT Value FROM ParamTable WHERE Param = 'NextMessageID'"), "2");

    // A department that is already known counts as success even though nothing is written, while
    // an empty name or an empty unique id is refused. The count at the end of the test is still 2.
    EXPECT_TRUE(db.AddMessageDepartment("{U}", "support"));
    EXPECT_FALSE(db.AddMessageDepartment("{U}", ""));
    EXPECT_FALSE(db.AddMessageDepartment("", "Sales"));
    // GetMessageDepartments appends to what the caller holds, unlike ListMessages, which replaces
    // it. Code that reuses a list has to clear it first.
    DepartmentList departments = {"kept"};
    EXPECT_TRUE(db.GetMessageDepartments("{U}", &departments));
    EXPECT_EQ(departments, (DepartmentList{"kept", "Sales", "Support"}));
    EXPECT_FALSE(db.GetMessageDepartments("", &departments));
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM MessageDepartments"), "2");
}

// The scheduler passes -1: every firing is a row of its own under the schedule's unique id.
TEST_F(DatabaseTest, EveryFiringOfAScheduleAddsARowWithTheNextId)
{
    Open();
    EXPECT_EQ(Add("{OTHER}"), 1);
    // With -1 the unique id is not looked up, so the same {S} gives the ids 2, 3 and 4. With 0, as
    // for {OTHER}, a second call would return the first row's id.
    EXPECT_EQ(Add("{S}", -1), 2);
    EXPECT_EQ(Add("{S}", -1), 3);
    EXPECT_EQ(Add("{S}", -1), 4);
    Peek peek(m_path);
    EXPECT_EQ(peek.Query("SELECT MessageID, UniqueID FROM MessageTable WHERE UniqueID = '{S}'"),
              (Rows{"2|{S}", "3|{S}", "4|{S}"}));
    EXPECT_EQ(peek.Value("SELECT Value FROM ParamTable WHERE Param = 'NextMessageID'"), "5");
    // The department belongs to the unique id and not to the single firing, so three firings store
    // it once.
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM MessageDepartments WHERE UniqueID = '{S}'"), "1");
}

TEST_F(DatabaseTest, GetMessageFindsTheLastRowOfTheIdAndUniqueId)
{
    CDatabase& db = Open();
    ASSERT_EQ(Add("{A}"), 1);
    ASSERT_EQ(Add("{B}"), 2);
    ASSERT_EQ(Add("{A}", -1), 3);
    // The rows are 1 {A}, 2 {B} and 3 {A}. The unique id alone finds 3, the later of two; id 2
    // with {A} finds none, because both have to match; {a} finds none, because case counts. An id
    // of 0 means that no id is given, while -1 does not, and so finds nothing even with a valid
    // unique id.
    struct Case {
        int id;
        const char* uniqueId;
        int found;  // 0: none
    } cases[] = {
        {1, "", 1},     {0, "{A}", 3}, {1, "{A}", 1}, {3, "{A}", 3},    {2, "{A}", 0},
        {-1, "{A}", 0}, {99, "", 0},   {0, "{a}", 0}, {0, "{NONE}", 0}, {2, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << (c.uniqueId ? c.uniqueId : "null"));
        MessageRow row;
        EXPECT_EQ(db.GetMessage(c.id, c.uniqueId, &row), c.found != 0);
        if (c.found) {
            EXPECT_EQ(row.MessageID, c.found);
        }
    }
    const char* invalid = "Invalid arguments supplied for database query [GetMessage]";
    // Has to run before the loop below: the lookups so far found something or nothing without
    // being called invalid, and the trace file is never emptied during a test.
    EXPECT_FALSE(Contains(Traced(), invalid));
    // Neither of these values names a message without a unique id, so the call is reported as an
    // event and not just answered with false.
    for (int id : {0, -1}) {
        MessageRow row;
        EXPECT_FALSE(db.GetMessage(id, "", &row)) << id;
    }
    std::string traced = Traced();
    EXPECT_TRUE(Contains(traced, "event 1042")) << traced;
    EXPECT_TRUE(Contains(traced, invalid)) << traced;
}

TEST_F(DatabaseTest, ListMessagesFiltersAndKeepsTheLastRows)
{
    CDatabase& db = Open();
    struct Stored {
        const char* caption;
        int flags;
        const char* op;
        const char* user;
    } stored[] = {
        {"News", 0x110, "ann", "u1"}, {"News", 0x010, "bob", "u2"}, {"Other", 0x110, "ann", "u1"},
        {"News", 0x100, "ann", "u2"}, {"News", 0x111, "ann", "u1"},
    };
    for (const Stored& s : stored) {
        int id = 0;
        // An empty unique id does not make the calls share a row: five calls store five rows with
        // the ids 1 to 5, which the cases below count on.
        ASSERT_TRUE(db.AddMessage("", "text", s.caption, 30, s.flags, {}, 256, s.op, s.user, 0, &id));
    }
    Peek peek(m_path);
    // Replaces the real times by 1000 to 5000, so that the time limits of the cases fall exactly
    // on rows. From 2000 to 4000 gives 2, 3 and 4, which shows that both ends are included.
    peek.Exec("UPDATE MessageTable SET Time = MessageID * 1000");

    // The mask asks for all its bits: 0x110 keeps rows 1, 3 and 5 and drops row 2 with 0x010 and
    // row 4 with 0x100. The maximum applies after the filters and keeps the newest rows, still in
    // rising order: News matches 1, 2, 4 and 5, and a maximum of 2 leaves 4 and 5. Department and
    // app type are accepted but do not filter, as the case with Nowhere and 0 shows.
    struct Case {
        const char* name;
        const char* caption;
        int mask;
        const char* department;
        int appType;
        const char* op;
        const char* user;
        ULONGLONG from, to;
        int maximum;
        std::vector<int> ids;
        // clang-format off
    } cases[] = {
        {"everything", "", 0, "", 256, "", "", 0, 0, 100, {1, 2, 3, 4, 5}},
        {"last two", "", 0, "", 256, "", "", 0, 0, 2, {4, 5}},
        {"maximum 0", "", 0, "", 256, "", "", 0, 0, 0, {}},
        {"negative maximum", "", 0, "", 256, "", "", 0, 0, -1, {}},
        {"caption", "News", 0, "", 256, "", "", 0, 0, 100, {1, 2, 4, 5}},
        {"caption case", "news", 0, "", 256, "", "", 0, 0, 100, {}},
        {"operator", "", 0, "", 256, "ann", "", 0, 0, 100, {1, 3, 4, 5}},
        {"user", "", 0, "", 256, "", "u1", 0, 0, 100, {1, 3, 5}},
        {"all three texts", "News", 0, "", 256, "ann", "u1", 0, 0, 100, {1, 5}},
        {"every bit of the mask", "", 0x110, "", 256, "", "", 0, 0, 100, {1, 3, 5}},
        {"one-bit mask", "", 0x100, "", 256, "", "", 0, 0, 100, {1, 3, 4, 5}},
        {"from", "", 0, "", 256, "", "", 2000, 0, 100, {2, 3, 4, 5}},
        {"to", "", 0, "", 256, "", "", 0, 2000, 100, {1, 2}},
        {"from and to", "", 0, "", 256, "", "", 2000, 4000, 100, {2, 3, 4}},
        {"department and app type", "", 0, "Nowhere", 0, "", "", 0, 0, 100, {1, 2, 3, 4, 5}},
        {"filter then keep", "News", 0, "", 256, "", "", 0, 0, 2, {4, 5}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRowList rows(3);  // whatever the caller held is replaced
        ASSERT_TRUE(
            db.ListMessages(c.caption, c.mask, c.department, c.appType, c.op, c.user, c.from, c.to, c.maximum, &rows));
        EXPECT_EQ(IdsOf(rows), c.ids);
    }
}

TEST_F(DatabaseTest, SetMessageColumnSetsOnlyTheTablesOwnColumns)
{
    CDatabase& db = Open();
    int id = Add("{A}");
    EXPECT_TRUE(db.SetMessageColumnInt(id, "RecipientCount", 5));
    // The column name is accepted in any case, here in lower case, and the value is stored as it
    // stands, quote and comment marks included.
    EXPECT_TRUE(db.SetMessageColumn(id, "caption", "it's new; --"));
    EXPECT_TRUE(db.SetMessageColumnInt(99, "AcknowledgeCount", 1));  // no such row: nothing to change
    // A column name cannot be a bound parameter in SQL, so it has to be checked by name. MessageID
    // is a real column and still refused, since changing it would break the link to the recipient
    // rows. A text that only begins with a known column is refused too, and the 7 must not appear
    // in the row read at the end.
    const char* refused[] = {"MessageID", "Bogus", "RecipientCount = 99 --", "RecipientCount=RecipientCount",
                             "",          nullptr};
    for (const char* column : refused) {
        SCOPED_TRACE(column ? column : "null");
        EXPECT_FALSE(db.SetMessageColumnInt(id, column, 7));
    }
    Peek peek(m_path);
    EXPECT_EQ(peek.Query("SELECT MessageID, Caption, RecipientCount, AcknowledgeCount FROM MessageTable"),
              (Rows{std::to_string(id) + "|it's new; --|5|0"}));
}

// ---------------------------------------------------------------------------------------
// Recipients

TEST_F(DatabaseTest, ReceiptsOfAMessageThatKeepsNoRecipientsOnlyCount)
{
    CDatabase& db = Open();
    // Broadcast flags of 0 leave out BF_RECORD_RECIPIENTS, so the reports move the two counters
    // and make no client or recipient rows. The acknowledgement succeeds here without a receipt
    // row, whereas for a message that keeps recipients a missing row makes it return false.
    int id = Add("{A}", 0, 0);
    auto node = Node("pc-one", "10.0.0.1", "00AA00BB00CC", "pc-one.example");
    EXPECT_TRUE(db.AddRecipient(id, *node, 0, "alice"));
    EXPECT_TRUE(db.AddRecipient(id, *node, 0, "bob"));
    EXPECT_TRUE(db.AcknowledgeRecipient(id, *node, 1, "alice"));
    Peek peek(m_path);
    EXPECT_EQ(peek.Value("SELECT RecipientCount, AcknowledgeCount FROM MessageTable"), "2|1");
    EXPECT_EQ(peek.Value("SELECT (SELECT COUNT(*) FROM ClientTable), (SELECT COUNT(*) FROM RecipientTable)"), "0|0");
}

// One at a time, each report is a transaction of its own; queued, they are one batch, whose
// first receipts of new computers add their rows and take their ids in the batch.
TEST_F(DatabaseTest, ReceiptsRecordOneClientRowPerIdentityAndOneRowPerReport)
{
    struct Case {
        const char* name;
        bool queued;
    };
    const Case cases[] = {{"one at a time", false}, {"queued", true}};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new file, and m_path has to change before Open uses it. Otherwise the
        // second case would find the clients of the first.
        m_path = m_folder + "clients" + std::to_string(++number) + ".db";
        CDatabase& db = Open();
        int id = Add("{A}", 0, BF_RECORD_RECIPIENTS);
        auto one = Node("pc-one", "10.0.0.1", "00AA00BB00CC", "pc-one.example", " Sales , Support ");
        auto two = Node("pc-two", "10.0.0.2", "00AA00BB00DD", "pc-two.example");
        auto moved = Node("pc-one", "10.0.0.77", "00AA00BB00CC", "pc-one.example");  // same computer, new address
        // Direct and queued receipts go through one helper, so that both ways have to leave the
        // same rows. Direct calls report their result at once; a queued one shows only in the
        // file.
        auto receipt = [&](const CNyxClient& node, const char* user) {
            if (c.queued) {
                db.QueueReceipt(id, node, 0, user);
                Sleep(2);  // receipt times that differ
            } else {
                EXPECT_TRUE(db.AddRecipient(id, node, 0, user));
            }
        };
        receipt(*one, "alice");
        receipt(*one, "bob's");  // a second user session
        receipt(*two, "carol");
        receipt(*moved, "alice");
        // Peek reads the file itself and so does not cause queued reports to be committed. Without
        // the flush the queued case could be checked too early.
        db.FlushReports();

        Peek peek(m_path);
        // Receipts use the exact match: the computer with a new address gets a third row although
        // name, MAC and host are equal. The second session of the first computer shares row 1, so
        // four receipts make three clients.
        EXPECT_EQ(peek.Query("SELECT ClientID, ComputerName, IPAddress, MAC, Hostname, AppType FROM ClientTable"),
                  (Rows{"1|PC-ONE|10.0.0.1|00AA00BB00CC|pc-one.example|256",
                        "2|PC-TWO|10.0.0.2|00AA00BB00DD|pc-two.example|256",
                        "3|PC-ONE|10.0.0.77|00AA00BB00CC|pc-one.example|256"}));
        std::string m = std::to_string(id);
        // The first node's departments are asked from the node, so the check does not depend on
        // how CNyxClient keeps the spaced list it was given.
        EXPECT_EQ(
            peek.Query("SELECT MessageID, ClientID, UserFlags, Username, Dept, AcknowledgeTime FROM RecipientTable"),
            (Rows{m + "|1|0|alice|" + one->GetDepartments() + "|0", m + "|1|0|bob's|" + one->GetDepartments() + "|0",
                  m + "|2|0|carol|Sales|0", m + "|3|0|alice|Sales|0"}));
        EXPECT_EQ(peek.Value("SELECT RecipientCount FROM MessageTable"), "4");
        // Three new clients took the ids 1 to 3. The fourth receipt found its client and took
        // none.
        EXPECT_EQ(peek.Value("SELECT Value FROM ParamTable WHERE Param = 'NextClientID'"), "4");
        // A client row's time is its latest receipt.
        EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM ClientTable c WHERE c.Time = "
                             "(SELECT MAX(ReceiveTime) FROM RecipientTable r WHERE r.ClientID = c.ClientID)"),
                  "3");
        // A further receipt of a known computer finds its row and moves its time.
        receipt(*two, "dave");
        db.FlushReports();
        EXPECT_EQ(peek.Value("SELECT COUNT(*), MAX(ClientID) FROM ClientTable"), "3|3");
        EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM ClientTable c WHERE c.Time = "
                             "(SELECT MAX(ReceiveTime) FROM RecipientTable r WHERE r.ClientID = c.ClientID)"),
                  "3");
        EXPECT_EQ(peek.Value("SELECT Value FROM ParamTable WHERE Param = 'NextClientID'"), "4");
    }
}

TEST_F(DatabaseTest, AnAcknowledgementFindsItsReceiptByTheLooseMatch)
{
    CDatabase& db = Open();
    int id = Add("{A}", 0, BF_RECORD_RECIPIENTS);
    auto one = Node("pc-one", "10.0.0.1", "00AA00BB00CC", "pc-one.example");
    // Name and MAC equal those of the first node, while address and host differ. Two equal texts
    // of four are enough for the loose match, but the exact match that receipts use would miss.
    auto reconnected = Node("pc-one", "10.0.0.99", "00AA00BB00CC", "renamed.example", "Support");
    ASSERT_TRUE(db.AddRecipient(id, *one, 0, "alice"));
    ULONGLONG before = GetUtcFileTimeNow();
    ASSERT_TRUE(db.AcknowledgeRecipient(id, *reconnected, 2, "alice again"));

    Peek peek(m_path);
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM ClientTable"), "1");
    EXPECT_EQ(peek.Value("SELECT RecipientCount, AcknowledgeCount FROM MessageTable"), "1|1");
    // The acknowledgement overwrites flags, user and department of the receipt row with its own,
    // so alice and Sales are gone. It added neither a client row nor a second recipient row.
    EXPECT_EQ(peek.Value("SELECT ClientID, UserFlags, Username, Dept, AcknowledgeTime >= " + std::to_string(before) +
                         " FROM RecipientTable"),
              "1|2|alice again|Support|1");
}

TEST_F(DatabaseTest, ReceiptsAndAcknowledgementsThatFindNothing)
{
    CDatabase& db = Open();
    int id = Add("{A}", 0, BF_RECORD_RECIPIENTS);
    auto stranger = Node("pc-x", "10.9.9.9", "FFFFFFFFFFFF", "x.example");
    // A message that is not in the database changes nothing.
    EXPECT_FALSE(db.AddRecipient(99, *stranger, 0, "u"));
    EXPECT_FALSE(db.AcknowledgeRecipient(99, *stranger, 1, "u"));
    // An acknowledgement without a receipt counts but has no row to update.
    EXPECT_FALSE(db.AcknowledgeRecipient(id, *stranger, 1, "u"));
    Peek peek(m_path);
    // False from AcknowledgeRecipient does not mean that nothing changed: the counter went to 1
    // although there was no recipient row to update. The reports for message 99 left nothing, not
    // even a client row for the unknown computer.
    EXPECT_EQ(peek.Value("SELECT RecipientCount, AcknowledgeCount FROM MessageTable"), "0|1");
    EXPECT_EQ(peek.Value("SELECT (SELECT COUNT(*) FROM ClientTable), (SELECT COUNT(*) FROM RecipientTable)"), "0|0");
}

TEST_F(DatabaseTest, FindClientRowMatchesExactlyOrByTheBestTwoOfFour)
{
    CDatabase& db = Open();
    int first = 0, second = 0;
    ASSERT_TRUE(db.GetOrAddClient(*Node("pc-one", "10.0.0.1", "00AA", "host1"), &first));
    ASSERT_TRUE(db.GetOrAddClient(*Node("pc-two", "10.0.0.2", "00BB", "host2"), &second));
    ASSERT_EQ(first, 1);
    ASSERT_EQ(second, 2);
    int again = 0;
    // Passed in upper case this time, yet it has to find row 1 by the exact match, because the
    // node holds both spellings of the computer name in the same form.
    ASSERT_TRUE(db.GetOrAddClient(*Node("PC-ONE", "10.0.0.1", "00AA", "host1"), &again));
    EXPECT_EQ(again, 1);

    struct Case {
        const char* name;
        const char* computer;
        const char* address;
        const char* mac;
        const char* host;
        int appType;
        int exact, loose;  // -1: none
        // clang-format off
    } cases[] = {
        {"identical", "pc-one", "10.0.0.1", "00AA", "host1", 256, 1, 1},
        {"new address and host", "pc-one", "10.0.0.50", "00AA", "elsewhere", 256, -1, 1},
        {"case of mac and host", "pc-one", "10.0.0.50", "00aa", "HOST1", 256, -1, 1},
        {"only the name", "pc-one", "10.0.0.50", "00CC", "elsewhere", 256, -1, -1},
        {"empty texts never score", "pc-one", "10.0.0.1", "", "", 256, -1, 1},
        {"one text of four", "", "10.0.0.1", "", "", 256, -1, -1},
        {"a tie goes to the first row", "pc-two", "10.0.0.1", "00BB", "host1", 256, -1, 1},
        {"the best score wins", "pc-two", "10.0.0.2", "00BB", "host1", 256, -1, 2},
        {"another app type", "pc-one", "10.0.0.1", "00AA", "host1", 0, -1, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = Node(c.computer, c.address, c.mac, c.host, "Sales", c.appType);
        int id = 0;
        EXPECT_EQ(db.FindClientRow(*node, true, &id), c.exact != -1);
        // id started at 0, so the expected -1 also shows that a lookup without a result writes -1
        // into the output and does not leave the old value there.
        EXPECT_EQ(id, c.exact);
        EXPECT_EQ(db.FindClientRow(*node, false, &id), c.loose != -1);
        EXPECT_EQ(id, c.loose);
    }
}

TEST_F(DatabaseTest, ListRecipientsByUniqueIdCoversEveryFiring)
{
    CDatabase& db = Open();
    // Two firings of one schedule and an unrelated message. Agent b answers both firings, so a
    // listing by unique id has to show it twice, once for each message id.
    int first = Add("{S}", -1, BF_RECORD_RECIPIENTS);
    int second = Add("{S}", -1, BF_RECORD_RECIPIENTS);
    int other = Add("{O}", 0, BF_RECORD_RECIPIENTS);
    auto a = Node("pc-a", "10.0.0.1", "0A", "a.example");
    auto b = Node("pc-b", "10.0.0.2", "0B", "b.example", "Support");
    ASSERT_TRUE(db.AddRecipient(first, *a, 0, "alice"));
    ASSERT_TRUE(db.AddRecipient(first, *b, 0, "bob"));
    ASSERT_TRUE(db.AddRecipient(second, *b, 0, "bob"));
    ASSERT_TRUE(db.AddRecipient(other, *a, 0, "alice"));
    ASSERT_TRUE(db.AcknowledgeRecipient(first, *a, 1, "alice"));

    auto summary = [](const RecipientRowList& rows) {
        Rows lines;
        for (const RecipientRow& r : rows)
            lines.push_back(std::to_string(r.MessageID) + " " + r.ComputerName + " " + r.IPAddress + " " + r.Hostname +
                            " " + std::to_string(r.UserFlags) + " " + r.Username + " " + r.Dept + " " +
                            (r.ReceiveTime ? "received" : "-") + " " + (r.AcknowledgeTime ? "acknowledged" : "-"));
        return lines;
    };
    std::string f = std::to_string(first), s = std::to_string(second);
    RecipientRowList rows;
    ASSERT_TRUE(db.ListRecipients(-1, "{S}", 0, 100, &rows));
    Rows lines = summary(rows);
    // The order in which a listing by unique id returns the rows of several firings is not fixed
    // by this test, so the lines are sorted before the comparison. For the same reason the limit
    // of 1 below checks the number of rows and not which row it is.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Rows{f + " PC-A 10.0.0.1 a.example 1 alice Sales received acknowledged",
                           f + " PC-B 10.0.0.2 b.example 0 bob Support received -",
                           s + " PC-B 10.0.0.2 b.example 0 bob Support received -"}));
    ASSERT_TRUE(db.ListRecipients(-1, "{S}", 0, 1, &rows));
    EXPECT_EQ(rows.size(), 1u);

    ASSERT_TRUE(db.ListRecipients(first, "", 0, 100, &rows));
    EXPECT_EQ(summary(rows), (Rows{f + " PC-A 10.0.0.1 a.example 1 alice Sales received acknowledged",
                                   f + " PC-B 10.0.0.2 b.example 0 bob Support received -"}));
    // By message id the limit keeps the last receipt, which is bob's, in the same way that
    // ListMessages keeps its last rows.
    ASSERT_TRUE(db.ListRecipients(first, "", 0, 1, &rows));
    EXPECT_EQ(summary(rows), (Rows{f + " PC-B 10.0.0.2 b.example 0 bob Support received -"}));
    ASSERT_TRUE(db.ListRecipients(-1, "", 0, 100, &rows));  // neither id nor unique id
    EXPECT_TRUE(rows.empty());

    // A recipient whose client row is gone is not listed.
    Peek peek(m_path);
    peek.Exec("DELETE FROM ClientTable WHERE ComputerName = 'PC-B'");
    ASSERT_TRUE(db.ListRecipients(first, "", 0, 100, &rows));
    EXPECT_EQ(summary(rows), (Rows{f + " PC-A 10.0.0.1 a.example 1 alice Sales received acknowledged"}));
}

// ---------------------------------------------------------------------------------------
// Queued receipts and acknowledgements

typedef std::vector<std::unique_ptr<CNyxClient>> NodeList;

// Agents each with an identity of its own.
NodeList Agents(int count)
{
    // Name, address, MAC and host all contain the number, so no two agents share a text and a
    // loose match cannot confuse them. Above 255 the addresses are no longer valid ones, which
    // does not matter because they are compared and stored as text.
    NodeList nodes;
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        nodes.push_back(
            Node(("pc-" + n).c_str(), ("10.1.0." + n).c_str(), ("0A" + n).c_str(), ("host-" + n).c_str(), "Sales"));
    }
    return nodes;
}

TEST_F(DatabaseTest, QueuedReportsAreSeenByEveryReadThatFollows)
{
    CDatabase& db = Open();
    int kept = Add("{KEPT}", 0, BF_RECORD_RECIPIENTS);
    int counted = Add("{COUNTED}", 0, 0);
    NodeList agents = Agents(50);
    // Each acknowledgement is queued directly behind its own receipt, so the order of the queue
    // has to be kept: run first, it would find no recipient row. The third report goes to a
    // message that only counts, so both kinds are mixed in the queue.
    for (const auto& agent : agents) {
        db.QueueReceipt(kept, *agent, 0, "user");
        db.QueueAcknowledgement(kept, *agent, 1, "user");  // finds the client row its receipt made
        db.QueueReceipt(counted, *agent, 0, "user");
    }
    db.QueueReceipt(99, *agents[0], 0, "user");  // no such message

    // No waiting: each read commits what was queued before it.
    MessageRow row;
    ASSERT_TRUE(db.GetMessage(kept, "", &row));
    EXPECT_EQ(50, row.RecipientCount);
    EXPECT_EQ(50, row.AcknowledgeCount);
    ASSERT_TRUE(db.GetMessage(counted, "", &row));
    EXPECT_EQ(50, row.RecipientCount);
    EXPECT_EQ(0, row.AcknowledgeCount);

    // A second acknowledgement for one agent, queued after the reads above, so that the listing
    // has to take in new reports again. It replaces the flags of PC-7 by 2, while the other rows
    // keep 1.
    db.QueueAcknowledgement(kept, *agents[7], 2, "later");
    RecipientRowList rows;
    ASSERT_TRUE(db.ListRecipients(kept, "", 0, 100, &rows));
    ASSERT_EQ(50u, rows.size());
    for (const RecipientRow& recipient : rows) {
        SCOPED_TRACE(recipient.ComputerName);
        EXPECT_NE(0u, recipient.AcknowledgeTime);
        EXPECT_GE(recipient.AcknowledgeTime, recipient.ReceiveTime);
        EXPECT_EQ(recipient.ComputerName == "PC-7" ? 2 : 1, recipient.UserFlags);
    }
    // The node is a temporary and destroyed at the end of this statement, before the report need
    // be written. The queue therefore has to hold its own copy of what it needs from the node.
    db.QueueReceipt(kept, *Node("pc-new", "10.2.0.1", "0B", "new"), 0, "user");
    int client = 0;
    EXPECT_TRUE(db.FindClientRow(*Node("pc-new", "10.2.0.1", "0B", "new"), true, &client));
    // The 50 agents hold the ids 1 to 50, so the new computer gets 51. The receipt for message 99
    // took no id.
    EXPECT_EQ(51, client);

    Peek peek(m_path);
    EXPECT_EQ(peek.Value("SELECT COUNT(*), MIN(ClientID), MAX(ClientID) FROM ClientTable"), "51|1|51");
    EXPECT_EQ(peek.Value("SELECT Value FROM ParamTable WHERE Param = 'NextClientID'"), "52");
}

TEST_F(DatabaseTest, ABurstOfReportsFromManyAgentsLandsInFewTransactions)
{
    CDatabase& db = Open();
    int id = Add("{BURST}", 0, BF_RECORD_RECIPIENTS);
    NodeList agents = Agents(400);
    // The counts of reports and transactions run on over time, so the checks compare the
    // difference between two readings.
    ReportStatistics before = db.GetReportStatistics();
    for (const auto& agent : agents) {
        db.QueueReceipt(id, *agent, 0, "user");
        db.QueueAcknowledgement(id, *agent, 1, "user");
    }
    db.FlushReports();
    ReportStatistics after = db.GetReportStatistics();
    // 400 receipts and 400 acknowledgements, each counted as a report of its own. Committed one by
    // one they would need hundreds of transactions, against the 10 allowed below.
    EXPECT_EQ(800, after.reports - before.reports);
    // One batch holds them all; the writer may have committed a first part as they came.
    EXPECT_LE(after.transactions - before.transactions, 10);
    EXPECT_EQ(0, after.dropped);

    Peek peek(m_path);
    EXPECT_EQ(peek.Value("SELECT RecipientCount, AcknowledgeCount FROM MessageTable"), "400|400");
    EXPECT_EQ(peek.Value("SELECT (SELECT COUNT(*) FROM ClientTable), (SELECT COUNT(*) FROM RecipientTable "
                         "WHERE AcknowledgeTime > 0 AND UserFlags = 1)"),
              "400|400");
}

// Reports that keep coming while the writer commits wait for its next batch: a busy writer
// commits a batch per delay at most, not one small transaction per commit's worth of
// arrivals, and still commits the last of them without a read. A burst first, more than a
// batch holds, then two reports every millisecond.
TEST_F(DatabaseTest, ReportsArrivingWhileTheWriterCommitsWaitForItsNextBatch)
{
    CDatabase& db = Open();
    int id = Add("{STEADY}", 0, BF_RECORD_RECIPIENTS);
    // The first 600 agents are queued without a pause and give 1200 reports at once; the other 300
    // follow at about one agent per millisecond, so 1800 reports arrive in all.
    const int burst = 600, count = 900;
    NodeList agents = Agents(count);
    ReportStatistics before = db.GetReportStatistics();
    DWORD start = GetTickCount();
    for (int i = 0; i < count; ++i) {
        db.QueueReceipt(id, *agents[i], 0, "user");
        db.QueueAcknowledgement(id, *agents[i], 1, "user");
        if (i >= burst)
            Sleep(1);
    }
    // The subtraction of unsigned tick counts stays right even if the counter wraps around between
    // the two readings.
    DWORD elapsed = GetTickCount() - start;
    ReportStatistics after = db.GetReportStatistics();
    // Polls the statistics for up to about 10 seconds and does not call FlushReports, because a
    // flush or a read of the messages would commit the rest and hide a writer that forgets its
    // last reports.
    for (int waited = 0; waited < 10000 && after.reports - before.reports < 2 * count; waited += 20) {
        Sleep(20);
        after = db.GetReportStatistics();
    }
    EXPECT_EQ(2 * count, after.reports - before.reports);
    // Each batch waits out the delay, or fills up.
    LONGLONG bound = elapsed / REPORT_BATCH_DELAY_MS + 2 * count / REPORT_BATCH_MAX_REPORTS + 3;
    // The limit is the sum of one transaction for each delay that passed, one for each full batch
    // among the 1800 reports, and 3 to spare for rounding and the last part. It grows with the
    // measured time, so a slow machine does not fail the test.
    EXPECT_LE(after.transactions - before.transactions, bound) << "queued over " << elapsed << " ms";
    Peek peek(m_path);
    EXPECT_EQ(peek.Value("SELECT RecipientCount, AcknowledgeCount FROM MessageTable"), "900|900");
}

TEST_F(DatabaseTest, TheWriterCommitsQueuedReportsWithoutARead)
{
    CDatabase& db = Open();
    int id = Add("{LATER}", 0, BF_RECORD_RECIPIENTS);
    db.QueueReceipt(id, *Node("pc-one", "10.0.0.1", "0A", "one"), 0, "alice");
    Peek peek(m_path);
    std::string counts;
    // Looks through the second connection, because any read through CDatabase would itself commit
    // the queue. The loop ends as soon as both the counter and the recipient row are there and
    // gives up after about 10 seconds.
    for (int waited = 0; waited < 10000 && counts != "1|1"; waited += 20) {
        Sleep(20);
        counts = peek.Value("SELECT RecipientCount, (SELECT COUNT(*) FROM RecipientTable) FROM MessageTable");
    }
    EXPECT_EQ(counts, "1|1");
}

// A report queued before the database closes is in the file it was queued for.
TEST_F(DatabaseTest, NothingQueuedIsLostAtCloseReopenOrTheEnd)
{
    auto node = Node("pc-one", "10.0.0.1", "0A", "one");
    struct Case {
        const char* name;
        // Takes the owning pointer by reference, so that one case can destroy the database and the
        // others can close or reopen it.
        std::function<void(std::unique_ptr<CDatabase>&, const std::string& other)> end;
    };
    const Case cases[] = {
        {"destroyed", [](std::unique_ptr<CDatabase>& db, const std::string&) { db.reset(); }},
        {"closed", [](std::unique_ptr<CDatabase>& db, const std::string&) { db->Close(); }},
        {"reopened on another file",
         [](std::unique_ptr<CDatabase>& db, const std::string& other) { EXPECT_TRUE(db->Reopen(other.c_str())); }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = m_folder + "end" + std::to_string(++number) + ".db";
        std::string other = m_folder + "other" + std::to_string(number) + ".db";
        m_database.reset(new CDatabase(path.c_str()));
        int id = Add("{END}", 0, BF_RECORD_RECIPIENTS);
        // One node reports 20 times, giving 20 recipient rows for a single client. There is no
        // flush, so part of the 40 reports may still be queued when the case ends the database.
        for (int i = 0; i < 20; ++i) {
            m_database->QueueReceipt(id, *node, 0, "alice");
            m_database->QueueAcknowledgement(id, *node, 1, "alice");
        }
        c.end(m_database, other);
        // Looks at the first file in all cases, also after the reopen on another one: reports must
        // not be lost and must not land in the new file.
        Peek peek(path);
        EXPECT_EQ(peek.Value("SELECT RecipientCount, AcknowledgeCount, (SELECT COUNT(*) FROM RecipientTable) "
                             "FROM MessageTable"),
                  "20|20|20");
        // After the first case the pointer is null and after the second the database is closed, so
        // this applies to the reopened one. The node is known in the old file, and finding it here
        // would mean that the client index was carried over.
        if (m_database && m_database->IsOpen()) {
            // The new file starts with its own empty client index.
            int client = 0;
            EXPECT_FALSE(m_database->FindClientRow(*node, true, &client));
        }
    }
}

TEST_F(DatabaseTest, AFailingReportIsTheOnlyOneLostFromItsBatch)
{
    CDatabase& db = Open();
    int id = Add("{MIXED}", 0, BF_RECORD_RECIPIENTS);
    auto a = Node("pc-a", "10.0.0.1", "0A", "a");
    auto b = Node("pc-b", "10.0.0.2", "0B", "b");
    auto c = Node("pc-c", "10.0.0.3", "0C", "c");
    Peek peek(m_path);
    // The trigger looks at the user name, so that one report out of four fails while those before
    // and after it in the same batch go through.
    peek.Exec("CREATE TRIGGER refuse BEFORE INSERT ON RecipientTable WHEN NEW.Username = 'refused' "
              "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    db.QueueReceipt(id, *a, 0, "alice");
    db.QueueReceipt(id, *b, 0, "refused");
    db.QueueReceipt(id, *c, 0, "carol");
    db.QueueAcknowledgement(id, *a, 1, "alice");
    db.FlushReports();
    // Three receipts were queued and two count: the counter step of the refused one was undone as
    // well.
    EXPECT_EQ(peek.Value("SELECT RecipientCount, AcknowledgeCount FROM MessageTable"), "2|1");
    // The refused receipt's client row went with it, and took no id.
    EXPECT_EQ(peek.Query("SELECT ClientID, ComputerName FROM ClientTable"), (Rows{"1|PC-A", "2|PC-C"}));
    EXPECT_EQ(peek.Query("SELECT ClientID, Username, AcknowledgeTime > 0 FROM RecipientTable"),
              (Rows{"1|alice|1", "2|carol|0"}));
    EXPECT_TRUE(Contains(Traced(), "SQL error: refused by test\n")) << Traced();

    // The index lost nothing and kept nothing of the undone work.
    peek.Exec("DROP TRIGGER refuse");
    // If the index had kept the undone client, b would be found under id 2, which by now belongs
    // to c. It has to be added anew with id 3, while c still has to be found under 2.
    db.QueueReceipt(id, *b, 0, "bob");
    db.QueueReceipt(id, *c, 0, "carol");
    int client = 0;
    EXPECT_TRUE(db.FindClientRow(*b, true, &client));
    EXPECT_EQ(3, client);
    EXPECT_TRUE(db.FindClientRow(*c, true, &client));
    EXPECT_EQ(2, client);
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM ClientTable"), "3");
}

// The counters as GetMessageCounters gives them: "received|acknowledged", or "none".
std::string Counters(CDatabase& db, int messageId, const char* uniqueId = "")
{
    // Starts at -1, so that after a successful call it can be seen that an id was written. A
    // lookup by message id has to return that same id; a lookup by unique id has to return one
    // that is not 0.
    int found = -1;
    MessageCounters counters;
    if (!db.GetMessageCounters(messageId, uniqueId, &found, &counters))
        return "none";
    EXPECT_NE(0, found);
    if (messageId != 0)
        EXPECT_EQ(messageId, found);
    return std::to_string(counters.received) + "|" + std::to_string(counters.acknowledged);
}

// While the writer commits, a read of the counters neither misses a queued report nor
// counts one twice: it lies between the reports queued before it and those queued after.
TEST_F(DatabaseTest, CountersCountEveryQueuedReportWhileTheWriterCommits)
{
    CDatabase& db = Open();
    int id = Add("{POLLED}", 0, BF_RECORD_RECIPIENTS);
    const int count = 300;
    NodeList agents = Agents(count);
    EXPECT_EQ(Counters(db, id), "0|0");  // read from the file, then known
    // Adding the message may already have moved the statistics, so the loop below counts from this
    // reading.
    LONGLONG committedBefore = db.GetReportStatistics().reports;
    // Raised before and after each report is queued.
    std::atomic<int> receiving(0), received(0), acknowledging(0), acknowledged(0);
    std::thread agentThread([&] {
        for (const auto& agent : agents) {
            // Between the two increments around a call it is unknown whether the report is queued
            // yet. The reader takes received before its read as the lower limit and receiving
            // afterwards as the upper one: with 10 before and 12 afterwards, a read of 10, 11 or
            // 12 is right.
            ++receiving;
            db.QueueReceipt(id, *agent, 0, "user");
            ++received;
            ++acknowledging;
            db.QueueAcknowledgement(id, *agent, 1, "user");
            ++acknowledged;
            if (received % 10 == 0)
                Sleep(1);  // a few batches, each committed while more arrive
        }
    });
    // Until the writer has committed the last of them.
    int reads = 0, lastReceived = 0;
    for (bool done = false; !done; ++reads) {
        // Evaluated before the read, so once all 600 reports are committed the loop still makes
        // one full check on the final state.
        done = db.GetReportStatistics().reports - committedBefore == 2 * count;
        // The order matters: lower limits before the read, upper limits after it. Taken the other
        // way round, a report queued in between would make a correct count look wrong.
        int receivedBefore = received, acknowledgedBefore = acknowledged;
        int found = 0;
        MessageCounters counters;
        bool read = db.GetMessageCounters(id, "", &found, &counters);
        int receivedAfter = receiving, acknowledgedAfter = acknowledging;
        // The agents' thread must be joined, so a failure ends the loop rather than the test.
        if (!read || counters.received < receivedBefore || counters.received > receivedAfter ||
            counters.acknowledged < acknowledgedBefore || counters.acknowledged > acknowledgedAfter ||
            counters.received < lastReceived) {
            ADD_FAILURE() << "read " << reads << ": " << counters.received << "|" << counters.acknowledged
                          << ", queued before " << receivedBefore << "|" << acknowledgedBefore << ", after "
                          << receivedAfter << "|" << acknowledgedAfter << ", last read " << lastReceived;
            break;
        }
        // Kept for the next round, where a smaller count is a failure: a report moving from the
        // queue to the file must not disappear from the total even for a moment.
        lastReceived = counters.received;
    }
    agentThread.join();
    // Read before and after the flush, with the same result expected: reports counted while queued
    // must not be added again once they are committed.
    EXPECT_EQ(Counters(db, id), "300|300");
    db.FlushReports();
    EXPECT_EQ(Counters(db, id), "300|300");
    Peek peek(m_path);
    EXPECT_EQ(peek.Value("SELECT RecipientCount, AcknowledgeCount, (SELECT COUNT(*) FROM RecipientTable WHERE "
                         "AcknowledgeTime > 0) FROM MessageTable"),
              "300|300|300");
}

// Whatever changes a message's counters, the next read of them agrees with its row.
TEST_F(DatabaseTest, CountersFollowEveryChangeOfTheirMessage)
{
    auto a = Node("pc-a", "10.0.0.1", "0A", "a");
    auto b = Node("pc-b", "10.0.0.2", "0B", "b");
    struct Case {
        const char* name;
        std::function<void(CDatabase& db, int id, Peek& peek)> change;
        const char* counters;  // by id after the change
    };
    const Case cases[] = {
        {"more reports", [&](CDatabase& db, int id, Peek&) { db.QueueAcknowledgement(id, *a, 1, "alice"); }, "2|1"},
        {"reports not queued",
         [&](CDatabase& db, int id, Peek&) {
             EXPECT_TRUE(db.AddRecipient(id, *b, 0, "bob"));
             EXPECT_TRUE(db.AcknowledgeRecipient(id, *b, 2, "bob"));
         },
         "3|1"},
        {"a column set", [](CDatabase& db, int id, Peek&) { EXPECT_TRUE(db.SetMessageColumnInt(id, "RecipientCount", 7)); },
         "7|0"},
        {"a report whose statements fail",
         [&](CDatabase& db, int id, Peek& peek) {
             // Two more receipts are queued for the message that already has two. The one from
             // refused is undone and the one from bob counts, which gives 3 received and not 4.
             peek.Exec("CREATE TRIGGER refuse BEFORE INSERT ON RecipientTable WHEN NEW.Username = 'refused' "
                       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
             db.QueueReceipt(id, *b, 0, "refused");
             db.QueueReceipt(id, *b, 0, "bob");
             db.FlushReports();
         },
         "3|0"},
        {"purged",
         [](CDatabase& db, int, Peek& peek) {
             // Moves the message back to the beginning of recorded time, so that an age of one day
             // is enough to purge it.
             peek.Exec("UPDATE MessageTable SET Time = 1");
             EXPECT_TRUE(db.PurgeHistory(1));
         },
         "none"},
        {"reopened on another file",
         [this](CDatabase& db, int, Peek&) { EXPECT_TRUE(db.Reopen((m_folder + "other.db").c_str())); }, "none"},
        {"closed", [](CDatabase& db, int, Peek&) { db.Close(); }, "none"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_path = m_folder + "counters" + std::to_string(++number) + ".db";
        CDatabase& db = Open();
        int id = Add("{FOLLOWED}", 0, BF_RECORD_RECIPIENTS);
        db.QueueReceipt(id, *a, 0, "alice");
        db.QueueReceipt(id, *b, 0, "bob");
        // This read does more than check the start: if the database keeps the counters it has once
        // read, each change below happens while such a copy exists, and one that is not updated or
        // dropped shows in the next read.
        EXPECT_EQ(Counters(db, id), "2|0");
        Peek peek(m_path);
        c.change(db, id, peek);
        // Compared before and after the flush, since the first read may include reports that are
        // still queued and the second has only committed ones.
        EXPECT_EQ(Counters(db, id), c.counters);
        db.FlushReports();
        EXPECT_EQ(Counters(db, id), c.counters);
        if (db.IsOpen() && strcmp(c.counters, "none") != 0)
            EXPECT_EQ(Counters(db, 0, "{FOLLOWED}"), c.counters);  // by unique id: from the file
    }
    // A message that does not exist has no counters, whatever reports name it.
    CDatabase& db = Open();
    db.QueueReceipt(99, *a, 0, "alice");
    EXPECT_EQ(Counters(db, 99), "none");
    db.FlushReports();
    EXPECT_EQ(Counters(db, 99), "none");
}

// ---------------------------------------------------------------------------------------
// Scheduled messages

TEST_F(DatabaseTest, ScheduledMessagesKeepEveryColumnAndTheirOwnIds)
{
    CDatabase& db = Open();
    // Two ordinary messages move NextMessageID to 3, so the id 1 expected for the schedule below
    // can only come from a sequence of its own.
    Add("{A}");
    Add("{B}");
    int id = 0;
    ASSERT_TRUE(db.AddScheduledMessage("{SCH}", "it's; text", "cap", 45, 0x2040, {"Sales", "Support"}, 256, "op",
                                       "user", 3, WeeklySchedule(), &id));
    EXPECT_EQ(id, 1);
    Peek peek(m_path);
    // The hexadecimal inputs come back in decimal: flags 0x2040 as 8256 and week days 0x15 as 21.
    // The last column only asks whether a time was stored.
    EXPECT_EQ(peek.Query("SELECT MessageID, UniqueID, Text, Caption, Timeout, Flags, AppType, Operator, User, "
                         "BroadcastFlags, SI_Timing, SI_StartDate, SI_EndDate, SI_Time, SI_WeekDays, SI_WeekParity, "
                         "SI_Occurrence, SI_Day, SI_Month, SI_Year, SI_TimeZoneBias, Time > 0 "
                         "FROM ScheduledMessageTable"),
              (Rows{"1|{SCH}|it's; text|cap|45|8256|256|op|user|3|2|20240101|20241231|0930|21|1|-1|5|12|2024|-60|1"}));

    // The row is read by id alone, then with id 0 by unique id alone. Both ways have to fill in
    // the same fields.
    for (int byId : {1, 0}) {
        SCOPED_TRACE(byId ? "by id" : "by unique id");
        ScheduledMessageRow row;
        ASSERT_TRUE(db.GetScheduledMessage(byId, byId ? "" : "{SCH}", &row));
        EXPECT_EQ(row.MessageID, 1);
        EXPECT_EQ(row.UniqueID, "{SCH}");
        EXPECT_EQ(row.Text, "it's; text");
        EXPECT_EQ(row.Caption, "cap");
        EXPECT_EQ(row.Timeout, 45);
        EXPECT_EQ(row.Flags, 0x2040);
        EXPECT_EQ(row.AppType, 256);
        EXPECT_EQ(row.Operator, "op");
        EXPECT_EQ(row.User, "user");
        EXPECT_EQ(row.BroadcastFlags, 3);
        EXPECT_NE(row.Time, 0u);
        const ScheduleInfo& s = row.Schedule;
        EXPECT_EQ(s.Timing, TimingWeekly);
        EXPECT_STREQ(s.StartDate, "20240101");
        EXPECT_STREQ(s.EndDate, "20241231");
        EXPECT_STREQ(s.Time, "0930");
        EXPECT_EQ(s.WeekDays, 0x15u);
        EXPECT_EQ(s.WeekParity, 1);
        EXPECT_EQ(s.Occurrence, -1);
        EXPECT_EQ(s.Day, 5);
        EXPECT_EQ(s.Month, 12);
        EXPECT_EQ(s.Year, 2024);
        EXPECT_EQ(s.TimeZoneBias, -60);
    }

    // A second request for the same notification adds only its department.
    int again = 0;
    // Text, caption and schedule of this call are dropped, because the unique id exists already.
    // The call returns the id of the first row and adds Marketing behind the two departments
    // stored before.
    ASSERT_TRUE(
        db.AddScheduledMessage("{SCH}", "t", "c", 1, 0, {"Marketing"}, 256, "o", "u", 0, WeeklySchedule(), &again));
    EXPECT_EQ(again, 1);
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM ScheduledMessageTable"), "1");
    DepartmentList departments;
    ASSERT_TRUE(db.GetMessageDepartments("{SCH}", &departments));
    EXPECT_EQ(departments, (DepartmentList{"Sales", "Support", "Marketing"}));
    // Clients 1, messages 3, scheduled messages 2: the repeated request took no id.
    EXPECT_EQ(peek.Query("SELECT Value FROM ParamTable"), (Rows{"1", "3", "2"}));

    // A stored date or time too long for its field reads as none rather than cut short.
    peek.Exec("UPDATE ScheduledMessageTable SET SI_StartDate = '202401011', SI_Time = '09300'");
    ScheduledMessageRow row;
    ASSERT_TRUE(db.GetScheduledMessage(1, "", &row));
    // The stored date has 9 characters for a field of 8, and the time has 5 for 4. Both become
    // empty, while the end date of the same row is still read.
    EXPECT_STREQ(row.Schedule.StartDate, "");
    EXPECT_STREQ(row.Schedule.Time, "");
    EXPECT_STREQ(row.Schedule.EndDate, "20241231");

    // Without an id or a unique id nothing is read, and no event is reported.
    EXPECT_FALSE(db.GetScheduledMessage(0, "", &row));
    EXPECT_FALSE(db.GetScheduledMessage(-1, "", &row));
    // An id of -1 does not mean that no id is given, so the unique id beside it does not help.
    // ListRecipients differs: there -1 with a unique id lists all its firings.
    EXPECT_FALSE(db.GetScheduledMessage(-1, "{SCH}", &row));
    EXPECT_FALSE(Contains(Traced(), "event 1042"));
}

TEST_F(DatabaseTest, ListScheduledMessagesKeepsRowsSharingABitWithTheMask)
{
    CDatabase& db = Open();
    ASSERT_EQ(AddScheduled("{1}", 0x1, "A"), 1);
    ASSERT_EQ(AddScheduled("{2}", 0x2, "B"), 2);
    ASSERT_EQ(AddScheduled("{3}", 0x4, "A"), 3);
    // Unlike ListMessages, one shared bit is enough: mask 0x3 keeps the rows with flags 1 and 2,
    // although neither has both bits. Under the rule of ListMessages this case would be empty.
    // Department and app type do not filter here either, since each case passes Nowhere and 0.
    struct Case {
        const char* name;
        const char* caption;
        int mask;
        const char* op;
        int maximum;
        std::vector<int> ids;
        // clang-format off
    } cases[] = {
        {"everything", "", 0, "", 100000, {1, 2, 3}},
        {"either bit", "", 0x3, "", 100, {1, 2}},
        {"no shared bit", "", 0x8, "", 100, {}},
        {"caption", "A", 0, "", 100, {1, 3}},
        {"operator", "", 0, "nobody", 100, {}},
        {"last one", "", 0, "", 1, {3}},
        {"maximum 0", "", 0, "", 0, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduledMessageRowList rows;
        ASSERT_TRUE(db.ListScheduledMessages(c.caption, c.mask, "Nowhere", 0, c.op, "", c.maximum, &rows));
        EXPECT_EQ(IdsOf(rows), c.ids);
    }
}

TEST_F(DatabaseTest, DeleteScheduledMessageByIdUniqueIdOrBoth)
{
    CDatabase& db = Open();
    AddScheduled("{1}");
    AddScheduled("{2}");
    AddScheduled("{3}");
    // The steps run in order on the same table, and each one starts from what the step before has
    // left. In the third step row 1 matches by id and row 2 by unique id; as no row matches both,
    // nothing goes.
    struct Step {
        int id;
        const char* uniqueId;
        bool result;
        std::vector<int> left;
        // clang-format off
    } steps[] = {
        {99, "", true, {1, 2, 3}},      // nothing matched, still a success
        {0, "", false, {1, 2, 3}},      // no statement at all
        {1, "{2}", true, {1, 2, 3}},    // both must match
        {1, "{1}", true, {2, 3}},
        {0, "{2}", true, {3}},
        {3, nullptr, true, {}},
    };
    // clang-format on
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.id << " " << (step.uniqueId ? step.uniqueId : "null"));
        EXPECT_EQ(db.DeleteScheduledMessage(step.id, step.uniqueId), step.result);
        ScheduledMessageRowList rows;
        ASSERT_TRUE(db.ListScheduledMessages("", 0, "", 256, "", "", 100, &rows));
        EXPECT_EQ(IdsOf(rows), step.left);
    }
}

// ---------------------------------------------------------------------------------------
// File links and history

TEST_F(DatabaseTest, FileLinksAreReplacedByName)
{
    CDatabase& db = Open();
    std::string file, folder;
    EXPECT_FALSE(db.GetFileLink("tidewell-customization.lnk", &file, &folder));
    ASSERT_TRUE(db.AddFileLink("tidewell-customization.lnk", "twl-custom.dat", "updates"));
    ASSERT_TRUE(db.AddFileLink("other's.lnk", "other.dat", ""));
    ASSERT_TRUE(db.GetFileLink("tidewell-customization.lnk", &file, &folder));
    EXPECT_EQ(file, "twl-custom.dat");
    EXPECT_EQ(folder, "updates");

    // Adding a name again replaces the whole link, so the empty subfolder also clears the earlier
    // one. The count below stays at 2.
    ASSERT_TRUE(db.AddFileLink("tidewell-customization.lnk", "v2's; file.dat", ""));
    ASSERT_TRUE(db.GetFileLink("tidewell-customization.lnk", &file, &folder));
    EXPECT_EQ(file, "v2's; file.dat");
    EXPECT_EQ(folder, "");
    Peek peek(m_path);
    EXPECT_EQ(peek.Value("SELECT COUNT(*) FROM FileLinks"), "2");

    ASSERT_TRUE(db.DeleteFileLink("tidewell-customization.lnk"));
    EXPECT_FALSE(db.GetFileLink("tidewell-customization.lnk", &file, &folder));
    EXPECT_TRUE(db.GetFileLink("other's.lnk", &file, &folder));
    EXPECT_EQ(file, "other.dat");

    ASSERT_TRUE(db.AddFileLink("empty.lnk", "", "updates"));  // a row without a file is no link
    EXPECT_FALSE(db.GetFileLink("empty.lnk", &file, &folder));
}

TEST_F(DatabaseTest, PurgeHistoryDeletesWhatIsOlderThanTheAge)
{
    CDatabase& db = Open();
    int oldMessage = Add("{OLD}", 0, BF_RECORD_RECIPIENTS);
    int newMessage = Add("{NEW}", 0, BF_RECORD_RECIPIENTS);
    AddScheduled("{SCHED}");
    // A firing of the schedule, made old below. It can be purged on its own while the schedule it
    // came from stays.
    int firing = Add("{SCHED}", -1, BF_RECORD_RECIPIENTS);
    auto a = Node("pc-a", "10.0.0.1", "0A", "a");
    auto b = Node("pc-b", "10.0.0.2", "0B", "b");
    auto c = Node("pc-c", "10.0.0.3", "0C", "c");
    ASSERT_TRUE(db.AddRecipient(oldMessage, *a, 0, "u"));
    ASSERT_TRUE(db.AddRecipient(newMessage, *a, 0, "u"));  // a's latest receipt is recent
    ASSERT_TRUE(db.AddRecipient(oldMessage, *b, 0, "u"));
    ASSERT_TRUE(db.AddRecipient(oldMessage, *c, 0, "u"));  // received recently, of an old message

    Peek peek(m_path);
    // One day beyond the 30 days used below, so the rows given this time are clearly too old
    // whatever the test's running time.
    std::string old = std::to_string(GetUtcFileTimeNow() - 31 * ONE_DAY);
    peek.Exec("UPDATE MessageTable SET Time = " + old + " WHERE MessageID IN (" + std::to_string(oldMessage) + ", " +
              std::to_string(firing) + ")");
    peek.Exec("UPDATE MessageDepartments SET Time = " + old + " WHERE UniqueID IN ('{OLD}', '{SCHED}')");
    // Makes the receipts of the old message old for the clients 1 and 2 only. Client 3 keeps a
    // recent receipt of an old message, to show that recipient rows are judged by their own time.
    peek.Exec("UPDATE RecipientTable SET ReceiveTime = " + old + " WHERE MessageID = " + std::to_string(oldMessage) +
              " AND ClientID IN (1, 2)");
    peek.Exec("UPDATE ClientTable SET Time = " + old + " WHERE ClientID = 2");
    const char* snapshot =
        "SELECT 'm' || MessageID FROM MessageTable UNION ALL SELECT 'd' || UniqueID FROM MessageDepartments "
        "UNION ALL SELECT 'r' || MessageID || '/' || ClientID FROM RecipientTable "
        "UNION ALL SELECT 'c' || ClientID FROM ClientTable UNION ALL SELECT 's' || MessageID FROM "
        "ScheduledMessageTable "
        "UNION ALL SELECT 'p' || Value FROM ParamTable";
    Rows everything = peek.Query(snapshot);

    // Ages below 1 keep everything, and so does an age longer than recorded time.
    for (int days : {0, -1, -5, 2000000000}) {
        // An age of 2,000,000,000 days is about 1.7e21 in file time units, beyond the 1.8e19 that
        // 64 bits can hold. A cutoff that wrapped around could land anywhere and delete recent
        // rows.
        SCOPED_TRACE(days);
        EXPECT_TRUE(db.PurgeHistory(days));
        EXPECT_EQ(peek.Query(snapshot), everything);
    }

    ASSERT_TRUE(db.PurgeHistory(30));
    std::string n = std::to_string(newMessage), o = std::to_string(oldMessage);
    // The old message and the old firing are gone. The departments of {SCHED} are just as old but
    // stay, because the schedule still exists. Client 3's recent receipt stays without its
    // message, client 2 is gone, and the counters p4, p4 and p2 are unchanged, so purged ids are
    // not handed out again.
    EXPECT_EQ(peek.Query(snapshot), (Rows{"m" + n, "d{NEW}", "d{SCHED}", "r" + n + "/1", "r" + o + "/3", "c1", "c3",
                                          "s1", "p4", "p4", "p2"}));
    EXPECT_FALSE(Contains(Traced(), "SQL error"));
}

// ---------------------------------------------------------------------------------------
// Library and threads

TEST_F(DatabaseTest, TheSqliteLibraryIsFoundBesideTheProgram)
{
    EXPECT_TRUE(CDatabase::IsSqliteLibraryPresent());
    EXPECT_FALSE(Contains(Traced(), "sqlite3.dll missing"));
}

// The child checks for the library and opens a database in its current folder, which never
// holds sqlite3.dll; once from beside the library, once from a copy in that folder.
TEST(DatabaseLibrary, WithoutTheLibraryTheCheckReportsItAndNothingOpens)
{
    // 16 | 7 is 23: the child ran to its end with library, database and counter all found. A plain
    // 16 means that it also ran to its end but found none of them, which differs from a child that
    // crashed or did not start.
    struct Run {
        bool copy;
        DWORD exitCode;
        bool missingReported;
    } runs[] = {{false, 16 | 7, false}, {true, 16, true}};
    std::string bin = ProgramFolder();
    for (const Run& run : runs) {
        SCOPED_TRACE(run.copy ? "copy without the library" : "beside the library");
        TempFolder folder("dbchild");
        std::string exe = bin + "Database_child.exe";
        if (run.copy) {
            std::string copy = folder.File("Database_child.exe");
            ASSERT_TRUE(CopyFileA(exe.c_str(), copy.c_str(), FALSE)) << GetLastError();
            exe = copy;
        }
        ChildOptions options;
        // The child's working folder, so its relative child.db and trace.txt end up in the
        // temporary folder and can be read from there.
        options.folder = folder.Path();
        options.output = ChildOutput::None;
        // The trace module is passed by its full path, because the copied program has no such
        // module beside it. The quotes keep paths with spaces in one piece.
        DWORD exitCode = RunProgram("\"" + exe + "\" open \"" + bin + "zorbtrace.dll\"", options).exitCode;
        std::string traced = folder.Read("trace.txt");

        EXPECT_EQ(exitCode, run.exitCode) << traced;
        EXPECT_EQ(Contains(traced, "sqlite3.dll missing!!!\n"), run.missingReported) << traced;
        EXPECT_EQ(Contains(traced, "event 1037"), run.missingReported) << traced;
        EXPECT_EQ(Contains(traced, "Failed to open database [reason: sqlite3.dll cannot be loaded] [file: child.db]"),
                  run.missingReported)
            << traced;
    }
}

TEST_F(DatabaseTest, ConcurrentInsertsNeverShareAnId)
{
    CDatabase& db = Open();
    const int threads = 4, each = 25;
    // Sized before the threads start, so that each thread appends only to its own inner list and
    // no lock is needed. The loop number is captured by value, since it changes while the threads
    // run.
    std::vector<std::vector<int>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&db, &ids, t] {
            for (int i = 0; i < each; ++i) {
                std::string uniqueId = "{" + std::to_string(t) + "-" + std::to_string(i) + "}";
                int id = 0;
                // A failed insert is not reported here but leaves the thread's list shorter than
                // 25, which is checked after the join.
                if (db.AddMessage(uniqueId.c_str(), "t", "c", 1, 0, {"Sales"}, 256, "o", "u", 0, &id))
                    ids[t].push_back(id);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    std::set<int> distinct;
    for (const std::vector<int>& list : ids) {
        EXPECT_EQ(list.size(), (size_t)each);
        distinct.insert(list.begin(), list.end());
    }
    // 100 different ids, the lowest 1 and the highest 100, so there are neither duplicates nor
    // gaps. The counter has to stand at 101 afterwards.
    EXPECT_EQ(distinct.size(), (size_t)(threads * each));
    EXPECT_EQ(*distinct.begin(), 1);
    EXPECT_EQ(*distinct.rbegin(), threads * each);
    Peek peek(m_path);
    EXPECT_EQ(peek.Value("SELECT Value FROM ParamTable WHERE Param = 'NextMessageID'"),
              std::to_string(threads * each + 1));
}
