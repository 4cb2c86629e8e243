// Scheduled messages (ScheduledMessageTable): one row per schedule, not per firing.
#include <string.h>

#include "DatabaseInternal.h"
#include "FileTimeUtil.h"

namespace {

// The order of these eleven names is a contract: ReadScheduledRow reads them at offsets 0 to 10
// behind the message columns, and AddScheduledMessage binds its values in the same order. A name
// moved or added here has to be matched in both, and in the INSERT's row of placeholders.
#define SCHEDULE_COLUMNS                                                                                               \
    "SI_Timing, SI_StartDate, SI_EndDate, SI_Time, SI_WeekDays, SI_WeekParity, SI_Occurrence, "                        \
    "SI_Day, SI_Month, SI_Year, SI_TimeZoneBias"

// The blank at the end is needed, because a WHERE clause is joined directly to this text.
#define SCHEDULED_QUERY "SELECT " MESSAGE_COLUMNS ", " SCHEDULE_COLUMNS " FROM ScheduledMessageTable "

// A stored text that does not fit its field is read as empty: cutting it short could turn
// it into a date or time that was never scheduled.
template <size_t Size> void ReadScheduleText(CDatabaseStatement& query, int column, char (&field)[Size])
{
    std::string text = query.ColumnText(column);
    // Strictly less, because the NUL needs a byte too: a field of 9 bytes takes a text of 8
    // characters and reads one of 9 as empty.
    if (text.size() < Size)
        memcpy(field, text.c_str(), text.size() + 1);
    else
        field[0] = '\0';
}

ScheduledMessageRow ReadScheduledRow(CDatabaseStatement& query)
{
    ScheduledMessageRow row;
    ReadMessageColumns(query, row);
    ScheduleInfo& s = row.Schedule;
    // Result columns count from 0, so the first schedule column has the index MESSAGE_COLUMN_COUNT
    // itself.
    int c = MESSAGE_COLUMN_COUNT;
    s.Timing = query.ColumnInt(c);
    ReadScheduleText(query, c + 1, s.StartDate);
    ReadScheduleText(query, c + 2, s.EndDate);
    ReadScheduleText(query, c + 3, s.Time);
    // The day bits pass through a signed int here and in AddScheduledMessage. The two casts undo
    // each other, so even the top bit survives the round trip.
    s.WeekDays = (uint32_t)query.ColumnInt(c + 4);
    s.WeekParity = query.ColumnInt(c + 5);
    s.Occurrence = query.ColumnInt(c + 6);
    s.Day = query.ColumnInt(c + 7);
    s.Month = query.ColumnInt(c + 8);
    s.Year = query.ColumnInt(c + 9);
    s.TimeZoneBias = query.ColumnInt(c + 10);
    return row;
}

// The field's text up to its NUL, never past the field's end.
template <size_t Size> std::string ScheduleText(const char (&field)[Size])
{
    return std::string(field, strnlen(field, Size));
}

}  // namespace

bool CDatabase::AddScheduledMessage(const char* uniqueId, const char* text, const char* caption, int timeout, int flags,
                                    const DepartmentList& departments, int appType, const char* op, const char* user,
                                    int broadcastFlags, const ScheduleInfo& schedule, int* messageId)
{
    // Held from the lookup to the insert, so that no other thread can add the same message in
    // between. GetScheduledMessage takes the same lock again, so it must be one that its own
    // thread can re-enter.
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    ScheduledMessageRow existing;
    // The id passed in is used for the lookup before FinishAddMessage receives the same pointer.
    bool found = GetScheduledMessage(*messageId, uniqueId, &existing);
    // The counter's name must be spelled as in the schema's COUNTERS table.
    return FinishAddMessage(
        found, existing.MessageID, "NextScheduledMessageID",
        "INSERT INTO ScheduledMessageTable (" MESSAGE_COLUMNS ", " SCHEDULE_COLUMNS ") "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [&](CDatabaseStatement& insert, int id) {
            BindMessageColumns(insert, 1, id, uniqueId, text, caption, timeout, flags, appType, op, user,
                               broadcastFlags, GetUtcFileTimeNow());
            // Parameters count from 1, unlike result columns, hence one more than in
            // ReadScheduledRow.
            int c = MESSAGE_COLUMN_COUNT + 1;
            insert.BindInt(c, schedule.Timing);
            insert.BindText(c + 1, ScheduleText(schedule.StartDate));
            insert.BindText(c + 2, ScheduleText(schedule.EndDate));
            insert.BindText(c + 3, ScheduleText(schedule.Time));
            insert.BindInt(c + 4, (int)schedule.WeekDays);
            insert.BindInt(c + 5, schedule.WeekParity);
            insert.BindInt(c + 6, schedule.Occurrence);
            insert.BindInt(c + 7, schedule.Day);
            insert.BindInt(c + 8, schedule.Month);
            insert.BindInt(c + 9, schedule.Year);
            insert.BindInt(c + 10, schedule.TimeZoneBias);
        },
        uniqueId, departments, messageId);
}

bool CDatabase::GetScheduledMessage(int messageId, const char* uniqueId, ScheduledMessageRow* row)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    // The two flags shape the SQL in SelectByIds and the values in BindIds, so both calls must get
    // the same pair. Without a unique id, 0 and -1 name no single message and are refused.
    bool byId = messageId != 0;
    bool byUniqueId = !IsEmptyText(uniqueId);
    if (!byUniqueId && (messageId == 0 || messageId == -1))
        return false;
    // The SQL text is a temporary that lives to the end of this declaration, which is enough
    // because the constructor prepares it at once.
    CDatabaseStatement query(m_library, m_db, SelectByIds(SCHEDULED_QUERY, byId, byUniqueId).c_str());
    BindIds(query, byId, messageId, byUniqueId, uniqueId);
    ScheduledMessageRowList rows;
    // At most one row is asked for, and the caller's row is written only after the query has
    // succeeded and found one.
    if (ReadLastRows(query, 1, &rows, ReadScheduledRow) != SQLITE_RESULT_DONE)
        return SqlFailed(true);
    if (rows.empty())
        return false;
    *row = rows.back();
    return true;
}

bool CDatabase::ListScheduledMessages(const char* caption, int flagMask, const char* department, int appType,
                                      const char* op, const char* user, int maximum, ScheduledMessageRowList* rows)
{
    (void)department;  // kept by the callers' interface; neither narrows the list
    (void)appType;
    // Emptied before the database is checked, so a closed database leaves no rows of an earlier
    // call.
    rows->clear();
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    // Each filter switches itself off when its value is empty or 0, and a null text is bound as
    // empty. Numbered parameters let one bound value serve both places. The flags match on any
    // shared bit: a mask of 6 finds a row with Flags 4 but not one with Flags 1.
    CDatabaseStatement query(m_library, m_db,
                             SCHEDULED_QUERY "WHERE (?1 = '' OR Caption = ?1) AND (?2 = '' OR Operator = ?2) "
                                             "AND (?3 = '' OR User = ?3) AND (?4 = 0 OR (Flags & ?4) <> 0)");
    query.BindText(1, caption);
    query.BindText(2, op);
    query.BindText(3, user);
    query.BindInt(4, flagMask);
    if (ReadLastRows(query, maximum, rows, ReadScheduledRow) != SQLITE_RESULT_DONE)
        return SqlFailed(true);
    return true;
}

bool CDatabase::DeleteScheduledMessage(int messageId, const char* uniqueId)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    bool byId = messageId != 0;
    bool byUniqueId = !IsEmptyText(uniqueId);
    // Without this check, a call that names nothing would reach the DELETE with no condition to
    // bind. Unlike in the lookup, -1 alone is let through.
    if (!byId && !byUniqueId)
        return false;
    CDatabaseStatement remove(m_library, m_db,
                              SelectByIds("DELETE FROM ScheduledMessageTable ", byId, byUniqueId).c_str());
    BindIds(remove, byId, messageId, byUniqueId, uniqueId);
    // Run reports that the statement ran to its end, so a DELETE that matched no row also counts
    // as success.
    return remove.Run() || SqlFailed();
}
