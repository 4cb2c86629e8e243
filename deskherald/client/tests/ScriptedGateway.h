// A scripted gateway for the transport's tests: a loopback listener whose accepted
// connections the test reads request by request and answers as the gateway would.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "Handles.h"
#include "WireCodec.h"
#include "WirePeer.h"

// One accepted connection of the scripted gateway: the agent's requests one at a time.
class AgentLink {
public:
    explicit AgentLink(SOCKET s) : m_socket(s) {}
    bool IsValid() const { return m_socket.IsValid(); }

    // The next request's body; empty when none came within the time.
    std::string NextBody(DWORD timeoutMs)
    {
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeoutMs, sizeof timeoutMs);
        for (;;) {
            WireFrame frame;
            if (m_stream.Next(frame) == WireStream::kMessage) {
                static const char kHead[] = "POST /gateway HTTP/1.1\r\nUser-Agent: Zorbix\r\nContent-length: ";
                EXPECT_EQ(0, strncmp(frame.head, kHead, sizeof kHead - 1)) << std::string(frame.head, frame.headLength);
                return std::string(frame.body, frame.length);
            }
            char buffer[4096];
            int count = recv(m_socket, buffer, sizeof buffer, 0);
            if (count <= 0)
                return "";
            m_stream.Feed(buffer, count);
        }
    }

    bool Send(const std::string& body) { return Send(Reply(body), true); }
    bool Send(const std::string& bytes, bool)
    {
        return send(m_socket, bytes.data(), (int)bytes.size(), 0) == (int)bytes.size();
    }

private:
    SocketHandle m_socket;
    WireStream m_stream;
};

class ScriptedGateway {
public:
    ScriptedGateway()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener.Reset(ListenLoopback(&m_port));
    }
    // A gateway back on the port an earlier one had: the address is taken again although
    // connections of that one may still linger on it.
    explicit ScriptedGateway(int port)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        SocketHandle s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        BOOL reuse = TRUE;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        address.sin_port = htons((u_short)port);
        if (s.IsValid() && setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char*)&reuse, sizeof reuse) == 0 &&
            bind(s, (sockaddr*)&address, sizeof address) == 0 && listen(s, 4) == 0) {
            m_listener.Reset(s.Detach());
            m_port = port;
        }
    }

    int Port() const { return m_port; }

    std::unique_ptr<AgentLink> Accept(DWORD timeoutMs)
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listener.Get(), &readable);
        timeval wait = {(long)(timeoutMs / 1000), (long)(timeoutMs % 1000) * 1000};
        if (select(0, &readable, NULL, NULL, &wait) != 1)
            return nullptr;
        return std::unique_ptr<AgentLink>(new AgentLink(accept(m_listener, NULL, NULL)));
    }

private:
    SocketHandle m_listener;
    int m_port = 0;
};

// A field of a request body; "<none>" when it has none.
inline std::string Field(const std::string& body, const char* name)
{
    const char* value;
    size_t length;
    return FindWireField(body.data(), body.size(), name, &value, &length) ? std::string(value, length) : "<none>";
}

// The gateway's acceptance of OPEN.
const char kAccept[] = "CMD=OPEN_REPLY\nSERVER_VERSION=1.0.1\nMAXPACKET=928\nCMPI=60\nRESULT=0\n";

// A gateway MESSAGE of a short notification.
inline std::string ShortMessage(int id, const std::string& text)
{
    return "CMD=MESSAGE\nID=" + std::to_string(id) + "\nMSG=" + UUText(text + '\0' + "0|cap" + '\0' + "64" + '\0') +
           "\nSENDER=op\n";
}
