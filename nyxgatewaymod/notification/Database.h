// CDatabase: the gateway's notification database (gateway.db) over SQLite: sent messages
// and their counters, recipients, scheduled messages, the departments of messages and the
// published file links. Every operation holds the database's own lock for its whole
// duration, so the i/o thread, the scheduler and the maintenance thread may call at any
// time; the database never calls out while it holds the lock.
//
// Receipts and acknowledgements have no reply, and arrive from every agent at once after a
// broadcast: the verbs queue them (QueueReceipt, QueueAcknowledgement) without waiting for
// the database, and the database's writer thread commits what arrived together in one
// transaction, at most REPORT_BATCH_MAX_REPORTS of them and REPORT_BATCH_DELAY_MS after the
// first. Every operation that reads or changes what they change (messages, clients,
// recipients, counters, the purge, closing) commits the queued reports first, so it sees
// every report queued before it.
//
// Every operation returns true on success and false at once while the database is not
// open. Values reach SQLite only as bound parameters: texts are stored and compared as
// their bytes, whatever they hold. A failing statement traces "SQL error: ..."; the queries
// also leave SQLite's error code as the thread's last error.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ClientIndex.h"
#include "ScheduleInfo.h"
#include "zorbthread.h"

class CDatabaseStatement;
class CNyxClient;
struct sqlite3;
struct SqliteLibrary;

// Bit 0 of a message's broadcast flags: keep one recipient row per receipt report.
const int BF_RECORD_RECIPIENTS = 0x1;

struct MessageRow {
    int MessageID = 0;
    std::string UniqueID;
    std::string Text;
    std::string Caption;
    int Timeout = 0;
    int Flags = 0;
    int AppType = 0;
    std::string Operator;
    std::string User;
    int BroadcastFlags = 0;
    ULONGLONG Time = 0;  // FILETIME, UTC
    int RecipientCount = 0;
    int AcknowledgeCount = 0;
};

struct RecipientRow {
    int MessageID = 0;
    std::string ComputerName;
    std::string IPAddress;
    std::string Hostname;
    ULONGLONG ReceiveTime = 0;
    int UserFlags = 0;
    std::string Username;
    std::string Dept;
    ULONGLONG AcknowledgeTime = 0;  // 0 while not acknowledged
};

struct ScheduledMessageRow {
    int MessageID = 0;
    std::string UniqueID;
    std::string Text;
    std::string Caption;
    int Timeout = 0;
    int Flags = 0;
    int AppType = 0;
    std::string Operator;
    std::string User;
    int BroadcastFlags = 0;
    ULONGLONG Time = 0;
    ScheduleInfo Schedule = ScheduleInfo();
};

// A receipt or an acknowledgement as it arrived, with the node as it was then.
struct RecipientReport {
    bool acknowledgement = false;
    int messageId = 0;
    ClientIdentity client;
    std::string departments;
    int userFlags = 0;
    std::string userName;
    ULONGLONG time = 0;  // FILETIME, UTC: when it arrived

    RecipientReport() {}
    RecipientReport(bool isAcknowledgement, int id, const CNyxClient& node, int flags, const char* user);
};

// A message's receipt and acknowledgement counts.
struct MessageCounters {
    int received = 0;
    int acknowledged = 0;
};

// What the writer has committed since the database object was made.
struct ReportStatistics {
    LONGLONG transactions = 0;  // transactions that committed reports
    LONGLONG reports = 0;       // reports they committed
    LONGLONG dropped = 0;       // reports refused because too many were waiting
};

const DWORD REPORT_BATCH_DELAY_MS = 20;
const size_t REPORT_BATCH_MAX_REPORTS = 1000;

typedef std::vector<std::string> DepartmentList;
typedef std::vector<MessageRow> MessageRowList;
typedef std::vector<RecipientRow> RecipientRowList;
typedef std::vector<ScheduledMessageRow> ScheduledMessageRowList;

class CDatabase {
public:
    // Stores the path and opens the database.
    explicit CDatabase(const char* path);
    virtual ~CDatabase();

    // True when "sqlite3.dll" is in the current directory or the program folder; otherwise
    // traces and reports event 1037.
    static bool IsSqliteLibraryPresent();

    // Opens the file (creating it when absent) and brings the schema up to date. A failure
    // is traced and reported (event 1036); the database then stays closed.
    bool Open();
    bool Reopen(const char* path);
    void Close();
    bool IsOpen() const;
    std::string GetPath() const;

    // Named counters of ParamTable.
    bool InsertParam(const char* name, const char* value);
    bool InsertParamInt(const char* name, int value);
    bool UpdateParam(const char* name, const char* value);
    bool UpdateParamInt(const char* name, int value);
    // Copies the value, or the empty text when there is no such row. A value that does not
    // fit leaves the buffer alone, sets *capacity to the size needed and fails with last
    // error ERROR_INSUFFICIENT_BUFFER.
    bool GetParam(const char* name, char* buffer, DWORD* capacity);
    // An absent row gives 0.
    bool GetParamInt(const char* name, int* value);

    // Finds the message by *messageId (when not 0) and uniqueId (when not empty); when it
    // exists *messageId becomes its id, else a new row is inserted with the next id. Then
    // the departments are linked to the unique id.
    bool AddMessage(const char* uniqueId, const char* text, const char* caption, int timeout, int flags,
                    const DepartmentList& departments, int appType, const char* op, const char* user,
                    int broadcastFlags, int* messageId);
    // The last row matching the id (when not 0) and the unique id (when not empty). Neither
    // given (id 0 or -1, no unique id) reports event 1042 and fails.
    bool GetMessage(int messageId, const char* uniqueId, MessageRow* row);
    // Rows matching every non-empty text, the time bounds that are not 0 and every bit of the
    // mask; department and app type do not narrow the list. Keeps the last `maximum` rows.
    bool ListMessages(const char* caption, int flagMask, const char* department, int appType, const char* op,
                      const char* user, ULONGLONG from, ULONGLONG to, int maximum, MessageRowList* rows);
    // The counters of the message that GetMessage would find, counting every report queued
    // before the call, and its id in *foundId. Asked by id alone, a message whose counters
    // are already known (a report for it has been committed, or its counters read) is
    // answered from memory without waiting for a commit in progress, so that following a
    // broadcast's counters does not hold up the thread that queues its reports. The queued
    // reports count as they will once committed (a report whose statements fail drops out
    // again).
    bool GetMessageCounters(int messageId, const char* uniqueId, int* foundId, MessageCounters* counters);
    // Sets one column of a MessageTable row; the column must be one of that table's.
    bool SetMessageColumn(int messageId, const char* column, const char* value);
    bool SetMessageColumnInt(int messageId, const char* column, int value);

    // The client row of the node: exact (all four identity texts equal) or loose (the best
    // of at least two equal texts, without regard to case). *clientId is -1 when none.
    bool FindClientRow(const CNyxClient& node, bool exact, int* clientId);
    bool GetOrAddClient(const CNyxClient& node, int* clientId);
    // A receipt: raises RecipientCount and, for a message that keeps recipients, records one.
    bool AddRecipient(int messageId, const CNyxClient& node, int userFlags, const char* userName);
    // An acknowledgement: raises AcknowledgeCount and updates the node's recipient row.
    bool AcknowledgeRecipient(int messageId, const CNyxClient& node, int userFlags, const char* userName);
    // Queue a receipt or an acknowledgement for the writer; neither waits for the database.
    void QueueReceipt(int messageId, const CNyxClient& node, int userFlags, const char* userName);
    void QueueAcknowledgement(int messageId, const CNyxClient& node, int userFlags, const char* userName);
    // Commits every report queued before the call now.
    void FlushReports();
    ReportStatistics GetReportStatistics() const;
    // The recipients of every message of the unique id when it is given, else of the id.
    bool ListRecipients(int messageId, const char* uniqueId, int flags, int maximum, RecipientRowList* rows);

    bool AddScheduledMessage(const char* uniqueId, const char* text, const char* caption, int timeout, int flags,
                             const DepartmentList& departments, int appType, const char* op, const char* user,
                             int broadcastFlags, const ScheduleInfo& schedule, int* messageId);
    // As GetMessage on the scheduled messages, but silent when neither key is given.
    bool GetScheduledMessage(int messageId, const char* uniqueId, ScheduledMessageRow* row);
    // A flag mask keeps rows that share at least one bit with it.
    bool ListScheduledMessages(const char* caption, int flagMask, const char* department, int appType, const char* op,
                               const char* user, int maximum, ScheduledMessageRowList* rows);
    // True when the statement ran, whether or not a row matched.
    bool DeleteScheduledMessage(int messageId, const char* uniqueId);

    // Links a department to a unique id once (departments compared without regard to case).
    bool AddMessageDepartment(const char* uniqueId, const char* department);
    // Appends the departments of the unique id.
    bool GetMessageDepartments(const char* uniqueId, DepartmentList* departments);

    // Replaces the link of that name.
    bool AddFileLink(const char* linkName, const char* fileName, const char* subFolder);
    bool DeleteFileLink(const char* linkName);
    // True when the link exists with a file name.
    bool GetFileLink(const char* linkName, std::string* fileName, std::string* subFolder);

    // Deletes history older than the number of days; 0 or less keeps everything.
    bool PurgeHistory(int days);

private:
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    friend class CDatabaseTransaction;
    typedef std::vector<RecipientReport> ReportBatch;
    typedef std::map<int, MessageCounters> CounterMap;

    void CreateSchema();
    // The end of AddMessage and AddScheduledMessage, under the lock, once they have looked
    // for the message: a row found keeps its id (foundId); otherwise insertSql inserts a new
    // row under the next id of the parameter idParam, bindRow binding the row's values for
    // that id. Then the departments are linked to the unique id, a new row's inside the
    // savepoint that adds the row.
    bool FinishAddMessage(bool found, int foundId, const char* idParam, const char* insertSql,
                          const std::function<void(CDatabaseStatement&, int)>& bindRow, const char* uniqueId,
                          const DepartmentList& departments, int* messageId);
    // The client index as the table holds it; false (traced, last error set) when the table
    // cannot be read.
    bool EnsureClientIndex();
    bool GetOrAddClient(const ClientIdentity& client, int* clientId);

    void QueueReport(RecipientReport&& report);
    // Commits the reports, one transaction for all unless a statement fails; the result of
    // each report, as AddRecipient or AcknowledgeRecipient would give it, in results. Then
    // the known counters take what was committed, and with queued the queued counts lose
    // the batch (both at once, so that no read counts a report twice or not at all).
    void CommitReports(const ReportBatch& batch, bool queued, std::vector<bool>* results);
    // False when a statement failed: the transaction is then undone, whatever results says.
    // Otherwise the counters of every message the batch changed are in committed.
    bool CommitReportBatch(const ReportBatch& batch, std::vector<bool>* results, CounterMap* committed);
    // What one batch's commit gathers as it goes (DatabaseRecipients.cpp).
    struct ReportBatchWork;
    // One report of the batch: its result in *result (false too for a message that does not
    // exist). False when a statement failed.
    bool CommitReport(ReportBatchWork& work, const RecipientReport& report, bool* result);
    // The recipient row of a receipt, and the row of its computer when it is new to the table.
    bool RecordReceipt(ReportBatchWork& work, const RecipientReport& report);
    // What the batch adds up to: the messages' counters, the next client id, the clients' times.
    bool WriteBatchTotals(ReportBatchWork& work);
    // Under the reports lock: the counters of the message as known, with what is queued for it.
    MessageCounters WithQueued(const MessageCounters& known, int messageId) const;
    // Under the reports lock: the counters of a message as committed; and counters that can
    // no longer be known without reading the file.
    void RememberCounters(int messageId, const MessageCounters& counters);
    void ForgetCounters(int messageId);
    void ForgetAllCounters();
    static int WriterProc(void* self);
    void WriterMain();
    size_t QueuedReportCount() const;
    // Traces the connection's last error; with setLastError also makes it the thread's.
    bool SqlFailed(bool setLastError = false);
    // Runs a statement text without values (schema, transactions).
    bool Execute(const char* sql);

    mutable zorb2::CCriticalSection m_lock;
    std::string m_path;
    sqlite3* m_db;
    const SqliteLibrary* m_library;
    CClientIndex m_clients;
    bool m_committing_reports;  // set while reports are committed: their statements must not flush

    // The queued reports. The lock comes after the database's lock and is held only to add or
    // take reports, so that queuing never waits for a commit.
    mutable zorb2::CCriticalSection m_reports_lock;
    std::deque<RecipientReport> m_reports;
    ReportStatistics m_report_statistics;
    // The counters of messages as committed, where known, and what the reports queued or
    // in a commit under way add to them.
    CounterMap m_known_counters;
    CounterMap m_queued_counters;
    KernelHandle m_reports_arrived;  // auto-reset: the first report of a batch, or a full batch
    zorb2::zorbthread m_writer;
};
