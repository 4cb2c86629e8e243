/*
 * Holds both ends of the control protocol. CFanoutWorkers sends commands (ATTACH, EXPECT, REPORTS,
 * CLOSE) and keeps the latest STATE of every process, from which its totals are computed;
 * RunAgentProcess obeys those commands around one CFanoutAgents and sends a STATE when its counts
 * change. A run goes Gather, Start, Attach, Expect, then Pump and SendReports, then Close;
 * Gather's connections serve further runs from Start on. Times cross the connection as ages in
 * seconds and become counter readings on arrival.
 */
#include "FanoutWorkers.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace {

// A time that happened `ago` seconds before now, as a performance counter reading; 0 for
// none (ago < 0).
LONGLONG CounterAgo(double ago)
{
    if (ago < 0)
        return 0;
    // At 10,000,000 counts a second, an age of 0.5 gives a reading 5,000,000 counts back. The time
    // the line spent on its way is not known here, so the reading is late by that much.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return BenchNow() - (LONGLONG)(ago * frequency.QuadPart);
}

double SecondsAgo(LONGLONG at)
{
    // A reading of 0 means "not yet" and travels as -1, which CounterAgo turns back into 0.
    return at ? BenchSeconds(at, BenchNow()) : -1;
}

int Number(const std::vector<std::string>& words, size_t i)
{
    return i < words.size() ? atoi(words[i].c_str()) : 0;
}

}  // namespace

// count is the total wanted, including workers already held. Connections are handled one by one:
// the HELLO of one is awaited, up to 30 s, before the next is accepted.
bool CFanoutWorkers::Gather(SOCKET listener, int count, DWORD timeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while ((int)m_workers.size() < count) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        // Waits in slices of a second so that the deadline is looked at even when nobody connects.
        timeval wait = {1, 0};
        if (select(0, &readable, nullptr, nullptr, &wait) > 0) {
            SOCKET s = accept(listener, nullptr, nullptr);
            if (s != INVALID_SOCKET) {
                Worker worker;
                worker.line.reset(new CControlLine(s));
                m_workers.push_back(std::move(worker));
                std::vector<std::string> words;
                if (!AwaitReply(m_workers.back(), "HELLO", 30, &words))
                    return false;
                m_pids.push_back(strtoul(words.size() > 1 ? words[1].c_str() : "0", nullptr, 10));
            }
        }
        if (GetTickCount64() >= deadline) {
            m_failure = std::to_string(m_workers.size()) + " of " + std::to_string(count) +
                        " agent processes connected";
            return false;
        }
    }
    return true;
}

// The remainder goes to the first processes: 10 agents over 3 processes make shares of 4, 3 and 3
// that start at numbers 0, 4 and 7. Ranges that do not overlap keep agents of different processes
// apart. The old counts are cleared, but a lost worker stays lost.
void CFanoutWorkers::Start(const FanoutAgentSettings& settings)
{
    int processes = (int)m_workers.size();
    int first = 0;
    for (int i = 0; i < processes; ++i) {
        Worker& worker = m_workers[i];
        worker.state = State();
        worker.share = settings;
        worker.share.agents = settings.agents / processes + (i < settings.agents % processes ? 1 : 0);
        worker.share.firstAgent = first;
        first += worker.share.agents;
    }
}

bool CFanoutWorkers::Attach(double timeoutSeconds)
{
    for (Worker& worker : m_workers) {
        // With fewer agents than processes some shares are 0; such a process gets no ATTACH and
        // holds no agents for the run.
        if (worker.lost || worker.share.agents == 0)
            continue;
        const FanoutAgentSettings& s = worker.share;
        char address[32];
        snprintf(address, sizeof address, "%s:%u", inet_ntoa(s.address.sin_addr), ntohs(s.address.sin_port));
        // RunAgentProcess reads these nine words by position, so both sides must change together.
        // The timeout is cut to whole seconds: 2.9 travels as 2.
        std::string line = std::string("ATTACH ") + address + " " + ToHex(s.keyDigest) + " " + ToHex(s.department) +
                           " " + std::to_string(s.agents) + " " + std::to_string(s.firstAgent) + " " +
                           std::to_string(s.window) + " " + std::to_string(s.runNumber) + " " +
                           std::to_string((int)timeoutSeconds);
        std::vector<std::string> words;
        if (!worker.line->Send(line)) {
            Lost(worker, "the agent process's control connection failed");
            return false;
        }
        // Waits well beyond the timeout the process itself was given, so that a slow attach can
        // still report its own failure before the worker is declared lost.
        if (!AwaitReply(worker, "ATTACHED", timeoutSeconds * 4 + 30, &words))
            return false;
        // The opened count comes from this reply alone; STATE lines do not carry it.
        worker.state.opened = Number(words, 1);
        if (words.size() > 2)
            worker.state.failure = FromHex(words[2]);
        if (worker.state.opened < s.agents)
            return false;
    }
    return true;
}

// Every process must know the message before the console sends it: each says so.
void CFanoutWorkers::Expect(const std::string& packedText, const std::string& sender)
{
    // Commands go to all processes first and the answers are collected afterwards, so the
    // processes work in parallel. A missing answer shows in Failure, not in a return value.
    SendAll("EXPECT " + ToHex(packedText) + " " + ToHex(sender));
    for (Worker& worker : m_workers) {
        std::vector<std::string> words;
        if (!worker.lost)
            AwaitReply(worker, "EXPECTING", 30, &words);
    }
}

void CFanoutWorkers::SendReports(int messageId)
{
    // No reply is awaited; progress arrives as the reports-sent count of later STATE lines, so the
    // caller has to keep calling Pump.
    SendAll("REPORTS " + std::to_string(messageId));
}

void CFanoutWorkers::Close()
{
    // The counts stay readable after closing, until the next Start clears them.
    SendAll("CLOSE");
    for (Worker& worker : m_workers) {
        std::vector<std::string> words;
        if (!worker.lost)
            AwaitReply(worker, "CLOSED", 30, &words);
    }
}

void CFanoutWorkers::SendAll(const std::string& line)
{
    for (Worker& worker : m_workers)
        if (!worker.lost && !worker.line->Send(line))
            Lost(worker, "the agent process's control connection failed");
}

void CFanoutWorkers::Pump(DWORD waitMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    for (Worker& worker : m_workers)
        if (!worker.lost)
            FD_SET(worker.line->Get(), &readable);
    // Winsock's select fails at once on empty sets, so without the sleep a caller's loop would
    // spin.
    if (readable.fd_count == 0) {
        Sleep(waitMs);
        return;
    }
    timeval wait = {(long)(waitMs / 1000), (long)(waitMs % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0)
        return;
    for (Worker& worker : m_workers) {
        // ReceiveReady does a blocking recv, so a socket that select did not mark must be left
        // alone.
        if (worker.lost || !FD_ISSET(worker.line->Get(), &readable))
            continue;
        std::vector<std::string> lines;
        if (!worker.line->ReceiveReady(&lines))
            Lost(worker, "an agent process ended");
        for (const std::string& line : lines)
            Take(worker, line);
    }
}

// Lines ahead of the reply are handed to Take as well, so no STATE is lost: of STATE, CLOSED,
// STATE the first and third update the counts and the second is returned. Since waits are 100 ms
// long, the timeout can be overrun by about that much.
bool CFanoutWorkers::AwaitReply(Worker& worker, const char* word, double timeoutSeconds,
                                std::vector<std::string>* words)
{
    LONGLONG start = BenchNow();
    while (!worker.lost && BenchSeconds(start, BenchNow()) < timeoutSeconds) {
        std::vector<std::string> lines;
        if (!worker.line->Receive(100, &lines)) {
            Lost(worker, "an agent process ended");
            return false;
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            std::vector<std::string> w = SplitWords(lines[i]);
            if (!w.empty() && w[0] == word) {
                *words = w;
                // What came after the reply is news.
                for (size_t j = i + 1; j < lines.size(); ++j)
                    Take(worker, lines[j]);
                return true;
            }
            Take(worker, lines[i]);
        }
    }
    // A worker that timed out is given up for good; otherwise its late reply could be read as the
    // answer to a later command.
    Lost(worker, std::string("no ") + word + " from an agent process");
    return false;
}

// STATE delivered first-ago last-ago message-id duplicates mismatches closed reports-sent
// last-report-ago failure
void CFanoutWorkers::Take(Worker& worker, const std::string& line)
{
    std::vector<std::string> w = SplitWords(line);
    // Lines of another kind, or too short, are dropped without an error.
    if (w.size() < 11 || w[0] != "STATE")
        return;
    // Each STATE is a full snapshot that replaces the previous values, so nothing is added up
    // here.
    State& s = worker.state;
    s.delivered = Number(w, 1);
    s.firstMessageAt = CounterAgo(atof(w[2].c_str()));
    s.lastMessageAt = CounterAgo(atof(w[3].c_str()));
    s.messageId = Number(w, 4);
    s.duplicates = Number(w, 5);
    s.mismatches = Number(w, 6);
    s.closed = Number(w, 7);
    s.reportsSent = Number(w, 8);
    s.lastReportSentAt = CounterAgo(atof(w[9].c_str()));
    s.failure = FromHex(w[10]);
}

void CFanoutWorkers::Lost(Worker& worker, const std::string& what)
{
    // The worker is skipped from now on, yet its last counts still enter the sums. The first
    // reason is kept, since later ones are often its consequences.
    worker.lost = true;
    if (m_failure.empty())
        m_failure = what;
}

int CFanoutWorkers::Sum(int State::*field) const
{
    int sum = 0;
    for (const Worker& worker : m_workers)
        sum += worker.state.*field;
    return sum;
}

LONGLONG CFanoutWorkers::Latest(LONGLONG State::*field) const
{
    LONGLONG latest = 0;
    for (const Worker& worker : m_workers)
        latest = std::max(latest, worker.state.*field);
    return latest;
}

LONGLONG CFanoutWorkers::FirstMessageAt() const
{
    // 0 stands for "no message yet" and must be passed over: readings of 0, 500 and 300 give 300.
    LONGLONG first = 0;
    for (const Worker& worker : m_workers)
        if (worker.state.firstMessageAt && (!first || worker.state.firstMessageAt < first))
            first = worker.state.firstMessageAt;
    return first;
}

int CFanoutWorkers::MessageId() const
{
    // Picks by worker order, not by time of arrival, so the reference id can change when an
    // earlier worker reports later.
    for (const Worker& worker : m_workers)
        if (worker.state.messageId != -1)
            return worker.state.messageId;
    return -1;
}

// Each process counts its own agents' differing MESSAGEs; a process whose agents all got
// another id than the first process's counts as well.
int CFanoutWorkers::Mismatches() const
{
    int id = MessageId();
    int mismatches = 0;
    // With ids 7, 7 and 9, no mismatches of their own and 3 messages delivered in the third
    // process, the result is 3.
    for (const Worker& worker : m_workers) {
        mismatches += worker.state.mismatches;
        if (worker.state.messageId != -1 && worker.state.messageId != id)
            mismatches += worker.state.delivered;
    }
    return mismatches;
}

std::string CFanoutWorkers::Failure() const
{
    // A lost process outranks what the agents report, and it stays the answer in later runs
    // because Start does not clear it.
    if (!m_failure.empty())
        return m_failure;
    for (const Worker& worker : m_workers)
        if (!worker.state.failure.empty())
            return worker.state.failure;
    return std::string();
}

namespace {

// Leaves the times out: as ages they grow with every call, and a key with them would differ each
// time and send a STATE on every check.
std::string StateKey(const CFanoutAgents& agents)
{
    return std::to_string(agents.Delivered()) + " " + std::to_string(agents.MessageId()) + " " +
           std::to_string(agents.Duplicates()) + " " + std::to_string(agents.Mismatches()) + " " +
           std::to_string(agents.Closed()) + " " + std::to_string(agents.ReportsSent()) + " " + agents.Failure();
}

std::string StateLine(const CFanoutAgents& agents)
{
    // The words must stand in the order in which Take reads them, eleven with STATE itself. The
    // failure goes as hex because it may hold spaces.
    char times[3][32];
    snprintf(times[0], sizeof times[0], "%.6f", SecondsAgo(agents.FirstMessageAt()));
    snprintf(times[1], sizeof times[1], "%.6f", SecondsAgo(agents.LastMessageAt()));
    snprintf(times[2], sizeof times[2], "%.6f", SecondsAgo(agents.LastReportSentAt()));
    return "STATE " + std::to_string(agents.Delivered()) + " " + times[0] + " " + times[1] + " " +
           std::to_string(agents.MessageId()) + " " + std::to_string(agents.Duplicates()) + " " +
           std::to_string(agents.Mismatches()) + " " + std::to_string(agents.Closed()) + " " +
           std::to_string(agents.ReportsSent()) + " " + times[2] + " " + ToHex(agents.Failure());
}

}  // namespace

// Two modes share the loop: without agents it blocks on the control connection, with agents it
// pumps completions and polls that connection in between. Returns 1 when it cannot start or gets a
// bad address, and 0 once the connection ends.
int RunAgentProcess(const sockaddr_in& control, unsigned long linuxPid)
{
    CControlLine line;
    if (!line.Connect(control, 60000)) {
        fprintf(stderr, "fanoutbench agents: no control connection\n");
        return 1;
    }
    if (!line.Send("HELLO " + std::to_string(linuxPid)))
        return 1;
    std::unique_ptr<CFanoutAgents> agents;
    std::string sentKey;
    LONGLONG lastCheck = 0;
    for (;;) {
        std::vector<std::string> lines;
        if (agents) {
            // The agents' completions first; the control connection and the news every 10 ms.
            agents->Pump(10);
            LONGLONG now = BenchNow();
            // Pump can return early under load, and this keeps the polling and the STATE lines
            // from following every batch of completions. lastCheck is 0 at first, so the first
            // pass checks at once.
            if (lastCheck && BenchSeconds(lastCheck, now) < 0.01)
                continue;
            lastCheck = now;
            // A wait of 0 only polls, so completions are not held up.
            if (!line.Receive(0, &lines))
                return 0;
            // News goes out before this pass's commands are handled, so the counts seen here reach
            // the other side ahead of a CLOSED.
            std::string key = StateKey(*agents);
            if (key != sentKey) {
                if (!line.Send(StateLine(*agents)))
                    return 0;
                sentKey = key;
            }
        } else if (!line.Receive(INFINITE, &lines)) {
            return 0;  // the run is over
        }
        for (const std::string& text : lines) {
            std::vector<std::string> w = SplitWords(text);
            if (w.empty())
                continue;
            if (w[0] == "ATTACH" && w.size() >= 9) {
                FanoutAgentSettings settings;
                if (!ParseAddress(w[1].c_str(), &settings.address))
                    return 1;
                settings.keyDigest = FromHex(w[2]);
                settings.department = FromHex(w[3]);
                settings.agents = atoi(w[4].c_str());
                settings.firstAgent = atoi(w[5].c_str());
                settings.window = atoi(w[6].c_str());
                settings.runNumber = atoi(w[7].c_str());
                agents.reset(new CFanoutAgents(settings));
                // Blocks the loop until attaching ends. The result is not needed here, as the
                // opened count and the failure go back in the reply.
                agents->Attach(atof(w[8].c_str()));
                if (!line.Send("ATTACHED " + std::to_string(agents->Opened()) + " " + ToHex(agents->Failure())))
                    return 0;
                // Forces a STATE for the new agents even if their counts equal the last ones sent.
                sentKey.clear();
            } else if (w[0] == "EXPECT" && w.size() >= 3) {
                // The answer is sent even without agents, because Expect also waits for processes
                // whose share was 0.
                if (agents)
                    agents->Expect(FromHex(w[1]), FromHex(w[2]));
                if (!line.Send("EXPECTING"))
                    return 0;
            } else if (w[0] == "REPORTS" && w.size() >= 2 && agents) {
                agents->SendReports(atoi(w[1].c_str()));
            } else if (w[0] == "CLOSE") {
                // Destroying the agents waits for their posted operations, so CLOSED tells that
                // the connections are gone. The loop then blocks until the next command.
                agents.reset();
                if (!line.Send("CLOSED"))
                    return 0;
            }
        }
    }
}
