/*
 * Runs a loopback TCP server around two routines of the caller: the calling thread accepts
 * connections and passes each socket to onAccepted, while one i/o thread serves the completion
 * port. The port and the stop event are file-wide so that the console handler and
 * BindToCompletionPort can reach them, which limits a process to one running server. Serve creates
 * both, and RunBareServer closes them once the i/o thread has ended.
 */
#include "BareListener.h"

#include <stdio.h>

#include <utility>

namespace {

KernelHandle s_port;
KernelHandle s_stop;

BOOL WINAPI OnConsoleControl(DWORD)
{
    SetEvent(s_stop);
    return TRUE;
}

SocketHandle OpenListener(const char* program, int port, HANDLE acceptEvent)
{
    SocketHandle s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s.IsValid())
        return s;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    address.sin_port = htons((u_short)port);
    if (bind(s, (sockaddr*)&address, sizeof address) != 0 || listen(s, SOMAXCONN) != 0 ||
        WSAEventSelect(s, acceptEvent, FD_ACCEPT) != 0) {
        fprintf(stderr, "%s: cannot listen on port %d (%d)\n", program, port, WSAGetLastError());
        s.Close();
    }
    return s;
}

// One accept per FD_ACCEPT, which Winsock signals again while connections wait. Under
// Wine a burst of connections can leave one waiting without a new signal after an accept
// loop has run dry, so the listener is also tried whenever the wait times out.
void AcceptUntilStopped(SOCKET listener, HANDLE acceptEvent, void (*onAccepted)(SocketHandle s))
{
    // The stop event comes first because the wait reports the lowest signalled index, so a stream
    // of connections cannot hold up a stop.
    HANDLE handles[2] = {s_stop, acceptEvent};
    for (;;) {
        DWORD which = WaitForMultipleObjects(2, handles, FALSE, 100);
        if (which == WAIT_OBJECT_0 + 1) {
            // Fetching the events also resets acceptEvent, which would otherwise stay signalled
            // and make the loop spin.
            WSANETWORKEVENTS events;
            if (WSAEnumNetworkEvents(listener, acceptEvent, &events) != 0 || !(events.lNetworkEvents & FD_ACCEPT))
                continue;
        } else if (which != WAIT_TIMEOUT) {
            break;
        }
        // WSAEventSelect made the listener non-blocking, so after a timeout with no connection
        // waiting this returns at once with an invalid socket.
        SocketHandle s(accept(listener, NULL, NULL));
        if (s.IsValid())
            onAccepted(std::move(s));
    }
}

int Serve(const BareServer& server, int port)
{
    char name[64];
    snprintf(name, sizeof name, "%s.%lu", server.stopName, (unsigned long)GetCurrentProcessId());
    s_stop.Reset(CreateEventA(NULL, TRUE, FALSE, name));
    s_port.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 1));
    WsaEvent acceptEvent(WSACreateEvent());
    SocketHandle listener = OpenListener(server.program, port, acceptEvent);
    if (!s_stop.IsValid() || !s_port.IsValid() || !listener.IsValid())
        return 1;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    KernelHandle io(CreateThread(NULL, 0, server.ioThread, NULL, 0, NULL));
    if (!io.IsValid())
        return 1;
    printf("%s listening on 127.0.0.1:%d\n", server.program, port);
    fflush(stdout);

    AcceptUntilStopped(listener, acceptEvent, server.onAccepted);

    listener.Close();
    acceptEvent.Close();
    // The stop packet (key 0, null overlapped) is posted after accepting has ended, so no new
    // socket is handed over behind it.
    PostQueuedCompletionStatus(s_port, 0, 0, NULL);
    WaitForSingleObject(io, INFINITE);
    return 0;
}

}  // namespace

HANDLE BareCompletionPort()
{
    return s_port;
}

int RunBareServer(const BareServer& server, int port)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 1;
    int result = Serve(server, port);
    s_port.Close();
    s_stop.Close();
    WSACleanup();
    return result;
}

bool BindToCompletionPort(SOCKET s, ULONG_PTR key)
{
    // Event selection must go first: FIONBIO cannot restore blocking mode while it is active.
    WSAEventSelect(s, NULL, 0);
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&noDelay, sizeof noDelay);
    return CreateIoCompletionPort((HANDLE)s, s_port, key, 0) != NULL;
}
