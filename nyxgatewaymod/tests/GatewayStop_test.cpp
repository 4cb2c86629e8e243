// Stopping the gateway object in this process with receives still posted on its
// connections: each one completes (cut off by the close) and lets go of its reference
// before Stop returns, so no connection object outlives the stop.
#include "GatehubFixture.h"

#include <vector>

#include "NetworkConnection.h"
#include "NyxGateway.h"

namespace {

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
    for (int i = 0; i < PEERS; ++i) {
        SOCKET s = Connect();
        ASSERT_NE(INVALID_SOCKET, s);
        peers.push_back(s);
        // Half of them send a header cut short, so the gateway holds a partial buffer and
        // posts its receive again.
        if (i % 2)
            SendText(s, "POST / HTTP/1.1\r\nContent-Len");
    }
    for (int wait = 0; wait < 400 && CNetworkConnection::CountLive() < PEERS; ++wait)
        Sleep(25);
    ASSERT_GE(CNetworkConnection::CountLive(), PEERS);

    m_core->Stop();
    m_started = false;
    EXPECT_EQ(0, CNetworkConnection::CountLive());
    for (SOCKET s : peers)
        closesocket(s);
}

}  // namespace
