// The notification database's access to sqlite3.dll, which the gateway binds at run time
// (it checks that the library is there before it touches it), and a thin statement class
// over prepare, bind, step and finalize. Only the handful of entry points the database uses
// are bound; their signatures are those of the library's C interface.
#pragma once

#include <windows.h>

#include <string>

struct sqlite3;
struct sqlite3_stmt;

// Result and open codes of the library that the database looks at.
enum : int {
    SQLITE_RESULT_OK = 0,
    SQLITE_RESULT_ROW = 100,
    SQLITE_RESULT_DONE = 101,
    SQLITE_TYPE_NULL = 5,
    SQLITE_OPEN_FLAG_READWRITE = 0x00000002,
    SQLITE_OPEN_FLAG_CREATE = 0x00000004,
};

extern "C" {
typedef void (*SqliteDestructorFn)(void*);
typedef int (*SqliteExecCallbackFn)(void* arg, int count, char** values, char** names);

typedef int (*SqliteOpenV2Fn)(const char* filename, sqlite3** db, int flags, const char* vfs);
typedef int (*SqliteCloseFn)(sqlite3* db);
typedef int (*SqliteExecFn)(sqlite3* db, const char* sql, SqliteExecCallbackFn callback, void* arg,
                            char** errorMessage);
typedef void (*SqliteFreeFn)(void* memory);
typedef const char* (*SqliteErrMsgFn)(sqlite3* db);
typedef int (*SqliteErrCodeFn)(sqlite3* db);
typedef int (*SqliteBusyTimeoutFn)(sqlite3* db, int milliseconds);
typedef int (*SqlitePrepareV2Fn)(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail);
typedef int (*SqliteFinalizeFn)(sqlite3_stmt* statement);
typedef int (*SqliteStepFn)(sqlite3_stmt* statement);
typedef int (*SqliteResetFn)(sqlite3_stmt* statement);
typedef int (*SqliteBindTextFn)(sqlite3_stmt* statement, int index, const char* text, int bytes,
                                SqliteDestructorFn destructor);
typedef int (*SqliteBindIntFn)(sqlite3_stmt* statement, int index, int value);
typedef int (*SqliteBindInt64Fn)(sqlite3_stmt* statement, int index, long long value);
typedef int (*SqliteColumnIntFn)(sqlite3_stmt* statement, int column);
typedef long long (*SqliteColumnInt64Fn)(sqlite3_stmt* statement, int column);
typedef const unsigned char* (*SqliteColumnTextFn)(sqlite3_stmt* statement, int column);
typedef int (*SqliteColumnBytesFn)(sqlite3_stmt* statement, int column);
typedef int (*SqliteColumnCountFn)(sqlite3_stmt* statement);
typedef int (*SqliteColumnTypeFn)(sqlite3_stmt* statement, int column);
}

// The bound entry points; every member is set, or the library is not usable.
struct SqliteLibrary {
    SqliteOpenV2Fn open_v2;
    SqliteCloseFn close;
    SqliteExecFn exec;
    SqliteFreeFn free;
    SqliteErrMsgFn errmsg;
    SqliteErrCodeFn errcode;
    SqliteBusyTimeoutFn busy_timeout;
    SqlitePrepareV2Fn prepare_v2;
    SqliteFinalizeFn finalize;
    SqliteStepFn step;
    SqliteResetFn reset;
    SqliteBindTextFn bind_text;
    SqliteBindIntFn bind_int;
    SqliteBindInt64Fn bind_int64;
    SqliteColumnIntFn column_int;
    SqliteColumnInt64Fn column_int64;
    SqliteColumnTextFn column_text;
    SqliteColumnBytesFn column_bytes;
    SqliteColumnCountFn column_count;
    SqliteColumnTypeFn column_type;
};

// The library, loaded on first use and kept for the process's life; null when sqlite3.dll
// cannot be loaded from the program folder or the current directory, or lacks an entry.
const SqliteLibrary* GetSqliteLibrary();

// The library's file names are UTF-8; the gateway's paths are ANSI texts.
std::string AnsiPathToUtf8(const char* path);

// One prepared statement of a connection. Texts are bound as their bytes, unchanged (a null
// text binds the empty text); a failed prepare or bind is remembered and returned by the
// next Step, so a caller checks once.
class CDatabaseStatement {
public:
    CDatabaseStatement(const SqliteLibrary* library, sqlite3* db, const char* sql);
    ~CDatabaseStatement();

    void BindText(int index, const char* text);
    void BindText(int index, const std::string& text) { BindText(index, text.c_str()); }
    void BindInt(int index, int value);
    void BindTime(int index, ULONGLONG value);

    // SQLITE_RESULT_ROW while rows come, SQLITE_RESULT_DONE at the end, else an error code.
    int Step();
    // Steps a statement that returns no rows; true when it ran to its end.
    bool Run() { return Step() == SQLITE_RESULT_DONE; }
    // Makes the statement ready to run again with new values (a failed prepare stays).
    void Reset();

    int ColumnInt(int column);
    ULONGLONG ColumnTime(int column);
    std::string ColumnText(int column);
    bool ColumnIsNull(int column);
    int ColumnCount();

private:
    CDatabaseStatement(const CDatabaseStatement&) = delete;
    CDatabaseStatement& operator=(const CDatabaseStatement&) = delete;

    void Note(int result);

    const SqliteLibrary* m_library;
    sqlite3_stmt* m_statement;
    int m_error;  // the first failure of prepare or bind, SQLITE_RESULT_OK while none
};
