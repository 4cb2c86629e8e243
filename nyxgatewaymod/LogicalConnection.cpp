/*
 * Keeps one session's two ends, its state and its times, and reports activation and deactivation
 * to the owner. Link takes a reference on each node and enters the session into the node's map;
 * Unlink undoes both. When an end's connection closes, the session is deactivated, that end is
 * dropped and the owner is asked to close the session by its id.
 */
#include "LogicalConnection.h"

#include "NyxGateway.h"
#include "FileTimeUtil.h"
#include "NyxNode.h"
#include "zorbassert.h"

// Advanced only on the i/o thread under the gateway lock; 0 is never an id.
static unsigned s_last_session_id = 0;

static unsigned NewSessionId()
{
    // After 4294967295 the counter wraps to 0, and the second step makes the id 1.
    if (++s_last_session_id == 0)
        ++s_last_session_id;
    return s_last_session_id;
}

CLogicalConnection::CLogicalConnection(const char* keyId, const char* controlName, const char* clientAddress,
                                       const char* userName, CNyxGateway* owner)
    : m_id(NewSessionId()),
      m_client(NULL),
      m_control(NULL),
      m_owner(owner),
      m_active(false),
      m_connection_state(IDLE),
      m_control_name(controlName ? controlName : ""),
      m_client_address(clientAddress ? clientAddress : ""),
      m_start_time(0),
      m_end_time(0),
      m_key_id(keyId ? keyId : ""),
      m_user_name(userName ? userName : "")
{
}

CLogicalConnection::~CLogicalConnection()
{
    // Both ends hold a reference while linked, so a session is only deleted unlinked.
    if (m_client)
        m_client->Release();
    if (m_control)
        m_control->Release();
}

void CLogicalConnection::Link(CNyxNode* client, CNyxNode* control)
{
    // The state never returns to IDLE, so a session is linked once and not reused after Unlink.
    ZORB_ASSERT_TEXT(m_connection_state == IDLE, "m_connection_state == IDLE");
    ZORB_ASSERT_TEXT(m_client == NULL, "m_client == NULL");
    ZORB_ASSERT_TEXT(m_control == NULL, "m_control == NULL");
    m_connection_state = CONNECTING;
    client->AddRef();
    m_client = client;
    client->AddLogicalConnection(m_id, this);
    control->AddRef();
    m_control = control;
    control->AddLogicalConnection(m_id, this);
}

void CLogicalConnection::DropEnd(CNyxNode*& end, unsigned id, bool leaveMap)
{
    if (!end)
        return;
    CNyxNode* node = end;
    // Cleared before the calls on the node, so code they reach finds this end already gone; the
    // reference held in node keeps it valid until the Release.
    end = NULL;
    if (!leaveMap)
        node->RemoveLogicalConnection(id);
    node->Release();
}

void CLogicalConnection::Unlink()
{
    // The ends' maps hold references on this session: keep it alive until both are out.
    AddRef();
    // Before the ends are dropped, so the owner's event can still read the client's name. A
    // session that was never activated passes through without an event and stays CONNECTING.
    SetActive(false);
    DropEnd(m_client, m_id, false);
    DropEnd(m_control, m_id, false);
    Release();
}

void CLogicalConnection::SetActive(bool on)
{
    if (m_active == on)
        return;
    if (on) {
        m_start_time = GetUtcFileTimeNow();
        // The owner is called with the time already set but the state and IsActive still the old
        // ones.
        if (m_owner)
            m_owner->OnLogicalConnectionActivated(this);
        m_connection_state = CONNECTED;
    } else {
        m_end_time = GetUtcFileTimeNow();
        if (m_owner)
            m_owner->OnLogicalConnectionDeactivated(this);
        m_connection_state = DISCONNECTED;
    }
    m_active = on;
}

void CLogicalConnection::OnClientClosed()
{
    // Dropping the end and the owner's teardown may release the other references; this one keeps
    // the object valid to the last line.
    AddRef();
    SetActive(false);
    DropEnd(m_client, m_id, true);
    if (m_owner)
        m_owner->CloseLogicalConnection(m_id);
    Release();
}

void CLogicalConnection::OnControlClosed()
{
    // The same steps as for the client, with the client end left for the owner's teardown.
    AddRef();
    SetActive(false);
    DropEnd(m_control, m_id, true);
    if (m_owner)
        m_owner->CloseLogicalConnection(m_id);
    Release();
}

std::string CLogicalConnection::GetClientName() const
{
    CNyxClient* client = AsClient(m_client);
    return client ? client->GetClientName() : std::string();
}

DWORD CLogicalConnection::GetDurationMs() const
{
    if (m_start_time == 0)
        return 0;
    ULONGLONG end = m_end_time ? m_end_time : GetUtcFileTimeNow();
    // File times count 100 ns units, so a difference of 25000000 gives 2500 ms. A clock set back
    // before the start gives 0, not a huge unsigned difference.
    return end > m_start_time ? (DWORD)((end - m_start_time) / 10000) : 0;
}

CNyxNode* CLogicalConnection::FindNode(CNetworkConnection* connection) const
{
    // Without this check null would match a node that has no connection.
    if (!connection)
        return NULL;
    if (m_client && m_client->GetNetworkConnection() == connection)
        return m_client;
    if (m_control && m_control->GetNetworkConnection() == connection)
        return m_control;
    return NULL;
}

CNyxNode* CLogicalConnection::GetOtherEnd(CNyxNode* node) const
{
    // The null test matters once an end is dropped: a null node would equal the empty m_client and
    // return the control.
    if (node && node == m_client)
        return m_control;
    if (node && node == m_control)
        return m_client;
    return NULL;
}
