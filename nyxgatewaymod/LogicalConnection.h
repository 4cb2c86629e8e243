// CLogicalConnection: one relayed remote-control session between a client and a control.
// Its id is the CONNECTION_ID of the relay verbs. Created and changed on the i/o thread
// under the gateway lock.
#pragma once

#include <windows.h>

#include <string>

#include "RefObj.h"

class CNyxGateway;
class CNyxNode;
class CNetworkConnection;

class CLogicalConnection : public CRefObj {
public:
    enum State {
        IDLE = 0,
        CONNECTING = 1,
        CONNECTED = 2,
        DISCONNECTED = 3
    };

    CLogicalConnection(const char* keyId, const char* controlName, const char* clientAddress, const char* userName,
                       CNyxGateway* owner);
    ~CLogicalConnection() override;

    // Makes the session CONNECTING and enters it into both ends' session maps.
    void Link(CNyxNode* client, CNyxNode* control);
    // Deactivates the session and takes it out of both ends' maps.
    void Unlink();
    // On: the start time, the owner's connected event, CONNECTED. Off: the end time, the
    // owner's disconnected event, DISCONNECTED. Nothing when the state does not change.
    void SetActive(bool on);
    // One end's connection is gone: that end is dropped without touching its map (which
    // the end is walking) and the owner tears the session down.
    void OnClientClosed();
    void OnControlClosed();

    unsigned GetId() const { return m_id; }
    int GetState() const { return m_connection_state; }
    bool IsActive() const { return m_active; }
    CNyxNode* GetClient() const { return m_client; }
    CNyxNode* GetControl() const { return m_control; }
    std::string GetControlName() const { return m_control_name; }
    std::string GetClientAddress() const { return m_client_address; }
    // The client end's name as it sent it; empty when no client is linked.
    std::string GetClientName() const;
    std::string GetKeyId() const { return m_key_id; }
    std::string GetUserName() const { return m_user_name; }
    ULONGLONG GetStartTime() const { return m_start_time; }
    ULONGLONG GetEndTime() const { return m_end_time; }
    // Milliseconds from the start to the end (or to now while active); 0 before the start.
    DWORD GetDurationMs() const;

    // The end whose connection this is (client first); null for null or no match.
    CNyxNode* FindNode(CNetworkConnection* connection) const;
    // The control for the client, the client for the control, null otherwise.
    CNyxNode* GetOtherEnd(CNyxNode* node) const;

private:
    static void DropEnd(CNyxNode*& end, unsigned id, bool leaveMap);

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
