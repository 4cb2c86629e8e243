// Operator verbs.
#include "NyxGateway.h"

// Returns at once, with the body unread and nothing answered.
void CNyxGateway::ProcessValidateOperator(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessAddOperator(HBUF* body, CNodeConnection* record)
{
}

