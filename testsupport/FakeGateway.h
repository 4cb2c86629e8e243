// A scripted gateway on a thread of the test, for programs in other processes that must meet
// a gateway misbehaving as the real one never does (a reply that drips, a list that never
// ends). It accepts loopback connections one at a time, cuts each request (a POST of the wire
// or an HTTP GET) and hands it to the script, which answers on the socket. It records the
// requests it took, so that a test also sees what a program did not ask.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Handles.h"
#include "WireCodec.h"
#include "WirePeer.h"

class FakeGateway {
public:
    // One request: "GET <path>" for an HTTP GET, else the POST's body. False closes the
    // connection.
    typedef std::function<bool(FakeGateway& gateway, SOCKET peer, const std::string& request)> Script;

    explicit FakeGateway(Script script) : m_script(script)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        int length = sizeof address;
        if (bind(m_listener, (sockaddr*)&address, sizeof address) == 0 && listen(m_listener, 8) == 0 &&
            getsockname(m_listener, (sockaddr*)&address, &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FakeGateway()
    {
        m_stopping = true;
        m_thread.join();
        WSACleanup();
    }
    FakeGateway(const FakeGateway&) = delete;
    FakeGateway& operator=(const FakeGateway&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    int Accepted() const { return m_accepted; }
    bool Stopping() const { return m_stopping; }
    // The requests taken so far: "GET <path>", or the CMD of a POST.
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }

    // Sends every byte, or false once the peer is gone or takes nothing for 30 s. The
    // socket is put in non-blocking mode and polled: a blocking send under Wine is not woken
    // when the peer resets the connection in the middle of it, and would wait for ever.
    static bool SendAll(SOCKET peer, const std::string& bytes)
    {
        u_long nonBlocking = 1;
        if (ioctlsocket(peer, FIONBIO, &nonBlocking) != 0)
            return false;
        size_t sent = 0;
        ULONGLONG stalledSince = GetTickCount64();
        while (sent < bytes.size()) {
            int chunk = (int)std::min<size_t>(bytes.size() - sent, 64 * 1024);
            int count = send(peer, bytes.data() + sent, chunk, 0);
            if (count > 0) {
                sent += count;
                stalledSince = GetTickCount64();
                continue;
            }
            if (count == 0 || WSAGetLastError() != WSAEWOULDBLOCK || GetTickCount64() - stalledSince > 30000)
                return false;
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(peer, &writable);
            timeval wait = {0, 100 * 1000};
            select(0, NULL, &writable, NULL, &wait);
        }
        return true;
    }
    // The answers of a gateway that is there: its test page, and the reply to a login.
    static bool AnswerProbeAndLogin(SOCKET peer, const std::string& request)
    {
        if (request.compare(0, 4, "GET ") == 0) {
            SendAll(peer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            return false;
        }
        if (Field(request, "CMD") == "VALIDATEOPERATOR")
            return SendAll(peer, Reply("CMD=VALIDATEOPERATOR_REPLY\nRESULT=0\n"));
        return false;
    }
    // Leaves a request unanswered (a gateway that takes a connection and never answers)
    // until the peer closes the connection, the test releases it, or the time has passed.
    bool HoldUnanswered(SOCKET peer, const std::atomic<bool>& released, DWORD timeoutMs)
    {
        ULONGLONG deadline = GetTickCount64() + timeoutMs;
        while (!m_stopping && !released && GetTickCount64() < deadline) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(peer, &readable);
            timeval wait = {0, 100 * 1000};
            if (select(0, &readable, NULL, NULL, &wait) != 0) {
                char byte;
                if (recv(peer, &byte, 1, 0) <= 0)
                    break;
            }
        }
        return false;
    }
    // Hands a request on to the gateway listening on the port, on a connection of its own,
    // and its answer back: each message up to the last piece of a list (MORE other than 1).
    // False when the gateway gave no answer, which closes the connection.
    static bool RelayTo(int port, SOCKET peer, const std::string& request)
    {
        const DWORD kRelayWaitMs = 20000;  // a gateway on a loaded machine
        WirePeer gateway(port);
        if (!gateway.SendPost(request))
            return false;
        for (;;) {
            WireMessage reply = gateway.Next(kRelayWaitMs);
            if (!reply.ok() || !SendAll(peer, reply.raw))
                return false;
            if (reply.Field("MORE") != "1")
                return true;
        }
    }
    static std::string Field(const std::string& body, const char* name)
    {
        const char* value;
        size_t length;
        return FindWireField(body.data(), body.size(), name, &value, &length) ? std::string(value, length)
                                                                              : std::string();
    }

private:
    // Waits for the socket to be readable, in short steps so that a stop is seen.
    bool WaitReadable(SOCKET s)
    {
        while (!m_stopping) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(s, &readable);
            timeval wait = {0, 100 * 1000};
            int ready = select(0, &readable, NULL, NULL, &wait);
            if (ready < 0)
                return false;
            if (ready == 1)
                return true;
        }
        return false;
    }

    void Serve()
    {
        while (WaitReadable(m_listener)) {
            SocketHandle peer(accept(m_listener, NULL, NULL));
            if (!peer.IsValid())
                continue;
            ++m_accepted;
            ServeConnection(peer);
        }
    }

    void ServeConnection(SOCKET peer)
    {
        WireStream stream;
        std::string held;
        for (;;) {
            if (!WaitReadable(peer))
                return;
            char buffer[4096];
            int count = recv(peer, buffer, sizeof buffer, 0);
            if (count <= 0)
                return;
            held.append(buffer, count);
            // An HTTP GET has no body: its request line is the request.
            if (held.compare(0, 4, "GET ") == 0) {
                if (held.find("\r\n\r\n") == std::string::npos)
                    continue;
                std::string line = held.substr(0, held.find(' ', 4));
                held.clear();
                if (!Take(peer, line))
                    return;
                continue;
            }
            stream.Feed(held.data(), held.size());
            held.clear();
            WireFrame frame;
            while (stream.Next(frame) == WireStream::kMessage) {
                if (!Take(peer, std::string(frame.body, frame.length)))
                    return;
            }
        }
    }

    bool Take(SOCKET peer, const std::string& request)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_requests.push_back(request.compare(0, 4, "GET ") == 0 ? request : Field(request, "CMD"));
        }
        return m_script(*this, peer, request);
    }

    Script m_script;
    SocketHandle m_listener;
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
