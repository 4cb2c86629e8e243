// Notification verbs: broadcast, receipt, acknowledgement and user status, with the key and
// operator checks that every notification verb makes.
#include "NyxGateway.h"

#include "LarkspurScheduler.h"

#include <stdlib.h>
#include <string.h>

#include "ControlUsers.h"
#include "Database.h"
#include "DeptManager.h"
#include "GatewayEvents.h"
#include "GatewayKeys.h"
#include "NyxNode.h"
#include "PackedMessage.h"
#include "TraceClient.h"
#include "VerbFields.h"
#include "uuencode.h"

// BROADCAST_REPLY results.
enum : int {
    BROADCAST_ACCEPTED = 0,
    BROADCAST_SCHEDULER_NOT_READY = 8,
    // The database did not store the message: nothing was sent or scheduled.
    BROADCAST_NOT_STORED = 11,
};

// A schedule text of the request as the record holds it; a text too long for its field
// cannot be a valid date or time, which an empty field also means.
template <size_t N> static void CopyScheduleText(char (&field)[N], const char* text)
{
    field[0] = '\0';
    if (strlen(text) < N)
        strcpy(field, text);
}

static ScheduleInfo ReadScheduleInfo(const VerbFields& fields)
{
    ScheduleInfo info = ScheduleInfo();
    info.Timing = fields.Int("TIMING");
    CopyScheduleText(info.StartDate, fields.Text("SD"));
    CopyScheduleText(info.EndDate, fields.Text("ED"));
    CopyScheduleText(info.Time, fields.Text("TM"));
    info.WeekDays = fields.Unsigned("WD");
    info.WeekParity = fields.Int("WP");
    info.Occurrence = fields.Int("OC");
    info.Day = fields.Int("DA");
    info.Month = fields.Int("MO");
    info.Year = fields.Int("YR");
    info.TimeZoneBias = fields.Int("TZ");
    return info;
}

std::string CNyxGateway::PackMessageData(const char* text, const char* caption, int timeout, int flags)
{
    return PackMessageText(text ? text : "", caption ? caption : "", timeout, flags);
}

void CNyxGateway::UnpackMessageData(const char* packed, std::string* text, std::string* caption, int* timeout,
                                    int* flags)
{
    text->clear();
    caption->clear();
    *timeout = 0;
    *flags = 0;
    int count = 0;
    char* bytes = UUDecode(packed ? packed : "", &count);
    if (!bytes)
        return;
    // A second part without "|" still gives its decimal prefix as the time-out.
    MessageParts parts = SplitMessageText(bytes, count, TimingWithoutBar::TimeoutFromPrefix);
    free(bytes);
    *text = parts.text;
    *caption = parts.caption;
    *timeout = parts.timeout;
    *flags = parts.flags;
}

void CNyxGateway::RefuseGatewayKey(CNodeConnection* record, const char* replyVerb, int result)
{
    std::string peer = record->GetNetworkConnection()->GetPeerAddress();
    TracePrintf("Security check failed. Terminating connection from %s\n", peer.c_str());
    SendMessageBody(record, "CMD=%s\nRESULT=%d\n", replyVerb, result);
    ReportGatewayEvent(1038, peer.c_str());
    CloseNodeConnection(record->GetNetworkConnection());
}

bool CNyxGateway::CheckGatewayKey(const char* key, CNodeConnection* record, const char* replyVerb)
{
    if (m_keys->Check(key))
        return true;
    RefuseGatewayKey(record, replyVerb, 1);
    return false;
}

bool CNyxGateway::CheckOperator(const char* name, const char* password, int appType, CNodeConnection* record,
                                const char* replyVerb)
{
    bool policy;
    {
        CRefObjLock lock(this);
        policy = appType == APPTYPE_AGENT ? m_enable_user_policy_agents : m_enable_user_policy;
    }
    if (!policy || m_control_users->Validate(name, password, 0))
        return true;
    if (replyVerb) {
        char safe[256];
        TracePrintf("Operator '%s' validation failed. Terminating connection from %s\n",
                    MakeTraceSafe(name, safe, sizeof safe), record->GetNetworkConnection()->GetPeerAddress().c_str());
        SendMessageBody(record, "CMD=%s\nRESULT=%d\n", replyVerb, 6);
        CloseNodeConnection(record->GetNetworkConnection());
    }
    return false;
}

void CNyxGateway::ProcessBroadcast(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    const char* op = fields.Text("ON");
    const char* uniqueId = fields.Text("UID");
    const char* user = fields.Text("UN");
    int id = fields.Int("ID");
    int appType = fields.Int("APPTYPE", APPTYPE_AGENT);
    int broadcastFlags = fields.Int("BFLG");
    ScheduleInfo schedule = ReadScheduleInfo(fields);

    if (!CheckGatewayKey(fields.Text("GSK"), record, "BROADCAST_REPLY"))
        return;
    // Sending to agents is the agents' business whatever app type the request names.
    if (!CheckOperator(op, fields.Text("PWD"), APPTYPE_AGENT, record, "BROADCAST_REPLY"))
        return;

    std::string text, caption;
    int timeout, flags;
    UnpackMessageData(fields.Text("DATA"), &text, &caption, &timeout, &flags);
    // One request addresses one department; a comma is part of its name.
    std::vector<std::string> departments(1, fields.Text("DEPT"));

    int result = BROADCAST_ACCEPTED;
    if (schedule.Timing == 0) {
        if (!OnScheduledMessage(uniqueId, text.c_str(), caption.c_str(), timeout, flags, departments, op, user, appType,
                                broadcastFlags, &id))
            result = BROADCAST_NOT_STORED;
    } else if (!m_scheduler) {
        TracePrintf("Notification scheduler NOT READY!!!\n");
        ReportGatewayEvent(1040);
        result = BROADCAST_SCHEDULER_NOT_READY;
    } else if (m_database->AddScheduledMessage(uniqueId, text.c_str(), caption.c_str(), timeout, flags, departments,
                                               appType, op, user, broadcastFlags, schedule, &id)) {
        m_scheduler->Add(id);
    } else {
        result = BROADCAST_NOT_STORED;
    }
    SendMessageBody(record, "CMD=BROADCAST_REPLY\nRESULT=%d\nID=%d\n", result, id);
}

void CNyxGateway::ProcessMessageReceived(HBUF* body, CNodeConnection* record)
{
    QueueRecipientReport(body, record, &CDatabase::QueueReceipt);
}

void CNyxGateway::ProcessMessageAck(HBUF* body, CNodeConnection* record)
{
    QueueRecipientReport(body, record, &CDatabase::QueueAcknowledgement);
}

void CNyxGateway::QueueRecipientReport(HBUF* body, CNodeConnection* record,
                                       void (CDatabase::*queue)(int, const CNyxClient&, int, const char*))
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    // Reports come from agents only: a connection without a client node is ignored.
    CNyxClient* client = AsClient(record->GetNode());
    if (!client)
        return;
    // Queued: the i/o thread relays sessions too and must not wait for a commit.
    (m_database->*queue)(fields.Int("ID"), *client, fields.Int("UF"), fields.Text("UN"));
}

void CNyxGateway::ProcessUserStatus(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    const char* departments = fields.Text("DEPT");
    // Only an attached client may name departments: anyone else could fill the browse lists.
    CNyxClient* client = AsClient(record->GetNode());
    if (!client)
        return;
    {
        CRefObjLock lock(this);
        client->SetUserName(fields.Text("USER"));
        client->SetDepartments(departments);
        RaiseClientUpdated(record->GetNetworkConnection(), client);
    }
    m_dept_manager->Add(departments, fields.Int("APPTYPE", APPTYPE_CLIENT));
}
