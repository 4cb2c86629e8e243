// Clients connect in small batches (the gateway listens with a backlog of 20): each batch
// connects and sends OPEN on every socket, then reads every OPEN_REPLY.
#include "BenchIdle.h"

#include <stdio.h>

#include <memory>
#include <vector>

#include "BenchWire.h"

namespace {

const int kBatch = 16;
const DWORD kReceiveTimeoutMs = 15000;

std::string OpenBody(const IdleRunSettings& settings, int index)
{
    char fields[160];
    snprintf(fields, sizeof fields,
             "CMD=OPEN\nCLIENT_VERSION=relaybench\nCLIENT_NAME=IDLE%02dC%05d\nCLIENT_ADDR=127.0.0.1\n"
             "HOSTNAME=benchhost\nMACADDRESS=02AD%02X%06X\nPROTOCOL_VER=1.1\nAPPTYPE=0\nGSK=",
             settings.runNumber, index, settings.runNumber & 0xFF, index);
    return WirePost(fields + settings.keyDigest + "\n");
}

// Still connected: nothing to read yet, or data waiting (a heartbeat); not an orderly
// close or a reset.
bool StillConnected(const WireSocket& wire)
{
    SOCKET s = wire.Get();
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    char byte;
    int count = recv(s, &byte, 1, MSG_PEEK);
    int error = WSAGetLastError();
    nonBlocking = 0;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    return count > 0 || (count < 0 && error == WSAEWOULDBLOCK);
}

double Seconds(LONGLONG ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (double)ticks / frequency.QuadPart;
}

LONGLONG Now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

}  // namespace

IdleRunResult RunIdleClients(const IdleRunSettings& settings)
{
    IdleRunResult result;
    if (settings.gatewayPid)
        result.before = ReadProcessStatus(settings.gatewayPid);
    // A small receive space each: an idle client reads one OPEN_REPLY.
    std::vector<std::unique_ptr<WireSocket>> sockets;
    sockets.reserve(settings.clients);
    LONGLONG start = Now();
    LONGLONG lastThousand = start;
    for (int first = 0; first < settings.clients && result.failure.empty(); first += kBatch) {
        int end = first + kBatch < settings.clients ? first + kBatch : settings.clients;
        size_t batchStart = sockets.size();
        for (int i = first; i < end; ++i) {
            std::unique_ptr<WireSocket> s(new WireSocket(NULL, 512));
            if (!s->Connect(settings.address)) {
                result.failure = "connect failed at client " + std::to_string(i + 1) + " (error " +
                                 std::to_string(WSAGetLastError()) + ")";
                break;
            }
            sockets.push_back(std::move(s));
            ++result.connected;
            if (!sockets.back()->Send(OpenBody(settings, i))) {
                result.failure = "OPEN not sent for client " + std::to_string(i + 1);
                break;
            }
        }
        for (size_t k = batchStart; k < sockets.size(); ++k) {
            WireFrame reply;
            if (!sockets[k]->NextSkippingHeartbeats(reply, kReceiveTimeoutMs) || reply.Verb() != "OPEN_REPLY") {
                if (result.failure.empty())
                    result.failure = "no OPEN_REPLY for client " + std::to_string(k + 1);
                continue;
            }
            if (reply.Number("RESULT", -1) == 0)
                ++result.opened;
            else if (result.failure.empty())
                result.failure = "OPEN refused for client " + std::to_string(k + 1) +
                                 " (FAILED_REASON=" + reply.Text("FAILED_REASON") + ")";
        }
        if (sockets.size() / 1000 > result.openSecondsPerThousand.size()) {
            LONGLONG now = Now();
            result.openSecondsPerThousand.push_back(Seconds(now - lastThousand));
            lastThousand = now;
        }
    }
    result.openSeconds = Seconds(Now() - start);

    Sleep((DWORD)(settings.holdSeconds * 1000));
    for (const auto& s : sockets) {
        if (StillConnected(*s))
            ++result.held;
    }
    if (settings.gatewayPid)
        result.after = ReadProcessStatus(settings.gatewayPid);

    sockets.clear();
    if (settings.gatewayPid) {
        // The gateway frees each record once it sees that connection close, which takes
        // a while for thousands: its memory is read once it has not fallen for 3 s
        // (at most 30 s).
        result.afterClose = ReadProcessStatus(settings.gatewayPid);
        for (int second = 0, steady = 0; second < 30 && steady < 3; ++second) {
            Sleep(1000);
            ProcessMemory now = ReadProcessStatus(settings.gatewayPid);
            steady = now.ok && now.privateKb >= result.afterClose.privateKb ? steady + 1 : 0;
            result.afterClose = now;
        }
    }
    return result;
}
