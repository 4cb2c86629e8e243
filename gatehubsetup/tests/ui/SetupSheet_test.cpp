// The configuration sheet under the test display, in the utility's own test prefix (the
// gateway's root cleared for each test) and with no gateway to tell (GATEHUB_INSTANCE names
// none): what the pages load, what they refuse and exactly what they write.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "GatewayRegistry.h"
#include "SetupProgram.h"
#include "SetupTestRoot.h"
#include "TempFolder.h"
#include "keydigest.h"

namespace {

// Drives the real gatehubsetup.exe page by page and compares what it leaves in the registry with
// the exact text expected. A test first seeds settings, keys or operators through SetupTestRoot,
// then starts a SetupProgram, edits through its windows, and reads the stored values back with
// their type prefix. A successful Apply Now ends here in a box saying that the gateway is not
// running, and that box must be answered before the sheet can be driven further. The exit code
// tells how a run ended: 1 after OK, 2 after Cancel even if changes were applied earlier, 0 for a
// second start.
const char kNotRunning[] = "The Gateway is not running. The changes will be applied when it starts.";

// Each test's SetupProgram is a local of the test body, so its destructor has ended the child
// before TearDown runs and before m_root clears the registry for the last time. Keep it a local: a
// program held in the fixture could outlive the state it works on.
class SetupSheetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no sheet is opened and saved on
        // a root that belongs to other tests.
        ASSERT_TRUE(m_root.Owned());
        // The child inherits this process's environment, so the name has to be set before a
        // SetupProgram is constructed. The process id keeps it apart from the name used by another
        // run at the same time.
        SetEnvironmentVariableA("GATEHUB_INSTANCE", ("setupsheet-" + std::to_string(GetCurrentProcessId())).c_str());
    }
    // Passing null deletes the variable, so a later test in the same process does not inherit the
    // made-up instance name.
    void TearDown() override { SetEnvironmentVariableA("GATEHUB_INSTANCE", nullptr); }

    // A stored key, so that the sheet lets OK and Apply Now through.
    void StoreKey()
    {
        // A failed assertion here returns from StoreKey only, not from the calling test, though
        // the test is still marked as failed.
        ASSERT_EQ(ERROR_SUCCESS,
                  WriteGatewayKeyEntry(m_root.Root().c_str(), NewGuidText(true).c_str(), "stored", "STOREDKEY1"));
    }
    std::vector<std::string> KeyIds()
    {
        // The ids come in the order of the registry walk, which need not be the order of creation,
        // so callers use the count or look at a single entry.
        std::vector<std::string> ids;
        ForEachListEntry(m_root.Root().c_str(), GATEWAY_KEYS_SUBKEY,
                         [&](const char* id, RegistryKey&) { ids.push_back(id); });
        return ids;
    }
    std::string KeyValue(const std::string& id, const char* name)
    {
        std::string value = m_root.EntryValue(GATEWAY_KEYS_SUBKEY, id, name);
        return value.substr(value.find(':') + 1);
    }
    // A key entry with its creation text.
    std::string StoreKeyCreated(const char* description, const char* keyText, const char* created)
    {
        std::string id = NewGuidText(true);
        EXPECT_EQ(ERROR_SUCCESS, WriteGatewayKeyEntry(m_root.Root().c_str(), id.c_str(), description, keyText));
        // The entry is first written in the ordinary way, then its creation text alone is
        // overwritten, which gives the sorting test fixed values instead of the time of the run.
        RegistryKey key;
        key.Open(HKEY_LOCAL_MACHINE, m_root.EntryPath(GATEWAY_KEYS_SUBKEY, id).c_str(), KEY_SET_VALUE);
        key.SetString("Created", created);
        return id;
    }
    void ApplyNowNotRunning(SetupProgram& program)
    {
        program.ApplyNow();
        // Comparing the box text also proves that the page was accepted: a refusal would come up
        // under the caption "Error", this wait would time out and an empty string would fail the
        // comparison.
        EXPECT_EQ(kNotRunning, program.AnswerBox(SetupProduct(), IDOK));
    }

    // Clears the registry root when it is constructed, before SetUp, and again when it is
    // destroyed, after TearDown, so a test that stopped half way leaves nothing for the next one.
    SetupTestRoot m_root;
};

TEST_F(SetupSheetTest, AFreshMachineRefusesOkUntilAKeyExistsAndThenWritesTheDefaults)
{
    SetupProgram program;
    ASSERT_NE(nullptr, program.Sheet());
    // The click is posted, not sent. The refusal is a modal box, and a sent click would not return
    // until someone had answered it.
    program.Ok();
    EXPECT_EQ("Please specify at least one Gateway Key!", program.AnswerError());
    EXPECT_EQ("Keys", program.CurrentPage());

    // The password dialog checks the length and that both entries match.
    HWND page = program.ShowPage(1, "Keys");
    program.Press(page, 1011);
    HWND add = program.Window("Add Gateway Key");
    ASSERT_NE(nullptr, add);
    program.Picture("gatehubsetup-addkey", add);
    program.Press(add, 1015);
    // Seven characters, one below the minimum of eight, and the same in both fields, so only the
    // length rule can refuse them.
    program.EnterTwice("Gateway Key", "SHORT7X", "SHORT7X");
    EXPECT_EQ("The Gateway Key must be at least 8 characters!", program.AnswerError());
    // The refusal leaves the password dialog in use, so the next pair goes straight into it. Both
    // texts have 11 characters and differ in the last one, which passes the length rule and
    // reaches the comparison.
    HWND password = program.Window("Gateway Key");
    ASSERT_NE(nullptr, password);
    program.Type(password, 1023, "LONGENOUGH1");
    program.Type(password, 1024, "LONGENOUGH2");
    program.Press(password, IDOK);
    EXPECT_EQ("The Gateway Keys do not match!", program.AnswerError());
    program.Press(password, IDCANCEL);
    ASSERT_TRUE(program.Gone(password));
    // Cancelling the password dialog left the add dialog with neither a description nor a key. The
    // message expected here shows that the description is checked first.
    program.Press(add, IDOK);
    EXPECT_EQ("The description for the key is NOT valid!", program.AnswerError());
    program.Press(add, IDCANCEL);
    ASSERT_TRUE(program.Gone(add));

    // Typed in lower case, stored in capitals; the key box never shows the text.
    program.AddKey("Office gateway", "firstkey1");
    std::vector<std::string> rows = program.Items(page, 1013);
    ASSERT_EQ(1u, rows.size());
    // An item is the row's columns joined by tabs. Only the start is compared, since the creation
    // time in the next column differs from run to run.
    EXPECT_EQ(0u, rows[0].find("Office gateway\t")) << rows[0];
    program.Picture("gatehubsetup-keys");
    program.Ok();
    // No declines only the immediate apply. The values are saved all the same, as the registry
    // checks after the exit show.
    EXPECT_EQ("Would you like to apply changes to the Gateway?", program.AnswerBox(SetupProduct(), IDNO));
    EXPECT_EQ("Configuration changes will be applied when the Gateway is restarted.",
              program.AnswerBox(SetupProduct(), IDOK));
    // Waiting for the exit comes before the registry is read, so that all the sheet's writes are
    // done by then.
    EXPECT_EQ(1u, program.Finish());

    std::vector<std::string> ids = KeyIds();
    ASSERT_EQ(1u, ids.size());
    EXPECT_TRUE(IsGuidKeyId(ids[0].c_str())) << ids[0];
    for (char c : ids[0])
        EXPECT_FALSE(c >= 'A' && c <= 'Z') << ids[0];
    EXPECT_EQ("Office gateway", KeyValue(ids[0], "Description"));
    // The length of a creation text such as "Mon Dec 14 10:00:00 2026": 24 characters with no line
    // end.
    EXPECT_EQ(24u, KeyValue(ids[0], "Created").size()) << KeyValue(ids[0], "Created");
    char text[32];
    // The entry holds the key scrambled, so it is turned back before the comparison. The typed
    // "firstkey1" has to come out as "FIRSTKEY1". The length limit passed here must stay within
    // the 32 bytes of the buffer.
    UnscrambleText(SCRAMBLE_SEED_STORED_KEY, KeyValue(ids[0], "Key").c_str(), text, GATEWAY_KEY_MAX_LENGTH + 1);
    EXPECT_STREQ("FIRSTKEY1", text);

    // The General page started out changed (no WebPort) and wrote its values as text; the
    // pages never shown wrote nothing.
    EXPECT_EQ("sz:0", m_root.Setting("ListenMode"));
    EXPECT_EQ("sz:443", m_root.Setting("WebPort"));
    EXPECT_EQ("sz:", m_root.Setting("ListenIPs"));
    EXPECT_EQ("sz:60", m_root.Setting("CMPI"));
    EXPECT_EQ("sz:1000", m_root.Setting("LogFileSize"));
    EXPECT_EQ("<none>", m_root.Setting("EnableUserPolicy"));
    EXPECT_EQ("<none>", m_root.Setting("IsSecondaryGateway"));
    EXPECT_EQ("<none>", m_root.Setting("NotificationHistoryAge"));
}

TEST_F(SetupSheetTest, TheListenListAndThePortsRoundTripThroughTheRegistry)
{
    StoreKey();
    m_root.SetText("ListenMode", "2");
    // Mixes both separators and has one item without a port. The page takes the semicolon as well
    // as the comma and drops "nocolon", so two rows are loaded, and the save joins the rows with
    // commas alone.
    m_root.SetText("ListenIPs", "10.0.0.1:8443;nocolon,10.0.0.2:9000");
    // Stored as a number on purpose: the page reads 45 from a DWORD, and the save replaces it with
    // the text "45".
    m_root.SetDword("CMPI", 45);
    // The folder an installed gateway would log to (the pictures show it).
    m_root.SetText("LogFilePath", "C:\\Program Files\\Corvane\\Gateway\\Logs");
    SetupProgram program;
    ASSERT_NE(nullptr, program.Sheet());
    HWND page = program.ShowPage(0, "General");
    // The stored mode "2" selects the radio button of the listed addresses just as "1" does, and
    // the save below writes it back as "1". In this mode the port box is disabled and the address
    // list enabled; the all-interfaces mode swaps the two.
    EXPECT_EQ(BST_CHECKED, uidriver::GetState(program.Control(page, 1003)).checked);
    EXPECT_FALSE(uidriver::GetState(program.Control(page, 1001)).enabled);
    EXPECT_TRUE(uidriver::GetState(program.Control(page, 1015)).enabled);
    EXPECT_EQ((std::vector<std::string>{"10.0.0.1\t8443", "10.0.0.2\t9000"}), program.Items(page, 1015));
    EXPECT_EQ("45", uidriver::GetText(program.Control(page, 1000)));

    // A new address, then the same address and port once more.
    program.Press(page, 1005);
    HWND dialog = program.Window("Listen on IP Interface");
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("443", uidriver::GetText(program.Control(dialog, 1001)));
    // The address is still blank. This refusal keeps the dialog open, so the same window handle
    // takes the address next.
    program.Press(dialog, IDOK);
    EXPECT_EQ("IP address is NOT valid!", program.AnswerError());
    program.SetAddress(dialog, 1017, 192, 168, 1, 5);
    program.Press(dialog, IDOK);
    ASSERT_TRUE(program.Gone(dialog));
    program.Press(page, 1005);
    dialog = program.Window("Listen on IP Interface");
    ASSERT_NE(nullptr, dialog);
    program.SetAddress(dialog, 1017, 10, 0, 0, 2);
    program.Type(dialog, 1001, "9000");
    program.Press(dialog, IDOK);
    EXPECT_EQ("Specified IP address/port already exists!", program.AnswerError());
    ASSERT_TRUE(program.Gone(dialog));
    program.Picture("gatehubsetup-general");

    program.ApplyNow();
    EXPECT_EQ(kNotRunning, program.AnswerBox(SetupProduct(), IDOK));
    EXPECT_EQ("sz:1", m_root.Setting("ListenMode"));
    EXPECT_EQ("sz:10.0.0.1:8443,10.0.0.2:9000,192.168.1.5:443", m_root.Setting("ListenIPs"));
    EXPECT_EQ("<none>", m_root.Setting("WebPort")) << "written only in the all-interfaces mode";
    EXPECT_EQ("sz:45", m_root.Setting("CMPI"));

    // All interfaces on two ports; the list is written as it stands.
    program.Tick(page, 1002);
    EXPECT_TRUE(uidriver::GetState(program.Control(page, 1001)).enabled);
    EXPECT_FALSE(uidriver::GetState(program.Control(page, 1015)).enabled);
    program.Type(page, 1001, "443, 3085");
    program.Type(page, 1000, "90");
    program.ApplyNow();
    EXPECT_EQ(kNotRunning, program.AnswerBox(SetupProduct(), IDOK));
    EXPECT_EQ("sz:0", m_root.Setting("ListenMode"));
    // The port text is stored as typed, with the space after the comma.
    EXPECT_EQ("sz:443, 3085", m_root.Setting("WebPort"));
    EXPECT_EQ("sz:90", m_root.Setting("CMPI"));

    // An empty port text is refused; an empty interval is written as 0.
    program.Type(page, 1001, "");
    program.ApplyNow();
    EXPECT_EQ("Port number is NOT valid!", program.AnswerError());
    program.Type(page, 1001, "8080");
    program.Type(page, 1000, "");
    program.ApplyNow();
    EXPECT_EQ(kNotRunning, program.AnswerBox(SetupProduct(), IDOK));
    EXPECT_EQ("sz:0", m_root.Setting("CMPI"));
    EXPECT_EQ("sz:8080", m_root.Setting("WebPort"));
    program.Cancel();
    // Cancel gives 2 although several applies went through before it; the code tells how the sheet
    // was closed, not whether anything was saved.
    EXPECT_EQ(2u, program.Finish());
    EXPECT_EQ("", program.Output()) << "Cancel never touches the firewall";
}

TEST_F(SetupSheetTest, TheRedundancyAndDatabasePagesSaveByTheirRules)
{
    StoreKey();
    m_root.SetText("PrimaryGateway", "primary.example:8443");
    SetupProgram program;
    ASSERT_NE(nullptr, program.Sheet());
    HWND page = program.ShowPage(3, "Redundancy");
    // The port is split off the stored "primary.example:8443". The address control can't show a
    // host name, which is why the page has to remember the host for a save that changes only the
    // port.
    EXPECT_EQ("8443", uidriver::GetText(program.Control(page, 1001)));
    EXPECT_FALSE(uidriver::GetState(program.Control(page, 1017)).enabled);

    // A primary stored as a host name is kept while its address is not edited.
    program.Tick(page, 1030);
    EXPECT_TRUE(uidriver::GetState(program.Control(page, 1017)).enabled);
    program.Type(page, 1001, "9443");
    program.ApplyNow();
    EXPECT_EQ(kNotRunning, program.AnswerBox(SetupProduct(), IDOK));
    EXPECT_EQ("sz:1", m_root.Setting("IsSecondaryGateway"));
    EXPECT_EQ("sz:primary.example:9443", m_root.Setting("PrimaryGateway"));

    // Ticked with the address cleared: refused, and the sheet stays where it was.
    SendMessageA(program.Control(page, 1017), IPM_CLEARADDRESS, 0, 0);
    program.Type(page, 1001, "9443");
    program.ApplyNow();
    EXPECT_EQ("IP address is NOT valid!", program.AnswerError());
    EXPECT_EQ("Redundancy", program.CurrentPage());
    program.SetAddress(page, 1017, 10, 1, 2, 3);
    // Above 65535, the highest port. The valid address is set first, because a bad address would
    // be reported before the port was looked at.
    program.Type(page, 1001, "70000");
    program.ApplyNow();
    EXPECT_EQ("Port number is NOT valid!", program.AnswerError());
    program.Type(page, 1001, "8443");
    program.Picture("gatehubsetup-redundancy");
    program.ApplyNow();
    EXPECT_EQ(kNotRunning, program.AnswerBox(SetupProduct(), IDOK));
    EXPECT_EQ("sz:10.1.2.3:8443", m_root.Setting("PrimaryGateway"));

    // Unticked: the address and port stay, without the port check.
    program.Tick(page, 1030);
    program.Type(page, 1001, "0");
    program.ApplyNow();
    EXPECT_EQ(kNotRunning, program.AnswerBox(SetupProduct(), IDOK));
    EXPECT_EQ("sz:0", m_root.Setting("IsSecondaryGateway"));
    EXPECT_EQ("sz:10.1.2.3:0", m_root.Setting("PrimaryGateway"));

    // The history age: any number, and 0 for an empty field.
    page = program.ShowPage(4, "Database");
    // No history age was stored, so this is the value the page offers by itself.
    EXPECT_EQ("30", uidriver::GetText(program.Control(page, 1042)));
    program.Type(page, 1042, "99999");
    program.Picture("gatehubsetup-database");
    program.ApplyNow();
    EXPECT_EQ(kNotRunning, program.AnswerBox(SetupProduct(), IDOK));
    EXPECT_EQ("sz:99999", m_root.Setting("NotificationHistoryAge"));
    program.Type(page, 1042, "");
    program.ApplyNow();
    EXPECT_EQ(kNotRunning, program.AnswerBox(SetupProduct(), IDOK));
    EXPECT_EQ("sz:0", m_root.Setting("NotificationHistoryAge"));

    // OK with nothing left to apply: no question, exit code 1.
    program.Ok();
    EXPECT_EQ(1u, program.Finish());
}

TEST_F(SetupSheetTest, APrimaryStoredWithoutAPortSurvivesASaveAndAPortEditAddsThePort)
{
    StoreKey();
    struct Case {
        const char* stored;
        const char* shownAddress;  // what the address control shows
        const char* afterPortEdit;
    } cases[] = {
        {"gwhost", "", "gwhost:8443"},
        {"10.1.2.3", "10.1.2.3", "10.1.2.3:8443"},
    };
    // Each pass seeds the values again and starts a new program. The earlier one must have exited
    // by then, because a start while a sheet is open only brings that sheet forward.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        m_root.SetText("IsSecondaryGateway", "1");
        m_root.SetText("PrimaryGateway", c.stored);
        SetupProgram program;
        ASSERT_NE(nullptr, program.Sheet());
        HWND page = program.ShowPage(3, "Redundancy");
        EXPECT_EQ(BST_CHECKED, uidriver::GetState(program.Control(page, 1030)).checked);
        EXPECT_EQ("443", uidriver::GetText(program.Control(page, 1001))) << "the gateway's port without one";
        // A save of the page that touches neither address nor port: the text stays as stored.
        program.Tick(page, 1030);
        // The second click returns the box to ticked. The two clicks count as an edit, so Apply
        // Now writes the page, while the setting itself stays 1.
        program.Tick(page, 1030);
        ApplyNowNotRunning(program);
        EXPECT_EQ(std::string("sz:") + c.stored, m_root.Setting("PrimaryGateway"));
        EXPECT_EQ("sz:1", m_root.Setting("IsSecondaryGateway"));
        // The port alone edited: host and port.
        program.Type(page, 1001, "8443");
        ApplyNowNotRunning(program);
        EXPECT_EQ(std::string("sz:") + c.afterPortEdit, m_root.Setting("PrimaryGateway"));
        program.Cancel();
        EXPECT_EQ(2u, program.Finish());
    }
}

TEST_F(SetupSheetTest, ValuesTheGatewayReadsSurviveASaveOfTheirPages)
{
    // A key stored as REG_EXPAND_SZ and an operator of 255 characters: both the gateway takes.
    std::string keyId = NewGuidText(true), operatorId = NewGuidText(true);
    ASSERT_EQ(ERROR_SUCCESS, WriteGatewayKeyEntry(m_root.Root().c_str(), keyId.c_str(), "expanded", "EXPANDKEY1"));
    std::string scrambled = KeyValue(keyId, "Key");
    {
        RegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  key.Open(HKEY_LOCAL_MACHINE, m_root.EntryPath(GATEWAY_KEYS_SUBKEY, keyId).c_str(), KEY_SET_VALUE));
        // The same scrambled text is written back with only the type changed, so the "expand:"
        // checks after the save show that the utility left this entry alone.
        key.SetString("Key", scrambled.c_str(), REG_EXPAND_SZ);
        key.SetString("Description", "expanded", REG_EXPAND_SZ);
    }
    const std::string longName(255, 'L');
    ASSERT_EQ(ERROR_SUCCESS,
              WriteOperatorEntry(m_root.Root().c_str(), operatorId.c_str(), longName.c_str(), "Long", "LONGPASS", 0));
    // Kept with its type prefix, so the later comparison covers the stored form as well as the
    // text.
    std::string password = m_root.EntryValue(GATEWAY_USERS_SUBKEY, operatorId, "Password");
    m_root.SetText("EnableUserPolicy", "1");

    SetupProgram program;
    ASSERT_NE(nullptr, program.Sheet());
    HWND keys = program.ShowPage(1, "Keys");
    EXPECT_EQ((std::vector<std::string>{"expanded"}), program.FirstColumns(keys, 1013));
    // The same key text again is a duplicate: the stored one was read.
    EXPECT_EQ("The specified Gateway Key already exists!", program.TryAddKey("again", "EXPANDKEY1"));
    // After the duplicate warning the add dialog is open again with what was typed. It has to be
    // closed before AddKey opens a fresh one.
    program.CancelWindow("Add Gateway Key");
    program.AddKey("second", "SECONDKEY1");
    HWND operators = program.ShowPage(2, "Operators");
    EXPECT_EQ((std::vector<std::string>{longName}), program.FirstColumns(operators, 1013));
    // The permission change forces this operator's entry to be saved. Permissions goes from 0 to
    // 1, and the name, full name and password must come through unchanged.
    program.SwitchAddOperators(longName);
    ApplyNowNotRunning(program);

    EXPECT_EQ("expand:" + scrambled, m_root.EntryValue(GATEWAY_KEYS_SUBKEY, keyId, "Key"));
    EXPECT_EQ("expand:expanded", m_root.EntryValue(GATEWAY_KEYS_SUBKEY, keyId, "Description"));
    EXPECT_EQ(2u, KeyIds().size());
    EXPECT_EQ("sz:" + longName, m_root.EntryValue(GATEWAY_USERS_SUBKEY, operatorId, "Username"));
    EXPECT_EQ(password, m_root.EntryValue(GATEWAY_USERS_SUBKEY, operatorId, "Password"));
    EXPECT_EQ("sz:Long", m_root.EntryValue(GATEWAY_USERS_SUBKEY, operatorId, "Fullname"));
    EXPECT_EQ("dword:1", m_root.EntryValue(GATEWAY_USERS_SUBKEY, operatorId, "Permissions"));
    program.Cancel();
    EXPECT_EQ(2u, program.Finish());
}

TEST_F(SetupSheetTest, TheKeysPageWarnsOfDuplicatesAndSortsByEitherColumn)
{
    // The three entries are chosen so that the orders differ. By creation text they sort Fri, Mon,
    // Wed, which is Alpha, beta, gamma; by actual time they would be beta, gamma, Alpha.
    StoreKeyCreated("beta", "BETAKEY01", "Mon Dec 14 10:00:00 2026");
    StoreKeyCreated("Alpha", "ALPHAKEY1", "Fri Dec 18 10:00:00 2026");
    StoreKeyCreated("gamma", "GAMMAKEY1", "Wed Dec 16 10:00:00 2026");
    SetupProgram program;
    ASSERT_NE(nullptr, program.Sheet());
    HWND page = program.ShowPage(1, "Keys");
    using Rows = std::vector<std::string>;
    EXPECT_EQ((Rows{"Alpha", "beta", "gamma"}), program.FirstColumns(page, 1013)) << "by description, any case";
    // The list opens sorted by description, so the first click at x = 100, inside that column,
    // already reverses it. A click at x = 250 falls in the creation column, which starts in
    // ascending order and is reversed by the next click.
    program.ClickHeader(page, 1013, 100);
    EXPECT_EQ((Rows{"gamma", "beta", "Alpha"}), program.FirstColumns(page, 1013)) << "the same column again";
    program.ClickHeader(page, 1013, 250);
    EXPECT_EQ((Rows{"Alpha", "beta", "gamma"}), program.FirstColumns(page, 1013)) << "Fri, Mon, Wed";
    program.ClickHeader(page, 1013, 250);
    EXPECT_EQ((Rows{"gamma", "beta", "Alpha"}), program.FirstColumns(page, 1013));

    // A description that differs only in case, then the key text of another row: each warned
    // of, the dialog back with what was typed.
    EXPECT_EQ("A Gateway Key with this description already exists!", program.TryAddKey("ALPHA", "NEWKEY001"));
    // TryAddKey returns with the dialog reopened after a warning, so the test carries on in that
    // window instead of pressing Add again.
    HWND add = program.Window("Add Gateway Key");
    ASSERT_NE(nullptr, add);
    EXPECT_EQ("ALPHA", uidriver::GetText(program.Control(add, 1010)));
    program.Type(add, 1010, "delta");
    // Typed in lower case, it still matches the stored "GAMMAKEY1", because keys are compared in
    // capitals. The new description "delta" keeps the description rule from firing first.
    program.SetSecret(add, 1015, "Gateway Key", "gammakey1");
    program.Press(add, IDOK);
    EXPECT_EQ("The specified Gateway Key already exists!", program.AnswerError());
    program.CancelWindow("Add Gateway Key");
    EXPECT_EQ(3u, program.Items(page, 1013).size()) << "nothing added";
    program.Cancel();
    EXPECT_EQ(2u, program.Finish());
    EXPECT_EQ(3u, KeyIds().size());
}

TEST_F(SetupSheetTest, TheOperatorsPageRefusesWhatTheGatewayWouldNotTake)
{
    StoreKey();
    SetupProgram program;
    ASSERT_NE(nullptr, program.Sheet());
    HWND page = program.ShowPage(2, "Operators");
    EXPECT_FALSE(uidriver::GetState(program.Control(page, 1013)).enabled) << "both boxes clear";
    EXPECT_FALSE(uidriver::GetState(program.Control(page, 1011)).enabled);

    // The notification box alone, with no operator: refused on the Operators page.
    program.Tick(page, 1015);
    EXPECT_TRUE(uidriver::GetState(program.Control(page, 1011)).enabled);
    // Moving to another page first makes the later check meaningful: the refused apply itself has
    // to bring the Operators page back.
    program.ShowPage(0, "General");
    program.ApplyNow();
    EXPECT_EQ("You need to specify at least one user!", program.AnswerError());
    EXPECT_EQ("Operators", program.CurrentPage());
    EXPECT_EQ("<none>", m_root.Setting("EnableUserPolicyForTidewell"));

    // A name too short, then no password, then a name taken in another case.
    program.Press(page, 1011);
    HWND add = program.Window("Add Operator");
    ASSERT_NE(nullptr, add);
    program.Type(add, 1027, "ab");
    program.Press(add, IDOK);
    EXPECT_EQ("The username is NOT valid!\r\n\r\nPlease enter at least 3  characters.", program.AnswerError());
    program.Type(add, 1027, "alice");
    program.Press(add, IDOK);
    EXPECT_EQ("Please specify a password!", program.AnswerError());
    // Three characters are enough here; the minimum of eight for gateway keys does not apply to an
    // operator's password.
    program.SetSecret(add, 1026, "Password", "pw1");
    program.Press(add, IDOK);
    ASSERT_TRUE(program.Gone(add));
    program.Press(page, 1011);
    add = program.Window("Add Operator");
    ASSERT_NE(nullptr, add);
    program.Type(add, 1027, "ALICE");
    // The password is filled in so that the missing-password rule can't hide the check for a taken
    // name, which ignores case.
    program.SetSecret(add, 1026, "Password", "pw2");
    program.Press(add, IDOK);
    EXPECT_EQ("The specified user already exists!", program.AnswerError());
    // The dialog is looked up again because it is reopened after the warning, and the earlier
    // handle may no longer be valid.
    add = program.Window("Add Operator");
    ASSERT_NE(nullptr, add);
    program.Press(add, IDCANCEL);
    ASSERT_TRUE(program.Gone(add));
    EXPECT_EQ((std::vector<std::string>{"alice"}), program.FirstColumns(page, 1013));

    // "Permissions..." needs the remote-control box and a selected row.
    ASSERT_EQ(0, program.SelectRow(page, 1013, "alice"));
    EXPECT_TRUE(uidriver::GetState(program.Control(page, 1012)).enabled);
    EXPECT_FALSE(uidriver::GetState(program.Control(page, 1016)).enabled) << "only the notification box";
    program.Tick(page, 1014);
    EXPECT_TRUE(uidriver::GetState(program.Control(page, 1016)).enabled);
    program.Tick(page, 1015);
    EXPECT_TRUE(uidriver::GetState(program.Control(page, 1016)).enabled) << "the remote-control box alone";
    program.Tick(page, 1014);
    EXPECT_FALSE(uidriver::GetState(program.Control(page, 1016)).enabled);
    EXPECT_FALSE(uidriver::GetState(program.Control(page, 1011)).enabled);
    // The last of the clicks leaves the remote-control box ticked and the notification box clear,
    // which is what the saved 1 and 0 below stand for.
    program.Tick(page, 1014);
    ApplyNowNotRunning(program);
    EXPECT_EQ("sz:1", m_root.Setting("EnableUserPolicy"));
    EXPECT_EQ("sz:0", m_root.Setting("EnableUserPolicyForTidewell"));
    program.Cancel();
    EXPECT_EQ(2u, program.Finish());
}

TEST_F(SetupSheetTest, TheGeneralPageEditsOneRowAndDeletesSeveral)
{
    StoreKey();
    m_root.SetText("ListenMode", "1");
    m_root.SetText("ListenIPs", "10.0.0.1:8443,10.0.0.2:9000,10.0.0.3:80,10.0.0.4:81");
    SetupProgram program;
    ASSERT_NE(nullptr, program.Sheet());
    HWND page = program.ShowPage(0, "General");
    using Rows = std::vector<std::string>;
    // Edit: the dialog shows the first selected row; the same values change nothing; a row's
    // twin is warned of; another port replaces the row's texts.
    ASSERT_EQ(1, program.SelectRow(page, 1015, "10.0.0.2"));
    program.Press(page, 1007);
    HWND dialog = program.Window("Listen on IP Interface");
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("9000", uidriver::GetText(program.Control(dialog, 1001)));
    program.Press(dialog, IDOK);
    ASSERT_TRUE(program.Gone(dialog));
    // A short wait, since no box is expected: the default would hold the test for the full 30
    // seconds.
    EXPECT_EQ("", program.AnswerBox("Error", IDOK, 1000)) << "its own values: no warning";
    program.Press(page, 1007);
    dialog = program.Window("Listen on IP Interface");
    ASSERT_NE(nullptr, dialog);
    program.SetAddress(dialog, 1017, 10, 0, 0, 1);
    program.Type(dialog, 1001, "8443");
    program.Press(dialog, IDOK);
    EXPECT_EQ("Specified IP address/port already exists!", program.AnswerError());
    EXPECT_EQ((Rows{"10.0.0.1	8443", "10.0.0.2	9000", "10.0.0.3	80", "10.0.0.4	81"}), program.Items(page, 1015));
    // The row is not selected again: the edit that was refused left row 1 selected, and the button
    // works on the selection.
    program.Press(page, 1007);
    dialog = program.Window("Listen on IP Interface");
    ASSERT_NE(nullptr, dialog);
    program.Type(dialog, 1001, "9443");
    program.Press(dialog, IDOK);
    ASSERT_TRUE(program.Gone(dialog));
    EXPECT_EQ((Rows{"10.0.0.1	8443", "10.0.0.2	9443", "10.0.0.3	80", "10.0.0.4	81"}), program.Items(page, 1015));

    // Three rows selected, deleted at once without a question.
    ASSERT_EQ(0, program.SelectRow(page, 1015, "10.0.0.1"));
    program.CtrlClickRow(page, 1015, 1);
    program.CtrlClickRow(page, 1015, 3);
    program.Press(page, 1006);
    EXPECT_EQ((Rows{"10.0.0.3	80"}), program.Items(page, 1015));
    ApplyNowNotRunning(program);
    EXPECT_EQ("sz:10.0.0.3:80", m_root.Setting("ListenIPs"));
    program.Cancel();
    EXPECT_EQ(2u, program.Finish());
}

TEST_F(SetupSheetTest, NoDeploymentProgramInAUsersOwnFolderIsLetThroughTheFirewall)
{
    // The utility copied into a folder of the user's own (Wine makes the user who runs the
    // tests the owner of every new folder) with a deployment program planted beside it.
    StoreKey();
    m_root.SetText("WebPort", "443");  // nothing to apply: OK closes at once
    // Declared before the program so that it is destroyed after it, when the copied executable is
    // no longer running.
    TempFolder folder("gwsetupdl");
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "gatehubsetup.exe").c_str(), folder.File("gatehubsetup.exe").c_str(),
                          FALSE));
    // The utility's own file stands in for the deployment program, as the test depends only on a
    // program of that name lying in the folder.
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "gatehubsetup.exe").c_str(), folder.File("agentscout.exe").c_str(),
                          FALSE));
    SetupProgram program("", folder.File("gatehubsetup.exe"));
    ASSERT_NE(nullptr, program.Sheet());
    // OK rather than Cancel, because the firewall step runs only after OK.
    program.Ok();
    EXPECT_EQ(1u, program.Finish());
    std::string output = program.Output();
    EXPECT_EQ(std::string::npos, output.find("Deploy")) << output;
}

TEST_F(SetupSheetTest, ASecondStartOnlyBringsTheFirstSheetForward)
{
    SetupProgram first;
    ASSERT_NE(nullptr, first.Sheet());
    // Started only once the first sheet is up, so it can find it. Sheet() is never called on this
    // object, so its destructor has no window to send a Cancel to.
    SetupProgram second("/STARTGATEWAY");
    EXPECT_EQ(0u, second.Finish());
    EXPECT_TRUE(IsWindow(first.Sheet()));
    first.Cancel();
    EXPECT_EQ(2u, first.Finish());
}

}  // namespace
