// RelayBatch: the session data that one pass over a receive buffer relays to one
// connection, gathered into one send. A peer that streams session data delivers several
// NC_DATA in one receive; the bytes on the wire stay the same, but one send takes the
// place of several, and under Wine each send and its completion cost calls to the server.
//
// One batch is open per thread, for the time a receive buffer is processed. Every other
// send and every close on that thread sends the batch first, so the messages to a
// connection leave in the order they were made.
#pragma once

struct GWBUF;
class CNetworkConnection;
class CNyxGateway;
class GatewayReply;

class RelayBatch {
public:
    // Sends the batch of an enclosing pass first (a nested pass relays after it).
    explicit RelayBatch(CNyxGateway* gateway);
    // Sends what it holds.
    ~RelayBatch();

    // The open batch of this thread, or null.
    static RelayBatch* Current();
    // Sends the open batch of this thread, if there is one.
    static void SendCurrent();

    // Takes the message; a message for another connection sends the batch first.
    void Add(GatewayReply& message);
    // Whether the batch holds messages for the connection (one send to come).
    bool HoldsFor(CNetworkConnection* connection) const;
    void Send();

private:
    RelayBatch(const RelayBatch&) = delete;
    RelayBatch& operator=(const RelayBatch&) = delete;

    CNyxGateway* m_gateway;
    RelayBatch* m_outer;
    GWBUF* m_message;  // null while empty
};
