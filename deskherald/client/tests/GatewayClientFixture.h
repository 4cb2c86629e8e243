// A gateway of its own for each test and the agent's gateway client, with the
// kestrelnet.dll stand-in beside the tests, attached to it as the service attaches it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "GatewayClient.h"
#include "GatewayConsoleFixture.h"
#include "RecordingOwner.h"

const DWORD kLinkWaitMs = 30000;
const DWORD kMessageWaitMs = 10000;

class GatewayClientTest : public GatewayConsoleFixture {
protected:
    void TearDown() override
    {
        m_client.reset();
        NotificationFixture::TearDown();
    }

    void Connect(const std::string& departments, int secondaryPort = 0)
    {
        m_client.reset(new CGatewayClient(&m_owner));
        EXPECT_TRUE(m_client->Connect(Scrambled(m_key.text).c_str(), "127.0.0.1", departments.c_str(),
                                      secondaryPort ? "127.0.0.1" : nullptr, m_port, secondaryPort));
    }

    RecordingOwner m_owner;
    std::unique_ptr<CGatewayClient> m_client;
};
