/*
 * Loads sqlite3.dll once, looks up its functions by name and runs prepared statements through the
 * resulting pointers. GetSqliteLibrary must have returned a table before a CDatabaseStatement is
 * built, because the constructor calls through it unchecked. A statement is prepared on
 * construction, then bound, stepped and read, and is finalized when it goes out of scope. Errors
 * of prepare and bind collect in m_error, which makes Step return without running anything.
 * Columns belong to the current row, so they are read after Step has returned a row and before the
 * next Step or Reset.
 */
#include "DatabaseSqlite.h"

#include <stdint.h>
#include <string.h>

#include "Handles.h"
#include "TraceClient.h"
#include "util.h"

namespace {

// The pointer's type comes from the member it is stored in, and nothing compares it with the DLL,
// so the declared signature must be right. A missing name gives false, which stops the chain of
// calls in LoadedLibrary.
template <typename Function> bool Bind(HMODULE module, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

bool FileExists(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The library is loaded by its full path, the program folder's copy first, so that the
// loader's search of other folders never picks up a stray sqlite3.dll.
HMODULE LoadSqliteModule()
{
    const char* program = GetProgramFolder(GP_PROGRAM);
    // No separator is added, so the program folder has to come with its trailing backslash.
    std::string path = std::string(program ? program : "") + "sqlite3.dll";
    if (!FileExists(path)) {
        char current[MAX_PATH] = "";
        DWORD length = GetCurrentDirectoryA(sizeof current, current);
        // When the buffer is too small the call returns the size it needs, so a length at or above
        // the buffer's means that no path was stored.
        if (length == 0 || length >= sizeof current)
            return NULL;
        path = current;
        if (path.back() != '\\')
            path += '\\';
        path += "sqlite3.dll";
        if (!FileExists(path))
            return NULL;
    }
    return LoadLibraryA(path.c_str());
}

// All the work happens in the constructor, so the single static instance in GetSqliteLibrary is
// either fully bound or marked unusable.
struct LoadedLibrary {
    SqliteLibrary functions;
    bool usable;

    LoadedLibrary() : functions(), usable(false)
    {
        ModuleHandle module(LoadSqliteModule());
        if (!module.IsValid()) {
            TracePrintf("GetSqliteLibrary - cannot load sqlite3.dll (error %lu)\n", GetLastError());
            return;
        }
        SqliteLibrary& f = functions;
        usable =
            Bind(module, "sqlite3_open_v2", f.open_v2) && Bind(module, "sqlite3_close", f.close) &&
            Bind(module, "sqlite3_exec", f.exec) && Bind(module, "sqlite3_free", f.free) &&
            Bind(module, "sqlite3_errmsg", f.errmsg) && Bind(module, "sqlite3_errcode", f.errcode) &&
            Bind(module, "sqlite3_busy_timeout", f.busy_timeout) && Bind(module, "sqlite3_prepare_v2", f.prepare_v2) &&
            Bind(module, "sqlite3_finalize", f.finalize) && Bind(module, "sqlite3_step", f.step) &&
            Bind(module, "sqlite3_reset", f.reset) && Bind(module, "sqlite3_bind_text", f.bind_text) &&
            Bind(module, "sqlite3_bind_int", f.bind_int) && Bind(module, "sqlite3_bind_int64", f.bind_int64) &&
            Bind(module, "sqlite3_column_int", f.column_int) && Bind(module, "sqlite3_column_int64", f.column_int64) &&
            Bind(module, "sqlite3_column_text", f.column_text) &&
            Bind(module, "sqlite3_column_bytes", f.column_bytes) &&
            Bind(module, "sqlite3_column_count", f.column_count) && Bind(module, "sqlite3_column_type", f.column_type);
        // Without this the module would be released at the end of the constructor and the bound
        // pointers would lead nowhere.
        if (usable)
            module.Detach();  // loaded for the rest of the process
        else
            TracePrintf("GetSqliteLibrary - sqlite3.dll lacks an entry point\n");
    }
};

// The library's "copy the text now" destructor value.
const SqliteDestructorFn SQLITE_COPY_TEXT = reinterpret_cast<SqliteDestructorFn>(static_cast<intptr_t>(-1));

}  // namespace

const SqliteLibrary* GetSqliteLibrary()
{
    // Built by the first call, and C++ makes other threads wait for it. A failure is kept as well:
    // a DLL put in place later is not noticed until the process restarts.
    static const LoadedLibrary library;
    return library.usable ? &library.functions : nullptr;
}

std::string AnsiPathToUtf8(const char* path)
{
    if (!path || !*path)
        return std::string();
    // Windows converts between the two encodings by way of UTF-16. A length of -1 includes the NUL
    // in each count: "abc" gives 4 wide characters and 4 bytes, and the final resize leaves 3. If
    // a size cannot be had, the path is returned unconverted.
    int wide = MultiByteToWideChar(CP_ACP, 0, path, -1, NULL, 0);
    if (wide <= 0)
        return path;
    std::wstring text((size_t)wide, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, &text[0], wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, NULL, 0, NULL, NULL);
    if (bytes <= 0)
        return path;
    std::string utf8((size_t)bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, NULL, NULL);
    utf8.resize((size_t)bytes - 1);
    return utf8;
}

CDatabaseStatement::CDatabaseStatement(const SqliteLibrary* library, sqlite3* db, const char* sql)
    : m_library(library), m_statement(nullptr), m_error(SQLITE_RESULT_OK)
{
    // The library reads the SQL up to its NUL and compiles the first statement in it; text after
    // that one is ignored.
    Note(m_library->prepare_v2(db, sql, -1, &m_statement, nullptr));
}

CDatabaseStatement::~CDatabaseStatement()
{
    // Statements have to be gone before their connection is closed, since sqlite3_close refuses
    // while one remains.
    if (m_statement)
        m_library->finalize(m_statement);
}

void CDatabaseStatement::Note(int result)
{
    // The first error is kept because later ones are often just its consequences.
    if (m_error == SQLITE_RESULT_OK)
        m_error = result;
}

void CDatabaseStatement::BindText(int index, const char* text)
{
    if (!m_statement)
        return;
    const char* value = text ? text : "";
    // The library copies the text during the call, so a caller may pass a temporary string.
    Note(m_library->bind_text(m_statement, index, value, (int)strlen(value), SQLITE_COPY_TEXT));
}

void CDatabaseStatement::BindInt(int index, int value)
{
    if (m_statement)
        Note(m_library->bind_int(m_statement, index, value));
}

void CDatabaseStatement::BindTime(int index, ULONGLONG value)
{
    // SQLite integers are signed, so the value is stored as a signed one and ColumnTime casts it
    // back.
    if (m_statement)
        Note(m_library->bind_int64(m_statement, index, (long long)value));
}

int CDatabaseStatement::Step()
{
    if (m_error != SQLITE_RESULT_OK)
        return m_error;
    // A failure of the step itself is returned but not remembered in m_error.
    return m_library->step(m_statement);
}

void CDatabaseStatement::Reset()
{
    // Leaving early keeps the error of a failed prepare; clearing it would let Step run on a null
    // statement.
    if (!m_statement)
        return;
    // The values bound before stay bound. The result is ignored because it repeats the error of
    // the last step.
    m_library->reset(m_statement);
    m_error = SQLITE_RESULT_OK;
}

int CDatabaseStatement::ColumnInt(int column)
{
    // A NULL column reads as 0; ColumnIsNull tells the two apart.
    return m_library->column_int(m_statement, column);
}

ULONGLONG CDatabaseStatement::ColumnTime(int column)
{
    return (ULONGLONG)m_library->column_int64(m_statement, column);
}

std::string CDatabaseStatement::ColumnText(int column)
{
    // The text is fetched before its length, because fetching may convert the value, and the
    // length must be that of the converted text.
    const unsigned char* text = m_library->column_text(m_statement, column);
    int bytes = m_library->column_bytes(m_statement, column);
    if (!text || bytes <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(text), (size_t)bytes);
}

bool CDatabaseStatement::ColumnIsNull(int column)
{
    // To be asked before the column is read as another type, since a conversion leaves the
    // reported type undefined.
    return m_library->column_type(m_statement, column) == SQLITE_TYPE_NULL;
}

int CDatabaseStatement::ColumnCount()
{
    return m_statement ? m_library->column_count(m_statement) : 0;
}
