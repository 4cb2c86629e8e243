// The queue of receipts and acknowledgements and the writer thread that commits them in
// batches, so that a burst of reports after a broadcast costs a few transactions instead of
// one each, and the i/o thread that queues them never waits for a commit.
#include <algorithm>

#include "DatabaseInternal.h"
#include "FileTimeUtil.h"
#include "NyxNode.h"
#include "TraceClient.h"

// Beyond this many waiting reports the database has fallen so far behind that a further
// report is refused rather than let the queue take the gateway's memory.
static const size_t MAX_QUEUED_REPORTS = 100000;

RecipientReport::RecipientReport(bool isAcknowledgement, int id, const CNyxClient& node, int flags, const char* user)
    : acknowledgement(isAcknowledgement),
      messageId(id),
      client(node),
      departments(node.GetDepartments()),
      userFlags(flags),
      userName(TextOrEmpty(user)),
      time(GetUtcFileTimeNow())
{
}

void CDatabase::QueueReceipt(int messageId, const CNyxClient& node, int userFlags, const char* userName)
{
    QueueReport(RecipientReport(false, messageId, node, userFlags, userName));
}

void CDatabase::QueueAcknowledgement(int messageId, const CNyxClient& node, int userFlags, const char* userName)
{
    QueueReport(RecipientReport(true, messageId, node, userFlags, userName));
}

void CDatabase::QueueReport(RecipientReport&& report)
{
    bool firstDropped = false;
    {
        CSingleLock lock(&m_reports_lock, true);
        if (m_reports.size() >= MAX_QUEUED_REPORTS) {
            firstDropped = m_report_statistics.dropped++ == 0;
        } else {
            MessageCounters& queued = m_queued_counters[report.messageId];
            ++(report.acknowledgement ? queued.acknowledged : queued.received);
            m_reports.push_back(std::move(report));
            if (m_reports.size() == 1 || m_reports.size() == REPORT_BATCH_MAX_REPORTS)
                SetEvent(m_reports_arrived.Get());
        }
    }
    // Without a writer thread the report is committed at once.
    if (!m_writer.GetThreadHandle())
        FlushReports();
    if (firstDropped)
        TracePrintf("CDatabase::QueueReport - %u reports wait for the database: further reports are dropped\n",
                    (unsigned)MAX_QUEUED_REPORTS);
}

size_t CDatabase::QueuedReportCount() const
{
    CSingleLock lock(&m_reports_lock, true);
    return m_reports.size();
}

ReportStatistics CDatabase::GetReportStatistics() const
{
    CSingleLock lock(&m_reports_lock, true);
    return m_report_statistics;
}

void CDatabase::FlushReports()
{
    // The database's lock first: while a batch is out of the queue its commit holds it, so
    // whoever flushes after that waits for the commit instead of missing the batch.
    CSingleLock lock(&m_lock, true);
    if (m_committing_reports)
        return;  // a report's own statements
    // Only what is queued now: reports that arrive during these commits wait for the
    // writer's next batch. Taking them as they come would turn a busy writer's batches into
    // one small transaction per commit's worth of arrivals, each paying the file locks and
    // the page writes of a whole transaction, and would keep a caller here for as long as
    // reports keep coming.
    size_t left = QueuedReportCount();
    while (left > 0) {
        ReportBatch batch;
        {
            CSingleLock reports(&m_reports_lock, true);
            size_t count = std::min({left, m_reports.size(), REPORT_BATCH_MAX_REPORTS});
            batch.assign(std::make_move_iterator(m_reports.begin()),
                         std::make_move_iterator(m_reports.begin() + count));
            m_reports.erase(m_reports.begin(), m_reports.begin() + count);
            left -= count;
        }
        if (batch.empty())
            return;
        std::vector<bool> results;
        CommitReports(batch, true, &results);
    }
}

int CDatabase::WriterProc(void* self)
{
    static_cast<CDatabase*>(self)->WriterMain();
    return 0;
}

void CDatabase::WriterMain()
{
    HANDLE handles[2] = {m_writer.GetStopEvent(), m_reports_arrived.Get()};
    for (;;) {
        // The first report of the next batch. Reports that came while the last one committed
        // are waiting already, and nobody signalled them: a report signals only the queue's
        // first or a full batch.
        DWORD result = WaitForMultipleObjects(2, handles, FALSE, QueuedReportCount() > 0 ? 0 : INFINITE);
        if (result != WAIT_OBJECT_0 + 1 && result != WAIT_TIMEOUT)
            break;
        // What arrives within the delay, counted from the first report or from the end of
        // the last commit, goes into one transaction, unless a batch fills first.
        DWORD start = GetTickCount();
        bool stop = false;
        while (!stop && QueuedReportCount() < REPORT_BATCH_MAX_REPORTS) {
            DWORD waited = GetTickCount() - start;
            if (waited >= REPORT_BATCH_DELAY_MS)
                break;
            stop = WaitForMultipleObjects(2, handles, FALSE, REPORT_BATCH_DELAY_MS - waited) == WAIT_OBJECT_0;
        }
        FlushReports();
        if (stop)
            break;
    }
    // What was queued before the stop is committed too.
    FlushReports();
}

// Beyond this many messages whose counters are known, they are forgotten and read again
// from the file when next asked for.
static const size_t MAX_KNOWN_COUNTERS = 10000;

MessageCounters CDatabase::WithQueued(const MessageCounters& known, int messageId) const
{
    MessageCounters counters = known;
    auto queued = m_queued_counters.find(messageId);
    if (queued != m_queued_counters.end()) {
        counters.received += queued->second.received;
        counters.acknowledged += queued->second.acknowledged;
    }
    return counters;
}

void CDatabase::RememberCounters(int messageId, const MessageCounters& counters)
{
    if (m_known_counters.size() >= MAX_KNOWN_COUNTERS && !m_known_counters.count(messageId))
        m_known_counters.clear();
    m_known_counters[messageId] = counters;
}

void CDatabase::ForgetCounters(int messageId)
{
    m_known_counters.erase(messageId);
}

void CDatabase::ForgetAllCounters()
{
    m_known_counters.clear();
}

bool CDatabase::GetMessageCounters(int messageId, const char* uniqueId, int* foundId, MessageCounters* counters)
{
    *foundId = 0;
    if (messageId != 0 && messageId != -1 && IsEmptyText(uniqueId)) {
        CSingleLock reports(&m_reports_lock, true);
        auto known = m_known_counters.find(messageId);
        if (known != m_known_counters.end()) {
            *foundId = messageId;
            *counters = WithQueued(known->second, messageId);
            return true;
        }
    }
    // Read from the file: with the database's lock held no commit is under way, so the row
    // holds every report committed, and the queue every other one.
    CSingleLock lock(&m_lock, true);
    MessageRow row;
    if (!GetMessage(messageId, uniqueId, &row))
        return false;
    MessageCounters read;
    read.received = row.RecipientCount;
    read.acknowledged = row.AcknowledgeCount;
    CSingleLock reports(&m_reports_lock, true);
    if (row.MessageID != 0)
        RememberCounters(row.MessageID, read);
    *foundId = row.MessageID;
    *counters = WithQueued(read, row.MessageID);
    return true;
}
