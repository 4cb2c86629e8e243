// Accepting, finding and closing the gateway's connections, and the periodic walks over them.
#include "NyxGateway.h"

#include "EventManager.h"
#include "GatewayConnectionInfo.h"
#include "LogicalConnection.h"
#include "ServiceManager.h"
#include "NyxNode.h"
#include "TraceClient.h"
#include "zorbassert.h"

// Takes connections from accept to release around one table that maps a connection's handle to its
// record. A new connection enters the table before its first receive is posted, and finished
// receives lead back to PostReceive through the framing code. Closing takes the record out under
// the gateway lock first, then does the release work on a record no lookup can find any more. The
// heartbeat and configuration walks run over a referenced snapshot, so a connection may close
// while they send.
void CNyxGateway::AcceptConnection(SOCKET listener)
{
    SOCKET s = accept(listener, NULL, NULL);
    if (s == INVALID_SOCKET)
        return;
    // An accepted socket inherits the listener's event selection and non-blocking mode;
    // overlapped i/o on the port needs neither.
    WSAEventSelect(s, NULL, 0);
    // The event selection must be cleared first: while one is active, Winsock refuses to make the
    // socket blocking again and fails with WSAEINVAL.
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);

    CRefObjLock lock(this);
    CNetworkConnection* connection = new CNetworkConnection(s);
    if (!connection->IsUsable()) {
        TracePrintf("CNyxGateway::AcceptConnection - setsockopt failed (%d)\n", WSAGetLastError());
        connection->Release();
        return;
    }
    if (!connection->BindToCompletionPort(m_completion_port)) {
        connection->Release();
        return;
    }
    ZORB_ASSERT_TEXT(m_node_connections.Find(connection->GetHandle()) == NULL,
                     "m_node_connections.find( (DWORD)network_connection ) == m_node_connections.end()");
    CNodeConnection* record = new CNodeConnection(connection);
    // Must precede the receive: its completion may run on another thread, and ProcessReceivedData
    // terminates a connection it cannot find here.
    m_node_connections.Insert(connection->GetHandle(), record);
    GWBUF* buffer = new GWBUF(GATEWAY_BUFFER_SIZE, record);
    if (!PostReceive(buffer)) {
        CloseNodeConnection(connection);
        delete buffer;
    }
}

// The count goes up before the call, since the completion that lowers it may run before Receive
// returns; a failed call gets no completion, so it is lowered here and the buffer stays with the
// caller.
bool CNyxGateway::PostReceive(GWBUF* buffer)
{
    // One byte stays free for the terminator OnAsyncReceive writes: with size 1000 and 200 bytes
    // held, 799 may arrive, and the zero then lands at index 999. A full buffer must not get here,
    // as a negative result would wrap to a huge DWORD.
    DWORD freeSpace = (DWORD)(buffer->size - buffer->datalen - 1);
    InterlockedIncrement(&m_posted_io);
    if (buffer->owner->GetNetworkConnection()->Receive(buffer->data + buffer->datalen, freeSpace, this, buffer))
        return true;
    InterlockedDecrement(&m_posted_io);
    return false;
}

// Lookup and AddRef share one lock, so a close on another thread cannot free the record in
// between. The caller must release what it gets; null means the connection is already out of the
// table.
CNodeConnection* CNyxGateway::FindNodeConnection(CNetworkConnection* connection)
{
    CRefObjLock lock(this);
    if (!connection)
        return NULL;
    CNodeConnection* record = m_node_connections.Find(connection->GetHandle());
    if (record)
        record->AddRef();
    return record;
}

void CNyxGateway::GetNodeConnectionList(CNodeConnectionList& list)
{
    CRefObjLock lock(this);
    for (auto& entry : m_node_connections) {
        entry.second->AddRef();
        list.push_back(entry.second);
    }
}

void CNyxGateway::CloseNodeConnection(CNetworkConnection* connection)
{
    CNodeConnection* record;
    {
        CRefObjLock lock(this);
        // Out of the map before the release work: a drained request that fails to send
        // closes this same connection again, which must then find nothing.
        record = connection ? m_node_connections.Remove(connection->GetHandle()) : NULL;
        if (!record)
            return;
    }
    // Without the lock: the release replays the requests parked for this connection.
    ReleaseNode(record);
    // This is the table's own reference, handed over by Remove, and it goes last because
    // ReleaseNode still uses the record.
    record->Release();
}

// Closes the connection but leaves its record in the table; a later CloseNodeConnection still has
// to remove it.
void CNyxGateway::Terminate(CNodeConnection* record)
{
    CRefObjLock lock(this);
    if (record->GetNode())
        record->GetNode()->CloseAllConnections();
    record->GetNetworkConnection()->Close();
}

// Expects a record already out of the table. The connection is closed before its parked requests
// are replayed, and the disconnected event comes last, while the record still gives access to its
// client.
void CNyxGateway::ReleaseNode(CNodeConnection* record)
{
    Terminate(record);
    DiscardUploads(record);
    ProcessDeferredMessages(record->GetNetworkConnection());
    if (record->GetNode()) {
        CRefObjLock lock(this);
        m_service_manager->RemoveAll(record->GetNode());
    }
    if (CNyxClient* client = AsClient(record->GetNode()))
        RaiseClientDisconnected(record->GetNetworkConnection(), client);
}

void CNyxGateway::EndAllSessions()
{
    {
        CRefObjLock lock(this);
        for (auto& entry : m_logical_connections) {
            entry.second->Unlink();
            entry.second->Release();
        }
        m_logical_connections.clear();
    }
    CRefObjLock lock(this);
    if (m_event_manager)
        m_event_manager->Send(EV_GW_ALL_CONTROLS_DISCONNECTED, NULL);
}

// Records are collected under the lock and released without it. With keepSessions, of three
// connections whose nodes have two sessions, no session and no node at all, the first stays and
// the other two close.
void CNyxGateway::CloseAllConnections(bool keepSessions)
{
    if (!keepSessions)
        EndAllSessions();
    std::vector<CNodeConnection*> closing;
    {
        CRefObjLock lock(this);
        for (NodeConnectionTable::iterator it = m_node_connections.begin(); it != m_node_connections.end();) {
            CNyxNode* node = it->second->GetNode();
            if (keepSessions && node && node->GetLogicalConnectionCount() > 0) {
                ++it;
                continue;
            }
            closing.push_back(it->second);
            it = m_node_connections.Erase(it);
        }
    }
    for (CNodeConnection* record : closing) {
        ReleaseNode(record);
        record->Release();
    }
}

void CNyxGateway::CloseIdleConnectionsOnStandby()
{
    // Nothing is closed in this call: the control code travels to the port in the packet's byte
    // count, with a zero key and no OVERLAPPED.
    if (!IsActive())
        PostQueuedCompletionStatus(m_completion_port, CTRL_CLOSE_IDLE_CONNECTIONS, 0, NULL);
}

void CNyxGateway::CheckHeartbeats()
{
    DWORD defaultInterval;
    DiscardExpiredUploads();
    CNodeConnectionList list;
    {
        CRefObjLock lock(this);
        defaultInterval = (DWORD)m_heartbeat_timeout * 1000;
    }
    GetNodeConnectionList(list);
    for (CNodeConnection* record : list) {
        DWORD interval = record->GetHeartbeatInterval() ? record->GetHeartbeatInterval() : defaultInterval;
        // A connection still busy sending is not idle, and more would only queue behind.
        if (record->GetNetworkConnection()->GetPendingSendCount() > 0)
            continue;
        // Unsigned subtraction survives the tick counter's wrap: last activity at 0xFFFFFF00 and
        // now 0x100 gives 0x200, or 512 ms.
        if (GetTickCount() - record->GetLastActivity() >= interval) {
            SendHeartbeat(record);
            Sleep(0);
        }
    }
}

void CNyxGateway::BroadcastConfigUpdate()
{
    CNodeConnectionList list;
    GetNodeConnectionList(list);
    for (CNodeConnection* record : list) {
        if (AsClient(record->GetNode())) {
            SendConfigUpdate(record);
            Sleep(0);
        }
    }
}
