// The shipped console in real use, driven from outside as an operator works it: Enter never
// ends it and every way it ends keeps the settings; each dialog opened from its own menu and
// header buttons against the real gateway listed twice; a send that reached nobody; Retry;
// the tick rules as a scripted gateway sees them; gateways that drip a reply or never end a
// list, which must not hold the console; and a History whose gateways refuse or are gone.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "CustomBundle.h"
#include "DialogIds.h"
#include "FakeGateway.h"
#include "MessageItem.h"
#include "NotificationFixture.h"

namespace {

const DWORD kWaitMs = kConsoleWaitMs;
const char kSentToNobody[] = "Nothing was sent: none of the ticked servers is available.";

// A gateway as the console meets it, scripted: it answers the probe and the login, holds no
// recent messages, lists the departments it is given and answers BROADCAST, dropping the
// first failFirst of them without an answer. It keeps what each BROADCAST carried.
class ScriptedNotificationGateway {
public:
    explicit ScriptedNotificationGateway(const std::vector<std::pair<std::string, int>>& departments, int failFirst = 0)
        : m_departments(departments),
          m_failFirst(failFirst),
          m_gateway([this](FakeGateway&, SOCKET peer, const std::string& request) { return Answer(peer, request); })
    {
    }

    std::string Address() const { return m_gateway.Address(); }
    std::vector<std::string> Broadcasts() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_broadcasts;
    }
    // From the poll of this number on (1: the first), one desktop has the notification and
    // has responded.
    void RespondFromPoll(int poll) { m_respondFrom = poll; }
    // When each GETMESSAGECOUNTERS came (GetTickCount64).
    std::vector<ULONGLONG> Polls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_polls;
    }

private:
    bool Answer(SOCKET peer, const std::string& request)
    {
        std::string verb = FakeGateway::Field(request, "CMD");
        if (request.compare(0, 4, "GET ") == 0 || verb == "VALIDATEOPERATOR")
            return FakeGateway::AnswerProbeAndLogin(peer, request);
        if (verb == "GETMESSAGELIST")
            return FakeGateway::SendAll(peer, Reply("CMD=GETMESSAGELIST_REPLY\nRESULT=0\nMORE=0\n"));
        if (verb == "CTL_BROWSE") {
            std::string body = "CMD=BROWSE_REPLY\nMORE=0\n";
            for (const auto& department : m_departments)
                body += "SERVICENAME=" + department.first + "\nCLIENTCOUNT=" + std::to_string(department.second) +
                        "\nEND_CLIENT\n";
            return FakeGateway::SendAll(peer, Reply(body));
        }
        if (verb == "BROADCAST") {
            size_t count;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_broadcasts.push_back(request);
                count = m_broadcasts.size();
            }
            if ((int)count <= m_failFirst)
                return false;
            return FakeGateway::SendAll(peer, Reply("CMD=BROADCAST_REPLY\nRESULT=0\nID=7\n"));
        }
        if (verb == "GETMESSAGECOUNTERS") {
            size_t count;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_polls.push_back(GetTickCount64());
                count = m_polls.size();
            }
            std::string counts = m_respondFrom > 0 && (int)count >= m_respondFrom ? "1" : "0";
            return FakeGateway::SendAll(
                peer, Reply("CMD=GETMESSAGECOUNTERS_REPLY\nRESULT=0\nRC=" + counts + "\nAC=" + counts + "\n"));
        }
        return false;
    }

    std::vector<std::pair<std::string, int>> m_departments;
    int m_failFirst;
    mutable std::mutex m_lock;
    std::vector<std::string> m_broadcasts;
    std::atomic<int> m_respondFrom{0};
    std::vector<ULONGLONG> m_polls;
    FakeGateway m_gateway;  // last: its thread uses the members above
};

class ConsoleRealUseTest : public ConsoleFixture<NotificationFixture> {
protected:
    void StartWith(const ServerList& servers)
    {
        SaveServerListFile(m_settingsFile, servers);
        StartConsole();
    }
    void StartChecked(const ServerList& servers)
    {
        StartWith(servers);
        WaitForStartupCheck();
    }
    // With a gateway unavailable the start-up check stays until its OK is pressed.
    void StartPastTheCheck(const ServerList& servers)
    {
        StartWith(servers);
        HWND check = Window(ConsoleProductName());
        ASSERT_TRUE(check);
        ASSERT_TRUE(WaitUntil([&] { return IsEnabled(check, IDOK); }));
        Press(check, IDOK);
        ASSERT_TRUE(Gone(ConsoleProductName()));
    }
    // Enter on a control: the focus moved there as Tab would, then the key as typed.
    static void PressEnterOn(HWND main, HWND control)
    {
        PostMessageA(main, WM_NEXTDLGCTL, (WPARAM)control, TRUE);
        PostMessageA(control, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageA(control, WM_KEYUP, VK_RETURN, 0xC01C0001);
    }
    // True when the console's window answers a message within the time.
    bool Answers(HWND main, DWORD timeoutMs = 1000)
    {
        DWORD_PTR result = 0;
        return SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result) != 0;
    }
    void Close(HWND main)
    {
        PostMessageA(main, WM_CLOSE, 0, 0);
        ASSERT_TRUE(m_console.WaitForEnd(kWaitMs));
    }
    // A notification sent straight to the gateway, as another console would.
    void SendThroughGateway(const std::string& uniqueId, const std::string& caption, const std::string& text)
    {
        WireMessage reply =
            Broadcast({"UID=" + uniqueId, "DATA=" + Packed(text, caption, 0, MF_MESSAGE | MF_IMMEDIATE), "DEPT=Sales"});
        ASSERT_EQ("0", reply.Field("RESULT"));
    }
};

// Stored options show at start; Enter in the caption, in the seconds box, on a check box
// or on Send Now never ends the console or loses the text; Esc neither.
TEST_F(ConsoleRealUseTest, EnterNeverEndsTheConsoleAndTheStoredOptionsShowAtStart)
{
    const int stored = MF_ALERT | MF_SOUND | MF_ALWAYS_VISIBLE | MF_TIMER_CLOSE;
    WriteSettingInt(m_settingsFile, "Settings", "MessageFlags", stored);
    WriteSettingInt(m_settingsFile, "Settings", "MessageTimeout", 45);
    StartChecked({CServerEntry(1, "Main", Address(), m_key.text)});
    HWND main = MainWindow();
    EXPECT_EQ(2, (int)SendMessageA(Item(main, IDC_SEVERITY), TBM_GETPOS, 0, 0));
    EXPECT_EQ("45", TextOf(main, IDC_TIMEOUT));
    EXPECT_TRUE(IsChecked(main, IDC_AUTO_CLOSE));
    EXPECT_FALSE(IsChecked(main, IDC_ACK_ANY_TIME)) << "closes by itself: no early acknowledgement";
    // The skinned boxes keep their own state: what they show comes back in the options
    // written at the close.
    Close(main);
    EXPECT_EQ(stored, ReadSettingInt(m_settingsFile, "Settings", "MessageFlags", 0));
    StartChecked({CServerEntry(1, "Main", Address(), m_key.text)});
    main = MainWindow();

    Compose(main, "Draft", "Being written");
    HWND captionEdit = FindWindowExA(Item(main, IDC_CAPTION), nullptr, "Edit", nullptr);
    const struct {
        const char* name;
        HWND control;
    } places[] = {
        {"caption", captionEdit ? captionEdit : Item(main, IDC_CAPTION)},
        {"seconds", Item(main, IDC_TIMEOUT)},
        {"check box", Item(main, IDC_SOUND)},
        {"Send Now", Item(main, IDC_SEND_NOW)},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        PressEnterOn(main, place.control);
        Sleep(1500);
        ASSERT_TRUE(m_console.IsRunning()) << "Enter ended the console";
        ASSERT_TRUE(Answers(main));
        EXPECT_EQ("Draft", TextOf(main, IDC_CAPTION));
        EXPECT_EQ("Being written", TextOf(main, IDC_TEXT));
    }
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    Sleep(1000);
    ASSERT_TRUE(m_console.IsRunning());
    EXPECT_EQ("Draft", TextOf(main, IDC_CAPTION));
}

// The close box, File > Exit and the end of the Windows session each keep the options.
TEST_F(ConsoleRealUseTest, EveryWayTheConsoleEndsWritesItsSettings)
{
    const struct {
        const char* name;
        void (*end)(HWND main);
        bool ends;  // the session's end leaves the program to the system
    } ends[] = {
        {"close box", [](HWND main) { PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0); }, true},
        {"File > Exit", [](HWND main) { PostMessageA(main, WM_COMMAND, MAKEWPARAM(ID_FILE_EXIT, 0), 0); }, true},
        {"end of the session",
         [](HWND main) {
             DWORD_PTR answer = 0;
             SendMessageTimeoutA(main, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, &answer);
             SendMessageTimeoutA(main, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 5000, &answer);
         },
         false},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        DeleteFileA(SettingsFilePath(m_settingsFile).c_str());
        StartChecked({CServerEntry(1, "Main", Address(), m_key.text)});
        HWND main = MainWindow();
        Press(main, IDC_SOUND, uidriver::ClickMode::Send);
        end.end(main);
        if (end.ends)
            ASSERT_TRUE(m_console.WaitForEnd(kWaitMs));
        ASSERT_TRUE(WaitUntil([&] { return ReadSetting(m_settingsFile, "Settings", "MessageFlags", "") != ""; }));
        EXPECT_EQ(MF_MESSAGE | MF_SOUND, ReadSettingInt(m_settingsFile, "Settings", "MessageFlags", 0));
        EXPECT_EQ("1", ReadSetting(m_settingsFile, "Settings", "LastUsedScheduledTiming", ""));
        if (!end.ends)
            Close(main);
    }
}

// History lists what the gateway holds (asked when it opens), Reuse brings one back; the
// scheduled list, Customise with its two gateways' names, About with the program's own
// version, and Message Status after a send all open from the console and leave it running.
TEST_F(ConsoleRealUseTest, EveryDialogOpensFromTheConsoleWithTwoGatewaysListed)
{
    PeerPtr sales = OpenAgent("DESK-1", "Sales");
    for (int i = 1; i <= 5; ++i) {
        SendThroughGateway("{0000000" + std::to_string(i) + "-1111-4222-8333-444444444444}",
                           "Note " + std::to_string(i), "Text " + std::to_string(i));
        sales->Expect("MESSAGE");
    }
    StartChecked({CServerEntry(1, "First", Address(), m_key.text), CServerEntry(2, "Second", Address(), m_key.text)});
    HWND main = MainWindow();

    // The recent messages were loaded at start; choosing one again puts it back.
    HWND caption = Item(main, IDC_CAPTION);
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(caption).size() == 5; })) << ItemsOf(caption).size();
    int index = IndexOf(ItemsOf(caption), "Note 3");
    ASSERT_GE(index, 0);
    ASSERT_TRUE(uidriver::SelectIndex(caption, index));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(main, IDC_TEXT) == "Text 3"; })) << TextOf(main, IDC_TEXT);

    // History from its header button: both gateways asked, the five merged once each.
    Press(main, ID_VIEW_HISTORY);
    HWND history = Window("View Notification History");
    ASSERT_TRUE(history);
    HWND list = Item(history, 1034);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageA(list, LB_GETCOUNT, 0, 0) == 5; }))
        << SendMessageA(list, LB_GETCOUNT, 0, 0);
    EXPECT_EQ("", TextOf(history, IDC_HIST_STATUS)) << "both gateways answered";
    ASSERT_TRUE(uidriver::SelectIndex(list, 0));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(history, 1083); }));
    Press(history, 1083);
    ASSERT_TRUE(Gone("View Notification History"));
    std::string reused = TextOf(main, IDC_CAPTION);
    EXPECT_EQ(0u, reused.find("Note ")) << reused;
    EXPECT_EQ("Text " + reused.substr(5), TextOf(main, IDC_TEXT));
    EXPECT_TRUE(IsEnabled(main, IDC_SEND_NOW));

    // Scheduled notifications from the menu: none held, so Delete All is disabled.
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(ID_EDIT_SCHEDULED, 0), 0);
    HWND scheduled = Window("Scheduled Notifications");
    ASSERT_TRUE(scheduled);
    EXPECT_FALSE(IsEnabled(scheduled, 1020));
    Press(scheduled, IDOK);
    ASSERT_TRUE(Gone("Scheduled Notifications"));

    // Customise from its header button; its Update dialog names both gateways.
    Press(main, ID_CUSTOMISE);
    HWND customise = Window("Customise Notifications");
    ASSERT_TRUE(customise);
    EXPECT_EQ("FFFFFF", TextOf(customise, 1080)) << "nothing published: the defaults, without a word";
    EXPECT_FALSE(Window(ConsoleProductName(), 1000));
    Press(customise, IDOK);
    HWND update = Window("Update");
    ASSERT_TRUE(update);
    std::vector<std::string> names = ItemsOf(Item(update, 1165));
    EXPECT_EQ((std::vector<std::string>{"[x] First (" + Address() + ")", "[ ] Second (" + Address() + ")"}), names);
    Press(update, IDCANCEL);
    ASSERT_TRUE(Gone("Update"));
    Press(customise, IDCANCEL);
    ASSERT_TRUE(Gone("Customise Notifications"));

    // About from its header button: the version and notice of bulletindesk.exe itself.
    Press(main, ID_HELP_ABOUT);
    HWND about = Window("About");
    ASSERT_TRUE(about);
    std::string exe = ProgramFolder() + "bulletindesk.exe";
    DWORD handle = 0;
    std::vector<char> info(GetFileVersionInfoSizeA(exe.c_str(), &handle));
    ASSERT_FALSE(info.empty()) << "the program carries a version resource";
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, (DWORD)info.size(), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void**)&fixed, &length));
    char version[64];
    snprintf(version, sizeof version, "Version %u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    EXPECT_STRNE("Version 0.0.0.0", version);
    EXPECT_EQ(std::string("Copyright (C) Halvorn\n\n") + version, TextOf(about, 1005));
    Press(about, IDOK);
    ASSERT_TRUE(Gone("About"));

    // A send, then Message Status: the recipients of the notification, asked of both.
    Compose(main, "Status", "Who has it");
    ASSERT_NO_FATAL_FAILURE(SendTo(OpenRecipients(main), "  [ ] Sales (1)"));
    WireMessage message = sales->Expect("MESSAGE");
    sales->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=" + message.Field("ID"), "UF=0", "UN=bob"}));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_MESSAGE_STATUS); }));
    Press(main, IDC_MESSAGE_STATUS);
    HWND status = Window("Status");
    ASSERT_TRUE(status);
    std::vector<std::string> rows = ItemsOf(Item(status, 1069));
    EXPECT_EQ(2u, rows.size()) << "the one agent, reported by each of the two entries";
    Press(status, IDOK);
    ASSERT_TRUE(Gone("Status"));
    EXPECT_TRUE(m_console.IsRunning());
    EXPECT_TRUE(Answers(main));
}

// Send All with every gateway unavailable reaches nobody: the dialog stays open and says so,
// and the message stays in the main dialog.
TEST_F(ConsoleRealUseTest, SendAllThatReachesNobodySaysSo)
{
    std::string dead1 = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    std::string dead2 = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    StartPastTheCheck({CServerEntry(1, "Dead", dead1, "K"), CServerEntry(2, "Gone", dead2, "K")});
    HWND main = MainWindow();
    Compose(main, "Lost", "Nobody hears");
    HWND recipients = OpenRecipients(main);
    ASSERT_TRUE(recipients);
    HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(tree).size() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(recipients, IDC_SEND_ALL); }));
    Press(recipients, IDC_SEND_ALL);
    ASSERT_TRUE(WaitUntil([&] { return TextOf(recipients, IDC_RECIPIENTS_STATUS) == kSentToNobody; }))
        << TextOf(recipients, IDC_RECIPIENTS_STATUS);
    EXPECT_TRUE(Window("Notification Recipients", 1000)) << "the dialog stays open";
    Press(recipients, IDCANCEL);
    ASSERT_TRUE(Gone("Notification Recipients"));
    EXPECT_EQ("Lost", TextOf(main, IDC_CAPTION));
    EXPECT_FALSE(IsEnabled(main, IDC_MESSAGE_STATUS));
}

// Send All to the real gateway and to one that drops the first BROADCAST: the failed target
// shows "&Retry" with Send All disabled; Retry sends only to it, under the same unique id of
// the registry form, and the agent of the first gateway gets the notification once.
TEST_F(ConsoleRealUseTest, RetrySendsOnlyToTheFailedTargetsUnderTheSameId)
{
    PeerPtr sales = OpenAgent("DESK-1", "Sales");
    ScriptedNotificationGateway flaky({}, 1);
    StartChecked({CServerEntry(1, "Main", Address(), m_key.text), CServerEntry(2, "Flaky", flaky.Address(), "K")});
    HWND main = MainWindow();
    Compose(main, "Twice", "Once each");
    HWND recipients = OpenRecipients(main);
    ASSERT_TRUE(recipients);
    HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(tree).size() == 3; })) << ItemsOf(tree).size();
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(recipients, IDC_SEND_ALL); }));
    Press(recipients, IDC_SEND_ALL);
    ASSERT_TRUE(WaitUntil([&] { return TextOf(recipients, IDOK) == "&Retry"; })) << TextOf(recipients, IDOK);
    EXPECT_FALSE(IsEnabled(recipients, IDC_SEND_ALL));
    WireMessage first = sales->Expect("MESSAGE");
    ASSERT_EQ(1u, flaky.Broadcasts().size());
    std::string uniqueId = FakeGateway::Field(flaky.Broadcasts()[0], "UID");
    EXPECT_TRUE(
        std::regex_match(uniqueId, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}")))
        << uniqueId;
    EXPECT_EQ("*", FakeGateway::Field(flaky.Broadcasts()[0], "DEPT"));

    Press(recipients, IDOK);
    ASSERT_TRUE(Gone("Notification Recipients"));
    ASSERT_EQ(2u, flaky.Broadcasts().size());
    EXPECT_EQ(uniqueId, FakeGateway::Field(flaky.Broadcasts()[1], "UID")) << "Retry keeps the notification's id";
    EXPECT_TRUE(sales->NothingPending()) << "the desktop that had it does not get it again";
    EXPECT_EQ("", TextOf(main, IDC_CAPTION));
}

// Ticking the last department of a gateway ticks the gateway, which is then sent once with
// DEPT=*; without "Record acknowledgements" BFLG is 0.
TEST_F(ConsoleRealUseTest, TickingTheLastDepartmentSendsTheGatewayOnce)
{
    ScriptedNotificationGateway gateway({{"Sales", 2}, {"Support", 1}});
    StartChecked({CServerEntry(1, "Scripted", gateway.Address(), "K")});
    HWND main = MainWindow();
    Compose(main, "Both", "All of them");
    HWND recipients = OpenRecipients(main);
    ASSERT_TRUE(recipients);
    HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(tree).size() == 3; })) << ItemsOf(tree).size();
    ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, IndexOf(ItemsOf(tree), "  [ ] Sales (2)")));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(recipients, IDC_RECIPIENT_COUNT) == "2 recipients"; }));
    EXPECT_EQ(0u, ItemsOf(tree)[0].find("[ ] ")) << "one of two departments leaves the gateway clear";
    ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, IndexOf(ItemsOf(tree), "  [ ] Support (1)")));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(recipients, IDC_RECIPIENT_COUNT) == "3 recipients"; }));
    EXPECT_EQ(0u, ItemsOf(tree)[0].find("[x] ")) << "the last department ticks its gateway";
    Press(recipients, IDC_RECORD_ACKS, uidriver::ClickMode::Send);
    EXPECT_FALSE(IsChecked(recipients, IDC_RECORD_ACKS));
    Press(recipients, IDOK);
    ASSERT_TRUE(Gone("Notification Recipients"));
    std::vector<std::string> sent = gateway.Broadcasts();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("*", FakeGateway::Field(sent[0], "DEPT"));
    EXPECT_EQ("0", FakeGateway::Field(sent[0], "BFLG"));
}

// After Send Now the counters are asked at once, then after 2, 4, 8 and 16 s while nothing
// changes; once everyone who has it has responded, polling ends.
TEST_F(ConsoleRealUseTest, CountersArePolledAtDoublingIntervalsUntilEveryoneResponded)
{
    ScriptedNotificationGateway gateway({{"Sales", 1}});
    gateway.RespondFromPoll(5);
    StartChecked({CServerEntry(1, "Scripted", gateway.Address(), "K")});
    HWND main = MainWindow();
    Compose(main, "Watched", "Counted");
    HWND recipients = OpenRecipients(main);
    ASSERT_TRUE(recipients);
    HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(tree).size() == 2; })) << ItemsOf(tree).size();
    ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, 0));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(recipients, IDOK); }));
    Press(recipients, IDOK);
    ASSERT_TRUE(Gone("Notification Recipients"));
    ASSERT_TRUE(WaitUntil([&] { return gateway.Polls().size() >= 5; }, 60000)) << gateway.Polls().size();
    std::vector<ULONGLONG> polls = gateway.Polls();
    const DWORD expected[] = {2000, 4000, 8000, 16000};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR((double)expected[i], (double)(polls[i + 1] - polls[i]), 1500.0 + expected[i] / 10) << "gap " << i;
    ASSERT_TRUE(WaitUntil([&] {
        return TextOf(main, IDC_MESSAGE_STATUS).find("Delivered to 1 PC's, 1 have responded") != std::string::npos;
    }));
    Sleep(20000);
    EXPECT_EQ(5u, gateway.Polls().size()) << "polling ends once everyone responded";
    Close(main);
}

// A gateway that drips the reply to the recent-message list at start, or never ends that
// list: the console answers its window again within the bound, and the call has failed.
TEST_F(ConsoleRealUseTest, AGatewayThatDripsOrNeverEndsAListDoesNotHoldTheConsole)
{
    const struct {
        const char* name;
        FakeGateway::Script list;
        DWORD boundMs;
    } cases[] = {
        {"a reply that drips",
         [](FakeGateway& gateway, SOCKET peer, const std::string&) {
             std::string reply = Reply("CMD=GETMESSAGELIST_REPLY\nRESULT=0\nMORE=0\n");
             for (size_t i = 0;
                  i < reply.size() && !gateway.Stopping() && FakeGateway::SendAll(peer, reply.substr(i, 1)); ++i)
                 Sleep(1000);
             return false;
         },
         15000},
        {"a list that never ends",
         [](FakeGateway& gateway, SOCKET peer, const std::string&) {
             std::string piece = Reply("CMD=GETMESSAGELIST_REPLY\nRESULT=0\nMORE=1\n");
             while (!gateway.Stopping() && FakeGateway::SendAll(peer, piece))
                 Sleep(100);
             return false;
         },
         60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<ULONGLONG> listAsked{0};
        FakeGateway gateway([&](FakeGateway& self, SOCKET peer, const std::string& request) {
            if (FakeGateway::Field(request, "CMD") != "GETMESSAGELIST")
                return FakeGateway::AnswerProbeAndLogin(peer, request);
            listAsked = GetTickCount64();
            return c.list(self, peer, request);
        });
        DeleteFileA(SettingsFilePath(m_settingsFile).c_str());
        StartChecked({CServerEntry(1, "Slow", gateway.Address(), "K")});
        HWND main = MainWindow();
        ASSERT_TRUE(WaitUntil([&] { return listAsked != 0; }));
        ASSERT_TRUE(WaitUntil([&] { return Answers(main, 500); }, c.boundMs + 15000)) << "the console stays held";
        DWORD held = (DWORD)(GetTickCount64() - listAsked);
        EXPECT_LE(held, c.boundMs + 10000);
        EXPECT_TRUE(ItemsOf(Item(main, IDC_CAPTION)).empty()) << "the list call failed";
        Close(main);
    }
}

// History beside a gateway whose search fails, validated at the start-up check: refusing
// the operator (RESULT 6) or the key (RESULT 1 alone), or stopped since. The real gateway's
// notification and its recipient are listed, and the line under the list names the failing
// gateway and why, for the search and for the recipients; a gateway the check found
// unavailable is not asked, so not named. No message box comes.
TEST_F(ConsoleRealUseTest, HistoryNamesTheGatewayWhoseSearchFailedAndWhy)
{
    PeerPtr sales = OpenAgent("DESK-1", "Sales");
    const std::string uniqueId = "{0000000A-1111-4222-8333-444444444444}";
    WireMessage reply =
        Broadcast({"UID=" + uniqueId, "DATA=" + Packed("Kept here", "Held", 0, MF_MESSAGE | MF_IMMEDIATE), "DEPT=Sales",
                   "BFLG=1"});
    ASSERT_EQ("0", reply.Field("RESULT"));
    WireMessage message = sales->Expect("MESSAGE");
    sales->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=" + message.Field("ID"), "UF=0", "UN=bob"}));
    // The receipt is stored by the time the gateway lists its recipient.
    ASSERT_TRUE(WaitUntil([&] {
        PeerPtr console = NewPeer();
        return !ListPieces(*console, "GETRECIPIENTLIST", {"UID=" + uniqueId}).front().Field("CN").empty();
    }));

    const std::string unreachable = "Scripted: the server could not be reached";
    const struct {
        const char* name;
        long refusal;  // the RESULT of every list; 0: stopped after the check instead
        std::string said;
    } cases[] = {
        {"refusing the operator", 6, "Scripted: the server refused the request (6)"},
        {"refusing the key", 1, "Scripted: the server refused the request (1)"},
        {"stopped after the check", 0, unreachable},
    };
    std::string never = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeGateway> scripted(new FakeGateway([&](FakeGateway&, SOCKET peer,
                                                                  const std::string& request) {
            std::string verb = FakeGateway::Field(request, "CMD");
            if (verb == "GETMESSAGELIST" || verb == "GETRECIPIENTLIST")
                FakeGateway::SendAll(peer, Reply("CMD=" + verb + "_REPLY\nRESULT=" + std::to_string(c.refusal) + "\n"));
            return FakeGateway::AnswerProbeAndLogin(peer, request);
        }));
        DeleteFileA(SettingsFilePath(m_settingsFile).c_str());
        StartPastTheCheck({CServerEntry(1, "Main", Address(), m_key.text),
                           CServerEntry(2, "Scripted", scripted->Address(), "K"),
                           CServerEntry(3, "Never", never, "K")});
        HWND main = MainWindow();
        if (c.refusal == 0)
            scripted.reset();

        Press(main, ID_VIEW_HISTORY);
        HWND history = Window("View Notification History");
        ASSERT_TRUE(history);
        HWND list = Item(history, IDC_HIST_LIST);
        const std::string search = "History not read from " + c.said + ".";
        ASSERT_TRUE(WaitUntil([&] { return TextOf(history, IDC_HIST_STATUS) == search; }))
            << TextOf(history, IDC_HIST_STATUS);
        EXPECT_EQ(1, SendMessageA(list, LB_GETCOUNT, 0, 0)) << "what the real gateway holds";
        ASSERT_TRUE(uidriver::SelectIndex(list, 0));
        HWND view = Item(history, IDC_RECIPIENTS);
        ASSERT_TRUE(WaitUntil([&] { return ItemsOf(view).size() == 1; })) << ItemsOf(view).size();
        EXPECT_EQ(0u, ItemsOf(view)[0].find("DESK-1\tbob\tSales\t")) << ItemsOf(view)[0];
        EXPECT_EQ(search + "\r\nRecipients not read from " + c.said + ".", TextOf(history, IDC_HIST_STATUS));
        EXPECT_TRUE(uidriver::IsOnScreen(Item(history, IDC_HIST_STATUS)));
        EXPECT_FALSE(Window(ConsoleProductName(), 1000)) << "no message box";
        Press(history, IDCANCEL);
        ASSERT_TRUE(Gone("View Notification History"));
        Close(main);
    }
}

// With its only gateway stopped after the start-up check, History says so, lists nothing,
// and answers; a second search says it again.
TEST_F(ConsoleRealUseTest, HistoryWithItsOnlyGatewayStoppedSaysSoAndStillAnswers)
{
    StartChecked({CServerEntry(1, "Main", Address(), m_key.text)});
    HWND main = MainWindow();
    StopGateway();
    Press(main, ID_VIEW_HISTORY);
    HWND history = Window("View Notification History");
    ASSERT_TRUE(history);
    const std::string said = "History not read from Main: the server could not be reached.";
    ASSERT_TRUE(WaitUntil([&] { return TextOf(history, IDC_HIST_STATUS) == said; }))
        << TextOf(history, IDC_HIST_STATUS);
    EXPECT_EQ(0, SendMessageA(Item(history, IDC_HIST_LIST), LB_GETCOUNT, 0, 0));
    ASSERT_TRUE(uidriver::SetText(Item(history, IDC_HIST_STATUS), ""));
    Press(history, IDC_HIST_SEARCH);
    ASSERT_TRUE(WaitUntil([&] { return TextOf(history, IDC_HIST_STATUS) == said; }))
        << "said again after Search: " << TextOf(history, IDC_HIST_STATUS);
    EXPECT_TRUE(Answers(history));
    EXPECT_FALSE(Window(ConsoleProductName(), 1000)) << "no message box";
    Press(history, IDCANCEL);
    ASSERT_TRUE(Gone("View Notification History"));
    EXPECT_TRUE(Answers(main));
    Close(main);
}

// Customise asks GETFILEINFO before it downloads: a HEARTBEAT that comes as the answer to
// the GET is asked past, and two sounds stored as one "alert.wav" stay apart; a refusal, or
// something that is no bundle, is said, and the console's own values stay rather than the
// defaults shown as if published.
TEST_F(ConsoleRealUseTest, CustomiseShowsOnlyWhatTheGatewayPublishesAndSaysWhenItCannot)
{
    CustomBundle published;
    published.textColour = "1A2B3C";
    published.backColour = "445566";
    const std::string small("RIFF\x04\x00\x00\x00WAVEdata", 16);
    const std::string large = std::string("RIFF\x00\x08\x00\x00WAVE", 12) + std::string(2036, 'w');
    published.sounds[0] = BundleItem{"alert.wav", std::vector<BYTE>(small.begin(), small.end())};
    published.sounds[1] = BundleItem{"alert.wav", std::vector<BYTE>(large.begin(), large.end())};
    std::vector<BYTE> bytes = EncodeCustomBundle(published, "445566");
    const std::string bundle(bytes.begin(), bytes.end());
    const std::string heartbeat = Reply("CMD=HEARTBEAT\n");
    const std::string unread = "The customisation that Slow publishes could not be read: ";
    const struct {
        const char* name;
        long fileInfo;        // GETFILEINFO's RESULT
        int heartbeatsFirst;  // GETs answered with a HEARTBEAT before the bundle; -1: trickled
        std::string box;      // what the dialog says; empty: nothing
        std::string textColour, firstSound, secondSound;
    } cases[] = {
        {"a HEARTBEAT before the bundle", 0, 1, "", "1A2B3C", "alert.wav (0KB)", "2-alert.wav (2KB)"},
        {"a refusal", 5, 0, unread + "the server refused the request (5).", "123456", "None selected", "None selected"},
        {"no bundle twice", 0, 2, unread + "what the server sent is not a customisation bundle.", "123456",
         "None selected", "None selected"},
        {"a download that trickles", 0, -1, unread + "the server did not answer in time.", "123456", "None selected",
         "None selected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> gets{0};
        FakeGateway gateway([&](FakeGateway& self, SOCKET peer, const std::string& request) {
            if (request == "GET /tidewell-customization.lnk" && c.heartbeatsFirst < 0) {
                FakeGateway::SendAll(peer, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
                while (!self.Stopping() && FakeGateway::SendAll(peer, "x"))
                    Sleep(500);
                return false;
            }
            if (request == "GET /tidewell-customization.lnk") {
                std::string body =
                    ++gets <= c.heartbeatsFirst
                        ? heartbeat
                        : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bundle.size()) + "\r\n\r\n" + bundle;
                FakeGateway::SendAll(peer, body);
                return false;
            }
            if (FakeGateway::Field(request, "CMD") == "GETFILEINFO")
                return FakeGateway::SendAll(peer,
                                            Reply("CMD=GETFILEINFO_REPLY\nLINK=tidewell-customization.lnk\nRESULT=" +
                                                  std::to_string(c.fileInfo) + "\n"));
            if (FakeGateway::Field(request, "CMD") == "GETMESSAGELIST")
                return FakeGateway::SendAll(peer, Reply("CMD=GETMESSAGELIST_REPLY\nRESULT=0\nMORE=0\n"));
            return FakeGateway::AnswerProbeAndLogin(peer, request);
        });
        DeleteFileA(SettingsFilePath(m_settingsFile).c_str());
        WriteSetting(m_settingsFile, "Customise", "CaptionColour", "123456");
        StartChecked({CServerEntry(1, "Slow", gateway.Address(), "K")});
        HWND main = MainWindow();
        ULONGLONG opened = GetTickCount64();
        Press(main, ID_CUSTOMISE);
        // The whole download is bounded (30 s), however slowly the bytes come.
        if (c.heartbeatsFirst < 0)
            ASSERT_TRUE(Window(ConsoleProductName(), 45000));
        EXPECT_LE(GetTickCount64() - opened, 45000u);
        if (!c.box.empty())
            EXPECT_EQ(c.box + "\n\nThe values shown are not the ones it publishes.", AnswerBox(IDOK));
        HWND customise = Window("Customise Notifications");
        ASSERT_TRUE(customise);
        EXPECT_EQ(c.textColour, TextOf(customise, 1080));
        EXPECT_EQ(c.firstSound, TextOf(customise, 1149));
        EXPECT_EQ(c.secondSound, TextOf(customise, 1150));
        Press(customise, IDCANCEL);
        ASSERT_TRUE(Gone("Customise Notifications"));
        Close(main);
    }
}

// A gateway that takes the probe's connection and never answers it: the start-up check
// marks it unavailable after the probe's own time-outs, not the system's.
TEST_F(ConsoleRealUseTest, AProbeThatIsNeverAnsweredEndsWithinItsTimeOut)
{
    FakeGateway silent([](FakeGateway& self, SOCKET, const std::string&) {
        while (!self.Stopping())
            Sleep(100);
        return false;
    });
    ULONGLONG start = GetTickCount64();
    StartWith({CServerEntry(1, "Silent", silent.Address(), "K")});
    HWND check = Window(ConsoleProductName());
    ASSERT_TRUE(check);
    HWND tree = Item(check, IDC_RECIPIENTS_TREE);
    std::vector<std::string> expected = {"Silent (" + silent.Address() + ") - Unavailable"};
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(tree) == expected; }, 40000));
    EXPECT_LE(GetTickCount64() - start, 25000u) << "connect 5 s and receive 10 s at most";
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(check, IDOK); }));
    Press(check, IDOK);
    ASSERT_TRUE(Gone(ConsoleProductName()));
}

const char kOperator[] = "CLERK";
const char kPassword[] = "SECRET7";

// A gateway that checks the console's operators.
class ConsoleOperatorTest : public ConsoleRealUseTest {
protected:
    void MoreSettings() override
    {
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "1");
        AddOperator(kOperator, kPassword);
    }
};

// Quit in the start-up login ends the console at once: the settings are written and the
// gateway after the one being logged in to is never contacted.
TEST_F(ConsoleOperatorTest, QuitInTheStartupLoginEndsTheConsoleWithoutContactingTheRest)
{
    FakeGateway other([](FakeGateway&, SOCKET peer, const std::string& request) {
        return FakeGateway::AnswerProbeAndLogin(peer, request);
    });
    StartWith({CServerEntry(1, "Main", Address(), m_key.text), CServerEntry(2, "Other", other.Address(), "K")});
    HWND login = Window("Server Login");
    ASSERT_TRUE(login);
    Press(login, IDC_LOGIN_QUIT);
    EXPECT_EQ("Are you sure that you want to quit the Console?", AnswerBox(IDYES));
    ASSERT_TRUE(m_console.WaitForEnd(kWaitMs));
    EXPECT_EQ("64", ReadSetting(m_settingsFile, "Settings", "MessageFlags", ""));
    EXPECT_EQ(0, other.Accepted()) << "the check had not reached this gateway";
}

// A gateway that checks operators on every request refuses the department query, which
// carries none: its item says why, and it can still be sent to as a whole.
class ConsoleDepartmentPolicyTest : public ConsoleRealUseTest {
protected:
    void MoreSettings() override { SetSettingForStart("Gateway\\EnableUserPolicy", "1"); }
};

TEST_F(ConsoleDepartmentPolicyTest, RefusedDepartmentsSayWhyAndTheGatewayCanStillBeSentTo)
{
    PeerPtr sales = OpenAgent("DESK-1", "Sales");
    StartChecked({CServerEntry(1, "Main", Address(), m_key.text)});
    HWND main = MainWindow();
    Compose(main, "Whole", "To everyone");
    HWND recipients = OpenRecipients(main);
    ASSERT_TRUE(recipients);
    HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
    std::string expected = "[ ] Main (" + Address() + ") - Departments not shown: the server refused this operator";
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(tree) == std::vector<std::string>{expected}; }))
        << (ItemsOf(tree).empty() ? "" : ItemsOf(tree)[0]);
    ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, 0));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(recipients, IDOK); }));
    Press(recipients, IDOK);
    ASSERT_TRUE(Gone("Notification Recipients"));
    EXPECT_EQ("MESSAGE", sales->Expect("MESSAGE").Cmd());
}

}  // namespace
