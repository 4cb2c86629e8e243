// The key tool as an administrator uses it: what removekey and removeoperator remove, what
// addkey and addoperator replace, the listen addresses set refuses, and when a set of a
// listen setting warns that the agent loses the gateway. Each case runs gwprovision.exe as
// a child, its standard output and its errors read apart: scripts read the one.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "GatewayKeys.h"
#include "KeysTestRegistry.h"
#include "RelayFixture.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace {

struct ToolRun {
    DWORD exitCode = (DWORD)-1;
    std::string out, err;
};

// The tool at that path with the arguments; its errors go to a file of their own.
ToolRun RunKeyTool(const std::string& program, const std::vector<std::string>& args)
{
    TempFolder folder("keytool");
    std::string command = "\"" + program + "\"";
    for (const std::string& arg : args)
        command += " \"" + arg + "\"";
    // cmd takes off the outer quotes and keeps the inner ones.
    command = "cmd /c \"" + command + " 2>\"" + folder.File("stderr.txt") + "\"\"";
    ChildOptions options;
    options.output = ChildOutput::Stdout;
    ProgramRun run = RunProgram(command, options);
    ToolRun result;
    result.exitCode = run.exitCode;
    result.out = run.output;
    result.err = folder.Read("stderr.txt");
    return result;
}

std::string Tool()
{
    return ProgramFolder() + "gwprovision.exe";
}

class KeyToolTest : public GatewayRegistryTest {
protected:
    ToolRun Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-root", m_root});
        return RunKeyTool(Tool(), args);
    }
};

// One administrator's session, in order: each step's exit code, its standard output whole
// and what it says on stderr (whole; empty: nothing).
TEST_F(KeyToolTest, RemovalsAndReplacementsSayWhatTheyChanged)
{
    const std::string id = "{3f2504e0-4f89-11d3-9a0c-0305e82c3311}";
    const std::string fresh = "{3f2504e0-4f89-11d3-9a0c-0305e82c3312}";
    const std::string missing = "{3f2504e0-4f89-11d3-9a0c-0305e82c3399}";
    // clang-format off
    const struct {
        std::vector<std::string> args;
        DWORD exitCode;
        std::string out, err;
    } steps[] = {
        {{"addkey", "FIRSTKEY1", id, "Branch"},        0, id + "\r\n", ""},
        {{"addoperator", "bob", "pass2", "0", "Bob Smith"}, 0, "", ""},
        // Replaced without a description: the old one stays.
        {{"addkey", "SECONDKEY2", id},                 0, id + "\r\n",
             "gwprovision: replaced the key " + id + "  Branch\r\n"},
        {{"listkeys"},                                 0, id + "  Branch\r\n", ""},
        {{"addkey", "THIRDKEY33", id, "Head office"},  0, id + "\r\n",
             "gwprovision: replaced the key " + id + "  Branch\r\n"},
        {{"addkey", "FOURTHKEY4", fresh},              0, fresh + "\r\n", ""},
        {{"addkey", "FIFTHKEY55", fresh},              0, fresh + "\r\n",
             "gwprovision: replaced the key " + fresh + " (no description)\r\n"},
        {{"addoperator", "BOB", "newpass", "1"},       0, "",
             "gwprovision: replaced the password and permissions of the operator bob\r\n"},
        {{"removekey", missing},                       1, "",
             "gwprovision: there is no key " + missing + " (\"gwprovision listkeys\" lists them)\r\n"},
        {{"removekey", "..\\Gsk"},                     1, "",
             "gwprovision: there is no key ..\\Gsk (\"gwprovision listkeys\" lists them)\r\n"},
        {{"removeoperator", "alice"},                  1, "", "gwprovision: there is no operator alice\r\n"},
        {{"listkeys"},                                 0, id + "  Head office\r\n" + fresh + "\r\n", ""},
        {{"removekey", id},                            0, "removed the key " + id + "  Head office\r\n", ""},
        {{"removekey", id},                            1, "",
             "gwprovision: there is no key " + id + " (\"gwprovision listkeys\" lists them)\r\n"},
        {{"listkeys"},                                 0, fresh + "\r\n", ""},
        // The name as the replacement spelled it, the full name kept.
        {{"removeoperator", "Bob"},                    0, "removed the operator BOB (Bob Smith)\r\n", ""},
        {{"removeoperator", "bob"},                    1, "", "gwprovision: there is no operator bob\r\n"},
    };
    // clang-format on
    for (const auto& step : steps) {
        std::string name;
        for (const std::string& arg : step.args)
            name += arg + " ";
        SCOPED_TRACE(name);
        ToolRun run = Run(step.args);
        EXPECT_EQ(run.exitCode, step.exitCode) << run.err;
        EXPECT_EQ(run.out, step.out);
        EXPECT_EQ(run.err, step.err);
    }
    EXPECT_EQ(SubKeys(GATEWAY_USERS_SUBKEY).size(), 0u);
    EXPECT_EQ(SubKeys(GATEWAY_KEYS_SUBKEY), std::vector<std::string>{fresh});
    // The gateway reads the key that replaced the old one.
    CGatewayKeys* keys = new CGatewayKeys(m_root.c_str());
    keys->Load();
    EXPECT_TRUE(keys->Check(Digest("FIFTHKEY55").c_str()));
    EXPECT_FALSE(keys->Check(Digest("FOURTHKEY4").c_str()));
    keys->Release();
}

// Each entry of ListenIPs as the gateway reads it when it opens its listeners; a value with
// an entry it cannot read is refused with the gateway's own words for the first one, and
// nothing is stored.
TEST_F(KeyToolTest, ListenAddressesTheGatewayCannotReadAreRefused)
{
    // clang-format off
    const struct {
        const char* value;
        const char* refused;  // null: stored
    } cases[] = {
        {"127.0.0.1:99999",                      "127.0.0.1:99999"},
        {"127.0.0.1",                            "127.0.0.1"},
        {"127.0.0.1:8443,localhost:80",          "localhost:80"},
        {"127.0.0.1:0;127.0.0.1:70000",          "127.0.0.1:0"},
        {"127.0.0.1:8443 10.0.0.1:80x",          "10.0.0.1:80x"},
        {"127.0.0.1:8443, 10.0.0.1:80;0.0.0.0:1", nullptr},
    };
    // clang-format on
    const std::string settings = ListPath(GATEWAY_SETTINGS_SUBKEY);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ToolRun run = Run({"set", "ListenIPs", c.value});
        EXPECT_EQ(run.out, "");
        if (c.refused) {
            EXPECT_EQ(run.exitCode, 1u);
            EXPECT_EQ(run.err, std::string("gwprovision: Invalid listen interface specified: ") + c.refused + "\r\n");
            EXPECT_FALSE(Exists(settings));
        } else {
            EXPECT_EQ(run.exitCode, 0u) << run.err;
            EXPECT_EQ(Text(settings, "Gateway\\ListenIPs"), c.value);
        }
    }
}

// A set of a listen setting while the gateway runs warns when none of the addresses the
// gateway then listens on takes the agent (its config.dat beside the tool), and names each
// server of the console's list that none takes. The tool runs from a folder of its own,
// where the test writes the agent's config.dat; the console's list is in the Windows folder.
class KeyToolListenTest : public RelayFixture {
protected:
    void SetUp() override
    {
        RelayFixture::SetUp();
        char instance[64] = "";
        GetEnvironmentVariableA("GATEHUB_INSTANCE", instance, sizeof instance);
        m_instance = instance;
        for (const char* file : {"gwprovision.exe", "labelpack.dll"})
            ASSERT_TRUE(CopyFileA((ProgramFolder() + file).c_str(), m_folder.File(file).c_str(), FALSE)) << file;
        m_tool = m_folder.File("gwprovision.exe");
    }
    void TearDown() override
    {
        if (!m_consoleList.empty())
            DeleteFileA(m_consoleList.c_str());
        RelayFixture::TearDown();
    }

    TempFolder m_folder{"keytool-listen"};
    std::string m_tool, m_instance, m_consoleList;
};

TEST_F(KeyToolListenTest, WarnsOnlyWhenTheAgentLosesTheGateway)
{
    const std::string port = std::to_string(m_port);
    const std::string here = "127.0.0.1:" + port;
    const std::string there = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    const std::string branch = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    ToolRun agent = RunKeyTool(m_tool, {"agentconfig", here, "AGENTKEY77", "Sales"});
    ASSERT_EQ(agent.exitCode, 0u) << agent.err;
    ASSERT_EQ(RunKeyTool(m_tool, {"consoleserver", "Local gateway", here, "CONSOLEKEY7"}).exitCode, 0u);
    ToolRun console = RunKeyTool(m_tool, {"consoleserver", "Branch", branch, "BRANCHKEY7"});
    ASSERT_EQ(console.exitCode, 0u) << console.err;
    m_consoleList = console.out.substr(0, console.out.find_first_of("\r\n"));

    const std::string moves =
        "gwprovision: the gateway runs: \"gwprovision reload\" moves its listeners to what %s now says.\r\n";
    const std::string loses = "gwprovision: the agent's " + m_folder.File("config.dat") + " connects to " + here +
                              ", where the gateway will not listen after the reload: the agent loses the gateway.\r\n";
    auto named = [this](const char* name, const std::string& address) {
        return "gwprovision: the console's " + m_consoleList + " lists \"" + name + "\" at " + address +
               ", where the gateway will not listen.\r\n";
    };
    auto movesFor = [&moves](const char* setting) {
        std::string text = moves;
        return text.replace(text.find("%s"), 2, setting);
    };
    struct ListenCase {
        const char* mode;       // ListenMode, WebPort and ListenIPs stored before the set
        std::string webPort;
        std::string listenIPs;
        const char* setting;    // then set to the value
        std::string value;
        bool running;
        std::string err;        // all that is said
    };
    // clang-format off
    const ListenCase cases[] = {
        // An address the agent does not use: the agent and both servers of the console named.
        {"1", "", here, "ListenIPs", there, true,
            movesFor("ListenIPs") + loses + named("Local gateway", here) + named("Branch", branch) +
            "gwprovision: to keep the agent, list its address with the new: set ListenIPs " + there + "," + here +
            "\r\n"},
        // The agent's own address, newly set: no warning.
        {"1", "", there, "ListenIPs", here, true, movesFor("ListenIPs")},
        {"1", "", here, "ListenIPs", there + "," + here, true, movesFor("ListenIPs")},
        // Every interface on the agent's port takes it; another port does not.
        {"1", port, here, "ListenMode", "0", true, movesFor("ListenMode")},
        {"0", port, here, "WebPort", "1", true,
            movesFor("WebPort") + loses + named("Local gateway", here) + named("Branch", branch)},
        {"1", "", here, "ListenIPs", here, true, ""},   // unchanged
        {"1", "", here, "CMPI", "60", true, ""},
        {"1", "", here, "ListenIPs", there, false, ""},  // no gateway runs
    };
    // clang-format on
    auto check = [this](const ListenCase& c) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.value + " after " + c.mode + "/" + c.webPort + "/" +
                     c.listenIPs + (c.running ? "" : ", not running"));
        ToolRun set;
        {
            // The shared settings, this gateway's again once the case is done.
            NamedLock settingsLock(GATEHUB_SETTINGS_LOCK);
            SavedSettings saved;
            saved.Set("Gateway\\ListenMode", c.mode);
            saved.Set("Gateway\\WebPort", c.webPort);
            saved.Set("Gateway\\ListenIPs", c.listenIPs);
            saved.Set("Gateway\\CMPI", "60");
            if (!c.running)
                SetEnvironmentVariableA("GATEHUB_INSTANCE", "gwprovision-none");
            set = RunKeyTool(m_tool, {"set", c.setting, c.value});
            SetEnvironmentVariableA("GATEHUB_INSTANCE", m_instance.c_str());
        }
        EXPECT_EQ(set.exitCode, 0u) << set.err;
        EXPECT_EQ(set.out, "");
        EXPECT_EQ(set.err, c.err);
    };
    for (const auto& c : cases)
        check(c);

    // An agent whose primary is the branch's address and whose secondary is this gateway's:
    // the secondary alone keeps it.
    const std::string file = m_folder.File("config.dat");
    const std::string branchPort = branch.substr(branch.find(':') + 1);
    ASSERT_TRUE(WritePrivateProfileStringA("gateway", "gatewayport", branchPort.c_str(), file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("gateway", "secondgw", "127.0.0.1", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("gateway", "secondport", port.c_str(), file.c_str()));
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    const std::string losesBoth = "gwprovision: the agent's " + file + " connects to " + branch + " and " + here +
                                  ", where the gateway will not listen after the reload: the agent loses the gateway.\r\n";
    // clang-format off
    const ListenCase secondary[] = {
        {"1", "", there, "ListenIPs", here, true, movesFor("ListenIPs")},
        {"1", "", here, "ListenIPs", there, true,
            movesFor("ListenIPs") + losesBoth + named("Local gateway", here) + named("Branch", branch) +
            "gwprovision: to keep the agent, list its address with the new: set ListenIPs " + there + "," + branch +
            "\r\n"},
    };
    // clang-format on
    for (const auto& c : secondary)
        check(c);
}

}  // namespace
