// The records the gateway hands to observers: one per attached client or agent, one per
// session, posted as events to the attached event manager and built on demand for the
// connection lists of the control interface.
#pragma once

#include <windows.h>

#include <vector>

#include "Refcount.h"

enum : DWORD {
    EV_GW_CLIENT_CONNECTED = 0x70000089,
    EV_GW_CLIENT_DISCONNECTED = 0x70000088,
    EV_GW_CLIENT_UPDATED = 0x700000C3,
    EV_GW_CONTROL_CONNECTED = 0x7000008F,
    EV_GW_CONTROL_DISCONNECTED = 0x7000008E,
    EV_GW_ALL_CONTROLS_DISCONNECTED = 0x30000091,
    EV_GW_ALL_CLIENTS_DISCONNECTED = 0x30000092,
};

class CNyxClient;

class NyxClientConnectionInfo : public ZorbEventData {
public:
    // Texts are cut to the fields' sizes. The key field never holds the client's digest:
    // observers see a mask, or nothing when the client sent no key.
    NyxClientConnectionInfo(DWORD connectionHandle, CNyxClient* client);

    DWORD connection;
    char clientName[32];
    char clientAddress[32];
    char macAddress[32];
    char key[32];
    char departments[64];
    int appType;
};

class NyxControlConnectionInfo : public ZorbEventData {
public:
    NyxControlConnectionInfo(unsigned id, const char* controlName, const char* clientName);

    unsigned connectionId;
    char controlName[128];
    char clientName[128];
};

// Each entry holds one reference; ReleaseAll drops them.
template <class Info> class ConnectionInfoList : public std::vector<Info*> {
public:
    ConnectionInfoList() {}
    ~ConnectionInfoList() { ReleaseAll(); }
    void ReleaseAll()
    {
        for (Info* info : *this)
            info->Release();
        this->clear();
    }
    ConnectionInfoList(const ConnectionInfoList&) = delete;
    ConnectionInfoList& operator=(const ConnectionInfoList&) = delete;
};

typedef ConnectionInfoList<NyxClientConnectionInfo> NyxClientConnectionList;
typedef ConnectionInfoList<NyxControlConnectionInfo> NyxControlConnectionList;

// The mask that stands for a client's key in observers' records.
extern const char MASKED_KEY_TEXT[];
