// Published file links (FileLinks): one row per link name.
#include "DatabaseInternal.h"

// Replaces a link by deleting any row of that name and then inserting the new one. Both run in one
// savepoint, so a failed insert brings the old link back.
bool CDatabase::AddFileLink(const char* linkName, const char* fileName, const char* subFolder)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    // Declared after the lock, so it is destroyed first: on an early return the rollback still
    // runs under the lock.
    CDatabaseTransaction transaction(this);
    if (!transaction.IsOpen()) {
        SetLastError((DWORD)m_library->errcode(m_db));
        return false;
    }
    CDatabaseStatement remove(m_library, m_db, "DELETE FROM FileLinks WHERE LinkName = ?");
    remove.BindText(1, linkName);
    if (!remove.Run())
        return SqlFailed(true);
    CDatabaseStatement insert(m_library, m_db,
                              "INSERT INTO FileLinks (LinkName, FileName, SubFolder) VALUES (?, ?, ?)");
    insert.BindText(1, linkName);
    insert.BindText(2, fileName);
    insert.BindText(3, subFolder);
    if (!insert.Run())
        return SqlFailed(true);
    if (transaction.Commit())
        return true;
    // Read before the destructor's rollback runs further statements on the connection, which could
    // replace the error code.
    SetLastError((DWORD)m_library->errcode(m_db));
    return false;
}

bool CDatabase::DeleteFileLink(const char* linkName)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    CDatabaseStatement remove(m_library, m_db, "DELETE FROM FileLinks WHERE LinkName = ?");
    remove.BindText(1, linkName);
    // A failure here is only traced; the thread's last error is not set.
    return remove.Run() || SqlFailed();
}

bool CDatabase::GetFileLink(const char* linkName, std::string* fileName, std::string* subFolder)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    CDatabaseStatement query(m_library, m_db, "SELECT FileName, SubFolder FROM FileLinks WHERE LinkName = ?");
    query.BindText(1, linkName);
    int step = query.Step();
    if (step == SQLITE_RESULT_ROW) {
        *fileName = query.ColumnText(0);
        *subFolder = query.ColumnText(1);
        // A row with an empty file name gives false, although both outputs have been overwritten
        // by then.
        return !fileName->empty();
    }
    // With no such link, the outputs and the last error stay as they were; only a failed step sets
    // the error.
    return step == SQLITE_RESULT_DONE ? false : SqlFailed(true);
}
