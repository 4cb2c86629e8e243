// The database's schema, brought up to date at every open: missing tables and indexes are
// created, existing ones are never altered.
#include <set>

#include "DatabaseInternal.h"
#include "TraceClient.h"

namespace {

// The name is looked up among the existing objects and must equal the one inside the SQL. If they
// differed, the CREATE would run again at the next open, fail because the object exists, and end
// the procedure there.
struct SchemaObject {
    const char* name;
    const char* sql;
};

// Kept out of TABLES because creating it also means filling in the counters. Value is a text
// column, so the numbers are stored as decimal text.
const char PARAM_TABLE_SQL[] = "CREATE TABLE ParamTable (Param VARCHAR(100), Value VARCHAR(100))";

// SQLite does not enforce the VARCHAR lengths, so they neither cut nor reject a longer text. A
// column added to one of these statements reaches new tables but not those in an existing file.
const SchemaObject TABLES[] = {
    {"ClientTable", "CREATE TABLE ClientTable (ClientID INT, ComputerName VARCHAR(100), IPAddress VARCHAR(40), "
                    "MAC VARCHAR(12), Hostname VARCHAR(100), AppType INT, Time BIGINT)"},
    {"MessageTable",
     "CREATE TABLE MessageTable (MessageID INT, UniqueID VARCHAR(38), Text VARCHAR(256), Caption VARCHAR(80), "
     "Timeout INT, Flags INT, AppType INT, Operator VARCHAR(80), User VARCHAR(80), BroadcastFlags INT, "
     "Time BIGINT, RecipientCount INT, AcknowledgeCount INT)"},
    {"MessageDepartments", "CREATE TABLE MessageDepartments (UniqueID VARCHAR(50), Dept VARCHAR(80), Time BIGINT)"},
    {"RecipientTable", "CREATE TABLE RecipientTable (MessageID INT, ClientID INT, ReceiveTime BIGINT, UserFlags INT, "
                       "Username VARCHAR(80), Dept VARCHAR(80), AcknowledgeTime BIGINT)"},
    {"ScheduledMessageTable",
     "CREATE TABLE ScheduledMessageTable (MessageID INT, UniqueID VARCHAR(38), Text VARCHAR(256), "
     "Caption VARCHAR(80), Timeout INT, Flags INT, AppType INT, Operator VARCHAR(80), User VARCHAR(80), "
     "BroadcastFlags INT, Time BIGINT, SI_Timing INT, SI_StartDate VARCHAR(8), SI_EndDate VARCHAR(8), "
     "SI_Time VARCHAR(4), SI_WeekDays INT, SI_WeekParity INT, SI_Occurrence INT, SI_Day INT, SI_Month INT, "
     "SI_Year INT, SI_TimeZoneBias INT)"},
    {"FileLinks", "CREATE TABLE FileLinks (LinkName VARCHAR(50), FileName VARCHAR(50), SubFolder VARCHAR(50))"},
};

// None of these is a UNIQUE index, the Primary_ ones included: the database itself accepts a
// repeated id, and uniqueness rests on the counters.
const SchemaObject INDEXES[] = {
    {"Primary_ClientTable", "CREATE INDEX Primary_ClientTable ON ClientTable (ClientID)"},
    {"Primary_MessageTable", "CREATE INDEX Primary_MessageTable ON MessageTable (MessageID)"},
    {"MessageTable_Index_UniqueID", "CREATE INDEX MessageTable_Index_UniqueID ON MessageTable (UniqueID)"},
    {"RecipientTable_Index_MessageID", "CREATE INDEX RecipientTable_Index_MessageID ON RecipientTable (MessageID)"},
    {"RecipientTable_Index_ClientID", "CREATE INDEX RecipientTable_Index_ClientID ON RecipientTable (ClientID)"},
    {"ScheduledMessageTable_Index_UniqueID",
     "CREATE INDEX ScheduledMessageTable_Index_UniqueID ON ScheduledMessageTable (UniqueID)"},
    {"ScheduledMessageTable_Index_MessageID",
     "CREATE INDEX ScheduledMessageTable_Index_MessageID ON ScheduledMessageTable (MessageID)"},
    {"FileLinks_Index_LinkName", "CREATE INDEX FileLinks_Index_LinkName ON FileLinks (LinkName)"},
};

// Each counter hands out the ids of one table.
struct IdCounter {
    // The key of the counter's row in ParamTable.
    const char* name;
    const char* table;
    const char* seedQuery;  // the id after the table's highest
};

// COALESCE covers an empty table, where MAX yields NULL: the counter then starts at 0 + 1 = 1.
// With a highest id of 41 it starts at 42.
const IdCounter COUNTERS[] = {
    {"NextClientID", "ClientTable", "SELECT COALESCE(MAX(ClientID), 0) + 1 FROM ClientTable"},
    {"NextMessageID", "MessageTable", "SELECT COALESCE(MAX(MessageID), 0) + 1 FROM MessageTable"},
    {"NextScheduledMessageID", "ScheduledMessageTable",
     "SELECT COALESCE(MAX(MessageID), 0) + 1 FROM ScheduledMessageTable"},
};

}  // namespace

// The first statement that fails ends the procedure (the statements before it stay); the
// database is open and usable either way.
void CDatabase::CreateSchema()
{
    // A snapshot of what existed before this call. It is not updated as objects are created, so
    // later lookups still tell old tables from new ones.
    std::set<std::string> names;
    {
        // The inner block finalizes this query before the transaction begins, so no read of the
        // schema is still open while the schema changes.
        CDatabaseStatement query(m_library, m_db, "SELECT name FROM sqlite_master");
        int step;
        while ((step = query.Step()) == SQLITE_RESULT_ROW)
            names.insert(query.ColumnText(0));
        // A list cut short by an error would make existing objects look missing, so nothing is
        // created from it.
        if (step != SQLITE_RESULT_DONE) {
            SqlFailed();
            return;
        }
    }
    if (!Execute("BEGIN"))
        return;
    // The steps sit in a lambda so that a return leaves just them. Control then still reaches the
    // COMMIT below, and no failure leaves the transaction open.
    [&] {
        // When ParamTable exists, its counters are left as they are.
        if (!names.count("ParamTable")) {
            if (!Execute(PARAM_TABLE_SQL))
                return;
            // A counter starts past the ids its table already holds, so that a file which
            // lost its counters never hands out an id twice.
            for (const IdCounter& counter : COUNTERS) {
                int next = 1;
                // The other tables are created further down, so on a new file there is nothing to
                // query yet and the counter keeps its 1.
                if (names.count(counter.table)) {
                    CDatabaseStatement seed(m_library, m_db, counter.seedQuery);
                    // A query that could not be prepared shows up here too, because Step returns
                    // the remembered error.
                    if (seed.Step() != SQLITE_RESULT_ROW) {
                        SqlFailed();
                        return;
                    }
                    next = seed.ColumnInt(0);
                }
                CDatabaseStatement insert(m_library, m_db, "INSERT INTO ParamTable (Param, Value) VALUES (?, ?)");
                insert.BindText(1, counter.name);
                insert.BindText(2, std::to_string(next));
                if (!insert.Run()) {
                    SqlFailed();
                    return;
                }
            }
        }
        // Tables come before indexes, since an index can be created only on a table that exists.
        // An old table that lacks an index gets it in the second loop.
        for (const SchemaObject& table : TABLES)
            if (!names.count(table.name) && !Execute(table.sql))
                return;
        for (const SchemaObject& index : INDEXES)
            if (!names.count(index.name) && !Execute(index.sql))
                return;
    }();
    Execute("COMMIT");
}
