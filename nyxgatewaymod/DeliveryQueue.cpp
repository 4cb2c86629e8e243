// Delivery of queued notifications to agents.
#include "NyxGateway.h"

void CNyxGateway::DeliverQueuedNotification()
{
}
