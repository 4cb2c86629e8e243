// RelayBatch: the session data that one pass over a receive buffer relays to one
// connection, gathered into one send. A peer that streams session data delivers several
// NC_DATA in one receive; the bytes on the wire stay the same, but one send takes the
// place of several, and under Wine each send and its completion cost calls to the server.
//
// A pass over a receive buffer makes one and hands it to the relay; the pass sends it
// before anything else it does reaches the wire (a reply, a close), so the messages to a
// connection leave in the order they were made.
#pragma once

struct GWBUF;
class CNetworkConnection;
class CNyxGateway;
class GatewayReply;

class RelayBatch {
public:
    explicit RelayBatch(CNyxGateway* gateway);
    // Sends what it holds.
    ~RelayBatch();

    // Takes the message; a message for another connection sends the batch first.
    void Add(GatewayReply& message);
    // Whether the batch holds messages for the connection (one send to come).
    bool HoldsFor(CNetworkConnection* connection) const;
    void Send();

private:
    RelayBatch(const RelayBatch&) = delete;
    RelayBatch& operator=(const RelayBatch&) = delete;

    CNyxGateway* m_gateway;
    GWBUF* m_message;  // null while empty
};
