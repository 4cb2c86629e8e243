/*
 * Drives many simulated agent connections through one completion port and times how a broadcast
 * reaches them. Attach opens the connections a window at a time; Expect must then set the text and
 * sender before the broadcast, because OnMessage compares on arrival. Completions are handled only
 * inside Pump, which passes them through OnCompleted to OnReceived and OnMessage, so nothing
 * advances unless the caller keeps pumping, and SendReports merely queues its sends. The counters
 * and agent records are shared without locks, so one thread has to make all the calls.
 */
#include "FanoutAgents.h"

#include <stdio.h>

namespace {

const size_t kReceiveSpace = 4096;
const ULONG kCompletionBatch = 256;

}  // namespace

LONGLONG BenchNow()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// The cast comes before the division, so fractions survive: 25,000,000 ticks at 10,000,000 per
// second give 2.5.
double BenchSeconds(LONGLONG from, LONGLONG to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (double)(to - from) / frequency.QuadPart;
}

// One agent connection. Its receive is the OVERLAPPED inside it (one posted at a time,
// into its stream); each send is a SendRequest of its own.
struct CFanoutAgents::Agent {
    int index = 0;
    WireSocket socket;
    OVERLAPPED receive = {};
    bool receivePosted = false;
    bool opening = false;  // OPEN sent, no OPEN_REPLY yet
    bool opened = false;
    bool ended = false;  // the connection closed or failed
    // Counts every MESSAGE, repeats included; above zero it also marks the agent as one that
    // SendReports answers for.
    int messages = 0;
    int messageId = -1;
    WireStream frames{0};
};

// The OVERLAPPED must stay the first member, because OnCompleted casts its pointer back to the
// request. The request also owns the bytes, which have to stay in place until the send completes.
struct CFanoutAgents::SendRequest {
    OVERLAPPED overlapped = {};
    std::string data;
    DWORD offset = 0;
    bool reports = false;  // the receipt and acknowledgement, not the OPEN
};

CFanoutAgents::CFanoutAgents(const FanoutAgentSettings& settings) : m_settings(settings)
{
    m_port.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 1));
    if (!m_port.IsValid())
        m_failure = "no completion port (" + std::to_string(GetLastError()) + ")";
    m_agents.reserve(settings.agents);
}

CFanoutAgents::~CFanoutAgents()
{
    m_closing = true;
    for (auto& agent : m_agents)
        agent->socket.Close();
    // Closing cancels what is still posted; the records are freed only once all of it has
    // come back. Should that take too long, they are left allocated rather than freed
    // under a pending operation.
    LONGLONG start = BenchNow();
    // With m_closing set, the completions taken here free their send requests and post nothing
    // new, so the count can only fall.
    while (m_outstanding > 0 && BenchSeconds(start, BenchNow()) < 15)
        Pump(100);
    if (m_outstanding > 0) {
        fprintf(stderr, "fanoutbench: %ld operations still posted after closing; their records are kept\n",
                m_outstanding);
        for (auto& agent : m_agents)
            agent.release();
    }
}

// Keeps the first failure only, since later ones are often its consequences. A non-empty m_failure
// also stops Attach from opening more. The index counts from 0 but is reported from 1.
void CFanoutAgents::Fail(int index, const std::string& what)
{
    if (m_failure.empty())
        m_failure = what + " (agent " + std::to_string(index + 1) + ")";
}

bool CFanoutAgents::Connect(int index)
{
    std::unique_ptr<Agent> agent(new Agent());
    agent->index = index;
    if (!agent->socket.Connect(m_settings.address)) {
        Fail(index, "connect failed, error " + std::to_string(agent->socket.LastError()));
        return false;
    }
    // The agent's address becomes the completion key, so the record lives on the heap and must not
    // move or be freed while operations are posted. Binding has to precede the first receive and
    // send, or their completions would not reach the port.
    if (!CreateIoCompletionPort((HANDLE)agent->socket.Get(), m_port, (ULONG_PTR)agent.get(), 0)) {
        Fail(index, "completion port binding failed, error " + std::to_string(GetLastError()));
        return false;
    }
    Agent* a = agent.get();
    m_agents.push_back(std::move(agent));

    // Every agent its own identity, so that the gateway's recipient rows tell them apart.
    char fields[256];
    unsigned n = (unsigned)index + 1;
    snprintf(fields, sizeof fields,
             "CMD=OPEN\nCLIENT_VERSION=fanoutbench\nCLIENT_NAME=FAN%02dA%05u\nCLIENT_ADDR=10.%u.%u.%u\n"
             "HOSTNAME=fanhost%02d-%05u\nMACADDRESS=02FA%02X%06X\nPROTOCOL_VER=1.1\nAPPTYPE=256\nDEPT=",
             m_settings.runNumber, n, (unsigned)m_settings.runNumber & 0xFF, (n >> 8) & 0xFF, n & 0xFF,
             m_settings.runNumber, n, (unsigned)m_settings.runNumber & 0xFF, n);
    SendRequest* open = new SendRequest();
    open->data = WirePost(fields + m_settings.department + "\nGSK=" + m_settings.keyDigest + "\n");
    a->opening = true;
    ++m_opening;
    PostReceive(a);
    PostSend(a, open);
    return true;
}

// The bytes land directly in the agent's stream, so the stream must be left alone until the
// completion arrives; OnCompleted posts the next receive only after the frames have been taken
// out.
void CFanoutAgents::PostReceive(Agent* agent)
{
    if (agent->ended || !agent->socket.IsConnected())
        return;
    size_t available = 0;
    char* space = agent->frames.Space(kReceiveSpace, &available);
    WSABUF buffer = {(ULONG)available, space};
    DWORD flags = 0;
    ZeroMemory(&agent->receive, sizeof agent->receive);
    // Counted before the call and taken back only on a real failure. A receive that finishes at
    // once still queues a completion, so it is treated like a pending one.
    ++m_outstanding;
    agent->receivePosted = true;
    if (WSARecv(agent->socket.Get(), &buffer, 1, NULL, &flags, &agent->receive, NULL) != 0 &&
        WSAGetLastError() != WSA_IO_PENDING) {
        --m_outstanding;
        agent->receivePosted = false;
        agent->ended = true;
        ++m_closed;
        Fail(agent->index, "WSARecv failed, error " + std::to_string(WSAGetLastError()));
    }
}

// Takes ownership of the request: it is deleted here if it cannot be posted, otherwise by
// OnCompleted once it has failed or been sent in full.
void CFanoutAgents::PostSend(Agent* agent, SendRequest* request)
{
    if (agent->ended || !agent->socket.IsConnected()) {
        delete request;
        return;
    }
    WSABUF buffer = {(ULONG)(request->data.size() - request->offset), &request->data[request->offset]};
    ZeroMemory(&request->overlapped, sizeof request->overlapped);
    ++m_outstanding;
    if (WSASend(agent->socket.Get(), &buffer, 1, NULL, 0, &request->overlapped, NULL) != 0 &&
        WSAGetLastError() != WSA_IO_PENDING) {
        --m_outstanding;
        Fail(agent->index, "WSASend failed, error " + std::to_string(WSAGetLastError()));
        delete request;
    }
}

// The time-out limits the time without progress, not the whole attach: each new connection and
// each accepted OPEN restarts it. With firstAgent 100 and 50 agents, the indexes run from 100 to
// 149.
bool CFanoutAgents::Attach(double timeoutSeconds)
{
    if (!m_port.IsValid())
        return false;
    int next = m_settings.firstAgent;
    const int end = m_settings.firstAgent + m_settings.agents;
    LONGLONG lastProgress = BenchNow();
    int lastOpened = 0;
    while (m_failure.empty() && m_opened < m_settings.agents) {
        // Replies lower m_opening in OnMessage, which makes room for the next connections, so at
        // most a window of OPENs is unanswered.
        while (next < end && m_opening < m_settings.window && m_failure.empty())
            if (Connect(next++))
                lastProgress = BenchNow();
        Pump(50);
        if (m_opened != lastOpened) {
            lastOpened = m_opened;
            lastProgress = BenchNow();
        } else if (BenchSeconds(lastProgress, BenchNow()) > timeoutSeconds) {
            Fail(next - 1, "no OPEN_REPLY for " + std::to_string((int)timeoutSeconds) + " s");
        }
    }
    // Replies already on their way are still counted.
    LONGLONG start = BenchNow();
    while (m_opening > 0 && !m_failure.empty() && BenchSeconds(start, BenchNow()) < 2)
        Pump(50);
    return m_opened == m_settings.agents;
}

void CFanoutAgents::Expect(const std::string& packedText, const std::string& sender)
{
    m_expectedText = packedText;
    m_expectedSender = sender;
}

// Handles at most one batch of completions, and waits only until the first is there; the rest stay
// queued for the next call.
void CFanoutAgents::Pump(DWORD waitMs)
{
    OVERLAPPED_ENTRY entries[kCompletionBatch];
    ULONG count = 0;
    if (!GetQueuedCompletionStatusEx(m_port, entries, kCompletionBatch, &count, waitMs, FALSE))
        return;  // time-out
    for (ULONG i = 0; i < count; ++i) {
        Agent* agent = (Agent*)entries[i].lpCompletionKey;
        OVERLAPPED* overlapped = entries[i].lpOverlapped;
        // The entry's status is the operation's NTSTATUS: zero is success.
        BOOL ok = overlapped->Internal == 0;
        OnCompleted(agent, overlapped, ok, entries[i].dwNumberOfBytesTransferred);
    }
}

// The overlapped pointer tells the two kinds apart: the agent's own is its receive, any other
// belongs to a SendRequest. A successful receive of zero bytes means the peer has closed. The
// ended flag makes each agent count once in m_closed.
void CFanoutAgents::OnCompleted(Agent* agent, OVERLAPPED* overlapped, BOOL ok, DWORD count)
{
    --m_outstanding;
    if (overlapped == &agent->receive) {
        agent->receivePosted = false;
        if (ok && count > 0 && !m_closing) {
            OnReceived(agent, count);
            PostReceive(agent);
        } else if (!agent->ended) {
            agent->ended = true;
            ++m_closed;
            if (!m_closing)
                Fail(agent->index, ok ? "the gateway closed the connection" : "a receive failed");
        }
        return;
    }
    SendRequest* request = (SendRequest*)overlapped;
    if (!ok || m_closing) {
        if (!m_closing)
            Fail(agent->index, "a send failed");
        delete request;
        return;
    }
    request->offset += count;
    // After a partial send the same request goes out again with the remainder: 120 of 300 bytes
    // sent leaves 180 from offset 120.
    if (request->offset < request->data.size()) {
        PostSend(agent, request);
        return;
    }
    if (request->reports) {
        ++m_reportsSent;
        m_lastReportSentAt = BenchNow();
    }
    delete request;
}

// One receive may hold several messages or only part of one, so every complete message is taken
// and an unfinished tail stays in the stream for the next receive.
void CFanoutAgents::OnReceived(Agent* agent, DWORD count)
{
    agent->frames.Commit(count);
    WireFrame message;
    WireStream::Take take;
    while ((take = agent->frames.Next(message)) == WireStream::kMessage)
        OnMessage(agent, message);
    if (take == WireStream::kBadFraming) {
        Fail(agent->index, "the gateway's bytes are not framed as messages");
        agent->socket.Close();
    }
}

void CFanoutAgents::OnMessage(Agent* agent, const WireFrame& message)
{
    std::string verb = message.Verb();
    // The opening flag lets only the first reply count, so a repeated one cannot lower m_opening
    // again. A reply without RESULT reads as -1 and counts as refused.
    if (verb == "OPEN_REPLY" && agent->opening) {
        agent->opening = false;
        --m_opening;
        if (message.Number("RESULT", -1) == 0) {
            agent->opened = true;
            ++m_opened;
        } else {
            Fail(agent->index,
                 "OPEN refused, RESULT=" + message.Text("RESULT") + " FAILED_REASON=" + message.Text("FAILED_REASON"));
        }
    } else if (verb == "MESSAGE") {
        LONGLONG now = BenchNow();
        // Only an agent's first MESSAGE is timed and checked; an agent that gets three adds 2 to
        // m_duplicates.
        if (agent->messages++ > 0) {
            ++m_duplicates;
            return;
        }
        agent->messageId = (int)message.Number("ID", -1);
        // The first ID to arrive becomes the reference that every other agent's copy must match.
        if (m_messageId == -1) {
            m_messageId = agent->messageId;
            m_firstMessageAt = now;
        }
        m_lastMessageAt = now;
        ++m_delivered;
        if (agent->messageId != m_messageId || message.Text("MSG") != m_expectedText ||
            message.Text("SENDER") != m_expectedSender) {
            ++m_mismatches;
            Fail(agent->index, "MESSAGE differs from the broadcast");
        }
    }
    // HEARTBEAT and anything else an idle agent may get are left alone.
}

// Agents that got no message or have ended are skipped. Receipt and acknowledgement share one
// request, so each agent adds one to m_reportsSent, when OnCompleted sees the last byte sent.
void CFanoutAgents::SendReports(int messageId)
{
    for (auto& agent : m_agents) {
        if (agent->messages == 0 || agent->ended)
            continue;
        std::string user = "FANUSER" + std::to_string(agent->index + 1);
        SendRequest* request = new SendRequest();
        request->reports = true;
        std::string id = std::to_string(messageId);
        request->data = WirePost("CMD=MESSAGERECEIVED\nID=" + id + "\nUF=0\nUN=" + user + "\n") +
                        WirePost("CMD=MESSAGEACK\nID=" + id + "\nUF=1\nUN=" + user + "\n");
        PostSend(agent.get(), request);
    }
}
