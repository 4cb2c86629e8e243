// The gateway's i/o, listen and poll threads.
#include "NyxGateway.h"

#include "GatewayEvents.h"
#include "GatewaySettings.h"
#include "ThreadDataHolder.h"
#include "TraceClient.h"
#include "zorbassert.h"

bool CNyxGateway::StartThread(LPTHREAD_START_ROUTINE proc, HANDLE* thread, HANDLE* ready, HANDLE* stop)
{
    *ready = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (stop)
        *stop = CreateEventA(NULL, FALSE, FALSE, NULL);
    *thread = CreateThread(NULL, 0, proc, this, 0, NULL);
    if (!*thread) {
        CloseHandle(*ready);
        *ready = NULL;
        if (stop) {
            CloseHandle(*stop);
            *stop = NULL;
        }
        return false;
    }
    WaitForSingleObject(*ready, INFINITE);
    return true;
}

void CNyxGateway::StopThread(HANDLE* thread, HANDLE* ready, HANDLE* stop)
{
    if (!*thread)
        return;
    SetEvent(*stop);
    WaitForSingleObject(*thread, INFINITE);
    CloseHandle(*thread);
    CloseHandle(*ready);
    CloseHandle(*stop);
    *thread = *ready = *stop = NULL;
}

void CNyxGateway::StopIoThread()
{
    if (!m_io_thread)
        return;
    PostQueuedCompletionStatus(m_completion_port, CTRL_STOP, 0, NULL);
    WaitForSingleObject(m_io_thread, INFINITE);
    CloseHandle(m_io_thread);
    CloseHandle(m_io_ready);
    m_io_thread = m_io_ready = NULL;
}

DWORD WINAPI CNyxGateway::IoThreadProc(void* self)
{
    SignalThreadDataHolders(1);
    SetThreadName("i/o");
    static_cast<CNyxGateway*>(self)->IoThread();
    SignalThreadDataHolders(0);
    return 0;
}

DWORD WINAPI CNyxGateway::ListenThreadProc(void* self)
{
    SignalThreadDataHolders(1);
    SetThreadName("listen");
    static_cast<CNyxGateway*>(self)->ListenThread();
    SignalThreadDataHolders(0);
    return 0;
}

DWORD WINAPI CNyxGateway::PollThreadProc(void* self)
{
    SignalThreadDataHolders(1);
    SetThreadName("poll");
    static_cast<CNyxGateway*>(self)->PollThread();
    SignalThreadDataHolders(0);
    return 0;
}

void CNyxGateway::IoThread()
{
    SetEvent(m_io_ready);
    for (;;) {
        DWORD byteCount = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = NULL;
        BOOL ok = GetQueuedCompletionStatus(m_completion_port, &byteCount, &key, &overlapped, INFINITE);
        DWORD error = ok ? 0 : GetLastError();
        if (key != 0 && overlapped) {
            CNetworkConnection* connection = reinterpret_cast<CNetworkConnection*>(key);
            connection->OnIoCompleted(reinterpret_cast<NetworkIoRequest*>(overlapped), byteCount, error);
            continue;
        }
        if (!ok && !overlapped)
            continue;  // a failed wait without a packet
        switch (byteCount) {
        case CTRL_STOP:
            // Completions already queued still finish, so their requests and references go.
            for (;;) {
                ok = GetQueuedCompletionStatus(m_completion_port, &byteCount, &key, &overlapped, 0);
                if (!overlapped || key == 0)
                    return;
                reinterpret_cast<CNetworkConnection*>(key)->OnIoCompleted(
                    reinterpret_cast<NetworkIoRequest*>(overlapped), 0, ok ? 0 : GetLastError());
            }
        case CTRL_HEARTBEAT:
            CheckHeartbeats();
            break;
        case CTRL_CONFIG_UPDATE:
            BroadcastConfigUpdate();
            break;
        case CTRL_DELIVER_NOTIFICATIONS:
            DeliverQueuedNotification();
            break;
        default:
            break;
        }
    }
}

void CNyxGateway::ListenThread()
{
    // The stop event and at most 63 accept events: WaitForMultipleObjects takes 64 handles.
    const size_t maxServed = MAXIMUM_WAIT_OBJECTS - 1;
    std::vector<SOCKET> sockets;
    std::vector<WSAEVENT> events;
    for (const std::string& address : m_listen_addresses) {
        SOCKET s;
        WSAEVENT acceptEvent;
        if (OpenListeningSocket(address.c_str(), &s, &acceptEvent)) {
            sockets.push_back(s);
            events.push_back(acceptEvent);
        }
    }
    SetEvent(m_listen_ready);
    if (!sockets.empty()) {
        HANDLE waitSet[MAXIMUM_WAIT_OBJECTS];
        waitSet[0] = m_listen_stop;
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
    for (WSAEVENT acceptEvent : events)
        WSACloseEvent(acceptEvent);
    for (SOCKET s : sockets)
        closesocket(s);
}

void CNyxGateway::PollThread()
{
    SetEvent(m_poll_ready);
    while (WaitForSingleObject(m_poll_stop, 5000) == WAIT_TIMEOUT)
        PostQueuedCompletionStatus(m_completion_port, CTRL_HEARTBEAT, 0, NULL);
}

bool CNyxGateway::OpenListeningSocket(const char* text, SOCKET* result, WSAEVENT* resultEvent)
{
    sockaddr_in address;
    if (!ParseListenAddress(text, &address)) {
        char safe[256];
        ReportGatewayEvent(1026, MakeTraceSafe(text, safe, sizeof safe));
        return false;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    if (bind(s, (sockaddr*)&address, sizeof address) != 0) {
        TracePrintf("CNyxGateway::OpenListeningSocket - bind failed (%d)\n", WSAGetLastError());
        closesocket(s);
        ReportGatewayEvent(1010, text);
        return false;
    }
    if (listen(s, 20) != 0) {
        TracePrintf("CNyxGateway::OpenListeningSocket - listen failed (%d)\n", WSAGetLastError());
        closesocket(s);
        return false;
    }
    WSAEVENT acceptEvent = WSACreateEvent();
    if (acceptEvent == WSA_INVALID_EVENT || WSAEventSelect(s, acceptEvent, FD_ACCEPT) != 0) {
        TracePrintf("CNyxGateway::OpenListeningSocket - WSAEventSelect failed (%d)\n", WSAGetLastError());
        if (acceptEvent != WSA_INVALID_EVENT)
            WSACloseEvent(acceptEvent);
        closesocket(s);
        return false;
    }
    ReportGatewayEvent(1015, text);
    *result = s;
    *resultEvent = acceptEvent;
    return true;
}
