/*
 * Holds one counted reference to the connection, handed over at construction, and one to the node,
 * taken in SetNode; the destructor gives both back.
 */
#include "NodeConnection.h"

#include "NetworkConnection.h"
#include "NyxNode.h"

CNodeConnection::CNodeConnection(CNetworkConnection* connection)
    : m_network_connection(connection), m_node(NULL), m_last_activity(0), m_heartbeat_interval(0)
{
}

CNodeConnection::~CNodeConnection()
{
    if (m_node)
        m_node->Release();
    if (m_network_connection)
        m_network_connection->Release();
}

void CNodeConnection::SetNode(CNyxNode* node)
{
    // A null or a second node is ignored, so the first one stays attached until the record dies.
    if (m_node || !node)
        return;
    node->AddRef();
    m_node = node;
}

void CNodeConnectionList::ReleaseAll()
{
    for (CNodeConnection* record : *this)
        record->Release();
    clear();
}
