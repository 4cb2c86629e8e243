// barefanout: the least a gateway has to do for one notification's fan-out, for comparison
// with the gateway under the same Wine. It takes the fan-out benchmark's own connections
// and answers only by the verb of each whole request, on one i/o thread with overlapped
// WSARecv/WSASend as the gateway does:
//   OPEN                  OPEN_REPLY RESULT=0, and the connection is an agent from then on
//   BROADCAST             one MESSAGE (the request's DATA and UN, a new ID) sent to every
//                         agent (the bare sender), then BROADCAST_REPLY with that ID
//   MESSAGERECEIVED       counted for its ID (the bare sink); no reply
//   MESSAGEACK            counted for its ID; no reply
//   GETMESSAGECOUNTERS    the two counts of its ID (RESULT=-1 for an ID never broadcast)
// Anything else is ignored. Nothing is stored and no key is checked.
//
//   barefanout <port>
//
// Prints "barefanout listening on 127.0.0.1:<port>" once it accepts, and runs until the
// event "BareFanoutStop.<process id>" is set, Ctrl+C, or the process is ended.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "BareListener.h"
#include "Handles.h"
#include "WireCodec.h"

namespace {

// The gateway receives a request into 2 KB; a whole report pair is under 300 bytes.
const size_t kReceiveSpace = 2048;

struct Peer;

// One posted send; the OVERLAPPED comes first so the completion's overlapped pointer is
// the request. A MESSAGE's bytes are shared by the sends to every agent.
struct SendRequest {
    OVERLAPPED overlapped = {};
    std::shared_ptr<const std::string> bytes;
    size_t offset = 0;
};

// One connection, touched only by the i/o thread once handed over, and freed only after
// the last of its posted operations has completed.
struct Peer {
    SocketHandle socket;
    OVERLAPPED receive = {};
    WireStream stream{kReceiveSpace * 2};
    LONG outstanding = 0;
    bool agent = false;
    bool closing = false;
};

struct Counters {
    int received = 0;
    int acknowledged = 0;
};

std::set<Peer*> s_peers;   // i/o thread only
std::set<Peer*> s_agents;  // the peers that sent OPEN
std::map<int, Counters> s_counters;
int s_lastMessageId = 0;

void ClosePeer(Peer* peer)
{
    if (peer->closing)
        return;
    peer->closing = true;
    s_agents.erase(peer);
    // Closing cancels what is still posted; those completions come back failed and the
    // peer is freed with the last of them.
    peer->socket.Close();
}

void FreeIfDone(Peer* peer)
{
    if (peer->closing && peer->outstanding == 0) {
        s_peers.erase(peer);
        delete peer;
    }
}

void PostReceive(Peer* peer)
{
    size_t available = 0;
    char* space = peer->stream.Space(kReceiveSpace, &available);
    WSABUF buffer = {(ULONG)available, space};
    DWORD flags = 0;
    ZeroMemory(&peer->receive, sizeof peer->receive);
    ++peer->outstanding;
    if (WSARecv(peer->socket, &buffer, 1, NULL, &flags, &peer->receive, NULL) != 0 &&
        WSAGetLastError() != WSA_IO_PENDING) {
        fprintf(stderr, "barefanout: WSARecv failed (%d)\n", WSAGetLastError());
        --peer->outstanding;
        ClosePeer(peer);
    }
}

// Takes the request whatever happens: a send that cannot be posted is freed here.
void PostSend(Peer* peer, SendRequest* request)
{
    if (peer->closing) {
        delete request;
        return;
    }
    WSABUF buffer = {(ULONG)(request->bytes->size() - request->offset), (char*)request->bytes->data() + request->offset};
    ZeroMemory(&request->overlapped, sizeof request->overlapped);
    ++peer->outstanding;
    if (WSASend(peer->socket, &buffer, 1, NULL, 0, &request->overlapped, NULL) != 0 &&
        WSAGetLastError() != WSA_IO_PENDING) {
        fprintf(stderr, "barefanout: WSASend failed (%d)\n", WSAGetLastError());
        --peer->outstanding;
        delete request;
        ClosePeer(peer);
    }
}

void Send(Peer* peer, const std::shared_ptr<const std::string>& bytes)
{
    SendRequest* request = new SendRequest();
    request->bytes = bytes;
    PostSend(peer, request);
}

void Reply(Peer* peer, const std::string& body)
{
    Send(peer, std::make_shared<const std::string>(WireReply(body)));
}

void OnRequest(Peer* peer, const WireFrame& request)
{
    if (request.IsVerb("MESSAGERECEIVED")) {
        ++s_counters[(int)request.Number("ID")].received;
    } else if (request.IsVerb("MESSAGEACK")) {
        ++s_counters[(int)request.Number("ID")].acknowledged;
    } else if (request.IsVerb("OPEN")) {
        peer->agent = true;
        s_agents.insert(peer);
        Reply(peer, "CMD=OPEN_REPLY\nRESULT=0\n");
    } else if (request.IsVerb("BROADCAST")) {
        int id = ++s_lastMessageId;
        s_counters[id] = Counters();
        std::shared_ptr<const std::string> message = std::make_shared<const std::string>(
            WireReply("CMD=MESSAGE\nID=" + std::to_string(id) + "\nMSG=" + request.Text("DATA") +
                      "\nSENDER=" + request.Text("UN") + "\n"));
        // A failed send closes its agent, which leaves the set: walk a copy.
        for (Peer* agent : std::set<Peer*>(s_agents))
            Send(agent, message);
        Reply(peer, "CMD=BROADCAST_REPLY\nRESULT=0\nID=" + std::to_string(id) + "\n");
    } else if (request.IsVerb("GETMESSAGECOUNTERS")) {
        auto counters = s_counters.find((int)request.Number("ID"));
        if (counters == s_counters.end())
            Reply(peer, "CMD=GETMESSAGECOUNTERS_REPLY\nRESULT=-1\n");
        else
            Reply(peer, "CMD=GETMESSAGECOUNTERS_REPLY\nID=" + std::to_string(counters->first) +
                            "\nRC=" + std::to_string(counters->second.received) +
                            "\nAC=" + std::to_string(counters->second.acknowledged) + "\nRESULT=0\n");
    }
}

void OnReceived(Peer* peer, DWORD count)
{
    peer->stream.Commit(count);
    WireFrame request;
    WireStream::Take take;
    while (!peer->closing && (take = peer->stream.Next(request)) == WireStream::kMessage)
        OnRequest(peer, request);
    if (take == WireStream::kBadFraming) {
        fprintf(stderr, "barefanout: a peer's bytes are not framed as requests, closing it\n");
        ClosePeer(peer);
    }
}

void OnCompleted(Peer* peer, OVERLAPPED* overlapped, BOOL ok, DWORD count)
{
    --peer->outstanding;
    if (overlapped == &peer->receive) {
        if (peer->closing || !ok || count == 0) {
            ClosePeer(peer);
        } else {
            OnReceived(peer, count);
            if (!peer->closing)
                PostReceive(peer);
        }
    } else {
        SendRequest* request = (SendRequest*)overlapped;
        request->offset += count;
        if (peer->closing || !ok || count == 0) {
            delete request;
            ClosePeer(peer);
        } else if (request->offset < request->bytes->size()) {
            PostSend(peer, request);
        } else {
            delete request;
        }
    }
    FreeIfDone(peer);
}

// The i/o thread: a completion with a null overlapped hands over a new peer, key 0 stops.
// Stopping closes every peer and waits until their operations have all come back.
DWORD WINAPI IoThread(LPVOID)
{
    bool stopping = false;
    while (!stopping || !s_peers.empty()) {
        DWORD count = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = NULL;
        BOOL ok = GetQueuedCompletionStatus(BareCompletionPort(), &count, &key, &overlapped, INFINITE);
        Peer* peer = (Peer*)key;
        if (overlapped) {
            OnCompleted(peer, overlapped, ok, count);
        } else if (!ok) {
            break;
        } else if (!peer) {
            stopping = true;
            for (Peer* open : std::set<Peer*>(s_peers)) {
                ClosePeer(open);
                FreeIfDone(open);
            }
        } else {
            s_peers.insert(peer);
            if (stopping)
                ClosePeer(peer);
            else
                PostReceive(peer);
            FreeIfDone(peer);
        }
    }
    return 0;
}

void AddAccepted(SocketHandle s)
{
    Peer* peer = new Peer();
    peer->socket = std::move(s);
    if (!BindToCompletionPort(peer->socket, (ULONG_PTR)peer)) {
        delete peer;
        return;
    }
    PostQueuedCompletionStatus(BareCompletionPort(), 0, (ULONG_PTR)peer, NULL);
}

}  // namespace

int main(int argc, char** argv)
{
    int port = argc == 2 ? atoi(argv[1]) : 0;
    if (port <= 0 || port > 65535) {
        fprintf(stderr, "usage: barefanout <port>\n");
        return 2;
    }
    return RunBareServer({"barefanout", "BareFanoutStop", IoThread, AddAccepted}, port);
}
