// The purge of old notification history.
#include "DatabaseInternal.h"
#include "FileTimeUtil.h"

static const ULONGLONG FILETIME_UNITS_PER_DAY = 864000000000ULL;

// The statements run in this order, each only after the one before succeeded. The
// departments of a live schedule stay however old they are: its firings read them.
static const char* const PURGE_STATEMENTS[] = {
    "DELETE FROM MessageDepartments WHERE Time < ?1 AND UniqueID NOT IN "
    "(SELECT UniqueID FROM ScheduledMessageTable WHERE UniqueID IS NOT NULL)",
    "DELETE FROM MessageTable WHERE Time < ?1",
    "DELETE FROM RecipientTable WHERE ReceiveTime < ?1",
    // A client row's time is its latest receipt.
    "DELETE FROM ClientTable WHERE Time < ?1",
};

bool CDatabase::PurgeHistory(int days)
{
    // Any age below 1 keeps everything: a negative age would put the cut-off in the future
    // and empty the history.
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    FlushReports();
    if (days <= 0)
        return true;
    ULONGLONG now = GetUtcFileTimeNow();
    if ((ULONGLONG)days > now / FILETIME_UNITS_PER_DAY)
        return true;  // nothing is that old
    ULONGLONG cutOff = now - (ULONGLONG)days * FILETIME_UNITS_PER_DAY;
    CDatabaseTransaction transaction(this);
    if (!transaction.IsOpen())
        return false;
    bool ok = true;
    for (const char* sql : PURGE_STATEMENTS) {
        CDatabaseStatement purge(m_library, m_db, sql);
        purge.BindTime(1, cutOff);
        if (!purge.Run()) {
            ok = SqlFailed();
            break;
        }
    }
    // What was deleted before a failure stays deleted. The client index is read again when
    // next needed, without the rows that went.
    bool committed = transaction.Commit();
    m_clients.Clear();
    CSingleLock reports(&m_reports_lock, true);
    ForgetAllCounters();
    return committed && ok;
}
