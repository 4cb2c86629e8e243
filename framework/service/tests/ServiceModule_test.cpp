// The service skeleton in a test process: running directly when no service control
// manager started it, installing and removing a service of its own with its event source.
#include "ServiceModule.h"

#include <gtest/gtest.h>

#include <vector>

#include "EventSource.h"
#include "Handles.h"
#include "RegKey.h"

namespace {

// Its work records where it ran and ends with a chosen code.
class TestService : public ServiceModule {
public:
    int exitCode = 0;
    DWORD ranOn = 0;
    bool quitOnLastUnlock = false;

protected:
    int RunMain() override
    {
        // Compared later with the caller's thread id: a direct run has to do its work on the
        // calling thread, not on one of its own.
        ranOn = GetCurrentThreadId();
        // A plain process ends when its last lock goes.
        Lock();
        // The count goes from 0 to 1 and back to 0, and that last step is what has to post WM_QUIT
        // to this thread.
        Unlock();
        MSG message;
        // The filter looks for WM_QUIT alone and does not wait. PM_REMOVE takes the message off
        // the queue; left there, it would be found by the next case, which runs on the same
        // thread, and hide a missing one.
        quitOnLastUnlock = PeekMessageA(&message, NULL, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        return exitCode;
    }
};

ServiceDescription Describe(const char* name, const char* messageFile)
{
    ServiceDescription description;
    description.name = name;
    description.displayName = std::string(name) + " display";
    // The literal ends in two nulls, the written one and the one the language adds, which is how a
    // list of service dependencies ends.
    description.dependencies = "RPCSS\0";
    description.messageFile = messageFile;
    return description;
}

TEST(ServiceModuleTest, NotStartedByTheServiceManagerItRunsDirectly)
{
    struct Case {
        bool asApplication;
        int exitCode;
    };
    // Both entry points get a zero and a nonzero code, so a run that returned a fixed 0 would fail
    // on 7 and 3.
    const Case cases[] = {{false, 0}, {false, 7}, {true, 0}, {true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.asApplication ? "application " : "start ") << c.exitCode);
        TestService module;
        module.Init(nullptr, GetModuleHandleA(NULL), GUID_NULL, Describe("FrameworkDirectRun", ""));
        module.exitCode = c.exitCode;
        // Service mode is on after Init and has to be off once the run finds no service manager
        // behind the process, so this check must stay ahead of the run and its counterpart after
        // it.
        EXPECT_TRUE(module.IsServiceMode());
        EXPECT_EQ(c.exitCode, c.asApplication ? module.RunAsApplication() : module.Start());
        EXPECT_FALSE(module.IsServiceMode());
        EXPECT_EQ(GetCurrentThreadId(), module.ranOn);
        EXPECT_EQ(GetCurrentThreadId(), module.GetMainThreadId());
        EXPECT_TRUE(module.quitOnLastUnlock);
        module.Term();
    }
}

// The defaults describe a service that could not be opened: installed stays false and the texts
// stay empty.
struct InstalledConfig {
    bool installed = false;
    DWORD startType = 0, serviceType = 0;
    std::string binaryPath, displayName, dependencies;
};

// Asks the service manager and the registry directly, so the module's own IsInstalled is checked
// against a second source.
InstalledConfig ReadConfig(const char* name)
{
    InstalledConfig config;
    ServiceHandle manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
    ServiceHandle service(manager.IsValid() ? OpenServiceA(manager, name, SERVICE_QUERY_CONFIG) : NULL);
    // 8192 bytes is the most QueryServiceConfig ever needs, so no first call for the size is made.
    // The strings in info point into this buffer and are copied before it goes.
    std::vector<BYTE> buffer(8192);
    QUERY_SERVICE_CONFIGA* info = (QUERY_SERVICE_CONFIGA*)buffer.data();
    DWORD needed = 0;
    if (service.IsValid() && QueryServiceConfigA(service, info, (DWORD)buffer.size(), &needed)) {
        config.installed = true;
        config.startType = info->dwStartType;
        config.serviceType = info->dwServiceType;
        config.binaryPath = info->lpBinaryPathName ? info->lpBinaryPathName : "";
        config.displayName = info->lpDisplayName ? info->lpDisplayName : "";
    }
    char value[256] = "";
    // The array starts as zeros and 254 of its 256 bytes are offered, so the last two stay null
    // and the text ends even if the stored value lacks its terminator. Assigning it as a C string
    // takes the first entry of the list.
    DWORD size = sizeof value - 2, type = 0;
    // The manager keeps the dependencies in the service's key.
    if (RegistryKey::QueryValueAt(HKEY_LOCAL_MACHINE,
                                  (std::string("SYSTEM\\CurrentControlSet\\Services\\") + name).c_str(),
                                  "DependOnService", &type, value, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ)
        config.dependencies = value;
    return config;
}

std::string SourceKey(const char* name)
{
    return std::string(EVENT_SOURCE_ROOT) + "\\" + name;
}

// Works on the machine's real service database and registry, so the process needs the rights to
// create services and to write under HKEY_LOCAL_MACHINE.
TEST(ServiceModuleTest, InstallWritesTheServiceAndItsEventSourceAndUninstallRemovesBoth)
{
    struct Case {
        const char* name;
        const char* messageFile;
    };
    const Case cases[] = {
        {"FrameworkInstallSource", "C:\\programs\\messages.dll"},
        {"FrameworkInstallNoSource", ""},  // no message file: no source written
    };
    char path[MAX_PATH] = "";
    GetModuleFileNameA(NULL, path, sizeof path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestService module;
        module.Init(nullptr, GetModuleHandleA(NULL), GUID_NULL, Describe(c.name, c.messageFile));
        // Also clears what an interrupted earlier run left under the same name. It is an ASSERT
        // because the checks below mean nothing unless the service is absent at the start.
        ASSERT_TRUE(module.UninstallService()) << "nothing there is no failure";
        EXPECT_FALSE(module.IsInstalled());

        ASSERT_TRUE(module.InstallService());
        EXPECT_TRUE(module.IsInstalled());
        EXPECT_TRUE(module.InstallService()) << "installed already";
        // Read after the second InstallService, so the values checked are those that stand after
        // both calls.
        InstalledConfig config = ReadConfig(c.name);
        EXPECT_TRUE(config.installed);
        EXPECT_EQ((DWORD)SERVICE_DEMAND_START, config.startType);
        // The type is a set of flags, so the one bit is tested rather than the whole value.
        EXPECT_TRUE(config.serviceType & SERVICE_WIN32_OWN_PROCESS);
        // The path must be stored in quotes: without them a path such as C:\Program Files\a.exe is
        // ambiguous, and Windows would try C:\Program first.
        EXPECT_EQ(std::string("\"") + path + "\"", config.binaryPath);
        EXPECT_EQ(std::string(c.name) + " display", config.displayName);
        EXPECT_EQ("RPCSS", config.dependencies);

        bool withSource = c.messageFile[0] != '\0';
        char file[MAX_PATH] = "";
        DWORD size = sizeof file, type = 0, types = 0;
        // Without a message file the value must be missing altogether, not present and empty.
        EXPECT_EQ(withSource ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND,
                  RegistryKey::QueryValueAt(HKEY_LOCAL_MACHINE, SourceKey(c.name).c_str(), "EventMessageFile", &type,
                                            file, &size));
        if (withSource) {
            // The expandable type lets a message file path hold environment variables.
            EXPECT_EQ((DWORD)REG_EXPAND_SZ, type);
            EXPECT_STREQ(c.messageFile, file);
            EXPECT_EQ(ERROR_SUCCESS,
                      RegistryKey::GetDwordAt(HKEY_LOCAL_MACHINE, SourceKey(c.name).c_str(), "TypesSupported", &types));
            // Error 1, warning 2 and information 4 together make 7.
            EXPECT_EQ((DWORD)(EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE), types);
        }

        EXPECT_TRUE(module.UninstallService());
        EXPECT_FALSE(module.IsInstalled());
        // A deleted service can still be opened until its last handle is closed, so a handle left
        // open by the module or by the earlier ReadConfig would show up here.
        EXPECT_FALSE(ReadConfig(c.name).installed);
        RegistryKey source;
        // Opens the key itself, so a source that lost its values but kept its key fails too. In
        // the second case the key was never there.
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, source.Open(HKEY_LOCAL_MACHINE, SourceKey(c.name).c_str()));
        module.Term();
    }
}

TEST(EventSourceTest, RemovingASourceThatIsNotThereSucceeds)
{
    // Nothing registers this name, so the missing key has to be reported as success, which lets an
    // uninstall be repeated.
    EXPECT_EQ(ERROR_SUCCESS, UnregisterEventSourceFile("FrameworkNeverRegistered"));
}

}  // namespace
