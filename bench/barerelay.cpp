// barerelay: the least a relay has to do, for comparison with the gateway under the same
// Wine. It accepts connections on one loopback port, pairs them in the order they arrive
// and forwards bytes both ways with overlapped WSARecv/WSASend on one i/o thread. Like the
// gateway it receives into 2048-byte buffers, keeps receiving while the peer has sends
// outstanding, and stops reading a side once more than five sends wait on its peer.
//
//   barerelay <port> [-v]
//
// Prints "barerelay listening on 127.0.0.1:<port>" once it accepts, and runs until the
// event "BareRelayStop.<process id>" is set, Ctrl+C, or the process is ended. Failed
// operations go to stderr; with -v also the peer ports of every pair it makes.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <utility>

#include "BareListener.h"
#include "Handles.h"

namespace {

const DWORD kBufferSize = 2048;
const LONG kMaxPendingSends = 5;

struct RelayPair;

// One posted receive or send; the OVERLAPPED comes first so the completion's overlapped
// pointer is the request. A receive's buffer travels on as the send to the other side.
struct RelayRequest {
    OVERLAPPED overlapped;
    bool send;
    int side;      // the socket the operation was posted on
    DWORD offset;  // bytes of data already sent
    DWORD length;  // bytes of data held
    char data[kBufferSize];
};

// Two sockets relayed to each other. Touched only by the i/o thread once handed over, and
// freed only after the last of its posted operations has completed.
struct RelayPair {
    SocketHandle sockets[2];
    LONG outstanding = 0;         // operations posted and not yet completed
    LONG pendingSends[2] = {};    // sends outstanding on each socket
    bool receiveStalled[2] = {};  // a side that is not read until its peer's sends drain
    bool closing = false;
};

std::set<RelayPair*> s_pairs;  // i/o thread only
bool s_verbose = false;

void ClosePair(RelayPair* pair)
{
    if (pair->closing)
        return;
    pair->closing = true;
    // Closing cancels what is still posted; those completions come back failed and the
    // pair is freed with the last of them.
    for (SocketHandle& s : pair->sockets)
        s.Close();
}

bool PostReceive(RelayPair* pair, int side)
{
    RelayRequest* request = new RelayRequest();
    request->send = false;
    request->side = side;
    WSABUF buffer = {kBufferSize, request->data};
    DWORD flags = 0;
    ++pair->outstanding;
    if (WSARecv(pair->sockets[side], &buffer, 1, NULL, &flags, &request->overlapped, NULL) != 0 &&
        WSAGetLastError() != WSA_IO_PENDING) {
        fprintf(stderr, "barerelay: WSARecv failed (%d)\n", WSAGetLastError());
        --pair->outstanding;
        delete request;
        return false;
    }
    return true;
}

bool PostSend(RelayPair* pair, RelayRequest* request)
{
    WSABUF buffer = {request->length - request->offset, request->data + request->offset};
    ++pair->outstanding;
    ++pair->pendingSends[request->side];
    if (WSASend(pair->sockets[request->side], &buffer, 1, NULL, 0, &request->overlapped, NULL) != 0 &&
        WSAGetLastError() != WSA_IO_PENDING) {
        fprintf(stderr, "barerelay: WSASend failed (%d)\n", WSAGetLastError());
        --pair->outstanding;
        --pair->pendingSends[request->side];
        return false;
    }
    return true;
}

void OnReceived(RelayPair* pair, RelayRequest* request, DWORD count)
{
    int side = request->side;
    int other = 1 - side;
    request->send = true;
    request->side = other;
    request->offset = 0;
    request->length = count;
    ZeroMemory(&request->overlapped, sizeof request->overlapped);
    if (!PostSend(pair, request)) {
        delete request;
        ClosePair(pair);
        return;
    }
    if (pair->pendingSends[other] > kMaxPendingSends)
        pair->receiveStalled[side] = true;
    else if (!PostReceive(pair, side))
        ClosePair(pair);
}

void OnSent(RelayPair* pair, RelayRequest* request, DWORD count)
{
    int side = request->side;
    --pair->pendingSends[side];
    request->offset += count;
    if (request->offset < request->length) {
        ZeroMemory(&request->overlapped, sizeof request->overlapped);
        if (!PostSend(pair, request)) {
            delete request;
            ClosePair(pair);
        }
        return;
    }
    delete request;
    int reader = 1 - side;
    if (pair->receiveStalled[reader] && pair->pendingSends[side] <= kMaxPendingSends) {
        pair->receiveStalled[reader] = false;
        if (!PostReceive(pair, reader))
            ClosePair(pair);
    }
}

void OnCompleted(RelayPair* pair, RelayRequest* request, BOOL ok, DWORD count)
{
    --pair->outstanding;
    if (!pair->closing && !ok)
        fprintf(stderr, "barerelay: %s failed (%lu), closing the pair\n", request->send ? "send" : "receive",
                GetLastError());
    if (pair->closing || !ok || count == 0) {
        if (request->send)
            --pair->pendingSends[request->side];
        delete request;
        ClosePair(pair);
    } else if (request->send) {
        OnSent(pair, request, count);
    } else {
        OnReceived(pair, request, count);
    }
    if (pair->closing && pair->outstanding == 0) {
        s_pairs.erase(pair);
        delete pair;
    }
}

// The i/o thread: a completion with a null overlapped hands over a new pair, key 0 stops.
// Stopping closes every pair and waits until their operations have all come back.
DWORD WINAPI IoThread(LPVOID)
{
    bool stopping = false;
    while (!stopping || !s_pairs.empty()) {
        DWORD count = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = NULL;
        BOOL ok = GetQueuedCompletionStatus(BareCompletionPort(), &count, &key, &overlapped, INFINITE);
        RelayPair* pair = (RelayPair*)key;
        if (overlapped) {
            OnCompleted(pair, (RelayRequest*)overlapped, ok, count);
        } else if (!ok) {
            break;
        } else if (!pair) {
            stopping = true;
            for (RelayPair* open : std::set<RelayPair*>(s_pairs)) {
                ClosePair(open);
                if (open->outstanding == 0) {
                    s_pairs.erase(open);
                    delete open;
                }
            }
        } else {
            s_pairs.insert(pair);
            if (stopping || !PostReceive(pair, 0) || !PostReceive(pair, 1))
                ClosePair(pair);
            if (pair->outstanding == 0) {
                s_pairs.erase(pair);
                delete pair;
            }
        }
    }
    return 0;
}

// A socket's completion key is fixed when it is bound, so a pair's sockets are bound once
// both are known, with the pair as their key.
bool BindPair(RelayPair* pair)
{
    for (const SocketHandle& s : pair->sockets)
        if (!BindToCompletionPort(s, (ULONG_PTR)pair))
            return false;
    return true;
}

int PeerPort(SOCKET s)
{
    sockaddr_in address = {};
    int length = sizeof address;
    return getpeername(s, (sockaddr*)&address, &length) == 0 ? ntohs(address.sin_port) : -1;
}

SocketHandle s_waiting;  // the accepting thread's: an accepted socket without its pair yet

void AddAccepted(SocketHandle s)
{
    if (!s_waiting.IsValid()) {
        s_waiting = std::move(s);
        return;
    }
    RelayPair* pair = new RelayPair();
    pair->sockets[0] = std::move(s_waiting);
    pair->sockets[1] = std::move(s);
    if (!BindPair(pair)) {
        delete pair;
        return;
    }
    if (s_verbose)
        fprintf(stderr, "barerelay: pair of peer ports %d and %d\n", PeerPort(pair->sockets[0]),
                PeerPort(pair->sockets[1]));
    PostQueuedCompletionStatus(BareCompletionPort(), 0, (ULONG_PTR)pair, NULL);
}

}  // namespace

int main(int argc, char** argv)
{
    s_verbose = argc == 3 && strcmp(argv[2], "-v") == 0;
    int port = argc == 2 || s_verbose ? atoi(argv[1]) : 0;
    if (port <= 0 || port > 65535) {
        fprintf(stderr, "usage: barerelay <port>\n");
        return 2;
    }
    int result = RunBareServer({"barerelay", "BareRelayStop", IoThread, AddAccepted}, port);
    s_waiting.Close();
    return result;
}
