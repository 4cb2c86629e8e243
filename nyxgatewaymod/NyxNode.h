// Nodes: whatever has identified itself on one accepted gateway socket. A remote-control
// Client or a notification agent is a CNyxClient (made by OPEN), a remote-control Control a
// CNyxControl (made by its first CTL_CONNECT). A node keeps the identity its peer sent, the
// protocol version negotiated with it and the sessions it takes part in.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

#include "RefObj.h"

class CNetworkConnection;
class CLogicalConnection;

enum : int {
    APPTYPE_CLIENT = 0,   // remote-control Client
    APPTYPE_AGENT = 256,  // notification agent
    APPTYPE_ANY = -1,     // a filter value: every app type
};

// Protocol versions as ParseVersionString makes them.
const uint32_t PROTOCOL_VERSION_1_0 = 0x1;
const uint32_t PROTOCOL_VERSION_1_1 = 0x10001;

typedef std::map<unsigned, CLogicalConnection*> LogicalConnectionMap;

class CNyxNode : public CRefObj {
public:
    // Holds one reference on the connection for the node's life.
    explicit CNyxNode(CNetworkConnection* connection);
    ~CNyxNode() override;

    // Ends every session of this node. The caller holds the gateway lock, which the
    // sessions' teardown takes again.
    virtual void CloseAllConnections() = 0;
    // No new reference.
    virtual CNetworkConnection* GetNetworkConnection() const { return m_network_connection; }
    virtual size_t GetLogicalConnectionCount();
    virtual bool HasLogicalConnections() { return GetLogicalConnectionCount() > 0; }
    virtual std::string GetName() const = 0;
    virtual std::string GetDisplayName() const { return GetName(); }
    virtual std::string GetAddress() const = 0;

    uint32_t GetProtocolVersion() const { return m_protocol_version; }

    void AddLogicalConnection(unsigned id, CLogicalConnection* session);
    void RemoveLogicalConnection(unsigned id);

protected:
    // Tells each session that this end is gone (client or control side), then drops them.
    void CloseSessions(bool clientSide);

    uint32_t m_protocol_version;
    CNetworkConnection* m_network_connection;
    LogicalConnectionMap m_logical_connections;  // guarded by the node's own lock
};

class CNyxClient : public CNyxNode {
public:
    CNyxClient(CNetworkConnection* connection, int appType, const char* departments);

    void CloseAllConnections() override;
    std::string GetName() const override;
    // The address the client says it has (OPEN's CLIENT_ADDR), not the socket's peer.
    std::string GetAddress() const override { return m_client_address; }
    virtual std::string GetDepartments() const { return m_departments; }

    void SetAttributes(const char* clientVersion, const char* clientName, const char* clientAddress,
                       const char* hostName, const char* macAddress, int maxPacket, const char* key,
                       uint32_t protocolVersion);

    std::string GetClientVersion() const { return m_client_version; }
    std::string GetClientName() const { return m_client_name; }
    std::string GetClientAddress() const { return m_client_address; }
    std::string GetHostName() const { return m_host_name; }
    std::string GetMacAddress() const { return m_mac_address; }
    std::string GetKey() const { return m_key; }
    std::string GetUserName() const { return m_user_name; }
    std::string GetChatId() const { return m_chat_id; }
    int GetMaxPacket() const { return m_max_packet; }
    int GetAppType() const { return m_app_type; }
    bool IsRequestingHelp() const { return m_requesting_help; }
    // Empty for a number that was never set.
    std::string GetAttribute(int number) const;

    void SetUserName(const char* name) { m_user_name = name ? name : ""; }
    void SetRequestingHelp(bool on) { m_requesting_help = on; }
    void SetChatId(const char* id) { m_chat_id = id ? id : ""; }
    void SetAttribute(int number, const char* text) { m_attributes[number] = text ? text : ""; }
    // Stored without leading and trailing white space.
    void SetDepartments(const char* departments);

    // "*" matches every client, "" a client without departments, any other name an item
    // of the comma-separated list, compared without regard to case; null never matches.
    bool IsInDepartment(const char* name) const;

private:
    std::string m_client_version;
    std::string m_client_name;
    std::string m_client_address;
    std::string m_host_name;
    std::string m_user_name;
    std::string m_key;
    std::string m_mac_address;
    int m_max_packet;
    bool m_requesting_help;
    std::map<int, std::string> m_attributes;
    std::string m_chat_id;
    int m_app_type;
    std::string m_departments;
};

class CNyxControl : public CNyxNode {
public:
    explicit CNyxControl(CNetworkConnection* connection);

    void CloseAllConnections() override;
    std::string GetName() const override;
    std::string GetAddress() const override { return GetPeerIp(); }

    void SetName(const char* controlName, uint32_t protocolVersion);
    std::string GetControlName() const { return m_control_name; }
    // The dotted IPv4 address of the socket's peer, as it was when the connection was
    // accepted (so also after a reset); empty without a connection or when it could not be
    // read then.
    std::string GetPeerIp() const;

private:
    std::string m_control_name;
};

// The node as a client or a control, or null when it is of the other kind (or null).
inline CNyxClient* AsClient(CNyxNode* node)
{
    return dynamic_cast<CNyxClient*>(node);
}
inline CNyxControl* AsControl(CNyxNode* node)
{
    return dynamic_cast<CNyxControl*>(node);
}
