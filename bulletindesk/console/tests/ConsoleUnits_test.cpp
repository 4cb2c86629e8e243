// The console's pieces without windows: the MessageFlags word built from the main dialog's
// options, the departments read from FindClientsQuery's text, and the server list through
// its settings file.
#include <gtest/gtest.h>

#include <windows.h>

#include "MessageItem.h"
#include "RecipientsDlg.h"
#include "ServerEditDlg.h"
#include "ServerListFile.h"

namespace {

// Checks the console's small conversions on fixed tables of cases, then its server list by writing
// and reading a real settings file, with no dialog opened. The table tests use non-fatal checks
// that print the failing case, so one wrong row does not hide the others. The settings tests share
// a fixture that gives each test its own file and builds numbered lists. They save a list, in some
// tests change single stored values behind its back, then load or read the file and compare.
struct FlagsCase {
    const char* name;
    MessageOptions options;
    uint32_t flags;
};

// The first two rows expect plain numbers, so they fail if a flag constant changes its value,
// while the symbolic rows would follow the change. 0x504 is technical 0x400, sound 0x100 and
// closing with acknowledge 0x04.
TEST(MessageFlagsTest, OptionsGiveTheirWord)
{
    // severity, sound, always visible, timer, auto close, acknowledge any time
    const FlagsCase cases[] = {
        {"technical, sound, timer closing with acknowledge", {3, true, false, true, true, true}, 0x504},
        {"message, nothing else", {4, false, false, false, false, false}, 0x40},
        {"timer viewed only", {1, false, false, true, false, false}, MF_CRITICAL | MF_TIMER_VIEW},
        {"timer closing, no acknowledge", {2, false, true, true, true, false}, MF_ALERT | MF_ALWAYS_VISIBLE | MF_TIMER_CLOSE},
        {"acknowledge box alone counts for nothing without the timer", {5, false, false, false, true, true}, MF_NEWS},
        {"position outside 1 to 4 is news", {0, false, false, false, false, false}, MF_NEWS},
        {"position 9 is news", {9, false, false, false, false, false}, MF_NEWS},
    };
    for (const FlagsCase& c : cases)
        EXPECT_EQ(c.flags, BuildMessageFlags(c.options)) << c.name;
}

TEST(MessageFlagsTest, ReadersTakeTheFirstSeverityInOrder)
{
    // With several severity bits set the lowest position wins: critical is 1 and news is 5, so the
    // answer is 1.
    EXPECT_EQ(1, SeverityPositionOfFlags(MF_CRITICAL | MF_NEWS));
    EXPECT_EQ(3, SeverityPositionOfFlags(MF_TECHNICAL | MF_MESSAGE));
    EXPECT_EQ(5, SeverityPositionOfFlags(MF_NEWS | MF_SOUND));
    // Without a severity bit the reader gives 0, not the news position that BuildMessageFlags
    // falls back to for an unknown position.
    EXPECT_EQ(0, SeverityPositionOfFlags(MF_SOUND | MF_IMMEDIATE));
    for (int position = 1; position <= SEVERITY_COUNT; ++position)
        EXPECT_EQ(position, SeverityPositionOfFlags(SeverityFlagOfPosition(position)));
}

// Splitting at the last bar lets a name contain bars: "R|D|2" is department "R|D" with 2. Lines
// without a bar or with a count of zero or less are dropped, an empty name is kept, and CR, LF or
// both end a line.
TEST(DepartmentLinesTest, LinesSplitAtTheirLastBar)
{
    typedef std::vector<std::pair<std::string, int>> Departments;
    const struct {
        const char* text;
        Departments expected;
    } cases[] = {
        {"", {}},
        {"Sales|3\r\nSupport|1\r\n", {{"Sales", 3}, {"Support", 1}}},
        {"|5\r\n", {{"", 5}}},
        {"Empty|0\r\nNegative|-2\r\nNoBar\r\nLast|7", {{"Last", 7}}},
        {"R|D|2\r\n", {{"R|D", 2}}},
        {"Lf only|4\nCr only|6\r", {{"Lf only", 4}, {"Cr only", 6}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ParseDepartmentLines(c.text)) << c.text;
}

// What follows the first colon is the port, unchecked: "host:1:2" gives "1:2". Without a colon the
// port is 443, even for an empty address.
TEST(ServerAddressTest, AddressSplitsAtItsFirstColon)
{
    const struct {
        const char* address;
        const char* host;
        const char* port;
    } cases[] = {
        {"gw.example:8443", "gw.example", "8443"},
        {"gw.example", "gw.example", "443"},
        {"host:1:2", "host", "1:2"},
        {"", "", "443"},
    };
    for (const auto& c : cases) {
        std::string host, port;
        SplitServerAddress(c.address, &host, &port);
        EXPECT_EQ(c.host, host) << c.address;
        EXPECT_EQ(c.port, port) << c.address;
    }
}

// A settings file of the test's own in the Windows directory, removed before and after.
class ServerListFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        kFile = std::string("ConsoleUnit-") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        // A run that was cut short never reached TearDown, so its file could still be there.
        DeleteFileA(SettingsFilePath(kFile).c_str());
    }
    void TearDown() override { DeleteFileA(SettingsFilePath(kFile).c_str()); }

    // Ids start at 1 but names, addresses and keys at 0: the first entry has id 1, "gw0" and
    // "key0".
    static ServerList Numbered(int count)
    {
        ServerList servers;
        for (int i = 0; i < count; ++i)
            servers.push_back(CServerEntry(i + 1, "gw" + std::to_string(i), "10.0.0." + std::to_string(i) + ":443",
                                           "key" + std::to_string(i)));
        return servers;
    }

    std::string kFile;
};

TEST_F(ServerListFileTest, MissingFileIsAnEmptyList)
{
    // The list starts filled, so the test shows that loading from a missing file clears it.
    ServerList servers = Numbered(2);
    EXPECT_EQ(0, LoadServerListFile(kFile, &servers));
    EXPECT_TRUE(servers.empty());
}

TEST_F(ServerListFileTest, EntriesSurviveSaveAndLoadWithoutTheirLogin)
{
    ServerList servers = Numbered(3);
    servers[0].m_key = std::string(127, 'K');
    servers[1].m_key = "";
    // This state and the login below are set so that the load can be seen to come back without
    // them.
    servers[2].m_validated = SERVER_VALID;
    servers[2].m_operatorName = "clerk";
    servers[2].m_password = "Secret7";
    SaveServerListFile(kFile, servers);

    // The key is stored scrambled, the login not at all.
    std::string scrambled = ReadSetting(kFile, "Servers", "Key_0", "");
    // Each of the 127 key characters takes two stored ones, giving 254.
    EXPECT_EQ(254u, scrambled.size());
    EXPECT_EQ(std::string::npos, scrambled.find("KKK"));
    char whole[4096] = "";
    GetPrivateProfileSectionA("Servers", whole, sizeof whole, kFile.c_str());
    // The section arrives as strings that each end in a null, with an empty string after the last.
    for (const char* p = whole; *p; p += strlen(p) + 1) {
        EXPECT_EQ(nullptr, strstr(p, "clerk")) << p;
        EXPECT_EQ(nullptr, strstr(p, "Secret7")) << p;
    }

    ServerList loaded;
    // The sizes are asserted because the loop below indexes three loaded entries.
    ASSERT_EQ(3, LoadServerListFile(kFile, &loaded));
    ASSERT_EQ(3u, loaded.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i + 1, loaded[i].m_id);
        EXPECT_EQ(servers[i].m_name, loaded[i].m_name);
        EXPECT_EQ(servers[i].m_address, loaded[i].m_address);
        EXPECT_EQ(servers[i].m_key, loaded[i].m_key);
        EXPECT_EQ(SERVER_NOT_VERIFIED, loaded[i].m_validated);
        EXPECT_EQ("", loaded[i].m_operatorName);
        EXPECT_EQ("", loaded[i].m_password);
    }
}

TEST_F(ServerListFileTest, CountAboveTwentyLoadsTwentyAndSavesTwenty)
{
    ServerList servers = Numbered(20);
    SaveServerListFile(kFile, servers);
    for (int i = 20; i < 25; ++i) {
        std::string n = std::to_string(i);
        WriteSetting(kFile, "Servers", ("Name_" + n).c_str(), "extra" + n);
        WriteSetting(kFile, "Servers", ("Address_" + n).c_str(), "10.1.1.1:1");
    }
    // The save wrote a count of 20, so it is raised by hand to make the load meet 25.
    WriteSettingInt(kFile, "Servers", "Count", 25);
    ServerList loaded;
    EXPECT_EQ(20, LoadServerListFile(kFile, &loaded));
    EXPECT_EQ(20u, loaded.size());
    // The list in memory never held entries 20 to 24, yet this save has to clear them from the
    // file.
    SaveServerListFile(kFile, loaded);
    EXPECT_EQ(20, ReadSettingInt(kFile, "Servers", "Count", 0));
    // What lay beyond the saved count is gone from the file.
    EXPECT_EQ("", ReadSetting(kFile, "Servers", "Name_24", ""));
}

TEST_F(ServerListFileTest, EmptyAddressEndsTheLoadButTheCountIsReturned)
{
    SaveServerListFile(kFile, Numbered(3));
    WriteSetting(kFile, "Servers", "Address_1", "");
    ServerList loaded;
    // The result is the stored count, not the number loaded. Loading stops at index 1, so the
    // intact third entry is left out too, and callers must go by the list's size.
    EXPECT_EQ(3, LoadServerListFile(kFile, &loaded));
    ASSERT_EQ(1u, loaded.size());
    EXPECT_EQ("gw0", loaded[0].m_name);
}

TEST_F(ServerListFileTest, ShorterListRemovesTheEntriesBeyondIt)
{
    SaveServerListFile(kFile, Numbered(4));
    SaveServerListFile(kFile, Numbered(2));
    EXPECT_EQ(2, ReadSettingInt(kFile, "Servers", "Count", 0));
    // Going from four entries to two must remove indexes 2 and 3. The empty default makes a
    // missing value read as "".
    for (const char* key : {"Name_2", "Address_2", "Key_2", "Name_3", "Address_3", "Key_3"})
        EXPECT_EQ("", ReadSetting(kFile, "Servers", key, "")) << key;
    EXPECT_EQ("gw1", ReadSetting(kFile, "Servers", "Name_1", ""));
}

}  // namespace
