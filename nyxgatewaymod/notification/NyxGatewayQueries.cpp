// Notification queries and lists: sent messages, their recipients and counters, and the
// scheduled messages, answered in pieces of one buffer each.
#include "NyxGateway.h"

#include "LarkspurScheduler.h"

#include <stdlib.h>
#include <string.h>

#include "Database.h"
#include "GatewayReply.h"
#include "NyxNode.h"
#include "VerbFields.h"
#include "yenc.h"

// REMOVESCHEDULEDMESSAGE_REPLY results.
enum : int {
    REMOVE_SCHEDULE_DONE = 0,
    REMOVE_SCHEDULE_FAILED = 11,
};

// Appends "NAME=value\n". A value is one line of the record: a line break inside it (a
// caption comes out of the decoded message data) would start a forged line, so it
// travels as a blank.
static void AddLine(std::string& record, const char* name, const std::string& value)
{
    record += name;
    record += '=';
    // Only the value is scanned from here on, as the line breaks before it end earlier lines. With
    // "ID=5\n" in the record and a CAP of "a\nb", start is 9 and the record becomes "ID=5\nCAP=a
    // b\n".
    size_t start = record.size();
    record += value;
    for (size_t i = start; i < record.size(); ++i)
        if (record[i] == '\n' || record[i] == '\r')
            record[i] = ' ';
    record += '\n';
}

static void AddLine(std::string& record, const char* name, long long value)
{
    AddLine(record, name, std::to_string(value));
}

// Apart from the signed overload, which would print a value of 2^63 or more as a negative number.
static void AddTimeLine(std::string& record, const char* name, ULONGLONG value)
{
    AddLine(record, name, std::to_string((unsigned long long)value));
}

// The message text as yEnc of its bytes and the NUL after them.
static std::string YEncMessageText(const std::string& text)
{
    // The encoder allocates the buffer and this function frees it after copying. When there is no
    // buffer the result is empty, and the record still gets its TXT line, without a value.
    char* encoded = NULL;
    int length = YEncEncode(text.c_str(), (int)text.size() + 1, &encoded);
    std::string result = encoded ? std::string(encoded, length) : std::string();
    free(encoded);
    return result;
}

// ID to DT, the lines that sent and scheduled messages share.
template <typename Row> static void AddMessageLines(std::string& record, const Row& row)
{
    AddLine(record, "ID", row.MessageID);
    AddLine(record, "UID", row.UniqueID);
    AddLine(record, "ENC", std::string("yenc"));
    AddLine(record, "TXT", YEncMessageText(row.Text));
    AddLine(record, "CAP", row.Caption);
    // Timeout and flags travel as unsigned numbers: a stored -1 is written as 4294967295.
    AddLine(record, "TIM", (unsigned)row.Timeout);
    AddLine(record, "FLG", (unsigned)row.Flags);
    AddLine(record, "AT", row.AppType);
    AddLine(record, "BFLG", row.BroadcastFlags);
    AddLine(record, "ON", row.Operator);
    AddLine(record, "UN", row.User);
    AddTimeLine(record, "DT", row.Time);
}

// The counters follow the shared lines, and END_REC closes the record. Each formatter here ends
// its record that way, so a reader can split a page that holds several.
static std::string MessageRecord(const MessageRow& row)
{
    std::string record;
    AddMessageLines(record, row);
    AddLine(record, "RC", row.RecipientCount);
    AddLine(record, "AC", row.AcknowledgeCount);
    return record + "END_REC\n";
}

static std::string ScheduledMessageRecord(const ScheduledMessageRow& row)
{
    std::string record;
    // The shared lines come first, exactly as for a sent message; the schedule's own lines follow
    // them.
    AddMessageLines(record, row);
    const ScheduleInfo& info = row.Schedule;
    AddLine(record, "TMG", info.Timing);
    AddLine(record, "SD", std::string(info.StartDate));
    AddLine(record, "ED", std::string(info.EndDate));
    AddLine(record, "TM", std::string(info.Time));
    AddLine(record, "WD", info.WeekDays);
    AddLine(record, "WP", info.WeekParity);
    AddLine(record, "OC", info.Occurrence);
    AddLine(record, "DA", info.Day);
    AddLine(record, "MO", info.Month);
    AddLine(record, "YR", info.Year);
    AddLine(record, "TZ", info.TimeZoneBias);
    return record + "END_REC\n";
}

// Some names differ in meaning from those of a message record: AT is the acknowledge time here but
// the application type there. A reader has to know which list it asked for.
static std::string RecipientRecord(const RecipientRow& row)
{
    std::string record;
    AddLine(record, "ID", row.MessageID);
    AddLine(record, "CN", row.ComputerName);
    AddLine(record, "IP", row.IPAddress);
    AddLine(record, "HN", row.Hostname);
    AddTimeLine(record, "RT", row.ReceiveTime);
    AddLine(record, "UF", row.UserFlags);
    AddLine(record, "UN", row.Username);
    AddLine(record, "DE", row.Dept);
    AddTimeLine(record, "AT", row.AcknowledgeTime);
    return record + "END_REC\n";
}

static ULONGLONG ReadTime(const VerbFields& fields, const char* name)
{
    // A missing field reads as 0. Conversion stops at the first character that is no digit, so
    // "123x" gives 123, text without digits gives 0, and a number too large gives the highest
    // 64-bit value.
    return _strtoui64(fields.Text(name, "0"), NULL, 10);
}

// The records of a list's rows.
template <typename Row>
static std::vector<std::string> Records(const std::vector<Row>& rows, std::string (*format)(const Row&))
{
    // Keeps the order of the rows. Row is deduced from the list and the formatter together, so a
    // formatter for another row type does not compile.
    std::vector<std::string> records;
    for (const Row& row : rows)
        records.push_back(format(row));
    return records;
}

static std::vector<std::string> MessageListRecords(CDatabase& database, const VerbFields& fields)
{
    MessageRowList rows;
    // A request without AT asks for agent messages and one without MAX for 100 rows; a MAX that is
    // given goes to the database as it stands.
    database.ListMessages(fields.Text("CAP"), fields.Int("FMASK"), fields.Text("DEP"), fields.Int("AT", APPTYPE_AGENT),
                          fields.Text("ORO"), fields.Text("ORU"), ReadTime(fields, "FROM"), ReadTime(fields, "TO"),
                          fields.Int("MAX", 100), &rows);
    return Records(rows, MessageRecord);
}

static std::vector<std::string> RecipientListRecords(CDatabase& database, const VerbFields& fields)
{
    RecipientRowList rows;
    // A request that names its message by UID alone passes -1 as the ID.
    database.ListRecipients(fields.Int("ID", -1), fields.Text("UID"), fields.Int("FLG"), fields.Int("MAX", 100), &rows);
    return Records(rows, RecipientRecord);
}

static std::vector<std::string> ScheduledListRecords(CDatabase& database, const VerbFields& fields)
{
    // Takes the filters of the message list except FROM and TO.
    ScheduledMessageRowList rows;
    database.ListScheduledMessages(fields.Text("CAP"), fields.Int("FMASK"), fields.Text("DEP"),
                                   fields.Int("AT", APPTYPE_AGENT), fields.Text("ORO"), fields.Text("ORU"),
                                   fields.Int("MAX", 100), &rows);
    return Records(rows, ScheduledMessageRecord);
}

// A notification list: the verb of its reply, and the records of the rows a request asks for.
struct NotificationList {
    // Used twice: for the refusal of a bad key or operator, and as the CMD line of the list
    // itself.
    const char* replyVerb;
    std::vector<std::string> (*records)(CDatabase& database, const VerbFields& fields);
};

// The order must match the table below. A name added or moved in only one of them would answer a
// request with another list's verb and rows.
enum {
    MESSAGE_LIST,
    RECIPIENT_LIST,
    SCHEDULED_LIST
};

// Indexed by the names above.
// clang-format off
static const NotificationList NOTIFICATION_LISTS[] = {
    {"GETMESSAGELIST_REPLY", MessageListRecords},
    {"GETRECIPIENTLIST_REPLY", RecipientListRecords},
    {"GETSCHEDULEDMESSAGES_REPLY", ScheduledListRecords},
};
// clang-format on

bool CNyxGateway::BeginNotificationQuery(HBUF* body, CNodeConnection* record, VerbFields& fields, const char* replyVerb)
{
    // The order matters: both checks read the fields that the first call fills, and the operator
    // is not looked at once the key is refused. On false the callers return without sending a
    // reply of their own.
    return ReadVerbFields(body, record, fields, NULL) && CheckGatewayKey(fields.Text("GSK"), record, replyVerb) &&
           CheckOperator(fields.Text("ON"), fields.Text("PWD"), APPTYPE_AGENT, record, replyVerb);
}

void CNyxGateway::ProcessNotificationList(HBUF* body, CNodeConnection* record, const NotificationList& list)
{
    VerbFields fields;
    if (!BeginNotificationQuery(body, record, fields, list.replyVerb))
        return;
    // The rows are all fetched and formatted before the first piece is sent, so MAX also bounds
    // the memory that one request takes.
    SendPagedReply(this, record, std::string("CMD=") + list.replyVerb + "\n", list.records(*m_database, fields),
                   OVERSIZE_LEFT_OUT);
}

void CNyxGateway::ProcessGetMessageList(HBUF* body, CNodeConnection* record)
{
    ProcessNotificationList(body, record, NOTIFICATION_LISTS[MESSAGE_LIST]);
}

void CNyxGateway::ProcessGetRecipientList(HBUF* body, CNodeConnection* record)
{
    ProcessNotificationList(body, record, NOTIFICATION_LISTS[RECIPIENT_LIST]);
}

void CNyxGateway::ProcessGetScheduledMessages(HBUF* body, CNodeConnection* record)
{
    ProcessNotificationList(body, record, NOTIFICATION_LISTS[SCHEDULED_LIST]);
}

void CNyxGateway::ProcessGetMessageCounters(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!BeginNotificationQuery(body, record, fields, "GETMESSAGECOUNTERS_REPLY"))
        return;
    int id = fields.Int("ID");
    const char* uniqueId = fields.Text("UID");
    // Polled while a broadcast's reports arrive on this same thread: the counters come
    // without waiting for the writer's commit of them.
    int foundId = 0;
    MessageCounters counters;
    // A request with neither ID nor UID does not reach the database. foundId starts at 0, so a
    // call that succeeds without naming a message still counts as not found. The reply carries
    // foundId, which tells a caller that knew only the UID the message's ID.
    bool found =
        (id != 0 || *uniqueId) && m_database->GetMessageCounters(id, uniqueId, &foundId, &counters) && foundId != 0;
    if (found)
        SendMessageBody(record, "CMD=GETMESSAGECOUNTERS_REPLY\nID=%d\nRC=%d\nAC=%d\nRESULT=0\n", foundId,
                        counters.received, counters.acknowledged);
    else
        SendMessageBody(record, "CMD=GETMESSAGECOUNTERS_REPLY\nRESULT=-1\n");
}

void CNyxGateway::ProcessRemoveScheduledMessage(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!BeginNotificationQuery(body, record, fields, "REMOVESCHEDULEDMESSAGE_REPLY"))
        return;
    int id = fields.Int("ID");
    const char* uniqueId = fields.Text("UID");
    // The stored row goes first, then the scheduler's copy, if a scheduler exists. The scheduler
    // is told even when no row was deleted, but only the database's answer decides RESULT: 0 for
    // deleted, 11 otherwise.
    bool deleted = m_database->DeleteScheduledMessage(id, uniqueId);
    if (m_scheduler)
        m_scheduler->Remove(id, uniqueId);
    SendMessageBody(record, "CMD=REMOVESCHEDULEDMESSAGE_REPLY\nRESULT=%d\n",
                    deleted ? REMOVE_SCHEDULE_DONE : REMOVE_SCHEDULE_FAILED);
}
