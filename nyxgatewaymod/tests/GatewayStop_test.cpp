// Stopping the gateway object in this process with receives still posted on its
// connections: each one completes (cut off by the close) before Stop returns, so none of
// the gateway's sockets outlives the stop, as the system's table of TCP connections shows
// them, and every peer reads the end of its connection.
#include "GatehubFixture.h"

#include <iphlpapi.h>

#include <set>
#include <string>
#include <vector>

#include "NyxGateway.h"

namespace {

// The gateway's endpoints that are still open, as the system's table of TCP connections
// shows them: its listener on the port, and its ends (local port the gateway's) of the
// connections from the peers' local ports that are connected, also with the peer's end
// closed. -1 when the table cannot be read.
int CountOpenGatewayEndpoints(int port, const std::set<int>& peerPorts)
{
    std::vector<char> table(sizeof(MIB_TCPTABLE));
    ULONG size = (ULONG)table.size(), error;
    while ((error = GetTcpTable((MIB_TCPTABLE*)table.data(), &size, FALSE)) == ERROR_INSUFFICIENT_BUFFER)
        table.resize(size);
    if (error != NO_ERROR)
        return -1;
    const MIB_TCPTABLE* rows = (const MIB_TCPTABLE*)table.data();
    int count = 0;
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW& row = rows->table[i];
        if (ntohs((u_short)row.dwLocalPort) != port)
            continue;
        bool connected = (row.dwState == MIB_TCP_STATE_ESTAB || row.dwState == MIB_TCP_STATE_CLOSE_WAIT) &&
                         peerPorts.count(ntohs((u_short)row.dwRemotePort));
        if (row.dwState == MIB_TCP_STATE_LISTEN || connected)
            ++count;
    }
    return count;
}

int LocalPort(SOCKET s)
{
    sockaddr_in address = {};
    int length = sizeof address;
    return getsockname(s, (sockaddr*)&address, &length) == 0 ? ntohs(address.sin_port) : 0;
}

class GatewayStopTest : public GatehubFixture {
protected:
    void SetUp() override
    {
        // The same lock and listen settings as the fixture's own start: no other test's
        // gateway reads the listen address written here, nor is handed the same port.
        NamedLock settingsLock(GATEHUB_SETTINGS_LOCK, 60000);
        ASSERT_TRUE(settingsLock.Held());
        SavedSettings settings;
        bool listening = false;
        if (m_gateway.ChoosePort(settings)) {
            m_port = m_gateway.Port();
            m_core = new CNyxGateway();
            m_started = m_core->Start();
            listening = m_started && WaitUntilListening();
        }
        ASSERT_TRUE(listening) << "the gateway does not listen on port " << m_port;
    }

    // The gateway here is an object of this process, not a program: the port is all there
    // is to wait for.
    bool WaitUntilListening() { return ::WaitUntilListening(m_port, NULL, 10000); }

    void TearDown() override
    {
        if (m_core) {
            if (m_started)
                m_core->Stop();
            m_core->Release();
        }
        GatehubFixture::TearDown();
    }

    CNyxGateway* m_core = NULL;
    bool m_started = false;
};

TEST_F(GatewayStopTest, PostedReceivesCompleteAndEveryConnectionIsFreed)
{
    const int PEERS = 8;
    std::vector<SOCKET> peers;
    std::set<int> peerPorts;
    for (int i = 0; i < PEERS; ++i) {
        SOCKET s = Connect();
        ASSERT_NE(INVALID_SOCKET, s);
        peers.push_back(s);
        peerPorts.insert(LocalPort(s));
        // Half of them send a header cut short, so the gateway holds a partial buffer and
        // posts its receive again.
        if (i % 2)
            SendText(s, "POST / HTTP/1.1\r\nContent-Len");
    }
    // The gateway takes connections in the order they came: once it has answered one made
    // after them, it has taken them all and posted their receives.
    SocketHandle last(Connect());
    ASSERT_TRUE(last.IsValid());
    SendText(last, "GET /testpage.htm HTTP/1.1\r\n\r\n");
    ASSERT_NE(std::string::npos, ReadUntilClosed(last).data.find("Test Page"));
    ASSERT_EQ(PEERS + 1, CountOpenGatewayEndpoints(m_port, peerPorts))
        << "the listener and the end of each peer's connection";

    m_core->Stop();
    m_started = false;
    EXPECT_EQ(0, CountOpenGatewayEndpoints(m_port, peerPorts));
    for (SOCKET s : peers) {
        // The end is there by now: a peer that reads nothing within the bound was left open.
        DWORD boundMs = 5000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&boundMs, sizeof boundMs);
        EXPECT_TRUE(ReadUntilClosed(s).closed) << "the gateway's end is closed";
        closesocket(s);
    }
}

}  // namespace
