#include "NyxNode.h"

#include "NetworkConnection.h"

CNyxNode::CNyxNode(CNetworkConnection* connection) : m_connection(connection)
{
    if (m_connection)
        m_connection->AddRef();
}

CNyxNode::~CNyxNode()
{
    if (m_connection)
        m_connection->Release();
}

void CNyxNode::CloseAllConnections()
{
    // Sessions are linked to nodes by the relay verbs; a node without them has nothing to end.
}
