// The utility's parts without its window: how it reads and writes settings, the Gsk and
// Control Users lists, the command line, and the firewall step's choice of programs.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "Firewall.h"
#include "SetupMain.h"
#include "SetupRegistry.h"
#include "SetupTestRoot.h"
#include "keydigest.h"

namespace {

TEST(SetupRegistryTest, IntegersAreReadFromTextOrDwordAndWrittenAsDecimalText)
{
    SetupTestRoot root;
    struct Case {
        const char* stored;  // null: a DWORD of 60; "<none>": absent
        int expected;
    } cases[] = {
        {"<none>", 60}, {nullptr, 60}, {"75", 75}, {"0x3C", 0}, {"-12abc", -12}, {"abc", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, root.SettingsPath().c_str());
        if (!c.stored)
            root.SetDword("CMPI", 60);
        else if (std::string(c.stored) != "<none>")
            root.SetText("CMPI", c.stored);
        EXPECT_EQ(c.expected, ReadSettingInt(GS_CMPI)) << (c.stored ? c.stored : "dword 60");
    }
    WriteSettingInt(GS_NOTIFICATION_HISTORY_AGE, -5);
    EXPECT_EQ("sz:-5", root.Setting("NotificationHistoryAge"));
    WriteSettingText(GS_WEB_PORT, "443, 8080");
    EXPECT_EQ("sz:443, 8080", root.Setting("WebPort"));
}

TEST(SetupRegistryTest, TheUtilitysOwnDefaultsStandWhereNothingIsStored)
{
    SetupTestRoot root;
    EXPECT_EQ("443", ReadSettingText(GS_WEB_PORT));
    EXPECT_EQ(1000, ReadSettingInt(GS_LOG_FILE_SIZE));
    EXPECT_EQ(60, ReadSettingInt(GS_CMPI));
    EXPECT_EQ(30, ReadSettingInt(GS_NOTIFICATION_HISTORY_AGE));
    EXPECT_EQ(ProgramFolderPath(), ReadSettingText(GS_LOG_FILE_PATH));
    EXPECT_NE('\\', ProgramFolderPath().back());
    // A text setting of another type reads as its default.
    root.SetDword("WebPort", 8443);
    EXPECT_EQ("443", ReadSettingText(GS_WEB_PORT));
}

TEST(SetupRegistryTest, NewIdsAreBracedLowerCaseGuids)
{
    std::string id = NewBracedGuid();
    ASSERT_EQ(38u, id.size());
    EXPECT_TRUE(IsGuidKeyId(id.c_str()));
    for (char c : id)
        EXPECT_FALSE(c >= 'A' && c <= 'Z') << id;
    EXPECT_NE(id, NewBracedGuid());
}

ListEntry KeyRow(const std::string& description, const char* keyText)
{
    char scrambled[64];
    ScrambleText(SCRAMBLE_SEED_STORED_KEY, keyText, scrambled, GATEWAY_KEY_MAX_LENGTH + 1);
    ListEntry row;
    row.id = NewBracedGuid();
    row.SetText("Created", "Wed Dec 16 20:30:00 2026");
    row.SetText("Description", description);
    row.SetText("Key", scrambled);
    return row;
}

TEST(SetupListsTest, SavedRowsLoadBackAndDeletedStoredRowsLoseTheirSubkeys)
{
    SetupTestRoot root;
    ListEntry first = KeyRow("first", "FIRSTKEY1"), second = KeyRow("second", "SECONDKEY2");
    std::vector<ListEntry*> rows = {&first, &second};
    std::vector<std::string> deleted;
    SaveListEntries(KeyListLayout(), rows, &deleted);
    EXPECT_TRUE(first.stored && second.stored);

    std::vector<ListEntry> loaded;
    ASSERT_EQ(2, LoadListEntries(KeyListLayout(), &loaded));
    EXPECT_EQ(2, LoadListEntries(KeyListLayout(), nullptr)) << "counting alone";
    std::map<std::string, ListEntry> byId;
    for (const ListEntry& row : loaded)
        byId[row.id] = row;
    ASSERT_EQ(1u, byId.count(first.id));
    EXPECT_TRUE(byId[first.id].stored);
    EXPECT_EQ("first", byId[first.id].Text("Description"));
    EXPECT_EQ(first.Text("Key"), byId[first.id].Text("Key"));
    EXPECT_EQ("Wed Dec 16 20:30:00 2026", byId[first.id].Text("Created"));

    // What the gateway reads from it: the key text back, unscrambled.
    char text[32];
    UnscrambleText(SCRAMBLE_SEED_STORED_KEY, byId[second.id].Text("Key").c_str(), text, GATEWAY_KEY_MAX_LENGTH + 1);
    EXPECT_STREQ("SECONDKEY2", text);

    // Deleting one and adding another with the same description writes the new subkey and
    // removes the old.
    ListEntry replacement = KeyRow("first", "OTHERKEY3");
    rows = {&second, &replacement};
    deleted = {first.id};
    SaveListEntries(KeyListLayout(), rows, &deleted);
    EXPECT_TRUE(deleted.empty());
    loaded.clear();
    ASSERT_EQ(2, LoadListEntries(KeyListLayout(), &loaded));
    for (const ListEntry& row : loaded)
        EXPECT_NE(first.id, row.id);
}

TEST(SetupListsTest, OperatorsKeepTheirPermissionsAsDwordAndAMissingListIsEmpty)
{
    SetupTestRoot root;
    std::vector<ListEntry> loaded;
    EXPECT_EQ(0, LoadListEntries(OperatorListLayout(), &loaded));
    ListEntry row;
    row.id = NewBracedGuid();
    for (const char* name : {"Created", "Username", "Fullname", "Password"})
        row.SetText(name, name);
    row.SetNumber("Permissions", 1);
    std::vector<ListEntry*> rows = {&row};
    std::vector<std::string> deleted;
    SaveListEntries(OperatorListLayout(), rows, &deleted);

    RegistryKey entry;
    ASSERT_EQ(ERROR_SUCCESS,
              entry.Open(HKEY_LOCAL_MACHINE, (root.Root() + "\\" GATEWAY_USERS_SUBKEY "\\" + row.id).c_str()));
    DWORD permissions = 0;
    EXPECT_EQ(ERROR_SUCCESS, entry.GetDword("Permissions", &permissions));
    EXPECT_EQ(1u, permissions);
    ASSERT_EQ(1, LoadListEntries(OperatorListLayout(), &loaded));
    EXPECT_EQ("Username", loaded[0].Text("Username"));
    EXPECT_EQ(1u, loaded[0].Number("Permissions"));
}

TEST(SetupCommandLineTest, StartGatewayIsAWholeTokenBetweenSlashes)
{
    struct Case {
        const char* line;
        bool start;
    } cases[] = {
        {"", false},
        {"/STARTGATEWAY", true},
        {"/startgateway", true},
        {"startgateway", true},
        {"/other/StartGateway/", true},
        {"/STARTGATEWAY /x", false},
        {" /STARTGATEWAY", true},
        {"/ STARTGATEWAY", false},
        {"/STARTGATEWAYS", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.start, ParseCommandLine(c.line)) << "'" << c.line << "'";
}

// The firewall as tests see it: every call recorded, one of them failing when asked.
class FakeFirewall : public IFirewallApi {
public:
    HRESULT Apply(int mode, const std::string& name, const std::string& path) override
    {
        calls.push_back(std::to_string(mode) + " " + name + "|" + path);
        return (int)calls.size() == failAt ? E_ACCESSDENIED : S_OK;
    }
    std::vector<std::string> calls;
    int failAt = 0;
};

class FakeMachine : public IFirewallMachine {
public:
    std::string ServiceProgramPath(const char* serviceName) override { return services[serviceName]; }
    bool IsFolderWritableByUsers(const std::string&) override { return writable; }
    std::string FindInFolder(const std::string& file, const std::string& folder) override
    {
        return files.count(file) ? folder + file : std::string();
    }
    std::map<std::string, std::string> services;
    std::map<std::string, bool> files;
    bool writable = false;
};

TEST(SetupFirewallTest, ServicesGiveTheirConfiguredPathsAndTheDeployProgramNeedsAProtectedFolder)
{
    struct Case {
        const char* name;
        bool gatewayService, agentService, deployFile, folderWritable;
        const char* displayName;
        std::vector<std::string> expected;
    } cases[] = {
        {"only the gateway",
         true,
         false,
         false,
         false,
         "Corvane",
         {"1 Corvane Gateway|C:\\Program Files\\Gw\\gatehub.exe"}},
        {"nothing installed", false, false, false, false, "Corvane", {}},
        {"all three",
         true,
         true,
         true,
         false,
         "Corvane",
         {"1 Corvane Deploy|C:\\setup\\agentscout.exe", "1 Corvane Gateway|C:\\Program Files\\Gw\\gatehub.exe",
          "1 Corvane Agent|C:\\Agent\\deskherald.exe"}},
        {"deploy beside a folder users may write",
         true,
         false,
         true,
         true,
         "Corvane",
         {"1 Corvane Gateway|C:\\Program Files\\Gw\\gatehub.exe"}},
        {"no display name",
         true,
         true,
         false,
         false,
         "",
         {"1 Gateway|C:\\Program Files\\Gw\\gatehub.exe", "1 Agent|C:\\Agent\\deskherald.exe"}},
    };
    for (const Case& c : cases) {
        FakeFirewall firewall;
        FakeMachine machine;
        if (c.gatewayService)
            machine.services["BrixGateway"] = "C:\\Program Files\\Gw\\gatehub.exe";
        if (c.agentService)
            machine.services["deskherald"] = "C:\\Agent\\deskherald.exe";
        if (c.deployFile)
            machine.files["agentscout.exe"] = true;
        machine.writable = c.folderWritable;
        EXPECT_EQ(0, ConfigureFirewallForProduct(FIREWALL_ENABLE, 3, "C:\\setup\\", c.displayName, firewall, machine))
            << c.name;
        EXPECT_EQ(c.expected, firewall.calls) << c.name;
    }
}

TEST(SetupFirewallTest, TheFirstFailureStopsTheRestAndIsReturned)
{
    FakeFirewall firewall;
    firewall.failAt = 1;
    FakeMachine machine;
    machine.services["BrixGateway"] = "C:\\Gw\\gatehub.exe";
    machine.services["deskherald"] = "C:\\Gw\\deskherald.exe";
    EXPECT_EQ((int)E_ACCESSDENIED,
              ConfigureFirewallForProduct(FIREWALL_ENABLE, 3, "C:\\Gw\\", "Corvane", firewall, machine));
    EXPECT_EQ(1u, firewall.calls.size());
    // The same program twice (one path, any case) is added once.
    FakeFirewall again;
    machine.services["deskherald"] = "c:\\gw\\GATEHUB.EXE";
    EXPECT_EQ(0, ConfigureFirewallForProduct(FIREWALL_ENABLE, 3, "C:\\Gw\\", "Corvane", again, machine));
    EXPECT_EQ(1u, again.calls.size());
    EXPECT_EQ(-1, ConfigureFirewallForProduct(FIREWALL_ENABLE, 4, "C:\\Gw\\", "Corvane", again, machine));
}

TEST(SetupFirewallTest, EachEntryWritesItsLine)
{
    FakeFirewall firewall;
    CFirewallAppEntry entry("Corvane Gateway", "C:\\Gw\\gatehub.exe");
    char buffer[256] = "";
    FILE* output = tmpfile();
    ASSERT_NE(nullptr, output);
    EXPECT_EQ(0, entry.ApplyByFirewallApi(FIREWALL_ENABLE, firewall, output));
    EXPECT_EQ(0, entry.ApplyByFirewallApi(FIREWALL_REMOVE, firewall, output));
    firewall.failAt = 3;
    EXPECT_EQ((int)E_ACCESSDENIED, entry.ApplyByFirewallApi(FIREWALL_DISABLE, firewall, output));
    rewind(output);
    std::string text;
    while (fgets(buffer, sizeof buffer, output))
        text += buffer;
    fclose(output);
    EXPECT_EQ("Enabled Corvane Gateway\nRemoved Corvane Gateway\nICF failure (0x80070005)\n", text);
}

}  // namespace
