// gwbroadcast: one notification to a department through a gateway running on a loopback
// port, as an operator's console sends it, then its counters as they change: how many
// agents reported it received (RC) and acknowledged (AC).
//
//   gwbroadcast <port> <department> [<text> [<seconds>]]
//
// The counters are followed until at least one agent has received the notification and
// every agent that received it has acknowledged it, or until the seconds given have passed
// (default 20; 0: not followed at all); the last line gives the counts it ended with, and
// which of the two ended it.
//
// The gateway key comes from ZORB_BENCH_KEY, as for the benchmarks (never from the command
// line, never printed). The exit code is 0 when the gateway took the notification.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "MessageFlags.h"
#include "PackedMessage.h"
#include "SamplePeer.h"
#include "WireCodec.h"
#include "WireSocket.h"
#include "keydigest.h"

namespace {

const DWORD kWaitMs = 10000;
const int kDefaultFollowSeconds = 20;
// The gateway's BROADCAST results for a key it does not have and an operator it refused.
const int kKeyRefused = 1;
const int kOperatorRefused = 6;

// The message as BROADCAST carries it: text, "<time-out>|<caption>" and flags, each ended by a NUL.
// The flags are those of the console's Send Now... of a News notification, so that the
// console's History lists it among the immediate ones.
std::string Packed(const std::string& text, const std::string& caption)
{
    return PackMessageText(text, caption, 0, MF_NEWS | MF_IMMEDIATE);
}

bool Ask(WireSocket& wire, const std::string& request, const char* verb, WireFrame* reply)
{
    if (!wire.Send(request))
        return false;
    while (wire.NextSkippingHeartbeats(*reply, kWaitMs))
        if (reply->Verb() == verb)
            return true;
    fprintf(stderr, "gwbroadcast: no %s (%s)\n", verb, wire.EndReason().c_str());
    return false;
}

bool Broadcast(const sockaddr_in& address, const std::string& digest, const std::string& department,
               const std::string& text, int followSeconds)
{
    WireSocket console;
    if (!console.Connect(address, kWaitMs)) {
        SampleConnectFailure("gwbroadcast", address, console.LastError());
        return false;
    }
    WireFrame reply;
    std::string uid = "gwbroadcast-" + std::to_string(GetTickCount64());
    if (!Ask(console,
             WireRequest("BROADCAST", {{"GSK", digest},
                                       {"UID", uid},
                                       {"DATA", Packed(text, "gwbroadcast")},
                                       {"DEPT", department},
                                       {"UN", "SAMPLE-SENDER"},
                                       {"APPTYPE", "256"},
                                       {"BFLG", "1"}}),
             "BROADCAST_REPLY", &reply))
        return false;
    int result = reply.Number("RESULT", -1);
    if (result == kKeyRefused) {
        SampleKeyRefused("gwbroadcast", "BROADCAST", reply.Text("RESULT"), reply.Text("FAILED_REASON"));
        return false;
    }
    if (result != 0) {
        fprintf(stderr, "gwbroadcast: BROADCAST refused (RESULT=%s%s)\n", reply.Text("RESULT").c_str(),
                result == kOperatorRefused ? ": the gateway checks operators, and this sender names none" : "");
        return false;
    }
    std::string id = reply.Text("ID");
    printf("notification %s sent to department %s\n", id.c_str(), department.c_str());
    fflush(stdout);
    if (followSeconds == 0)
        return true;
    // Followed at a person's pace: the one who presses the pop-up's OK may take minutes.
    ULONGLONG deadline = GetTickCount64() + (ULONGLONG)followSeconds * 1000;
    std::string shown, counters;
    bool everyone = false;
    for (;;) {
        if (!Ask(console, WireRequest("GETMESSAGECOUNTERS", {{"GSK", digest}, {"ID", id}}), "GETMESSAGECOUNTERS_REPLY",
                 &reply))
            break;
        int received = reply.Number("RC", 0);
        counters = "received by " + reply.Text("RC") + ", acknowledged by " + reply.Text("AC");
        if (counters != shown) {
            printf("notification %s: %s\n", id.c_str(), counters.c_str());
            fflush(stdout);
            shown = counters;
        }
        everyone = received >= 1 && reply.Number("AC", -1) == received;
        if (everyone || GetTickCount64() >= deadline)
            break;
        Sleep(1000);
    }
    if (counters.empty())
        printf("notification %s: no counters came\n", id.c_str());
    else if (everyone)
        printf("notification %s acknowledged by every agent that received it: %s\n", id.c_str(), counters.c_str());
    else
        printf("notification %s after %d s: %s\n", id.c_str(), followSeconds, counters.c_str());
    fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    sockaddr_in address;
    int follow = argc == 5 ? atoi(argv[4]) : kDefaultFollowSeconds;
    if (argc < 3 || argc > 5 || !SampleGatewayAddress(argv[1], &address) || !*argv[2] || follow < 0) {
        fprintf(stderr, "usage: gwbroadcast <port> <department> [<text> [<seconds>]]    (the key in ZORB_BENCH_KEY)\n");
        return 2;
    }
    std::string keyDigest;
    if (!SampleKeyDigest("gwbroadcast", &keyDigest))
        return 2;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    bool ok = Broadcast(address, keyDigest, argv[2], argc >= 4 ? argv[3] : "hello from gwbroadcast", follow);
    WSACleanup();
    return ok ? 0 : 1;
}
