#include "RelayBatch.h"

#include "GatewayReply.h"
#include "NodeConnection.h"
#include "NyxGateway.h"

RelayBatch::RelayBatch(CNyxGateway* gateway) : m_gateway(gateway), m_message(NULL)
{
}

RelayBatch::~RelayBatch()
{
    Send();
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
