#include "LogicalConnection.h"

#include "NyxNode.h"

// Advanced only on the i/o thread under the gateway lock; 0 is never an id.
static unsigned s_next_session_id = 0;

static unsigned NewSessionId()
{
    if (++s_next_session_id == 0)
        ++s_next_session_id;
    return s_next_session_id;
}

CLogicalConnection::CLogicalConnection(const char* keyId, const char* controlName, const char* clientAddress,
                                       const char* userName, CNyxGateway* owner)
    : m_id(NewSessionId()), m_client(NULL), m_control(NULL), m_owner(owner), m_active(false),
      m_connection_state(IDLE), m_control_name(controlName ? controlName : ""),
      m_client_address(clientAddress ? clientAddress : ""), m_start_time(0), m_end_time(0),
      m_key_id(keyId ? keyId : ""), m_user_name(userName ? userName : "")
{
}

CLogicalConnection::~CLogicalConnection()
{
    Unlink();
}

void CLogicalConnection::Unlink()
{
    if (m_client) {
        m_client->Release();
        m_client = NULL;
    }
    if (m_control) {
        m_control->Release();
        m_control = NULL;
    }
}
