// Sent messages (MessageTable) and the departments of messages (MessageDepartments).
#include "DatabaseInternal.h"
#include "GatewayEvents.h"
#include "FileTimeUtil.h"
#include "TraceClient.h"
#include "dbcs.h"

namespace {

// RecipientCount and AcknowledgeCount stand directly after the shared columns, so ReadMessageRow
// finds them at MESSAGE_COLUMN_COUNT and one further. The trailing space lets a WHERE clause
// follow as the next literal.
#define MESSAGE_QUERY "SELECT " MESSAGE_COLUMNS ", RecipientCount, AcknowledgeCount FROM MessageTable "

MessageRow ReadMessageRow(CDatabaseStatement& query)
{
    MessageRow row;
    ReadMessageColumns(query, row);
    row.RecipientCount = query.ColumnInt(MESSAGE_COLUMN_COUNT);
    row.AcknowledgeCount = query.ColumnInt(MESSAGE_COLUMN_COUNT + 1);
    return row;
}

// The columns a caller may set one at a time; the name is only ever taken from here.
const char* const SETTABLE_MESSAGE_COLUMNS[] = {
    "UniqueID", "Text", "Caption",        "Timeout", "Flags",          "AppType",
    "Operator", "User", "BroadcastFlags", "Time",    "RecipientCount", "AcknowledgeCount",
};

// Returns the list's own spelling, not the caller's: "caption" gives "Caption". MessageID is not
// in the list, so a row's id cannot be changed this way. A null or unknown name gives nullptr.
const char* FindSettableColumn(const char* column)
{
    for (const char* known : SETTABLE_MESSAGE_COLUMNS)
        if (column && lstrcmpiA(column, known) == 0)
            return known;
    return nullptr;
}

}  // namespace

// On entry *messageId is the id to look for, on success the id of the row found or added, so the
// pointer must not be null. A message that exists keeps its row as it is; only departments it
// lacks are added.
bool CDatabase::AddMessage(const char* uniqueId, const char* text, const char* caption, int timeout, int flags,
                           const DepartmentList& departments, int appType, const char* op, const char* user,
                           int broadcastFlags, int* messageId)
{
    // Held from the lookup to the end of the insert, so that no other thread can add the same
    // message in between. The methods called from here take the same lock again.
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    MessageRow existing;
    bool found = GetMessage(*messageId, uniqueId, &existing);
    // The eleven placeholders are the shared columns, bound from index 1; the two counters of a
    // new message start as literal zeros. existing.MessageID is used only when found is true.
    return FinishAddMessage(
        found, existing.MessageID, "NextMessageID",
        "INSERT INTO MessageTable (" MESSAGE_COLUMNS ", RecipientCount, AcknowledgeCount) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)",
        [&](CDatabaseStatement& insert, int id) {
            BindMessageColumns(insert, 1, id, uniqueId, text, caption, timeout, flags, appType, op, user,
                               broadcastFlags, GetUtcFileTimeNow());
        },
        uniqueId, departments, messageId);
}

// The common end of adding a row that takes its id from a named counter; the counter, the SQL and
// the binding come from the caller. The counter holds the next free id: at 41 the new row gets 41
// and the counter becomes 42.
bool CDatabase::FinishAddMessage(bool found, int foundId, const char* idParam, const char* insertSql,
                                 const std::function<void(CDatabaseStatement&, int)>& bindRow, const char* uniqueId,
                                 const DepartmentList& departments, int* messageId)
{
    // May run again for a message that has its departments already, since AddMessageDepartment
    // passes over names it finds. Id 0 gets no departments.
    auto linkDepartments = [&](int id) {
        if (id != 0)
            for (const std::string& department : departments)
                AddMessageDepartment(uniqueId, department.c_str());
    };
    if (found) {
        *messageId = foundId;
        linkDepartments(foundId);
        return true;
    }
    // Reading the counter, inserting the row and raising the counter belong together: a row stored
    // without the raised counter would leave its id to be given out again. The early returns below
    // leave before the commit.
    CDatabaseTransaction transaction(this);
    int id = 0;
    if (!transaction.IsOpen() || !GetParamInt(idParam, &id))
        return false;
    CDatabaseStatement insert(m_library, m_db, insertSql);
    bindRow(insert, id);
    if (!insert.Run())
        return SqlFailed();
    if (!UpdateParamInt(idParam, id + 1))
        return false;
    linkDepartments(id);
    // The id goes to the caller only after the commit, so a failed add leaves *messageId as it
    // was.
    if (!transaction.Commit())
        return false;
    *messageId = id;
    return true;
}

// Finds a message by id, by unique id or with both, and fills *row only on success. False means
// either no such message or a failed read.
bool CDatabase::GetMessage(int messageId, const char* uniqueId, MessageRow* row)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    // Waiting reports are committed first so that the counters in the row include them. During a
    // commit of reports this call returns at once, which is why CommitReport can use GetMessage.
    FlushReports();
    bool byId = messageId != 0;
    bool byUniqueId = !IsEmptyText(uniqueId);
    // Neither 0 nor -1 names a message, so without a unique id there is nothing to search for.
    if (!byUniqueId && (messageId == 0 || messageId == -1)) {
        ReportGatewayEvent(1042, "GetMessage");
        return false;
    }
    CDatabaseStatement query(m_library, m_db, SelectByIds(MESSAGE_QUERY, byId, byUniqueId).c_str());
    BindIds(query, byId, messageId, byUniqueId, uniqueId);
    MessageRowList rows;
    if (ReadLastRows(query, 1, &rows, ReadMessageRow) != SQLITE_RESULT_DONE)
        return SqlFailed(true);
    if (rows.empty())
        return false;
    *row = rows.back();
    return true;
}

// An empty text or a zero time switches its condition off, and both time limits are inclusive. The
// list is emptied first, so no earlier content remains after a failure.
bool CDatabase::ListMessages(const char* caption, int flagMask, const char* department, int appType, const char* op,
                             const char* user, ULONGLONG from, ULONGLONG to, int maximum, MessageRowList* rows)
{
    (void)department;  // kept by the callers' interface; neither narrows the list
    (void)appType;
    rows->clear();
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    FlushReports();
    // Numbered parameters let one bound value serve both the test for "no filter" and the
    // comparison. Every bit of the mask must be set: mask 6 accepts Flags 6 and 7 but not 4.
    CDatabaseStatement query(m_library, m_db,
                             MESSAGE_QUERY "WHERE (?1 = '' OR Caption = ?1) AND (?2 = '' OR Operator = ?2) "
                                           "AND (?3 = '' OR User = ?3) AND (?4 = 0 OR Time >= ?4) "
                                           "AND (?5 = 0 OR Time <= ?5) AND (Flags & ?6) = ?6");
    query.BindText(1, caption);
    query.BindText(2, op);
    query.BindText(3, user);
    query.BindTime(4, from);
    query.BindTime(5, to);
    query.BindInt(6, flagMask);
    if (ReadLastRows(query, maximum, rows, ReadMessageRow) != SQLITE_RESULT_DONE)
        return SqlFailed(true);
    return true;
}

// The value is bound as text whatever the column. An UPDATE that matches no row is no error to
// SQLite, so success does not prove that the message exists.
bool CDatabase::SetMessageColumn(int messageId, const char* column, const char* value)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    FlushReports();
    const char* name = FindSettableColumn(column);
    if (!name) {
        TracePrintf("CDatabase::SetMessageColumn - MessageTable has no settable column of that name\n");
        return false;
    }
    // A placeholder cannot stand for a column name, so the name has to be part of the SQL text. It
    // comes from the fixed list; the value and the id are bound.
    std::string sql = std::string("UPDATE MessageTable SET ") + name + " = ? WHERE MessageID = ?";
    CDatabaseStatement update(m_library, m_db, sql.c_str());
    update.BindText(1, value);
    update.BindInt(2, messageId);
    // A commit of reports sets the counters it changes once it is done; until then the
    // counters known stay those committed.
    if (!m_committing_reports) {
        // Forgetting before the update runs is enough: GetMessageCounters then has to read the
        // row, and waits for m_lock until the update is done. The reports lock is taken inside
        // m_lock here, as in FlushReports; the reverse order could deadlock.
        CSingleLock reports(&m_reports_lock, true);
        ForgetCounters(messageId);
    }
    return update.Run() || SqlFailed();
}

bool CDatabase::SetMessageColumnInt(int messageId, const char* column, int value)
{
    return SetMessageColumn(messageId, column, std::to_string(value).c_str());
}

// Success also when the department is there already. The comparison ignores case, so "SALES" adds
// nothing beside "Sales".
bool CDatabase::AddMessageDepartment(const char* uniqueId, const char* department)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db || IsEmptyText(uniqueId) || IsEmptyText(department))
        return false;
    DepartmentList known;
    if (!GetMessageDepartments(uniqueId, &known))
        return false;
    for (const std::string& name : known)
        if (DbcsStrICmp(name.c_str(), department) == 0)
            return true;
    CDatabaseStatement insert(m_library, m_db,
                              "INSERT INTO MessageDepartments (UniqueID, Dept, Time) VALUES (?, ?, ?)");
    insert.BindText(1, uniqueId);
    insert.BindText(2, department);
    // PurgeHistory measures the age of the department row by this time.
    insert.BindTime(3, GetUtcFileTimeNow());
    return insert.Run() || SqlFailed();
}

// Appends to the list without clearing it, so the caller passes an empty one if it wants only this
// message's departments. A message without departments is a success that adds nothing.
bool CDatabase::GetMessageDepartments(const char* uniqueId, DepartmentList* departments)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db || IsEmptyText(uniqueId))
        return false;
    CDatabaseStatement query(m_library, m_db, "SELECT Dept FROM MessageDepartments WHERE UniqueID = ?");
    query.BindText(1, uniqueId);
    int step;
    while ((step = query.Step()) == SQLITE_RESULT_ROW)
        departments->push_back(query.ColumnText(0));
    return step == SQLITE_RESULT_DONE || SqlFailed(true);
}
