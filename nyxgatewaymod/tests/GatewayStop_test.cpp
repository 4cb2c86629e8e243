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
        // The same lock as the fixture's own start: no other test's gateway reads the listen
        // address written here, nor is handed the same port.
        HANDLE settingsLock = CreateMutexA(NULL, FALSE, "GatehubTestSettingsLock");
        ASSERT_TRUE(settingsLock != NULL);
        ASSERT_NE(WAIT_TIMEOUT, WaitForSingleObject(settingsLock, 60000));
        bool listening = false;
        m_port = FindFreePort();
        if (m_port != 0) {
            WriteListenAddress();
            m_gateway = new CNyxGateway();
            m_started = m_gateway->Start();
            listening = m_started && WaitUntilConnectable();
        }
        ReleaseMutex(settingsLock);
        CloseHandle(settingsLock);
        ASSERT_TRUE(listening) << "the gateway does not listen on port " << m_port;
    }

    void TearDown() override
    {
        if (m_gateway) {
            if (m_started)
                m_gateway->Stop();
            m_gateway->Release();
        }
        GatehubFixture::TearDown();
    }

    bool WaitUntilConnectable()
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            SOCKET s = Connect();
            if (s != INVALID_SOCKET) {
                closesocket(s);
                return true;
            }
            Sleep(50);
        }
        return false;
    }

    CNyxGateway* m_gateway = NULL;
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

    m_gateway->Stop();
    m_started = false;
    EXPECT_EQ(0, CNetworkConnection::CountLive());
    for (SOCKET s : peers)
        closesocket(s);
}

}  // namespace
