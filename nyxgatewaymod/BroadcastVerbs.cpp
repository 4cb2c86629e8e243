// Notification verbs: broadcast, receipt, acknowledgement and user status.
#include "NyxGateway.h"

void CNyxGateway::ProcessBroadcast(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessMessageReceived(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessMessageAck(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessUserStatus(HBUF* body, CNodeConnection* record)
{
}

