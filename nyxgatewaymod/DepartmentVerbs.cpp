// Departments and published services.
#include "NyxGateway.h"

void CNyxGateway::ProcessPublishService(HBUF* body, CNodeConnection* record)
{
}

