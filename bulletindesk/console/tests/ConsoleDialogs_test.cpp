// The console's dialogs end to end, each opened from the shipped bulletindesk.exe over two
// real gateways that check operators: the UI driver works their controls (files are chosen
// through the common file dialog, as a person types a path), and the tests read what the
// gateways then hold, what the dialogs show and what the console wrote. Scripted agents
// receive the notifications and report receipts and acknowledgements.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>

#include <atomic>
#include <regex>

#include "BroadcastHelper.h"
#include "ConsoleFixture.h"
#include "CustomBundle.h"
#include "CustomiseDlg.h"
#include "DialogIds.h"
#include "FakeGateway.h"
#include "GatewayQueries.h"
#include "ScheduleText.h"
#include "TestFiles.h"
#include "TwoGatewayFixture.h"

namespace {

const DWORD kWaitMs = kConsoleWaitMs;
const char kOperator[] = "deskclerk";
const char kPassword[] = "SCH3DULE!";  // as the login field, which shows capitals, sends it
const char kImmediateId[] = "{D1A10000-0000-4000-8000-000000000001}";
const char kFlaggedId[] = "{D1A10000-0000-4000-8000-000000000002}";

HWND Control(HWND window, int id)
{
    HWND control = uidriver::FindControl(window, id);
    EXPECT_TRUE(control) << id;
    return control;
}

std::string Text(HWND window, int id)
{
    return uidriver::GetText(Control(window, id));
}

void Click(HWND window, int id, uidriver::ClickMode mode = uidriver::ClickMode::Send)
{
    EXPECT_EQ(uidriver::ClickResult::Done, uidriver::Click(Control(window, id), mode)) << id;
}

int ListBoxCount(HWND window, int id)
{
    return (int)SendMessageA(Control(window, id), LB_GETCOUNT, 0, 0);
}

// Posts a list-box notification to the dialog, as a user's click or double click.
void PostListBox(HWND window, int id, int code)
{
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)Control(window, id));
}

// Selects a list box's first row and posts the notification of a click or double click on it.
void PickFirstRow(HWND window, int id, int code)
{
    SendMessageA(Control(window, id), LB_SETCURSEL, 0, 0);
    PostListBox(window, id, code);
}

std::vector<std::string> Rows(HWND window, int id)
{
    std::vector<std::string> rows;
    EXPECT_TRUE(uidriver::GetItems(Control(window, id), &rows));
    return rows;
}

// Sets a date picker of another process (its message carries a pointer, written into that
// process) and tells its dialog, as the picker's own change would.
bool SetPickerDate(HWND dialog, int id, const SYSTEMTIME& date)
{
    HWND picker = Control(dialog, id);
    DWORD processId = 0;
    GetWindowThreadProcessId(picker, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (!process)
        return false;
    void* remote = VirtualAllocEx(process, nullptr, sizeof date, MEM_COMMIT, PAGE_READWRITE);
    bool ok = remote && WriteProcessMemory(process, remote, &date, sizeof date, nullptr) &&
              SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)remote);
    if (remote)
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return ok;
}

// A message box showing the text, waiting for it.
HWND WaitForBox(const std::string& text)
{
    ULONGLONG deadline = GetTickCount64() + kWaitMs;
    do {
        uidriver::WindowQuery query;
        query.className = "#32770";
        for (HWND candidate : uidriver::FindWindows(query)) {
            HWND label = uidriver::FindControl(candidate, 0xFFFF);
            if (label && uidriver::GetText(label) == text)
                return candidate;
        }
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return nullptr;
}

// A schedule as one line of its fields: timing, start|end|time, week days, parity,
// occurrence, day, month, year and time-zone bias.
std::string ScheduleLine(const ScheduleInfo& s)
{
    char line[256];
    snprintf(line, sizeof line, "schedule %d %s|%s|%s %u %d %d %d %d %d %d", s.Timing, s.StartDate, s.EndDate, s.Time,
             s.WeekDays, s.WeekParity, s.Occurrence, s.Day, s.Month, s.Year, s.TimeZoneBias);
    return line;
}

// The line of the schedule the dialog holds, starting now and running for ever: the time
// its picker shows, the day fields given ("17 0 0 0 0 0": week days, parity, occurrence,
// day, month, year) and this machine's time-zone bias.
std::string ShownScheduleLine(HWND dialog, int timing, const std::string& dayFields)
{
    SYSTEMTIME time = {};
    EXPECT_TRUE(uidriver::GetPickerTime(Control(dialog, IDC_SCHED_TIME), &time));
    char line[128];
    snprintf(line, sizeof line, "schedule %d ||%02u%02u %s %d", timing, time.wHour, time.wMinute, dayFields.c_str(),
             (int)CurrentTimeZoneBias());
    return line;
}

// A schedule as the gateway stores it, read back through the scheduled list.
std::vector<CNotificationRecord> Scheduled(const GatewayLogin& gateway)
{
    std::vector<CNotificationRecord> records;
    EXPECT_TRUE(QueryScheduled(gateway, &records));
    return records;
}

void ExpectStoredSchedule(const GatewayLogin& gateway, const std::string& dialogLine, const std::string& shownLine)
{
    std::vector<CNotificationRecord> records = Scheduled(gateway);
    ASSERT_EQ(1u, records.size()) << gateway.address;
    const ScheduleInfo& s = records[0].schedule;
    EXPECT_EQ(dialogLine, ScheduleLine(s)) << "the BROADCAST carried every schedule field";
    // The same routine on the stored record gives the line the dialog showed.
    EXPECT_EQ(shownLine, NextOccurrenceLine(NextOccurrenceLocal(s)));
}

class ConsoleDialogsTest : public ConsoleFixture<TwoGatewayFixture> {
protected:
    void SetUp() override
    {
        ConsoleFixture<TwoGatewayFixture>::SetUp();
        if (HasFatalFailure())
            return;
        m_gateways.resize(2);
        int ports[2] = {m_port, m_secondPort};
        for (int i = 0; i < 2; ++i) {
            m_gateways[i].name = i == 0 ? "First" : "Second";
            m_gateways[i].address = "127.0.0.1:" + std::to_string(ports[i]);
            m_gateways[i].key = m_key.text;
            m_gateways[i].operatorName = kOperator;
            m_gateways[i].password = kPassword;
            m_gateways[i].validated = 1;
        }
    }
    void SettingsOfBoth() override
    {
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "1");
        AddOperator(kOperator, kPassword);
    }

    void WriteServers(const std::string& secondAddress = "")
    {
        SaveServerListFile(m_settingsFile,
                           {CServerEntry(1, m_gateways[0].name, m_gateways[0].address, m_key.text),
                            CServerEntry(2, m_gateways[1].name,
                                         secondAddress.empty() ? m_gateways[1].address : secondAddress, m_key.text)});
    }

    // The first gateway asks for the operator at the start-up check; the login, given for
    // every gateway, lets the second in without asking again.
    void LogIn(bool forEvery)
    {
        HWND login = Window("Server Login");
        ASSERT_TRUE(login) << "the gateway asks for an operator";
        Type(login, IDC_LOGIN_NAME, kOperator);
        Type(login, IDC_LOGIN_PASSWORD, kPassword);
        if (forEvery) {
            Press(login, IDC_LOGIN_APPLY_ALL, uidriver::ClickMode::Send);
            ASSERT_TRUE(IsChecked(login, IDC_LOGIN_APPLY_ALL));
        }
        Press(login, IDOK);
        ASSERT_TRUE(Gone("Server Login"));
    }

    // The console over both gateways, logged in to both by the start-up check.
    HWND StartAndLogIn()
    {
        WriteServers();
        StartConsole();
        if (HasFatalFailure())
            return nullptr;
        LogIn(true);
        if (HasFatalFailure())
            return nullptr;
        WaitForStartupCheck();
        return HasFatalFailure() ? nullptr : MainWindow();
    }

    // The console logged in to both gateways, and the dialog its command (a menu item or
    // header button) opens.
    HWND OpenFromConsole(int command, const std::string& title)
    {
        HWND main = StartAndLogIn();
        if (!main)
            return nullptr;
        PostMessageA(main, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        return Window(title);
    }

    void Close(HWND main)
    {
        PostMessageA(main, WM_CLOSE, 0, 0);
        ASSERT_TRUE(m_console.WaitForEnd(kWaitMs));
    }

    // The console whose schedule dialog opens at the timing it last used, and Schedule...
    // for a notification being written.
    HWND OpenSchedule(int lastTiming)
    {
        WriteSettingInt(m_settingsFile, "Settings", "LastUsedScheduledTiming", lastTiming);
        HWND main = StartAndLogIn();
        if (!main)
            return nullptr;
        Compose(main, "Scheduled caption", "Scheduled text");
        EXPECT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_SCHEDULE); }));
        Press(main, IDC_SCHEDULE);
        return Window("Schedule Notification");
    }

    // The schedule's OK, then Send All to both gateways in the recipients dialog: each
    // stores the schedule as the dialog held and showed it.
    void SendToBoth(HWND schedule, const std::string& dialogLine, const std::string& shownLine)
    {
        Click(schedule, IDOK, uidriver::ClickMode::Post);
        HWND recipients = Window("Notification Recipients");
        ASSERT_TRUE(recipients);
        HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
        ASSERT_TRUE(WaitUntil([&] { return ItemsOf(tree).size() == 2; })) << ItemsOf(tree).size();
        ASSERT_TRUE(WaitUntil([&] { return IsEnabled(recipients, IDC_SEND_ALL); }));
        Press(recipients, IDC_SEND_ALL);
        ASSERT_TRUE(Gone("Notification Recipients"));
        ExpectStoredSchedule(m_gateways[0], dialogLine, shownLine);
        ExpectStoredSchedule(m_gateways[1], dialogLine, shownLine);
    }

    // A file chosen in the common file dialog the console opens.
    void ChooseFile(const std::string& path)
    {
        HWND files = uidriver::WaitForFileDialog(m_console.Id(), kWaitMs);
        ASSERT_TRUE(files) << "no file dialog";
        ASSERT_TRUE(uidriver::ChooseInFileDialog(files, path, kWaitMs)) << path;
    }

    // The agent receives the notification and reports it as the user, then its
    // acknowledgement flags (2: the pop-up timed out).
    void Report(WirePeer& agent, const std::string& user, int ackFlags)
    {
        WireMessage message = agent.Expect("MESSAGE");
        std::string id = message.Field("ID");
        agent.SendPost(Body({"CMD=MESSAGERECEIVED", "ID=" + id, "UF=0", "UN=" + user}));
        agent.SendPost(Body({"CMD=MESSAGEACK", "ID=" + id, "UF=" + std::to_string(ackFlags), "UN=" + user}));
        EXPECT_TRUE(agent.NothingPending());
    }

    // One immediate notification on both gateways, received by an agent on each (a user,
    // and a user logged off whose pop-up timed out), and one flagged as scheduled on the
    // first gateway.
    void SendHistory(const std::string& caption)
    {
        PeerPtr first = AgentOn(m_port, "DESK-1", "Sales");
        PeerPtr second = AgentOn(m_secondPort, "DESK-2", "Sales");
        TestNotification now;
        now.uniqueId = kImmediateId;
        now.caption = caption;
        now.text = "Disk C is at 99%";
        now.flags = 0x1020;  // Alert, sent now
        now.department = "Sales";
        ASSERT_EQ(1, BroadcastTo(m_gateways[0], now));
        ASSERT_EQ(1, BroadcastTo(m_gateways[1], now));
        Report(*first, "bob", 1);
        Report(*second, "SYSTEM", 2);
        TestNotification flagged = now;
        flagged.uniqueId = kFlaggedId;
        flagged.caption = "Weekly check";
        flagged.flags = 0x2040;
        ASSERT_EQ(1, BroadcastTo(m_gateways[0], flagged));
        first->Expect("MESSAGE");
    }

    GatewayLoginList m_gateways;
};

TEST_F(ConsoleDialogsTest, WeeklyScheduleShowsTheGatewaysNextOccurrenceAndIsBroadcast)
{
    HWND dialog = OpenSchedule(TimingWeekly);
    ASSERT_TRUE(dialog);
    EXPECT_EQ("Next occurrence: Event cannot occur!", Text(dialog, 1065));  // no day ticked yet
    Click(dialog, 1022);  // Monday
    Click(dialog, 1026);  // Friday
    std::string shown = Text(dialog, 1065);
    EXPECT_EQ(0u, shown.find("Next occurrence: ")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("cannot")) << shown;
    EXPECT_FALSE(uidriver::GetState(Control(dialog, 1029)).visible);  // the second week is biweekly's
    std::string schedule = ShownScheduleLine(dialog, TimingWeekly, "17 0 0 0 0 0");  // Mon and Fri bits
    SendToBoth(dialog, schedule, shown);
}

TEST_F(ConsoleDialogsTest, MonthlyLastFridayAndAScheduleThatCannotOccur)
{
    HWND dialog = OpenSchedule(TimingMonthly);
    ASSERT_TRUE(dialog);
    Click(dialog, 1059);  // Variable:
    ASSERT_TRUE(uidriver::SelectIndex(Control(dialog, 1060), 4));  // Last
    ASSERT_TRUE(uidriver::SelectIndex(Control(dialog, 1061), 4));  // Friday
    Sleep(300);
    std::string shown = Text(dialog, 1065);
    EXPECT_NE(std::string::npos, shown.find(" Friday ")) << shown;

    // Weekly without a day cannot occur, and OK says so and stays.
    Click(dialog, 1043);
    EXPECT_EQ("Next occurrence: Event cannot occur!", Text(dialog, 1065));
    Click(dialog, IDOK, uidriver::ClickMode::Post);
    HWND message = WaitForBox("You have selected an event which can't occur");
    ASSERT_TRUE(message) << "no message box";
    Click(message, IDOK, uidriver::ClickMode::Post);
    Sleep(300);
    Click(dialog, 1045);  // back to monthly: Last Friday is still chosen
    EXPECT_EQ(shown, Text(dialog, 1065));
    std::string schedule = ShownScheduleLine(dialog, TimingMonthly, "0 0 -1 5 0 0");  // Last, Friday
    SendToBoth(dialog, schedule, shown);
}

TEST_F(ConsoleDialogsTest, HistoryFiltersMergesExportsAndShowsDetails)
{
    ASSERT_NO_FATAL_FAILURE(SendHistory("=Disk \"C\" full"));
    std::string csvPath = m_temp.File("export.csv");
    HWND dialog = OpenFromConsole(ID_VIEW_HISTORY, "View Notification History");
    ASSERT_TRUE(dialog);
    // Immediate only, the last seven days: the notification of both gateways, once.
    ASSERT_EQ(1, ListBoxCount(dialog, 1034));
    EXPECT_FALSE(uidriver::GetState(Control(dialog, 1071)).enabled);
    PickFirstRow(dialog, 1034, LBN_SELCHANGE);
    ASSERT_TRUE(WaitUntil([&] { return Rows(dialog, 1069).size() == 2; })) << Rows(dialog, 1069).size();
    std::vector<std::string> rows = Rows(dialog, 1069);
    EXPECT_EQ(0u, rows[0].find("DESK-1\tbob\tSales\t")) << rows[0];
    EXPECT_EQ(0u, rows[1].find("DESK-2\tLogged off\tSales\t")) << rows[1];
    ASSERT_TRUE(WaitUntil([&] { return uidriver::GetState(Control(dialog, 1071)).enabled; }));

    // The export, to the file typed into the file dialog: quoting, the apostrophe before a
    // formula, status texts.
    Click(dialog, 1071, uidriver::ClickMode::Post);
    ASSERT_NO_FATAL_FAILURE(ChooseFile(csvPath));
    const std::string head =
        "\"Caption\",\"'=Disk \"\"C\"\" full\"\r\n"
        "\"Text\",\"Disk C is at 99%\"\r\n"
        "\"Severity\",\"Alert\"\r\n"
        "\"User\",\"host@example\"\r\n"
        "\"Operator\",\"deskclerk\"\r\n"
        "\"Received by\",\"2\"\r\n"
        "\"Acknowledged by\",\"2\"\r\n"
        "\r\n"
        "\"Status\",\"Machine\",\"User\",\"Department\",\"Received\",\"\",\"Acknowledged\",\"\"\r\n";
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(csvPath).size() > head.size(); })) << "nothing written";
    std::string csv = ReadWholeFile(csvPath);
    ASSERT_EQ(head, csv.substr(0, head.size()));
    const std::string when = "\"\\d{1,2}-[A-Z][a-z]{2}-\\d{4}\",\"\\d\\d:\\d\\d\"";
    std::regex recipients("\"Acknowledged\",\"DESK-1\",\"bob\",\"Sales\"," + when + "," + when + "\r\n" +
                          "\"Timed out\",\"DESK-2\",\"Logged off\",\"Sales\"," + when + "," + when + "\r\n");
    EXPECT_TRUE(std::regex_match(csv.substr(head.size()), recipients)) << csv;

    // Details of the sent notification.
    PostListBox(dialog, 1034, LBN_DBLCLK);
    HWND details = Window("Notification Details");
    ASSERT_TRUE(details);
    EXPECT_EQ("=Disk \"C\" full", Text(details, 1084));
    EXPECT_EQ("2", Text(details, 1088));
    EXPECT_EQ("2", Text(details, 1089));
    EXPECT_NE("", Text(details, 1087));
    EXPECT_EQ(BST_CHECKED, uidriver::GetState(Control(details, 1135)).checked);  // Alert
    EXPECT_FALSE(uidriver::GetState(Control(details, 1125)).visible);
    EXPECT_FALSE(uidriver::GetState(Control(details, 1022)).enabled);  // no timer
    Click(details, IDOK, uidriver::ClickMode::Post);
    ASSERT_TRUE(Gone("Notification Details"));

    // Type "All": the notification flagged as scheduled too.
    ASSERT_TRUE(uidriver::SelectIndex(Control(dialog, 1040), 0));
    Click(dialog, 1072);
    EXPECT_EQ(2, ListBoxCount(dialog, 1034));
    // From tomorrow: nothing; a From after To is refused.
    SYSTEMTIME day;
    GetLocalTime(&day);
    uint64_t tomorrow = SystemTimeToUInt64(day) + FILETIME_DAY;
    UInt64ToSystemTime(tomorrow, &day);
    ASSERT_TRUE(SetPickerDate(dialog, 1075, day));
    ASSERT_TRUE(SetPickerDate(dialog, 1074, day));
    Click(dialog, 1072);
    EXPECT_EQ(0, ListBoxCount(dialog, 1034));
    UInt64ToSystemTime(tomorrow - 2 * FILETIME_DAY, &day);
    ASSERT_TRUE(SetPickerDate(dialog, 1074, day));
    Click(dialog, 1072, uidriver::ClickMode::Post);
    HWND refusal = WaitForBox("You have chosen a \"From\" date which comes after the \"To\" date!");
    ASSERT_TRUE(refusal);
    Click(refusal, IDOK, uidriver::ClickMode::Post);
    Sleep(300);
    // Cancel reuses nothing: the console's caption stays empty.
    Click(dialog, IDCANCEL, uidriver::ClickMode::Post);
    ASSERT_TRUE(Gone("View Notification History"));
    EXPECT_EQ("", TextOf(MainWindow(), IDC_CAPTION));
}

TEST_F(ConsoleDialogsTest, ScheduledNotificationIsListedOnceShownAndRemovedFromEveryGateway)
{
    ScheduleInfo weekly = {};
    weekly.Timing = TimingWeekly;
    strcpy(weekly.Time, "0930");
    weekly.WeekDays = 0x11;
    TestNotification scheduled;
    scheduled.uniqueId = "{D1A10000-0000-4000-8000-0000000000AA}";
    scheduled.caption = "Backup reminder";
    scheduled.text = "Leave your PC on";
    scheduled.flags = 0x2800;
    scheduled.department = "Sales";
    scheduled.schedule = &weekly;
    ASSERT_EQ(1, BroadcastTo(m_gateways[0], scheduled));
    ASSERT_EQ(1, BroadcastTo(m_gateways[1], scheduled));

    HWND dialog = OpenFromConsole(ID_EDIT_SCHEDULED, "Scheduled Notifications");
    ASSERT_TRUE(dialog);
    ASSERT_EQ(1, ListBoxCount(dialog, 1086));
    EXPECT_FALSE(uidriver::GetState(Control(dialog, 1019)).enabled);
    PickFirstRow(dialog, 1086, LBN_DBLCLK);
    HWND details = Window("Notification Details");
    ASSERT_TRUE(details);
    EXPECT_EQ("Weekly (Mon, Fri)", Text(details, 1125));
    EXPECT_EQ("Continuous", Text(details, 1127));
    EXPECT_EQ("Scheduled for:", Text(details, 1119));
    EXPECT_FALSE(uidriver::GetState(Control(details, 1087)).visible);
    EXPECT_EQ(NextOccurrenceText(NextOccurrenceLocal(weekly)), Text(details, 1126));
    EXPECT_EQ(BST_CHECKED, uidriver::GetState(Control(details, 1138)).checked);  // News
    Click(details, IDOK, uidriver::ClickMode::Post);
    ASSERT_TRUE(Gone("Notification Details"));

    PostListBox(dialog, 1086, LBN_SELCHANGE);
    ASSERT_TRUE(WaitUntil([&] { return uidriver::GetState(Control(dialog, 1019)).enabled; }));
    Click(dialog, 1019, uidriver::ClickMode::Post);
    HWND question = WaitForBox("Are you sure you want to delete this scheduled notification:\n\n\tBackup reminder");
    ASSERT_TRUE(question);
    Click(question, IDYES, uidriver::ClickMode::Post);
    ASSERT_TRUE(WaitUntil([&] { return ListBoxCount(dialog, 1086) == 0; }));
    EXPECT_FALSE(uidriver::GetState(Control(dialog, 1020)).enabled);
    EXPECT_TRUE(Scheduled(m_gateways[0]).empty());
    EXPECT_TRUE(Scheduled(m_gateways[1]).empty());
    Click(dialog, IDOK, uidriver::ClickMode::Post);
    ASSERT_TRUE(Gone("Scheduled Notifications"));
    EXPECT_TRUE(m_console.IsRunning());
}

// The second gateway does not check operators: the console, which never logged in to it,
// can still ask it for the recipients.
class ConsoleDialogsUnvalidatedTest : public ConsoleDialogsTest {
protected:
    void SettingsOfSecond() override { SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "0"); }
    void SettingsOfFirst() override { SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "1"); }
};

// Message Status after a send asks every configured gateway, one the start-up check could
// not validate too, and shows the user of a pop-up that timed out as logged off.
TEST_F(ConsoleDialogsUnvalidatedTest, RecipientStatusAsksEveryGatewayAndShowsLoggedOff)
{
    PeerPtr first = AgentOn(m_port, "DESK-1", "Sales");
    PeerPtr second = AgentOn(m_secondPort, "DESK-2", "Sales");
    // The second gateway behind a listener that leaves the start-up check's probe
    // unanswered until the check has found it unavailable, and hands every later request on.
    const int secondPort = m_secondPort;
    std::atomic<bool> checked{false};
    FakeGateway unprobed([secondPort, &checked](FakeGateway& self, SOCKET peer, const std::string& request) {
        if (request.compare(0, 4, "GET ") == 0)
            return self.HoldUnanswered(peer, checked, 60000);
        return FakeGateway::RelayTo(secondPort, peer, request);
    });
    WriteServers(unprobed.Address());
    StartConsole();
    ASSERT_NO_FATAL_FAILURE(LogIn(false));
    HWND check = Window(ConsoleProductName());
    ASSERT_TRUE(check);
    const std::string unavailable = "Second (" + unprobed.Address() + ") - Unavailable";
    ASSERT_TRUE(WaitUntil([&] { return IndexOf(ItemsOf(Item(check, IDC_RECIPIENTS_TREE)), unavailable) >= 0; }, 40000))
        << testing::PrintToString(ItemsOf(Item(check, IDC_RECIPIENTS_TREE)));
    checked = true;
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(check, IDOK); }));
    Press(check, IDOK);
    ASSERT_TRUE(Gone(ConsoleProductName()));
    HWND main = MainWindow();

    // Sent from the console to the first gateway's Sales; the same notification reaches the
    // second gateway from elsewhere.
    ASSERT_NO_FATAL_FAILURE(Compose(main, "Printer jam", "Disk C is at 99%"));
    ASSERT_NO_FATAL_FAILURE(SendTo(OpenRecipients(main), "  [ ] Sales (1)"));
    Report(*first, "bob", 1);
    std::vector<CNotificationRecord> sent;
    ASSERT_TRUE(QueryMessageList(m_gateways[0], MessageQuery(), &sent).Answered());
    ASSERT_EQ(1u, sent.size());
    TestNotification same;
    same.uniqueId = sent[0].uniqueId;
    same.caption = "Printer jam";
    same.text = "Disk C is at 99%";
    same.department = "Sales";
    ASSERT_EQ(1, BroadcastTo(m_gateways[1], same));
    Report(*second, "SYSTEM", 2);

    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_MESSAGE_STATUS); }));
    Press(main, IDC_MESSAGE_STATUS);
    HWND dialog = Window("Printer jam");
    ASSERT_TRUE(dialog);
    std::vector<std::string> rows = Rows(dialog, 1069);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(0u, rows[0].find("DESK-1\tbob\tSales\t")) << rows[0];
    EXPECT_EQ(0u, rows[1].find("DESK-2\tLogged off\tSales\t")) << rows[1];
    EXPECT_NE(std::string::npos, rows[1].find("Today ")) << rows[1];
    Click(dialog, 1072);
    EXPECT_EQ(2u, Rows(dialog, 1069).size());
    Click(dialog, IDOK, uidriver::ClickMode::Post);
    ASSERT_TRUE(Gone("Printer jam"));
}

TEST_F(ConsoleDialogsTest, CustomisationIsUploadedToTwoGatewaysAndDownloadedAgain)
{
    std::string wave("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    wave.append(400, '\x11');
    std::string wavePath = m_temp.File("alarm.wav");
    ASSERT_TRUE(WriteWholeFile(wavePath, wave));
    {
        HWND dialog = OpenFromConsole(ID_CUSTOMISE, "Customise Notifications");
        ASSERT_TRUE(dialog);
        EXPECT_EQ("FFFFFF", Text(dialog, 1080));  // nothing published yet: the defaults
        EXPECT_EQ("None selected", Text(dialog, 1149));
        ASSERT_TRUE(uidriver::SetText(Control(dialog, 1080), "1a2b3c"));
        Click(dialog, 1144, uidriver::ClickMode::Post);  // Browse: the sound typed into the file dialog
        ASSERT_NO_FATAL_FAILURE(ChooseFile(wavePath));
        ASSERT_TRUE(WaitUntil([&] { return Text(dialog, 1149) == "alarm.wav (0KB)"; })) << Text(dialog, 1149);
        Click(dialog, IDOK, uidriver::ClickMode::Post);
        HWND update = Window("Update");
        ASSERT_TRUE(update);
        std::vector<std::string> servers = Rows(update, 1165);
        ASSERT_EQ(2u, servers.size());
        EXPECT_EQ("[x] First (" + m_gateways[0].address + ")", servers[0]);
        EXPECT_EQ("[ ] Second (" + m_gateways[1].address + ")", servers[1]);
        Click(update, 1173);  // Select All
        Click(update, IDOK, uidriver::ClickMode::Post);
        ASSERT_TRUE(Gone("Customise Notifications"));
        // The console keeps the values the dialog handed back.
        Close(MainWindow());
        EXPECT_EQ("1A2B3C", ReadSetting(m_settingsFile, "Customise", "CaptionColour", ""));
        EXPECT_EQ(wavePath, ReadSetting(m_settingsFile, "Customise", "AlertSound0", ""));
    }
    // Both gateways publish the same bundle, with the colour and the sound.
    std::string published[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(DownloadLinkedFile(std::string("/") + kBundleLinkName, 262144, m_gateways[i].address,
                                       &published[i], 1 << 20, 30000))
            << i;
    }
    EXPECT_EQ(published[0], published[1]);
    CustomBundle bundle;
    ASSERT_EQ(BUNDLE_READ_WHOLE,
              ReadCustomBundle((const BYTE*)published[0].data(), published[0].size(), &bundle));
    EXPECT_EQ("1A2B3C", bundle.textColour);
    EXPECT_EQ("alarm.wav", bundle.sounds[0].name);
    EXPECT_EQ(wave, std::string(bundle.sounds[0].data.begin(), bundle.sounds[0].data.end()));

    // A console of its own settings again: the dialog downloads exactly what was published
    // and shows it.
    DeleteFileA(SettingsFilePath(m_settingsFile).c_str());
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string downloaded = std::string(temp) + "_TWL_\\twl-custom.dat";
    DeleteFileA(downloaded.c_str());
    HWND dialog = OpenFromConsole(ID_CUSTOMISE, "Customise Notifications");
    ASSERT_TRUE(dialog);
    EXPECT_EQ("1A2B3C", Text(dialog, 1080));
    EXPECT_EQ("alarm.wav (0KB)", Text(dialog, 1149));
    EXPECT_EQ(published[0], ReadWholeFile(downloaded));
    Click(dialog, IDCANCEL, uidriver::ClickMode::Post);
    ASSERT_TRUE(Gone("Customise Notifications"));
}

}  // namespace
