// The gateway's i/o, listen and poll threads.
#include "NyxGateway.h"

#include "GatewayEvents.h"
#include "ListenAddress.h"
#include "TraceClient.h"
#include "zorbassert.h"

// How long a stop waits for the receives and sends still posted: the connections are
// closed by then, so their posts end at once, and a send that a peer does not take ends
// when its connection gives up on it (CLOSE_SEND_LIMIT_MS); this is only a last bound.
static const DWORD IO_DRAIN_LIMIT_MS = 10000;

bool CNyxGateway::StartIoThread()
{
    return m_io_thread.Start("i/o", [this] { IoThread(); });
}

void CNyxGateway::StopIoThread()
{
    if (!m_io_thread.IsRunning())
        return;
    PostQueuedCompletionStatus(m_completion_port, CTRL_STOP, 0, NULL);
    m_io_thread.Join();
}

void CNyxGateway::CompleteIo(ULONG_PTR key, OVERLAPPED* overlapped, DWORD byteCount, DWORD error)
{
    CNetworkConnection* connection = reinterpret_cast<CNetworkConnection*>(key);
    connection->OnIoCompleted(reinterpret_cast<NetworkIoRequest*>(overlapped), byteCount, error);
}

void CNyxGateway::IoThread()
{
    CNetworkConnection::KeepFinishedOperationsOnThisThread(true);
    m_io_thread.SignalReady();
    for (;;) {
        // What the last completion posted and found finished at once comes before the
        // next packet, as its own packet would have.
        CNetworkConnection::CompleteFinishedOperations(false);
        DWORD byteCount = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = NULL;
        BOOL ok = GetQueuedCompletionStatus(m_completion_port, &byteCount, &key, &overlapped, INFINITE);
        DWORD error = ok ? 0 : GetLastError();
        if (key != 0 && overlapped) {
            CompleteIo(key, overlapped, byteCount, error);
            continue;
        }
        if (!ok && !overlapped)
            continue;  // a failed wait without a packet
        switch (byteCount) {
        case CTRL_STOP:
            DrainPostedIo();
            CNetworkConnection::KeepFinishedOperationsOnThisThread(false);
            return;
        case CTRL_HEARTBEAT:
            CheckHeartbeats();
            break;
        case CTRL_CONFIG_UPDATE:
            BroadcastConfigUpdate();
            break;
        case CTRL_DELIVER_NOTIFICATIONS:
            DeliverQueuedNotification();
            break;
        case CTRL_CLOSE_IDLE_CONNECTIONS:
            if (!IsActive())
                CloseAllConnections(true);
            break;
        default:
            break;
        }
    }
}

// Every receive and send still posted completes here, as a closed connection (no bytes),
// before the thread ends: each holds a reference on its connection (NetworkConnection.cpp)
// that goes after its callback, so only then are the connections freed. Control codes that
// arrive meanwhile are dropped.
void CNyxGateway::DrainPostedIo()
{
    DWORD start = GetTickCount();
    CNetworkConnection::CompleteFinishedOperations(true);
    while (m_posted_io > 0) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= IO_DRAIN_LIMIT_MS) {
            TracePrintf("CNyxGateway::DrainPostedIo - %ld operations still posted at the stop\n", (long)m_posted_io);
            return;
        }
        DWORD byteCount = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = NULL;
        BOOL ok =
            GetQueuedCompletionStatus(m_completion_port, &byteCount, &key, &overlapped, IO_DRAIN_LIMIT_MS - elapsed);
        if (key != 0 && overlapped)
            CompleteIo(key, overlapped, 0, ok ? 0 : GetLastError());
        CNetworkConnection::CompleteFinishedOperations(true);
    }
}

bool CNyxGateway::StartListenThread()
{
    return m_listen_thread.Start("listen", [this] { ListenThread(); });
}

void CNyxGateway::ListenThread()
{
    // The stop event and at most 63 accept events: WaitForMultipleObjects takes 64 handles.
    const size_t maxServed = MAXIMUM_WAIT_OBJECTS - 1;
    std::vector<SocketHandle> sockets;
    std::vector<WsaEvent> events;
    for (const std::string& address : m_listen_addresses) {
        SocketHandle s;
        WsaEvent acceptEvent;
        if (OpenListeningSocket(address.c_str(), s, acceptEvent)) {
            sockets.push_back(std::move(s));
            events.push_back(std::move(acceptEvent));
        }
    }
    m_listen_thread.SignalReady();
    if (sockets.empty())
        return;
    HANDLE waitSet[MAXIMUM_WAIT_OBJECTS];
    waitSet[0] = m_listen_thread.StopEvent();
    DWORD count = 1;
    for (size_t i = 0; i < events.size() && i < maxServed; ++i)
        waitSet[count++] = events[i];
    for (;;) {
        DWORD result = WaitForMultipleObjects(count, waitSet, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0)
            break;
        if (result <= WAIT_OBJECT_0 || result >= WAIT_OBJECT_0 + count)
            continue;
        size_t index = result - WAIT_OBJECT_0 - 1;
        WSANETWORKEVENTS networkEvents;
        if (WSAEnumNetworkEvents(sockets[index], events[index], &networkEvents) == 0 &&
            networkEvents.lNetworkEvents == FD_ACCEPT && networkEvents.iErrorCode[FD_ACCEPT_BIT] == 0)
            AcceptConnection(sockets[index]);
    }
}

bool CNyxGateway::StartPollThread()
{
    return m_poll_thread.Start("poll", [this] { PollThread(); });
}

void CNyxGateway::PollThread()
{
    m_poll_thread.SignalReady();
    while (WaitForSingleObject(m_poll_thread.StopEvent(), 5000) == WAIT_TIMEOUT)
        PostQueuedCompletionStatus(m_completion_port, CTRL_HEARTBEAT, 0, NULL);
}

bool CNyxGateway::OpenListeningSocket(const char* text, SocketHandle& result, WsaEvent& resultEvent)
{
    sockaddr_in address;
    if (!ParseListenAddress(text, &address)) {
        char safe[256];
        ReportGatewayEvent(1026, MakeTraceSafe(text, safe, sizeof safe));
        return false;
    }
    SocketHandle s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s.IsValid())
        return false;
    if (bind(s, (sockaddr*)&address, sizeof address) != 0) {
        TracePrintf("CNyxGateway::OpenListeningSocket - bind failed (%d)\n", WSAGetLastError());
        s.Close();
        ReportGatewayEvent(1010, text);
        return false;
    }
    if (listen(s, 20) != 0) {
        TracePrintf("CNyxGateway::OpenListeningSocket - listen failed (%d)\n", WSAGetLastError());
        return false;
    }
    WsaEvent acceptEvent(WSACreateEvent());
    if (!acceptEvent.IsValid() || WSAEventSelect(s, acceptEvent, FD_ACCEPT) != 0) {
        TracePrintf("CNyxGateway::OpenListeningSocket - WSAEventSelect failed (%d)\n", WSAGetLastError());
        return false;
    }
    ReportGatewayEvent(1015, text);
    result = std::move(s);
    resultEvent = std::move(acceptEvent);
    return true;
}
