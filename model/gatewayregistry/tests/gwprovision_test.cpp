// The provisioning tool writes what the gateway's stores read: each case runs
// gwprovision.exe as a child and loads the result. Its reload reaches a real gatehub.exe.
#include <algorithm>

#include "ControlUsers.h"
#include "GatewayKeys.h"
#include "GatewaySettingTable.h"

#include "ChildProcess.h"
#include "KeysTestRegistry.h"
#include "RelayFixture.h"

namespace {

// Runs the tool to its end and returns its exit code and output. Each argument is put in quotes,
// so one with spaces stays whole and an empty one is still passed: set, LogFilePath and an empty
// text arrive as three arguments. By default standard output alone is caught, which lets tests
// require it to be empty when the tool reports an error.
ProgramRun RunTool(const std::vector<std::string>& args, ChildOutput output = ChildOutput::Stdout)
{
    std::string command = "gwprovision.exe";
    for (const std::string& arg : args)
        command += " \"" + arg + "\"";
    ChildOptions options;
    options.output = output;
    // Under a loaded wineserver a process creation now and then fails before the tool
    // runs at all; that says nothing of the tool, so it is tried once more. A tool that
    // ran and failed is never run again.
    for (int attempt = 0;; ++attempt) {
        ChildProcess child;
        if (child.Start(command, options)) {
            ProgramRun run;
            run.exitCode = child.Finish(INFINITE);
            run.output = child.Output();
            return run;
        }
        // Read at once, before another call can replace it.
        DWORD error = GetLastError();
        // The first failure waits half a second and tries again; the second gives up. The message
        // takes the place of the tool's output, so an assertion that prints the output shows why
        // nothing ran.
        if (attempt == 1) {
            ProgramRun run;
            run.output = "gwprovision.exe did not start (error " + std::to_string(error) + ")\n";
            return run;
        }
        Sleep(500);
    }
}

// Splits at line feeds and drops one carriage return before each. Empty lines are kept, but text
// after the last line feed is not returned, so a line counts only once it is ended.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class ProvisionTest : public GatewayRegistryTest {
protected:
    ProgramRun Tool(std::vector<std::string> args)
    {
        // Points the tool at the test's own root, ahead of the command, so that what it writes can
        // be read back through m_root and is removed with it.
        args.insert(args.begin(), {"-root", m_root});
        return RunTool(args);
    }
};

TEST_F(ProvisionTest, AddedKeysAreLoadedByTheGateway)
{
    // The first key is added under this id and the second without one, to cover both an id kept as
    // given and one the tool makes up.
    const char id[] = "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}";
    ProgramRun given = Tool({"addkey", "BRANCHKEY01", id, "Branch"});
    ASSERT_EQ(given.exitCode, 0u);
    EXPECT_EQ(given.output, std::string(id) + "\r\n");  // the id only, never the key

    ProgramRun fresh = Tool({"addkey", "SECONDKEY02"});
    ASSERT_EQ(fresh.exitCode, 0u);
    std::vector<std::string> lines = Lines(fresh.output);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(IsGuidKeyId(lines[0].c_str())) << lines[0];
    EXPECT_EQ(Text(EntryPath(GATEWAY_KEYS_SUBKEY, id), "Description"), "Branch");

    // The gateway's own class reads the result, so the test fails if tool and gateway disagree on
    // layout, scrambling or lengths.
    CGatewayKeys* keys = new CGatewayKeys(m_root.c_str());
    keys->Load();
    GatewayKeyInfo info;
    EXPECT_TRUE(keys->Check(Digest("BRANCHKEY01").c_str(), &info));
    EXPECT_EQ(info.m_key_id, id);
    EXPECT_TRUE(keys->Check(Digest("SECONDKEY02").c_str(), &info));
    // The id printed must be the one the key was stored under, as it is what the caller has in
    // hand to remove the key later.
    EXPECT_EQ(info.m_key_id, lines[0]);
    keys->Release();
}

TEST_F(ProvisionTest, NewKeyIsPrintedOnceAndAccepted)
{
    ProgramRun made = Tool({"newkey"});
    ASSERT_EQ(made.exitCode, 0u);
    std::vector<std::string> lines = Lines(made.output);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(IsGuidKeyId(lines[0].c_str()));
    // A made key uses the full length the store can hold; one character more would be skipped on
    // load.
    EXPECT_EQ(lines[1].size(), (size_t)GATEWAY_KEY_MAX_LENGTH);
    EXPECT_EQ(lines[1].find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos);

    CGatewayKeys* keys = new CGatewayKeys(m_root.c_str());
    keys->Load();
    // Shows that the key printed is the key stored. Standard output carries it for the caller,
    // while the registry holds its scrambled form.
    EXPECT_TRUE(keys->Check(Digest(lines[1].c_str()).c_str()));
    keys->Release();
    // A second run must differ in both lines: a repeated id would replace the first entry, and a
    // repeated key would be shared by two.
    std::vector<std::string> second = Lines(Tool({"newkey"}).output);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[0], lines[0]);
    EXPECT_NE(second[1], lines[1]);
}

TEST_F(ProvisionTest, OperatorsAreLoadedAndProvisionedAgainInPlace)
{
    ASSERT_EQ(Tool({"addoperator", "Sender", "first-pw", "0", "Ann Sender"}).exitCode, 0u);
    ASSERT_EQ(Tool({"addoperator", "Admin", "adminpw", "1"}).exitCode, 0u);
    // The same operator in other letter case, with a new password and new permissions. It must
    // change the entry made above, so three calls leave two entries.
    ProgramRun again = Tool({"addoperator", "SENDER", "second-pw", "1"});
    ASSERT_EQ(again.exitCode, 0u);
    EXPECT_EQ(again.output, "");
    EXPECT_EQ(SubKeys(GATEWAY_USERS_SUBKEY).size(), 2u);
    for (const std::string& id : SubKeys(GATEWAY_USERS_SUBKEY))
        EXPECT_TRUE(IsGuidKeyId(id.c_str())) << id;

    CControlUsers* users = new CControlUsers(m_root.c_str());
    users->Load();
    // Digests are taken of the capitals, since the tool stores passwords that way. The first
    // password must have stopped working even with no permission asked for.
    EXPECT_FALSE(users->Validate("Sender", Digest("FIRST-PW").c_str(), 0));
    // The operator was first made with permissions 0, so success here shows that the second call
    // replaced the permissions along with the password.
    EXPECT_TRUE(users->Validate("Sender", Digest("SECOND-PW").c_str(), PERM_ADD_OPERATORS));
    EXPECT_TRUE(users->Validate("admin", Digest("ADMINPW").c_str(), PERM_ADD_OPERATORS));
    users->Release();
}

// The console's login field turns what is typed into capitals, so the tool stores the
// password so: as typed it would never match. Letters of the ANSI code page (1252 here)
// are turned as the field turns them, not only a to z.
TEST_F(ProvisionTest, PasswordsAreStoredAsTheLoginFieldTurnsWhatIsTyped)
{
    // clang-format off
    const struct {
        // What is given to the tool, and the text whose digest must then be accepted.
        const char* typed;
        const char* stored;
    } cases[] = {
        {"pass2",           "PASS2"},
        {"MiXeD-9",         "MIXED-9"},
        {"ALREADY",         "ALREADY"},
        {"caf\xe9",         "CAF\xc9"},  // e acute: E acute
        {"1234 !#%",        "1234 !#%"},
    };
    // clang-format on
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new operator for each case, typist1 to typist5, so that no password set earlier can
        // answer for this one.
        std::string name = "typist" + std::to_string(++n);
        ASSERT_EQ(Tool({"addoperator", name, c.typed, "0"}).exitCode, 0u);
        CControlUsers* users = new CControlUsers(m_root.c_str());
        users->Load();
        EXPECT_TRUE(users->Validate(name.c_str(), Digest(c.stored).c_str(), 0));
        // Left out where typing and storing agree, as for ALREADY, because the same digest has
        // just been required to pass.
        if (strcmp(c.typed, c.stored) != 0)
            EXPECT_FALSE(users->Validate(name.c_str(), Digest(c.typed).c_str(), 0));
        users->Release();
    }
    ProgramRun help = RunTool({"--help"});
    EXPECT_NE(help.output.find("addoperator <password>: stored in capitals"), std::string::npos) << help.output;
}

// settings shows what set wrote beside each default: texts as stored (an empty one as ""),
// numbers the utility may keep as REG_DWORD as their number, "(not set)" for the rest.
TEST_F(ProvisionTest, SettingsShowTheStoredValueBesideTheDefault)
{
    ASSERT_EQ(Tool({"set", "CMPI", "30"}).exitCode, 0u);
    ASSERT_EQ(Tool({"set", "ListenIPs", "127.0.0.1:9000,127.0.0.1:8443"}).exitCode, 0u);
    ASSERT_EQ(Tool({"set", "LogFilePath", ""}).exitCode, 0u);
    RegistryKey settings;
    ASSERT_EQ(settings.Create(HKEY_LOCAL_MACHINE, ListPath(GATEWAY_SETTINGS_SUBKEY).c_str()), ERROR_SUCCESS);
    // Written here directly, because the tool stores text and the listing must also cope with a
    // number kept as REG_DWORD. The value name contains the section and a backslash.
    ASSERT_EQ(settings.SetDword("Gateway\\EnableUserPolicyForTidewell", 1), ERROR_SUCCESS);
    settings.Close();

    ProgramRun listed = Tool({"settings"});
    ASSERT_EQ(listed.exitCode, 0u);
    std::vector<std::string> lines = Lines(listed.output);
    // One line for each setting and one for the heading.
    ASSERT_EQ(lines.size(), (size_t)GS_COUNT + 1) << listed.output;
    EXPECT_EQ(lines[0], "setting\ttype\tdefault\tstored\tkept in");
    // Fields are parted by single tabs, so an empty default shows as two tabs in a row, as for
    // ListenIPs. The stored empty path appears as two quotes, which keeps it apart from a setting
    // that is not set.
    const char* expected[] = {
        "CMPI\tnumber\t60\t30\tregistry",
        "ListenIPs\ttext\t\t127.0.0.1:9000,127.0.0.1:8443\tregistry",
        "LogFilePath\ttext\t\t\"\"\tregistry",
        "EnableUserPolicyForTidewell\tnumber\t0\t1\tregistry",
        "WebPort\ttext\t\t(not set)\tregistry",
        "EnableUserPolicy\tnumber\t0\t(not set)\tregistry",
    };
    // Looks for whole lines wherever they stand, so the order of the settings is left open.
    for (const char* line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << listed.output;
    // brix.ini's settings are listed with their file; what it holds is the build folder's.
    EXPECT_NE(listed.output.find("\nmax_pending_sends\tnumber\t5\t"), std::string::npos) << listed.output;
}

TEST_F(ProvisionTest, SettingsAreTextValuesOfTheGatewaySection)
{
    // The name as given, with or without the section, in any case; the value name written.
    const struct {
        const char* name;
        const char* value;
        // The value name expected in the registry, spelled as the gateway's table has it and not
        // as it was typed: listenips is written as Gateway\ListenIPs.
        const char* written;
        // clang-format off
    } known[] = {
        {"WebPort", "443,8080", "Gateway\\WebPort"},
        {"Gateway\\CMPI", "30", "Gateway\\CMPI"},
        {"listenips", "127.0.0.1:8443", "Gateway\\ListenIPs"},
        {"GATEWAY\\LogFilePath", "C:\\logs", "Gateway\\LogFilePath"},
        {"Gateway\\EnableUserPolicyForTidewell", "0", "Gateway\\EnableUserPolicyForTidewell"},
    };
    // clang-format on
    const std::string settings = ListPath(GATEWAY_SETTINGS_SUBKEY);
    for (const auto& c : known) {
        SCOPED_TRACE(c.name);
        ProgramRun set = Tool({"set", c.name, c.value});
        EXPECT_EQ(set.exitCode, 0u);
        EXPECT_EQ(set.output, "");
        // Text accepts REG_SZ alone, so this also shows that a number such as 30 is stored as
        // text.
        EXPECT_EQ(Text(settings, c.written), c.value);
    }
    EXPECT_FALSE(Exists(settings + "\\Gateway"));  // the backslash belongs to the value name
}

TEST_F(ProvisionTest, SetRefusesWhatTheGatewayDoesNotReadFromTheRegistry)
{
    // Besides unknown names these are a wrong section, the section given twice, an empty section,
    // a section with no setting, and settings that exist but are kept in brix.ini.
    const char* refused[] = {
        "NoSuchSetting",
        "Gateway\\NoSuchSetting",
        "Other\\CMPI",
        "Gateway\\Gateway\\CMPI",
        "\\CMPI",
        "Gateway\\",
        "",
        "max_pending_sends",  // read from brix.ini
        "Gateway\\connection_metering",
    };
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        ProgramRun set = Tool({"set", name, "1"});
        EXPECT_EQ(set.exitCode, 1u);
        // Standard output stays empty on refusal. The reason goes to standard error, which the
        // last run of this test catches as well.
        EXPECT_EQ(set.output, "");
    }
    // A refused name must not even create the settings key, which is why the name has to be
    // checked before anything is opened for writing.
    EXPECT_FALSE(Exists(ListPath(GATEWAY_SETTINGS_SUBKEY)));
    ProgramRun told = RunTool({"-root", m_root, "set", "CMIP", "30"}, ChildOutput::StdoutAndStderr);
    EXPECT_NE(told.output.find("the gateway reads no setting CMIP"), std::string::npos) << told.output;
}

TEST_F(ProvisionTest, HelpListsTheSettingsWithTheirDefaults)
{
    ProgramRun help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    // Position 0 means that the output begins with the usage line.
    EXPECT_EQ(help.output.find("usage: gwprovision"), 0u) << help.output;
    EXPECT_NE(help.output.find("addoperator <permissions>"), std::string::npos);
    for (int id = 0; id < GS_COUNT; ++id) {
        const GatewaySetting& setting = GetGatewaySetting((GatewaySettingId)id);
        // The line feed before and the tab after make this a whole name at the start of a line.
        // Without the tab, EnableUserPolicy would also be found in the longer name that begins
        // with it.
        EXPECT_NE(help.output.find(std::string("\n") + setting.name + "\t"), std::string::npos) << setting.name;
    }
    EXPECT_NE(help.output.find("\nCMPI\tnumber\t60\tregistry\r\n"), std::string::npos);
}

TEST_F(ProvisionTest, ClearRemovesKeysOperatorsAndSettings)
{
    ASSERT_EQ(Tool({"addkey", "CLEARKEY1"}).exitCode, 0u);
    ASSERT_EQ(Tool({"addoperator", "gone", "gonepw", "0"}).exitCode, 0u);
    ASSERT_EQ(Tool({"set", "CMPI", "30"}).exitCode, 0u);
    ProgramRun cleared = Tool({"clear", "--yes"});
    ASSERT_EQ(cleared.exitCode, 0u);
    EXPECT_EQ(cleared.output.find("removed 1 gateway key(s), 1 operator(s) and 1 setting(s) of HKEY_LOCAL_MACHINE\\"),
              0u)
        << cleared.output;
    // The three lists themselves must be gone, not merely emptied.
    EXPECT_FALSE(Exists(ListPath(GATEWAY_KEYS_SUBKEY)));
    EXPECT_FALSE(Exists(ListPath(GATEWAY_USERS_SUBKEY)));
    EXPECT_FALSE(Exists(ListPath(GATEWAY_SETTINGS_SUBKEY)));
    // Clearing a root that holds nothing is a success, so a script may call it without looking
    // first.
    EXPECT_EQ(Tool({"clear", "--yes"}).exitCode, 0u);
}

// Without --yes, clear says what it would remove and removes it only when answered yes.
TEST_F(ProvisionTest, ClearAsksFirst)
{
    ASSERT_EQ(Tool({"addkey", "ASKEDKEY1"}).exitCode, 0u);
    const struct {
        const char* answer;
        // An answer other than yes ends with 4, which differs from the 1 of a usage error, so a
        // caller can tell a declined clear from a wrong call.
        DWORD exitCode;
        bool removed;
        // clang-format off
    } answers[] = {
        {"n",   4, false},
        {"",    4, false},
        {"yes", 0, true},
    };
    // clang-format on
    for (const auto& c : answers) {
        SCOPED_TRACE(c.answer);
        // The last round deletes the whole list and the earlier ones must leave it, so a key is
        // put in before every question.
        ASSERT_EQ(Tool({"addkey", "ASKEDKEY2"}).exitCode, 0u);
        // An empty answer is given as type nul, which ends the input without a line. There is no
        // space before the pipe below, because echo would pass it on as part of the answer.
        std::string input = *c.answer ? std::string("echo ") + c.answer : std::string("type nul");
        ProgramRun asked = RunProgram("cmd /c " + input + "| gwprovision.exe -root \"" + m_root + "\" clear");
        EXPECT_EQ(asked.exitCode, c.exitCode) << asked.output;
        EXPECT_NE(asked.output.find("This removes "), std::string::npos) << asked.output;
        // The text begins after the number of keys, which is left open because keys from declined
        // rounds are still there.
        EXPECT_NE(asked.output.find(" gateway key(s), 0 operator(s) and 0 setting(s) of"), std::string::npos)
            << asked.output;
        EXPECT_NE(asked.output.find("Remove them? [y/N] "), std::string::npos) << asked.output;
        // Holds both ways: the list is gone after yes and still there after the other two.
        EXPECT_EQ(c.removed, !Exists(ListPath(GATEWAY_KEYS_SUBKEY)));
    }
}

TEST_F(ProvisionTest, NumberSettingsTakeDecimalDigitsOnly)
{
    const std::string settings = ListPath(GATEWAY_SETTINGS_SUBKEY);
    // clang-format off
    const struct {
        const char* name;
        const char* value;
        // The text expected in the registry, which can differ from the one given: 0030 is stored
        // as 30.
        const char* written;  // null: refused
    } cases[] = {
        {"CMPI",        "30",         "30"},
        {"CMPI",        "0",          "0"},
        {"CMPI",        "0030",       "30"},  // the gateway would read a leading 0 as octal
        {"CMPI",        "abc",        nullptr},
        {"CMPI",        "",           nullptr},
        {"CMPI",        "0x1F",       nullptr},
        {"CMPI",        "-5",         nullptr},
        {"CMPI",        "12a",        nullptr},
        {"CMPI",        " 12",        nullptr},
        {"LogFileSize", "1234567890", nullptr},
        {"WebPort",     "443,8080",   "443,8080"},  // a text setting
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Each case starts from an empty root. Otherwise a value left by the case before could
        // pass for this one, and the check that a refusal creates no settings key would fail.
        ASSERT_EQ(Tool({"clear", "--yes"}).exitCode, 0u);
        ProgramRun set = RunTool({"-root", m_root, "set", c.name, c.value}, ChildOutput::StdoutAndStderr);
        if (c.written) {
            EXPECT_EQ(set.exitCode, 0u) << set.output;
            EXPECT_EQ(Text(settings, (std::string("Gateway\\") + c.name).c_str()), c.written);
        } else {
            EXPECT_EQ(set.exitCode, 1u);
            // Position 0 requires the message to come first and to name the setting. It is the
            // same for letters, signs, spaces, an empty text and the ten digits given for
            // LogFileSize.
            EXPECT_EQ(set.output.find(std::string("gwprovision: ") + c.name + " is a number: decimal digits only"), 0u)
                << set.output;
            EXPECT_FALSE(Exists(settings));
        }
    }
}

TEST_F(ProvisionTest, ListKeysShowsEachKeysIdAndDescriptionNeverTheKey)
{
    const char described[] = "{3f2504e0-4f89-11d3-9a0c-0305e82c3302}";
    const char plain[] = "{3f2504e0-4f89-11d3-9a0c-0305e82c3303}";
    ASSERT_EQ(Tool({"addkey", "LISTEDKEY01", described, "Branch office"}).exitCode, 0u);
    ASSERT_EQ(Tool({"addkey", "LISTEDKEY02", plain}).exitCode, 0u);
    ProgramRun listed = Tool({"listkeys"});
    EXPECT_EQ(listed.exitCode, 0u);
    std::vector<std::string> lines = Lines(listed.output);
    // Sorted so that the order in which the tool lists the keys does not matter. The two ids
    // differ in their last digit, 2 before 3, which fixes the order compared below.
    std::sort(lines.begin(), lines.end());
    // Two spaces part id and description, and a key without a description is its id alone, with
    // nothing after it.
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(described) + "  Branch office", plain}));
    // The beginning shared by both key texts, so one search covers the two.
    EXPECT_EQ(listed.output.find("LISTEDKEY"), std::string::npos);
}

TEST_F(ProvisionTest, AUsageErrorSaysInOneLineWhatWasWrong)
{
    // clang-format off
    const struct {
        std::vector<std::string> args;
        // The complete first line expected. The usage text must follow on the second line, so the
        // cause is not lost below it.
        const char* said;
    } cases[] = {
        {{},                                   "gwprovision: no command given"},
        {{"nosuch"},                           "gwprovision: there is no command \"nosuch\""},
        {{"set", "CMPI"},                      "gwprovision: set takes <setting> <value>"},
        {{"addkey"},                           "gwprovision: addkey takes <key text> [<id> [<description>]]"},
        {{"listkeys", "extra"},                "gwprovision: listkeys takes no arguments"},
        {{"clear", "--no"},                    "gwprovision: clear takes only --yes, not \"--no\""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-root", m_root});
        ProgramRun run = RunTool(args, ChildOutput::StdoutAndStderr);
        EXPECT_EQ(run.exitCode, 1u);
        std::vector<std::string> lines = Lines(run.output);
        // Fatal, because the checks below index the first two lines.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.said);
        EXPECT_EQ(lines[1].find("usage: gwprovision"), 0u) << lines[1];
    }
    // The reload is aimed at a running gateway and not at a registry root, so a root given with it
    // is an error and is not ignored.
    ProgramRun root = RunTool({"-root", m_root, "reload"}, ChildOutput::StdoutAndStderr);
    EXPECT_EQ(Lines(root.output).at(0), "gwprovision: reload takes no -root");
}

// Bad lengths and ids for keys, then for operators a name of 2 characters, passwords of 2 and of
// 17, and permissions that are no number. An unknown command and no command at all must end the
// same way: exit code 1 and nothing on standard output.
TEST_F(ProvisionTest, RefusesWhatTheGatewayCouldNotUse)
{
    // clang-format off
    const std::vector<std::vector<std::string>> refused = {
        {"addkey", "SHORT77"},
        {"addkey", "SIXTEEN161616161"},
        {"addkey", "GOODKEY88", "..\\x"},
        {"addkey", "GOODKEY88", "a\\b"},
        {"addoperator", "ab", "password", "0"},
        {"addoperator", "name", "pw", "0"},
        {"addoperator", "name", "0123456789abcdefg", "0"},
        {"addoperator", "name", "password", "all"},
        {"unknown"},
        {},
    };
    // clang-format on
    for (const auto& args : refused) {
        // The label has to allow for an empty argument list and for a command standing alone, as
        // both are among the cases.
        SCOPED_TRACE(args.empty() ? std::string("(none)") : args[0] + " " + (args.size() > 1 ? args[1] : ""));
        ProgramRun result = Tool(args);
        EXPECT_EQ(result.exitCode, 1u);
        EXPECT_EQ(result.output, "");
    }
    // Checked once after all cases: a single refused call that had created a list or an entry
    // would show here.
    EXPECT_FALSE(Exists(ListPath(GATEWAY_KEYS_SUBKEY)));
    EXPECT_FALSE(Exists(ListPath(GATEWAY_USERS_SUBKEY)));
    EXPECT_FALSE(Exists(m_root + "\\x"));
}

// A gateway loads its keys at its start; "gwprovision reload" makes it load them again.
// The gateway's instance name reaches the tool through the environment it inherits.
using ProvisionReloadTest = RelayFixture;

TEST_F(ProvisionReloadTest, AKeyAddedWhileTheGatewayRunsCountsAfterTheReload)
{
    // The gateway is already running and loaded its keys at its start, so this key is in the
    // registry but not yet in the gateway's list.
    TestKey added = AddKey();
    PeerPtr refused = NewPeer();
    // Sends the same fields and key as the last line of the test, so that the reload is the one
    // thing that differs between refusal and success.
    refused->SendPost(OpenBody({"CLIENT_NAME=ADDED-KEY", "CLIENT_ADDR=10.1.2.3"}, &added));
    EXPECT_EQ("-1", refused->Expect("OPEN_REPLY").Field("RESULT")) << "loaded before the reload";

    // Declared outside the block so that the result can be checked after the lock has been given
    // up.
    ProgramRun reload;
    {
        // The reload reads the shared listen settings too: this gateway's, until it is done.
        NamedLock settingsLock(GATEHUB_SETTINGS_LOCK);
        // Declared after the lock and therefore destroyed before it, which keeps the lock held for
        // as long as the saved settings are in use.
        SavedSettings saved;
        saved.Set("Gateway\\ListenMode", "1");
        // Gives the gateway its own port again, so that it goes on listening where this test's
        // clients connect.
        saved.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_port));
        reload = RunTool({"reload"});
    }
    EXPECT_EQ(reload.exitCode, 0u);
    EXPECT_EQ(reload.output, "reloaded\r\n");
    // The same key must now open a client without a restart of the gateway.
    OpenClient({"CLIENT_NAME=ADDED-KEY", "CLIENT_ADDR=10.1.2.3"}, &added);
}

TEST(ProvisionReload, WithoutARunningGatewaySaysSo)
{
    // The process id makes this a name that no running gateway is expected to have. The tool, as a
    // child process, inherits it.
    SetEnvironmentVariableA("GATEHUB_INSTANCE", ("gwprovision-none-" + std::to_string(GetCurrentProcessId())).c_str());
    ProgramRun reload = RunTool({"reload"}, ChildOutput::StdoutAndStderr);
    // Passing NULL removes the variable, so tests run later in this process do not look for the
    // made-up instance.
    SetEnvironmentVariableA("GATEHUB_INSTANCE", NULL);
    // Exit code 3 stands for no gateway to reload, apart from 1 for a usage error and 4 for a
    // declined clear.
    EXPECT_EQ(reload.exitCode, 3u);
    EXPECT_NE(reload.output.find("no running gateway"), std::string::npos) << reload.output;
}

}  // namespace
