#include "NetworkConnection.h"

#include <ws2tcpip.h>
#include <stdio.h>

#include <deque>
#include <vector>

#include "TraceClient.h"
#include "zorbassert.h"

static volatile LONG s_next_connection_handle = 0;

// An operation that finished when it was posted, waiting for its thread to hand it on.
struct FinishedOperation {
    CNetworkConnection* connection;
    NetworkIoRequest* request;
    DWORD byteCount;
};

// A pointer, made when first needed and freed when the thread stops keeping: with a
// thread-local object (whose destructor runs at the thread's exit) the gateway's stop hung
// under Wine.
static thread_local bool t_keeps_finished = false;
static thread_local std::deque<FinishedOperation>* t_finished = NULL;

static DWORD NewConnectionHandle()
{
    DWORD handle;
    do
        handle = (DWORD)InterlockedIncrement(&s_next_connection_handle);
    while (handle == 0);
    return handle;
}

CNetworkConnection::CNetworkConnection(SOCKET s)
    : m_socket(s),
      m_peer_address(),
      m_has_peer_address(false),
      m_pending_receives(0),
      m_pending_sends(0),
      m_handle(NewConnectionHandle()),
      m_usable(true),
      m_closing(false),
      m_close_timer(NULL),
      m_port(NULL),
      m_skip_port_on_success(false)
{
    BOOL noDelay = TRUE;
    int rc = setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, (const char*)&noDelay, sizeof noDelay);
    m_usable = (rc == 0);
    // Read now: once the peer resets the connection getpeername fails (WSAENOTCONN), yet
    // the records of an ended connection still name who it was.
    int length = sizeof m_peer_address;
    m_has_peer_address = getpeername(m_socket, (sockaddr*)&m_peer_address, &length) == 0;
}

// An operation's packet may be skipped only where every TCP provider hands out the
// system's own socket handles: the completion of a layered provider's operation that
// finished at once could otherwise be lost. Asked once; a race gives the same answer.
static bool SkippingPacketsIsSafe()
{
    static volatile LONG s_answer = -1;
    if (s_answer >= 0)
        return s_answer != 0;
    INT protocols[] = {IPPROTO_TCP, 0};
    DWORD size = 0;
    WSAEnumProtocolsW(protocols, NULL, &size);
    std::vector<char> buffer(size);
    int count = size ? WSAEnumProtocolsW(protocols, (WSAPROTOCOL_INFOW*)buffer.data(), &size) : SOCKET_ERROR;
    bool safe = count > 0;
    for (int i = 0; i < count; ++i)
        if (!(((const WSAPROTOCOL_INFOW*)buffer.data())[i].dwServiceFlags1 & XP1_IFS_HANDLES))
            safe = false;
    InterlockedExchange(&s_answer, safe ? 1 : 0);
    return safe;
}

bool CNetworkConnection::BindToCompletionPort(HANDLE port)
{
    CRefObjLock lock(this);
    if (!m_socket.IsValid() || CreateIoCompletionPort((HANDLE)m_socket.Get(), port, (ULONG_PTR)this, 0) == NULL)
        return false;
    m_port = port;
    // Without it every operation still completes through the port.
    m_skip_port_on_success =
        SkippingPacketsIsSafe() &&
        SetFileCompletionNotificationModes((HANDLE)m_socket.Get(), FILE_SKIP_COMPLETION_PORT_ON_SUCCESS) != FALSE;
    return true;
}

void CNetworkConnection::KeepFinishedOperationsOnThisThread(bool keep)
{
    t_keeps_finished = keep;
    if (!keep && t_finished && t_finished->empty()) {
        delete t_finished;
        t_finished = NULL;
    }
}

void CNetworkConnection::Finished(NetworkIoRequest* request, DWORD byteCount)
{
    if (t_keeps_finished) {
        if (!t_finished)
            t_finished = new std::deque<FinishedOperation>();
        t_finished->push_back({this, request, byteCount});
        return;
    }
    // The packet that the port would have brought.
    BOOL posted = PostQueuedCompletionStatus(m_port, byteCount, (ULONG_PTR)this, &request->overlapped);
    ZORB_ASSERT_TEXT(posted, "PostQueuedCompletionStatus");
}

void CNetworkConnection::CompleteFinishedOperations(bool asClosed)
{
    while (t_finished && !t_finished->empty()) {
        FinishedOperation finished = t_finished->front();
        t_finished->pop_front();
        finished.connection->OnIoCompleted(finished.request, asClosed ? 0 : finished.byteCount, 0);
    }
}

void CNetworkConnection::CloseSocketLocked()
{
    m_socket.Close();
}

void CNetworkConnection::Close()
{
    CRefObjLock lock(this);
    if (m_closing)
        return;
    m_closing = true;
    // Closing a socket cancels its outstanding sends; the last send completion closes it.
    if (m_pending_sends == 0) {
        CloseSocketLocked();
        return;
    }
    // Unless the peer reads nothing: then the timer closes it. The timer holds a reference
    // until its callback has run.
    AddRef();
    if (!CreateTimerQueueTimer(&m_close_timer, NULL, OnCloseTimer, this, CLOSE_SEND_LIMIT_MS, 0, WT_EXECUTEONLYONCE)) {
        m_close_timer = NULL;
        CloseSocketLocked();
        Release();
    }
}

void CALLBACK CNetworkConnection::OnCloseTimer(void* self, BOOLEAN)
{
    CNetworkConnection* connection = static_cast<CNetworkConnection*>(self);
    {
        CRefObjLock lock(connection);
        if (connection->m_socket.IsValid())
            TracePrintf("CNetworkConnection - %ld sends not taken by the peer; closing %lx\n",
                        (long)connection->m_pending_sends, (unsigned long)connection->m_handle);
        // Closing the socket alone leaves a send to a peer that reads nothing pending here.
        if (connection->m_socket.IsValid())
            CancelIoEx((HANDLE)connection->m_socket.Get(), NULL);
        connection->CloseSocketLocked();
        // From its own callback, without waiting: the timer is gone once the callback returns.
        DeleteTimerQueueTimer(NULL, connection->m_close_timer, NULL);
        connection->m_close_timer = NULL;
    }
    connection->Release();
}

bool CNetworkConnection::IsClosing()
{
    CRefObjLock lock(this);
    return m_closing || !m_socket.IsValid();
}

void CNetworkConnection::Shutdown(int how)
{
    CRefObjLock lock(this);
    if (m_socket.IsValid())
        shutdown(m_socket, how);
}

static std::string FormatAddress(const sockaddr_in& address)
{
    const char* text = inet_ntoa(address.sin_addr);
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%s:%d", text ? text : "0.0.0.0", ntohs(address.sin_port));
    return buffer;
}

bool CNetworkConnection::GetLocalSockAddr(sockaddr_in* address)
{
    CRefObjLock lock(this);
    int length = sizeof *address;
    return m_socket.IsValid() && getsockname(m_socket, (sockaddr*)address, &length) == 0;
}

bool CNetworkConnection::GetPeerSockAddr(sockaddr_in* address)
{
    if (m_has_peer_address)
        *address = m_peer_address;
    return m_has_peer_address;
}

std::string CNetworkConnection::GetLocalAddress()
{
    sockaddr_in address = {};
    return GetLocalSockAddr(&address) ? FormatAddress(address) : std::string();
}

std::string CNetworkConnection::GetPeerAddress()
{
    sockaddr_in address = {};
    return GetPeerSockAddr(&address) ? FormatAddress(address) : std::string();
}

bool CNetworkConnection::Receive(char* buffer, DWORD length, INetworkConnectionAsyncCallback* callback, HBUF* context)
{
    return Post(0, buffer, length, callback, context);
}

bool CNetworkConnection::Send(const char* buffer, DWORD length, INetworkConnectionAsyncCallback* callback,
                              HBUF* context)
{
    return Post(1, const_cast<char*>(buffer), length, callback, context);
}

bool CNetworkConnection::Post(int kind, char* buffer, DWORD length, INetworkConnectionAsyncCallback* callback,
                              HBUF* context)
{
    CRefObjLock lock(this);
    if (!m_socket.IsValid() || m_closing)
        return false;
    NetworkIoRequest* request = new NetworkIoRequest();
    ZeroMemory(&request->overlapped, sizeof request->overlapped);
    request->kind = kind;
    request->callback = callback;
    request->context = context;
    WSABUF descriptor;
    descriptor.buf = buffer;
    descriptor.len = length;
    AddRef();
    // Counted before the post: the completion may run on the i/o thread before this
    // thread gets past WSASend.
    volatile LONG* pending = kind == 0 ? &m_pending_receives : &m_pending_sends;
    InterlockedIncrement(pending);
    int rc;
    DWORD transferred = 0;
    if (kind == 0) {
        DWORD flags = 0;
        rc = WSARecv(m_socket, &descriptor, 1, &transferred, &flags, &request->overlapped, NULL);
    } else {
        rc = WSASend(m_socket, &descriptor, 1, &transferred, 0, &request->overlapped, NULL);
    }
    if (rc == 0 && m_skip_port_on_success) {
        Finished(request, transferred);
        return true;
    }
    if (rc == 0 || WSAGetLastError() == WSA_IO_PENDING)
        return true;
    InterlockedDecrement(pending);
    delete request;
    Release();
    return false;
}

void CNetworkConnection::OnIoCompleted(NetworkIoRequest* request, DWORD byteCount, DWORD error)
{
    if (error != 0) {
        CRefObjLock lock(this);
        if (m_socket.IsValid()) {
            DWORD transferred = 0, flags = 0;
            WSAGetOverlappedResult(m_socket, &request->overlapped, &transferred, TRUE, &flags);
            DWORD socketError = WSAGetLastError();
            if (socketError != 0)
                error = socketError;
        }
    }
    if (request->kind == 0) {
        InterlockedDecrement(&m_pending_receives);
        request->callback->OnAsyncReceive(byteCount, request->context, error);
    } else {
        // The count drops first, so the callback's drain of requests parked for this
        // connection sees the send as finished.
        InterlockedDecrement(&m_pending_sends);
        request->callback->OnAsyncSendComplete(byteCount, request->context, error);
        CRefObjLock lock(this);
        if (m_closing && m_pending_sends == 0)
            CloseSocketLocked();
    }
    delete request;
    Release();
}
