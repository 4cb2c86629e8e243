// The named counters of ParamTable, from which the inserts take their ids.
#include <stdlib.h>
#include <string.h>

#include "DatabaseInternal.h"

// Adds a row without looking for one of the same name. UpdateParam is the counterpart for a name
// that exists: it changes the value but does not add a missing row.
bool CDatabase::InsertParam(const char* name, const char* value)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    FlushReports();
    CDatabaseStatement insert(m_library, m_db, "INSERT INTO ParamTable (Param, Value) VALUES (?, ?)");
    insert.BindText(1, name);
    insert.BindText(2, value);
    return insert.Run() || SqlFailed();
}

bool CDatabase::InsertParamInt(const char* name, int value)
{
    return InsertParam(name, std::to_string(value).c_str());
}

bool CDatabase::UpdateParam(const char* name, const char* value)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    FlushReports();
    CDatabaseStatement update(m_library, m_db, "UPDATE ParamTable SET Value = ? WHERE Param = ?");
    update.BindText(1, value);
    update.BindText(2, name);
    return update.Run() || SqlFailed();
}

bool CDatabase::UpdateParamInt(const char* name, int value)
{
    return UpdateParam(name, std::to_string(value).c_str());
}

// *capacity counts bytes including the terminator. If it is too small it receives the size needed:
// "1042" with a capacity of 4 fails and sets 5. A name that is not in the table reads as an empty
// text and succeeds.
bool CDatabase::GetParam(const char* name, char* buffer, DWORD* capacity)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    // Committing waiting reports can raise NextClientID, so they go first and the value read
    // includes the ids they took.
    FlushReports();
    CDatabaseStatement query(m_library, m_db, "SELECT Value FROM ParamTable WHERE Param = ?");
    query.BindText(1, name);
    std::string value;
    int step = query.Step();
    if (step == SQLITE_RESULT_ROW)
        value = query.ColumnText(0);
    else if (step != SQLITE_RESULT_DONE)
        return SqlFailed(true);
    if (value.size() + 1 > *capacity) {
        *capacity = (DWORD)(value.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    memcpy(buffer, value.c_str(), value.size() + 1);
    return true;
}

// Twenty bytes hold any 32-bit int, the longest being -2147483648 with 11 characters and the
// terminator. A missing or empty parameter gives 0; a text too long for the buffer fails.
bool CDatabase::GetParamInt(const char* name, int* value)
{
    char text[20];
    DWORD capacity = sizeof text;
    if (!GetParam(name, text, &capacity))
        return false;
    *value = (int)strtol(text, nullptr, 10);
    return true;
}
