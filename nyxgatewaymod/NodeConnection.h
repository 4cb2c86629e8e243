// CNodeConnection: the gateway's record of one accepted socket.
#pragma once

#include <vector>

#include "RefObj.h"

class CNetworkConnection;
class CNyxNode;

class CNodeConnection : public CRefObj {
public:
    // Takes over the reference with which the connection was created.
    explicit CNodeConnection(CNetworkConnection* connection);
    ~CNodeConnection() override;

    CNetworkConnection* GetNetworkConnection() const { return m_network_connection; }
    CNyxNode* GetNode() const { return m_node; }
    // Attaches a node (one reference taken); a record's node is never replaced.
    void SetNode(CNyxNode* node);

    DWORD GetLastActivity() const { return m_last_activity; }
    void SetLastActivity() { m_last_activity = GetTickCount(); }
    // Milliseconds; 0 means the gateway default.
    DWORD GetHeartbeatInterval() const { return m_heartbeat_interval; }
    void SetHeartbeatInterval(DWORD milliseconds) { m_heartbeat_interval = milliseconds; }

private:
    CNetworkConnection* m_network_connection;
    CNyxNode* m_node;
    volatile DWORD m_last_activity;
    DWORD m_heartbeat_interval;
};

// Records copied under the gateway lock, each with a reference, walked without the lock.
class CNodeConnectionList : public std::vector<CNodeConnection*> {
public:
    CNodeConnectionList() {}
    ~CNodeConnectionList() { ReleaseAll(); }
    void ReleaseAll();

    CNodeConnectionList(const CNodeConnectionList&) = delete;
    CNodeConnectionList& operator=(const CNodeConnectionList&) = delete;
};
