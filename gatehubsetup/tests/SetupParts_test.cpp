// The utility's parts without its window: how it reads and writes settings, the Gsk and
// Control Users lists, the command line, and the firewall step's choice of programs.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <string>
#include <vector>

#include "Firewall.h"
#include "SetupMain.h"
#include "SetupRegistry.h"
#include "SetupTestRoot.h"
#include "TempFolder.h"
#include "keydigest.h"

namespace {

// Parsing stops at the first character that is no digit, so "0x3C" gives the 0 before the x and
// "-12abc" gives -12. A present text without digits gives 0, not the default of 60, which stands
// only for an absent value.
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
        // Each case starts without the settings key, so a value or type left by the case before
        // cannot decide the result.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, root.SettingsPath().c_str());
        if (!c.stored)
            root.SetDword("CMPI", 60);
        else if (std::string(c.stored) != "<none>")
            root.SetText("CMPI", c.stored);
        EXPECT_EQ(c.expected, ReadSettingInt(GS_CMPI)) << (c.stored ? c.stored : "dword 60");
    }
    // The "sz:" that root.Setting puts before the text shows the stored type, so this also proves
    // that a number is written as REG_SZ.
    WriteSettingInt(GS_NOTIFICATION_HISTORY_AGE, -5);
    EXPECT_EQ("sz:-5", root.Setting("NotificationHistoryAge"));
    WriteSettingText(GS_WEB_PORT, "443, 8080");
    EXPECT_EQ("sz:443, 8080", root.Setting("WebPort"));
}

// Port, log size and log folder come from the utility's own table; the other two settings have no
// entry there and fall back to the shared one.
TEST(SetupRegistryTest, TheUtilitysOwnDefaultsStandWhereNothingIsStored)
{
    SetupTestRoot root;
    EXPECT_EQ("443", ReadSettingText(GS_WEB_PORT));
    EXPECT_EQ(1000, ReadSettingInt(GS_LOG_FILE_SIZE));
    EXPECT_EQ(60, ReadSettingInt(GS_CMPI));
    EXPECT_EQ(30, ReadSettingInt(GS_NOTIFICATION_HISTORY_AGE));
    EXPECT_EQ(ProgramFolderPath(), ReadSettingText(GS_LOG_FILE_PATH));
    EXPECT_NE('\\', ProgramFolderPath().back());
    // A text setting of another type reads as its default; REG_EXPAND_SZ is a text, unexpanded,
    // as the gateway reads it.
    root.SetDword("WebPort", 8443);
    // The DWORD 8443 is present but is no text, so ReadRegString passes over it and 443 comes
    // back.
    EXPECT_EQ("443", ReadSettingText(GS_WEB_PORT));
    RegistryKey settings;
    ASSERT_EQ(ERROR_SUCCESS, settings.Create(HKEY_LOCAL_MACHINE, root.SettingsPath().c_str()));
    // Reading this back with its percent signs shows that no environment variable is looked up on
    // the way.
    settings.SetString("Gateway\\PrimaryGateway", "%GWHOST%:8443", REG_EXPAND_SZ);
    EXPECT_EQ("%GWHOST%:8443", ReadSettingText(GS_PRIMARY_GATEWAY));
    settings.SetString("Gateway\\CMPI", "75", REG_EXPAND_SZ);
    EXPECT_EQ(75, ReadSettingInt(GS_CMPI));
}

TEST(SetupRegistryTest, NewIdsAreBracedLowerCaseGuids)
{
    std::string id = NewBracedGuid();
    // A GUID's text has 36 characters, and the two braces make 38.
    ASSERT_EQ(38u, id.size());
    EXPECT_TRUE(IsGuidKeyId(id.c_str()));
    for (char c : id)
        EXPECT_FALSE(c >= 'A' && c <= 'Z') << id;
    EXPECT_NE(id, NewBracedGuid());
}

// Builds a row as if it had just been added in the utility: the key text is scrambled before it
// enters the row, and stored stays false, so the next save writes every value.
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
    // The save works through pointers, so it sets stored on first and second themselves, which the
    // check after it relies on.
    std::vector<ListEntry*> rows = {&first, &second};
    std::vector<std::string> deleted;
    SaveListEntries(KeyListLayout(), rows, &deleted);
    EXPECT_TRUE(first.stored && second.stored);

    std::vector<ListEntry> loaded;
    ASSERT_EQ(2, LoadListEntries(KeyListLayout(), &loaded));
    EXPECT_EQ(2, LoadListEntries(KeyListLayout(), nullptr)) << "counting alone";
    // Indexed by id because the ids are random GUIDs and the order of enumeration need not be the
    // order of saving.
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
    // Undoes the scrambling with the same seed KeyRow used; another seed on either side would not
    // give the text back.
    UnscrambleText(SCRAMBLE_SEED_STORED_KEY, byId[second.id].Text("Key").c_str(), text, GATEWAY_KEY_MAX_LENGTH + 1);
    EXPECT_STREQ("SECONDKEY2", text);

    // Deleting one and adding another with the same description writes the new subkey and
    // removes the old.
    ListEntry replacement = KeyRow("first", "OTHERKEY3");
    // By now second is stored and unedited, so only replacement is written. The id of first goes
    // in the deleted list, since leaving a row out does not remove its subkey.
    rows = {&second, &replacement};
    deleted = {first.id};
    SaveListEntries(KeyListLayout(), rows, &deleted);
    EXPECT_TRUE(deleted.empty());
    // Emptied so that no row from the first load can be among those the loop below checks.
    loaded.clear();
    ASSERT_EQ(2, LoadListEntries(KeyListLayout(), &loaded));
    for (const ListEntry& row : loaded)
        EXPECT_NE(first.id, row.id);
}

// Covers the list whose layout has a number as well as texts, and a load before anything was
// saved, which gives 0 rows rather than an error.
TEST(SetupListsTest, OperatorsKeepTheirPermissionsAsDwordAndAMissingListIsEmpty)
{
    SetupTestRoot root;
    std::vector<ListEntry> loaded;
    EXPECT_EQ(0, LoadListEntries(OperatorListLayout(), &loaded));
    ListEntry row;
    row.id = NewBracedGuid();
    // Each text value holds its own name, so a value saved or loaded under the wrong name would
    // show.
    for (const char* name : {"Created", "Username", "Fullname", "Password"})
        row.SetText(name, name);
    // SetNumber does not mark the value as edited, and need not: the row is new, so the save
    // writes all of it.
    row.SetNumber("Permissions", 1);
    std::vector<ListEntry*> rows = {&row};
    std::vector<std::string> deleted;
    SaveListEntries(OperatorListLayout(), rows, &deleted);

    RegistryKey entry;
    ASSERT_EQ(ERROR_SUCCESS,
              entry.Open(HKEY_LOCAL_MACHINE, root.EntryPath(GATEWAY_USERS_SUBKEY, row.id).c_str()));
    DWORD permissions = 0;
    EXPECT_EQ(ERROR_SUCCESS, entry.GetDword("Permissions", &permissions));
    EXPECT_EQ(1u, permissions);
    ASSERT_EQ(1, LoadListEntries(OperatorListLayout(), &loaded));
    EXPECT_EQ("Username", loaded[0].Text("Username"));
    EXPECT_EQ(1u, loaded[0].Number("Permissions"));
}

// Rows are loaded, the registry is changed behind them, and then they are saved. Whatever the rows
// merely read must not overwrite or recreate what the other writer left.
TEST(SetupListsTest, ASaveWritesOnlyWhatWasAddedOrEditedAndBringsNothingBack)
{
    SetupTestRoot root;
    std::string kept = NewGuidText(true), revoked = NewGuidText(true), replaced = NewGuidText(true);
    ASSERT_EQ(ERROR_SUCCESS, WriteGatewayKeyEntry(root.Root().c_str(), kept.c_str(), "kept", "KEPTKEY01"));
    ASSERT_EQ(ERROR_SUCCESS, WriteGatewayKeyEntry(root.Root().c_str(), revoked.c_str(), "revoked", "REVOKED01"));
    ASSERT_EQ(ERROR_SUCCESS, WriteGatewayKeyEntry(root.Root().c_str(), replaced.c_str(), "replaced", "OLDTEXT01"));
    std::vector<ListEntry> rows;
    // From here the rows are a snapshot: they still hold the revoked entry and the old text of the
    // replaced one.
    ASSERT_EQ(3, LoadListEntries(KeyListLayout(), &rows));

    // Another writer while the rows are held: one key revoked, one given a new text.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, root.EntryPath(GATEWAY_KEYS_SUBKEY, revoked).c_str());
    ASSERT_EQ(ERROR_SUCCESS, WriteGatewayKeyEntry(root.Root().c_str(), replaced.c_str(), "replaced", "NEWTEXT01"));
    // Taken after the outside change, so the comparison at the end fails if the save puts the old
    // text back.
    std::string newKey = root.EntryValue(GATEWAY_KEYS_SUBKEY, replaced, "Key");

    ListEntry added = KeyRow("added", "ADDEDKEY1");
    std::vector<ListEntry*> held;
    // The pointers lead into rows, which must not grow or shrink while held is in use.
    for (ListEntry& row : rows)
        held.push_back(&row);
    held.push_back(&added);
    // The row of this id is still among those held. It is stored and unedited, so the save does
    // not write it, and the removal comes after the writes.
    std::vector<std::string> deleted = {kept};
    SaveListEntries(KeyListLayout(), held, &deleted);
    EXPECT_TRUE(added.stored);
    EXPECT_TRUE(root.EntryExists(GATEWAY_KEYS_SUBKEY, added.id)) << "the added row is written";
    EXPECT_FALSE(root.EntryExists(GATEWAY_KEYS_SUBKEY, kept)) << "the deleted row is removed";
    EXPECT_FALSE(root.EntryExists(GATEWAY_KEYS_SUBKEY, revoked)) << "a revoked key does not come back";
    EXPECT_EQ(newKey, root.EntryValue(GATEWAY_KEYS_SUBKEY, replaced, "Key")) << "a replaced key does not revert";

    // An operator: only the edited permission is written, and only while its entry exists.
    std::string op = NewGuidText(true), gone = NewGuidText(true);
    std::string longName(255, 'n');
    ASSERT_EQ(ERROR_SUCCESS, WriteOperatorEntry(root.Root().c_str(), op.c_str(), longName.c_str(), "", "PASS1", 0));
    ASSERT_EQ(ERROR_SUCCESS, WriteOperatorEntry(root.Root().c_str(), gone.c_str(), "goneop", "", "PASS2", 0));
    std::vector<ListEntry> operators;
    ASSERT_EQ(2, LoadListEntries(OperatorListLayout(), &operators));
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, root.EntryPath(GATEWAY_USERS_SUBKEY, gone).c_str());
    // The stored form of the password, kept to show that saving a permission leaves it byte for
    // byte alone.
    std::string before = root.EntryValue(GATEWAY_USERS_SUBKEY, op, "Password");
    held.clear();
    for (ListEntry& row : operators) {
        // Both operators are edited, also the one whose subkey is already gone: an edit alone must
        // not create the entry again.
        row.EditNumber("Permissions", 1);
        held.push_back(&row);
    }
    // Written behind the rows' back: an edit of one value must not write the others.
    RegistryKey entry;
    // Setting a value needs no more than this right, and the entry must already exist because Open
    // is used, not Create.
    ASSERT_EQ(ERROR_SUCCESS, entry.Open(HKEY_LOCAL_MACHINE, root.EntryPath(GATEWAY_USERS_SUBKEY, op).c_str(),
                                        KEY_SET_VALUE));
    entry.SetString("Fullname", "changed elsewhere");
    deleted.clear();
    SaveListEntries(OperatorListLayout(), held, &deleted);
    EXPECT_EQ("dword:1", root.EntryValue(GATEWAY_USERS_SUBKEY, op, "Permissions"));
    EXPECT_EQ("sz:" + longName, root.EntryValue(GATEWAY_USERS_SUBKEY, op, "Username"));
    EXPECT_EQ("sz:changed elsewhere", root.EntryValue(GATEWAY_USERS_SUBKEY, op, "Fullname"));
    EXPECT_EQ(before, root.EntryValue(GATEWAY_USERS_SUBKEY, op, "Password"));
    EXPECT_FALSE(root.EntryExists(GATEWAY_USERS_SUBKEY, gone)) << "an operator removed elsewhere stays removed";
}

// Stores texts in forms the utility itself does not write, then checks that they load whole:
// another text type, and lengths of 255 characters that a shorter fixed buffer would cut.
TEST(SetupListsTest, TextsAreReadAsTheGatewayReadsThem)
{
    SetupTestRoot root;
    // A key stored as REG_EXPAND_SZ (the gateway takes it) and an operator name of 255
    // characters (ADDOPERATOR admits it; the gateway reads it into 256 bytes).
    std::string id = NewGuidText(true), op = NewGuidText(true);
    ASSERT_EQ(ERROR_SUCCESS, WriteGatewayKeyEntry(root.Root().c_str(), id.c_str(), "expanded", "EXPANDKEY"));
    // EntryValue puts "sz:" before the text; dropping these three characters leaves the scrambled
    // key alone.
    std::string key = root.EntryValue(GATEWAY_KEYS_SUBKEY, id, "Key").substr(3);
    RegistryKey entry;
    ASSERT_EQ(ERROR_SUCCESS, entry.Open(HKEY_LOCAL_MACHINE, root.EntryPath(GATEWAY_KEYS_SUBKEY, id).c_str(),
                                        KEY_SET_VALUE));
    // The same text goes back under the other type, so a different result could only come from how
    // the type is treated.
    entry.SetString("Key", key.c_str(), REG_EXPAND_SZ);
    entry.SetString("Description", std::string(255, 'd').c_str(), REG_EXPAND_SZ);
    std::string longName(255, 'N');
    ASSERT_EQ(ERROR_SUCCESS, WriteOperatorEntry(root.Root().c_str(), op.c_str(), longName.c_str(), "full", "PASS1", 1));

    std::vector<ListEntry> keys, operators;
    ASSERT_EQ(1, LoadListEntries(KeyListLayout(), &keys));
    EXPECT_EQ(key, keys[0].Text("Key"));
    EXPECT_EQ(std::string(255, 'd'), keys[0].Text("Description"));
    ASSERT_EQ(1, LoadListEntries(OperatorListLayout(), &operators));
    EXPECT_EQ(longName, operators[0].Text("Username"));
    EXPECT_EQ("full", operators[0].Text("Fullname"));
}

// Blanks are part of a token, as the expected results show: "/STARTGATEWAY /x" yields
// "STARTGATEWAY " with a trailing blank, which does not match. In " /STARTGATEWAY" the blank
// stands before the slash as a token of its own, and the one after it matches. Case does not
// matter and the leading slash is optional.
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
        // The call is recorded before this test, so failAt counts from 1 and a failing call is
        // listed too. With 0 no call fails, because the size is at least 1 here.
        return (int)calls.size() == failAt ? E_ACCESSDENIED : S_OK;
    }
    std::vector<std::string> calls;
    int failAt = 0;
};

class FakeMachine : public IFirewallMachine {
public:
    // A service that was not set yields an empty path, which stands for one that is not installed.
    std::string ServiceProgramPath(const char* serviceName) override { return services[serviceName]; }
    bool IsFolderProtected(const std::string&) override { return !writable; }
    std::string FindInFolder(const std::string& file, const std::string& folder) override
    {
        // Only the presence of the name counts, not the bool stored with it. Folder and file are
        // joined as they are, so the folder must end in a backslash: "C:\setup\" gives
        // "C:\setup\agentscout.exe".
        return files.count(file) ? folder + file : std::string();
    }
    std::map<std::string, std::string> services;
    std::map<std::string, bool> files;
    bool writable = false;
};

// The expected lists also fix the order of the calls: Deploy, Gateway, Agent. Without a display
// name the entries are plain "Gateway" and "Agent", with no leading blank. A deploy program in a
// folder that others may write is left out silently, and the result is still 0.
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
        // New fakes for each case, since both the recorded calls and the installed services would
        // otherwise carry over.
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
    // The gateway's entry is the first call here because no deploy file is set. Its failure must
    // keep the agent from being tried, so one call is recorded, not two.
    firewall.failAt = 1;
    FakeMachine machine;
    machine.services["BrixGateway"] = "C:\\Gw\\gatehub.exe";
    machine.services["deskherald"] = "C:\\Gw\\deskherald.exe";
    EXPECT_EQ((int)E_ACCESSDENIED,
              ConfigureFirewallForProduct(FIREWALL_ENABLE, 3, "C:\\Gw\\", "Corvane", firewall, machine));
    EXPECT_EQ(1u, firewall.calls.size());
    // The same program twice (one path, any case) is added once.
    FakeFirewall again;
    // Now both services lead to the gateway's program, spelled in another case, so the agent's
    // entry is the duplicate that is dropped.
    machine.services["deskherald"] = "c:\\gw\\GATEHUB.EXE";
    EXPECT_EQ(0, ConfigureFirewallForProduct(FIREWALL_ENABLE, 3, "C:\\Gw\\", "Corvane", again, machine));
    EXPECT_EQ(1u, again.calls.size());
    // With 4 in place of 3 the function refuses by itself: this fake never fails, so the -1 cannot
    // come from a firewall call.
    EXPECT_EQ(-1, ConfigureFirewallForProduct(FIREWALL_ENABLE, 4, "C:\\Gw\\", "Corvane", again, machine));
}

// A descriptor from its SDDL text; its owner and access list.
struct Security {
    // Uses EXPECT because the fatal ASSERT forms cannot be used in a constructor. The owner and
    // the list point into the descriptor, so they are valid only as long as this object lives.
    explicit Security(const char* sddl)
    {
        EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
            << sddl;
        BOOL present = FALSE, defaulted = FALSE;
        GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
        // A missing list is passed on as null, which Windows takes as full access for everyone. An
        // empty list, as in "O:BAD:", is present and not null, and admits nobody; the cases below
        // need the two kept apart.
        if (!present)
            dacl = nullptr;
    }
    // The conversion allocates the descriptor with LocalAlloc, so LocalFree is its counterpart.
    ~Security() { LocalFree(descriptor); }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
};

// An ordinary user's account: a domain's user, not one of the system's own.
const char kUserSid[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

// Calls the rule directly on descriptors built in memory, so it does not depend on the file system
// or on who runs the tests. The owner is judged as well as the entries, because an owner can
// always change the access list. Entries flagged IO apply to children only and grant nothing on
// the folder itself.
TEST(SetupFirewallTest, AFolderIsProtectedOnlyWhenTheSystemOwnsItAndNobodyElseMayWrite)
{
    const std::string user = kUserSid;
    struct Case {
        std::string sddl;
        bool protectedFolder;
    } cases[] = {
        // Program Files: the system's accounts write, users read, creators' rights only inherited.
        {"O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)", true},
        {"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)", true},
        {"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:(A;;FA;;;SY)", true},
        // A user's own folder (Downloads): the user owns it.
        {"O:" + user + "D:(A;;FA;;;SY)(A;;FA;;;BA)", false},
        {"O:" + user + "D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + user + ")", false},
        // Owned by the system, but one other account may write, delete or change it.
        {"O:SYD:(A;;FA;;;SY)(A;;FA;;;" + user + ")", false},
        {"O:SYD:(A;;FA;;;SY)(A;;0x2;;;BU)", false},
        {"O:SYD:(A;;FA;;;SY)(A;;0x10000;;;AU)", false},
        {"O:SYD:(A;;FA;;;SY)(A;;0x40000;;;IU)", false},
        {"O:SYD:(A;;FA;;;SY)(A;;GW;;;S-1-5-32-547)", false},
        // What is only inherited, denied or read-only gives no right to the folder.
        {"O:SYD:(A;;FA;;;SY)(A;OICIIO;GA;;;" + user + ")(D;;FA;;;WD)(A;;FRFX;;;WD)", true},
        // No access list at all admits everyone.
        {"O:SY", false},
        {"O:BAD:", true},
    };
    for (const Case& c : cases) {
        Security security(c.sddl.c_str());
        EXPECT_EQ(c.protectedFolder, IsProtectedFolderSecurity(security.owner, security.dacl)) << c.sddl;
    }
    // Without an owner or a list the answer is no: unknown security counts as unprotected.
    EXPECT_FALSE(IsProtectedFolderSecurity(nullptr, nullptr));
}

// Covers the path from a real folder to the rule: the machine must read the owner and the list
// itself and reach the same verdict.
TEST(SetupFirewallTest, TheFolderCheckReadsTheFoldersOwnSecurity)
{
    // A folder whose owner and entries are set as the cases above; Wine keeps a folder's
    // descriptor when the file system stores it, else the owner read back is not the one
    // set, and only the descriptors above show the rule.
    TempFolder folder("gwsetupfw");
    IFirewallMachine& machine = LocalFirewallMachine();
    // A new folder as this system gives it. Wine makes the user who runs the tests its owner,
    // an ordinary user's account (RID 1000) with every right: such a folder (a user's own,
    // as Downloads) is not protected.
    {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR read = nullptr;
        ASSERT_EQ((DWORD)ERROR_SUCCESS,
                  GetNamedSecurityInfoA(folder.PathWithoutSlash().c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                        &owner, nullptr, nullptr, nullptr, &read));
        // The owner points into the descriptor just read, so it is examined before that memory is
        // freed.
        bool userOwned = !IsWellKnownSid(owner, WinLocalSystemSid) && !IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
        LocalFree(read);
        // Checked only for a user's folder. When an administrator group or the system owns it, the
        // verdict depends on the entries inherited from the parent, which the test does not
        // control.
        if (userOwned)
            EXPECT_FALSE(machine.IsFolderProtected(folder.PathWithoutSlash())) << "owned by a user";
    }
    struct Case {
        std::string sddl;
        bool protectedFolder;
    } cases[] = {
        {std::string("O:") + kUserSid + "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + kUserSid + ")", false},
        {"O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;BU)", false},
        {"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", true},
    };
    for (const Case& c : cases) {
        Security security(c.sddl.c_str());
        // The cast is there because the function takes a non-const name. The PROTECTED flag keeps
        // the parent's inheritable entries out, so the folder carries just the entries of the
        // case.
        DWORD set = SetNamedSecurityInfoA(const_cast<char*>(folder.PathWithoutSlash().c_str()), SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                              PROTECTED_DACL_SECURITY_INFORMATION,
                                          security.owner, nullptr, security.dacl, nullptr);
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR read = nullptr;
        // The order of the conditions matters: the owner is compared only after it was read
        // successfully. If setting fails, read stays null, which LocalFree accepts.
        bool ownerKept = set == ERROR_SUCCESS &&
                         GetNamedSecurityInfoA(folder.PathWithoutSlash().c_str(), SE_FILE_OBJECT,
                                               OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                               &read) == ERROR_SUCCESS &&
                         EqualSid(owner, security.owner);
        LocalFree(read);
        if (!ownerKept) {
            printf("this system does not keep a folder's owner (%s): %lu\n", c.sddl.c_str(), (unsigned long)set);
            // Giving a folder to another owner needs privileges and a file system that stores it.
            // Where that does not work the case is skipped with a printed note and does not fail.
            continue;
        }
        EXPECT_EQ(c.protectedFolder, machine.IsFolderProtected(folder.PathWithoutSlash())) << c.sddl;
    }
    // For a path that does not exist no security can be read, and that must not pass as protected.
    EXPECT_FALSE(machine.IsFolderProtected(folder.File("missing"))) << "unreadable: not protected";
}

// Checks the text written for each outcome: success names the mode and the entry, failure gives
// only the result code in hexadecimal.
TEST(SetupFirewallTest, EachEntryWritesItsLine)
{
    FakeFirewall firewall;
    CFirewallAppEntry entry("Corvane Gateway", "C:\\Gw\\gatehub.exe");
    char buffer[256] = "";
    // A temporary file takes the place of the console and is deleted when it is closed.
    FILE* output = tmpfile();
    ASSERT_NE(nullptr, output);
    EXPECT_EQ(0, entry.ApplyByFirewallApi(FIREWALL_ENABLE, firewall, output));
    EXPECT_EQ(0, entry.ApplyByFirewallApi(FIREWALL_REMOVE, firewall, output));
    // The fake goes on counting across entries and modes; two calls are already recorded, so the
    // next one is the third and fails.
    firewall.failAt = 3;
    EXPECT_EQ((int)E_ACCESSDENIED, entry.ApplyByFirewallApi(FIREWALL_DISABLE, firewall, output));
    // A stream that was written must be repositioned before it is read, and reading has to start
    // at the first line.
    rewind(output);
    std::string text;
    while (fgets(buffer, sizeof buffer, output))
        text += buffer;
    fclose(output);
    EXPECT_EQ("Enabled Corvane Gateway\nRemoved Corvane Gateway\nICF failure (0x80070005)\n", text);
}

}  // namespace
