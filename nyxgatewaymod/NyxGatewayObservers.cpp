// What the gateway tells observers about clients and sessions: numbered events always,
// and event records to the attached event manager, which the control object turns into
// observer calls; and the connection lists of the control interface.
#include "NyxGateway.h"

#include <string.h>

#include "ConnectionMetering.h"
#include "EventManager.h"
#include "GatewayConnectionInfo.h"
#include "GatewayEvents.h"
#include "LogicalConnection.h"
#include "NetworkConnection.h"
#include "NyxNode.h"
#include "TraceClient.h"

// Builds self-contained records of clients and sessions, and delivers them either as events to the
// one attached manager or as lists on request. The session callbacks and the connection code reach
// the Raise methods, which copy names into a record and hand it to PostGatewayEvent. Table walks,
// event posts and changes of manager all take the gateway lock, so a list is consistent and a
// manager cannot be detached in the middle of a post. The records hold copies of the text, so they
// stay readable after the client or session is gone.
const char MASKED_KEY_TEXT[] = "********";

static void CopyCut(char* field, size_t size, const std::string& text)
{
    // lstrcpynA copies at most size - 1 characters and adds the terminator, so longer text is cut:
    // "Reception" in a field of 8 becomes "Recepti". The size must be that of the array itself,
    // not of a pointer.
    lstrcpynA(field, text.c_str(), (int)size);
}

NyxClientConnectionInfo::NyxClientConnectionInfo(DWORD connectionHandle, CNyxClient* client)
    : connection(connectionHandle), appType(client->GetAppType())
{
    CopyCut(clientName, sizeof clientName, client->GetClientName());
    CopyCut(clientAddress, sizeof clientAddress, client->GetClientAddress());
    CopyCut(macAddress, sizeof macAddress, client->GetMacAddress());
    // Observers can tell whether a client has a key, but never see its text: any key gives the
    // same mask, and no key gives an empty field.
    CopyCut(key, sizeof key, client->GetKey().empty() ? std::string() : MASKED_KEY_TEXT);
    CopyCut(departments, sizeof departments, client->GetDepartments());
}

NyxControlConnectionInfo::NyxControlConnectionInfo(unsigned id, const char* control, const char* client)
    : connectionId(id)
{
    // A null name becomes empty text here, because a std::string cannot be built from a null
    // pointer.
    CopyCut(controlName, sizeof controlName, control ? control : "");
    CopyCut(clientName, sizeof clientName, client ? client : "");
}

// Fails while another manager is attached, and then leaves the caller's cookie unwritten.
bool CNyxGateway::AttachEventManager(EventManager* manager, DWORD* cookie)
{
    CRefObjLock lock(this);
    if (m_event_manager) {
        TracePrintf("FAILURE - Event manager already attached\n");
        return false;
    }
    m_event_manager = manager;
    // Each attachment gets a new number, so a cookie left from an earlier one cannot detach the
    // present manager. Zero is skipped on wrap: 0xFFFFFFFF is followed by 1.
    if (++m_event_manager_cookie == 0)
        ++m_event_manager_cookie;
    *cookie = m_event_manager_cookie;
    TracePrintf("Event manager attached\n");
    return true;
}

bool CNyxGateway::DetachEventManager(DWORD cookie)
{
    CRefObjLock lock(this);
    if (!m_event_manager) {
        TracePrintf("FAILURE - No event manager attached\n");
        return false;
    }
    if (cookie != m_event_manager_cookie) {
        TracePrintf("FAILURE - invalid key used in attempt to detach event manager\n");
        return false;
    }
    m_event_manager = NULL;
    TracePrintf("Event manager detached\n");
    return true;
}

// Takes charge of a newly made record that nobody has referenced yet. The AddRef and Release pair
// frees it here when no manager is attached; a manager that keeps it past Post needs a reference
// of its own.
void CNyxGateway::PostGatewayEvent(DWORD eventId, ZorbEventData* data)
{
    CRefObjLock lock(this);
    data->AddRef();
    if (m_event_manager)
        m_event_manager->Post(eventId, data);
    data->Release();
}

void CNyxGateway::GetClientConnections(NyxClientConnectionList& list)
{
    CRefObjLock lock(this);
    for (auto& entry : m_node_connections) {
        if (CNyxClient* client = AsClient(entry.second->GetNode())) {
            NyxClientConnectionInfo* info = new NyxClientConnectionInfo(entry.first, client);
            // This reference belongs to the list, unlike in the Raise methods, where
            // PostGatewayEvent takes the first one.
            info->AddRef();
            list.push_back(info);
        }
    }
}

void CNyxGateway::GetControlConnections(NyxControlConnectionList& list)
{
    CRefObjLock lock(this);
    for (auto& entry : m_logical_connections) {
        CNyxClient* client = AsClient(entry.second->GetClient());
        CNyxControl* control = AsControl(entry.second->GetControl());
        // A session that lacks either end is left out of the list, since both names are read from
        // the nodes here.
        if (!client || !control)
            continue;
        NyxControlConnectionInfo* info = new NyxControlConnectionInfo(entry.first, control->GetControlName().c_str(),
                                                                      client->GetClientName().c_str());
        info->AddRef();
        list.push_back(info);
    }
}

// Agents are reported under a separate number that also carries their departments; the record
// posted afterwards is built the same way for both kinds.
void CNyxGateway::RaiseClientConnected(CNetworkConnection* connection, CNyxClient* client)
{
    if (client->GetAppType() == APPTYPE_AGENT)
        ReportGatewayEvent(1033, client->GetClientName().c_str(), client->GetDepartments().c_str());
    else
        ReportGatewayEvent(1002, client->GetClientName().c_str());
    PostGatewayEvent(EV_GW_CLIENT_CONNECTED, new NyxClientConnectionInfo(connection->GetHandle(), client));
}

// ReleaseNode calls this after closing the connection, so only its handle is used, the same value
// the connected event carried.
void CNyxGateway::RaiseClientDisconnected(CNetworkConnection* connection, CNyxClient* client)
{
    if (client->GetAppType() == APPTYPE_AGENT)
        ReportGatewayEvent(1034, client->GetClientName().c_str(), client->GetDepartments().c_str());
    else
        ReportGatewayEvent(1003, client->GetClientName().c_str());
    PostGatewayEvent(EV_GW_CLIENT_DISCONNECTED, new NyxClientConnectionInfo(connection->GetHandle(), client));
}

void CNyxGateway::RaiseClientUpdated(CNetworkConnection* connection, CNyxClient* client)
{
    // An update goes to the event manager alone and has no numbered event.
    PostGatewayEvent(EV_GW_CLIENT_UPDATED, new NyxClientConnectionInfo(connection->GetHandle(), client));
}

// The names come from the session: a session that is being torn down may have lost an end.
static std::string ControlNameOf(CLogicalConnection* session)
{
    // The node's name is preferred while the control is still linked; otherwise the session's own
    // copy keeps the event from going out nameless.
    CNyxControl* control = AsControl(session->GetControl());
    return control ? control->GetControlName() : session->GetControlName();
}

void CNyxGateway::RaiseControlConnected(unsigned id, CLogicalConnection* session)
{
    std::string control = ControlNameOf(session);
    std::string client = session->GetClientName();
    ReportGatewayEvent(1004, control.c_str(), session->GetUserName().c_str(), client.c_str());
    PostGatewayEvent(EV_GW_CONTROL_CONNECTED, new NyxControlConnectionInfo(id, control.c_str(), client.c_str()));
}

void CNyxGateway::RaiseControlDisconnected(unsigned id, CLogicalConnection* session)
{
    std::string control = ControlNameOf(session);
    std::string client = session->GetClientName();
    ReportGatewayEvent(1005, control.c_str(), client.c_str());
    // Metering is optional and reads the session itself, so the session must still be alive at
    // this point.
    if (m_metering)
        m_metering->RecordConnection(session);
    PostGatewayEvent(EV_GW_CONTROL_DISCONNECTED, new NyxControlConnectionInfo(id, control.c_str(), client.c_str()));
}

// The session reports its own changes, so a session already out of the map (torn down
// by CloseLogicalConnection) still gets its disconnected event and metering line.
void CNyxGateway::OnLogicalConnectionActivated(CLogicalConnection* session)
{
    // PostGatewayEvent takes this lock again on the same thread, so it has to stay re-entrant.
    CRefObjLock lock(this);
    RaiseControlConnected(session->GetId(), session);
}

void CNyxGateway::OnLogicalConnectionDeactivated(CLogicalConnection* session)
{
    // Held across the numbered event, the metering and the post, so no attach or detach can fall
    // between them.
    CRefObjLock lock(this);
    RaiseControlDisconnected(session->GetId(), session);
}
