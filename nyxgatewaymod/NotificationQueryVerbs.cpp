// Notification queries and lists.
#include "NyxGateway.h"

void CNyxGateway::ProcessGetMessageList(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessGetRecipientList(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessGetMessageCounters(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessRemoveScheduledMessage(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessGetScheduledMessages(HBUF* body, CNodeConnection* record)
{
}

