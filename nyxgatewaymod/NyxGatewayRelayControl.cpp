// Verbs of remote-control controls: browsing, connecting, client status and domains, and
// the rules that find the client a control means.
#include "NyxGateway.h"

#include <string.h>

#include "BrowseRecords.h"
#include "ControlUsers.h"
#include "GatewayEvents.h"
#include "GatewayReply.h"
#include "GatewayKeys.h"
#include "LogicalConnection.h"
#include "NyxNode.h"
#include "TraceClient.h"
#include "VerbFields.h"
#include "zorbassert.h"

// Bits that are combined to say which fields must all match: 5 asks for the MAC address and the
// name together, 7 for all three.
enum : int {
    MATCH_MAC = 1,
    MATCH_IP = 2,
    MATCH_NAME = 4,
};

// lstrcmpiA compares by the user's locale, unlike the digest comparison below, which folds ASCII
// letters only.
static bool EqualNoCase(const std::string& a, const char* b)
{
    return lstrcmpiA(a.c_str(), b) == 0;
}

// Digests compared without regard to ASCII case, in time that does not depend on where
// they differ.
static bool DigestsEqualNoCase(const std::string& a, const char* b)
{
    size_t length = strlen(b);
    // Different lengths decide the result at once, but the loop still runs over the shorter
    // length: "AB" and "abc" agree in both compared characters and are still unequal.
    unsigned char difference = a.size() == length ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < length; ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        // Only a to z are folded, by subtracting 32, so 'a' (97) becomes 'A' (65) and other bytes
        // stay as they are.
        if (x >= 'a' && x <= 'z')
            x = (unsigned char)(x - 32);
        if (y >= 'a' && y <= 'z')
            y = (unsigned char)(y - 32);
        // Differing bits are collected and never cleared: 'A' (0x41) against 'C' (0x43) leaves
        // 0x02 for good. Leaving the loop at the first difference would make the time depend on
        // its position.
        difference |= (unsigned char)(x ^ y);
    }
    return difference == 0;
}

// The address part of a CLIENT_IP_ADDRESS such as "10.0.0.5 (PC01)".
static std::string FirstAddressToken(const char* text)
{
    std::string value = text ? text : "";
    size_t end = value.find_first_of(" (");
    return end == std::string::npos ? value : value.substr(0, end);
}

// A null or empty address counts as ignored, so a search treats a missing MAC address just like a
// known placeholder.
bool CNyxGateway::IsIgnoredMacAddress(const char* mac) const
{
    if (!mac || !*mac)
        return true;
    for (const std::string& ignored : m_ignored_macs)
        if (lstrcmpiA(ignored.c_str(), mac) == 0)
            return true;
    return false;
}

// Returns the first client, in map order, that has the given application type and key and matches
// each field named in criteria. On success the caller owns a reference to *record and must release
// it; the client itself gets no extra reference. On failure *record is null.
CNyxClient* CNyxGateway::FindClient(int criteria, const char* name, const char* ipAddress, const char* mac,
                                    const char* key, int appType, CNodeConnection** record)
{
    *record = NULL;
    // A field that is asked for but empty can match nothing. Without this test an empty name would
    // find a client that has no name.
    if (((criteria & MATCH_MAC) && !*mac) || ((criteria & MATCH_IP) && !*ipAddress) ||
        ((criteria & MATCH_NAME) && !*name))
        return NULL;
    CRefObjLock lock(this);
    for (auto& entry : m_node_connections) {
        CNyxClient* client = AsClient(entry.second->GetNode());
        if (!client || client->GetAppType() != appType || !DigestsEqualNoCase(client->GetKey(), key))
            continue;
        if ((criteria & MATCH_MAC) && !EqualNoCase(client->GetMacAddress(), mac))
            continue;
        if ((criteria & MATCH_IP) && !EqualNoCase(client->GetClientAddress(), ipAddress))
            continue;
        if ((criteria & MATCH_NAME) && !EqualNoCase(client->GetName(), name))
            continue;
        // The reference is taken while the lock is held, so the record cannot go away between
        // being found and being used.
        entry.second->AddRef();
        *record = entry.second;
        return client;
    }
    return NULL;
}

// Tries combinations of fields from the strictest to the loosest and stops at the first that finds
// a client. The reference in *record is the caller's, as with FindClient.
CNyxClient* CNyxGateway::FindBestClient(const char* name, const char* ipAddress, const char* mac, const char* key,
                                        int appType, CNodeConnection** record)
{
    bool macIgnored = IsIgnoredMacAddress(mac);
    // With a usable MAC address the order is 7, 3, 5, 1, 6, 4; with an ignored one it is 7, 3, 6,
    // 4, 2. A placeholder may be shared by many clients, so it counts only together with an
    // address, and the address alone is tried only when there is no usable MAC address.
    const int order[] = {
        MATCH_MAC | MATCH_IP | MATCH_NAME, MATCH_MAC | MATCH_IP,  macIgnored ? 0 : MATCH_MAC | MATCH_NAME,
        macIgnored ? 0 : MATCH_MAC,        MATCH_IP | MATCH_NAME, MATCH_NAME,
        macIgnored ? MATCH_IP : 0,
    };
    for (int criteria : order) {
        // A 0 marks a step that is left out. Passed to FindClient it would ask for no field at all
        // and return the first client with the right key and type.
        if (criteria == 0)
            continue;
        if (CNyxClient* client = FindClient(criteria, name, ipAddress, mac, key, appType, record))
            return client;
    }
    *record = NULL;
    return NULL;
}

void CNyxGateway::SendBrowsePages(CNodeConnection* record, const char* context, const std::vector<std::string>& records)
{
    // The line break that ends CONTEXT comes from the choice at the end, which adds INACTIVE=1
    // while the gateway is not active.
    std::string head = std::string("CMD=BROWSE_REPLY\nCONTEXT=") + context + (IsActive() ? "\n" : "\nINACTIVE=1\n");
    SendPagedReply(this, record, head, records, OVERSIZE_SENT_ALONE);
}

// A refused browse gets one page with no records, only a FAILED_REASON. ProcessCtlBrowse passes 1
// for a refused key and 6 for a refused user.
void CNyxGateway::SendBrowseRefusal(CNodeConnection* record, const char* context, int reason)
{
    GatewayReply page(record);
    page.Append("CMD=BROWSE_REPLY\nCONTEXT=");
    page.Append(context);
    page.Printf("\nFAILED_REASON=%d\n%s", reason, IsActive() ? "" : "INACTIVE=1\n");
    page.Send(this);
}

// Collects the clients that pass each filter and sends them as pages. matchName is a whole user
// name when byUserName is set, and otherwise the beginning of a client name.
void CNyxGateway::SendBrowseClients(CNodeConnection* record, const char* context, const char* key, bool wantsHelp,
                                    bool byUserName, const char* matchName, int appType)
{
    // Held until the pages have been handed over, so the map and its nodes stay unchanged while
    // records are built from them.
    CRefObjLock lock(this);
    std::vector<std::string> records;
    size_t prefixLength = strlen(matchName);
    for (auto& entry : m_node_connections) {
        CNyxClient* client = AsClient(entry.second->GetNode());
        if (!client || (appType != APPTYPE_ANY && client->GetAppType() != appType))
            continue;
        // Whether the keys fit is decided by Match here, whereas FindClient compares the digests
        // themselves.
        if (!CGatewayKeys::Match(key, client->GetKey().c_str()))
            continue;
        if (wantsHelp && !client->IsRequestingHelp())
            continue;
        if (byUserName) {
            // The whole name must match, so an empty matchName selects the clients that have no
            // user name, not all of them.
            if (!EqualNoCase(client->GetUserName(), matchName))
                continue;
        } else if (prefixLength > 0) {
            // "pc" finds "PC01" because case is ignored. With an empty prefix this branch is
            // skipped and no client is left out for its name.
            std::string name = client->GetClientName();
            if (name.size() < prefixLength || _strnicmp(name.c_str(), matchName, prefixLength) != 0)
                continue;
        }
        records.push_back(ClientBrowseRecord(client));
    }
    SendBrowsePages(record, context, records);
}

// Needs no node on the connection and creates none. A refused key or user ends the connection
// after the reply, which is stricter than ProcessCtlConnect, where a refusal leaves it open.
void CNyxGateway::ProcessCtlBrowse(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    const char* matchName = fields.Text("MATCH_NAME");
    bool wantsHelp = fields.Int("WANTSHELP") != 0;
    bool byUserName = fields.Int("REQUSERNAME") != 0;
    const char* key = fields.Text("GSK");
    const char* context = fields.Text("CONTEXT");
    const char* user = fields.Text("USER");
    const char* password = fields.Text("PWD");
    const char* serviceType = fields.Text("SERVICETYPE");
    int appType = fields.Int("APPTYPE", APPTYPE_CLIENT);
    std::string peer = record->GetNetworkConnection()->GetPeerAddress();

    if (!m_keys->Check(key)) {
        TracePrintf("Security check failed. Terminating CONTROL-BROWSE connection from %s\n", peer.c_str());
        SendBrowseRefusal(record, context, 1);
        ReportGatewayEvent(1012, peer.c_str());
        Terminate(record);
        return;
    }
    // Validate is called only while the user policy is on; otherwise USER and PWD have no effect.
    // The key has been checked before this in either case.
    if (IsUserPolicyEnabled() && !m_control_users->Validate(user, password, 0)) {
        TracePrintf("User validation failed (user=%s). Terminating CONTROL-BROWSE connection from %s\n", user,
                    peer.c_str());
        SendBrowseRefusal(record, context, 6);
        ReportGatewayEvent(1027, peer.c_str(), user);
        Terminate(record);
        return;
    }
    if (lstrcmpiA(serviceType, "DEPT") == 0)
        SendBrowseDepartments(record, appType, context);
    if (*serviceType)
        SendBrowseServices(record, serviceType, context, key);
    else
        SendBrowseClients(record, context, key, wantsHelp, byUserName, matchName, appType);
}

// Finds the client a control asks for, sends it a CONNECT and records the new session. The control
// gets just an ACK here; its CONNECT_REPLY follows when the client answers through
// ProcessConnectReply. Refusals are sent as CONNECT_REPLY with id 0 and result 6, with a reason of
// 1, 2 or 6 where a check failed.
void CNyxGateway::ProcessCtlConnect(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    std::string controlName = UpperCase(fields.Text("CONTROL_NAME"));
    const char* clientIp = fields.Text("CLIENT_IP_ADDRESS");
    const char* clientName = fields.Text("CLIENT_NAME");
    const char* mac = fields.Text("MACADDRESS");
    const char* key = fields.Text("GSK");
    uint32_t version = NegotiateVersion(fields.Text("PROTOCOL_VER", "1.0"));
    const char* user = fields.Text("USER");
    const char* password = fields.Text("PWD");
    int appType = fields.Int("APPTYPE", APPTYPE_CLIENT);
    std::string peer = record->GetNetworkConnection()->GetPeerAddress();
    // Events name the client by its address, or by its name when no address was given.
    const char* clientLabel = *clientIp ? clientIp : clientName;

    // Filled in by Check with the entry that admitted the key; its id is stored in the session
    // created below.
    GatewayKeyInfo admitted;
    if (!m_keys->Check(key, &admitted)) {
        TracePrintf("Security check failed.\nRejecting CONTROL-CONNECT request from %s (CONTROL_NAME=%s "
                    "CLIENT_IP_ADDRESS=%s CLIENT_NAME=%s)\n",
                    peer.c_str(), controlName.c_str(), clientIp, clientName);
        SendConnectReply(record, 0, 6, "", 1);
        ReportGatewayEvent(1013, controlName.c_str(), clientLabel, peer.c_str());
        return;
    }
    if (IsUserPolicyEnabled() && !m_control_users->Validate(user, password, 0)) {
        TracePrintf("User validation failed (user=%s). Rejecting CONTROL-CONNECT request from %s (CONTROL_NAME=%s "
                    "CLIENT_IP_ADDRESS=%s CLIENT_NAME=%s)\n",
                    user, peer.c_str(), controlName.c_str(), clientIp, clientName);
        SendConnectReply(record, 0, 6, "", 6);
        ReportGatewayEvent(1028, controlName.c_str(), clientLabel, peer.c_str(), user);
        return;
    }

    // Held to the end of the method. The client's answer takes the same lock, so it cannot be
    // handled before the session is in the map, although CONNECT is sent first.
    CRefObjLock lock(this);
    CNyxNode* node = record->GetNode();
    // The first CONNECT on a connection creates its control node and later ones reuse it. The node
    // keeps the name and version of that first request, while each session stores the CONTROL_NAME
    // of its own.
    if (!node) {
        CNyxControl* created = new CNyxControl(record->GetNetworkConnection());
        created->SetName(controlName.c_str(), version);
        record->SetNode(created);
        created->Release();
        node = created;
    }
    // A connection that has opened as a client cannot act as a control as well, so its request
    // fails without a reason line.
    CNyxControl* control = AsControl(node);
    if (!control) {
        SendConnectReply(record, 0, 6, "", 0);
        return;
    }
    CNodeConnection* clientRecord = NULL;
    // The control may send the address with a name behind it, while the search compares with the
    // client's bare address.
    std::string address = FirstAddressToken(clientIp);
    CNyxClient* client = FindBestClient(clientName, address.c_str(), mac, key, appType, &clientRecord);
    if (!client) {
        SendConnectReply(record, 0, 6, "", 0);
        return;
    }
    // The search has compared only the digests; this is the same test that decides which clients a
    // browse may list.
    if (!CGatewayKeys::Match(key, client->GetKey().c_str())) {
        TracePrintf("Client/Control security check failed.\nRejecting CONTROL-CONNECT request from %s "
                    "(CONTROL_NAME=%s CLIENT_IP_ADDRESS=%s CLIENT_NAME=%s user=%s)\n",
                    peer.c_str(), controlName.c_str(), clientIp, clientName, user);
        SendConnectReply(record, 0, 6, "", 2);
        ReportGatewayEvent(1014, controlName.c_str(), clientLabel, mac, peer.c_str(), user,
                           client->GetClientName().c_str(), client->GetClientAddress().c_str(),
                           client->GetMacAddress().c_str());
        // From a successful FindBestClient on, each way out of the method has to release this
        // record.
        clientRecord->Release();
        return;
    }
    // The creating reference passes to the map when CONNECT has been sent and is released when the
    // send fails, so a failed connect leaves no session behind.
    CLogicalConnection* session = new CLogicalConnection(admitted.m_key_id.c_str(), controlName.c_str(),
                                                         client->GetClientAddress().c_str(), user, this);
    unsigned id = session->GetId();
    // Addressed to the client's connection. The ACK and any refusal go to record, the control that
    // asked.
    GatewayReply message(clientRecord);
    message.Printf("CMD=CONNECT\nCONNECTION_ID=%u\nCONTROL_NAME=", id);
    message.Append(controlName);
    message.Append("\nCONTROL_ADDR=");
    message.Append(control->GetPeerIp());
    message.Append("\n");
    if (message.Send(this)) {
        session->Link(client, control);
        ZORB_ASSERT_TEXT(m_logical_connections.find(id) == m_logical_connections.end(),
                         "m_logical_connections.find( connid ) == m_logical_connections.end()");
        m_logical_connections[id] = session;
        SendAck(record);
    } else {
        session->Release();
        SendConnectReply(record, 0, 6, "", 0);
    }
    clientRecord->Release();
}

// A control that is still waiting has not been told a connection id, so the session is found by
// control name and client. Only the first match is closed.
void CNyxGateway::ProcessCtlCancelConnect(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    const char* controlName = fields.Text("CONTROL_NAME");
    const char* clientIp = fields.Text("CLIENT_IP_ADDRESS");
    const char* clientName = fields.Text("CLIENT_NAME");
    CRefObjLock lock(this);
    for (auto& entry : m_logical_connections) {
        CLogicalConnection* session = entry.second;
        CNyxNode* control = session->GetControl();
        // A control can cancel only sessions of its own connection, whatever names it sends.
        if (!control || control->GetNetworkConnection() != record->GetNetworkConnection())
            continue;
        if (!EqualNoCase(session->GetControlName(), controlName))
            continue;
        // An empty address never counts as a match, so the client name decides then. The name is
        // also tried when an address was given but differs.
        bool addressMatches = *clientIp && EqualNoCase(session->GetClientAddress(), clientIp);
        if (!addressMatches && !EqualNoCase(session->GetClientName(), clientName))
            continue;
        CloseLogicalConnection(entry.first);
        // The loop must end here, because closing the session has erased the map entry it stands
        // on.
        return;
    }
}

// Tells a control how many sessions a client has. Reason 1 stands for a refused key, 5 for no
// client found and 2 for a client whose key does not fit; none of these ends the connection.
void CNyxGateway::ProcessCtlClientStatus(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    std::string controlName = UpperCase(fields.Text("CONTROL_NAME"));
    const char* clientIp = fields.Text("CLIENT_IP_ADDRESS");
    const char* mac = fields.Text("MACADDRESS");
    const char* key = fields.Text("GSK");
    int appType = fields.Int("APPTYPE", APPTYPE_CLIENT);
    std::string peer = record->GetNetworkConnection()->GetPeerAddress();

    if (!m_keys->Check(key)) {
        TracePrintf("Security check failed.\nRejecting CTL_CLIENT_STATUS request from %s (CONTROL_NAME=%s "
                    "CLIENT_IP_ADDRESS=%s)\n",
                    peer.c_str(), controlName.c_str(), clientIp);
        SendClientStatus(record, 0, 1);
        ReportGatewayEvent(1020, controlName.c_str());
        return;
    }
    CRefObjLock lock(this);
    CNodeConnection* clientRecord = NULL;
    std::string address = FirstAddressToken(clientIp);
    // With an empty name each step that asks for the name fails at once. What remains is MAC with
    // address and then MAC alone, or for an ignored MAC the address alone as the last step.
    CNyxClient* client = FindBestClient("", address.c_str(), mac, key, appType, &clientRecord);
    if (!client) {
        SendClientStatus(record, 0, 5);
        return;
    }
    if (!CGatewayKeys::Match(key, client->GetKey().c_str())) {
        TracePrintf("Client/Control security check failed.\nRejecting CTL_CLIENT_STATUS request from %s "
                    "(CONTROL_NAME=%s CLIENT_IP_ADDRESS=%s)\n",
                    peer.c_str(), controlName.c_str(), clientIp);
        SendClientStatus(record, 0, 2);
        ReportGatewayEvent(1021, controlName.c_str());
    } else {
        // A count of 0 is a normal answer for a client without sessions; it is reason 0 that makes
        // the reply carry the count.
        SendClientStatus(record, (int)client->GetLogicalConnectionCount(), 0);
    }
    clientRecord->Release();
}

// ERROR value of a domain request whose sender's key is refused.
const DWORD DOMAIN_ACCESS_DENIED = 5;

// Adds a key entry on behalf of a sender whose own key is accepted. The outcome goes back in the
// reply, and a refusal does not end the connection.
void CNyxGateway::ProcessAddDomain(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    const char* id = fields.Text("GUID");
    const char* description = fields.Text("DESC");
    char safe[128];
    TracePrintf("ADDDOMAIN received:-\n");
    // The one buffer serves both texts, so each has to be traced before the next call overwrites
    // it.
    TracePrintf("  GUID: %s\n", MakeTraceSafe(id, safe, sizeof safe));
    TracePrintf("  DESC: %s\n", MakeTraceSafe(description, safe, sizeof safe));
    DWORD error = DOMAIN_ACCESS_DENIED;
    // Add runs only if the sender's key passes. Otherwise error keeps its starting value, and the
    // reply says ERROR=5.
    bool added = m_keys->Check(fields.Text("GSK")) && m_keys->Add(id, description, fields.Text("KEY"), error);
    if (added) {
        TracePrintf("ADDDOMAIN succeeded\n");
        SendMessageBody(record, "CMD=ADDDOMAIN_REPLY\nRESULT=1\n");
    } else {
        TracePrintf("ADDDOMAIN FAILED [ERROR=%lu]\n", (unsigned long)error);
        SendMessageBody(record, "CMD=ADDDOMAIN_REPLY\nRESULT=0\nERROR=%lu\n", (unsigned long)error);
    }
}

// Same scheme as ProcessAddDomain, with the entry named by its GUID alone.
void CNyxGateway::ProcessRemoveDomain(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    const char* id = fields.Text("GUID");
    char safe[128];
    TracePrintf("REMOVEDOMAIN received:-\n");
    TracePrintf("  GUID: %s\n", MakeTraceSafe(id, safe, sizeof safe));
    DWORD error = DOMAIN_ACCESS_DENIED;
    // The sender's key is checked first, so Remove is not reached with a refused key and error
    // stays at 5. After that the value comes from Remove.
    bool removed = m_keys->Check(fields.Text("GSK")) && m_keys->Remove(id, error);
    if (removed) {
        TracePrintf("REMOVEDOMAIN succeeded\n");
        SendMessageBody(record, "CMD=REMOVEDOMAIN_REPLY\nRESULT=1\n");
    } else {
        TracePrintf("REMOVEDOMAIN FAILED [ERROR=%lu]\n", (unsigned long)error);
        SendMessageBody(record, "CMD=REMOVEDOMAIN_REPLY\nRESULT=0\nERROR=%lu\n", (unsigned long)error);
    }
}
