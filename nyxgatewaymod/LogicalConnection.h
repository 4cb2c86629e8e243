// CLogicalConnection: one relayed remote-control session between a client and a control.
#pragma once

#include <string>

#include "RefObj.h"

class CNyxGateway;
class CNyxNode;
class CNetworkConnection;

class CLogicalConnection : public CRefObj {
public:
    enum State { IDLE = 0, CONNECTING = 1, CONNECTED = 2, DISCONNECTED = 3 };

    CLogicalConnection(const char* keyId, const char* controlName, const char* clientAddress,
                       const char* userName, CNyxGateway* owner);
    ~CLogicalConnection() override;

    // Detaches both ends; the session's relay verbs fill in linking.
    void Unlink();

    unsigned GetId() const { return m_id; }
    int GetState() const { return m_connection_state; }
    CNyxNode* GetClient() const { return m_client; }
    CNyxNode* GetControl() const { return m_control; }
    const char* GetControlName() const { return m_control_name.c_str(); }
    const char* GetClientAddress() const { return m_client_address.c_str(); }
    const char* GetKeyId() const { return m_key_id.c_str(); }
    const char* GetUserName() const { return m_user_name.c_str(); }
    ULONGLONG GetStartTime() const { return m_start_time; }
    ULONGLONG GetEndTime() const { return m_end_time; }

private:
    unsigned m_id;
    CNyxNode* m_client;
    CNyxNode* m_control;
    CNyxGateway* m_owner;
    bool m_active;
    int m_connection_state;
    std::string m_control_name;
    std::string m_client_address;
    ULONGLONG m_start_time;
    ULONGLONG m_end_time;
    std::string m_key_id;
    std::string m_user_name;
};
