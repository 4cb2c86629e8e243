// CNetworkConnection over a real loopback socket pair and a completion port of its own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Handles.h"
#include "LogicalConnection.h"
#include "httputil.h"
#include "NetworkConnection.h"

namespace {

// Kind is 0 for a receive and 1 for a send; pendingSendsSeen is the connection's send count read
// inside the callback, not afterwards.
struct Completion {
    int kind;
    DWORD bytes;
    DWORD error;
    HBUF* context;
    LONG pendingSendsSeen;
};

// Both callbacks read through the connection pointer, so it must be set before the first
// completion is delivered.
class Recorder : public INetworkConnectionAsyncCallback {
public:
    void OnAsyncReceive(DWORD bytes, HBUF* context, DWORD error) override
    {
        completions.push_back({0, bytes, error, context, connection->GetPendingSendCount()});
    }
    void OnAsyncSendComplete(DWORD bytes, HBUF* context, DWORD error) override
    {
        completions.push_back({1, bytes, error, context, connection->GetPendingSendCount()});
    }
    CNetworkConnection* connection = nullptr;
    std::vector<Completion> completions;
};

// There is no i/o thread here: the test body delivers completions itself, by pumping the port or
// by flushing the finished operations. Callbacks therefore run on the test's own thread and the
// recorder needs no lock.
class NetworkConnectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
        SocketHandle listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        int length = sizeof address;
        // The port was left at zero, so the system picks a free one; getsockname then writes it
        // into the same address for connect to use.
        ASSERT_EQ(0, bind(listener, (sockaddr*)&address, sizeof address));
        ASSERT_EQ(0, listen(listener, 1));
        ASSERT_EQ(0, getsockname(listener, (sockaddr*)&address, &length));
        m_peer.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        // This blocking connect completes against the listener's backlog, before accept is called,
        // so one thread can set up both ends.
        ASSERT_EQ(0, connect(m_peer, (sockaddr*)&address, sizeof address));
        // A reply that never comes ends the peer's read after 10 seconds instead of hanging the
        // test.
        DWORD timeout = 10000;
        setsockopt(m_peer, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeout, sizeof timeout);
        SOCKET accepted = accept(listener, NULL, NULL);
        listener.Close();
        ASSERT_NE(INVALID_SOCKET, accepted);
        m_port.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 1));
        m_accepted = accepted;
        m_connection = new CNetworkConnection(accepted);
        ASSERT_TRUE(m_connection->IsUsable());
        ASSERT_TRUE(m_connection->BindToCompletionPort(m_port));
        m_recorder.connection = m_connection;
    }

    void TearDown() override
    {
        // The pointer is still null when an assertion ended SetUp early. The connection goes
        // first, while its port and Winsock are still there.
        if (m_connection)
            m_connection->Release();
        m_peer.Close();
        m_port.Close();
        WSACleanup();
    }

    // Takes one completion (bounded wait) and hands it back as the i/o thread does.
    bool Pump() { return PumpWithin(10000); }
    bool PumpWithin(DWORD milliseconds)
    {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = NULL;
        // A failed operation also returns FALSE here but still yields its overlapped pointer, and
        // its error is passed on. Only a null pointer means that nothing was dequeued, as on a
        // timeout.
        BOOL ok = GetQueuedCompletionStatus(m_port, &bytes, &key, &overlapped, milliseconds);
        if (!overlapped)
            return false;
        // The completion key is the connection itself and the overlapped pointer is its request;
        // both casts rely on the connection binding and posting with exactly these.
        reinterpret_cast<CNetworkConnection*>(key)->OnIoCompleted(reinterpret_cast<NetworkIoRequest*>(overlapped),
                                                                  bytes, ok ? 0 : GetLastError());
        return true;
    }

    // Returns an empty string for a closed connection, a timeout and an error alike, so a caller
    // cannot tell them apart.
    std::string PeerReceive()
    {
        char buffer[256];
        int count = recv(m_peer, buffer, sizeof buffer, 0);
        return count > 0 ? std::string(buffer, count) : std::string();
    }

    SocketHandle m_peer;
    SOCKET m_accepted = INVALID_SOCKET;  // the connection's socket, owned by it
    KernelHandle m_port;
    CNetworkConnection* m_connection = nullptr;
    Recorder m_recorder;
    HBUF m_context = {};
};

TEST_F(NetworkConnectionTest, ReceiveAndSendCompleteThroughThePort)
{
    char buffer[64] = "";
    // One byte of the zeroed buffer is held back, so at most 63 of 64 are filled and the text
    // stays terminated.
    ASSERT_TRUE(m_connection->Receive(buffer, sizeof buffer - 1, &m_recorder, &m_context));
    EXPECT_EQ(1, m_connection->GetPendingReceiveCount());
    ASSERT_EQ(5, send(m_peer, "hello", 5, 0));
    ASSERT_TRUE(Pump());
    ASSERT_EQ(1u, m_recorder.completions.size());
    EXPECT_EQ(0, m_recorder.completions[0].kind);
    EXPECT_EQ(5u, m_recorder.completions[0].bytes);
    EXPECT_EQ(&m_context, m_recorder.completions[0].context);
    EXPECT_EQ(std::string("hello"), std::string(buffer, 5));
    EXPECT_EQ(0, m_connection->GetPendingReceiveCount());

    ASSERT_TRUE(m_connection->Send("reply", 5, &m_recorder, &m_context));
    EXPECT_EQ(1, m_connection->GetPendingSendCount());
    ASSERT_TRUE(Pump());
    ASSERT_EQ(2u, m_recorder.completions.size());
    EXPECT_EQ(1, m_recorder.completions[1].kind);
    EXPECT_EQ(0u, m_recorder.completions[1].error);
    // The count has dropped before the callback runs, so a drain there sees the send done.
    EXPECT_EQ(0, m_recorder.completions[1].pendingSendsSeen);
    EXPECT_EQ("reply", PeerReceive());
}

// On the i/o thread a receive and a send that finish when they are posted bring no packet
// through the port (under Wine each packet is one more wait on the server): the thread
// hands them to their callbacks itself, with the counts as a packet would have found them.
TEST_F(NetworkConnectionTest, OperationsThatFinishAtOnceCompleteWithoutAPacket)
{
    // From here until the matching call with false, operations this thread posts that finish at
    // once are kept for it rather than queued to the port.
    CNetworkConnection::KeepFinishedOperationsOnThisThread(true);
    ASSERT_EQ(5, send(m_peer, "hello", 5, 0));
    // Waits up to 2 seconds (200 times 10 ms) for all five bytes to reach the accepted socket.
    // Were the receive posted earlier, it might not finish at once and would come back through the
    // port.
    u_long waiting = 0;
    for (int i = 0; i < 200 && waiting < 5; ++i) {
        Sleep(10);
        ioctlsocket(m_accepted, FIONREAD, &waiting);
    }
    ASSERT_EQ(5u, waiting);

    char buffer[64] = "";
    ASSERT_TRUE(m_connection->Receive(buffer, sizeof buffer - 1, &m_recorder, &m_context));
    ASSERT_TRUE(m_connection->Send("reply", 5, &m_recorder, &m_context));
    // Both operations are done by now, yet they count as pending until their callbacks are
    // delivered.
    EXPECT_EQ(1, m_connection->GetPendingReceiveCount());
    EXPECT_EQ(1, m_connection->GetPendingSendCount());
    EXPECT_FALSE(PumpWithin(300));
    EXPECT_TRUE(m_recorder.completions.empty());

    // Delivers the kept operations in the order they were posted: the receive is recorded first,
    // then the send.
    CNetworkConnection::CompleteFinishedOperations(false);
    CNetworkConnection::KeepFinishedOperationsOnThisThread(false);
    ASSERT_EQ(2u, m_recorder.completions.size());
    EXPECT_EQ(0, m_recorder.completions[0].kind);
    EXPECT_EQ(5u, m_recorder.completions[0].bytes);
    EXPECT_EQ(0u, m_recorder.completions[0].error);
    EXPECT_EQ(std::string("hello"), std::string(buffer, 5));
    EXPECT_EQ(1, m_recorder.completions[1].kind);
    EXPECT_EQ(5u, m_recorder.completions[1].bytes);
    EXPECT_EQ(0, m_recorder.completions[1].pendingSendsSeen);
    EXPECT_EQ(0, m_connection->GetPendingReceiveCount());
    EXPECT_EQ(0, m_connection->GetPendingSendCount());
    EXPECT_EQ("reply", PeerReceive());
}

TEST_F(NetworkConnectionTest, AfterCloseNothingIsPosted)
{
    m_connection->Close();
    char buffer[16];
    EXPECT_FALSE(m_connection->Receive(buffer, sizeof buffer, &m_recorder, &m_context));
    EXPECT_FALSE(m_connection->Send("x", 1, &m_recorder, &m_context));
    EXPECT_EQ(0, m_connection->GetPendingReceiveCount());
    EXPECT_EQ(0, m_connection->GetPendingSendCount());
    EXPECT_TRUE(m_connection->IsClosing());
    EXPECT_EQ("", PeerReceive());  // the peer sees the close
}

// Close refuses new sends at once, but one already posted still reaches the peer and still
// completes through the port.
TEST_F(NetworkConnectionTest, CloseWithASendOutstandingDeliversItThenCloses)
{
    ASSERT_TRUE(m_connection->Send("last words", 10, &m_recorder, &m_context));
    m_connection->Close();
    EXPECT_FALSE(m_connection->Send("more", 4, &m_recorder, &m_context));
    ASSERT_TRUE(Pump());
    EXPECT_EQ(0, m_connection->GetPendingSendCount());
    std::string received;
    // A stream may hand over the ten bytes in several pieces, so they are joined until a read
    // comes back empty.
    for (std::string part; !(part = PeerReceive()).empty();)
        received += part;
    EXPECT_EQ("last words", received);
}

// A receive cut off by Close is still reported, once and with an error, and only then leaves the
// count. Its buffer has to stay alive until that completion is taken, which is why the pump comes
// before the end of the test.
TEST_F(NetworkConnectionTest, ReceiveCutByCloseCompletesWithAnError)
{
    char buffer[16];
    ASSERT_TRUE(m_connection->Receive(buffer, sizeof buffer, &m_recorder, &m_context));
    m_connection->Close();
    ASSERT_TRUE(Pump());
    ASSERT_EQ(1u, m_recorder.completions.size());
    EXPECT_EQ(0, m_recorder.completions[0].kind);
    EXPECT_NE(0u, m_recorder.completions[0].error);
    EXPECT_EQ(0, m_connection->GetPendingReceiveCount());
}

TEST_F(NetworkConnectionTest, HandlesAreUniqueAndNeverZero)
{
    CNetworkConnection* other = new CNetworkConnection(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    EXPECT_NE(0u, m_connection->GetHandle());
    EXPECT_NE(0u, other->GetHandle());
    EXPECT_NE(m_connection->GetHandle(), other->GetHandle());
    other->Release();
}

// The exact values 1 and 2 hold only if nothing earlier in the same process has created a session.
TEST(LogicalConnection, SessionsGetConsecutiveIdsFromOne)
{
    CLogicalConnection* first = new CLogicalConnection("key", "control", "10.0.0.1", "user", nullptr);
    CLogicalConnection* second = new CLogicalConnection("key", "control", "10.0.0.1", "user", nullptr);
    EXPECT_EQ(1u, first->GetId());
    EXPECT_EQ(2u, second->GetId());
    EXPECT_EQ(CLogicalConnection::IDLE, first->GetState());
    EXPECT_EQ(nullptr, first->GetClient());
    EXPECT_EQ(0u, first->GetStartTime());
    first->Release();
    second->Release();
}

}  // namespace
