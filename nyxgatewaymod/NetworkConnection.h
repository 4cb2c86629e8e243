// CNetworkConnection: one accepted TCP socket with overlapped receives and sends whose
// completions come back through the gateway's completion port, or, for those that finish
// when they are posted on the i/o thread, through that thread without a packet.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "Handles.h"
#include "RefObj.h"

struct HBUF;

class INetworkConnectionAsyncCallback {
public:
    virtual void OnAsyncReceive(DWORD byteCount, HBUF* buffer, DWORD error) = 0;
    virtual void OnAsyncSendComplete(DWORD byteCount, HBUF* buffer, DWORD error) = 0;

protected:
    ~INetworkConnectionAsyncCallback() {}
};

// One posted receive or send; the OVERLAPPED block comes first so the completion's
// overlapped pointer is the request.
struct NetworkIoRequest {
    OVERLAPPED overlapped;
    int kind;  // 0 receive, 1 send
    INetworkConnectionAsyncCallback* callback;
    HBUF* context;
};

class CNetworkConnection : public CRefObj {
public:
    // Takes ownership of the socket, just accepted, and keeps its peer's address. The
    // handle is unique in the process (a counter, so it stays unique on 64-bit builds
    // where addresses do not fit 32 bits).
    explicit CNetworkConnection(SOCKET s);

    // False when TCP_NODELAY could not be set; the caller gives the connection up.
    bool IsUsable() const { return m_usable; }
    // Binds the socket to the port with this object as the completion key. An operation
    // that finishes at once then brings no packet through the port where the system allows
    // it (each packet costs a wait under Wine): it completes through the thread that posted
    // it, below.
    bool BindToCompletionPort(HANDLE port);
    DWORD GetHandle() const { return m_handle; }

    // Ends the connection. Sends still outstanding are given CLOSE_SEND_LIMIT_MS to complete
    // (the socket is closed when the last one completes), so a reply posted just before
    // reaches the peer; a peer that reads nothing meanwhile gets its socket closed, which
    // ends those sends as failed. No receive or send can be posted afterwards.
    void Close();
    bool IsClosing();
    void Shutdown(int how);

    std::string GetLocalAddress();
    bool GetLocalSockAddr(sockaddr_in* address);
    // The peer's address as it was when the connection was accepted: the same for the
    // connection's whole life, also once the peer has reset it or the socket is closed,
    // when the socket itself no longer tells. False (and "") when it could not be read then.
    std::string GetPeerAddress();
    bool GetPeerSockAddr(sockaddr_in* address);

    LONG GetPendingSendCount() const { return m_pending_sends; }
    LONG GetPendingReceiveCount() const { return m_pending_receives; }

    bool Receive(char* buffer, DWORD length, INetworkConnectionAsyncCallback* callback, HBUF* context);
    bool Send(const char* buffer, DWORD length, INetworkConnectionAsyncCallback* callback, HBUF* context);

    // Called by the i/o thread for each completion of this connection.
    void OnIoCompleted(NetworkIoRequest* request, DWORD byteCount, DWORD error);

    // Operations that this thread posts and that finish at once are kept for
    // CompleteFinishedOperations, which the thread calls between the packets it takes from
    // the port (the i/o thread), until it calls it with false. Those of any other thread go
    // to the port as packets.
    static void KeepFinishedOperationsOnThisThread(bool keep);
    // Hands the operations kept on this thread to their callbacks, in the order they
    // finished, as their packets would have; asClosed: with no bytes, as for a connection
    // closed by a stop. Callbacks that post more are handed on too.
    static void CompleteFinishedOperations(bool asClosed);

private:
    static void CALLBACK OnCloseTimer(void* self, BOOLEAN);
    bool Post(int kind, char* buffer, DWORD length, INetworkConnectionAsyncCallback* callback, HBUF* context);
    void Finished(NetworkIoRequest* request, DWORD byteCount);
    void CloseSocketLocked();

    SocketHandle m_socket;
    sockaddr_in m_peer_address;
    bool m_has_peer_address;
    volatile LONG m_pending_receives;
    volatile LONG m_pending_sends;
    DWORD m_handle;
    bool m_usable;
    bool m_closing;
    HANDLE m_close_timer;         // a timer-queue timer, deleted by its own callback
    HANDLE m_port;                // the completion port, once bound
    bool m_skip_port_on_success;  // an operation that finishes at once brings no packet
};

// How long a closed connection waits for its outstanding sends before it closes the socket.
const DWORD CLOSE_SEND_LIMIT_MS = 3000;
