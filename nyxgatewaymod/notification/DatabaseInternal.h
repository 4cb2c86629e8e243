// What the database's source files share: the transaction that makes one operation's
// statements commit together, the readers and binders of message rows, and text helpers.
#pragma once

#include <deque>
#include <iterator>

#include "Database.h"
#include "DatabaseSqlite.h"

// One operation's statements as one transaction (a savepoint, so that operations that call
// one another nest): one commit instead of one per statement, and no half-done insert
// (a row without its counter step) after a failure or a crash. Rolled back unless Commit
// is called.
class CDatabaseTransaction {
public:
    explicit CDatabaseTransaction(CDatabase* database)
        : m_database(database), m_open(database->Execute("SAVEPOINT gateway_operation"))
    {
    }
    ~CDatabaseTransaction()
    {
        if (m_open) {
            m_database->Execute("ROLLBACK TO gateway_operation");
            m_database->Execute("RELEASE gateway_operation");
        }
    }
    bool IsOpen() const { return m_open; }
    bool Commit()
    {
        if (!m_open)
            return false;
        if (!m_database->Execute("RELEASE gateway_operation"))
            return false;  // still open: the destructor rolls back
        m_open = false;
        return true;
    }

private:
    CDatabaseTransaction(const CDatabaseTransaction&) = delete;
    CDatabaseTransaction& operator=(const CDatabaseTransaction&) = delete;

    CDatabase* m_database;
    bool m_open;
};

// Null texts count as empty.
inline const char* TextOrEmpty(const char* text)
{
    return text ? text : "";
}
inline bool IsEmptyText(const char* text)
{
    return !text || !*text;
}

// Reads the rows of a query and keeps the last `maximum` of them, in the query's order
// (none for a maximum of 0 or less). Returns the last step's result: SQLITE_RESULT_DONE
// when the query ran to its end.
template <typename Row, typename ReadRow>
int ReadLastRows(CDatabaseStatement& query, int maximum, std::vector<Row>* rows, ReadRow readRow)
{
    std::deque<Row> kept;
    int step;
    while ((step = query.Step()) == SQLITE_RESULT_ROW) {
        if (maximum <= 0)
            continue;
        if ((int)kept.size() >= maximum)
            kept.pop_front();
        kept.push_back(readRow(query));
    }
    rows->assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    return step;
}

// Statements that find messages or scheduled messages by id, unique id or both: the text
// is `statement` (up to its WHERE) and the clause; BindIds binds the values it names.
inline std::string SelectByIds(const char* statement, bool byId, bool byUniqueId)
{
    const char* clause = byId && byUniqueId ? "WHERE MessageID = ? AND UniqueID = ?"
                         : byId             ? "WHERE MessageID = ?"
                                            : "WHERE UniqueID = ?";
    return std::string(statement) + clause;
}
inline void BindIds(CDatabaseStatement& query, bool byId, int messageId, bool byUniqueId, const char* uniqueId)
{
    int next = 1;
    if (byId)
        query.BindInt(next++, messageId);
    if (byUniqueId)
        query.BindText(next, uniqueId);
}

// The columns that messages and scheduled messages share, in this order at the start of
// every query that reads them.
#define MESSAGE_COLUMNS                                                                                                \
    "MessageID, UniqueID, Text, Caption, Timeout, Flags, AppType, Operator, User, BroadcastFlags, Time"
const int MESSAGE_COLUMN_COUNT = 11;

template <typename Row> void ReadMessageColumns(CDatabaseStatement& query, Row& row)
{
    row.MessageID = query.ColumnInt(0);
    row.UniqueID = query.ColumnText(1);
    row.Text = query.ColumnText(2);
    row.Caption = query.ColumnText(3);
    row.Timeout = query.ColumnInt(4);
    row.Flags = query.ColumnInt(5);
    row.AppType = query.ColumnInt(6);
    row.Operator = query.ColumnText(7);
    row.User = query.ColumnText(8);
    row.BroadcastFlags = query.ColumnInt(9);
    row.Time = query.ColumnTime(10);
}

// Binds the shared columns, in MESSAGE_COLUMNS order, from parameter `first` on.
inline void BindMessageColumns(CDatabaseStatement& insert, int first, int messageId, const char* uniqueId,
                               const char* text, const char* caption, int timeout, int flags, int appType,
                               const char* op, const char* user, int broadcastFlags, ULONGLONG time)
{
    insert.BindInt(first, messageId);
    insert.BindText(first + 1, uniqueId);
    insert.BindText(first + 2, text);
    insert.BindText(first + 3, caption);
    insert.BindInt(first + 4, timeout);
    insert.BindInt(first + 5, flags);
    insert.BindInt(first + 6, appType);
    insert.BindText(first + 7, op);
    insert.BindText(first + 8, user);
    insert.BindInt(first + 9, broadcastFlags);
    insert.BindTime(first + 10, time);
}
