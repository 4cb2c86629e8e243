// The console under the test display against the real gateway, driven through the UI
// driver as an operator would work it: servers added, edited and deleted with their probe
// and login; a notification composed, a department ticked and the notification sent to a
// scripted agent of that department, whose receipt and acknowledgement the main dialog's
// counters then show.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "NotificationFixture.h"
#include "ConsoleFixture.h"
#include "MessageItem.h"

namespace {

const DWORD kWaitMs = kConsoleWaitMs;

const char kAddAnyway[] = "There was a problem contacting the server. Would you like to add it anyway?";
const char kDeleteServer[] = "Are you sure you want to delete this Notification Server?";

class ConsoleTest : public ConsoleFixture<NotificationFixture> {
protected:
    // The console started with no servers, its Server Settings' Add filled with this
    // gateway and OK pressed; the Server Settings dialog.
    HWND AddThisGateway()
    {
        StartConsole();
        HWND settings = Window("Server Settings");
        EXPECT_TRUE(settings);
        if (!settings)
            return nullptr;
        Press(settings, IDC_ADD_SERVER);
        HWND edit = Window("Add Notification Server");
        EXPECT_TRUE(edit);
        if (edit)
            FillServer(edit, "Main", std::to_string(m_port), m_key.text);
        return settings;
    }
};

// The main road: compose, tick one department, send; the agent of that department gets
// the notification exactly as composed, the other none; the counters follow its reports.
TEST_F(ConsoleTest, SendNowReachesTheTickedDepartmentAndTheCountersFollow)
{
    PeerPtr sales = OpenAgent("DESK-1", "Sales");
    PeerPtr support = OpenAgent("DESK-2", "Support");
    WriteServer("Main", Address(), m_key.text);
    StartConsole();
    HWND main = MainWindow();
    WaitForStartupCheck();

    EXPECT_FALSE(IsEnabled(main, IDC_SEND_NOW)) << "an empty caption keeps Send Now disabled";
    Type(main, IDC_TEXT, "Test");
    EXPECT_FALSE(IsEnabled(main, IDC_SEND_NOW));
    Type(main, IDC_CAPTION, "Hello");
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_SEND_NOW); }));

    // Technical, sound, a 30 s timer that closes and can be acknowledged at any time.
    HWND slider = Item(main, IDC_SEVERITY);
    SendMessageA(slider, TBM_SETPOS, TRUE, 3);
    SendMessageA(main, WM_VSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), (LPARAM)slider);
    Press(main, IDC_SOUND, uidriver::ClickMode::Send);
    Press(main, IDC_TIMER, uidriver::ClickMode::Send);
    EXPECT_EQ("60", TextOf(main, IDC_TIMEOUT)) << "ticking the timer with an empty box gives 60";
    Type(main, IDC_TIMEOUT, "30");
    EXPECT_TRUE(IsChecked(main, IDC_AUTO_CLOSE));
    EXPECT_TRUE(IsChecked(main, IDC_ACK_ANY_TIME));
    EXPECT_TRUE(IsEnabled(main, IDC_ACK_ANY_TIME));

    Press(main, IDC_SEND_NOW);
    HWND recipients = Window("Notification Recipients");
    ASSERT_TRUE(recipients);
    HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
    std::string gateway = "[ ] Main (" + Address() + ")";
    ASSERT_TRUE(WaitUntil([&] { return IndexOf(ItemsOf(tree), "  [ ] Support (1)") > 0; })) << ItemsOf(tree).size();
    std::vector<std::string> items = ItemsOf(tree);
    EXPECT_EQ(gateway, items[0]);
    EXPECT_EQ(3u, items.size());
    EXPECT_FALSE(IsEnabled(recipients, IDOK)) << "nothing ticked yet";
    EXPECT_TRUE(IsChecked(recipients, IDC_RECORD_ACKS));

    ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, IndexOf(items, "  [ ] Sales (1)")));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(recipients, IDC_RECIPIENT_COUNT) == "1 recipients"; }))
        << TextOf(recipients, IDC_RECIPIENT_COUNT);
    items = ItemsOf(tree);
    EXPECT_EQ(gateway, items[0]) << "one of two departments leaves the gateway clear";
    EXPECT_NE(-1, IndexOf(items, "  [x] Sales (1)"));
    EXPECT_TRUE(IsEnabled(recipients, IDOK));

    Press(recipients, IDOK);
    WireMessage message = sales->Expect("MESSAGE");
    // Technical 0x400 + sound 0x100 + close with acknowledge 0x04 + sent now 0x1000.
    EXPECT_EQ(Packed("Test", "Hello", 30, 0x1504), message.Field("MSG"));
    EXPECT_FALSE(message.Field("SENDER").empty());
    EXPECT_TRUE(support->NothingPending());
    ASSERT_TRUE(Gone("Notification Recipients"));
    EXPECT_EQ("", TextOf(main, IDC_CAPTION)) << "a sent message leaves the boxes empty";
    EXPECT_EQ(std::vector<std::string>{"Hello"}, ItemsOf(Item(main, IDC_CAPTION)));

    std::string id = message.Field("ID");
    auto status = [&] { return TextOf(main, IDC_MESSAGE_STATUS); };
    EXPECT_NE(std::string::npos, status().find("Delivered to 0 PC's, 0 have responded")) << status();
    EXPECT_FALSE(IsEnabled(main, IDC_MESSAGE_STATUS));
    sales->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=" + id, "UF=0", "UN=bob"}));
    ASSERT_TRUE(WaitUntil([&] { return status().find("Delivered to 1 PC's, 0 have responded") != std::string::npos; }))
        << status();
    EXPECT_TRUE(IsEnabled(main, IDC_MESSAGE_STATUS));
    sales->SendPost(Body({"CMD=MESSAGEACK", "ID=" + id, "UF=1", "UN=bob"}));
    ASSERT_TRUE(WaitUntil([&] { return status().find("Delivered to 1 PC's, 1 have responded") != std::string::npos; }))
        << status();
    EXPECT_NE(std::string::npos, status().find("Message 'Hello'"));

    // Closing writes the options without the sending type.
    PostMessageA(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(m_console.WaitForEnd(kWaitMs));
    EXPECT_EQ(0x504, ReadSettingInt(m_settingsFile, "Settings", "MessageFlags", 0));
    EXPECT_EQ(30, ReadSettingInt(m_settingsFile, "Settings", "MessageTimeout", 0));
}

// Without a display of one's own, uidriver.exe sends from the shipped console as the README
// says: settext of the caption's edit (1001, inside combo box 1007) and of Text (1005) tells
// the dialog as typing would, so Send Now (1006) is enabled; clicked (posted: it opens the
// recipients' modal dialog), Sales ticked in the tree (1027) and Send (1) pressed, the
// notification reaches the agent of Sales through the gateway, which counts its receipt.
TEST_F(ConsoleTest, TheDriversCommandsSendFromTheConsoleAsTheReadmeSays)
{
    PeerPtr sales = OpenAgent("DESK-1", "Sales");
    WriteServer("Main", Address(), m_key.text);
    StartConsole();
    HWND main = MainWindow();
    WaitForStartupCheck();
    auto driver = [](HWND window, const std::string& command, const std::string& arguments) {
        char handle[32];
        snprintf(handle, sizeof handle, "0x%llX", (unsigned long long)(ULONG_PTR)window);
        return RunProgram("\"" + ProgramFolder() + "uidriver.exe\" " + command + " --hwnd " + handle + " " + arguments);
    };
    ProgramRun run = driver(main, "settext", "1001 \"Hello, Sales\"");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    run = driver(main, "settext", "1005 \"Sent by the driver\"");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_SEND_NOW); })) << "the dialog heard no change";
    run = driver(main, "click", "1006 --post");
    ASSERT_EQ(0u, run.exitCode) << run.output;
    HWND recipients = Window("Notification Recipients");
    ASSERT_TRUE(recipients);
    HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
    ASSERT_TRUE(WaitUntil([&] { return IndexOf(ItemsOf(tree), "  [ ] Sales (1)") > 0; })) << ItemsOf(tree).size();
    run = driver(recipients, "tick", "1027 --text \"  [ ] Sales (1)\"");
    ASSERT_EQ(0u, run.exitCode) << run.output;
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(recipients, IDOK); })) << "Sales is not ticked";
    run = driver(recipients, "click", "1 --post");
    ASSERT_EQ(0u, run.exitCode) << run.output;

    WireMessage message = sales->Expect("MESSAGE");
    // The text, then "timeout|caption", then the flags.
    std::string packed = UUBytes(message.Field("MSG"));
    EXPECT_EQ(0u, packed.find(std::string("Sent by the driver\0", 19))) << packed;
    EXPECT_NE(std::string::npos, packed.find(std::string("|Hello, Sales\0", 14))) << packed;
    ASSERT_TRUE(Gone("Notification Recipients"));
    sales->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=" + message.Field("ID"), "UF=0", "UN=bob"}));
    auto status = [&] { return TextOf(main, IDC_MESSAGE_STATUS); };
    ASSERT_TRUE(WaitUntil([&] { return status().find("Delivered to 1 PC's, 0 have responded") != std::string::npos; }))
        << status();
}

// Schedule...: the schedule dialog first, then the recipients; the gateway stores the
// notification with its schedule and the scheduled-send flag, and nobody gets it now.
TEST_F(ConsoleTest, ScheduleSendsTheScheduleToTheGatewayAndNothingNow)
{
    PeerPtr sales = OpenAgent("DESK-1", "Sales");
    WriteServer("Main", Address(), m_key.text);
    StartConsole();
    HWND main = MainWindow();
    WaitForStartupCheck();
    Type(main, IDC_CAPTION, "Weekly");
    Type(main, IDC_TEXT, "Backup tonight");
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_SCHEDULE); }));
    Press(main, IDC_SCHEDULE);
    HWND schedule = Window("Schedule Notification");
    ASSERT_TRUE(schedule);
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(schedule, IDOK); }));
    Press(schedule, IDOK);
    HWND recipients = Window("Notification Recipients");
    ASSERT_TRUE(recipients);
    HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(tree).size() == 2; }));
    ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, 0));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(recipients, IDOK); }));
    Press(recipients, IDOK);
    ASSERT_TRUE(Gone("Notification Recipients"));
    EXPECT_TRUE(sales->NothingPending());
    EXPECT_EQ(std::vector<std::string>{"Weekly"}, ItemsOf(Item(main, IDC_CAPTION)));

    PostMessageA(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(m_console.WaitForEnd(kWaitMs));
    StopGateway();
    ScheduledMessageRowList rows;
    ASSERT_TRUE(OpenDatabase()->ListScheduledMessages("", 0, "", -1, "", "", 100, &rows));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("Weekly", rows[0].Caption);
    EXPECT_EQ("Backup tonight", rows[0].Text);
    EXPECT_EQ(MF_MESSAGE | MF_SCHEDULED, rows[0].Flags);
    EXPECT_NE(0, rows[0].Schedule.Timing);
}

// Without a settings file the Server Settings dialog opens; a gateway is added after its
// probe, one that does not answer is added on request, one is edited and one deleted, and
// the list is written when the dialog closes.
TEST_F(ConsoleTest, ServersAreAddedEditedAndDeletedWithTheirProbe)
{
    StartConsole();
    HWND settings = Window("Server Settings");
    ASSERT_TRUE(settings);
    HWND list = Item(settings, IDC_SERVER_SETTINGS_LIST);
    EXPECT_FALSE(IsEnabled(settings, IDC_EDIT_SERVER));
    EXPECT_FALSE(IsEnabled(settings, IDC_DELETE_SERVER));

    Press(settings, IDC_ADD_SERVER);
    HWND edit = Window("Add Notification Server");
    ASSERT_TRUE(edit);
    EXPECT_EQ("443", TextOf(edit, IDC_SERVER_PORT));
    EXPECT_FALSE(IsEnabled(edit, IDOK)) << "no name and host yet";
    FillServer(edit, "Main", std::to_string(m_port), m_key.text);
    ASSERT_TRUE(Gone("Add Notification Server"));
    std::string mainRow = "Main\t" + Address();
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(list) == std::vector<std::string>{mainRow}; })) << ItemsOf(list).size();

    // A port nobody listens on: the probe fails and the console asks.
    int deadPort = FreeLoopbackPort();
    Press(settings, IDC_ADD_SERVER);
    edit = Window("Add Notification Server");
    ASSERT_TRUE(edit);
    FillServer(edit, "Dead", std::to_string(deadPort), "NOKEY");
    EXPECT_EQ(kAddAnyway, AnswerBox(IDNO));
    EXPECT_TRUE(Window("Add Notification Server", 2000)) << "No keeps the dialog open";
    Press(edit, IDOK);
    EXPECT_EQ(kAddAnyway, AnswerBox(IDYES));
    ASSERT_TRUE(Gone("Add Notification Server"));
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(list).size() == 2; }));

    ASSERT_TRUE(uidriver::SelectListViewItem(list, 0));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(settings, IDC_EDIT_SERVER); }));
    Press(settings, IDC_EDIT_SERVER);
    edit = Window("Edit Notification Server");
    ASSERT_TRUE(edit);
    EXPECT_EQ("Main", TextOf(edit, IDC_SERVER_NAME));
    EXPECT_EQ("127.0.0.1", TextOf(edit, IDC_SERVER_HOST));
    EXPECT_EQ(std::to_string(m_port), TextOf(edit, IDC_SERVER_PORT));
    Type(edit, IDC_SERVER_NAME, "Primary");
    Press(edit, IDOK);
    ASSERT_TRUE(Gone("Edit Notification Server"));
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(list)[0] == "Primary\t" + Address(); })) << ItemsOf(list)[0];

    ASSERT_TRUE(uidriver::SelectListViewItem(list, 1));
    Press(settings, IDC_DELETE_SERVER);
    EXPECT_EQ(kDeleteServer, AnswerBox(IDYES));
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(list).size() == 1; }));

    Press(settings, IDOK);
    ASSERT_TRUE(Gone("Server Settings"));
    ServerList saved;
    // The file is written a value at a time: read it until the old second entry has gone.
    EXPECT_TRUE(WaitUntil([&] {
        return LoadServerListFile(m_settingsFile, &saved) == 1 &&
               ReadSetting(m_settingsFile, "Servers", "Name_1", "").empty();
    }));
    ASSERT_EQ(1u, saved.size());
    EXPECT_EQ("Primary", saved[0].m_name);
    EXPECT_EQ(Address(), saved[0].m_address);
    EXPECT_EQ(m_key.text, saved[0].m_key);
    EXPECT_EQ("", ReadSetting(m_settingsFile, "Servers", "Name_1", ""));
}

// The startup check marks a gateway that does not answer, waits for OK, and the send
// tree then shows it unavailable and refuses to tick it; Esc does not close the console.
TEST_F(ConsoleTest, StartupCheckMarksAnUnreachableGatewayThatThenCannotBeTicked)
{
    std::string dead = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    SaveServerListFile(m_settingsFile,
                       {CServerEntry(1, "Main", Address(), m_key.text), CServerEntry(2, "Dead", dead, "K")});
    StartConsole();
    HWND check = Window(ConsoleProductName());
    ASSERT_TRUE(check);
    HWND tree = Item(check, IDC_RECIPIENTS_TREE);
    std::vector<std::string> expected = {"Main (" + Address() + ")", "Dead (" + dead + ") - Unavailable"};
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(tree) == expected; })) << ItemsOf(tree).size();
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(check, IDOK); }));
    EXPECT_EQ("OK", TextOf(check, IDOK));
    EXPECT_FALSE(uidriver::GetState(Item(check, IDC_SEND_ALL)).visible);
    Press(check, IDOK);
    ASSERT_TRUE(Gone(ConsoleProductName()));

    HWND main = MainWindow();
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    Type(main, IDC_CAPTION, "Hi");
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_SEND_NOW); }));
    EXPECT_TRUE(MainWindow(1000)) << "Esc leaves the console open";
    Press(main, IDC_SEND_NOW);
    HWND recipients = Window("Notification Recipients");
    ASSERT_TRUE(recipients);
    tree = Item(recipients, IDC_RECIPIENTS_TREE);
    expected = {"[ ] Main (" + Address() + ")", "[ ] Dead (" + dead + ") - Unavailable"};
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(tree) == expected; })) << ItemsOf(tree).size();
    ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, 1));
    ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, 0));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(recipients, IDOK); }));
    EXPECT_EQ("[ ] Dead (" + dead + ") - Unavailable", ItemsOf(tree)[1]) << "an unavailable gateway cannot be ticked";
    EXPECT_EQ("[x] Main (" + Address() + ")", ItemsOf(tree)[0]);
    Press(recipients, IDCANCEL);
    ASSERT_TRUE(Gone("Notification Recipients"));
    EXPECT_EQ("Hi", TextOf(main, IDC_CAPTION)) << "Cancel keeps the message";
}

// At 20 gateways Add is disabled, so no entry is dropped when the list is saved.
TEST_F(ConsoleTest, AddIsDisabledAtTwentyServers)
{
    ServerList servers;
    for (int i = 0; i < MAX_SERVERS; ++i)
        servers.push_back(CServerEntry(i + 1, "gw" + std::to_string(i), Address(), m_key.text));
    SaveServerListFile(m_settingsFile, servers);
    StartConsole();
    WaitForStartupCheck();
    HWND main = MainWindow();
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(ID_FILE_SERVER_SETTINGS, 0), 0);
    HWND settings = Window("Server Settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ((size_t)MAX_SERVERS, ItemsOf(Item(settings, IDC_SERVER_SETTINGS_LIST)).size());
    EXPECT_FALSE(IsEnabled(settings, IDC_ADD_SERVER));
    ASSERT_TRUE(uidriver::SelectListViewItem(Item(settings, IDC_SERVER_SETTINGS_LIST), 3));
    Press(settings, IDC_DELETE_SERVER);
    EXPECT_EQ(kDeleteServer, AnswerBox(IDYES));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(settings, IDC_ADD_SERVER); }));
    Press(settings, IDOK);
    ASSERT_TRUE(Gone("Server Settings"));
    ServerList saved;
    // The file is written a value at a time: read it until the whole list is there.
    EXPECT_TRUE(WaitUntil([&] {
        return LoadServerListFile(m_settingsFile, &saved) == MAX_SERVERS - 1 && saved.size() == MAX_SERVERS - 1 &&
               saved.back().m_name == "gw19";
    }));
    ASSERT_EQ((size_t)MAX_SERVERS - 1, saved.size());
    EXPECT_EQ("gw4", saved[3].m_name);
}

const char kOperator[] = "CLERK";
const char kPassword[] = "SECRET7";

class ConsoleLoginTest : public ConsoleTest {
protected:
    void MoreSettings() override
    {
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "1");
        AddOperator(kOperator, kPassword);
    }
};

// A gateway that checks operators: a bad password is refused with string 34 and asked
// again, the good one accepted; a bad key ends the login with string 16 and never asks.
TEST_F(ConsoleLoginTest, LoginLoopsOnABadPasswordAndEndsOnABadKey)
{
    HWND settings = AddThisGateway();
    ASSERT_TRUE(settings);
    ASSERT_FALSE(HasFailure());

    HWND login = Window("Server Login");
    ASSERT_TRUE(login);
    EXPECT_EQ("Connecting to server " + Address(), TextOf(login, IDC_LOGIN_PANEL));
    EXPECT_FALSE(uidriver::GetState(Item(login, IDC_LOGIN_QUIT)).visible) << "no Quit from the edit dialog";
    EXPECT_FALSE(uidriver::GetState(Item(login, IDC_LOGIN_APPLY_ALL)).visible);
    EXPECT_EQ("Cancel", TextOf(login, IDCANCEL));
    Type(login, IDC_LOGIN_NAME, kOperator);
    Type(login, IDC_LOGIN_PASSWORD, "WRONG99");
    Press(login, IDOK);
    EXPECT_EQ(Address() + " - Unknown operator or bad password", AnswerBox(IDOK));

    login = Window("Server Login");
    ASSERT_TRUE(login) << "a refusal asks again";
    EXPECT_EQ(kOperator, TextOf(login, IDC_LOGIN_NAME));
    Type(login, IDC_LOGIN_PASSWORD, kPassword);
    Press(login, IDOK);
    ASSERT_TRUE(Gone("Add Notification Server"));
    HWND list = Item(settings, IDC_SERVER_SETTINGS_LIST);
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(list).size() == 1; }));

    Press(settings, IDC_ADD_SERVER);
    HWND edit = Window("Add Notification Server");
    ASSERT_TRUE(edit);
    FillServer(edit, "Wrong key", std::to_string(m_port), "NOSUCHKEY123");
    EXPECT_EQ("There was an error connecting to server " + Address(), AnswerBox(IDOK));
    ASSERT_TRUE(WaitUntil([&] {
        return TextOf(edit, IDC_SERVER_PROGRESS) == Address() + " - Unknown operator or bad password";
    })) << TextOf(edit, IDC_SERVER_PROGRESS);
    EXPECT_FALSE(Window("Server Login", 1000)) << "a bad key never asks for a login";
    Press(edit, IDCANCEL);
    ASSERT_TRUE(Gone("Add Notification Server"));
    EXPECT_EQ(1u, ItemsOf(list).size());
}

// An operator made with the key tool while the gateway runs, as a user makes one: the policy
// set, the operator added with a lower-case password, the gateway reloaded. The console's
// login field turns what is typed into capitals, and the tool stored the password so.
class ConsoleKeyToolLoginTest : public ConsoleTest {
protected:
    static constexpr const char* kToolOperator = "bob";

    void TearDown() override
    {
        RemoveOperatorNamed(kToolOperator);
        ConsoleTest::TearDown();
    }

    static ProgramRun Tool(const std::string& arguments)
    {
        return RunProgram("\"" + ProgramFolder() + "gwprovision.exe\" " + arguments,
                          ChildOptions{"", ChildOutput::StdoutAndStderr}, 60000);
    }

    // The tool wrote the operator below the shared root under an id of its own.
    static void RemoveOperatorNamed(const char* name)
    {
        std::vector<std::string> ids;
        ForEachListEntry(GATEWAY_ROOT_KEY, GATEWAY_USERS_SUBKEY, [&](const char* id, RegistryKey& entry) {
            char stored[256] = "";
            DWORD size = sizeof stored;
            if (entry.GetStringBuf("Username", stored, &size) == ERROR_SUCCESS && lstrcmpiA(stored, name) == 0)
                ids.push_back(id);
        });
        RegistryKey list;
        if (list.Open(HKEY_LOCAL_MACHINE, GatewayListPath(GATEWAY_ROOT_KEY, GATEWAY_USERS_SUBKEY).c_str(),
                      KEY_ALL_ACCESS) == ERROR_SUCCESS)
            for (const std::string& id : ids)
                list.DeleteTree(id.c_str());
    }
};

TEST_F(ConsoleKeyToolLoginTest, AnOperatorAddedWithTheKeyToolLogsInWithThePasswordAsTyped)
{
    {
        // The tool writes the shared settings and the reload reads them: this gateway's
        // until it has, the others' again after.
        NamedLock settingsLock(GATEHUB_SETTINGS_LOCK);
        SavedSettings saved;
        saved.Set("Gateway\\ListenMode", "1");
        saved.Set("Gateway\\ListenIPs", Address());
        saved.Set("Gateway\\DatabaseFile", m_dbPath);
        saved.Set("Gateway\\EnableUserPolicyForTidewell", "0");
        for (const char* arguments : {"set EnableUserPolicyForTidewell 1", "addoperator bob pass2 0", "reload"}) {
            ProgramRun run = Tool(arguments);
            ASSERT_EQ(0u, run.exitCode) << arguments << ": " << run.output;
        }
    }
    HWND settings = AddThisGateway();
    ASSERT_TRUE(settings);
    ASSERT_FALSE(HasFailure());

    HWND login = Window("Server Login");
    ASSERT_TRUE(login) << "after the reload the gateway checks operators";
    ASSERT_TRUE(uidriver::TypeText(Item(login, IDC_LOGIN_NAME), "bob"));
    ASSERT_TRUE(uidriver::TypeText(Item(login, IDC_LOGIN_PASSWORD), "pass2"));
    Press(login, IDOK);
    ASSERT_TRUE(Gone("Add Notification Server")) << "refused: " << AnswerBox(IDOK);
    HWND list = Item(settings, IDC_SERVER_SETTINGS_LIST);
    EXPECT_TRUE(WaitUntil([&] { return ItemsOf(list).size() == 1; }));
}

}  // namespace
