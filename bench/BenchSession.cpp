// Each session has a Control thread and a Client thread on blocking sockets. The Control
// keeps `window` NC_DATA messages in flight and checks every echo against what it sent;
// the Client echoes each message it receives in its own (1.1, raw) framing. Only echoes
// that arrive inside the measured time count.
#include "BenchSession.h"

#include <limits.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "BenchWire.h"
#include "uuencode.h"
#include "yenc.h"

namespace {

const DWORD kReceiveTimeoutMs = 15000;
// The sequence number modulo this picks the payload, so neighbouring messages carry different
// text: number 10 uses variant 2.
const int kPayloadVariants = 8;
// The gateway holds at most this many bytes of one connection's unprocessed requests.
const size_t kGatewayRequestLimit = 2047;

// Payloads of random bytes, each already encoded in the Control's framing. The gateway's
// re-encoding is deterministic, so an echo must carry exactly the text that was sent.
struct PayloadSet {
    int length = 0;
    std::string text[kPayloadVariants];
    unsigned crc[kPayloadVariants] = {};
};

void BuildPayloads(int length, bool base64Variant, PayloadSet* set)
{
    // A fixed seed gives the same bytes in each run. It must not be zero, because the xorshift
    // steps below would then yield nothing but zeros.
    uint32_t state = 0x9E3779B9u;
    set->length = length;
    std::vector<unsigned char> bytes(length);
    for (int v = 0; v < kPayloadVariants; ++v) {
        uint32_t crc = 0xFFFFFFFFu;
        int counter = 0;
        for (int i = 0; i < length; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            bytes[i] = (unsigned char)state;
            YEncCrc32Update(bytes[i], &crc, &counter);
        }
        set->crc[v] = crc;  // relayed unchecked; it only has to come back unchanged
        char* encoded = nullptr;
        if (base64Variant) {
            encoded = UUEncode(bytes.data(), length);
            set->text[v] = encoded ? encoded : "";
        } else {
            int n = YEncEncode(bytes.data(), length, &encoded);
            set->text[v] = std::string(encoded ? encoded : "", n);
        }
        // Both encoders return a buffer the caller frees. The text has been copied by now, and a
        // null pointer left by a failed encoder is accepted by free.
        free(encoded);
    }
}

// The longest request of the set, with the widest numbers the fields can take.
size_t LargestRequest(const PayloadSet& set, bool post)
{
    // UINT_MAX prints as ten digits, the most a 32-bit id, sequence number or CRC can take. Each
    // variant is measured, because yEnc escapes certain bytes and so the encoded size depends on
    // the content.
    size_t largest = 0;
    for (const std::string& text : set.text) {
        std::string request = post ? BuildPostData(UINT_MAX, UINT_MAX, UINT_MAX, set.length, text.data(), text.size())
                                   : BuildRawData(UINT_MAX, UINT_MAX, UINT_MAX, set.length, text.data(), text.size());
        if (request.size() > largest)
            largest = request.size();
    }
    return largest;
}

// RunRelay fills this in before it sets the start event, and the Control threads wait for that
// event, so they read the payloads and times without a lock.
struct Shared {
    const RelayRunSettings* settings;
    PayloadSet payloads;
    KernelHandle start;  // manual-reset: all threads begin together
    LONGLONG t0, t1;     // measured interval, performance-counter ticks
};

// One pair of connections and its results. While the threads run, the Client thread receives and
// sends on client and the Control thread on control. The results belong to the Control thread
// until RunRelay has waited for it, so they need no lock.
struct Session {
    Shared* shared = nullptr;
    WireSocket client;
    WireSocket control;
    unsigned id = 0;
    int index = 0;
    // Results of the Control thread.
    long long roundTrips = 0;
    // Counts the echoes of the warm-up and of the final drain too, whereas roundTrips takes those
    // between t0 and t1.
    long long echoes = 0;
    long long mismatches = 0;
    std::string failure;
};

LONGLONG Now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// The data fields of a received message, by its framing.
struct DataFields {
    unsigned id = 0, seq = 0, crc = 0;
    long length = 0;
    // Set through WireFrame::Field; both users are done with it before they read the next message
    // into the same frame.
    const char* text = nullptr;
    size_t textLength = 0;
};

bool ReadDataFields(const WireFrame& m, DataFields* f)
{
    static const char* const RAW_NAMES[5] = {"CID", "SEQ", "CRC", "LEN", "DATA"};
    static const char* const POST_NAMES[5] = {"CONNECTION_ID", "NC_SEQNO", "NC_CRC", "NC_LEN", "NC_DATA"};
    // The two lists run in parallel, so one index means the same field in either framing: 2 is CRC
    // or NC_CRC.
    const char* const* names = m.raw ? RAW_NAMES : POST_NAMES;
    // These are unsigned 32-bit numbers, and a long has 32 bits on Windows: a CRC such as
    // 4000000000 is beyond its largest value, 2147483647, so strtoul is used.
    f->id = (unsigned)strtoul(m.Text(names[0]).c_str(), nullptr, 10);
    f->seq = (unsigned)strtoul(m.Text(names[1]).c_str(), nullptr, 10);
    f->crc = (unsigned)strtoul(m.Text(names[2]).c_str(), nullptr, 10);
    f->length = m.Number(names[3]);
    return m.Field(names[4], &f->text, &f->textLength);
}

bool SendData(Session* s, unsigned seq)
{
    const PayloadSet& p = s->shared->payloads;
    int v = seq % kPayloadVariants;
    const std::string& text = p.text[v];
    // control10 chooses the framing here and chose the encoding in BuildPayloads; the two must
    // stay in step.
    std::string message = s->shared->settings->control10
                              ? BuildPostData(s->id, seq, p.crc[v], p.length, text.data(), text.size())
                              : BuildRawData(s->id, seq, p.crc[v], p.length, text.data(), text.size());
    return s->control.Send(message);
}

bool EchoMatches(const Session* s, const DataFields& f, unsigned expectedSeq)
{
    const PayloadSet& p = s->shared->payloads;
    // The variant follows the expected number, not the received one, so an echo out of order
    // fails. The lengths are compared before memcmp, which keeps it within both texts.
    int v = expectedSeq % kPayloadVariants;
    return f.id == s->id && f.seq == expectedSeq && f.crc == p.crc[v] && f.length == p.length &&
           f.textLength == p.text[v].size() && memcmp(f.text, p.text[v].data(), f.textLength) == 0;
}

int LocalPort(const WireSocket& wire)
{
    SOCKET s = wire.Get();
    sockaddr_in address = {};
    int length = sizeof address;
    // Used in failure messages, where -1 marks a socket whose port could not be read.
    return getsockname(s, (sockaddr*)&address, &length) == 0 ? ntohs(address.sin_port) : -1;
}

DWORD WINAPI ControlThread(LPVOID parameter)
{
    Session* s = (Session*)parameter;
    Shared* shared = s->shared;
    WaitForSingleObject(shared->start, INFINITE);
    // Fills the window, then sends one new message for each echo, so the number in flight stays
    // level until t1. With a window of 4, messages 1 to 4 go out at once and the echo of 1
    // releases 5. After t1 nothing is sent, and the loop ends when the last echo is in.
    unsigned nextSeq = 1, expectedSeq = 1;
    int outstanding = 0;
    for (; outstanding < shared->settings->window; ++outstanding) {
        if (!SendData(s, nextSeq++)) {
            s->failure = "control send failed";
            return 1;
        }
    }
    WireFrame m;
    while (outstanding > 0) {
        if (!s->control.NextSkippingHeartbeats(m, kReceiveTimeoutMs)) {
            s->failure = "session " + std::to_string(s->index + 1) + " (ports " + std::to_string(LocalPort(s->client)) +
                         ", " + std::to_string(LocalPort(s->control)) +
                         "): control connection: " + s->control.EndReason() + " with " + std::to_string(outstanding) +
                         " echoes outstanding, " + std::to_string(expectedSeq - 1) + " received";
            return 1;
        }
        if (!m.IsData()) {
            if (m.Verb() == "HANGUP") {
                s->failure = "gateway hung up the session";
                return 1;
            }
            // Other messages neither use up a place in the window nor count as echoes.
            continue;
        }
        DataFields f;
        if (!ReadDataFields(m, &f) || !EchoMatches(s, f, expectedSeq)) {
            // A mismatch is counted and the session goes on, with only the first one printed.
            // Echoes are matched by position: if 5 were lost, 6 would be compared with 5 and each
            // later echo would differ as well.
            if (s->mismatches++ == 0)
                fprintf(stderr, "relaybench: session %d: echo %u differs (CID=%u SEQ=%u LEN=%ld)\n", s->index + 1,
                        expectedSeq, f.id, f.seq, f.length);
        }
        ++expectedSeq;
        --outstanding;
        ++s->echoes;
        // One reading of the clock serves both decisions, so an echo arriving exactly at t1 is
        // neither counted nor answered with a new message.
        LONGLONG now = Now();
        if (now >= shared->t0 && now < shared->t1)
            ++s->roundTrips;
        if (now < shared->t1) {
            if (!SendData(s, nextSeq++)) {
                s->failure = "control send failed";
                return 1;
            }
            ++outstanding;
        }
    }
    return 0;
}

// Echoes until the session ends: HANGUP from the gateway, or the bare relay closing.
DWORD WINAPI ClientThread(LPVOID parameter)
{
    Session* s = (Session*)parameter;
    WireFrame m;
    // There is no wait for the start event: nothing arrives before the Control sends. A receive
    // that fails or times out ends the loop as a close does.
    while (s->client.NextSkippingHeartbeats(m, kReceiveTimeoutMs)) {
        if (!m.IsData()) {
            if (m.Verb() == "HANGUP")
                return 0;
            continue;
        }
        DataFields f;
        if (!ReadDataFields(m, &f))
            continue;
        std::string echo = BuildRawData(f.id, f.seq, f.crc, (int)f.length, f.text, f.textLength);
        if (!s->client.Send(echo))
            return 1;
    }
    return 0;
}

bool ExpectReply(WireSocket& wire, const char* verb, WireFrame* m, std::string* failure)
{
    for (;;) {
        // Messages with another verb are dropped, and the time limit starts anew for each receive,
        // so it does not bound the whole wait.
        if (!wire.NextSkippingHeartbeats(*m, kReceiveTimeoutMs)) {
            *failure = std::string("no ") + verb + " from the gateway";
            return false;
        }
        if (m->Verb() == verb)
            return true;
    }
}

// OPEN as a 1.1 Client, CTL_CONNECT from a Control naming it, CONNECT answered: the
// session is connected once the Control has the forwarded CONNECT_REPLY.
bool OpenGatewaySession(Session* s, int index, std::string* failure)
{
    const RelayRunSettings& settings = *s->shared->settings;
    char name[64], control[64], mac[16];
    // Run number and index keep names and MAC addresses apart: run 3, index 12 gives BENCH03C0012
    // and 02BE0300000C.
    snprintf(name, sizeof name, "BENCH%02dC%04d", settings.runNumber, index);
    snprintf(control, sizeof control, "BENCH%02dCTL%04d", settings.runNumber, index);
    snprintf(mac, sizeof mac, "02BE%02X%06X", settings.runNumber & 0xFF, index);
    WireFrame m;

    std::string open = std::string("CMD=OPEN\nCLIENT_VERSION=relaybench\nMAXPACKET=2048\nCLIENT_NAME=") + name +
                       "\nCLIENT_ADDR=127.0.0.1\nHOSTNAME=benchhost\nMACADDRESS=" + mac +
                       "\nGSK=" + settings.keyDigest + "\nPROTOCOL_VER=1.1\nAPPTYPE=0\n";
    if (!s->client.Send(WirePost(open)) || !ExpectReply(s->client, "OPEN_REPLY", &m, failure))
        return false;
    if (m.Number("RESULT", -1) != 0) {
        *failure = "OPEN refused (FAILED_REASON=" + m.Text("FAILED_REASON") + ")";
        return false;
    }

    // CLIENT_NAME and MACADDRESS repeat what the Client sent in its OPEN, which is why that must
    // have been answered first.
    std::string connect = std::string("CMD=CTL_CONNECT\nCONTROL_NAME=") + control +
                          "\nCLIENT_IP_ADDRESS=127.0.0.1\nCLIENT_NAME=" + name + "\nMACADDRESS=" + mac +
                          "\nGSK=" + settings.keyDigest + "\nPROTOCOL_VER=" + (settings.control10 ? "1.0" : "1.1") +
                          "\nAPPTYPE=0\n";
    if (!s->control.Send(WirePost(connect)) || !ExpectReply(s->client, "CONNECT", &m, failure))
        return false;
    // The gateway's id for the session reaches the Client's side first. It goes back in the
    // CONNECT_REPLY, and the copy the Control receives must equal it.
    s->id = (unsigned)m.Number("CONNECTION_ID");
    char reply[160];
    snprintf(reply, sizeof reply, "CMD=CONNECT_REPLY\nCONNECTION_ID=%u\nRESULT=0\nCLIENT_NAME=%s\n", s->id, name);
    if (!s->client.Send(WirePost(reply)) || !ExpectReply(s->control, "CONNECT_REPLY", &m, failure))
        return false;
    if (m.Number("RESULT", -1) != 0 || (unsigned)m.Number("CONNECTION_ID") != s->id) {
        *failure = "CONNECT_REPLY RESULT=" + m.Text("RESULT") + " FAILED_REASON=" + m.Text("FAILED_REASON");
        return false;
    }
    return true;
}

bool OpenSession(Session* s, int index, std::string* failure)
{
    const RelayRunSettings& settings = *s->shared->settings;
    // The bare relay pairs connections in the order it accepts them: client, then control.
    if (!s->client.Connect(settings.address) || !s->control.Connect(settings.address)) {
        *failure = "connect failed (" + std::to_string(WSAGetLastError()) + ")";
        return false;
    }
    if (!settings.throughGateway) {
        // Without the gateway nobody assigns an id, so a fixed one travels in the messages and is
        // compared in the echoes.
        s->id = 1;
        return true;
    }
    return OpenGatewaySession(s, index, failure);
}

// HANGUP through the gateway ends the Client's echo loop; the bare relay ends the pair
// when the Control stops sending.
void EndSession(Session* s)
{
    // A session whose connecting failed is also passed here, and has nothing to end.
    if (!s->control.IsConnected())
        return;
    if (s->shared->settings->throughGateway) {
        char hangup[64];
        snprintf(hangup, sizeof hangup, "CMD=HANGUP\nCONNECTION_ID=%u\n", s->id);
        s->control.Send(WirePost(hangup));
    } else {
        // Closes just the sending direction, so the relay sees the end of the data while the
        // socket itself stays open until CloseSession.
        s->control.ShutdownSend();
    }
}

void CloseSession(Session* s)
{
    s->control.Close();
    s->client.Close();
}

KernelHandle StartThread(LPTHREAD_START_ROUTINE routine, Session* s)
{
    // Each session has two threads, so the stacks are kept small: 100 sessions reserve 50 MB
    // instead of 200 MB at the usual 1 MB each. Without the flag the size would mean memory
    // committed at the start.
    return KernelHandle(CreateThread(NULL, 256 * 1024, routine, s, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL));
}

}  // namespace

RelayRunResult RunRelay(const RelayRunSettings& settings)
{
    RelayRunResult result;
    // The threads point to this object on the stack, so once they are started the function must
    // not return before they have ended.
    Shared shared;
    shared.settings = &settings;
    BuildPayloads(settings.payload, settings.control10, &shared.payloads);
    size_t largest = LargestRequest(shared.payloads, settings.control10);
    // Checked before connecting, so a payload that is too large is reported as such and not as a
    // session that stalls.
    if (largest > kGatewayRequestLimit) {
        result.failure = "a payload of " + std::to_string(settings.payload) + " bytes makes requests of up to " +
                         std::to_string(largest) + " bytes; the gateway holds " + std::to_string(kGatewayRequestLimit);
        return result;
    }
    shared.start.Reset(CreateEventA(NULL, TRUE, FALSE, NULL));

    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < settings.sessions; ++i) {
        sessions.emplace_back(new Session());
        sessions.back()->shared = &shared;
        sessions.back()->index = i;
        // The failed session stays in the list, so its sockets are closed below, but it is not
        // counted. The counts then differ and no thread is started.
        if (!OpenSession(sessions.back().get(), i, &result.failure)) {
            result.failure = "session " + std::to_string(i + 1) + ": " + result.failure;
            break;
        }
        ++result.sessions;
    }

    std::vector<KernelHandle> controls, clients;
    if (result.sessions == settings.sessions) {
        for (auto& s : sessions) {
            clients.push_back(StartThread(ClientThread, s.get()));
            controls.push_back(StartThread(ControlThread, s.get()));
        }
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        // The times must be set before the event releases the threads. With 2 s of warm-up and 10
        // s of measuring, t0 lies 2 s ahead and t1 12 s.
        shared.t0 = Now() + (LONGLONG)(settings.warmupSeconds * frequency.QuadPart);
        shared.t1 = shared.t0 + (LONGLONG)(settings.seconds * frequency.QuadPart);
        result.seconds = (double)(shared.t1 - shared.t0) / frequency.QuadPart;
        SetEvent(shared.start);
        // Waiting for one handle at a time avoids the limit of 64 handles of
        // WaitForMultipleObjects. The sessions' results may be read after this loop.
        for (const KernelHandle& h : controls)
            WaitForSingleObject(h, INFINITE);
        result.ok = true;
        for (auto& s : sessions) {
            result.roundTrips += s->roundTrips;
            result.echoes += s->echoes;
            result.mismatches += s->mismatches;
            if (!s->failure.empty() && result.failure.empty())
                result.failure = s->failure;
        }
        // Depends on the failure text alone; echoes that differ are reported through mismatches.
        result.ok = result.failure.empty();
    }

    // Comes after the Control threads have ended, so the closing message cannot overtake data
    // still on its way.
    for (auto& s : sessions)
        EndSession(s.get());
    for (const KernelHandle& h : clients) {
        // A Client whose session did not end is released by closing its socket below.
        WaitForSingleObject(h, 5000);
    }
    // Closing the sockets makes a receive still pending in a Client thread return, so the
    // unlimited wait that follows can finish. That wait must come before the sessions are
    // destroyed, because the threads use them.
    for (auto& s : sessions)
        CloseSession(s.get());
    for (const KernelHandle& h : clients)
        WaitForSingleObject(h, INFINITE);
    return result;
}
