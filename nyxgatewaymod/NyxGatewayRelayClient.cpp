// Verbs of remote-control clients and agents: attaching, state, sessions' replies and ends,
// and the one place where a session is torn down.
#include "NyxGateway.h"

#include "DeptManager.h"
#include "GatewayEvents.h"
#include "GatewayKeys.h"
#include "LogicalConnection.h"
#include "NyxNode.h"
#include "TraceClient.h"
#include "VerbFields.h"
#include "zorbassert.h"

// The heartbeat interval in milliseconds that a client's own CMPI asks for; 0 keeps the
// gateway default, and a value whose milliseconds would overflow is clamped.
static DWORD ClientHeartbeatInterval(int cmpi)
{
    // A negative value is treated like 0, so it never reaches the cast below, where it would
    // become a huge unsigned interval.
    if (cmpi <= 0)
        return 0;
    // CMPI counts seconds, so 30 becomes 30000. The clamp has to come before the multiplication,
    // because clamping the product would be too late to stop the overflow.
    return (DWORD)ClampCmpi(cmpi) * 1000;
}

// First step of the verb handlers. On false the connection has already been traced and passed to
// Terminate, so the caller must return at once and send nothing. traceName is only a prefix for
// the trace line and may be null.
bool CNyxGateway::ReadVerbFields(HBUF* body, CNodeConnection* record, VerbFields& fields, const char* traceName)
{
    if (fields.Read(body))
        return true;
    TracePrintf("%smalformed packet from %s\n", traceName ? traceName : "",
                record->GetNetworkConnection()->GetPeerAddress().c_str());
    Terminate(record);
    return false;
}

// Takes the lower of the two packed versions: a request at or above the gateway's own version gets
// the gateway's, and a lower one is kept. The result is stored in the node and later decides which
// form of session data that end is sent.
uint32_t CNyxGateway::NegotiateVersion(const char* requested) const
{
    uint32_t version = ParseVersionString(requested);
    return version >= m_my_protocol_version ? m_my_protocol_version : version;
}

// The receive that carried the poll has already refreshed the record's activity tick.
void CNyxGateway::ProcessPoll(HBUF*, CNodeConnection*)
{
}

// Checks run from the key to an existing node to the application type, and a client node is
// created only when all have passed. A refused key or type is answered with RESULT=-1 and the
// connection is ended, while a repeated OPEN is ignored without a reply.
void CNyxGateway::ProcessOpen(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    const char* clientVersion = fields.Text("CLIENT_VERSION");
    int maxPacket = fields.Int("MAXPACKET", 928);
    std::string clientName = UpperCase(fields.Text("CLIENT_NAME"));
    const char* clientAddress = fields.Text("CLIENT_ADDR");
    const char* hostName = fields.Text("HOSTNAME");
    const char* key = fields.Text("GSK");
    int cmpi = fields.Int("CMPI", 0);
    int appType = fields.Int("APPTYPE", APPTYPE_CLIENT);
    const char* departments = fields.Text("DEPT");
    // Clients that know no MAC address send a placeholder after the real one, or before it.
    std::string mac;
    std::vector<const char*> macs = fields.All("MACADDRESS");
    for (size_t i = 0; i < macs.size(); ++i)
        if (i == 0 || !IsIgnoredMacAddress(macs[i]))
            mac = macs[i];
    // A client that sends no PROTOCOL_VER is taken to speak 1.0.
    uint32_t version = NegotiateVersion(fields.Text("PROTOCOL_VER", "1.0"));
    std::string peer = record->GetNetworkConnection()->GetPeerAddress();

    // The key is tested before the check for an attached node, so even a repeated OPEN ends the
    // connection when its key is refused. The reply has to be sent before Terminate.
    if (!m_keys->Check(key)) {
        TracePrintf("Security check failed.\nTerminating CLIENT connection from %s (CLIENT_NAME=%s CLIENT_ADDR=%s)\n",
                    peer.c_str(), clientName.c_str(), clientAddress);
        SendOpenReply(record, maxPacket, -1, 1);
        ReportGatewayEvent(1011, clientName.c_str(), clientAddress, peer.c_str());
        Terminate(record);
        return;
    }
    // The node may also be a control that a CONNECT attached earlier. Either way it stays as it
    // is, and none of the new fields are stored.
    if (CNyxNode* attached = record->GetNode()) {
        TracePrintf("Client %s (%s)is already attached to this connection ignoring OPEN from %s (%s) "
                    "[clientver: %s]\n",
                    attached->GetDisplayName().c_str(), attached->GetAddress().c_str(), clientName.c_str(),
                    clientAddress, clientVersion);
        return;
    }
    if (appType != APPTYPE_CLIENT && appType != APPTYPE_AGENT) {
        TracePrintf("Unsupported APPTYPE (0x%x).\nTerminating CLIENT connection from %s (CLIENT_NAME=%s "
                    "CLIENT_ADDR=%s)\n",
                    (unsigned)appType, peer.c_str(), clientName.c_str(), clientAddress);
        SendOpenReply(record, maxPacket, -1, 7);
        ReportGatewayEvent(1032, (unsigned)appType, clientName.c_str(), clientAddress, peer.c_str());
        Terminate(record);
        return;
    }
    // Searches over the connections take this same lock. Holding it from here to the end keeps
    // them from finding a client whose name, address and key are not yet set.
    CRefObjLock lock(this);
    ZORB_ASSERT_TEXT(NULL == record->GetNode(), "NULL == pNC->node");
    CNyxClient* client = new CNyxClient(record->GetNetworkConnection(), appType, departments);
    record->SetNode(client);
    // Gives up the creating reference. The lines below go on using client, which relies on the
    // reference the record holds after SetNode.
    client->Release();
    record->SetHeartbeatInterval(ClientHeartbeatInterval(cmpi));
    client->SetAttributes(clientVersion, clientName.c_str(), clientAddress, hostName, mac.c_str(), maxPacket, key,
                          version);
    client->SetChatId(fields.Text("CHATID"));
    static const char* const ATTRIBUTES[] = {"A1", "A2", "A3", "A4"};
    // Attribute numbers start at 1 and the array at 0, so attribute 3 is read from index 2, the
    // field "A3".
    for (int number = 1; number <= 4; ++number)
        client->SetAttribute(number, fields.Text(ATTRIBUTES[number - 1]));
    m_dept_manager->Add(departments, appType);
    RaiseClientConnected(record->GetNetworkConnection(), client);
    // Sent after the node is attached, because the PROTOCOL_VER line of the reply is taken from
    // the record's node.
    SendOpenReply(record, maxPacket, 0, 0);
}

// Ends the client's sessions but detaches no node and closes no connection itself. For a node that
// is not a client nothing happens.
void CNyxGateway::ProcessClose(HBUF*, CNodeConnection* record)
{
    CRefObjLock lock(this);
    if (CNyxClient* client = AsClient(record->GetNode()))
        client->CloseAllConnections();
}

// The node is tested before the body is read, so a malformed STATUS from a connection without a
// client is dropped and does not end that connection.
void CNyxGateway::ProcessStatus(HBUF* body, CNodeConnection* record)
{
    CNyxClient* client = AsClient(record->GetNode());
    if (!client)
        return;
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    CRefObjLock lock(this);
    // A field that is absent leaves the stored value alone, whereas REQUESTING_HELP=0 clears the
    // flag. That is why Has is asked before Int.
    if (fields.Has("REQUESTING_HELP"))
        client->SetRequestingHelp(fields.Int("REQUESTING_HELP") != 0);
    if (fields.Has("USERNAME"))
        client->SetUserName(fields.Text("USERNAME"));
}

// Second half of the connect that ProcessCtlConnect began: the client's answer is passed on to the
// control, and the session becomes active only once that send has succeeded.
void CNyxGateway::ProcessConnectReply(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    unsigned id = fields.Unsigned("CONNECTION_ID", 0);
    int result = fields.Int("RESULT", 0);
    const char* clientName = fields.Text("CLIENT_NAME");
    CRefObjLock lock(this);
    if (id == 0) {
        TracePrintf("CONNECT_REPLY - invalid connection id (%u)\n", id);
        return;
    }
    std::map<unsigned, CLogicalConnection*>::iterator it = m_logical_connections.find(id);
    if (it == m_logical_connections.end()) {
        TracePrintf("CONNECT_REPLY - object state missing for connection_id: %u. Sending HANGUP\n", id);
        // The session can be gone because the control cancelled before the client answered. The
        // HANGUP tells the client to drop its side too.
        SendHangup(record, id);
        return;
    }
    CLogicalConnection* session = it->second;
    // Only the client of this session may answer for it. A reply with the same id from another
    // connection is ignored and the session stays as it was.
    if (!session->GetClient() || session->GetClient()->GetNetworkConnection() != record->GetNetworkConnection())
        return;
    // FindNodeConnection hands out a reference, so each record it returns is released after use.
    // It stays null when the session has no control or the control's connection is gone, which
    // counts as a failed send.
    CNodeConnection* controlRecord =
        session->GetControl() ? FindNodeConnection(session->GetControl()->GetNetworkConnection()) : NULL;
    bool sent = controlRecord && SendConnectReply(controlRecord, id, result, clientName, 0);
    if (controlRecord)
        controlRecord->Release();
    if (sent) {
        session->SetActive(true);
        return;
    }
    TracePrintf("CONNECT_REPLY - send failed. Terminating logical connection %u\n", id);
    // The lock is already held here and CloseLogicalConnection takes it again, so it must allow
    // nested use by one thread.
    CloseLogicalConnection(id);
}

// One end has ended the session. The sender gets its ACK before the body is read, so also for an
// unknown id, and the other end is then sent a HANGUP.
void CNyxGateway::ProcessHangup(HBUF* body, CNodeConnection* record)
{
    SendAck(record);
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    unsigned id = fields.Unsigned("CONNECTION_ID", 0);
    CRefObjLock lock(this);
    std::map<unsigned, CLogicalConnection*>::iterator it;
    if (id == 0) {
        TracePrintf("HANGUP - invalid connection id (%u)\n", id);
    } else if ((it = m_logical_connections.find(id)) == m_logical_connections.end()) {
        TracePrintf("HANGUP - object not found for connection %u\n", id);
    } else if (CNyxNode* sender = it->second->FindNode(record->GetNetworkConnection())) {
        // Reached only when the sender is one of the session's two ends. A HANGUP from any other
        // connection leaves the session in place.
        CLogicalConnection* session = it->second;
        // Out of the map before anything is sent: a failed send tears down connections,
        // which must not find this session half-ended.
        m_logical_connections.erase(it);
        session->SetActive(false);
        if (CNyxNode* other = session->GetOtherEnd(sender)) {
            if (CNodeConnection* otherRecord = FindNodeConnection(other->GetNetworkConnection())) {
                SendHangup(otherRecord, id);
                otherRecord->Release();
            }
        }
        session->Unlink();
        // Erasing the map entry did not release the session, so the reference the map stood for is
        // given up here, after the ends are unlinked.
        session->Release();
    }
    CloseIdleConnectionsOnStandby();
}

// Ends a session on the gateway's side and tells both ends, unlike ProcessHangup, where the sender
// knows already. An id that is 0 or no longer in the map is only traced, so a second call for the
// same session does no harm.
void CNyxGateway::CloseLogicalConnection(unsigned id)
{
    CRefObjLock lock(this);
    std::map<unsigned, CLogicalConnection*>::iterator it;
    if (id == 0) {
        TracePrintf("CNyxGateway::CloseLogicalConnection - invalid connection id (%u)\n", id);
    } else if ((it = m_logical_connections.find(id)) == m_logical_connections.end()) {
        TracePrintf("CNyxGateway::CloseLogicalConnection - object not found for connection %u\n", id);
    } else {
        CLogicalConnection* session = it->second;
        // Erased before the sends, so that a nested call for this id during a failed send finds
        // nothing and cannot release the session twice.
        m_logical_connections.erase(it);
        if (CNyxNode* client = session->GetClient()) {
            if (CNodeConnection* clientRecord = FindNodeConnection(client->GetNetworkConnection())) {
                SendHangup(clientRecord, id);
                clientRecord->Release();
            }
        }
        if (CNyxNode* control = session->GetControl()) {
            if (CNodeConnection* controlRecord = FindNodeConnection(control->GetNetworkConnection())) {
                // A control whose connect is still unanswered has had only an ACK, which carries
                // no id. It is therefore sent a failed CONNECT_REPLY with id 0 and result 6, not a
                // HANGUP for an id it has never seen.
                if (session->GetState() == CLogicalConnection::CONNECTING)
                    SendConnectReply(controlRecord, 0, 6, "", 0);
                else
                    SendHangup(controlRecord, id);
                controlRecord->Release();
            }
        }
        session->Unlink();
        session->Release();
    }
    CloseIdleConnectionsOnStandby();
}
