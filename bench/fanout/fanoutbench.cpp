// fanoutbench: notification fan-out through the gateway under Wine. N scripted agents
// attach over loopback (OPEN, app type 256, one department); one console connection sends
// one BROADCAST to that department; the time until every agent has its MESSAGE is the
// delivery time. Then every agent sends MESSAGERECEIVED and MESSAGEACK, and the time until
// GETMESSAGECOUNTERS shows all of them is the receipt time. With --bare, every run is
// followed by the same run against the bare fan-out (barefanout.exe): the same agents and
// console, the same bytes, answered by the least a gateway has to do.
//
//   fanoutbench --gateway <ip:port> --agents N[,N...] [--flags F[,F...]] [--window W]
//               [--poll-ms MS] [--gateway-pid PID] [--bare <ip:port>] [--bare-pid PID]
//               [--server-pid PID] [--repeat R] [--agent-processes P --control <ip:port>]
//               [--client-servers PID[,PID...]] [--console-pid PID]
//   fanoutbench agents --control <ip:port> --pid PID
//
// The gateway key comes from ZORB_BENCH_KEY (never from the command line, never printed);
// peers present its digest. --flags lists the BROADCAST's BFLG values to run, each with
// every agent count (default 1: the gateway keeps a recipient row per agent, as when the
// operator asks for history; 0: it only counts). --gateway-pid is the
// Linux process id of the gateway's Wine process, whose memory is read before and after;
// with it (and --bare-pid for the bare fan-out, --server-pid for the wineserver of both)
// the CPU time each phase costs the target and the wineserver is shown per delivery and per
// report.
// With --agent-processes, the agents run in P processes started as "fanoutbench agents"
// (bench/run-fanout.sh starts them, spread over several Wine prefixes), which connect to
// the control address this process listens on; this process runs the console only.
// --client-servers names the wineservers of the agents' prefixes, --console-pid this
// process's Linux id and --pid an agent process's (a Wine process cannot read its own:
// Wine opens /proc/self in its wineserver). Every run prints the CPU
// share (cores used over the phase) of every process named: the target, its wineserver,
// this process, the agent processes and their wineservers.
// --repeat runs each case R times (each gateway run followed by its bare run). Prints a
// table of the runs, the medians of each case with the machine's load before and after it,
// and one "csv," line per run and per case for scripts.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "BenchWire.h"
#include "FanoutAgents.h"
#include "FanoutConsole.h"
#include "FanoutControl.h"
#include "FanoutWorkers.h"
#include "PackedMessage.h"
#include "keydigest.h"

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
    std::string bare;
    unsigned long barePid = 0;
    unsigned long serverPid = 0;  // the wineserver that both targets' sockets go through
    int repeat = 1;
    int agentProcesses = 0;  // 0: the agents run in this process
    std::string control;     // where the agent processes connect
    std::vector<unsigned long> clientServers;  // the wineservers of the agents' prefixes
    unsigned long consolePid = 0;  // this process's Linux id, which Wine cannot read itself
};

int Usage()
{
    fprintf(stderr, "usage: fanoutbench --gateway <ip:port> --agents N[,N...] [--flags F[,F...]] [--window W]\n"
                    "                   [--poll-ms MS] [--gateway-pid PID] [--bare <ip:port>] [--bare-pid PID]\n"
                    "                   [--server-pid PID] [--repeat R] [--agent-processes P --control <ip:port>]\n"
                    "                   [--client-servers PID[,PID...]] [--console-pid PID]\n"
                    "       fanoutbench agents --control <ip:port> --pid PID\n"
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
        } else if (name == "--bare") {
            o->bare = value;
        } else if (name == "--bare-pid") {
            o->barePid = strtoul(value, nullptr, 10);
        } else if (name == "--server-pid") {
            o->serverPid = strtoul(value, nullptr, 10);
        } else if (name == "--repeat") {
            o->repeat = atoi(value);
        } else if (name == "--console-pid") {
            o->consolePid = strtoul(value, nullptr, 10);
        } else if (name == "--agent-processes") {
            o->agentProcesses = atoi(value);
        } else if (name == "--control") {
            o->control = value;
        } else if (name == "--client-servers") {
            std::vector<int> pids;
            ParseList(value, &pids);
            for (int pid : pids)
                o->clientServers.push_back((unsigned long)pid);
        } else {
            return false;
        }
    }
    if (o->flags.empty())
        o->flags.push_back(1);
    for (int n : o->agents)
        if (n <= 0)
            return false;
    if (o->agentProcesses < 0 || (o->agentProcesses > 0 && o->control.empty()))
        return false;
    return !o->gateway.empty() && !o->agents.empty() && o->window > 0 && o->repeat > 0;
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
    return PackMessageText(text, caption, timeout, flags);
}

std::string UniqueId(int run)
{
    char text[64];
    snprintf(text, sizeof text, "{FA0E0B00-%04X-%04X-%04X-%012llX}", (unsigned)run & 0xFFFF,
             (unsigned)GetCurrentProcessId() & 0xFFFF, (unsigned)GetTickCount() & 0xFFFF,
             (unsigned long long)BenchNow() & 0xFFFFFFFFFFFFull);
    return text;
}

// A process whose CPU time a run reads, and what it is.
struct Watched {
    std::string label;
    unsigned long pid = 0;  // Linux process id; 0: not known
};

struct FanoutResult {
    bool bare = false;  // run against the bare fan-out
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
    int reportsSent = 0;                 // agents whose receipt and acknowledgement went out
    int rows = -1, acknowledgedRows = -1;  // recipient rows, and those acknowledged (BFLG 1)
    // When each phase ran (WallClock), for a trace of the target's calls.
    double deliveryFrom = 0, deliveryTo = 0, reportFrom = 0, reportTo = 0;
    // CPU seconds of the target and of the wineserver in each phase; -1: not read.
    double deliveryCpu = -1, deliveryServerCpu = -1, reportCpu = -1, reportServerCpu = -1;
    // Cores used by each watched process (the target and its wineserver first) in each phase.
    std::vector<Watched> watched;
    std::vector<double> deliveryShares, reportShares;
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
    // One MESSAGERECEIVED and one MESSAGEACK per agent.
    double ReportsPerSecond() const { return 2 * ReceiptsPerSecond(); }
    // Microseconds of CPU per delivery or per report (two per agent); -1: not read.
    double PerDelivery(double cpu) const { return cpu >= 0 && delivered ? cpu * 1e6 / delivered : -1; }
    double PerReport(double cpu) const { return cpu >= 0 && delivered ? cpu * 1e6 / (2 * delivered) : -1; }
};

// The time of day as Linux counts it (seconds since 1970, UTC), so that the phases can be
// found in a trace of the targets' system calls.
double WallClock()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULONGLONG units = ((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime;
    return (double)(units - 116444736000000000ULL) / 1e7;
}

// The CPU seconds of the watched processes at one moment (-1 for one not known or not
// readable), and the moment.
struct CpuReading {
    std::vector<double> seconds;
    LONGLONG at;

    explicit CpuReading(const std::vector<Watched>& watched) : at(BenchNow())
    {
        for (const Watched& w : watched) {
            double used = -1;
            if (!w.pid || !ReadProcessCpu(w.pid, &used))
                used = -1;
            seconds.push_back(used);
        }
    }
    static double Used(double from, double to) { return from >= 0 && to >= 0 ? to - from : -1; }
    // Cores each process used on average from one reading to a later one; -1: not read.
    static std::vector<double> Shares(const CpuReading& from, const CpuReading& to)
    {
        std::vector<double> shares;
        double wall = BenchSeconds(from.at, to.at);
        for (size_t i = 0; i < from.seconds.size(); ++i) {
            double used = Used(from.seconds[i], to.seconds[i]);
            shares.push_back(used >= 0 && wall > 0 ? used / wall : -1);
        }
        return shares;
    }
};

void Note(FanoutResult* r, const std::string& what)
{
    if (r->failure.empty())
        r->failure = what;
}

// Follows the counters until they show every delivered agent's receipt and
// acknowledgement, pumping the agents' sends in between.
template <class Agents>
void FollowCounters(const Options& o, Agents& agents, CFanoutConsole& console, LONGLONG start, FanoutResult* r)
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

// The counts are exact: once every report is counted, the counters equal the reports sent,
// and with recipient rows kept there is one row per receipt, acknowledged as many times as
// the acknowledgements counted.
template <class Agents>
void CheckCounts(Agents& agents, CFanoutConsole& console, bool recipientRows, FanoutResult* r)
{
    LONGLONG start = BenchNow();
    while (agents.ReportsSent() < r->delivered && BenchSeconds(start, BenchNow()) < 5)
        agents.Pump(50);
    r->reportsSent = agents.ReportsSent();
    if (!console.ReadCounters(r->messageId, &r->received, &r->acknowledged)) {
        Note(r, console.Failure());
        return;
    }
    if (r->received != r->reportsSent || r->acknowledged != r->reportsSent)
        Note(r, "the counters RC=" + std::to_string(r->received) + " AC=" + std::to_string(r->acknowledged) +
                    " differ from the " + std::to_string(r->reportsSent) + " receipts and acknowledgements sent");
    if (!recipientRows)
        return;
    if (!console.ReadRecipients(r->messageId, r->reportsSent + 100, &r->rows, &r->acknowledgedRows)) {
        Note(r, console.Failure());
        return;
    }
    if (r->rows != r->received || r->acknowledgedRows != r->acknowledged)
        Note(r, "the counters RC=" + std::to_string(r->received) + " AC=" + std::to_string(r->acknowledged) +
                    " differ from the message's " + std::to_string(r->rows) + " recipient rows, " +
                    std::to_string(r->acknowledgedRows) + " of them acknowledged");
}

// The processes a run watches: the target and its wineserver, this process (the console,
// and the agents when they run here), the agent processes and their prefixes' wineservers.
std::vector<Watched> WatchList(const Options& o, bool bare, const CFanoutWorkers* workers)
{
    std::vector<Watched> watched;
    watched.push_back({bare ? "bare" : "gateway", bare ? o.barePid : o.gatewayPid});
    watched.push_back({"target-server", o.serverPid});
    watched.push_back({workers ? "console" : "console+agents", o.consolePid});
    if (workers)
        for (size_t i = 0; i < workers->Pids().size(); ++i)
            watched.push_back({"agents" + std::to_string(i + 1), workers->Pids()[i]});
    for (size_t i = 0; i < o.clientServers.size(); ++i)
        watched.push_back({"client-server" + std::to_string(i + 1), o.clientServers[i]});
    return watched;
}

// One run with the agents given (attached here): in this process, or in agent processes.
template <class Agents>
FanoutResult RunWith(Agents& agents, const Options& o, const FanoutAgentSettings& settings, const std::string& digest,
                     int flags, bool bare, const std::vector<Watched>& watched)
{
    const sockaddr_in& address = settings.address;
    const int count = settings.agents;
    const int run = settings.runNumber;
    FanoutResult r;
    r.bare = bare;
    r.flags = flags;
    r.agents = count;
    r.watched = watched;
    if (o.gatewayPid && !bare)
        r.before = ReadProcessStatus(o.gatewayPid);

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
    CpuReading deliveryStart(watched);
    r.deliveryFrom = WallClock();
    start = BenchNow();
    if (!console.SendBroadcast(UniqueId(run), packed, settings.department, sender, flags)) {
        Note(&r, console.Failure());
        return r;
    }
    while (agents.Delivered() < r.attached && agents.Closed() == 0 &&
           BenchSeconds(start, BenchNow()) < kDeliveryTimeoutSeconds)
        agents.Pump(50);
    r.delivered = agents.Delivered();
    r.deliveryTo = WallClock();
    CpuReading deliveryEnd(watched);
    r.deliveryCpu = CpuReading::Used(deliveryStart.seconds[0], deliveryEnd.seconds[0]);
    r.deliveryServerCpu = CpuReading::Used(deliveryStart.seconds[1], deliveryEnd.seconds[1]);
    r.deliveryShares = CpuReading::Shares(deliveryStart, deliveryEnd);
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
        CpuReading reportStart(watched);
        r.reportFrom = WallClock();
        start = BenchNow();
        agents.SendReports(r.messageId);
        FollowCounters(o, agents, console, start, &r);
        r.reportTo = WallClock();
        CpuReading reportEnd(watched);
        r.reportCpu = CpuReading::Used(reportStart.seconds[0], reportEnd.seconds[0]);
        r.reportServerCpu = CpuReading::Used(reportStart.seconds[1], reportEnd.seconds[1]);
        r.reportShares = CpuReading::Shares(reportStart, reportEnd);
        if (agents.LastReportSentAt())
            r.reportsSentSeconds = BenchSeconds(start, agents.LastReportSentAt());
        if (r.receiptSeconds > 0)
            CheckCounts(agents, console, !bare && (flags & 1) != 0, &r);
    }
    r.duplicates = agents.Duplicates();
    r.mismatches = agents.Mismatches();
    r.closed = agents.Closed();
    if (!agents.Failure().empty())
        Note(&r, agents.Failure());
    if (o.gatewayPid && !bare)
        r.held = ReadProcessStatus(o.gatewayPid);
    return r;
}

FanoutResult RunFanout(const Options& o, const sockaddr_in& address, const std::string& digest, int flags, int count,
                       int run, bool bare, CFanoutWorkers* workers)
{
    FanoutAgentSettings settings;
    settings.address = address;
    settings.keyDigest = digest;
    settings.department = "FanoutRun" + std::to_string(run);
    settings.agents = count;
    settings.window = o.window;
    settings.runNumber = run;
    std::vector<Watched> watched = WatchList(o, bare, workers);
    if (!workers) {
        CFanoutAgents agents(settings);
        return RunWith(agents, o, settings, digest, flags, bare, watched);
    }
    workers->Start(settings);
    FanoutResult r = RunWith(*workers, o, settings, digest, flags, bare, watched);
    workers->Close();
    return r;
}

void PrintRow(const FanoutResult& r)
{
    printf("%-7s %4d %7d %8d %8.1f | %9.3f %8.1f %12.0f | %9.3f %9.3f %11.0f %9.0f | %6d %6d", r.bare ? "bare" : "gateway",
           r.flags, r.agents, r.attached, r.attachSeconds, r.deliverSeconds, r.firstMessageMs, r.DeliveriesPerSecond(),
           r.receivedSeconds, r.receiptSeconds, r.ReceiptsPerSecond(), r.ReportsPerSecond(), r.received,
           r.acknowledged);
    printf(" | %6.0f %6.0f %6.0f %6.0f", r.PerDelivery(r.deliveryCpu), r.PerDelivery(r.deliveryServerCpu),
           r.PerReport(r.reportCpu), r.PerReport(r.reportServerCpu));
    if (r.before.ok && r.held.ok)
        printf(" | %8lld %8lld\n", r.before.privateKb, r.held.privateKb);
    else
        printf(" | %8s %8s\n", "-", "-");
    if (!r.failure.empty())
        printf("    %s\n", r.failure.c_str());
    if (r.duplicates || r.mismatches || r.closed)
        printf("    %d duplicate MESSAGEs, %d that differed, %d connections ended early\n", r.duplicates, r.mismatches,
               r.closed);
    // Without the target's or its wineserver's process id nothing but this process is known.
    if (r.watched.size() < 2 || (!r.watched[0].pid && !r.watched[1].pid))
        return;
    const char* phases[] = {"deliver", "report"};
    const std::vector<double>* shares[] = {&r.deliveryShares, &r.reportShares};
    for (int phase = 0; phase < 2; ++phase) {
        if (shares[phase]->empty())
            continue;
        printf("    cores used, %-7s:", phases[phase]);
        for (size_t i = 0; i < r.watched.size() && i < shares[phase]->size(); ++i) {
            double share = (*shares[phase])[i];
            if (share >= 0)
                printf(" %s %.2f", r.watched[i].label.c_str(), share);
            else
                printf(" %s -", r.watched[i].label.c_str());
        }
        printf("\n");
    }
}

// The share of the busiest process whose label starts with prefix in a run's report phase
// (-1: none read).
double BusiestInReports(const FanoutResult& r, const std::string& prefix)
{
    double busiest = -1;
    for (size_t i = 0; i < r.watched.size() && i < r.reportShares.size(); ++i)
        if (r.watched[i].label.compare(0, prefix.size(), prefix) == 0)
            busiest = std::max(busiest, r.reportShares[i]);
    return busiest;
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One case (BFLG, agents) run R times: each gateway run and the bare run after it.
struct CaseResult {
    int flags = 0;
    int agents = 0;
    std::vector<FanoutResult> gateway, bare;
    std::string loadBefore, loadAfter;

    // A rate of every complete run of one target.
    std::vector<double> Rates(bool ofBare, double (FanoutResult::*rate)() const) const
    {
        std::vector<double> rates;
        for (const FanoutResult& r : ofBare ? bare : gateway)
            if (r.Complete())
                rates.push_back((r.*rate)());
        return rates;
    }
    // gateway / bare of each repetition where both runs were complete.
    std::vector<double> Ratios(double (FanoutResult::*rate)() const) const
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < gateway.size() && i < bare.size(); ++i)
            if (gateway[i].Complete() && bare[i].Complete() && (bare[i].*rate)() > 0)
                ratios.push_back((gateway[i].*rate)() / (bare[i].*rate)());
        return ratios;
    }
    double GatewayMedian(double (FanoutResult::*rate)() const) const { return Median(Rates(false, rate)); }
};

std::string RatioList(const std::vector<double>& ratios)
{
    std::string text;
    for (double ratio : ratios) {
        char one[16];
        snprintf(one, sizeof one, "%s%.2f", text.empty() ? "" : " ", ratio);
        text += one;
    }
    return text.empty() ? "-" : text;
}

// Which process sets the pace: per case and target, the median over the runs of the cores
// used in the report phase by the target, its wineserver, this process, the busiest agent
// process and the busiest wineserver of the agents' prefixes.
void PrintReportShares(const std::vector<CaseResult>& cases)
{
    const char* kinds[] = {"", "target-server", "console", "agents", "client-server"};
    printf("\nCores used in the report phase (median over the runs; agents, client-server: the busiest of them):\n");
    printf("%4s %7s %-7s | %7s %13s %8s %7s %13s\n", "BFLG", "agents", "target", "target", "target-server",
           "console", "agents", "client-server");
    for (const CaseResult& c : cases) {
        for (int bare = 0; bare < 2; ++bare) {
            const std::vector<FanoutResult>& runs = bare ? c.bare : c.gateway;
            if (runs.empty())
                continue;
            printf("%4d %7d %-7s |", c.flags, c.agents, bare ? "bare" : "gateway");
            const int widths[] = {7, 13, 8, 7, 13};
            for (int k = 0; k < 5; ++k) {
                std::vector<double> shares;
                for (const FanoutResult& r : runs) {
                    double share = k == 0 ? (r.reportShares.empty() ? -1 : r.reportShares[0])
                                          : BusiestInReports(r, kinds[k]);
                    if (share >= 0)
                        shares.push_back(share);
                }
                if (shares.empty())
                    printf(" %*s", widths[k], "-");
                else
                    printf(" %*.2f", widths[k], Median(shares));
            }
            printf("\n");
        }
    }
}

void PrintCases(const Options& o, const std::vector<CaseResult>& cases)
{
    printf("\nMedians over the runs of each case (%d runs; ratio: the median of the runs' gateway/bare, the runs'\n"
           "own ratios in brackets); reports/s = 2 x receipts/s; load average before and after the case:\n\n",
           o.repeat);
    printf("%4s %7s | %12s %8s %5s %-16s | %10s %8s %5s %-16s | %s\n", "BFLG", "agents", "deliveries/s", "bare",
           "ratio", "(runs)", "reports/s", "bare", "ratio", "(runs)", "load before -> after");
    printf("%s\n", std::string(130, '-').c_str());
    for (const CaseResult& c : cases) {
        std::vector<double> deliveryRatios = c.Ratios(&FanoutResult::DeliveriesPerSecond);
        std::vector<double> reportRatios = c.Ratios(&FanoutResult::ReportsPerSecond);
        printf("%4d %7d | %12.0f %8.0f %5.2f %-16s | %10.0f %8.0f %5.2f %-16s | %s -> %s\n", c.flags, c.agents,
               c.GatewayMedian(&FanoutResult::DeliveriesPerSecond),
               Median(c.Rates(true, &FanoutResult::DeliveriesPerSecond)), Median(deliveryRatios),
               ("(" + RatioList(deliveryRatios) + ")").c_str(), c.GatewayMedian(&FanoutResult::ReportsPerSecond),
               Median(c.Rates(true, &FanoutResult::ReportsPerSecond)), Median(reportRatios),
               ("(" + RatioList(reportRatios) + ")").c_str(), c.loadBefore.c_str(), c.loadAfter.c_str());
    }
    // The goals, for every BFLG: at the most agents, reports at least 0.8 of the bare
    // sink's, and receipts at least 0.8 of those at the fewest agents.
    printf("\n");
    for (int flags : o.flags) {
        const CaseResult* fewest = nullptr;
        const CaseResult* most = nullptr;
        for (const CaseResult& c : cases) {
            if (c.flags != flags)
                continue;
            if (!fewest || c.agents < fewest->agents)
                fewest = &c;
            if (!most || c.agents > most->agents)
                most = &c;
        }
        if (!most)
            continue;
        std::vector<double> ratios = most->Ratios(&FanoutResult::ReportsPerSecond);
        if (!ratios.empty())
            printf("BFLG %d, %d agents: gateway reports/s = %.2f x the bare sink's (goal: at least 0.80)\n", flags,
                   most->agents, Median(ratios));
        double few = fewest->GatewayMedian(&FanoutResult::ReceiptsPerSecond);
        if (fewest != most && few > 0)
            printf("BFLG %d: receipts/s at %d agents = %.2f x at %d agents (goal: at least 0.80)\n", flags, most->agents,
                   most->GatewayMedian(&FanoutResult::ReceiptsPerSecond) / few, fewest->agents);
    }
    PrintReportShares(cases);
}

void PrintCsv(const FanoutResult& r)
{
    printf("csv,fanout,%s,%d,%d,%d,%.2f,%.4f,%.1f,%.0f,%.4f,%.4f,%.0f,%d,%d,%d,%d,%d,%d,%d,%d,%.0f,%.0f,%.0f,%.0f,%s\n",
           r.bare ? "bare" : "gateway", r.flags, r.agents, r.attached, r.attachSeconds, r.deliverSeconds,
           r.firstMessageMs, r.DeliveriesPerSecond(), r.receivedSeconds, r.receiptSeconds, r.ReceiptsPerSecond(),
           r.delivered, r.received, r.acknowledged, r.rows, r.acknowledgedRows, r.duplicates, r.mismatches, r.polls,
           r.PerDelivery(r.deliveryCpu), r.PerDelivery(r.deliveryServerCpu), r.PerReport(r.reportCpu),
           r.PerReport(r.reportServerCpu), r.Complete() ? "ok" : "failed");
    // Each phase's span and what it handled: the deliveries, or the reports (two per agent).
    printf("csv,phase,%s,%d,%d,deliver,%.6f,%.6f,%d\n", r.bare ? "bare" : "gateway", r.flags, r.agents, r.deliveryFrom,
           r.deliveryTo, r.delivered);
    if (r.reportTo > 0)
        printf("csv,phase,%s,%d,%d,report,%.6f,%.6f,%d\n", r.bare ? "bare" : "gateway", r.flags, r.agents,
               r.reportFrom, r.reportTo, 2 * r.delivered);
    // The cores each watched process used in each phase; a process without a pid to watch
    // (a share below 0) has no line.
    for (size_t i = 0; i < r.watched.size(); ++i) {
        if (i < r.deliveryShares.size() && r.deliveryShares[i] >= 0)
            printf("csv,cpu,%s,%d,%d,deliver,%s,%.3f\n", r.bare ? "bare" : "gateway", r.flags, r.agents,
                   r.watched[i].label.c_str(), r.deliveryShares[i]);
        if (i < r.reportShares.size() && r.reportShares[i] >= 0)
            printf("csv,cpu,%s,%d,%d,report,%s,%.3f\n", r.bare ? "bare" : "gateway", r.flags, r.agents,
                   r.watched[i].label.c_str(), r.reportShares[i]);
    }
}

}  // namespace

// Listens on the control address for the agent processes and takes them all; false (with
// the reason on stderr) when they did not all come within a minute.
bool GatherAgentProcesses(const Options& o, CFanoutWorkers* workers)
{
    sockaddr_in control;
    if (!ParseAddress(o.control.c_str(), &control))
        return false;
    SocketHandle listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!listener.IsValid() || bind(listener, (const sockaddr*)&control, sizeof control) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        fprintf(stderr, "fanoutbench: cannot listen on %s for the agent processes (%d)\n", o.control.c_str(),
                WSAGetLastError());
        return false;
    }
    if (!workers->Gather(listener, o.agentProcesses, 60000)) {
        fprintf(stderr, "fanoutbench: %s\n", workers->Failure().c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 1;
    if (argc == 6 && strcmp(argv[1], "agents") == 0 && strcmp(argv[2], "--control") == 0 &&
        strcmp(argv[4], "--pid") == 0) {
        sockaddr_in control;
        if (!ParseAddress(argv[3], &control))
            return Usage();
        return RunAgentProcess(control, strtoul(argv[5], nullptr, 10));
    }
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return Usage();
    std::string digest;
    if (!KeyDigest(&digest))
        return 2;
    sockaddr_in address, bareAddress;
    if (!ParseAddress(o.gateway.c_str(), &address) || (!o.bare.empty() && !ParseAddress(o.bare.c_str(), &bareAddress)))
        return Usage();
    std::unique_ptr<CFanoutWorkers> workers;
    if (o.agentProcesses > 0) {
        workers.reset(new CFanoutWorkers());
        if (!GatherAgentProcesses(o, workers.get()))
            return 1;
    }

    printf("Notification fan-out: N agents attach (OPEN, APPTYPE=256, one department, %d OPENs in flight);\n"
           "one console BROADCASTs to that department (BFLG 1: a recipient row per agent; 0: counters only);\n"
           "deliver s = BROADCAST sent to the last agent's MESSAGE. Then each agent sends MESSAGERECEIVED and\n"
           "MESSAGEACK in one send; RC s / both s = first report posted to a GETMESSAGECOUNTERS reply (polled\n"
           "every %lu ms) showing all receipts / all receipts and acknowledgements.\n"
           "receipts/s = agents counted per second; reports/s = twice that. gw KB = the gateway's private\n"
           "memory (RssAnon) before the agents attach and with them held. cpu us: CPU time per delivery (del)\n"
           "and per report (rep) of the target (own) and of the wineserver (srv); -1: not measured.%s\n\n",
           o.window, (unsigned long)o.pollMs,
           o.bare.empty() ? ""
                          : "\nbare: the same run against the bare fan-out, which answers OPEN, sends one MESSAGE to "
                            "every\nagent and counts whole MESSAGERECEIVED and MESSAGEACK requests.");
    printf("%-7s %4s %7s %8s %8s | %9s %8s %12s | %9s %9s %11s %9s | %6s %6s | %6s %6s %6s %6s | %8s %8s\n", "target",
           "BFLG", "agents", "attached", "attach s", "deliver s", "first ms", "deliveries/s", "RC s", "both s",
           "receipts/s", "reports/s", "RC", "AC", "del", "srv", "rep", "srv", "gw KB", "held KB");
    printf("%s\n", std::string(179, '-').c_str());
    fflush(stdout);

    std::vector<CaseResult> cases;
    int failures = 0;
    int run = 0;
    for (int flags : o.flags) {
        for (int count : o.agents) {
            CaseResult c;
            c.flags = flags;
            c.agents = count;
            c.loadBefore = ReadLoadAverage();
            for (int repetition = 0; repetition < o.repeat; ++repetition) {
                for (int bare = 0; bare < (o.bare.empty() ? 1 : 2); ++bare) {
                    FanoutResult r = RunFanout(o, bare ? bareAddress : address, digest, flags, count, ++run, bare, workers.get());
                    PrintRow(r);
                    fflush(stdout);
                    if (!r.Complete())
                        ++failures;
                    (bare ? c.bare : c.gateway).push_back(r);
                    Sleep(1000);  // lets the gateway drop the run's closed connections before the next
                }
            }
            c.loadAfter = ReadLoadAverage();
            cases.push_back(c);
        }
    }
    if (!o.bare.empty())
        PrintCases(o, cases);
    printf("\n");
    for (const CaseResult& c : cases) {
        for (size_t i = 0; i < c.gateway.size(); ++i) {
            PrintCsv(c.gateway[i]);
            if (i < c.bare.size())
                PrintCsv(c.bare[i]);
        }
        printf("csv,fanout-case,%d,%d,%.0f,%.0f,%.3f,%.0f,%.0f,%.3f,%s,%s\n", c.flags, c.agents,
               c.GatewayMedian(&FanoutResult::DeliveriesPerSecond),
               Median(c.Rates(true, &FanoutResult::DeliveriesPerSecond)),
               Median(c.Ratios(&FanoutResult::DeliveriesPerSecond)), c.GatewayMedian(&FanoutResult::ReportsPerSecond),
               Median(c.Rates(true, &FanoutResult::ReportsPerSecond)),
               Median(c.Ratios(&FanoutResult::ReportsPerSecond)), c.loadBefore.c_str(), c.loadAfter.c_str());
    }
    WSACleanup();
    return failures ? 1 : 0;
}
