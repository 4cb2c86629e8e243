// The database's connection: library check, open, reopen and close, and error reporting.
#include "Database.h"

#include "DatabaseInternal.h"
#include "GatewayEvents.h"
#include "GatewaySettings.h"
#include "TraceClient.h"

// A storm of receipts must not stall the i/o thread on disk flushes, and a crash must not
// damage the file: the write-ahead log with NORMAL sync commits without waiting for the disk
// (only checkpoints flush), and after a crash or power cut the database is intact, losing at
// most the last commits. The busy wait only matters when another process writes the file.
static const char* const CONNECTION_SETTINGS[] = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
};
static const int BUSY_TIMEOUT_MS = 1000;

CDatabase::CDatabase(const char* path)
    : m_path(TextOrEmpty(path)),
      m_db(nullptr),
      m_library(nullptr),
      m_committing_reports(false),
      m_reports_arrived(CreateEventA(NULL, FALSE, FALSE, NULL)),
      m_writer(WriterProc, this)
{
    Open();
    if (!m_reports_arrived.IsValid() || m_writer.Start() != 0)
        TracePrintf("CDatabase::CDatabase - no writer thread (%lu): reports are committed when read\n",
                    (unsigned long)GetLastError());
}

CDatabase::~CDatabase()
{
    // The writer commits what is queued before it ends, and Close whatever came later.
    if (m_writer.GetThreadHandle()) {
        m_writer.SignalStop();
        m_writer.WaitForExit();
    }
    Close();
}

bool CDatabase::IsSqliteLibraryPresent()
{
    if (::IsSqliteLibraryPresent())
        return true;
    TracePrintf("sqlite3.dll missing!!!\n");
    ReportGatewayEvent(1037);
    return false;
}

bool CDatabase::Open()
{
    CSingleLock lock(&m_lock, true);
    Close();
    m_library = GetSqliteLibrary();
    if (!m_library) {
        const char* reason = "sqlite3.dll cannot be loaded";
        TracePrintf("Failed to open database [reason: %s] [file: %s]\n", reason, m_path.c_str());
        ReportGatewayEvent(1036, reason, m_path.c_str());
        return false;
    }
    std::string file = AnsiPathToUtf8(m_path.c_str());
    int result = m_library->open_v2(file.c_str(), &m_db, SQLITE_OPEN_FLAG_READWRITE | SQLITE_OPEN_FLAG_CREATE, nullptr);
    if (result != SQLITE_RESULT_OK) {
        std::string reason = m_db ? m_library->errmsg(m_db) : "out of memory";
        TracePrintf("Failed to open database [reason: %s] [file: %s]\n", reason.c_str(), m_path.c_str());
        ReportGatewayEvent(1036, reason.c_str(), m_path.c_str());
        Close();
        return false;
    }
    m_library->busy_timeout(m_db, BUSY_TIMEOUT_MS);
    for (const char* setting : CONNECTION_SETTINGS)
        Execute(setting);
    CreateSchema();
    // Read now rather than at the first receipt; a failure is retried then.
    EnsureClientIndex();
    return true;
}

bool CDatabase::Reopen(const char* path)
{
    CSingleLock lock(&m_lock, true);
    Close();
    m_path = TextOrEmpty(path);
    return Open();
}

void CDatabase::Close()
{
    CSingleLock lock(&m_lock, true);
    // Reports that arrived before a reopen belong to the file their messages are in, those
    // that arrive while the queue commits too.
    do
        FlushReports();
    while (!m_committing_reports && QueuedReportCount() > 0);
    if (m_db)
        m_library->close(m_db);
    m_db = nullptr;
    m_clients.Clear();
    CSingleLock reports(&m_reports_lock, true);
    ForgetAllCounters();
}

bool CDatabase::IsOpen() const
{
    CSingleLock lock(&m_lock, true);
    return m_db != nullptr;
}

std::string CDatabase::GetPath() const
{
    CSingleLock lock(&m_lock, true);
    return m_path;
}

bool CDatabase::SqlFailed(bool setLastError)
{
    TracePrintf("SQL error: %s\n", m_library->errmsg(m_db));
    if (setLastError)
        SetLastError((DWORD)m_library->errcode(m_db));
    return false;
}

bool CDatabase::Execute(const char* sql)
{
    char* message = nullptr;
    int result = m_library->exec(m_db, sql, nullptr, nullptr, &message);
    if (result == SQLITE_RESULT_OK)
        return true;
    TracePrintf("SQL error: %s\n", message ? message : m_library->errmsg(m_db));
    m_library->free(message);
    return false;
}
