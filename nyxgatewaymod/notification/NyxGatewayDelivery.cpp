// Storing notifications and delivering them, one queued item per control code, to the
// attached nodes of their departments.
#include "NyxGateway.h"

#include "Database.h"
#include "GatewayReply.h"
#include "NyxNode.h"
#include "TraceClient.h"

bool CNyxGateway::OnScheduledMessage(const char* uniqueId, const char* text, const char* caption, int timeout,
                                     int flags, const std::vector<std::string>& departments, const char* op,
                                     const char* user, int appType, int broadcastFlags, int* messageId)
{
    std::string packed = PackMessageData(text, caption, timeout, flags);
    // The history row exists before any node can see the message, so every receipt finds it.
    if (!m_database->AddMessage(uniqueId, text, caption, timeout, flags, departments, appType, op, user, broadcastFlags,
                                messageId)) {
        TracePrintf("CNyxGateway::OnScheduledMessage - the message was not stored and is not sent\n");
        return false;
    }
    QueueNotification(*messageId, packed.c_str(), departments, op, user, appType, broadcastFlags);
    return true;
}

void CNyxGateway::QueueNotification(int messageId, const char* packedText, const std::vector<std::string>& departments,
                                    const char* op, const char* user, int appType, int broadcastFlags)
{
    DeliveryItem item;
    item.MessageID = messageId;
    item.PackedText = packedText ? packedText : "";
    item.Departments = departments;
    item.Operator = op ? op : "";
    item.User = user ? user : "";
    item.AppType = appType;
    item.BroadcastFlags = broadcastFlags;
    CRefObjLock lock(this);
    m_delivery_queue.push_back(item);
    // Each control code delivers one item: an item without its post would hold back every
    // later one by a step.
    if (!PostQueuedCompletionStatus(m_completion_port, CTRL_DELIVER_NOTIFICATIONS, 0, NULL)) {
        TracePrintf("CNyxGateway::QueueNotification - post failed (%lu), message %d dropped\n",
                    (unsigned long)GetLastError(), messageId);
        m_delivery_queue.pop_back();
    }
}

void CNyxGateway::DeliverQueuedNotification()
{
    CRefObjLock lock(this);
    if (m_delivery_queue.empty())
        return;
    DeliveryItem item = m_delivery_queue.front();
    m_delivery_queue.pop_front();
    // A failed send closes its connection, which leaves the map: walk a copy.
    CNodeConnectionList records;
    GetNodeConnectionList(records);
    for (CNodeConnection* record : records) {
        CNyxClient* client = AsClient(record->GetNode());
        if (!client || record->GetNetworkConnection()->IsClosing())
            continue;
        if (item.AppType != APPTYPE_ANY && client->GetAppType() != item.AppType)
            continue;
        // At most one MESSAGE per node, however many of the departments it is in.
        for (const std::string& department : item.Departments) {
            if (client->IsInDepartment(department.c_str())) {
                SendMessageToAgent(record, item.MessageID, item.PackedText.c_str(), item.User.c_str());
                break;
            }
        }
    }
}

bool CNyxGateway::SendMessageToAgent(CNodeConnection* record, int messageId, const char* packedText, const char* sender)
{
    GatewayReply message(record);
    message.Printf("CMD=MESSAGE\nID=%d\nMSG=", messageId);
    // Both texts may be longer than the formatting area: appended whole.
    message.Append(packedText ? packedText : "");
    message.Append("\nSENDER=");
    message.Append(sender ? sender : "");
    message.Append("\n");
    return message.Send(this);
}
