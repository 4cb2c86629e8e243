// gatehub.exe as a program: its registration switches, the Windows service started and
// stopped through the service control manager, the plain-process mode and the refusal of a
// second instance.
#include "HostTestSupport.h"

#include <vector>

namespace {

// Holds the host test lock from the fixture's construction until after TearDown, so the
// registration read in SetUp and put back in TearDown cannot change under another host test in
// between.
class ServiceHostTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The tests call send and recv in this process themselves, so Winsock must be running here
        // and not just in the gateway.
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_hostLock.Held()) << "another host test holds the lock for too long";
        // Read after the lock is known to be held; earlier, it could pick up another test's
        // temporary registration and later restore that one.
        m_registration = RegistrationState::Read();
    }

    void TearDown() override
    {
        // Child processes inherit this variable, so it is removed before Restore runs the program
        // and before a later test starts a gateway.
        SetEnvironmentVariableA("GATEHUB_INSTANCE", NULL);
        m_registration.Restore();
    }

    static void Register(const char* commandSwitch)
    {
        // The lock covers this one run. A failed ASSERT leaves Register but not the test that
        // called it, which goes on with its next line.
        NamedLock settings(GATEHUB_SETTINGS_LOCK);
        ASSERT_EQ(0u, RunGatehub(commandSwitch)) << commandSwitch;
    }

    NamedLock m_hostLock{GATEHUB_HOST_TEST_LOCK};
    RegistrationState m_registration = {};
};

// installed becomes true once the service's configuration could be read; until then the types and
// the strings from the manager keep their defaults.
struct ServiceConfig {
    bool installed = false;
    DWORD startType = 0;
    DWORD serviceType = 0;
    std::string binaryPath, dependencies, account, displayName;
};

// Asks the service control manager first, then the service's registry key, whose DependOnService
// value replaces the dependencies the manager gave.
ServiceConfig ReadServiceConfig()
{
    ServiceConfig config;
    ServiceHandle manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
    ServiceHandle service(manager.IsValid() ? OpenServiceA(manager, SERVICE_NAME, SERVICE_QUERY_CONFIG) : NULL);
    if (service.IsValid()) {
        // The strings are returned in this same buffer, behind the structure that points to them,
        // so it must be much larger than the structure and live until they are copied. 8192 bytes
        // is the most the call can need.
        std::vector<BYTE> buffer(8192);
        DWORD needed = 0;
        QUERY_SERVICE_CONFIGA* info = (QUERY_SERVICE_CONFIGA*)buffer.data();
        if (QueryServiceConfigA(service, info, (DWORD)buffer.size(), &needed)) {
            config.installed = true;
            config.startType = info->dwStartType;
            config.serviceType = info->dwServiceType;
            config.binaryPath = info->lpBinaryPathName ? info->lpBinaryPathName : "";
            // The dependencies form a list of NUL-terminated names; assigning it as a C string
            // keeps the first name, so "RPCSS\0\0" becomes "RPCSS".
            config.dependencies = info->lpDependencies ? info->lpDependencies : "";
            config.account = info->lpServiceStartName ? info->lpServiceStartName : "";
            config.displayName = info->lpDisplayName ? info->lpDisplayName : "";
        }
    }
    // The manager keeps the dependencies in the service's key (not every one reports them).
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\BrixGateway") == ERROR_SUCCESS) {
        char value[256] = "";
        // The last two bytes are held back from the query: with a size of 254, value[254] and
        // value[255] stay zero and end the list even when it was stored without its terminators.
        DWORD size = sizeof value - 2, type = 0;
        if (key.QueryValue("DependOnService", &type, value, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ)
            config.dependencies = value;
    }
    return config;
}

// A DWORD value under HKEY_CLASSES_ROOT; 0xFFFFFFFF when absent or of another type.
DWORD ClassesDword(const std::string& path, const char* name)
{
    RegistryKey key;
    DWORD value = 0, size = sizeof value, type = 0;
    if (key.Open(HKEY_CLASSES_ROOT, path.c_str()) != ERROR_SUCCESS ||
        key.QueryValue(name, &type, &value, &size) != ERROR_SUCCESS || type != REG_DWORD)
        return 0xFFFFFFFF;
    // A stored 0xFFFFFFFF cannot be told from an absent value, which does no harm where 1 is
    // expected.
    return value;
}

// The registration test looks for these keys after registering and again after /UnregServer, so a
// key added here must be both written and removed by the program.
const char* const kRegisteredKeys[] = {
    APPID_KEY,
    "AppID\\gatehub.EXE",
    CLASS_KEY,
    "NyxConnSvr.NyxConnectivityServer.1",
    "NyxConnSvr.NyxConnectivityServer",
    TYPELIB_KEY,
    "Interface\\{E214BEFE-BFCC-4D83-B68B-DC399BDCDBC0}",
    "Interface\\{55738961-0C08-4B8C-BDB6-9726B0111C40}",
};

TEST_F(ServiceHostTest, RegistrationSwitchesWriteEverythingAndUnregServerLeavesNothing)
{
    struct Case {
        const char* commandSwitch;
        bool asService;
    };
    // clang-format off
    const Case cases[] = {
        {"/RegServer", false},
        {"-regserver", false},
        {"-Service", true},
        {"/SERVICE", true},
    };
    // clang-format on
    const std::string clsid = "{6637C2BE-703E-40E8-BA89-F47735430626}";
    // Each round ends by unregistering, so the next starts without keys and cannot pass on what
    // the previous switch wrote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandSwitch);
        Register(c.commandSwitch);
        for (const char* key : kRegisteredKeys)
            EXPECT_TRUE(ClassesKeyExists(key)) << key;
        EXPECT_EQ("gatehub", ClassesValue(APPID_KEY, NULL));
        EXPECT_EQ("{891B0D7C-8308-4F33-83FA-AC6F183FF5FF}", ClassesValue("AppID\\gatehub.EXE", "AppID"));
        EXPECT_EQ(c.asService ? "BrixGateway" : "<none>", ClassesValue(APPID_KEY, "LocalService"));
        EXPECT_EQ(c.asService ? "-Service" : "<none>", ClassesValue(APPID_KEY, "ServiceParameters"));
        // Run as a plain program, the gateway's table entry must reach every client too.
        EXPECT_EQ(1u, ClassesDword(APPID_KEY, "ROTFlags")) << "as a DWORD";
        // Windows paths do not depend on case, so the registered path may differ from GatehubPath
        // in case alone.
        EXPECT_EQ(0, lstrcmpiA(GatehubPath().c_str(),
                               ClassesValue(std::string(CLASS_KEY) + "\\LocalServer32", NULL).c_str()));
        EXPECT_EQ("{891B0D7C-8308-4F33-83FA-AC6F183FF5FF}", ClassesValue(CLASS_KEY, "AppID"));
        EXPECT_EQ("{EC44C497-7756-46B4-B578-E209265F09A7}", ClassesValue(std::string(CLASS_KEY) + "\\TypeLib", NULL));
        EXPECT_EQ(clsid, ClassesValue("NyxConnSvr.NyxConnectivityServer.1\\CLSID", NULL));
        EXPECT_EQ("NyxConnSvr.NyxConnectivityServer.1", ClassesValue("NyxConnSvr.NyxConnectivityServer\\CurVer", NULL));
        EXPECT_EQ("{EC44C497-7756-46B4-B578-E209265F09A7}",
                  ClassesValue("Interface\\{E214BEFE-BFCC-4D83-B68B-DC399BDCDBC0}\\TypeLib", NULL));

        ServiceConfig service = ReadServiceConfig();
        EXPECT_EQ(c.asService, service.installed);
        if (c.asService) {
            EXPECT_EQ((DWORD)SERVICE_DEMAND_START, service.startType);
            // The type is a set of flags, so the bit is tested instead of the whole value.
            EXPECT_TRUE(service.serviceType & SERVICE_WIN32_OWN_PROCESS);
            EXPECT_EQ("RPCSS", service.dependencies);
            // The quotes keep a path with spaces from being split into a program and arguments.
            EXPECT_EQ("\"" + GatehubPath() + "\"", service.binaryPath);
            EXPECT_EQ("gatehub", service.displayName);
        }

        Register("/UnregServer");
        for (const char* key : kRegisteredKeys)
            EXPECT_FALSE(ClassesKeyExists(key)) << key;
        EXPECT_FALSE(ReadServiceConfig().installed);
    }
    // Removing what is not there is no failure.
    Register("/UnregServer");
}

TEST_F(ServiceHostTest, ServiceStartsAnswersAndStopsCleanlyWithBothLogged)
{
    // Register takes the settings lock itself, so it comes before the block that holds that lock.
    Register("-Service");
    TempFolder logFolder("gwsvclog");
    int port = 0;
    {
        NamedLock settings(GATEHUB_SETTINGS_LOCK);
        // Declared after the lock and so destroyed before it: the settings go back while other
        // tests are still kept out.
        SavedSettings saved;
        port = FreeLoopbackPort();
        ASSERT_NE(0, port);
        saved.Set("Gateway\\ListenMode", "1");
        saved.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(port));
        saved.Set("Gateway\\LogFilePath", logFolder.Path());
        ASSERT_EQ(0u, RunSystemProgram("net.exe start BrixGateway"));
        // The settings go back once the gateway has read them: it listens by then.
        ASSERT_TRUE(WaitUntilListening(port)) << "the service does not listen on " << port;
    }
    EXPECT_EQ((DWORD)SERVICE_RUNNING, ServiceState());

    SocketHandle s(ConnectLoopback(port));
    ASSERT_TRUE(s.IsValid());
    const char request[] = "GET /testpage.htm HTTP/1.1\r\n\r\n";
    send(s, request, sizeof request - 1, 0);
    char reply[512] = "";
    // One byte less than the buffer is read, so the zeroed array stays NUL-terminated for the
    // comparison of its first 15 characters and for the failure message.
    int count = recv(s, reply, sizeof reply - 1, 0);
    s.Close();
    ASSERT_GT(count, 0);
    EXPECT_EQ(0, strncmp(reply, "HTTP/1.1 200 OK", 15)) << reply;

    EXPECT_EQ(0u, RunSystemProgram("net.exe stop BrixGateway"));
    // The exit code below says how the service ended only once it has stopped, so a timeout here
    // ends the test.
    ASSERT_TRUE(WaitForServiceState(SERVICE_STOPPED, 30000));
    SERVICE_STATUS status;
    ServiceState(&status);
    EXPECT_EQ(0u, status.dwWin32ExitCode);
    EXPECT_FALSE(CanConnect(port));

    // Read after the stop, because the last text looked for is written as the gateway ends.
    std::string log = ReadMatching(logFolder.Path(), "GW*.log");
    EXPECT_NE(std::string::npos, log.find("running on Windows NT")) << log;
    EXPECT_NE(std::string::npos, log.find("Listening on 127.0.0.1:" + std::to_string(port))) << log;
    EXPECT_NE(std::string::npos, log.find("Gateway stopped")) << log;
}

// A gateway as a plain process on its own port, under the given instance tag.
struct AppGateway {
    GatehubProcess gateway;

    // Starts it under the settings lock; extra settings are set for its start only.
    bool Start(const std::string& arguments, const std::vector<std::pair<const char*, std::string>>& extra = {})
    {
        NamedLock settings(GATEHUB_SETTINGS_LOCK);
        SavedSettings saved;
        gateway.ChoosePort(saved);
        for (const auto& setting : extra)
            saved.Set(setting.first, setting.second);
        // Returning puts the settings back, so the wait comes first: a listening gateway has
        // already read them.
        return gateway.Start(arguments) && gateway.WaitUntilListening();
    }

    // With nothing started the result is STILL_ACTIVE (259), so a test expecting exit code 0
    // cannot pass on a gateway that never ran.
    DWORD Stop() { return gateway.IsStarted() ? gateway.Stop(30000) : STILL_ACTIVE; }
    int Port() const { return gateway.Port(); }

    // Ends the gateway also when a failed ASSERT leaves the test early.
    ~AppGateway() { Stop(); }
};

TEST_F(ServiceHostTest, SecondInstanceIsRefusedWhileTheFirstKeepsRunning)
{
    // Both processes inherit this tag: they collide with each other, but not with a gateway
    // running under another name.
    SetEnvironmentVariableA("GATEHUB_INSTANCE", NewInstanceTag().c_str());
    AppGateway first;
    ASSERT_TRUE(first.Start("-RunAsAppXYZ")) << "a switch that begins with RunAsApp runs the gateway";

    TempFolder traceFolder("gwtrace");
    std::string traceFile = traceFolder.File("second.trc");
    DWORD secondExit;
    {
        NamedLock settings(GATEHUB_SETTINGS_LOCK);
        SavedSettings saved;
        // Set after the first gateway has started, so the trace comes from the second one.
        saved.Set("_Debug\\TraceFileName", traceFile);
        secondExit = RunGatehub("/RunAsApp", 30000);
    }
    EXPECT_EQ(1u, secondExit);
    std::string trace = ReadMatching(traceFolder.Path(), "*.trc");
    EXPECT_NE(std::string::npos, trace.find("Another instance of NyxConnectivityServer is ALREADY running!")) << trace;
    EXPECT_TRUE(CanConnect(first.Port()));
    EXPECT_EQ(0u, first.Stop());
}

TEST_F(ServiceHostTest, WithoutSwitchTheRegistrationChoosesAndAServiceStartedByHandRunsDirectly)
{
    Register("/UnregServer");
    // With the AppID gone there is nothing to choose between service and plain program, and the
    // program ends with this error.
    EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, RunGatehub("", 30000)) << "no AppID: nothing starts";

    Register("-Service");
    SetEnvironmentVariableA("GATEHUB_INSTANCE", NewInstanceTag().c_str());
    AppGateway byHand;
    ASSERT_TRUE(byHand.Start(""));
    // ServiceState gives 0 for a missing service, so SERVICE_STOPPED also shows that it is still
    // installed.
    EXPECT_EQ((DWORD)SERVICE_STOPPED, ServiceState()) << "the service itself was not started";
    EXPECT_EQ(0u, byHand.Stop());
}

}  // namespace
