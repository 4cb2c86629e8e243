// WireSocket: one blocking client connection to a gateway with time-outs, and the
// gateway's messages read from it one at a time (WireCodec.h frames them).
//
// Given a cancel event, every wait (connect, send, receive) also ends when that event is
// signalled, so a thread asked to stop is not held for a whole time-out; the socket then
// runs under WSAEventSelect. Without one it stays a plain blocking socket whose receive
// time-out is SO_RCVTIMEO, the cheapest path for the benchmarks' round trips.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "Handles.h"
#include "WireCodec.h"

class WireSocket {
public:
    // receiveSpace: the room each receive of Next offers at least.
    explicit WireSocket(HANDLE cancel = NULL, size_t receiveSpace = 16384)
        : m_cancel(cancel), m_stream(0), m_receiveSpace(receiveSpace)
    {
    }
    WireSocket(const WireSocket&) = delete;
    WireSocket& operator=(const WireSocket&) = delete;

    // Options set before connecting: TCP_NODELAY, and a receive buffer size (0: the
    // system's).
    void SetNoDelay(bool noDelay) { m_noDelay = noDelay; }
    void SetReceiveBuffer(int bytes) { m_receiveBuffer = bytes; }

    // Connects to address within timeoutMs (INFINITE: the system's own connect time-out).
    // False, with LastError, when it failed, timed out (WSAETIMEDOUT) or was cancelled.
    bool Connect(const sockaddr_in& address, DWORD timeoutMs = INFINITE);
    bool IsConnected() const { return m_socket.IsValid(); }
    SOCKET Get() const { return m_socket.Get(); }
    void Close();
    // Ends the sending direction; the peer reads the end of the stream.
    void ShutdownSend() { shutdown(m_socket, SD_SEND); }

    // Sends every byte; false when the connection failed or the wait was cancelled.
    bool Send(const char* data, size_t length);
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }

    // One receive into buffer within timeoutMs: the count received, 0 when the peer
    // closed, -1 on failure, time-out (WSAETIMEDOUT) or cancel.
    int ReceiveSome(char* buffer, size_t size, DWORD timeoutMs);

    // The next whole message, receiving as needed, each receive within timeoutMs. False
    // when the connection ended, failed or timed out, or the bytes are not framed as the
    // gateway frames them; EndReason says which. The frame is valid until the next call.
    bool Next(WireFrame& frame, DWORD timeoutMs);
    // As Next, but the whole message must arrive before deadline (a GetTickCount64 value):
    // a peer that drips bytes cannot stretch one message past it. False with WSAETIMEDOUT
    // once it has passed.
    bool NextBefore(WireFrame& frame, ULONGLONG deadline);
    // The next message other than a heartbeat; heartbeats are counted.
    bool NextSkippingHeartbeats(WireFrame& frame, DWORD timeoutMs);
    int Heartbeats() const { return m_heartbeats; }
    // Bytes received and not yet taken as messages.
    const WireStream& Pending() const { return m_stream; }
    // With a cancel event: the socket's network event once connected, for a caller that
    // waits on it beside handles of its own and then takes what arrived with Next(frame, 0)
    // until that gives false with WSAETIMEDOUT.
    HANDLE NetworkEvent() const { return m_event.Get(); }

    // The socket error of the last failure (WSAETIMEDOUT: time-out), 0 when the peer closed.
    int LastError() const { return m_lastError; }
    // Why Next last gave false: "closed", "framing", "cancelled" or "error <code>".
    std::string EndReason() const;

private:
    bool UsesEvents() const { return m_cancel != NULL; }
    // Waits for the socket's event; false on time-out or cancel, with m_lastError set.
    bool WaitForEvent(DWORD timeoutMs);
    bool SetReceiveTimeout(DWORD timeoutMs);

    SocketHandle m_socket;
    WsaEvent m_event;
    HANDLE m_cancel;
    WireStream m_stream;
    size_t m_receiveSpace;
    bool m_noDelay = true;
    int m_receiveBuffer = 0;
    DWORD m_receiveTimeout = 0;  // the SO_RCVTIMEO set; 0: none
    int m_lastError = 0;         // -1: framing, -2: cancelled
    int m_heartbeats = 0;
    ULONGLONG m_deadline = 0;    // NextBefore's, which every receive keeps; 0: none
};
