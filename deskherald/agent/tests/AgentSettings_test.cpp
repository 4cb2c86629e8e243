// config.dat with its policy overrides: which place wins, what a start-up reads, how
// departments are joined, how the file is made, and the security identifier's text.
#include "AgentSettings.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "Handles.h"
#include "Labelpack.h"
#include "RegKey.h"
#include "SharedSecurity.h"
#include "TempFolder.h"

namespace {

// The settings with the user's policy key below HKEY_CURRENT_USER, so that a test sets it
// without a logged-on user's hive.
class TestSettings : public CAgentSettings {
protected:
    // Replaces just the opening of the user's key; the order of places and the reading stay those
    // of CAgentSettings. False when the key is missing, which is the case until a test sets a user
    // policy.
    bool OpenUserPolicyKey(REGSAM access, const char* path, RegistryKey& key) override
    {
        return key.Open(HKEY_CURRENT_USER, path, access) == ERROR_SUCCESS;
    }
};

// Gives each test its own config file and its own policy key, at the same path below both the
// user's and the machine's root. The file does not exist until a test writes it.
class AgentSettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The counter keeps tests of one process apart and the process id keeps processes apart:
        // process 4120 uses "4120-1", then "4120-2".
        static int s_count;
        m_ownKey = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++s_count);
        m_policyPath = "SOFTWARE\\Policies\\ZorbAgentTest\\" + m_ownKey + "\\Agent";
        ASSERT_TRUE(m_settings.SetFile(ConfigPath().c_str()));
        m_settings.SetPolicyPath(m_policyPath);
    }

    // Also called in the middle of tests to clear the policies of both roots. A root without the
    // key is passed over, so it can run before anything was set.
    void TearDown() override
    {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegistryKey policies;
            // Only this test's own key: other tests run beside it.
            if (policies.Open(root, "SOFTWARE\\Policies\\ZorbAgentTest", KEY_ALL_ACCESS) == ERROR_SUCCESS)
                policies.DeleteTree(m_ownKey.c_str());
        }
    }

    std::string ConfigPath() const { return m_folder.File("config.dat"); }
    void WriteConfig(const std::string& text) { ASSERT_TRUE(m_folder.Write("config.dat", text)); }
    // Null root: the user's policy.
    void SetPolicy(HKEY root, const char* name, const std::string& value)
    {
        // The name carries its section, as in "Gateway\gatewayip". A failed assertion here leaves
        // this helper, not the test that called it.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegistryKey::SetStringAt(root ? root : HKEY_CURRENT_USER, m_policyPath.c_str(), name, value.c_str()));
    }

    TempFolder m_folder{"agentsettings"};
    std::string m_ownKey;
    std::string m_policyPath;
    TestSettings m_settings;
};

// Each case sets up to three places and asks either all of them or a single one. Asking one place
// must not fall through to another, which the last four cases check with values present elsewhere.
TEST_F(AgentSettingsTest, UserPolicyWinsOverMachinePolicyWhichWinsOverTheFile)
{
    struct Case {
        const char* user;  // null: not set
        const char* machine;
        const char* file;
        int source;
        bool found;
        const char* expected;
        int fromPolicy;
    };
    // clang-format off
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.2", "10.0.0.3", SETTINGS_SOURCE_ALL, true, "10.0.0.1", 1},
        {nullptr, "10.0.0.2", "10.0.0.3", SETTINGS_SOURCE_ALL, true, "10.0.0.2", 1},
        {nullptr, nullptr, "10.0.0.3", SETTINGS_SOURCE_ALL, true, "10.0.0.3", 0},
        {nullptr, "", "10.0.0.3", SETTINGS_SOURCE_ALL, true, "", 1},         // an empty policy value counts
        {"", "10.0.0.2", nullptr, SETTINGS_SOURCE_ALL, true, "", 1},
        {nullptr, nullptr, "", SETTINGS_SOURCE_ALL, false, "", 0},           // an empty file value does not
        {nullptr, nullptr, nullptr, SETTINGS_SOURCE_ALL, false, "", 0},
        {"10.0.0.1", "10.0.0.2", "10.0.0.3", SETTINGS_SOURCE_USER_POLICY, true, "10.0.0.1", 1},
        {"10.0.0.1", "10.0.0.2", "10.0.0.3", SETTINGS_SOURCE_MACHINE_POLICY, true, "10.0.0.2", 1},
        {"10.0.0.1", "10.0.0.2", "10.0.0.3", SETTINGS_SOURCE_FILE, true, "10.0.0.3", 0},
        {nullptr, "10.0.0.2", "10.0.0.3", SETTINGS_SOURCE_USER_POLICY, false, "", 0},
        {"10.0.0.1", nullptr, "10.0.0.3", SETTINGS_SOURCE_MACHINE_POLICY, false, "", 0},
        {"10.0.0.1", "10.0.0.2", nullptr, SETTINGS_SOURCE_FILE, false, "", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.user ? c.user : "-") << " / " << (c.machine ? c.machine : "-") << " / "
                                        << (c.file ? c.file : "-") << " source " << c.source);
        // Removes what the case before set, so that a null really means no policy value.
        TearDown();
        if (c.user)
            SetPolicy(NULL, "Gateway\\gatewayip", c.user);
        if (c.machine)
            SetPolicy(HKEY_LOCAL_MACHINE, "Gateway\\gatewayip", c.machine);
        // A null file value gives an empty file, while an empty one gives a "gatewayip=" line with
        // nothing after it; both count as not found.
        WriteConfig(c.file ? std::string("[gateway]\r\ngatewayip=") + c.file + "\r\n" : "");
        // Starts as other text so that a miss must empty it.
        char value[64] = "junk";
        DWORD size = sizeof value;
        // Neither 0 nor 1, so a call that left it unset would fail the check.
        int fromPolicy = -1;
        EXPECT_EQ(c.found, m_settings.GetValue("gatewayip", value, &size, nullptr, &fromPolicy, c.source));
        EXPECT_STREQ(c.expected, value);
        EXPECT_EQ(strlen(c.expected), size);
        EXPECT_EQ(c.fromPolicy, fromPolicy);
    }
}

TEST_F(AgentSettingsTest, SectionNamesTheValueInBothPlacesAndPoliciesNeedAPath)
{
    // The same name stands in two sections with different values, so 1000 proves that the section
    // asked for was read and not the gateway's 9.
    WriteConfig("[agent]\r\nport=1000\r\n[gateway]\r\nport=9\r\n");
    SetPolicy(HKEY_LOCAL_MACHINE, "agent\\UpdateInterval", "5");
    char value[64];
    DWORD size = sizeof value;
    EXPECT_TRUE(m_settings.GetValue("port", value, &size, "agent"));
    // The size was overwritten with the length 4 by the call above; it has to be set back to the
    // buffer's size before each further read.
    EXPECT_STREQ("1000", value);
    size = sizeof value;
    EXPECT_TRUE(m_settings.GetValue("UpdateInterval", value, &size, "agent"));
    EXPECT_STREQ("5", value);

    // UpdateInterval is not in the file, so without a policy path no place is left to supply it.
    m_settings.SetPolicyPath("");
    size = sizeof value;
    EXPECT_FALSE(m_settings.GetValue("UpdateInterval", value, &size, "agent")) << "no path: no policy";
    // Never given a file: reading fails with a size of 0 and writing fails too.
    CAgentSettings unusable;
    size = sizeof value;
    EXPECT_FALSE(unusable.ReadFileValue("port", value, &size, "agent"));
    EXPECT_EQ(0u, size);
    EXPECT_FALSE(unusable.WriteFileValue("port", "1"));
    // MAX_PATH counts the terminator, so a path of that many characters is already one too long.
    EXPECT_FALSE(unusable.SetFile(std::string(MAX_PATH, 'a').c_str()));
}

TEST_F(AgentSettingsTest, AValueTooLongForTheBufferIsPassedOverInPoliciesAndCutFromTheFile)
{
    // With 8 bytes the user's value does not fit and the machine's "short" needs 6, so the search
    // goes on by one place and stops before the file.
    SetPolicy(NULL, "Gateway\\gatewayip", "a-name-longer-than-eight");
    SetPolicy(HKEY_LOCAL_MACHINE, "Gateway\\gatewayip", "short");
    WriteConfig("[gateway]\r\ngatewayip=another-long-name\r\nsecondgw=far-too-long-for-it\r\n");
    char value[8];
    DWORD size = sizeof value;
    EXPECT_TRUE(m_settings.GetValue("gatewayip", value, &size));
    EXPECT_STREQ("short", value);

    char small[8];
    // Filled with a letter so that the terminator at the end must come from the call.
    memset(small, 'x', sizeof small);
    size = sizeof small;
    EXPECT_TRUE(m_settings.GetValue("secondgw", small, &size));
    EXPECT_EQ('\0', small[sizeof small - 1]) << "the text ends inside the buffer";
    // From the file the text is cut instead: 7 characters and the terminator fill the 8 bytes, and
    // the size tells the cut length.
    EXPECT_STREQ("far-too", small);
    EXPECT_EQ(7u, size);
}

TEST_F(AgentSettingsTest, APolicyValueCountsOnlyAsAStringWithData)
{
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, m_policyPath.c_str()));
    // A string of zero bytes, without even a terminator, is passed over. An empty text set through
    // SetPolicy counts as a value and wins, as the precedence cases show.
    key.SetValue("Gateway\\gatewayip", REG_SZ, "", 0);
    // A number is not turned into the text "7"; its type alone rules it out.
    key.SetDword("Gateway\\secondgw", 7);
    WriteConfig("[gateway]\r\ngatewayip=from-file\r\nsecondgw=second-from-file\r\n");
    char value[64];
    DWORD size = sizeof value;
    EXPECT_TRUE(m_settings.GetValue("gatewayip", value, &size));
    EXPECT_STREQ("from-file", value) << "no data: the next place";
    size = sizeof value;
    EXPECT_TRUE(m_settings.GetValue("secondgw", value, &size));
    EXPECT_STREQ("second-from-file", value) << "not a string: the next place";
}

TEST_F(AgentSettingsTest, StartUpReadsEveryValueWithItsDefaultAndLimits)
{
    // No file has been written yet, so what comes back here are the defaults.
    AgentStartSettings defaults = ReadStartSettings(m_settings);
    EXPECT_EQ("", defaults.primaryAddress);
    EXPECT_FALSE(defaults.hasSecondary);
    EXPECT_EQ(443, defaults.primaryPort);
    EXPECT_EQ(443, defaults.secondaryPort);
    EXPECT_FALSE(defaults.hasDepartment);
    EXPECT_EQ(54328, defaults.statusPort);
    EXPECT_EQ(60, defaults.updateInterval);

    char computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &length));
    // Each value is bent in its own way: a letter after the digits, no digits at all, blanks
    // around a variable, a number beyond 16 bits and a zero.
    WriteConfig("[gateway]\r\ngatewaykey=SCRAMBLED\r\ngatewayip=gw.example\r\ngatewayport=8443x\r\n"
                "secondgw=backup.example\r\nsecondport=abc\r\nDepartment= %COMPUTERNAME% \r\n"
                "[agent]\r\nport=70000\r\nUpdateInterval=0\r\n");
    AgentStartSettings start = ReadStartSettings(m_settings);
    EXPECT_EQ("SCRAMBLED", start.key) << "handed on as written";
    EXPECT_EQ("gw.example", start.primaryAddress);
    EXPECT_EQ(8443, start.primaryPort) << "leading digits";
    EXPECT_TRUE(start.hasSecondary);
    EXPECT_EQ("backup.example", start.secondaryAddress);
    // The default of 443 stands in for a missing value, not for one that cannot be read as a
    // number.
    EXPECT_EQ(0, start.secondaryPort) << "no leading digit";
    EXPECT_TRUE(start.hasDepartment);
    EXPECT_EQ(computer, start.department) << "expanded, then trimmed";
    // 70000 less 65536 leaves 4464.
    EXPECT_EQ(4464, start.statusPort) << "the low 16 bits of 70000";
    // Zero is kept as given and not replaced by the default of 60.
    EXPECT_EQ(0, start.updateInterval);
}

TEST(SettingNumberTest, LeadingDigitsLow16Bits)
{
    struct Case {
        const char* text;
        uint16_t expected;
    };
    // Reading stops at the first character that is not a digit, so "12ab" gives 12. A leading
    // blank is not skipped, which makes " 7" give 0, and 65536 wraps round to 0.
    const Case cases[] = {{"443", 443}, {"70000", 4464}, {"65535", 65535}, {"65536", 0},
                          {"12ab", 12}, {"ab12", 0},     {"", 0},          {" 7", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ReadSettingNumber(c.text)) << c.text;
}

TEST_F(AgentSettingsTest, DepartmentsJoinUserPolicyMachinePolicyAndFileInThatOrder)
{
    SetEnvironmentVariableA("AGENT_TEST_DEPT", "Sales");
    // Blanks stand outside the variable, so the joined text shows that the value was both expanded
    // and trimmed.
    SetPolicy(NULL, "Gateway\\Department", "  %AGENT_TEST_DEPT% ");
    WriteConfig("[gateway]\r\nDepartment=Finance\r\n");
    char joined[512];
    EXPECT_TRUE(m_settings.ReadDepartments(joined, sizeof joined));
    EXPECT_STREQ("Sales,Finance", joined);

    // A value of blanks is trimmed to nothing and must not leave an empty entry, as in
    // "Sales,,Finance".
    SetPolicy(HKEY_LOCAL_MACHINE, "Gateway\\Department", "   ");
    EXPECT_TRUE(m_settings.ReadDepartments(joined, sizeof joined));
    EXPECT_STREQ("Sales,Finance", joined) << "a blank value adds nothing";

    // Six bytes hold "Sales" and its terminator exactly. What no longer fits is left out, and the
    // call still succeeds.
    char cut[6];
    EXPECT_TRUE(m_settings.ReadDepartments(cut, sizeof cut));
    EXPECT_STREQ("Sales", cut);

    // With both policies cleared and the file empty there is no department: the call fails and
    // empties the buffer, which still held the earlier list.
    TearDown();
    WriteConfig("");
    EXPECT_FALSE(m_settings.ReadDepartments(joined, sizeof joined));
    EXPECT_STREQ("", joined);
}

// The file's access list in its text form, or an empty text when it cannot be read. The list
// points into the descriptor, so freeing the descriptor frees both; the converted text is a
// separate allocation.
std::string FileDaclText(const std::string& path)
{
    PSECURITY_DESCRIPTOR descriptor = NULL;
    PACL dacl = NULL;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &dacl, NULL,
                              &descriptor) != ERROR_SUCCESS)
        return "";
    char* text = NULL;
    std::string sddl;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, NULL)) {
        sddl = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return sddl;
}

TEST_F(AgentSettingsTest, WritingMakesTheFileForSystemAndAdministratorsOnly)
{
    // The set-up gave a path but made no file, so this first write has to create it; the second
    // adds another section and must keep the first value.
    ASSERT_TRUE(m_settings.WriteFileValue("gatewayip", "10.1.2.3"));
    ASSERT_TRUE(m_settings.WriteFileValue("port", "54000", "agent"));
    char value[64];
    DWORD size = sizeof value;
    EXPECT_TRUE(m_settings.ReadFileValue("gatewayip", value, &size));
    EXPECT_STREQ("10.1.2.3", value);
    EXPECT_EQ(8u, size);
    size = sizeof value;
    EXPECT_TRUE(m_settings.ReadFileValue("port", value, &size, "agent"));
    EXPECT_STREQ("54000", value);

    std::string sddl = FileDaclText(ConfigPath());
    // Wine keeps an access list on a file only where its file system stores one.
    std::string probe = m_folder.File("probe");
    // A file made directly with the shared security shows whether this file system stores access
    // lists. If the administrators' entry does not come back from it, the list of config.dat
    // proves nothing and the rest is skipped, after the values were checked.
    CloseHandle(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, SharedObjectSecurity(), CREATE_NEW, 0, NULL));
    if (FileDaclText(probe).find(";;;BA)") == std::string::npos)
        GTEST_SKIP() << "no access lists on files here: " << sddl;
    // An entry ends with the account it is for: SY is the system, BA the administrators, WD
    // everyone and BU the ordinary users. The first two must be there and the last two must not.
    EXPECT_NE(std::string::npos, sddl.find(";;;SY)")) << sddl;
    EXPECT_NE(std::string::npos, sddl.find(";;;BA)")) << sddl;
    EXPECT_EQ(std::string::npos, sddl.find(";;;WD)")) << sddl;
    EXPECT_EQ(std::string::npos, sddl.find(";;;BU)")) << sddl;
}

TEST(AgentSettingsOpenTest, PolicyPathComesFromTheCompanyAndProductNames)
{
    CAgentSettings settings;
    // Open sets the file and the policy path in one call, where the other tests give them
    // separately.
    EXPECT_TRUE(settings.Open("C:\\agent\\config.dat"));
    EXPECT_EQ("SOFTWARE\\Policies\\Halvorn\\Tidewell\\Agent", settings.GetPolicyPath());
    EXPECT_EQ("C:\\agent\\config.dat", settings.GetFilePath());
}

TEST(AgentSettingsUserPolicyTest, TheUserPolicyIsReadBelowTheUsersHive)
{
    // Under Wine the logged-on user's token is this process's own.
    KernelHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()));
    // Holds the TOKEN_USER and the identifier it points to, which Windows stores in the same
    // buffer.
    BYTE user[256];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
    char sid[128];
    ASSERT_TRUE(SidToString(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, sid, sizeof sid));
    std::string path = std::string(sid) + "\\SOFTWARE\\Policies\\ZorbAgentUserTest" +
                       std::to_string(GetCurrentProcessId()) + "\\Agent";
    RegistryKey key;
    // Without a loaded hive for this user there is nowhere to put the policy, so the test is
    // skipped and not failed.
    if (key.Create(HKEY_USERS, path.c_str()) != ERROR_SUCCESS)
        GTEST_SKIP() << "no hive for " << sid;
    key.SetString("Gateway\\gatewayip", "from-user");
    key.Close();

    // The plain class, not TestSettings, so its own way of finding the user's key is what runs
    // here.
    CAgentSettings settings;
    settings.SetFile("C:\\nowhere\\config.dat");
    // Cuts off the identifier and its backslash, leaving the path from "SOFTWARE" on: the settings
    // have to find the user's part themselves.
    settings.SetPolicyPath(path.substr(path.find('\\') + 1));
    char value[64];
    DWORD length = sizeof value;
    int fromPolicy = 0;
    // Asks the user policy alone, so neither the machine's policy nor the file could supply the
    // value.
    bool found = settings.GetValue("gatewayip", value, &length, nullptr, &fromPolicy, SETTINGS_SOURCE_USER_POLICY);
    // The key lies in the user's real hive, so it is removed before the results are checked.
    RegistryKey policies;
    if (policies.Open(HKEY_USERS, (std::string(sid) + "\\SOFTWARE\\Policies").c_str(), KEY_ALL_ACCESS) == ERROR_SUCCESS)
        policies.DeleteTree(("ZorbAgentUserTest" + std::to_string(GetCurrentProcessId())).c_str());
    EXPECT_TRUE(found);
    EXPECT_STREQ("from-user", value);
    EXPECT_EQ(1, fromPolicy);
}

TEST(SidToStringTest, RevisionAuthorityAndSubAuthorities)
{
    struct Case {
        BYTE authority[6];
        BYTE count;
        // Entries not given are zero; the count decides how many of them become part of the
        // identifier.
        DWORD subs[5];
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 5}, 1, {18}, "S-1-5-18"},
        {{0, 0, 0, 0, 0, 5}, 2, {32, 544}, "S-1-5-32-544"},
        {{0, 0, 0, 0, 0, 5}, 5, {21, 1004336348, 1177238915, 682003330, 1000}, "S-1-5-21-1004336348-1177238915-682003330-1000"},
        {{0, 0, 0, 0, 0, 1}, 1, {0}, "S-1-1-0"},
        {{0, 0, 0x12, 0x34, 0x56, 0x78}, 1, {7}, "S-1-305419896-7"},   // low four bytes in decimal
        {{0, 1, 0, 0, 0, 2}, 1, {3}, "S-1-0x000100000002-3"},          // a top byte set: hexadecimal
        {{0xAB, 0, 0, 0, 0, 0}, 0, {}, "S-1-0xab0000000000"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SID_IDENTIFIER_AUTHORITY authority;
        memcpy(authority.Value, c.authority, 6);
        PSID sid = NULL;
        // The call takes eight sub-authorities whatever the count, hence the three zeros after the
        // five of the case.
        ASSERT_TRUE(AllocateAndInitializeSid(&authority, c.count, c.subs[0], c.subs[1], c.subs[2], c.subs[3], c.subs[4],
                                             0, 0, 0, &sid));
        char text[128];
        EXPECT_TRUE(SidToString(sid, text, sizeof text));
        EXPECT_STREQ(c.expected, text);
        // The shortest text here, "S-1-1-0", needs 8 bytes with its terminator, so 6 are too few
        // in each case and the call must fail.
        char small[6];
        EXPECT_FALSE(SidToString(sid, small, sizeof small)) << "too small a buffer";
        FreeSid(sid);
    }
}

TEST(TrimTest, BlanksGoFromBothEnds)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {{"  Sales  ", "Sales"}, {"\tA B\r\n", "A B"}, {"", ""}, {"   ", ""}, {"x", "x"}};
    for (const Case& c : cases) {
        char text[32];
        // Trim changes the text in place, so it gets a writable copy of the literal.
        lstrcpynA(text, c.text, sizeof text);
        // The return value is the length left: 3 for "A B", whose inner blank stays, and 0 for a
        // text of blanks.
        EXPECT_EQ((int)strlen(c.expected), Trim(text));
        EXPECT_STREQ(c.expected, text);
    }
}

}  // namespace
