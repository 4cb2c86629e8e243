// Recipients: the identities of receiving computers (ClientTable), receipts and
// acknowledgements (the message's counters and RecipientTable).
#include <map>

#include "DatabaseInternal.h"
#include "FileTimeUtil.h"
#include "NyxNode.h"

namespace {

// The prefixes oblige each query to name ClientTable c and RecipientTable r. Both queries put a
// MessageID in front, so these columns begin at index 1 in ReadRecipientRow.
#define RECIPIENT_COLUMNS                                                                                              \
    "c.ComputerName, c.IPAddress, c.Hostname, r.ReceiveTime, r.UserFlags, r.Username, r.Dept, "                        \
    "r.AcknowledgeTime"

RecipientRow ReadRecipientRow(CDatabaseStatement& query)
{
    RecipientRow row;
    row.MessageID = query.ColumnInt(0);
    row.ComputerName = query.ColumnText(1);
    row.IPAddress = query.ColumnText(2);
    row.Hostname = query.ColumnText(3);
    row.ReceiveTime = query.ColumnTime(4);
    row.UserFlags = query.ColumnInt(5);
    row.Username = query.ColumnText(6);
    row.Dept = query.ColumnText(7);
    row.AcknowledgeTime = query.ColumnTime(8);
    return row;
}

// A message that reports of one batch name: its row as read, and what the batch adds.
struct BatchMessage {
    // Its counters stay as read while the batch runs; the new totals are these plus the two fields
    // below.
    MessageRow row;
    int received = 0;
    int acknowledged = 0;
};

#define INSERT_CLIENT                                                                                                  \
    "INSERT INTO ClientTable (ClientID, ComputerName, IPAddress, MAC, Hostname, AppType, Time) "                        \
    "VALUES (?, ?, ?, ?, ?, ?, ?)"

// The identity's texts fill parameters 2 to 5, which makes 6 right for the app type only while
// TEXT_COUNT is 4. Their order must be that of the column list, and EnsureClientIndex reads them
// in the same order.
void BindClient(CDatabaseStatement& insert, int id, const ClientIdentity& client, ULONGLONG time)
{
    insert.BindInt(1, id);
    for (int i = 0; i < ClientIdentity::TEXT_COUNT; ++i)
        insert.BindText(2 + i, client.texts[i]);
    insert.BindInt(6, client.appType);
    insert.BindTime(7, time);
}

// The statements a batch runs for every report, prepared once for the batch.
struct ReportStatements {
    CDatabaseStatement insertClient;
    CDatabaseStatement insertRecipient;
    CDatabaseStatement acknowledge;

    // A receipt starts with AcknowledgeTime 0 until an acknowledgement sets it. The unary plus
    // before MessageID keeps SQLite from using an index for that term, which leaves the one on
    // ClientID.
    ReportStatements(const SqliteLibrary* library, sqlite3* db)
        : insertClient(library, db, INSERT_CLIENT),
          insertRecipient(library, db,
                          "INSERT INTO RecipientTable (MessageID, ClientID, ReceiveTime, UserFlags, Username, Dept, "
                          "AcknowledgeTime) VALUES (?, ?, ?, ?, ?, ?, 0)"),
          // Without statistics the planner may take either index; the client's is the one
          // that stays short when a message has thousands of recipients.
          acknowledge(library, db,
                      "UPDATE RecipientTable SET UserFlags = ?, Username = ?, Dept = ?, AcknowledgeTime = ? "
                      "WHERE +MessageID = ? AND ClientID = ?")
    {
    }
};

}  // namespace

// Loads ClientTable into memory on first need, so that matching a computer costs no query. Code
// that adds a client row must add it here too, and code that deletes or undoes rows must clear the
// index, after which the next call reads the table again.
bool CDatabase::EnsureClientIndex()
{
    if (m_clients.IsLoaded())
        return true;
    m_clients.BeginLoad();
    // Table order: both matches depend on it.
    CDatabaseStatement query(m_library, m_db,
                             "SELECT ClientID, ComputerName, IPAddress, MAC, Hostname, AppType FROM ClientTable "
                             "ORDER BY rowid");
    int step;
    while ((step = query.Step()) == SQLITE_RESULT_ROW) {
        if (query.ColumnIsNull(5))
            continue;  // no app type: neither match finds the row
        ClientIdentity identity;
        // A null column is not the same as an empty text, so the index is told whether all of the
        // row's texts were present.
        bool texts = true;
        for (int i = 0; i < ClientIdentity::TEXT_COUNT; ++i) {
            identity.texts[i] = query.ColumnText(1 + i);
            texts = texts && !query.ColumnIsNull(1 + i);
        }
        identity.appType = query.ColumnInt(5);
        m_clients.Add(query.ColumnInt(0), identity, texts);
    }
    // A partly read index would make known computers look new, so it is dropped and the next call
    // starts over.
    if (step != SQLITE_RESULT_DONE) {
        m_clients.Clear();
        return SqlFailed(true);
    }
    m_clients.EndLoad();
    return true;
}

// The id is -1 both when no row matches and when the search could not be made.
bool CDatabase::FindClientRow(const CNyxClient& node, bool exact, int* clientId)
{
    *clientId = -1;
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    FlushReports();
    if (!EnsureClientIndex())
        return false;
    ClientIdentity identity(node);
    *clientId = exact ? m_clients.FindExact(identity) : m_clients.FindLoose(identity);
    return *clientId != -1;
}

bool CDatabase::GetOrAddClient(const CNyxClient& node, int* clientId)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    FlushReports();
    return GetOrAddClient(ClientIdentity(node), clientId);
}

// Takes no lock itself: the caller holds m_lock. A computer without an exact match gets the next
// id: with NextClientID at 7 it becomes client 7 and the counter 8. The index learns of the row
// only after the commit, so a failed insert leaves no entry behind.
bool CDatabase::GetOrAddClient(const ClientIdentity& client, int* clientId)
{
    *clientId = -1;
    if (!EnsureClientIndex())
        return false;
    *clientId = m_clients.FindExact(client);
    if (*clientId != -1)
        return true;
    CDatabaseTransaction transaction(this);
    int id = 0;
    if (!transaction.IsOpen() || !GetParamInt("NextClientID", &id))
        return false;
    CDatabaseStatement insert(m_library, m_db, INSERT_CLIENT);
    BindClient(insert, id, client, GetUtcFileTimeNow());
    if (!insert.Run())
        return SqlFailed();
    if (!UpdateParamInt("NextClientID", id + 1) || !transaction.Commit())
        return false;
    // A transaction around this one that is undone later clears the index.
    m_clients.Add(id, client);
    *clientId = id;
    return true;
}

// Commits the receipt before returning, as a batch of one, to give the caller its result. Reports
// queued earlier are flushed first and so keep their place before it.
bool CDatabase::AddRecipient(int messageId, const CNyxClient& node, int userFlags, const char* userName)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    FlushReports();
    std::vector<bool> results;
    // The report never went through the queue, so queued is false and the queue's counts are left
    // alone. CommitReports sizes the results to the batch even when it fails, so results[0]
    // exists.
    CommitReports(ReportBatch(1, RecipientReport(false, messageId, node, userFlags, userName)), false, &results);
    return results[0];
}

// Works as AddRecipient does. False can also mean that the acknowledgement was counted but no
// client row matched the computer.
bool CDatabase::AcknowledgeRecipient(int messageId, const CNyxClient& node, int userFlags, const char* userName)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    FlushReports();
    std::vector<bool> results;
    CommitReports(ReportBatch(1, RecipientReport(true, messageId, node, userFlags, userName)), false, &results);
    return results[0];
}

// Runs with m_lock held by the caller. It commits the batch, falls back to single reports if that
// fails, and then updates the counters kept in memory. A report's result stays false unless its
// transaction was committed.
void CDatabase::CommitReports(const ReportBatch& batch, bool queued, std::vector<bool>* results)
{
    results->assign(batch.size(), false);
    CounterMap committed;
    if (m_db) {  // as every operation of a closed database, they fail
        // While this is set, FlushReports returns at once, so the statements of a commit do not
        // start another one, and SetMessageColumn leaves the known counters alone.
        m_committing_reports = true;
        if (!CommitReportBatch(batch, results, &committed)) {
            // One failing statement undid the batch: each report again in a transaction of
            // its own, so that only the failing one is lost. Client rows the batch added are
            // gone.
            m_clients.Clear();
            // Each retry reads its message again and so builds on the one before: from a
            // RecipientCount of 10, two receipts store 11 and then 12, and committed ends with 12.
            for (size_t i = 0; i < batch.size(); ++i) {
                std::vector<bool> single;
                bool done = CommitReportBatch(ReportBatch(1, batch[i]), &single, &committed);
                if (!done)
                    m_clients.Clear();
                (*results)[i] = done && single[0];
            }
        }
        m_committing_reports = false;
    }
    // The known totals rise and the queued counts fall under one hold of this lock. Otherwise
    // GetMessageCounters, which adds the two, could count a report twice or miss it.
    CSingleLock reports(&m_reports_lock, true);
    for (const auto& entry : committed)
        RememberCounters(entry.first, entry.second);
    if (!queued)
        return;
    // Reports that failed are taken off as well, since they no longer wait.
    for (const RecipientReport& report : batch) {
        auto counts = m_queued_counters.find(report.messageId);
        if (counts == m_queued_counters.end())
            continue;
        --(report.acknowledgement ? counts->second.acknowledged : counts->second.received);
        // An entry exists only while reports of its message wait, which keeps the map from growing
        // with every message.
        if (counts->second.received == 0 && counts->second.acknowledged == 0)
            m_queued_counters.erase(counts);
    }
}

// What one transaction gathers across its reports. Each attempt starts with a new one, so nothing
// from an undone batch enters the retries.
struct CDatabase::ReportBatchWork {
    ReportBatchWork(const SqliteLibrary* library, sqlite3* db) : statements(library, db) {}

    ReportStatements statements;
    // Keyed by message id, so a thousand receipts of one message read its row once and write its
    // counter once.
    std::map<int, BatchMessage> messages;
    std::map<int, ULONGLONG> clientTimes;  // a client row's time is its latest receipt
    // The first receipt of a computer new to the table adds its row, with that receipt's
    // time. Their ids are handed out here and the next id written once for the batch: a
    // burst of first receipts costs one statement each instead of a transaction each.
    std::map<int, ULONGLONG> addedTimes;
    // Both are -1 until the batch meets its first new computer; while they are equal no id has
    // been given out.
    int nextClientId = -1, firstNewClientId = -1;
};

// Returning false means that the transaction failed and none of its reports is stored. A false
// entry in results concerns one report only and does not stop the others.
bool CDatabase::CommitReportBatch(const ReportBatch& batch, std::vector<bool>* results, CounterMap* committed)
{
    results->assign(batch.size(), false);
    CDatabaseTransaction transaction(this);
    if (!transaction.IsOpen() || !EnsureClientIndex())
        return false;
    ReportBatchWork work(m_library, m_db);
    for (size_t i = 0; i < batch.size(); ++i) {
        bool result = false;
        if (!CommitReport(work, batch[i], &result))
            return false;
        (*results)[i] = result;
    }
    // The totals have to be written before the commit so that the counters and the receipt rows
    // become visible together.
    if (!WriteBatchTotals(work) || !transaction.Commit())
        return false;
    // The same sums that WriteBatchTotals stored, so the rows need not be read again: 10 as read
    // and 3 received give 13. They are passed on only now, because before the commit they could
    // still be undone.
    for (const auto& entry : work.messages) {
        MessageCounters& counters = (*committed)[entry.first];
        counters.received = entry.second.row.RecipientCount + entry.second.received;
        counters.acknowledged = entry.second.row.AcknowledgeCount + entry.second.acknowledged;
    }
    CSingleLock lock(&m_reports_lock, true);
    ++m_report_statistics.transactions;
    m_report_statistics.reports += (LONGLONG)batch.size();
    return true;
}

// The return value says whether the transaction can go on, *result whether this report took
// effect.
bool CDatabase::CommitReport(ReportBatchWork& work, const RecipientReport& report, bool* result)
{
    *result = false;
    auto known = work.messages.find(report.messageId);
    if (known == work.messages.end()) {
        MessageRow row;
        if (!GetMessage(report.messageId, nullptr, &row))
            return true;  // no such message: nothing changes
        known = work.messages.insert(std::make_pair(report.messageId, BatchMessage())).first;
        known->second.row = row;
    }
    BatchMessage& message = known->second;
    // Without this flag only the counters change: no client or recipient row is written and the
    // report succeeds.
    bool recorded = (message.row.BroadcastFlags & BF_RECORD_RECIPIENTS) != 0;
    if (!report.acknowledgement) {
        ++message.received;
        if (recorded && !RecordReceipt(work, report))
            return false;
        *result = true;
        return true;
    }
    // The acknowledgement counts even when its receipt row cannot be found.
    ++message.acknowledged;
    // An acknowledgement settles for the loose match and never adds a client row, whereas a
    // receipt needs the exact match or adds one.
    int clientId = recorded ? m_clients.FindLoose(report.client) : -1;
    if (recorded && clientId != -1) {
        CDatabaseStatement& update = work.statements.acknowledge;
        // The statement may have run for an earlier report, and SQLite refuses new bindings until
        // it is reset.
        update.Reset();
        update.BindInt(1, report.userFlags);
        update.BindText(2, report.userName);
        update.BindText(3, report.departments);
        update.BindTime(4, report.time);
        update.BindInt(5, report.messageId);
        update.BindInt(6, clientId);
        if (!update.Run())
            return SqlFailed();
    }
    *result = !recorded || clientId != -1;
    return true;
}

// Finds or adds the computer's client row, stores the receipt and notes its time for
// WriteBatchTotals. Any failure here fails the whole batch.
bool CDatabase::RecordReceipt(ReportBatchWork& work, const RecipientReport& report)
{
    int clientId = m_clients.FindExact(report.client);
    if (clientId == -1) {
        // The counter is read once, at the first new computer. With NextClientID at 7, three new
        // computers get 7, 8 and 9, and WriteBatchTotals stores 10.
        if (work.nextClientId == -1) {
            if (!GetParamInt("NextClientID", &work.nextClientId))
                return false;
            work.firstNewClientId = work.nextClientId;
        }
        clientId = work.nextClientId++;
        CDatabaseStatement& insert = work.statements.insertClient;
        insert.Reset();
        BindClient(insert, clientId, report.client, report.time);
        if (!insert.Run())
            return SqlFailed();
        // An undone batch clears the whole index (CommitReports).
        m_clients.Add(clientId, report.client);
        work.addedTimes[clientId] = report.time;
    }
    CDatabaseStatement& insert = work.statements.insertRecipient;
    insert.Reset();
    insert.BindInt(1, report.messageId);
    insert.BindInt(2, clientId);
    insert.BindTime(3, report.time);
    insert.BindInt(4, report.userFlags);
    insert.BindText(5, report.userName);
    insert.BindText(6, report.departments);
    if (!insert.Run())
        return SqlFailed();
    // A new entry starts at 0, so the first receipt sets it. Comparing keeps the latest time even
    // if the reports do not come in order of time.
    ULONGLONG& time = work.clientTimes[clientId];
    if (report.time > time)
        time = report.time;
    return true;
}

// Writes what the batch gathered, inside its transaction. The counts as read are still valid as a
// base because m_lock has been held since.
bool CDatabase::WriteBatchTotals(ReportBatchWork& work)
{
    for (const auto& entry : work.messages) {
        const BatchMessage& message = entry.second;
        if (message.received &&
            !SetMessageColumnInt(entry.first, "RecipientCount", message.row.RecipientCount + message.received))
            return false;
        if (message.acknowledged &&
            !SetMessageColumnInt(entry.first, "AcknowledgeCount", message.row.AcknowledgeCount + message.acknowledged))
            return false;
    }
    // Unequal only if ids were given out. Without this write the next new computer would get an id
    // already in use.
    if (work.nextClientId != work.firstNewClientId && !UpdateParamInt("NextClientID", work.nextClientId))
        return false;
    if (work.clientTimes.empty())
        return true;
    CDatabaseStatement update(m_library, m_db, "UPDATE ClientTable SET Time = ? WHERE ClientID = ?");
    for (const auto& entry : work.clientTimes) {
        auto added = work.addedTimes.find(entry.first);
        // A computer added at time 100 with a second receipt at 105 still needs its update to 105;
        // with the one receipt at 100 its row is right already.
        if (added != work.addedTimes.end() && added->second == entry.second)
            continue;  // added with this time
        update.Reset();
        update.BindTime(1, entry.second);
        update.BindInt(2, entry.first);
        if (!update.Run())
            return SqlFailed();
    }
    return true;
}

// A unique id takes precedence over messageId. The joins leave out receipts whose client row is
// gone. The search by unique id also needs the message's row, while the one by messageId reads
// only the receipts and clients.
bool CDatabase::ListRecipients(int messageId, const char* uniqueId, int flags, int maximum, RecipientRowList* rows)
{
    (void)flags;  // kept by the callers' interface; it does not narrow the list
    rows->clear();
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    FlushReports();
    bool byUniqueId = !IsEmptyText(uniqueId);
    const char* sql = byUniqueId ? "SELECT m.MessageID, " RECIPIENT_COLUMNS
                                   " FROM MessageTable m JOIN RecipientTable r ON r.MessageID = m.MessageID "
                                   "JOIN ClientTable c ON c.ClientID = r.ClientID WHERE m.UniqueID = ?"
                                 : "SELECT r.MessageID, " RECIPIENT_COLUMNS
                                   " FROM RecipientTable r JOIN ClientTable c ON c.ClientID = r.ClientID "
                                   "WHERE r.MessageID = ?";
    // Either form has exactly one parameter and the same column order, so one reader serves both.
    CDatabaseStatement query(m_library, m_db, sql);
    if (byUniqueId)
        query.BindText(1, uniqueId);
    else
        query.BindInt(1, messageId);
    if (ReadLastRows(query, maximum, rows, ReadRecipientRow) != SQLITE_RESULT_DONE)
        return SqlFailed(true);
    return true;
}
