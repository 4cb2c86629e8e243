// The agent service installed beside a gateway of its own: config.dat names the gateway,
// its key and the department Sales, the service is started with net start and removed at
// the end, with the pop-ups it left open. Tests see the notifications it took in its
// pop-ups and in the gateway's counters.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "AgentPopupWindows.h"
#include "GatewayConsoleFixture.h"
#include "Handles.h"
#include "InstalledAgent.h"
#include "SessionUsers.h"

const DWORD kAgentWaitMs = 30000;

// A UDP port nobody uses now.
inline unsigned short FreeUdpPort()
{
    SocketHandle s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bind(s, (sockaddr*)&address, sizeof address) != 0 || getsockname(s, (sockaddr*)&address, &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// The user the service finds logged on, found the same way.
inline std::string LoggedOnUser()
{
    char name[256] = "";
    DWORD session = 0;
    KernelHandle token(GetActiveSessionUser(name, sizeof name, &session));
    return name[0] ? name : GetThreadUserName();
}

class AgentServiceFixture : public GatewayConsoleFixture, protected AgentPopupWindows {
protected:
    void SetUp() override
    {
        GatewayConsoleFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_agent.Install());
        m_agent.Remove();
        m_statusPort = FreeUdpPort();
        ASSERT_NE(0, m_statusPort);
        ASSERT_TRUE(m_agent.Folder().Write(
            "config.dat", "[gateway]\r\ngatewayip=127.0.0.1\r\ngatewayport=" + std::to_string(m_port) +
                              "\r\ngatewaykey=" + Scrambled(m_key.text) + "\r\nDepartment=Sales\r\n[agent]\r\nport=" +
                              std::to_string(m_statusPort) + "\r\nUpdateInterval=0\r\n"));
        BeforeAgentStart();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(0u, m_agent.Run("-Service"));
        ASSERT_EQ(0u, RunSystemProgram("net.exe start deskherald"));
        ASSERT_TRUE(WaitForAgentState(SERVICE_RUNNING, kAgentWaitMs));
    }

    void TearDown() override
    {
        EndPopups();
        m_agent.Remove();
        GatewayConsoleFixture::TearDown();
    }

    // What the gateway or the agent's folder must hold before the service starts.
    virtual void BeforeAgentStart() {}

    // Uploads a customisation bundle to the gateway as a console does, in pieces, into the
    // subfolder, and links it under the name the agent asks about.
    void UploadBundle(const std::string& bundle, const std::string& sub)
    {
        WirePeer console(m_port);
        for (size_t offset = 0; offset < bundle.size(); offset += 1000) {
            size_t count = std::min<size_t>(1000, bundle.size() - offset);
            bool more = offset + count < bundle.size();
            ASSERT_TRUE(console.SendPost(
                Body({"CMD=PUTFILE", "GSK=" + m_key.digest, "ON=", "PWD=", "FLEN=" + std::to_string(bundle.size()),
                      "SUB=" + sub, "FNAME=twl-custom.dat", "OFFSET=" + std::to_string(offset),
                      "DATA=" + YEncText(bundle.substr(offset, count)), more ? "MORE=1" : "MORE=0"})));
        }
        ASSERT_TRUE(console.SendPost(Body({"CMD=PUTFILELINK", "GSK=" + m_key.digest,
                                           "LINK=tidewell-customization.lnk", "FNAME=twl-custom.dat", "SUB=" + sub})));
        ASSERT_TRUE(console.NothingPending());
    }

    InstalledAgent m_agent;
    unsigned short m_statusPort = 0;
};
