// The agent service installed beside a gateway of its own: config.dat names the gateway,
// its key and the department Sales, the service is started with net start and removed at
// the end. Tests read the notifications it took from its event file.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "GatewayConsoleFixture.h"
#include "Handles.h"
#include "InstalledAgent.h"
#include "SessionUsers.h"
#include "UiDriver.h"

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

class AgentServiceFixture : public GatewayConsoleFixture {
protected:
    // The pop-up's title, caption box and OK button.
    static constexpr const char* kMessageTitle = "Message - Tidewell";
    static const int kCaptionBox = 203;
    static const int kOkButton = 202;
    static const DWORD kPopupWaitMs = 30000;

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

    // Ends the pop-up processes the service started (they ignore a WM_CLOSE), by the
    // process of each pop-up window.
    static void EndPopups()
    {
        for (HWND popup : uidriver::FindWindows(uidriver::WindowQuery{"#32770", "", 0, false})) {
            if (!GetPropA(popup, "TidewellAgentWindow"))
                continue;
            DWORD pid = 0;
            GetWindowThreadProcessId(popup, &pid);
            KernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
            if (process.IsValid() && TerminateProcess(process, 1))
                WaitForSingleObject(process, 5000);
        }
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

    // The pop-ups that show one of these captions (a pop-up an earlier test left may still
    // be open), once there are count of them or the time is up.
    static std::vector<HWND> WaitForPopups(const std::set<std::string>& captions, size_t count)
    {
        std::vector<HWND> popups;
        for (DWORD waited = 0; waited < kPopupWaitMs; waited += 250) {
            popups.clear();
            for (HWND popup : uidriver::FindWindows(uidriver::WindowQuery{"#32770", kMessageTitle}))
                if (captions.count(Caption(popup)))
                    popups.push_back(popup);
            if (popups.size() >= count)
                break;
            Sleep(250);
        }
        return popups;
    }
    static std::string Caption(HWND popup) { return uidriver::GetText(uidriver::FindControl(popup, kCaptionBox)); }
    // The pop-up's own OK; the pop-up then closes.
    static void PressOk(HWND popup)
    {
        EXPECT_EQ(uidriver::ClickResult::Done,
                  uidriver::Click(uidriver::FindControl(popup, kOkButton), uidriver::ClickMode::Send));
        for (int i = 0; i < 100 && IsWindow(popup); ++i)
            Sleep(100);
        EXPECT_FALSE(IsWindow(popup)) << "the OK closed the pop-up";
    }

    // The ids of the notifications the service took, in order.
    std::vector<std::string> Delivered() const
    {
        std::vector<std::string> ids;
        for (const auto& event : m_agent.Events())
            if (event.size() == 4 && event[0] == "0" && event[1] == "MESSAGE")
                ids.push_back(event[2]);
        return ids;
    }
    bool WaitForDelivered(size_t count)
    {
        for (DWORD waited = 0; waited < kAgentWaitMs && Delivered().size() < count; waited += 250)
            Sleep(250);
        return Delivered().size() >= count;
    }

    InstalledAgent m_agent;
    unsigned short m_statusPort = 0;
};
