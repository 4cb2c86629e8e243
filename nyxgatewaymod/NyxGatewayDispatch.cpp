// The verb dispatcher and the parking of requests for busy peers.
#include "NyxGateway.h"

#include <string.h>

#include "GatewayEvents.h"
#include "NyxNode.h"
#include "RelayBatch.h"
#include "TraceClient.h"
#include "zorbassert.h"

typedef void (CNyxGateway::*VerbHandler)(HBUF* body, CNodeConnection* record);

struct VerbEntry {
    const char* verb;
    VerbHandler handler;
};

// Compared in this order; NC_DATA comes first and is handled apart for its result.
// clang-format off
static const VerbEntry VERB_TABLE[] = {
    {"POLL", &CNyxGateway::ProcessPoll},
    {"OPEN", &CNyxGateway::ProcessOpen},
    {"CLOSE", &CNyxGateway::ProcessClose},
    {"STATUS", &CNyxGateway::ProcessStatus},
    {"CTL_BROWSE", &CNyxGateway::ProcessCtlBrowse},
    {"CTL_CONNECT", &CNyxGateway::ProcessCtlConnect},
    {"CTL_CANCEL_CONNECT", &CNyxGateway::ProcessCtlCancelConnect},
    {"CONNECT_REPLY", &CNyxGateway::ProcessConnectReply},
    {"HANGUP", &CNyxGateway::ProcessHangup},
    {"CTL_CLIENT_STATUS", &CNyxGateway::ProcessCtlClientStatus},
    {"ADDDOMAIN", &CNyxGateway::ProcessAddDomain},
    {"REMOVEDOMAIN", &CNyxGateway::ProcessRemoveDomain},
    {"PUBLISHSERVICE", &CNyxGateway::ProcessPublishService},
    {"BROADCAST", &CNyxGateway::ProcessBroadcast},
    {"MESSAGERECEIVED", &CNyxGateway::ProcessMessageReceived},
    {"MESSAGEACK", &CNyxGateway::ProcessMessageAck},
    {"GETMESSAGELIST", &CNyxGateway::ProcessGetMessageList},
    {"GETRECIPIENTLIST", &CNyxGateway::ProcessGetRecipientList},
    {"GETMESSAGECOUNTERS", &CNyxGateway::ProcessGetMessageCounters},
    {"VALIDATEOPERATOR", &CNyxGateway::ProcessValidateOperator},
    {"REMOVESCHEDULEDMESSAGE", &CNyxGateway::ProcessRemoveScheduledMessage},
    {"PUTFILE", &CNyxGateway::ProcessPutFile},
    {"PUTFILELINK", &CNyxGateway::ProcessPutFileLink},
    {"GETFILEINFO", &CNyxGateway::ProcessGetFileInfo},
    {"USERSTATUS", &CNyxGateway::ProcessUserStatus},
    {"ADDOPERATOR", &CNyxGateway::ProcessAddOperator},
    {"GETSCHEDULEDMESSAGES", &CNyxGateway::ProcessGetScheduledMessages},
};
// clang-format on

// Verbs are ASCII and matched without regard to case. The C library's comparison is used,
// not lstrcmpiA: that one compares by the locale's collation, which under Wine costs about
// 0.2 us a call, and a receipt's verb is compared with fifteen entries before it is found.
bool CNyxGateway::DispatchCommand(const char* verb, HBUF* body, CNodeConnection* record, RelayBatch& batch)
{
    if (_stricmp(verb, "NC_DATA") == 0)
        return ProcessNCData(body, record, batch);
    // The handlers reply and close: what the pass relayed so far leaves before.
    batch.Send();
    for (const VerbEntry& entry : VERB_TABLE) {
        if (_stricmp(verb, entry.verb) == 0) {
            (this->*entry.handler)(body, record);
            return true;
        }
    }
    char safe[64];
    TracePrintf("CNyxGateway::DispatchCommand - unknown verb %s from %s\n", MakeTraceSafe(verb, safe, sizeof safe),
                record->GetNetworkConnection()->GetPeerAddress().c_str());
    SetCommandResult(COMMAND_UNRECOGNISED);
    return false;
}

void CNyxGateway::DeferMessage(GWBUF* buffer, CNyxNode* target, CNyxNode* source)
{
    TracePrintf("Deferring message processing to %s [src: %s])\n", target->GetName().c_str(),
                source ? source->GetName().c_str() : "");
    CNetworkConnection* connection = target->GetNetworkConnection();
    ZORB_ASSERT_TEXT(connection != NULL, "connection != NULL");
    {
        CRefObjLock lock(this);
        m_deferred[connection->GetHandle()].push_back(buffer);
    }
    Sleep(0);
}

// The requests are replayed one at a time, each taken out under the gateway lock and
// dispatched without it: a verb may reach the scheduler, whose lock comes before ours.
void CNyxGateway::ProcessDeferredMessages(CNetworkConnection* connection)
{
    // A send failure inside a drain releases a record, which would start another drain.
    static thread_local bool draining = false;
    if (draining)
        return;
    draining = true;
    DWORD key = connection->GetHandle();
    for (;;) {
        GWBUF* front = NULL;
        {
            CRefObjLock lock(this);
            DeferredMap::iterator it = m_deferred.find(key);
            if (it == m_deferred.end())
                break;
            if (!it->second.empty() && connection->GetPendingSendCount() <= max_pending_sends) {
                front = it->second.front();
                it->second.pop_front();
            }
            if (it->second.empty())
                m_deferred.erase(it);
        }
        if (!front)
            break;
        ProcessReceivedData(front);
    }
    draining = false;
}
