// gwsession: one Control–Client session through a gateway running on a loopback port, for
// trying it out. A Client attaches (OPEN, protocol 1.1), a Control connects to it
// (CTL_CONNECT), the Client accepts (CONNECT_REPLY), the Control sends one NC_DATA, the
// Client echoes it, and the Control hangs up. Every message is printed as it crossed the wire, the key's digest
// (GSK) left out.
//
//   gwsession <port> [<text>]
//
// The gateway key comes from ZORB_BENCH_KEY, as for the benchmarks (never from the
// command line, never printed). The exit code is 0 when the echo came back unchanged.
#include <winsock2.h>
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "SamplePeer.h"
#include "WireCodec.h"
#include "WireSocket.h"
#include "keydigest.h"
#include "yenc.h"

namespace {

const DWORD kWaitMs = 10000;
const char kClientName[] = "SAMPLE-CLIENT";

std::string g_digest;  // what peers send as GSK

// The bytes of a message, one indented line each, with the digest replaced and relayed
// data (yEnc) shown decoded.
void Show(const char* who, const char* direction, const std::string& bytes)
{
    printf("%s %s\n", who, direction);
    size_t begin = 0;
    while (begin < bytes.size()) {
        size_t end = bytes.find('\n', begin);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 4, "GSK=") == 0)
            line = "GSK=<digest of the key>";
        if (line.compare(0, 5, "DATA=") == 0) {
            char* decoded = nullptr;
            int count = YEncDecode(line.data() + 5, (int)line.size() - 5, &decoded);
            line = "DATA=<yEnc of \"" + std::string(decoded ? decoded : "", count) + "\">";
            free(decoded);
        }
        printf("    %s\n", line.c_str());
        begin = end + 1;
    }
}

bool Send(WireSocket& wire, const char* who, const std::string& bytes)
{
    Show(who, "sends:", bytes);
    return wire.Send(bytes);
}

// The next message of that verb (others, such as heartbeats, are skipped), printed.
bool Expect(WireSocket& wire, const char* who, const char* verb, WireFrame* frame)
{
    while (wire.NextSkippingHeartbeats(*frame, kWaitMs)) {
        if (frame->Verb() == verb) {
            Show(who, "receives:", frame->Whole());
            return true;
        }
    }
    fprintf(stderr, "gwsession: %s: no %s (%s)\n", who, verb, wire.EndReason().c_str());
    return false;
}

// The gateway's OPEN reason for a key it does not have.
const char kKeyRefused[] = "1";

bool Failed(const char* what, const WireFrame& reply)
{
    if (reply.Text("FAILED_REASON") == kKeyRefused)
        SampleKeyRefused("gwsession", what, reply.Text("RESULT"), reply.Text("FAILED_REASON"));
    else
        fprintf(stderr, "gwsession: %s refused (RESULT=%s FAILED_REASON=%s)\n", what, reply.Text("RESULT").c_str(),
                reply.Text("FAILED_REASON").c_str());
    return false;
}

bool RunSession(const sockaddr_in& address, const std::string& text)
{
    WireSocket client, control;
    for (WireSocket* peer : {&client, &control}) {
        if (!peer->Connect(address, kWaitMs)) {
            SampleConnectFailure("gwsession", address, peer->LastError());
            return false;
        }
    }
    WireFrame m;
    if (!Send(client, "client",
              WireRequest("OPEN", {{"CLIENT_VERSION", "gwsession"},
                                   {"CLIENT_NAME", kClientName},
                                   {"CLIENT_ADDR", "127.0.0.1"},
                                   {"GSK", g_digest},
                                   {"PROTOCOL_VER", "1.1"},
                                   {"APPTYPE", "0"}})) ||
        !Expect(client, "client", "OPEN_REPLY", &m))
        return false;
    if (m.Number("RESULT", -1) != 0)
        return Failed("OPEN", m);

    if (!Send(control, "control",
              WireRequest("CTL_CONNECT", {{"CONTROL_NAME", "SAMPLE-CONTROL"},
                                          {"CLIENT_IP_ADDRESS", "127.0.0.1"},
                                          {"CLIENT_NAME", kClientName},
                                          {"GSK", g_digest},
                                          {"PROTOCOL_VER", "1.1"},
                                          {"APPTYPE", "0"}})) ||
        !Expect(client, "client", "CONNECT", &m))
        return false;
    std::string id = m.Text("CONNECTION_ID");
    if (!Send(client, "client",
              WireRequest("CONNECT_REPLY", {{"CONNECTION_ID", id}, {"RESULT", "0"}, {"CLIENT_NAME", kClientName}})) ||
        !Expect(control, "control", "CONNECT_REPLY", &m))
        return false;
    if (m.Number("RESULT", -1) != 0)
        return Failed("CTL_CONNECT", m);

    // Session data of 1.1 peers: yEnc text with the length and CRC of the bytes before it.
    uint32_t crc = 0xFFFFFFFFu;
    int counter = 0;
    for (char c : text)
        YEncCrc32Update((unsigned char)c, &crc, &counter);
    char* encoded = nullptr;
    int length = YEncEncode(text.data(), (int)text.size(), &encoded);
    std::string data(encoded ? encoded : "", length);
    free(encoded);
    unsigned cid = (unsigned)strtoul(id.c_str(), nullptr, 10);
    if (!Send(control, "control",
              WireRawBlock(WireDataBody(true, cid, 1, crc, (int)text.size(), data.data(), data.size()))) ||
        !Expect(client, "client", "NC_DATA", &m))
        return false;
    std::string received = m.Text("DATA");
    if (!Send(client, "client",
              WireRawBlock(WireDataBody(true, cid, 1, crc, (int)text.size(), received.data(), received.size()))) ||
        !Expect(control, "control", "NC_DATA", &m))
        return false;
    bool same = m.Text("DATA") == data;
    Send(control, "control", WireRequest("HANGUP", {{"CONNECTION_ID", id}}));
    printf(same ? "session %s: the echo came back unchanged\n" : "session %s: the echo differs\n", id.c_str());
    return same;
}

}  // namespace

int main(int argc, char** argv)
{
    sockaddr_in address;
    if (argc < 2 || argc > 3 || !SampleGatewayAddress(argv[1], &address)) {
        fprintf(stderr, "usage: gwsession <port> [<text>]    (the key in ZORB_BENCH_KEY)\n");
        return 2;
    }
    if (!SampleKeyDigest("gwsession", &g_digest))
        return 2;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    bool ok = RunSession(address, argc == 3 ? argv[2] : "hello, client");
    WSACleanup();
    return ok ? 0 : 1;
}
