/*
 * Keeps the identity and sessions of the peer behind one gateway connection. A node holds a
 * counted reference on its connection until it is destroyed, and one on each session in its map
 * until that session is removed, closed or the node goes. The session map is changed under the
 * node's own lock. Closing goes through one shared routine, which the client and control kinds
 * call with their own side, so that each session learns which end has gone.
 */
#include "NyxNode.h"

#include <winsock2.h>
#include <windows.h>

#include <string.h>

#include "LogicalConnection.h"
#include "NetworkConnection.h"
#include "VerbFields.h"
#include "zorbassert.h"

static bool IsBlank(char c)
{
    // Plain comparisons do not depend on the locale and also hold for a char with a negative
    // value, which isspace must not be given.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

static std::string Trim(const std::string& text)
{
    size_t first = 0, last = text.size();
    // The range is half open: " a b " ends with first 1 and last 4, giving "a b". In a text of
    // blanks alone first reaches last, so the result is empty.
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

CNyxNode::CNyxNode(CNetworkConnection* connection) : m_protocol_version(0), m_network_connection(connection)
{
    if (m_network_connection)
        m_network_connection->AddRef();
}

CNyxNode::~CNyxNode()
{
    // Sessions still listed here only lose the map's reference; they are not told that the node
    // has gone, as CloseSessions would do.
    for (auto& entry : m_logical_connections)
        entry.second->Release();
    if (m_network_connection)
        m_network_connection->Release();
}

size_t CNyxNode::GetLogicalConnectionCount()
{
    CRefObjLock lock(this);
    return m_logical_connections.size();
}

void CNyxNode::AddLogicalConnection(unsigned id, CLogicalConnection* session)
{
    CRefObjLock lock(this);
    // An id must be new: storing over an entry would lose the pointer whose reference the map
    // still owes a Release.
    ZORB_ASSERT_TEXT(m_logical_connections.find(id) == m_logical_connections.end(),
                     "m_logical_connections.find( conn_id ) == m_logical_connections.end()");
    session->AddRef();
    m_logical_connections[id] = session;
}

void CNyxNode::RemoveLogicalConnection(unsigned id)
{
    CRefObjLock lock(this);
    LogicalConnectionMap::iterator it = m_logical_connections.find(id);
    // An unknown id is ignored, which also covers a session that CloseSessions has already taken
    // out of the map.
    if (it == m_logical_connections.end())
        return;
    CLogicalConnection* session = it->second;
    m_logical_connections.erase(it);
    session->Release();
}

void CNyxNode::CloseSessions(bool clientSide)
{
    CRefObjLock lock(this);
    // Each session detaches this node before the gateway tears it down. The map is taken
    // out first: a teardown that fails to send closes further connections, and their
    // sessions may be ours too, so nothing may erase from a map being walked.
    LogicalConnectionMap sessions;
    sessions.swap(m_logical_connections);
    for (auto& entry : sessions) {
        if (clientSide)
            entry.second->OnClientClosed();
        else
            entry.second->OnControlClosed();
        // The reference taken in AddLogicalConnection is given up only after the callback, so the
        // session stays alive while it runs.
        entry.second->Release();
    }
}

CNyxClient::CNyxClient(CNetworkConnection* connection, int appType, const char* departments)
    : CNyxNode(connection),
      m_max_packet(928),
      m_requesting_help(false),
      m_app_type(appType),
      m_departments(departments ? departments : "")
{
}

void CNyxClient::CloseAllConnections()
{
    CloseSessions(true);
}

std::string CNyxClient::GetName() const
{
    return UpperCase(m_client_name.c_str());
}

void CNyxClient::SetAttributes(const char* clientVersion, const char* clientName, const char* clientAddress,
                               const char* hostName, const char* macAddress, int maxPacket, const char* key,
                               uint32_t protocolVersion)
{
    m_client_version = clientVersion ? clientVersion : "";
    m_client_name = clientName ? clientName : "";
    m_client_address = clientAddress ? clientAddress : "";
    m_host_name = hostName ? hostName : "";
    m_mac_address = macAddress ? macAddress : "";
    m_max_packet = maxPacket;
    m_key = key ? key : "";
    m_protocol_version = protocolVersion;
}

std::string CNyxClient::GetAttribute(int number) const
{
    std::map<int, std::string>::const_iterator it = m_attributes.find(number);
    return it == m_attributes.end() ? std::string() : it->second;
}

void CNyxClient::SetDepartments(const char* departments)
{
    m_departments = Trim(departments ? departments : "");
}

bool CNyxClient::IsInDepartment(const char* name) const
{
    if (!name)
        return false;
    if (strcmp(name, "*") == 0)
        return true;
    if (!*name && m_departments.empty())
        return true;
    size_t start = 0;
    while (start <= m_departments.size()) {
        size_t comma = m_departments.find(',', start);
        if (comma == std::string::npos)
            comma = m_departments.size();
        // For "Sales, Help" the first item spans 0 to 5 and the next starts at 6; its blank is
        // trimmed before comparing. The last item ends at size 11, so start becomes 12 and the
        // loop ends. Empty items are skipped.
        if (comma > start && lstrcmpiA(Trim(m_departments.substr(start, comma - start)).c_str(), name) == 0)
            return true;
        start = comma + 1;
    }
    return false;
}

CNyxControl::CNyxControl(CNetworkConnection* connection) : CNyxNode(connection)
{
}

void CNyxControl::CloseAllConnections()
{
    CloseSessions(false);
}

std::string CNyxControl::GetName() const
{
    return LowerCase(m_control_name.c_str());
}

void CNyxControl::SetName(const char* controlName, uint32_t protocolVersion)
{
    m_control_name = controlName ? controlName : "";
    m_protocol_version = protocolVersion;
}

std::string CNyxControl::GetPeerIp() const
{
    sockaddr_in address;
    if (!m_network_connection || !m_network_connection->GetPeerSockAddr(&address))
        return std::string();
    // inet_ntoa returns a buffer that Winsock reuses on the same thread, so the text is copied
    // into the returned string at once.
    const char* text = inet_ntoa(address.sin_addr);
    return text ? text : "";
}
