// CNyxNode: the node (client, control or agent) attached to a gateway connection. This is
// the part of the class the gateway core relies on; the node kinds derive from it.
#pragma once

#include <map>
#include <string>

#include "RefObj.h"

class CNetworkConnection;
class CLogicalConnection;

class CNyxNode : public CRefObj {
public:
    explicit CNyxNode(CNetworkConnection* connection);
    ~CNyxNode() override;

    virtual bool IsClient() const { return false; }
    virtual bool IsControl() const { return false; }

    const char* GetName() const { return m_name.c_str(); }
    CNetworkConnection* GetNetworkConnection() const { return m_connection; }
    // Sessions this node is an end of, by session id.
    size_t GetLogicalConnectionCount() const { return m_logical_connections.size(); }
    // Ends every session of this node; the caller holds the gateway lock.
    virtual void CloseAllConnections();

protected:
    std::string m_name;
    CNetworkConnection* m_connection;  // one reference held
    std::map<unsigned, CLogicalConnection*> m_logical_connections;
};
