// Two notification gateways for each test, as an organisation with a head office and a
// branch runs them: the fixture's own (m_port, m_dbPath) and a second one (m_secondPort),
// with the same keys and operators, each with its own port and database. Both read the
// settings at their start: the second starts from MoreSettings with what
// SettingsOfBoth and SettingsOfSecond set, the first afterwards with what SettingsOfFirst
// then sets (a setting only the second should have is set back there).
#pragma once

#include <stdio.h>

#include "NotificationFixture.h"

class TwoGatewayFixture : public NotificationFixture {
protected:
    void TearDown() override
    {
        if (m_second.IsStarted()) {
            EXPECT_EQ(0u, m_second.Stop(20000));
        }
        NotificationFixture::TearDown();
    }

    // Settings and operators of both gateways, and those of the second and then the first.
    virtual void SettingsOfBoth() {}
    virtual void SettingsOfSecond() {}
    virtual void SettingsOfFirst() {}

    void MoreSettings() override
    {
        SettingsOfBoth();
        SettingsOfSecond();
        m_secondPort = FreeLoopbackPort();
        ASSERT_NE(0, m_secondPort);
        SetSettingForStart("Gateway\\ListenIPs", ("127.0.0.1:" + std::to_string(m_secondPort)).c_str());
        SetSettingForStart("Gateway\\DatabaseFile", m_temp.File("second.db").c_str());
        m_second.SetPort(m_secondPort);
        // A gateway refuses to start beside another of its instance name.
        char instance[64];
        snprintf(instance, sizeof instance, "gwtest2-%lu-%d", (unsigned long)GetCurrentProcessId(), m_secondPort);
        SetEnvironmentVariableA("GATEHUB_INSTANCE", instance);
        ASSERT_TRUE(m_second.Start("/RunAsApp"));
        ASSERT_TRUE(m_second.WaitUntilListening(20000));
        SetSettingForStart("Gateway\\ListenIPs", ("127.0.0.1:" + std::to_string(m_port)).c_str());
        SetSettingForStart("Gateway\\DatabaseFile", m_dbPath.c_str());
        SettingsOfFirst();
    }

    // An agent of the department attached to the gateway of the port.
    PeerPtr AgentOn(int port, const std::string& name, const std::string& department)
    {
        PeerPtr peer(new WirePeer(port));
        peer->SendPost(OpenBody({"CLIENT_NAME=" + name, "APPTYPE=" + std::to_string(APPTYPE_AGENT_NUMBER),
                                 "DEPT=" + department, "CLIENT_ADDR=10.9.7." + std::to_string(++m_agentCount),
                                 "HOSTNAME=host-" + name}));
        WireMessage reply = peer->Next();
        EXPECT_EQ("0", reply.Field("RESULT")) << testing::PrintToString(reply);
        return peer;
    }

    GatehubProcess m_second;
    int m_secondPort = 0;
};
