// The agents of a run spread over agent processes (fanoutbench agents), driven over their
// control connections from the process that runs the console: one load generator's
// process and its wineserver serve only a share of the agents, so that neither sets the
// pace of the target. Offers what the benchmark's run reads of CFanoutAgents, summed over
// the processes; times are this process's performance counter readings.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "FanoutAgents.h"
#include "FanoutControl.h"

class CFanoutWorkers {
public:
    // Takes count agent processes that connect to listener within timeoutMs (each says
    // its Linux process id first). False, with Failure, when fewer came.
    bool Gather(SOCKET listener, int count, DWORD timeoutMs);
    const std::vector<unsigned long>& Pids() const { return m_pids; }

    // The run's agents, shared out in turn over the processes, each with its own numbers.
    void Start(const FanoutAgentSettings& settings);
    // Each process attaches its share, one process after the other (so that no more than
    // the run's window of OPENs is in flight). True when every agent is attached.
    bool Attach(double timeoutSeconds);
    void Expect(const std::string& packedText, const std::string& sender);
    // Takes the processes' news that arrives within waitMs.
    void Pump(DWORD waitMs);
    void SendReports(int messageId);
    // Every process closes its agents; waits for them to say so.
    void Close();

    int Opened() const { return Sum(&State::opened); }
    int Delivered() const { return Sum(&State::delivered); }
    int ReportsSent() const { return Sum(&State::reportsSent); }
    int Duplicates() const { return Sum(&State::duplicates); }
    int Mismatches() const;
    int Closed() const { return Sum(&State::closed); }
    int MessageId() const;
    LONGLONG FirstMessageAt() const;
    LONGLONG LastMessageAt() const { return Latest(&State::lastMessageAt); }
    LONGLONG LastReportSentAt() const { return Latest(&State::lastReportSentAt); }
    std::string Failure() const;

private:
    struct State {
        int opened = 0, delivered = 0, reportsSent = 0, duplicates = 0, mismatches = 0, closed = 0;
        int messageId = -1;
        LONGLONG firstMessageAt = 0, lastMessageAt = 0, lastReportSentAt = 0;
        std::string failure;
    };
    struct Worker {
        std::unique_ptr<CControlLine> line;
        State state;
        FanoutAgentSettings share;
        bool lost = false;
    };

    int Sum(int State::*field) const;
    LONGLONG Latest(LONGLONG State::*field) const;
    void Take(Worker& worker, const std::string& line);
    void SendAll(const std::string& line);
    // Waits for a line that starts with word from one process (news meanwhile is taken).
    bool AwaitReply(Worker& worker, const char* word, double timeoutSeconds, std::vector<std::string>* words);
    void Lost(Worker& worker, const std::string& what);

    std::vector<Worker> m_workers;
    std::vector<unsigned long> m_pids;
    std::string m_failure;
};

// An agent process: connects to the control address, says its Linux process id (given by
// whoever started it: a Wine process cannot read its own, since Wine opens files such as
// /proc/self in its wineserver), and runs the agents it is given until the control
// connection ends. Returns its exit code.
int RunAgentProcess(const sockaddr_in& control, unsigned long linuxPid);
