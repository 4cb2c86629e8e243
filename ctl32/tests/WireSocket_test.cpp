/*
 * Runs WireSocket against a real TCP peer on the loopback address and checks how its calls end:
 * with a message, a close, a time-out, a cancel or a refused connection. The peer listens from its
 * construction on and answers from a thread of its own, so the test can connect, send and receive
 * in plain order. Sockets without and with a cancel event go through the same steps, as both must
 * give the same results. The fixture starts Winsock and holds the event.
 */
#include "WireSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Handles.h"

namespace {

// A one-connection loopback peer: accepts, reads until it holds `expect` bytes, sends
// each of `answers` with a short pause between them, then waits `linger` ms and closes.
class LoopbackPeer {
public:
    // Binds to port 0, so that Windows picks a free port, and reads the chosen one back for
    // Address. Listening starts here, so a client may connect before the thread of Serve reaches
    // accept.
    LoopbackPeer()
    {
        m_listener.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        int length = sizeof m_address;
        EXPECT_EQ(0, bind(m_listener, (sockaddr*)&address, sizeof address));
        EXPECT_EQ(0, listen(m_listener, 1));
        EXPECT_EQ(0, getsockname(m_listener, (sockaddr*)&m_address, &length));
    }
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // ends the program. It is joined here unless Received has done so.
    ~LoopbackPeer()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    const sockaddr_in& Address() const { return m_address; }
    void Serve(size_t expect, std::vector<std::string> answers, DWORD linger)
    {
        m_thread = std::thread([this, expect, answers, linger] {
            SocketHandle peer(accept(m_listener, NULL, NULL));
            char buffer[4096];
            while (m_received.size() < expect) {
                int count = recv(peer, buffer, sizeof buffer, 0);
                if (count <= 0)
                    break;
                m_received.append(buffer, count);
            }
            for (const std::string& answer : answers) {
                send(peer, answer.data(), (int)answer.size(), 0);
                // TCP keeps no message boundaries; the pause makes it likely that each answer
                // reaches the client in a receive of its own.
                Sleep(20);
            }
            Sleep(linger);
        });
    }
    // Joins before reading, as the thread writes m_received without a lock. Call it once per
    // Serve: a second join would throw.
    std::string Received()
    {
        m_thread.join();
        return m_received;
    }

private:
    SocketHandle m_listener;
    sockaddr_in m_address = {};
    std::thread m_thread;
    std::string m_received;
};

class WireSocketTest : public testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
        // Manual reset: once set, the event stays signalled until ResetEvent, however many waits
        // have seen it.
        m_cancel.Reset(CreateEventA(NULL, TRUE, FALSE, NULL));
    }
    void TearDown() override { WSACleanup(); }

    KernelHandle m_cancel;
};

}  // namespace

// The same exchange on a plain blocking socket and on one with a cancel event.
TEST_F(WireSocketTest, LoopbackRoundTrip)
{
    const std::string request = WireRequest("OPEN", {{"CLIENT_NAME", "PC1"}, {"PROTOCOL_VER", "1.1"}});
    const std::string beat = "HTTP/1.1 200 OK\nContent-Length:    14\n\nCMD=HEARTBEAT\n";
    const std::string reply = "HTTP/1.1 200 OK\nContent-Length:    24\n\nCMD=OPEN_REPLY\nRESULT=0\n";
    for (bool cancellable : {false, true}) {
        SCOPED_TRACE(cancellable ? "with a cancel event" : "blocking");
        LoopbackPeer peer;
        // The reply arrives in two pieces, the second glued to a raw block.
        peer.Serve(request.size(),
                   {beat + reply.substr(0, 10), reply.substr(10) + "NC_DATA\r\nContent-Length: 6\r\n\r\nCID=1\n"}, 0);
        WireSocket wire(cancellable ? m_cancel.Get() : NULL, 8);
        ASSERT_TRUE(wire.Connect(peer.Address(), 5000));
        ASSERT_TRUE(wire.Send(request));
        WireFrame frame;
        // The first piece ends ten bytes into the reply's header, so the socket must keep those
        // bytes while it skips the heartbeat and receives the rest.
        ASSERT_TRUE(wire.NextSkippingHeartbeats(frame, 5000)) << wire.EndReason();
        EXPECT_EQ("OPEN_REPLY", frame.Verb());
        EXPECT_EQ(0, frame.Number("RESULT", -1));
        EXPECT_EQ(1, wire.Heartbeats());
        ASSERT_TRUE(wire.Next(frame, 5000)) << wire.EndReason();
        EXPECT_TRUE(frame.raw);
        EXPECT_EQ("1", frame.Text("CID"));
        // With a linger of 0 the peer closes after its last answer, so no third message comes.
        EXPECT_FALSE(wire.Next(frame, 5000));
        EXPECT_EQ("closed", wire.EndReason());
        EXPECT_EQ(request, peer.Received());
    }
}

TEST_F(WireSocketTest, WaitsEndByTimeOutOrCancel)
{
    const struct {
        const char* name;
        bool cancellable;
        bool cancel;
        // 10060 is WSAETIMEDOUT; both kinds of socket must report it in the same words.
        const char* reason;
    } cases[] = {
        {"blocking time-out", false, false, "error 10060"},
        {"time-out with a cancel event", true, false, "error 10060"},
        {"cancelled", true, true, "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEvent(m_cancel);
        LoopbackPeer peer;
        // The peer takes the single byte and then stays silent but connected for 1500 ms. That is
        // longer than the 1200 ms allowed below, so its close cannot pass for the end of the wait.
        peer.Serve(1, {}, 1500);
        WireSocket wire(c.cancellable ? m_cancel.Get() : NULL);
        ASSERT_TRUE(wire.Connect(peer.Address(), 5000));
        ASSERT_TRUE(wire.Send("x"));
        if (c.cancel)
            SetEvent(m_cancel);
        ULONGLONG start = GetTickCount64();
        WireFrame frame;
        // In the cancelled case the event is set before the wait begins, and the limit of 5000 ms
        // lies far above the 1200 ms checked below.
        EXPECT_FALSE(wire.Next(frame, c.cancel ? 5000 : 300));
        ULONGLONG spent = GetTickCount64() - start;
        EXPECT_EQ(c.reason, wire.EndReason());
        EXPECT_LT(spent, 1200u);
    }
}

// A message whose bytes drip, each within any receive's time-out: NextBefore ends at its
// deadline for the whole message, on a plain socket and on one with a cancel event.
TEST_F(WireSocketTest, NextBeforeEndsAtTheDeadlineOfTheWholeMessage)
{
    const std::string reply = "HTTP/1.1 200 OK\nContent-Length:    24\n\nCMD=OPEN_REPLY\nRESULT=0\n";
    for (bool cancellable : {false, true}) {
        SCOPED_TRACE(cancellable ? "with a cancel event" : "blocking");
        // The header takes 39 bytes, so 40 characters stop one byte into the 24-byte body and the
        // message is never complete. The pauses add up to 40 * 20 = 800 ms.
        std::vector<std::string> drips;
        // Forty drips 20 ms apart: longer than the deadline, each well within a receive.
        for (char c : reply.substr(0, 40))
            drips.push_back(std::string(1, c));
        LoopbackPeer peer;
        peer.Serve(1, drips, 0);
        WireSocket wire(cancellable ? m_cancel.Get() : NULL);
        ASSERT_TRUE(wire.Connect(peer.Address(), 5000));
        ASSERT_TRUE(wire.Send("x"));
        ULONGLONG start = GetTickCount64();
        WireFrame frame;
        // The deadline is a GetTickCount64 value, not a span, so arriving bytes do not extend it.
        EXPECT_FALSE(wire.NextBefore(frame, start + 300));
        ULONGLONG spent = GetTickCount64() - start;
        EXPECT_EQ("error 10060", wire.EndReason());
        // Slightly below 300, as GetTickCount64 advances in coarse steps.
        EXPECT_GE(spent, 280u);
        EXPECT_LT(spent, 1200u) << "every drip came within a receive's time-out";
    }
}

TEST_F(WireSocketTest, ConnectFailsWhereNobodyListens)
{
    sockaddr_in address;
    {
        // Yields a port that was free a moment ago; the end of the block closes its listener.
        // Serve is not called, so there is no thread to wait for.
        LoopbackPeer gone;
        address = gone.Address();
    }
    for (bool cancellable : {false, true}) {
        WireSocket wire(cancellable ? m_cancel.Get() : NULL);
        EXPECT_FALSE(wire.Connect(address, 5000));
        EXPECT_FALSE(wire.IsConnected());
        EXPECT_EQ(WSAECONNREFUSED, wire.LastError());
        // Whatever is cleaned up after the failed connect must leave the thread's last error as it
        // was.
        EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
    }
}
