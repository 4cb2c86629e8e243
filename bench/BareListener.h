// The frame of the bare programs (barerelay, barefanout): a loopback listener, a
// completion port served by one i/o thread of the program's, and the accept loop that
// hands it every accepted socket, until the event "<stop name>.<process id>" is set,
// Ctrl+C, or the process is ended.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "Handles.h"

struct BareServer {
    const char* program;   // the name in messages: "<program> listening on 127.0.0.1:<port>"
    const char* stopName;  // the stop event's name before ".<process id>"
    // The i/o thread: completions with a null overlapped are the program's own hand-overs,
    // and one with key 0 tells it to stop once its connections are closed and drained.
    LPTHREAD_START_ROUTINE ioThread;
    // Called on the accepting thread with each accepted socket.
    void (*onAccepted)(SocketHandle s);
};

// The completion port of the running server (valid while RunBareServer runs).
HANDLE BareCompletionPort();

// Sets up everything, prints the listening line, accepts until stopped, then stops the
// i/o thread and waits for it. The process's exit code: 0, or 1 when setting up failed.
int RunBareServer(const BareServer& server, int port);

// Blocking mode, no event selection (an accepted socket inherits both from the listener
// under Wine) and TCP_NODELAY, then bound to the server's port with the key. False when
// binding failed.
bool BindToCompletionPort(SOCKET s, ULONG_PTR key);
