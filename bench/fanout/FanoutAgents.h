// Many scripted agents on one completion port, driven by the thread that calls Pump: each
// agent is one loopback connection that attaches with OPEN (app type 256, one
// department), takes the MESSAGE the gateway delivers and answers it with MESSAGERECEIVED
// and MESSAGEACK. Every receive and send is overlapped, so one thread serves thousands.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchWire.h"

struct FanoutAgentSettings {
    sockaddr_in address = {};
    std::string keyDigest;   // GSK of every agent's OPEN
    std::string department;  // the one department of every agent
    int agents = 1000;
    int window = 16;    // OPENs awaiting their reply at once (the gateway's backlog is 20)
    int runNumber = 1;  // keeps agent names and addresses apart between runs
    int firstAgent = 0;  // the number of the first agent: processes that share a run differ
};

class CFanoutAgents {
public:
    explicit CFanoutAgents(const FanoutAgentSettings& settings);
    // Closes every connection and waits for what is still posted before freeing.
    ~CFanoutAgents();
    CFanoutAgents(const CFanoutAgents&) = delete;
    CFanoutAgents& operator=(const CFanoutAgents&) = delete;

    // Connects and opens the agents, window OPENs at a time; stops at the first connect
    // or OPEN that fails. True when every agent is attached.
    bool Attach(double timeoutSeconds);

    // The MESSAGE every agent should get: its packed text and sender. A MESSAGE that
    // differs, or a second one, is counted.
    void Expect(const std::string& packedText, const std::string& sender);
    // Handles the completions that arrive within waitMs (at least one wait).
    void Pump(DWORD waitMs);
    // Posts MESSAGERECEIVED and then MESSAGEACK (user flags 1) on every agent that has
    // the message, in one send each.
    void SendReports(int messageId);

    int Opened() const { return m_opened; }
    int Delivered() const { return m_delivered; }
    int ReportsSent() const { return m_reportsSent; }
    int Duplicates() const { return m_duplicates; }
    int Mismatches() const { return m_mismatches; }
    int Closed() const { return m_closed; }
    // The message id of the first MESSAGE received (-1: none); agents given another id
    // count as mismatches.
    int MessageId() const { return m_messageId; }
    LONGLONG FirstMessageAt() const { return m_firstMessageAt; }
    LONGLONG LastMessageAt() const { return m_lastMessageAt; }
    LONGLONG LastReportSentAt() const { return m_lastReportSentAt; }
    // The first thing that went wrong, with the agent's number; empty when nothing did.
    const std::string& Failure() const { return m_failure; }

private:
    struct Agent;
    struct SendRequest;

    bool Connect(int index);
    void PostReceive(Agent* agent);
    void PostSend(Agent* agent, SendRequest* request);
    void OnCompleted(Agent* agent, OVERLAPPED* overlapped, BOOL ok, DWORD count);
    void OnReceived(Agent* agent, DWORD count);
    void OnMessage(Agent* agent, const WireFrame& message);
    void Fail(int index, const std::string& what);

    FanoutAgentSettings m_settings;
    KernelHandle m_port;
    std::vector<std::unique_ptr<Agent>> m_agents;
    long m_outstanding = 0;  // operations posted and not yet completed
    bool m_closing = false;
    int m_opening = 0;  // OPENs sent and not yet answered
    int m_opened = 0;
    int m_delivered = 0;
    int m_reportsSent = 0;
    int m_duplicates = 0;
    int m_mismatches = 0;
    int m_closed = 0;
    int m_messageId = -1;
    std::string m_expectedText, m_expectedSender;
    LONGLONG m_firstMessageAt = 0, m_lastMessageAt = 0, m_lastReportSentAt = 0;
    std::string m_failure;
};

// The performance counter now, and seconds between two of its readings.
LONGLONG BenchNow();
double BenchSeconds(LONGLONG from, LONGLONG to);
