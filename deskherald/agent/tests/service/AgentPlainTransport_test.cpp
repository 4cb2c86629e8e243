// The shipped deskherald.exe with a transport of only the functions the outside one has,
// without ctl_messagereport, as real PCs run it: the agent then reports through
// ctl_messagereceived and ctl_messageacknowledged. Its user reaches the gateway, the
// customisation bundle is asked about and downloaded, and a notification is shown, its
// receipt and its OK counted.
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <ctype.h>

#include <string>

#include "AgentServiceFixture.h"
#include "PopupTestSupport.h"

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = (char)tolower((unsigned char)c);
    return text;
}

// The path of the kestrelnet.dll the process has loaded; empty when it has none.
std::string LoadedTransport(DWORD pid)
{
    KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (!snapshot.IsValid() || snapshot.Get() == INVALID_HANDLE_VALUE)
        return std::string();
    MODULEENTRY32 module = {};
    module.dwSize = sizeof module;
    for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module))
        if (Lower(module.szModule) == "kestrelnet.dll")
            return module.szExePath;
    return std::string();
}

class AgentPlainTransportTest : public AgentServiceFixture {
protected:
    AgentPlainTransportTest() { m_agent.UseTransport("kestrelnet-plain\\kestrelnet.dll"); }

    void BeforeAgentStart() override
    {
        m_bundle = TestBundleBytes(m_agent.Folder().File("logo.png"));
        ASSERT_FALSE(m_bundle.empty());
        ASSERT_NO_FATAL_FAILURE(UploadBundle(m_bundle, m_sub));
    }
    void TearDown() override
    {
        AgentServiceFixture::TearDown();
        RemoveFolder(ProgramFolder() + m_sub + "\\");
    }

    std::string m_sub = "plaintransport";
    std::string m_bundle;
};

TEST_F(AgentPlainTransportTest, ReportsTheUserFetchesTheBundleAndCountsTheReceiptAndOk)
{
    // The transport the service runs is the one without the function.
    std::string loaded;
    DWORD pid = QueryAgentService().dwProcessId;
    for (int i = 0; i < 100 && loaded.empty(); ++i, Sleep(100))
        loaded = LoadedTransport(pid);
    ASSERT_EQ(Lower(m_agent.Folder().File("kestrelnet.dll")), Lower(loaded)) << "the transport beside the program";
    {
        ModuleHandle transport(LoadLibraryExA(loaded.c_str(), NULL, DONT_RESOLVE_DLL_REFERENCES));
        ASSERT_TRUE(transport.IsValid()) << loaded;
        ASSERT_TRUE(GetProcAddress(transport, "ctl_messagereceived") != NULL);
        ASSERT_TRUE(GetProcAddress(transport, "ctl_messagereport") == NULL) << "the transport has ctl_messagereport";
    }

    EXPECT_EQ(LoggedOnUser(), WaitForAgentUser(m_port, LoggedOnUser())) << "USERSTATUS";
    // GETFILEINFO when the link came up, then the GET of the bundle.
    for (DWORD waited = 0; waited < kAgentWaitMs && m_agent.Folder().Read("twl-custom.dat") != m_bundle; waited += 250)
        Sleep(250);
    EXPECT_TRUE(m_agent.Folder().Read("twl-custom.dat") == m_bundle) << "the bundle downloaded beside the agent";

    WirePeer console(m_port);
    WireMessage reply = Request(console, "BROADCAST",
                                {"UID=uid-plain", "DATA=" + Packed("Over the plain transport", "Plain", 3600, 0x44),
                                 "DEPT=Sales"});
    ASSERT_EQ("0", reply.Field("RESULT")) << testing::PrintToString(reply);
    int id = reply.Number("ID");
    std::vector<HWND> popups = WaitForPopups({"Plain"}, 1);
    ASSERT_EQ(1u, popups.size()) << "the pop-up";
    EXPECT_EQ("1/0", WaitForCounters(m_port, id, "1/0")) << "the receipt";
    PressOk(popups[0]);
    EXPECT_EQ("1/1", WaitForCounters(m_port, id, "1/1")) << "the OK";
}

}  // namespace
