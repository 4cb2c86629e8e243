// Relaying session data between the two ends of a session.
#include "NyxGateway.h"

bool CNyxGateway::ProcessNCData(HBUF* body, CNodeConnection* record)
{
    return true;
}

bool CNyxGateway::ProcessNCDataBody(const char* body, int length, CNodeConnection* record)
{
    return true;
}
