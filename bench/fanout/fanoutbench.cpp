// fanoutbench: notification fan-out through the gateway under Wine. N scripted agents
// attach over loopback (OPEN, app type 256, one department); one console connection sends
// one BROADCAST to that department; the time until every agent has its MESSAGE is the
// delivery time. Then every agent sends MESSAGERECEIVED and MESSAGEACK, and the time until
// GETMESSAGECOUNTERS shows all of them is the receipt time.
//
//   fanoutbench --gateway <ip:port> --agents N[,N...] [--flags F[,F...]] [--window W]
//               [--poll-ms MS] [--gateway-pid PID]
//
// The gateway key comes from ZORB_BENCH_KEY (never from the command line, never printed);
// peers present its digest. --flags lists the BROADCAST's BFLG values to run, each with
// every agent count (default 1: the gateway keeps a recipient row per agent, as when the
// operator asks for history; 0: it only counts). --gateway-pid is the
// Linux process id of the gateway's Wine process, whose memory is read before and after.
// Prints a table, and one "csv," line per run for scripts.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "BenchProcess.h"
#include "BenchWire.h"
#include "FanoutAgents.h"
#include "FanoutConsole.h"
#include "keydigest.h"
#include "uuencode.h"

namespace {

const double kAttachTimeoutSeconds = 30;
const double kDeliveryTimeoutSeconds = 60;
const double kReceiptTimeoutSeconds = 120;

struct Options {
    std::string gateway;
    std::vector<int> agents;
    std::vector<int> flags;
    int window = 16;
    DWORD pollMs = 20;
    unsigned long gatewayPid = 0;
};

int Usage()
{
    fprintf(stderr, "usage: fanoutbench --gateway <ip:port> --agents N[,N...] [--flags F[,F...]] [--window W]\n"
                    "                   [--poll-ms MS]"
                    " [--gateway-pid PID]\n"
                    "The gateway key is read from ZORB_BENCH_KEY.\n");
    return 2;
}

void ParseList(const char* text, std::vector<int>* list)
{
    for (const char* p = text; *p;) {
        list->push_back(atoi(p));
        const char* comma = strchr(p, ',');
        p = comma ? comma + 1 : p + strlen(p);
    }
}

bool ParseOptions(int argc, char** argv, Options* o)
{
    if (argc % 2 == 0)
        return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--gateway") {
            o->gateway = value;
        } else if (name == "--agents") {
            ParseList(value, &o->agents);
        } else if (name == "--flags") {
            ParseList(value, &o->flags);
        } else if (name == "--window") {
            o->window = atoi(value);
        } else if (name == "--poll-ms") {
            o->pollMs = (DWORD)atoi(value);
        } else if (name == "--gateway-pid") {
            o->gatewayPid = strtoul(value, nullptr, 10);
        } else {
            return false;
        }
    }
    if (o->flags.empty())
        o->flags.push_back(1);
    for (int n : o->agents)
        if (n <= 0)
            return false;
    return !o->gateway.empty() && !o->agents.empty() && o->window > 0;
}

bool KeyDigest(std::string* digest)
{
    const char* key = getenv("ZORB_BENCH_KEY");
    if (!key || !*key) {
        fprintf(stderr, "fanoutbench: ZORB_BENCH_KEY is not set\n");
        return false;
    }
    char* hashed = HashKeyText(key);
    if (!hashed) {
        fprintf(stderr, "fanoutbench: the key digest is not available (hashvault.dll)\n");
        return false;
    }
    *digest = hashed;
    free(hashed);
    return true;
}

// The message as BROADCAST carries it: text, "time-out|caption" and flags, each with its
// NUL, encoded.
std::string PackedMessage(const std::string& text, const std::string& caption, int timeout, int flags)
{
    std::string bytes = text + '\0' + std::to_string(timeout) + "|" + caption + '\0' + std::to_string(flags) + '\0';
    char* encoded = UUEncode(bytes.data(), (int)bytes.size());
    std::string packed = encoded ? encoded : "";
    free(encoded);
    return packed;
}

std::string UniqueId(int run)
{
    char text[64];
    snprintf(text, sizeof text, "{FA0E0B00-%04X-%04X-%04X-%012llX}", (unsigned)run & 0xFFFF,
             (unsigned)GetCurrentProcessId() & 0xFFFF, (unsigned)GetTickCount() & 0xFFFF,
             (unsigned long long)BenchNow() & 0xFFFFFFFFFFFFull);
    return text;
}

struct FanoutResult {
    int flags = 0;
    int agents = 0;
    int attached = 0;
    double attachSeconds = 0;
    int broadcastResult = -1;
    int messageId = -1;
    int delivered = 0;
    double firstMessageMs = 0;
    double deliverSeconds = 0;
    int received = 0, acknowledged = 0;  // the last counters read
    double receivedSeconds = 0;          // until RC showed every delivered agent
    double receiptSeconds = 0;           // until both RC and AC did
    double reportsSentSeconds = 0;       // until the agents' last report was sent
    int polls = 0;
    int duplicates = 0, mismatches = 0, closed = 0;
    std::string failure;
    ProcessMemory before, held;

    bool Complete() const
    {
        return failure.empty() && attached == agents && delivered == attached && received == delivered &&
               acknowledged == delivered && duplicates == 0 && mismatches == 0;
    }
    double DeliveriesPerSecond() const { return deliverSeconds > 0 ? delivered / deliverSeconds : 0; }
    double ReceiptsPerSecond() const { return receiptSeconds > 0 ? delivered / receiptSeconds : 0; }
};

void Note(FanoutResult* r, const std::string& what)
{
    if (r->failure.empty())
        r->failure = what;
}

// Follows the counters until they show every delivered agent's receipt and
// acknowledgement, pumping the agents' sends in between.
void FollowCounters(const Options& o, CFanoutAgents& agents, CFanoutConsole& console, LONGLONG start, FanoutResult* r)
{
    LONGLONG lastPoll = 0;
    while (BenchSeconds(start, BenchNow()) < kReceiptTimeoutSeconds) {
        agents.Pump(o.pollMs);
        LONGLONG now = BenchNow();
        if (lastPoll && BenchSeconds(lastPoll, now) * 1000 < o.pollMs)
            continue;
        lastPoll = now;
        ++r->polls;
        if (!console.ReadCounters(r->messageId, &r->received, &r->acknowledged)) {
            Note(r, console.Failure());
            return;
        }
        now = BenchNow();
        if (r->received >= r->delivered && r->receivedSeconds == 0)
            r->receivedSeconds = BenchSeconds(start, now);
        if (r->received >= r->delivered && r->acknowledged >= r->delivered) {
            r->receiptSeconds = BenchSeconds(start, now);
            return;
        }
    }
    Note(r, "the counters stopped at RC=" + std::to_string(r->received) + " AC=" + std::to_string(r->acknowledged) +
                " after " + std::to_string((int)kReceiptTimeoutSeconds) + " s");
}

FanoutResult RunFanout(const Options& o, const sockaddr_in& address, const std::string& digest, int flags, int count,
                       int run)
{
    FanoutResult r;
    r.flags = flags;
    r.agents = count;
    if (o.gatewayPid)
        r.before = ReadProcessStatus(o.gatewayPid);

    FanoutAgentSettings settings;
    settings.address = address;
    settings.keyDigest = digest;
    settings.department = "FanoutRun" + std::to_string(run);
    settings.agents = count;
    settings.window = o.window;
    settings.runNumber = run;
    CFanoutAgents agents(settings);
    LONGLONG start = BenchNow();
    agents.Attach(kAttachTimeoutSeconds);
    r.attachSeconds = BenchSeconds(start, BenchNow());
    r.attached = agents.Opened();
    if (!agents.Failure().empty())
        Note(&r, "attach stopped at " + std::to_string(r.attached) + " agents: " + agents.Failure());
    if (r.attached == 0)
        return r;

    CFanoutConsole console(address, digest);
    if (!console.IsConnected()) {
        Note(&r, console.Failure());
        return r;
    }
    const std::string sender = "fanout-operator";
    std::string packed = PackedMessage("Fan-out benchmark notification " + std::to_string(run),
                                       "Fan-out " + std::to_string(count), 30, 0);
    agents.Expect(packed, sender);

    // Delivery: from the BROADCAST leaving the console to the last agent's MESSAGE.
    start = BenchNow();
    if (!console.SendBroadcast(UniqueId(run), packed, settings.department, sender, flags)) {
        Note(&r, console.Failure());
        return r;
    }
    while (agents.Delivered() < r.attached && agents.Closed() == 0 &&
           BenchSeconds(start, BenchNow()) < kDeliveryTimeoutSeconds)
        agents.Pump(50);
    r.delivered = agents.Delivered();
    if (r.delivered > 0) {
        r.firstMessageMs = BenchSeconds(start, agents.FirstMessageAt()) * 1000;
        r.deliverSeconds = BenchSeconds(start, agents.LastMessageAt());
    }
    if (r.delivered < r.attached)
        Note(&r, std::to_string(r.attached - r.delivered) + " agents got no MESSAGE");
    if (!console.ReadBroadcastReply(&r.broadcastResult, &r.messageId)) {
        Note(&r, console.Failure());
        return r;
    }
    if (r.broadcastResult != 0)
        Note(&r, "BROADCAST_REPLY RESULT=" + std::to_string(r.broadcastResult));
    if (r.delivered > 0 && agents.MessageId() != r.messageId)
        Note(&r, "MESSAGE ID " + std::to_string(agents.MessageId()) + " is not the BROADCAST_REPLY ID " +
                     std::to_string(r.messageId));

    // A second MESSAGE would come right behind the first.
    LONGLONG settle = BenchNow();
    while (BenchSeconds(settle, BenchNow()) < 0.2)
        agents.Pump(50);

    // Receipts: from the first report posted to the counters showing them all.
    if (r.delivered > 0 && r.broadcastResult == 0) {
        start = BenchNow();
        agents.SendReports(r.messageId);
        FollowCounters(o, agents, console, start, &r);
        if (agents.LastReportSentAt())
            r.reportsSentSeconds = BenchSeconds(start, agents.LastReportSentAt());
    }
    r.duplicates = agents.Duplicates();
    r.mismatches = agents.Mismatches();
    r.closed = agents.Closed();
    if (!agents.Failure().empty())
        Note(&r, agents.Failure());
    if (o.gatewayPid)
        r.held = ReadProcessStatus(o.gatewayPid);
    return r;
}

void PrintRow(const FanoutResult& r)
{
    printf("%4d %7d %8d %8.1f | %9.3f %8.1f %12.0f | %9.3f %9.3f %11.0f %9.0f | %6d %6d", r.flags, r.agents, r.attached,
           r.attachSeconds, r.deliverSeconds, r.firstMessageMs, r.DeliveriesPerSecond(), r.receivedSeconds,
           r.receiptSeconds, r.ReceiptsPerSecond(), 2 * r.ReceiptsPerSecond(), r.received, r.acknowledged);
    if (r.before.ok && r.held.ok)
        printf(" | %8lld %8lld\n", r.before.privateKb, r.held.privateKb);
    else
        printf(" | %8s %8s\n", "-", "-");
    if (!r.failure.empty())
        printf("    %s\n", r.failure.c_str());
    if (r.duplicates || r.mismatches || r.closed)
        printf("    %d duplicate MESSAGEs, %d that differed, %d connections ended early\n", r.duplicates, r.mismatches,
               r.closed);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return Usage();
    std::string digest;
    if (!KeyDigest(&digest))
        return 2;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 1;
    sockaddr_in address;
    if (!ParseAddress(o.gateway.c_str(), &address))
        return Usage();

    printf("Notification fan-out: N agents attach (OPEN, APPTYPE=256, one department, %d OPENs in flight);\n"
           "one console BROADCASTs to that department (BFLG 1: a recipient row per agent; 0: counters only);\n"
           "deliver s = BROADCAST sent to the last agent's MESSAGE. Then each agent sends MESSAGERECEIVED and\n"
           "MESSAGEACK in one send; RC s / both s = first report posted to a GETMESSAGECOUNTERS reply (polled\n"
           "every %lu ms) showing all receipts / all receipts and acknowledgements.\n"
           "receipts/s = agents counted per second; reports/s = twice that. gw KB = the gateway's private\n"
           "memory (RssAnon) before the agents attach and with them held.\n\n",
           o.window, (unsigned long)o.pollMs);
    printf("%4s %7s %8s %8s | %9s %8s %12s | %9s %9s %11s %9s | %6s %6s | %8s %8s\n", "BFLG", "agents", "attached",
           "attach s", "deliver s", "first ms", "deliveries/s", "RC s", "both s", "receipts/s", "reports/s", "RC", "AC",
           "gw KB", "held KB");
    printf("%s\n", std::string(143, '-').c_str());
    fflush(stdout);

    std::vector<FanoutResult> results;
    int failures = 0;
    int run = 0;
    for (int flags : o.flags) {
        for (int count : o.agents) {
            FanoutResult r = RunFanout(o, address, digest, flags, count, ++run);
            PrintRow(r);
            fflush(stdout);
            if (!r.Complete())
                ++failures;
            results.push_back(r);
            Sleep(1000);  // lets the gateway drop the run's closed connections before the next
        }
    }
    printf("\n");
    for (const FanoutResult& r : results)
        printf("csv,fanout,%d,%d,%d,%.2f,%.4f,%.1f,%.0f,%.4f,%.4f,%.0f,%d,%d,%d,%d,%d,%d,%s\n", r.flags, r.agents,
               r.attached, r.attachSeconds, r.deliverSeconds, r.firstMessageMs, r.DeliveriesPerSecond(),
               r.receivedSeconds, r.receiptSeconds, r.ReceiptsPerSecond(), r.delivered, r.received, r.acknowledged,
               r.duplicates, r.mismatches, r.polls, r.Complete() ? "ok" : "failed");
    WSACleanup();
    return failures ? 1 : 0;
}
