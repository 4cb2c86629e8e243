/*
 * Runs one gateway connection over Winsock, either as a plain blocking socket or, when a cancel
 * event was given, as an event-selected one whose waits also watch that event. Next asks the
 * WireStream for a message first and calls ReceiveSome only when more bytes are needed. Failures
 * leave their cause in m_lastError, which EndReason turns into words. NextBefore passes its limit
 * to ReceiveSome through m_deadline.
 */
#include "WireSocket.h"

namespace {

// Winsock error codes are positive, so these negative values can share m_lastError with them.
const int kCancelled = -2;
const int kFraming = -1;

// What is left of timeoutMs since start, or 0 once it has passed.
DWORD Remaining(ULONGLONG start, DWORD timeoutMs)
{
    if (timeoutMs == INFINITE)
        return INFINITE;
    ULONGLONG spent = GetTickCount64() - start;
    // Comparing before subtracting keeps the unsigned result from wrapping: of 500 ms, 120 spent
    // leaves 380, and 600 spent leaves 0.
    return spent >= timeoutMs ? 0 : (DWORD)(timeoutMs - spent);
}

}  // namespace

void WireSocket::Close()
{
    m_socket.Close();
    // A new socket starts without SO_RCVTIMEO. A value remembered from the old one would make
    // SetReceiveTimeout skip the call the new socket needs.
    m_receiveTimeout = 0;
}

bool WireSocket::WaitForEvent(DWORD timeoutMs)
{
    // The socket's event comes first because the lowest signalled index is reported: when both are
    // signalled, the network event wins.
    HANDLE handles[2] = {m_event, m_cancel};
    DWORD result = WaitForMultipleObjects(m_cancel ? 2 : 1, handles, FALSE, timeoutMs);
    if (result == WAIT_OBJECT_0) {
        // Reading the events resets the event for the next wait.
        WSANETWORKEVENTS events;
        WSAEnumNetworkEvents(m_socket, m_event, &events);
        return true;
    }
    m_lastError = result == WAIT_OBJECT_0 + 1 ? kCancelled : WSAETIMEDOUT;
    return false;
}

bool WireSocket::Connect(const sockaddr_in& address, DWORD timeoutMs)
{
    Close();
    m_lastError = 0;
    m_socket.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!m_socket.IsValid()) {
        m_lastError = WSAGetLastError();
        return false;
    }
    // Set before connecting, so that the window scale agreed in the TCP handshake can reflect the
    // size.
    if (m_receiveBuffer > 0)
        setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, (const char*)&m_receiveBuffer, sizeof m_receiveBuffer);
    bool connected;
    // Only a connect with neither a limit nor a cancel event can use the blocking call; a time-out
    // alone also needs the event path below.
    if (!UsesEvents() && timeoutMs == INFINITE) {
        connected = connect(m_socket, (const sockaddr*)&address, sizeof address) == 0;
        if (!connected)
            m_lastError = WSAGetLastError();
    } else {
        // An event-selected socket connects in the background; its FD_CONNECT says how.
        if (!m_event.IsValid())
            m_event.Reset(WSACreateEvent());
        WSANETWORKEVENTS events = {};
        // WSAEventSelect makes the socket non-blocking, so WSAEWOULDBLOCK here means that the
        // connect is under way, not that it failed.
        connected =
            m_event.IsValid() && WSAEventSelect(m_socket, m_event, FD_CONNECT) == 0 &&
            (connect(m_socket, (const sockaddr*)&address, sizeof address) == 0 || WSAGetLastError() == WSAEWOULDBLOCK);
        if (!connected) {
            m_lastError = WSAGetLastError();
        } else {
            HANDLE handles[2] = {m_event, m_cancel};
            DWORD result = WaitForMultipleObjects(m_cancel ? 2 : 1, handles, FALSE, timeoutMs);
            connected = result == WAIT_OBJECT_0 && WSAEnumNetworkEvents(m_socket, m_event, &events) == 0 &&
                        (events.lNetworkEvents & FD_CONNECT) && events.iErrorCode[FD_CONNECT_BIT] == 0;
            if (!connected)
                m_lastError = result == WAIT_OBJECT_0 + 1 ? kCancelled
                              : result != WAIT_OBJECT_0   ? WSAETIMEDOUT
                                                          : events.iErrorCode[FD_CONNECT_BIT];
        }
        if (connected) {
            if (UsesEvents()) {
                connected = WSAEventSelect(m_socket, m_event, FD_READ | FD_WRITE | FD_CLOSE) == 0;
            } else {
                u_long blocking = 0;
                // The event selection must be cleared first, since Winsock refuses to make a
                // socket blocking while one is active.
                connected = WSAEventSelect(m_socket, NULL, 0) == 0 && ioctlsocket(m_socket, FIONBIO, &blocking) == 0;
            }
            if (!connected)
                m_lastError = WSAGetLastError();
        }
    }
    if (!connected) {
        // Closing must not overwrite the error the caller is about to read.
        int error = m_lastError;
        Close();
        // A cancelled connect shows as WSAETIMEDOUT to WSAGetLastError, while LastError still
        // gives -2.
        WSASetLastError(error > 0 ? error : WSAETIMEDOUT);
        return false;
    }
    if (m_noDelay) {
        BOOL noDelay = TRUE;
        setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, (const char*)&noDelay, sizeof noDelay);
    }
    return true;
}

bool WireSocket::Send(const char* data, size_t length)
{
    while (length > 0 && m_socket.IsValid()) {
        // send may take only part: if 6 of 10 bytes go, the next turn starts 6 further on with 4
        // left.
        int count = send(m_socket, data, (int)length, 0);
        if (count > 0) {
            data += count;
            length -= count;
            continue;
        }
        m_lastError = WSAGetLastError();
        // The wait has no time limit, but the cancel event still ends it. Any network event wakes
        // it, and send is then simply tried again.
        if (!UsesEvents() || m_lastError != WSAEWOULDBLOCK || !WaitForEvent(INFINITE))
            return false;
    }
    return length == 0;
}

bool WireSocket::SetReceiveTimeout(DWORD timeoutMs)
{
    // For SO_RCVTIMEO, 0 means no limit, hence the mapping from INFINITE.
    DWORD wanted = timeoutMs == INFINITE ? 0 : timeoutMs;
    // Repeated receives with the same time-out save a system call each.
    if (wanted == m_receiveTimeout)
        return true;
    if (setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, (const char*)&wanted, sizeof wanted) != 0)
        return false;
    m_receiveTimeout = wanted;
    return true;
}

int WireSocket::ReceiveSome(char* buffer, size_t size, DWORD timeoutMs)
{
    if (!m_socket.IsValid()) {
        m_lastError = WSAENOTCONN;
        return -1;
    }
    if (m_deadline != 0) {
        ULONGLONG now = GetTickCount64();
        if (now >= m_deadline) {
            m_lastError = WSAETIMEDOUT;
            return -1;
        }
        // The deadline only shortens the time-out: with 250 ms left, INFINITE becomes 250 and 100
        // stays 100. The test above ensures that at least 1 ms is left.
        DWORD left = (DWORD)(m_deadline - now);
        if (timeoutMs == INFINITE || timeoutMs > left)
            timeoutMs = left;
    }
    if (!UsesEvents() && !SetReceiveTimeout(timeoutMs)) {
        m_lastError = WSAGetLastError();
        return -1;
    }
    // Taken once, outside the loop, so that wake-ups without data use up the time-out and do not
    // restart it.
    ULONGLONG start = GetTickCount64();
    for (;;) {
        // recv comes before any wait, so with a cancel event a time-out of 0 still takes bytes
        // that have already arrived.
        int count = recv(m_socket, buffer, (int)size, 0);
        if (count >= 0) {
            // Clearing the error lets EndReason tell an orderly close from a failure.
            if (count == 0)
                m_lastError = 0;
            return count;
        }
        m_lastError = WSAGetLastError();
        if (!UsesEvents() || m_lastError != WSAEWOULDBLOCK || !WaitForEvent(Remaining(start, timeoutMs)))
            return -1;
    }
}

bool WireSocket::Next(WireFrame& frame, DWORD timeoutMs)
{
    for (;;) {
        switch (m_stream.Next(frame)) {
        case WireStream::kMessage:
            return true;
        case WireStream::kBadFraming:
            m_lastError = kFraming;
            return false;
        case WireStream::kNeedMore:
            break;
        }
        size_t available;
        char* space = m_stream.Space(m_receiveSpace, &available);
        int count = ReceiveSome(space, available, timeoutMs);
        if (count <= 0)
            return false;
        m_stream.Commit(count);
    }
}

bool WireSocket::NextBefore(WireFrame& frame, ULONGLONG deadline)
{
    m_deadline = deadline;
    bool taken = Next(frame, INFINITE);
    // Cleared on success and failure alike, or later calls of Next would inherit the old limit.
    m_deadline = 0;
    return taken;
}

bool WireSocket::NextSkippingHeartbeats(WireFrame& frame, DWORD timeoutMs)
{
    for (;;) {
        // Each message gets the full timeoutMs anew, so a peer that keeps sending heartbeats can
        // hold the caller longer than that.
        if (!Next(frame, timeoutMs))
            return false;
        if (!frame.IsHeartbeat())
            return true;
        ++m_heartbeats;
    }
}

std::string WireSocket::EndReason() const
{
    if (m_lastError == 0)
        return "closed";
    if (m_lastError == kFraming)
        return "framing";
    if (m_lastError == kCancelled)
        return "cancelled";
    return "error " + std::to_string(m_lastError);
}
