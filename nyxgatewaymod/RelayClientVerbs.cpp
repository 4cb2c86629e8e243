// Verbs of remote-control clients and agents: attaching, state, sessions' replies and ends.
#include "NyxGateway.h"

// The receive that carried the poll has already refreshed the record's activity tick.
void CNyxGateway::ProcessPoll(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessOpen(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessClose(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessStatus(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessConnectReply(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessHangup(HBUF* body, CNodeConnection* record)
{
}
