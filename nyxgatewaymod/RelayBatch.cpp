#include "RelayBatch.h"

#include "GatewayReply.h"
#include "NodeConnection.h"
#include "NyxGateway.h"

static thread_local RelayBatch* t_current = NULL;

RelayBatch::RelayBatch(CNyxGateway* gateway) : m_gateway(gateway), m_outer(t_current), m_message(NULL)
{
    if (m_outer)
        m_outer->Send();
    t_current = this;
}

RelayBatch::~RelayBatch()
{
    Send();
    t_current = m_outer;
}

RelayBatch* RelayBatch::Current()
{
    return t_current;
}

void RelayBatch::SendCurrent()
{
    if (t_current)
        t_current->Send();
}

bool RelayBatch::HoldsFor(CNetworkConnection* connection) const
{
    return m_message && m_message->owner->GetNetworkConnection() == connection;
}

void RelayBatch::Add(GatewayReply& message)
{
    GWBUF* piece = message.Finish();
    if (m_message && (m_message->owner->GetNetworkConnection() != piece->owner->GetNetworkConnection() ||
                      m_message->datalen + piece->datalen > GATEWAY_STREAM_BUFFER_SIZE))
        Send();
    if (!m_message) {
        m_message = piece;
        return;
    }
    HttpBufferAppend(m_message, piece->data);
    delete piece;
}

void RelayBatch::Send()
{
    // Out of the batch before the send: a failed send closes connections, whose own sends
    // come back here and must find the batch empty.
    GWBUF* message = m_message;
    m_message = NULL;
    if (message)
        m_gateway->Send(message);
}
