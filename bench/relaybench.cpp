// relaybench: scripted Controls and Clients that measure the gateway's relay under Wine,
// against a bare completion-port relay measured in the same run.
//
//   relaybench relay --gateway <ip:port> --bare <ip:port> [--seconds S] [--payload BYTES]
//                    [--repeat N] [--cases I,J...] [--targets gateway,bare]
//   relaybench idle --gateway <ip:port> --clients N[,N...] [--hold S] [--gateway-pid PID]
//
// The gateway key comes from the environment variable ZORB_BENCH_KEY (never from the
// command line, and never printed); peers present its digest. --gateway-pid is the Linux
// process id of the gateway's Wine process, whose memory is read before and after.
// Prints a table, and one "csv," line per figure for scripts.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "BenchIdle.h"
#include "BenchSession.h"
#include "BenchWire.h"
#include "keydigest.h"

namespace {

// Holds the parsed command line for both modes; a field keeps its default when its option is
// absent. The numeric ones come from atoi, atof or strtoul, so text that is not a number reads as
// 0.
struct Options {
    std::string mode;
    std::string gateway, bare;
    double seconds = 3.0;
    int payload = 1400;
    std::vector<int> clients;
    double hold = 3.0;
    unsigned long gatewayPid = 0;
    std::vector<int> cases;  // relay cases to run, numbered from 1; empty: all
    int repeat = 1;          // runs of each case and target; the best of them is shown
    std::string targets = "gateway,bare";
};

// Returns the exit code 2 so that a caller can write return Usage() for a bad command line or
// address.
int Usage()
{
    fprintf(stderr, "usage: relaybench relay --gateway <ip:port> --bare <ip:port> [--seconds S] [--payload BYTES]\n"
                    "                        [--repeat N] [--cases I,J...] [--targets gateway,bare]\n"
                    "       relaybench idle --gateway <ip:port> --clients N[,N...] [--hold S] [--gateway-pid PID]\n"
                    "The gateway key is read from ZORB_BENCH_KEY.\n");
    return 2;
}

// Appends to the list rather than replacing it, so giving --clients twice adds up. "50,200" gives
// 50 and 200; a trailing comma adds nothing, but an empty item in the middle, as in "1,,3", adds a
// 0.
void ParseList(const char* text, std::vector<int>* list)
{
    for (const char* p = text; *p;) {
        list->push_back(atoi(p));
        const char* comma = strchr(p, ',');
        // Without a further comma p moves to the terminating null, which ends the loop.
        p = comma ? comma + 1 : p + strlen(p);
    }
}

// Reads the mode, then name and value pairs in any order, and finally checks what the mode
// requires. An unknown name fails at once; a repeated single-value option keeps its last value.
bool ParseOptions(int argc, char** argv, Options* o)
{
    if (argc < 2)
        return false;
    o->mode = argv[1];
    // The bound i + 1 < argc guarantees that argv[i + 1] exists, but it also means a last name
    // without a value is passed over here.
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--gateway")
            o->gateway = value;
        else if (name == "--bare")
            o->bare = value;
        else if (name == "--seconds")
            o->seconds = atof(value);
        else if (name == "--payload")
            o->payload = atoi(value);
        else if (name == "--hold")
            o->hold = atof(value);
        else if (name == "--gateway-pid")
            o->gatewayPid = strtoul(value, nullptr, 10);
        else if (name == "--repeat")
            o->repeat = atoi(value);
        else if (name == "--targets")
            o->targets = value;
        else if (name == "--clients")
            ParseList(value, &o->clients);
        else if (name == "--cases")
            ParseList(value, &o->cases);
        else
            return false;
    }
    // Program name and mode make two, and each option adds two, so a complete command line has an
    // even argc. With "relay --gateway A --bare" argc is 5: the loop never looks at --bare, and
    // this test rejects it.
    if ((argc % 2) != 0)
        return false;
    if (o->mode == "relay")
        return !o->gateway.empty() && !o->bare.empty() && o->seconds > 0 && o->payload > 0;
    if (o->mode == "idle")
        return !o->gateway.empty() && !o->clients.empty();
    return false;
}

// Fails with a message on stderr when the key is unset or empty, or when no digest comes back. The
// digest is written only on success.
bool KeyDigest(std::string* digest)
{
    const char* key = getenv("ZORB_BENCH_KEY");
    if (!key || !*key) {
        fprintf(stderr, "relaybench: ZORB_BENCH_KEY is not set\n");
        return false;
    }
    char* hashed = HashKeyText(key);
    if (!hashed) {
        fprintf(stderr, "relaybench: the key digest is not available (hashvault.dll)\n");
        return false;
    }
    *digest = hashed;
    // The string now has its own copy, so the buffer, which this function owns, can go.
    free(hashed);
    return true;
}

// Counts the payload once per round trip, not once per direction: 10,000 round trips of 1,400
// bytes in a second give 14 MB/s.
double MegabytesPerSecond(const RelayRunResult& r, int payload)
{
    return r.RoundTripsPerSecond() * payload / 1e6;
}

// One row of the relay table. Its position in RELAY_CASES, counted from 1, is the number that
// --cases takes, so a row inserted in the middle renumbers those after it.
struct RelayCase {
    const char* name;
    bool control10;
    int sessions;
    int window;
};

// clang-format off
const RelayCase RELAY_CASES[] = {
    {"1.1 ctl <-> 1.1 client", false, 1, 1},
    {"1.1 ctl <-> 1.1 client", false, 1, 8},
    {"1.1 ctl <-> 1.1 client", false, 50, 1},
    {"1.1 ctl <-> 1.1 client", false, 50, 8},
    {"1.0 ctl <-> 1.1 client", true, 1, 1},
    {"1.0 ctl <-> 1.1 client", true, 1, 8},
};
// clang-format on

void PrintRow(const RelayCase& c, const RelayRunResult& g, const RelayRunResult& b, int payload)
{
    double gr = g.RoundTripsPerSecond(), br = b.RoundTripsPerSecond();
    // The ratio is shown as 0.00 when the bare rate is zero, which avoids a division by zero.
    printf("%-24s %8d %6d | %9.0f %8.2f | %9.0f %8.2f | %6.2f\n", c.name, c.sessions, c.window, gr,
           MegabytesPerSecond(g, payload), br, MegabytesPerSecond(b, payload), br > 0 ? gr / br : 0.0);
    // Failures and mismatches go on indented lines below the row, so the columns stay aligned.
    const RelayRunResult* runs[2] = {&g, &b};
    const char* targets[2] = {"gateway", "bare"};
    for (int i = 0; i < 2; ++i) {
        if (!runs[i]->failure.empty())
            printf("    %s: %s\n", targets[i], runs[i]->failure.c_str());
        if (runs[i]->mismatches)
            printf("    %s: %lld echoes differed from what was sent\n", targets[i], runs[i]->mismatches);
    }
}

// A number outside the table matches no case and is simply ignored.
bool Selected(const std::vector<int>& cases, int number)
{
    if (cases.empty())
        return true;
    for (int n : cases)
        if (n == number)
            return true;
    return false;
}

// The better of two runs of the same case: a failed run never wins, and a failure or a
// mismatch is kept so that the row reports it.
void KeepBest(RelayRunResult* best, const RelayRunResult& run, bool first)
{
    // The first run is taken whole, even a failed one, so that later runs have something to be
    // compared with.
    if (first) {
        *best = run;
        return;
    }
    // Both values are worked out before the assignment below, which would overwrite what the
    // earlier runs left in best. If run 1 fails, run 2 reaches 9,000 round trips per second and
    // run 3 reaches 8,000, the row shows 9,000 with the failure text of run 1.
    long long mismatches = best->mismatches + run.mismatches;
    std::string failure = best->failure.empty() ? run.failure : best->failure;
    if (run.ok && (!best->ok || run.RoundTripsPerSecond() > best->RoundTripsPerSecond()))
        *best = run;
    best->mismatches = mismatches;
    if (best->failure.empty())
        best->failure = failure;
}

// Runs the selected cases against each wanted target, prints a row per case and then the csv
// lines. Returns 2 for an address that does not parse, 1 when a case had a failure or mismatch,
// otherwise 0.
int RunRelayCases(const Options& o, const std::string& digest)
{
    RelayRunSettings base;
    base.keyDigest = digest;
    base.payload = o.payload;
    base.seconds = o.seconds;
    sockaddr_in addresses[2];
    if (!ParseAddress(o.gateway.c_str(), &addresses[0]) || !ParseAddress(o.bare.c_str(), &addresses[1]))
        return Usage();
    // A substring search, so the order of the names and the separator between them do not matter.
    bool wanted[2] = {o.targets.find("gateway") != std::string::npos, o.targets.find("bare") != std::string::npos};

    printf("Session data: one NC_DATA of %d payload bytes per message, echoed by the Client;\n"
           "%.1f s measured per run after a warm-up, best of %d runs; MB/s = payload bytes echoed\n"
           "back to the Controls per second / 10^6.\n\n",
           o.payload, o.seconds, o.repeat);
    printf("%-24s %8s %6s | %9s %8s | %9s %8s | %6s\n", "case", "sessions", "window", "gw rt/s", "gw MB/s", "bare rt/s",
           "bare MB/s", "gw/bare");
    printf("%s\n", std::string(92, '-').c_str());
    fflush(stdout);

    int failures = 0;
    // Counts across cases, repeats and targets, so no two runs in this process get the same
    // runNumber.
    int run = 0;
    // Collected here and printed after the loop, so that the csv lines do not break up the table.
    std::vector<std::string> csv;
    int number = 0;
    for (const RelayCase& c : RELAY_CASES) {
        // The increment happens for skipped cases too, which keeps the numbers tied to table
        // positions.
        if (!Selected(o.cases, ++number))
            continue;
        RelayRunResult best[2];
        // The targets alternate within each repeat: two repeats run gateway, bare, gateway, bare.
        // A slow change in the machine's load therefore touches both sides of the ratio.
        for (int r = 0; r < o.repeat; ++r) {
            for (int target = 0; target < 2; ++target) {
                if (!wanted[target])
                    continue;
                RelayRunSettings s = base;
                s.throughGateway = target == 0;
                s.address = addresses[target];
                s.sessions = c.sessions;
                s.window = c.window;
                s.control10 = c.control10;
                s.runNumber = ++run;
                RelayRunResult result = RunRelay(s);
                KeepBest(&best[target], result, r == 0);
                char line[200];
                // Written for each run, not just the best one, so scripts can see the spread
                // between repeats.
                snprintf(line, sizeof line, "csv,relay,%s,%s,%d,%d,%.0f,%.3f,%lld,%s,%lld",
                         target == 0 ? "gateway" : "bare", c.control10 ? "1.0-1.1" : "1.1-1.1", c.sessions, c.window,
                         result.RoundTripsPerSecond(), MegabytesPerSecond(result, o.payload), result.mismatches,
                         result.ok ? "ok" : "failed", result.echoes);
                csv.push_back(line);
                Sleep(300);  // lets the relay finish closing the sessions before the next run
            }
        }
        // KeepBest carries failures and mismatches forward, so one bad repeat counts against the
        // target even when a later repeat succeeded.
        for (int target = 0; target < 2; ++target)
            if (wanted[target] && (!best[target].failure.empty() || best[target].mismatches))
                ++failures;
        PrintRow(c, best[0], best[1], o.payload);
        fflush(stdout);
    }
    printf("\n");
    for (const std::string& line : csv)
        printf("%s\n", line.c_str());
    return failures ? 1 : 0;
}

void PrintMemory(const char* label, const ProcessMemory& m)
{
    if (m.ok)
        printf("%s private %lld KB, resident %lld KB, data %lld KB", label, m.privateKb, m.residentKb, m.dataKb);
    else
        printf("%s not read", label);
}

// Converts KB to bytes before dividing: growth from 50,000 KB to 58,000 KB over 1,000 clients is
// 8,192 bytes each. The result is negative if memory shrank, and 0 when no client was held.
double PerConnection(long long beforeKb, long long afterKb, int count)
{
    return count > 0 ? (afterKb - beforeKb) * 1024.0 / count : 0.0;
}

// Runs the client counts in the order given, one table row each, then prints the full memory
// readings and the csv lines. Exit codes follow RunRelayCases.
int RunIdleCases(const Options& o, const std::string& digest)
{
    IdleRunSettings base;
    base.keyDigest = digest;
    base.holdSeconds = o.hold;
    base.gatewayPid = o.gatewayPid;
    if (!ParseAddress(o.gateway.c_str(), &base.address))
        return Usage();
    printf("Idle Clients: each connects, sends OPEN and stays silent; held = still connected %.0f s\n"
           "after the last OPEN_REPLY. Gateway process: private = resident anonymous memory, data =\n"
           "private writable mappings; B/conn = growth from before the first client to held, / held.\n\n",
           o.hold);
    printf("%8s %9s %7s %7s %8s | %12s %12s %9s | %12s %12s %9s\n", "clients", "connected", "opened", "held", "open s",
           "private KB", "held KB", "B/conn", "data KB", "held KB", "B/conn");
    printf("%s\n", std::string(121, '-').c_str());
    fflush(stdout);
    int failures = 0;
    int run = 0;
    std::vector<IdleRunResult> results;
    // Memory that one run's records leave behind is reused by the next run, so every run
    // is measured against the gateway as it was before the first client.
    ProcessMemory baseline;
    for (int clients : o.clients) {
        IdleRunSettings s = base;
        s.clients = clients;
        s.runNumber = ++run;
        IdleRunResult r = RunIdleClients(s);
        // Has to come before the push_back, as results is empty only during the first run.
        if (results.empty())
            baseline = r.before;
        results.push_back(r);
        printf("%8d %9d %7d %7d %8.1f | ", clients, r.connected, r.opened, r.held, r.openSeconds);
        // Growth needs both readings; if either is absent the row shows dashes instead of figures.
        if (baseline.ok && r.after.ok)
            printf("%12lld %12lld %9.0f | %12lld %12lld %9.0f\n", baseline.privateKb, r.after.privateKb,
                   PerConnection(baseline.privateKb, r.after.privateKb, r.held), baseline.dataKb, r.after.dataKb,
                   PerConnection(baseline.dataKb, r.after.dataKb, r.held));
        else
            printf("%12s %12s %9s | %12s %12s %9s\n", "-", "-", "-", "-", "-", "-");
        if (!r.failure.empty())
            printf("    %s\n", r.failure.c_str());
        // A single client that was not held makes the program exit with 1, whether or not the run
        // gave a failure text.
        if (r.held < clients)
            ++failures;
        fflush(stdout);
    }
    printf("\n");
    // Each client count pushed exactly one result, so results[i] belongs to o.clients[i].
    for (size_t i = 0; i < results.size(); ++i) {
        const IdleRunResult& r = results[i];
        printf("%d clients: ", o.clients[i]);
        PrintMemory("before", r.before);
        printf("; ");
        PrintMemory("held", r.after);
        printf("; ");
        PrintMemory("after closing", r.afterClose);
        printf("\n");
    }
    for (size_t i = 0; i < results.size(); ++i) {
        const IdleRunResult& r = results[i];
        printf("csv,idle,%d,%d,%d,%d,%.1f", o.clients[i], r.connected, r.opened, r.held, r.openSeconds);
        // Either branch adds six fields, filled or empty, so the line has the same number of
        // columns for a script.
        if (baseline.ok && r.after.ok)
            printf(",%lld,%lld,%.0f,%lld,%lld,%.0f\n", baseline.privateKb, r.after.privateKb,
                   PerConnection(baseline.privateKb, r.after.privateKb, r.held), baseline.dataKb, r.after.dataKb,
                   PerConnection(baseline.dataKb, r.after.dataKb, r.held));
        else
            printf(",,,,,,\n");
        // The number of fields varies with the run, hence a csv line of its own.
        printf("csv,idle-open-seconds-per-1000,%d", o.clients[i]);
        for (double t : r.openSecondsPerThousand)
            printf(",%.2f", t);
        printf("\n");
    }
    return failures ? 1 : 0;
}

}  // namespace

// Exits with 2 for a bad command line or an unusable key, 1 when Winsock does not start or a case
// failed, and 0 otherwise. Options and key are checked before WSAStartup, so those early returns
// need no WSACleanup.
int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options))
        return Usage();
    std::string digest;
    if (!KeyDigest(&digest))
        return 2;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 1;
    // ParseOptions accepts only "relay" and "idle", so anything else here is idle.
    int result = options.mode == "relay" ? RunRelayCases(options, digest) : RunIdleCases(options, digest);
    WSACleanup();
    return result;
}
