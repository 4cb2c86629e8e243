// The agent's UDP status responder: a datagram in the gateway's request form whose first
// CMD line is STATUSREQ is answered, to the sender, with one datagram that names the
// computer, its department, the agent's version and the product. Everything else is
// dropped silently. It runs on the service's main thread, driven by the socket's window
// message.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "Handles.h"
#include "httputil.h"

// What a reply names, asked of the agent for each reply (the department may change).
struct AgentStatusInfo {
    std::string computerName;  // cut to 15 characters in the reply
    std::string department;    // possibly empty
    DWORD dwVersionMS = 0;     // the agent file's most significant version dword
    DWORD dwVersionLS = 0;     // and the least significant one
    std::string productName;   // labelpack string 1
    std::string productTla;    // labelpack string 7
};

class IAgentStatusSource {
public:
    virtual ~IAgentStatusSource() {}
    virtual AgentStatusInfo GetStatusInfo() = 0;
};

// The largest datagram accepted; larger ones are dropped.
const int STATUS_MAX_DATAGRAM = 2048;
const unsigned short STATUS_DEFAULT_PORT = 54328;

class CStatusResponder {
public:
    explicit CStatusResponder(IAgentStatusSource& source) : m_source(source) {}

    // A UDP socket on all local addresses at the port (0: any free one), whose readable
    // data is announced to the window as the message. On failure the socket is closed
    // and the agent has no responder.
    bool Open(unsigned short port, HWND hWnd, UINT uMsg);
    void Close() { m_socket.Close(); }
    bool IsOpen() const { return m_socket.IsValid(); }
    // The port bound, 0 when closed.
    unsigned short Port() const;

    // On each notification: every waiting datagram, one by one.
    void ReceiveQueries();

private:
    IAgentStatusSource& m_source;
    SocketHandle m_socket;
};

// One datagram of exactly its received length; true when it was answered.
bool ProcessQueryPacket(const char* pDatagram, int nLength, const sockaddr_in& sender, SOCKET s,
                        IAgentStatusSource& source);
// The body of a query; true when it was answered.
bool ProcessQueryBody(const char* pBody, int nLength, const sockaddr_in& sender, SOCKET s, IAgentStatusSource& source);
// Sends the reply as one datagram; false when it could not be sent (not retried).
bool SendStatusReply(const sockaddr_in& sender, SOCKET s, IAgentStatusSource& source);
// Appends the five header lines; returns the index of the length placeholder's digits.
int BuildReplyHeader(HBUF* pBuffer);
// The whole reply datagram.
std::string BuildStatusReply(const AgentStatusInfo& info);
// "a.b.c.d" or "a.b.c.d:port"; "????" without an address.
std::string FormatPeerAddress(const sockaddr_in* pAddress, bool bWithPort);
