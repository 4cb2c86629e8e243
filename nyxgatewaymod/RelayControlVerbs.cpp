// Verbs of remote-control controls: browsing, connecting, client status and domains.
#include "NyxGateway.h"

// Takes no line from the body and leaves the record as it was.
void CNyxGateway::ProcessCtlBrowse(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessCtlConnect(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessCtlCancelConnect(HBUF* body, CNodeConnection* record)
{
}

// No status is looked up and no reply is built here.
void CNyxGateway::ProcessCtlClientStatus(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessAddDomain(HBUF* body, CNodeConnection* record)
{
}

// Has no effect, like its adding counterpart.
void CNyxGateway::ProcessRemoveDomain(HBUF* body, CNodeConnection* record)
{
}

