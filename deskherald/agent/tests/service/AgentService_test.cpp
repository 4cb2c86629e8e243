// deskherald.exe as a program: its registration, the service started with net start and
// stopped with net stop, and the crash filter that has the restarter bring it back.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Handles.h"
#include "InstalledAgent.h"
#include "RegKey.h"

namespace {

// The AppID and TypeLib paths go to the ClassesValue and ClassesKeyExists helpers, while the event
// source path is opened under HKEY_LOCAL_MACHINE.
const char kAppIdKey[] = "AppID\\{6416A648-A382-4F5E-BBCB-EDECEF911EFE}";
const char kTypeLibKey[] = "TypeLib\\{1BF2EC3F-1F48-4984-99CB-9F3AF3587A50}";
const char kEventSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\deskherald";

SERVICE_STATUS_PROCESS QueryService()
{
    return QueryAgentService();
}

bool WaitForState(DWORD state, DWORD timeoutMs)
{
    return WaitForAgentState(state, timeoutMs);
}

// The test build: what the service reports goes to the event log.
class AgentServiceTest : public testing::Test {
protected:
    AgentServiceTest() { m_agent.UseTestBuild(); }

    void SetUp() override
    {
        // A failed install returns from here at once; gtest then skips the test body but still
        // runs TearDown.
        ASSERT_TRUE(m_agent.Install());
        // Removing before the test as well as after it keeps a registration left by an interrupted
        // run from being taken for this test's own.
        m_agent.Remove();
    }
    void TearDown() override { m_agent.Remove(); }

    std::string Program() const { return m_agent.Program(); }
    DWORD Run(const std::string& arguments, DWORD timeoutMs = 60000) { return m_agent.Run(arguments, timeoutMs); }
    std::vector<std::vector<std::string>> Events() const { return m_agent.Events(); }
    size_t CountEvents(const std::string& id) const { return m_agent.CountEvents(id); }

    InstalledAgent m_agent;
    // A reference into m_agent, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    TempFolder& m_folder = m_agent.Folder();
};

// The defaults describe a service that is not there; a failed read leaves them as they are.
struct ServiceConfig {
    bool installed = false;
    DWORD serviceType = 0, startType = 0, errorControl = 0;
    std::string binaryPath, displayName, dependencies;
};

// Takes most fields from the service manager and the dependency from the service's registry key. A
// service that cannot be opened or queried, for whatever reason, reads as not installed; the
// registry part runs either way.
ServiceConfig ReadServiceConfig()
{
    ServiceConfig config;
    ServiceHandle manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
    ServiceHandle service(manager.IsValid() ? OpenServiceA(manager, kAgentServiceName, SERVICE_QUERY_CONFIG) : NULL);
    // The strings of QUERY_SERVICE_CONFIGA lie in this same buffer behind the structure, which is
    // why it is far larger than the structure and why they are copied out before the function
    // returns.
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    QUERY_SERVICE_CONFIGA* info = (QUERY_SERVICE_CONFIGA*)buffer.data();
    if (service.IsValid() && QueryServiceConfigA(service, info, (DWORD)buffer.size(), &needed)) {
        config.installed = true;
        config.serviceType = info->dwServiceType;
        config.startType = info->dwStartType;
        config.errorControl = info->dwErrorControl;
        config.binaryPath = info->lpBinaryPathName ? info->lpBinaryPathName : "";
        config.displayName = info->lpDisplayName ? info->lpDisplayName : "";
    }
    RegistryKey key;
    char value[256] = "";
    // Two bytes fewer than the buffer are offered, so the zeros at its end always terminate the
    // text.
    DWORD size = sizeof value - 2, type = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\deskherald") == ERROR_SUCCESS &&
        key.QueryValue("DependOnService", &type, value, &size) == ERROR_SUCCESS)
        config.dependencies = value;
    return config;
}

// Each round registers, checks and unregisters, so the next one starts from nothing. The cases
// cover both the slash and the dash form, and a service switch in lower case although the
// parameter it stores is spelled -Service.
TEST_F(AgentServiceTest, RegistrationSwitchesWriteTheirEntriesAndUnregServerRemovesThem)
{
    struct Case {
        const char* commandSwitch;
        bool asService;
    };
    const Case cases[] = {{"/RegServer", false}, {"-service", true}, {"-RegServer", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandSwitch);
        ASSERT_EQ(0u, Run(c.commandSwitch));
        EXPECT_EQ("deskherald", ClassesValue(kAppIdKey, NULL));
        EXPECT_EQ("{6416A648-A382-4F5E-BBCB-EDECEF911EFE}", ClassesValue("AppID\\larkspurclient.EXE", "AppID"));
        EXPECT_EQ(c.asService ? "deskherald" : "<none>", ClassesValue(kAppIdKey, "LocalService"));
        EXPECT_EQ(c.asService ? "-Service" : "<none>", ClassesValue(kAppIdKey, "ServiceParameters"));
        EXPECT_TRUE(ClassesKeyExists(kTypeLibKey));

        ServiceConfig service = ReadServiceConfig();
        EXPECT_EQ(c.asService, service.installed);
        if (c.asService) {
            EXPECT_EQ((DWORD)SERVICE_WIN32_OWN_PROCESS, service.serviceType) << "own process, not interactive";
            EXPECT_EQ((DWORD)SERVICE_DEMAND_START, service.startType);
            EXPECT_EQ((DWORD)SERVICE_ERROR_NORMAL, service.errorControl);
            // The path is expected in quotes, so that a folder name with spaces cannot split the
            // command line.
            EXPECT_EQ("\"" + Program() + "\"", service.binaryPath);
            EXPECT_EQ("deskherald", service.displayName);
            EXPECT_EQ("RPCSS", service.dependencies);
        }

        ASSERT_EQ(0u, Run("/UnregServer"));
        EXPECT_FALSE(ClassesKeyExists(kAppIdKey));
        EXPECT_FALSE(ClassesKeyExists("AppID\\larkspurclient.EXE"));
        EXPECT_FALSE(ClassesKeyExists(kTypeLibKey));
        EXPECT_FALSE(ReadServiceConfig().installed);
    }
    EXPECT_EQ(0u, Run("/UnregServer")) << "removing what is not there";
}

TEST_F(AgentServiceTest, WithoutTheServiceRegistrationTheProgramEndsAtOnce)
{
    ASSERT_EQ(0u, Run("/RegServer"));
    // No arguments, a switch with one letter too many and an unrelated switch: each must end with
    // 0 and in under ten seconds, well inside the limit given to Run.
    for (const char* arguments : {"", "-RegServerX", "/Embedding"}) {
        ULONGLONG start = GetTickCount64();
        EXPECT_EQ(0u, Run(arguments, 20000)) << arguments;
        EXPECT_LT(GetTickCount64() - start, 10000u) << arguments;
    }
    // Checked before the two runs below, so it speaks only for the registration and the three runs
    // above.
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(0u, Run("/RestartService")) << "the restarter without a service does nothing";
    EXPECT_EQ(0u, Run("/RunAsApp"));
}

TEST_F(AgentServiceTest, NetStartRunsTheServiceAndNetStopEndsItsProcess)
{
    // The spaces around Sales are deliberate: event 208 below must carry the name without them.
    ASSERT_TRUE(m_folder.Write("config.dat", "[gateway]\r\ngatewayip=127.0.0.1\r\nDepartment= Sales \r\n"));
    ASSERT_EQ(0u, Run("-Service"));
    ASSERT_EQ(0u, RunSystemProgram("net.exe start deskherald"));
    ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 30000));
    SERVICE_STATUS_PROCESS running = QueryService();
    // Opened while the service runs, because the handle still names this process after it has
    // ended, when its id could no longer be opened or might belong to another.
    KernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, running.dwProcessId));
    ASSERT_TRUE(process.IsValid());

    // The message file is registered at every start.
    RegistryKey source;
    ASSERT_EQ(ERROR_SUCCESS, source.Open(HKEY_LOCAL_MACHINE, kEventSourceKey));
    char messageFile[MAX_PATH];
    DWORD size = sizeof messageFile;
    EXPECT_EQ(ERROR_SUCCESS, source.GetStringBuf("EventMessageFile", messageFile, &size));
    EXPECT_EQ(m_folder.File("eventtexts.dll"), messageFile);
    DWORD types = 0;
    EXPECT_EQ(ERROR_SUCCESS, source.GetDword("TypesSupported", &types));
    // 31 is 1+2+4+8+16, the five event types of the Windows event log.
    EXPECT_EQ(31u, types);
    source.Close();

    EXPECT_EQ(0u, RunSystemProgram("net.exe stop deskherald"));
    // A service can report itself stopped shortly before its process exits, so the process is
    // waited for separately from the state.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 30000)) << "no process left";
    EXPECT_TRUE(WaitForState(SERVICE_STOPPED, 10000));
    EXPECT_EQ(0u, QueryService().dwWin32ExitCode);

    // Nothing listens on 127.0.0.1:443: the link's failure (209) may come at any time.
    std::vector<std::vector<std::string>> events;
    // With 209 left out the order is fixed: 206, 208, 209, 207 and 206, 209, 208, 207 both leave
    // 206, 208, 207.
    for (const auto& event : Events())
        if (event[0] != "209")
            events.push_back(event);
    ASSERT_EQ(3u, events.size()) << m_folder.Read("agent-events.txt");
    EXPECT_EQ((std::vector<std::string>{"206", "Tidewell", "2", "1", "4", "192"}), events[0]);
    EXPECT_EQ((std::vector<std::string>{"208", "127.0.0.1", "Sales"}), events[1]);
    EXPECT_EQ((std::vector<std::string>{"207", "Tidewell"}), events[2]);
}

// Without its key digest the link would only look refused: the event log says plainly
// which library is missing.
TEST_F(AgentServiceTest, AMissingDigestLibraryIsSaidInTheEventLog)
{
    ASSERT_TRUE(DeleteFileA(m_folder.File("hashvault.dll").c_str()));
    ASSERT_TRUE(m_folder.Write("config.dat", "[gateway]\r\ngatewayip=127.0.0.1\r\n"));
    ASSERT_EQ(0u, Run("-Service"));
    ASSERT_EQ(0u, RunSystemProgram("net.exe start deskherald"));
    ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 30000));
    // The report may come after the service is already running, so it gets up to ten seconds (100
    // times 100 ms).
    for (int i = 0; i < 100 && CountEvents("210") == 0; ++i)
        Sleep(100);
    std::vector<std::string> missing;
    for (const auto& event : Events())
        if (event[0] == "210")
            missing = event;
    // Without a 210 event the list stays empty and the test ends here, before the fields are
    // indexed.
    ASSERT_EQ(4u, missing.size()) << m_folder.Read("agent-events.txt");
    EXPECT_EQ("hashvault.dll", missing[1]);
    EXPECT_EQ(m_folder.Path(), missing[2]);
    EXPECT_EQ(1u, CountEvents("210")) << "the transport is there";
    EXPECT_EQ(0u, RunSystemProgram("net.exe stop deskherald"));
}

TEST_F(AgentServiceTest, ACrashEndsTheProcessWithNineAndTheRestarterBringsTheServiceBack)
{
    ASSERT_EQ(0u, Run("-Service"));
    ASSERT_EQ(0u, RunSystemProgram("net.exe start deskherald"));
    ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 30000));
    DWORD crashedId = QueryService().dwProcessId;
    // The handle must be open before the fault, or the exit code could not be read once the
    // process is gone.
    KernelHandle crashed(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, crashedId));
    ASSERT_TRUE(crashed.IsValid());
    ASSERT_TRUE(FaultInProcess(crashedId)) << GetLastError();

    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(crashed, 30000));
    DWORD exitCode = 0;
    GetExitCodeProcess(crashed, &exitCode);
    EXPECT_EQ(9u, exitCode);

    // Allows a minute. A new process id rules out the status of the crashed process, and the
    // second 206 shows that the new one got as far as reporting its start, as the first did.
    bool restarted = false;
    for (int i = 0; i < 600 && !restarted; ++i) {
        SERVICE_STATUS_PROCESS status = QueryService();
        restarted =
            status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId != crashedId && CountEvents("206") == 2;
        if (!restarted)
            Sleep(100);
    }
    EXPECT_TRUE(restarted) << "state " << QueryService().dwCurrentState << "\n" << m_folder.Read("agent-events.txt");
    // 207 is the event that ends an ordinary net stop.
    EXPECT_EQ(0u, CountEvents("207")) << "the crashed process never said it stopped";

    // The crash report went to Support\ beside the program.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(m_folder.File("Support\\*.err").c_str(), &found);
    // FindFirstFile signals failure with INVALID_HANDLE_VALUE, not null, and its handle is closed
    // with FindClose, not CloseHandle.
    EXPECT_NE(INVALID_HANDLE_VALUE, search) << "a crash report";
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
}

}  // namespace
