// The agent's end of the link to its gateway: loads the transport library, gives it the
// connection settings, turns its callbacks into the owner's events and forwards the
// agent's reports (receipt, acknowledgement, logged-on user, customisation question).
#pragma once

#include <windows.h>

#include "CtlApi.h"
#include "ReceiptValues.h"
#include "SettingsCache.h"

// What the client tells its owner (the service module), on the transport's thread.
class IGatewayClientCallback {
public:
    // (0, 0): a gateway accepted the link; anything else: what failed (CtlRecords.h).
    virtual void OnLinkStatus(int first, int second) = 0;
    // One notification. messageId is -1 when the transport gave none; secondValue names
    // the gateway that delivered it.
    virtual void OnMessage(const char* text, const char* caption, int flags, int timeout, int messageId,
                           int secondValue) = 0;
    // The gateway's answer about a linked file; server is "host:port".
    virtual void OnFileInfo(const char* linkName, const char* fileName, const char* subfolder, DWORD sizeLow,
                            DWORD sizeHigh, DWORD timeLow, DWORD timeHigh, const char* server) = 0;
    virtual ~IGatewayClientCallback() {}
};

// The settings section and names the transport asks for.
const char CTL_SECTION_HTTP[] = "HTTP";
const char CTL_KEY_GATEWAY[] = "*GatewayAddress";
const char CTL_KEY_SECONDARY[] = "*SecondaryGateway";
const char CTL_KEY_GSK[] = "*Gsk";
const char CTL_KEY_DEPT[] = "*Dept";

class CGatewayClient {
public:
    explicit CGatewayClient(IGatewayClientCallback* owner);
    // Closes the transport (no callback follows) and unloads it.
    virtual ~CGatewayClient();

    // Loads and binds the transport when not yet done, stores the settings it asks for and
    // opens it; the transport then keeps the link by itself. The key is the scrambled text
    // as stored; secondary may be null (no secondary gateway). Always true.
    bool Connect(const char* keyText, const char* primary, const char* departments, const char* secondary,
                 int primaryPort, int secondaryPort);

    // Reports; skipped when the id is -1 or the function is not bound. value: 0 for a
    // receipt, ACK_BY_USER or ACK_TIMED_OUT for an acknowledgement. gateway: the one that
    // delivered the notification (the second value of its OnMessage), 0 when not known;
    // the transport takes it when it has ctl_messagereport and otherwise picks the gateway
    // itself.
    void MessageReceived(int messageId, int value, const char* userName, int gateway = 0);
    void MessageAcknowledged(int messageId, int value, const char* userName, int gateway = 0);
    void GetFileInfo(const char* linkName);
    void UserStatus(const char* userName, const char* departments);

    CSettingsCache& Settings() { return m_settings; }

    static int __cdecl TransportCallback(int event, void* client, void* data);

protected:
    // The event of the transport's callback, on its thread.
    virtual int OnTransportEvent(int event, void* data);

private:
    CGatewayClient(const CGatewayClient&) = delete;
    CGatewayClient& operator=(const CGatewayClient&) = delete;

    void OnData(int event, const CtlDataEvent* data);
    void SendReceipt(int kind, int messageId, int value, const char* userName, int gateway);

    IGatewayClientCallback* m_owner;
    CtlApi m_api;
    bool m_bound = false;
    HMODULE m_library = NULL;
    CSettingsCache m_settings;
};
