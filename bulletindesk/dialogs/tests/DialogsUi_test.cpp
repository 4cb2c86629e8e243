// The dialogs end to end: the test host (dialoghost.exe) opens one dialog over two real
// gateways, the UI driver works its controls, and the tests read what the gateways then
// hold, what the dialogs show and what they wrote. Scripted agents receive the
// notifications and report receipts and acknowledgements.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <regex>

#include "BroadcastHelper.h"
#include "ChildProcess.h"
#include "CustomBundle.h"
#include "CustomiseDlg.h"
#include "GatewayQueries.h"
#include "TwoGatewayFixture.h"
#include "ScheduleText.h"
#include "TestFiles.h"
#include "UiDriver.h"

namespace {

// The limit for each single wait, be it for a window, a results line or the end of the host; a
// test with several waits can take longer.
const DWORD kWaitMs = 30000;
const char kOperator[] = "deskclerk";
const char kPassword[] = "Sch3dule!";
const char kImmediateId[] = "{D1A10000-0000-4000-8000-000000000001}";
const char kFlaggedId[] = "{D1A10000-0000-4000-8000-000000000002}";

// One run of the test host.
class Host {
public:
    // The paths are quoted because they may contain spaces. A failed start is only remembered:
    // Window then returns null at once, and the test fails where it asserts the window.
    Host(const std::string& gateways, const std::string& arguments, TempFolder& folder)
    {
        m_results = folder.File("results.txt");
        m_started = m_program.Start("\"" + ProgramFolder() + "dialoghost.exe\" \"" + m_results + "\" \"" + gateways +
                                        "\" " + arguments,
                                    ChildOptions{"", ChildOutput::None});
    }
    // When an assertion ends a test early the host's dialog is still open, so the destructor calls
    // Finish with a shorter limit of five seconds.
    ~Host()
    {
        if (m_program.IsRunning())
            m_program.Finish(5000);
    }
    HWND Window(const char* title) const
    {
        uidriver::WindowQuery query;
        query.title = title;
        // Limits the search to this host's process, so a window with the same title in another
        // program is not taken.
        query.processId = m_program.Id();
        return m_started ? uidriver::WaitForWindow(query, kWaitMs) : nullptr;
    }
    // The results line that begins with the prefix, waiting for it; empty when none came.
    std::string WaitForResult(const std::string& prefix) const
    {
        ULONGLONG deadline = GetTickCount64() + kWaitMs;
        // The host writes while the test reads, so the whole file is read anew every 50 ms. The
        // loop body runs before the deadline is looked at, which gives at least one attempt.
        do {
            for (const std::string& line : SplitListLines(ReadWholeFile(m_results))) {
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return line;
            }
            Sleep(50);
        } while (GetTickCount64() < deadline);
        return std::string();
    }
    // True only when the host ended with exit code 0.
    bool Finish() { return m_program.Finish(kWaitMs) == 0; }

private:
    ChildProcess m_program;
    std::string m_results;
    bool m_started = false;
};

// A missing control is recorded as a failure with its id, but the test goes on with a null handle.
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

// The tests pass Post for clicks that close a dialog or open a modal one. A sent message returns
// only when its handler has finished, which for a modal dialog is after it has been closed, so the
// test could not go on to drive it.
void Click(HWND window, int id, uidriver::ClickMode mode = uidriver::ClickMode::Send)
{
    EXPECT_EQ(uidriver::ClickResult::Done, uidriver::Click(Control(window, id), mode)) << id;
}

int ListBoxCount(HWND window, int id)
{
    // The count comes back as the return value and no pointer is passed, so the message works
    // across processes.
    return (int)SendMessageA(Control(window, id), LB_GETCOUNT, 0, 0);
}

// Posts a list-box notification to the dialog, as a user's click or double click.
void PostListBox(HWND window, int id, int code)
{
    // LB_SETCURSEL does not make a list box notify its parent, so the tests select a row first and
    // then post the notification themselves.
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)Control(window, id));
}

// Each row is one string; the columns of a list view are separated by tabs, as the expectations
// below show.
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
    // VirtualAllocEx and VirtualFreeEx need the operation right, and WriteProcessMemory needs both
    // rights.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (!process)
        return false;
    void* remote = VirtualAllocEx(process, nullptr, sizeof date, MEM_COMMIT, PAGE_READWRITE);
    // Each step runs only if the one before it worked. The control reads the SYSTEMTIME in its own
    // address space, so it must get the remote address; a pointer of the test's would mean nothing
    // there. The message returns non-zero when the date was accepted.
    bool ok = remote && WriteProcessMemory(process, remote, &date, sizeof date, nullptr) &&
              SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)remote);
    // The memory can go now because SendMessageA returned only after the picker had handled the
    // message.
    if (remote)
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return ok;
}

// The message box of the process showing the text, waiting for it.
HWND WaitForBox(const std::string& text)
{
    ULONGLONG deadline = GetTickCount64() + kWaitMs;
    do {
        uidriver::WindowQuery query;
        // The standard window class of Windows dialogs, which message boxes use too; ordinary
        // dialogs match as well, so the text decides.
        query.className = "#32770";
        for (HWND candidate : uidriver::FindWindows(query)) {
            // The text of a message box is a static control with the id 0xFFFF. The comparison is
            // exact, line breaks and tabs included.
            HWND label = uidriver::FindControl(candidate, 0xFFFF);
            if (label && uidriver::GetText(label) == text)
                return candidate;
        }
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return nullptr;
}

// Gives each test two gateways that know the same operator, the matching login records in
// m_gateways, and a file with those records for the host. The test's own calls use m_gateways
// directly, while the host sees only what WriteGateways wrote.
class DialogsUiTest : public TwoGatewayFixture {
protected:
    void SetUp() override
    {
        // BroadcastTo creates a COM object on this thread, so COM must be ready before a test
        // sends anything.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        TwoGatewayFixture::SetUp();
        // A failed ASSERT in the base class only returns from that function, so its failure has to
        // be checked here before the ports are used.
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
        WriteGateways({1, 1});
        // The component is registered by the host; the test's own calls need it first.
        Host registration(m_gatewaysFile, "about", m_temp);
        HWND about = registration.Window("About");
        if (about)
            Click(about, IDOK, uidriver::ClickMode::Post);
        // Waits for the host to end, so that its registration work is over before the test creates
        // the component.
        registration.Finish();
    }
    // Undoes SetUp in reverse, so COM is still available while the base class cleans up.
    void TearDown() override
    {
        TwoGatewayFixture::TearDown();
        CoUninitialize();
    }
    void SettingsOfBoth() override
    {
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "1");
        // The account must match the name and password that SetUp puts into m_gateways, or the
        // logins would be refused.
        AddOperator(kOperator, kPassword);
    }

    // Writes one line per flag, in the order flag, name, address, key, operator and password,
    // separated by bars. The flags {1, 0} give a validated First and an unvalidated Second. There
    // may be no more flags than entries in m_gateways, which has two, and the records in
    // m_gateways keep their own validated value.
    void WriteGateways(std::initializer_list<int> validated)
    {
        m_gatewaysFile = m_temp.File("gateways.txt");
        std::string text;
        size_t i = 0;
        for (int flag : validated) {
            const GatewayLogin& g = m_gateways[i++];
            text += std::to_string(flag) + "|" + g.name + "|" + g.address + "|" + g.key + "|" + g.operatorName + "|" +
                    g.password + "\n";
        }
        ASSERT_TRUE(WriteWholeFile(m_gatewaysFile, text));
    }


    // The agent receives the notification and reports it as the user, then its
    // acknowledgement flags (2: the pop-up timed out).
    void Report(WirePeer& agent, const std::string& user, int ackFlags)
    {
        WireMessage message = agent.Expect("MESSAGE");
        // The id comes from the received message, so the receipt and the acknowledgement refer to
        // exactly what the gateway delivered.
        std::string id = message.Field("ID");
        agent.SendPost(Body({"CMD=MESSAGERECEIVED", "ID=" + id, "UF=0", "UN=" + user}));
        agent.SendPost(Body({"CMD=MESSAGEACK", "ID=" + id, "UF=" + std::to_string(ackFlags), "UN=" + user}));
        // A second delivery of the same notification would show up here as pending data.
        EXPECT_TRUE(agent.NothingPending());
    }

    // One immediate notification on both gateways, received by an agent on each (a user,
    // and a user logged off whose pop-up timed out), and one flagged as scheduled on the
    // first gateway.
    void SendHistory(const std::string& caption)
    {
        // Both agents are connected in the Sales department before anything is sent, as they have
        // to receive the notification and report on it.
        PeerPtr first = AgentOn(m_port, "DESK-1", "Sales");
        PeerPtr second = AgentOn(m_secondPort, "DESK-2", "Sales");
        TestNotification now;
        now.uniqueId = kImmediateId;
        now.caption = caption;
        now.text = "Disk C is at 99%";
        now.flags = 0x1020;  // Alert, sent now
        now.department = "Sales";
        // The same id goes to both gateways, which is what lets the history show one row with the
        // recipients of both.
        ASSERT_EQ(1, BroadcastTo(m_gateways[0], now));
        ASSERT_EQ(1, BroadcastTo(m_gateways[1], now));
        Report(*first, "bob", 1);
        // The user name SYSTEM is what the dialogs later show as "Logged off", and the flag 2 as
        // "Timed out".
        Report(*second, "SYSTEM", 2);
        TestNotification flagged = now;
        // Needs its own id, or the history would merge it with the first notification. No schedule
        // is attached, only different flags, so the agent still gets it at once.
        flagged.uniqueId = kFlaggedId;
        flagged.caption = "Weekly check";
        flagged.flags = 0x2040;
        ASSERT_EQ(1, BroadcastTo(m_gateways[0], flagged));
        // Takes the message off the connection but reports nothing, so this notification has no
        // receipt.
        first->Expect("MESSAGE");
    }

    GatewayLoginList m_gateways;
    std::string m_gatewaysFile;
};

// A schedule as the gateway stores it, read back through the scheduled list.
std::vector<CNotificationRecord> Scheduled(const GatewayLogin& gateway)
{
    std::vector<CNotificationRecord> records;
    EXPECT_TRUE(QueryScheduled(gateway, &records));
    return records;
}

// Checks the stored record twice: field by field against the line the host wrote, and through the
// next-occurrence text the dialog showed. It expects the gateway to hold exactly one schedule.
void ExpectStoredSchedule(const GatewayLogin& gateway, const std::string& hostLine, const std::string& shownLine)
{
    std::vector<CNotificationRecord> records = Scheduled(gateway);
    ASSERT_EQ(1u, records.size()) << gateway.address;
    const ScheduleInfo& s = records[0].schedule;
    char line[256];
    // The order of the fields has to match the host's "schedule" line, since the two are compared
    // as text: timing, the dates and the time, then week days, parity, occurrence, day, month,
    // year and bias.
    snprintf(line, sizeof line, "schedule %d %s|%s|%s %u %d %d %d %d %d %d", s.Timing, s.StartDate, s.EndDate, s.Time,
             s.WeekDays, s.WeekParity, s.Occurrence, s.Day, s.Month, s.Year, s.TimeZoneBias);
    EXPECT_EQ(hostLine, line) << "the BROADCAST carried every schedule field";
    // The same routine on the stored record gives the line the dialog showed.
    EXPECT_EQ(shownLine, NextOccurrenceLine(NextOccurrenceLocal(s)));
}

TEST_F(DialogsUiTest, WeeklyScheduleShowsTheGatewaysNextOccurrenceAndIsBroadcast)
{
    // The 2 is the last used timing, weekly, so the dialog opens with the week-day boxes visible.
    Host host(m_gatewaysFile, "schedule 2 Sales", m_temp);
    HWND dialog = host.Window("Schedule Notification");
    ASSERT_TRUE(dialog);
    EXPECT_EQ("Next occurrence: Event cannot occur!", Text(dialog, 1065));  // no day ticked yet
    Click(dialog, 1022);  // Monday
    Click(dialog, 1026);  // Friday
    std::string shown = Text(dialog, 1065);
    // The exact date depends on the day of the run, so only the label and the absence of a refusal
    // are checked here; ExpectStoredSchedule later compares the full line.
    EXPECT_EQ(0u, shown.find("Next occurrence: ")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("cannot")) << shown;
    EXPECT_FALSE(uidriver::GetState(Control(dialog, 1029)).visible);  // the second week is biweekly's
    Click(dialog, IDOK, uidriver::ClickMode::Post);
    std::string schedule = host.WaitForResult("schedule ");
    ASSERT_FALSE(schedule.empty());
    EXPECT_EQ("broadcast 2", host.WaitForResult("broadcast "));
    ASSERT_TRUE(host.Finish());
    // Monday is bit 0 and Friday bit 4, so 1 + 16 = 17. The five zeros are parity, occurrence,
    // day, month and year, which a weekly schedule leaves unset.
    EXPECT_NE(std::string::npos, schedule.find(" 17 0 0 0 0 0 ")) << schedule;  // Mon and Fri bits
    ExpectStoredSchedule(m_gateways[0], schedule, shown);
    ExpectStoredSchedule(m_gateways[1], schedule, shown);
}

TEST_F(DialogsUiTest, MonthlyLastFridayAndAScheduleThatCannotOccur)
{
    Host host(m_gatewaysFile, "schedule 4 Sales", m_temp);
    HWND dialog = host.Window("Schedule Notification");
    ASSERT_TRUE(dialog);
    Click(dialog, 1059);  // Variable:
    ASSERT_TRUE(uidriver::SelectIndex(Control(dialog, 1060), 4));  // Last
    ASSERT_TRUE(uidriver::SelectIndex(Control(dialog, 1061), 4));  // Friday
    // Gives the dialog, which runs in another process, time to act on the selection changes before
    // its line is read.
    Sleep(300);
    std::string shown = Text(dialog, 1065);
    EXPECT_NE(std::string::npos, shown.find(" Friday ")) << shown;

    // Weekly without a day cannot occur, and OK says so and stays.
    Click(dialog, 1043);
    // No week-day box has been ticked in this run, so the bits are 0 and the schedule has no day
    // to fire on.
    EXPECT_EQ("Next occurrence: Event cannot occur!", Text(dialog, 1065));
    Click(dialog, IDOK, uidriver::ClickMode::Post);
    HWND message = WaitForBox("You have selected an event which can't occur");
    ASSERT_TRUE(message) << "no message box";
    Click(message, IDOK, uidriver::ClickMode::Post);
    Sleep(300);
    // Works because the combos keep their selection while hidden and are read again on the
    // frequency click, so the line must be the same as before.
    Click(dialog, 1045);  // back to monthly: Last Friday is still chosen
    EXPECT_EQ(shown, Text(dialog, 1065));
    Click(dialog, IDOK, uidriver::ClickMode::Post);
    std::string schedule = host.WaitForResult("schedule ");
    ASSERT_FALSE(schedule.empty());
    // Week days 0 and parity 0, then -1 for Last and 5 for Friday, which was index 4 in the combo:
    // (4 + 8) % 7 = 5. Month and year stay 0.
    EXPECT_NE(std::string::npos, schedule.find(" 0 0 -1 5 0 0 ")) << schedule;  // Last, Friday
    ASSERT_TRUE(host.Finish());
    ExpectStoredSchedule(m_gateways[0], schedule, shown);
}

TEST_F(DialogsUiTest, HistoryFiltersMergesExportsAndShowsDetails)
{
    // The caption begins with an equals sign and contains quotes, so one notification exercises
    // both the formula and the quoting rule of the export. The macro ends the test if an ASSERT
    // inside the helper failed.
    ASSERT_NO_FATAL_FAILURE(SendHistory("=Disk \"C\" full"));
    std::string csvPath = m_temp.File("export.csv");
    // The test drives no file chooser; the path on the command line is where the export is
    // expected to write.
    Host host(m_gatewaysFile, "history --choose \"" + csvPath + "\"", m_temp);
    HWND dialog = host.Window("View Notification History");
    ASSERT_TRUE(dialog);
    // Immediate only, the last seven days: the notification of both gateways, once.
    ASSERT_EQ(1, ListBoxCount(dialog, 1034));
    // The export is unavailable until a notification has been selected, and the same control is
    // checked again after the selection.
    EXPECT_FALSE(uidriver::GetState(Control(dialog, 1071)).enabled);
    SendMessageA(Control(dialog, 1034), LB_SETCURSEL, 0, 0);
    PostListBox(dialog, 1034, LBN_SELCHANGE);
    // Selecting a row makes the dialog ask the gateways for recipients, which takes longer than a
    // change inside the dialog.
    Sleep(1500);
    std::vector<std::string> rows = Rows(dialog, 1069);
    // One row comes from each gateway, which shows that the recipients were joined under the
    // single history entry.
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(0u, rows[0].find("DESK-1\tbob\tSales\t")) << rows[0];
    EXPECT_EQ(0u, rows[1].find("DESK-2\tLogged off\tSales\t")) << rows[1];
    EXPECT_TRUE(uidriver::GetState(Control(dialog, 1071)).enabled);

    // The export: quoting, the apostrophe before a formula, status texts.
    Click(dialog, 1071);
    std::string csv = ReadWholeFile(csvPath);
    // Quotes inside a value are doubled. The timed-out pop-up counts as acknowledged too, so both
    // totals are 2 although only one user confirmed.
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
    ASSERT_EQ(head, csv.substr(0, head.size()));
    // Matches a date such as 5-Jan-2026 in one cell and a time such as 09:30 in the next. It is
    // used for both the received and the acknowledged columns, since the real times vary from run
    // to run.
    const std::string when = "\"\\d{1,2}-[A-Z][a-z]{2}-\\d{4}\",\"\\d\\d:\\d\\d\"";
    std::regex recipients("\"Acknowledged\",\"DESK-1\",\"bob\",\"Sales\"," + when + "," + when + "\r\n" +
                          "\"Timed out\",\"DESK-2\",\"Logged off\",\"Sales\"," + when + "," + when + "\r\n");
    // regex_match must consume everything after the head, so an additional recipient row or
    // trailing text fails the test.
    EXPECT_TRUE(std::regex_match(csv.substr(head.size()), recipients)) << csv;

    // Details of the sent notification.
    PostListBox(dialog, 1034, LBN_DBLCLK);
    HWND details = host.Window("Notification Details");
    ASSERT_TRUE(details);
    EXPECT_EQ("=Disk \"C\" full", Text(details, 1084));
    EXPECT_EQ("2", Text(details, 1088));
    EXPECT_EQ("2", Text(details, 1089));
    EXPECT_NE("", Text(details, 1087));
    EXPECT_EQ(BST_CHECKED, uidriver::GetState(Control(details, 1135)).checked);  // Alert
    EXPECT_FALSE(uidriver::GetState(Control(details, 1125)).visible);
    // This notification was sent at once, so the week-day box has nothing to show and stays
    // disabled.
    EXPECT_FALSE(uidriver::GetState(Control(details, 1022)).enabled);  // no timer
    Click(details, IDOK, uidriver::ClickMode::Post);
    ASSERT_TRUE(uidriver::WaitUntilGone(uidriver::WindowQuery{"", "Notification Details"}, kWaitMs));

    // Type "All": the notification flagged as scheduled too.
    ASSERT_TRUE(uidriver::SelectIndex(Control(dialog, 1040), 0));
    Click(dialog, 1072);
    EXPECT_EQ(2, ListBoxCount(dialog, 1034));
    // From tomorrow: nothing; a From after To is refused.
    SYSTEMTIME day;
    GetLocalTime(&day);
    // Adding a day to the 64-bit time carries correctly over the end of a month or year.
    uint64_t tomorrow = SystemTimeToUInt64(day) + FILETIME_DAY;
    UInt64ToSystemTime(tomorrow, &day);
    // Control 1075 is the From date and 1074 the To date. With both set to tomorrow the range is
    // valid but holds nothing sent today.
    ASSERT_TRUE(SetPickerDate(dialog, 1075, day));
    ASSERT_TRUE(SetPickerDate(dialog, 1074, day));
    Click(dialog, 1072);
    EXPECT_EQ(0, ListBoxCount(dialog, 1034));
    // Tomorrow less two days is yesterday. From still stands at tomorrow, so To now lies before it
    // and the search has to be refused.
    UInt64ToSystemTime(tomorrow - 2 * FILETIME_DAY, &day);
    ASSERT_TRUE(SetPickerDate(dialog, 1074, day));
    Click(dialog, 1072, uidriver::ClickMode::Post);
    HWND refusal = WaitForBox("You have chosen a \"From\" date which comes after the \"To\" date!");
    ASSERT_TRUE(refusal);
    Click(refusal, IDOK, uidriver::ClickMode::Post);
    Sleep(300);
    Click(dialog, IDCANCEL, uidriver::ClickMode::Post);
    // The host reports the dialog's result: 2 is IDCANCEL, and 1 in the other tests is IDOK.
    EXPECT_EQ("closed 2", host.WaitForResult("closed"));
}

TEST_F(DialogsUiTest, ScheduledNotificationIsListedOnceShownAndRemovedFromEveryGateway)
{
    // The remaining fields stay zero: the empty dates make the range read as continuous, and the
    // bias of 0 means that 09:30 is taken as UTC.
    ScheduleInfo weekly = {};
    weekly.Timing = TimingWeekly;
    strcpy(weekly.Time, "0930");
    // Bits 0 and 4, Monday and Friday, which the details show as "Weekly (Mon, Fri)".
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

    Host host(m_gatewaysFile, "scheduled", m_temp);
    HWND dialog = host.Window("Scheduled Notifications");
    ASSERT_TRUE(dialog);
    // Both gateways hold the same id, so a count of 2 would mean that the merge failed.
    ASSERT_EQ(1, ListBoxCount(dialog, 1086));
    EXPECT_FALSE(uidriver::GetState(Control(dialog, 1019)).enabled);
    SendMessageA(Control(dialog, 1086), LB_SETCURSEL, 0, 0);
    // A double click opens the details although Delete is still disabled, because that button
    // waits for the selection message, which has not been posted yet.
    PostListBox(dialog, 1086, LBN_DBLCLK);
    HWND details = host.Window("Notification Details");
    ASSERT_TRUE(details);
    EXPECT_EQ("Weekly (Mon, Fri)", Text(details, 1125));
    EXPECT_EQ("Continuous", Text(details, 1127));
    EXPECT_EQ("Scheduled for:", Text(details, 1119));
    EXPECT_FALSE(uidriver::GetState(Control(details, 1087)).visible);
    // The expected text is computed here from the local record, so the test shares no fixed date
    // with the dialog and works on any day.
    EXPECT_EQ(NextOccurrenceText(NextOccurrenceLocal(weekly)), Text(details, 1126));
    EXPECT_EQ(BST_CHECKED, uidriver::GetState(Control(details, 1138)).checked);  // News
    Click(details, IDOK, uidriver::ClickMode::Post);
    ASSERT_TRUE(uidriver::WaitUntilGone(uidriver::WindowQuery{"", "Notification Details"}, kWaitMs));

    PostListBox(dialog, 1086, LBN_SELCHANGE);
    Sleep(300);
    ASSERT_TRUE(uidriver::GetState(Control(dialog, 1019)).enabled);
    Click(dialog, 1019, uidriver::ClickMode::Post);
    // The box text is the question followed by the caption, so it also proves that the right row
    // is about to be deleted.
    HWND question = WaitForBox("Are you sure you want to delete this scheduled notification:\n\n\tBackup reminder");
    ASSERT_TRUE(question);
    Click(question, IDYES, uidriver::ClickMode::Post);
    // Leaves time for the removal on both gateways and for the reload that follows it.
    Sleep(1500);
    EXPECT_EQ(0, ListBoxCount(dialog, 1086));
    EXPECT_FALSE(uidriver::GetState(Control(dialog, 1020)).enabled);
    // The gateways are asked directly, because an empty list box alone would not prove that the
    // record is gone from both.
    EXPECT_TRUE(Scheduled(m_gateways[0]).empty());
    EXPECT_TRUE(Scheduled(m_gateways[1]).empty());
    Click(dialog, IDOK, uidriver::ClickMode::Post);
    EXPECT_EQ("closed 1", host.WaitForResult("closed"));
}

TEST_F(DialogsUiTest, RecipientStatusAsksEveryGatewayAndShowsLoggedOff)
{
    ASSERT_NO_FATAL_FAILURE(SendHistory("Printer jam"));
    WriteGateways({1, 0});  // the second is configured but not validated: asked all the same
    // The id selects the notification; the caption given here becomes the window title that the
    // next line looks for.
    Host host(m_gatewaysFile, std::string("status ") + kImmediateId + " \"Printer jam\"", m_temp);
    HWND dialog = host.Window("Printer jam");
    ASSERT_TRUE(dialog);
    std::vector<std::string> rows = Rows(dialog, 1069);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(0u, rows[0].find("DESK-1\tbob\tSales\t")) << rows[0];
    EXPECT_EQ(0u, rows[1].find("DESK-2\tLogged off\tSales\t")) << rows[1];
    EXPECT_NE(std::string::npos, rows[1].find("Today ")) << rows[1];
    // Refreshing must replace the rows; if the view were not emptied first, four would be listed.
    Click(dialog, 1072);
    EXPECT_EQ(2u, Rows(dialog, 1069).size());
    Click(dialog, IDOK, uidriver::ClickMode::Post);
    EXPECT_EQ("closed 1", host.WaitForResult("closed"));
}

TEST_F(DialogsUiTest, CustomisationIsUploadedToTwoGatewaysAndDownloadedAgain)
{
    // The explicit length of 16 is needed because the header contains zero bytes; without it the
    // string would end at the first of them, after five characters.
    std::string wave("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    // Brings the sound to 416 bytes, less than one kilobyte, which is why the dialog shows it as
    // 0KB.
    wave.append(400, '\x11');
    std::string wavePath = m_temp.File("alarm.wav");
    ASSERT_TRUE(WriteWholeFile(wavePath, wave));
    {
        Host host(m_gatewaysFile, "customise --choose \"" + wavePath + "\"", m_temp);
        HWND dialog = host.Window("Customise Notifications");
        ASSERT_TRUE(dialog);
        EXPECT_EQ("FFFFFF", Text(dialog, 1080));  // nothing published yet: the defaults
        EXPECT_EQ("None selected", Text(dialog, 1149));
        // Entered in lower case on purpose: the host's result and the published bundle are both
        // expected to hold 1A2B3C.
        ASSERT_TRUE(uidriver::SetText(Control(dialog, 1080), "1a2b3c"));
        Click(dialog, 1144);  // Browse: the queued sound
        EXPECT_EQ("alarm.wav (0KB)", Text(dialog, 1149));
        Click(dialog, IDOK, uidriver::ClickMode::Post);
        HWND update = host.Window("Update");
        ASSERT_TRUE(update);
        std::vector<std::string> servers = Rows(update, 1165);
        ASSERT_EQ(2u, servers.size());
        // The first gateway comes ticked as the preselected one. As not all rows are ticked,
        // Select All then ticks both instead of clearing them.
        EXPECT_EQ("[x] First (" + m_gateways[0].address + ")", servers[0]);
        EXPECT_EQ("[ ] Second (" + m_gateways[1].address + ")", servers[1]);
        Click(update, 1173);  // Select All
        Click(update, IDOK, uidriver::ClickMode::Post);
        std::string values = host.WaitForResult("customise ");
        EXPECT_EQ(0u, values.find("customise 1A2B3C ")) << values;
        EXPECT_EQ("closed 1", host.WaitForResult("closed"));
    }
    // Both gateways publish the same bundle, with the colour and the sound.
    std::string published[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(DownloadLinkedFile(std::string("/") + kBundleLinkName, 262144, m_gateways[i].address,
                                       &published[i], 1 << 20, 30000))
            << i;
    }
    // Equal bytes here let the checks below read the first bundle and speak for both gateways.
    EXPECT_EQ(published[0], published[1]);
    CustomBundle bundle;
    ASSERT_EQ(BUNDLE_READ_WHOLE,
              ReadCustomBundle((const BYTE*)published[0].data(), published[0].size(), &bundle));
    EXPECT_EQ("1A2B3C", bundle.textColour);
    EXPECT_EQ("alarm.wav", bundle.sounds[0].name);
    // Compares the sound byte for byte, so a copy cut off at a zero byte would be noticed.
    EXPECT_EQ(wave, std::string(bundle.sounds[0].data.begin(), bundle.sounds[0].data.end()));

    // Opened again, the dialog downloads exactly what was published and shows it.
    Host again(m_gatewaysFile, "customise", m_temp);
    HWND dialog = again.Window("Customise Notifications");
    ASSERT_TRUE(dialog);
    EXPECT_EQ("1A2B3C", Text(dialog, 1080));
    EXPECT_EQ("alarm.wav (0KB)", Text(dialog, 1149));
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The file the dialog left in the temporary folder must equal the published bytes, so the
    // download was stored without being rewritten.
    EXPECT_EQ(published[0], ReadWholeFile(std::string(temp) + "_TWL_\\twl-custom.dat"));
    Click(dialog, IDCANCEL, uidriver::ClickMode::Post);
    EXPECT_EQ("closed 2", again.WaitForResult("closed"));
}

TEST_F(DialogsUiTest, AboutShowsLegalNoticeAndVersion)
{
    Host host(m_gatewaysFile, "about", m_temp);
    HWND dialog = host.Window("About");
    ASSERT_TRUE(dialog);
    // The whole text is compared, version included, so this line has to change together with the
    // version of the test build.
    EXPECT_EQ("Copyright (C) Halvorn test builds\n\nVersion 3.1.0.12", Text(dialog, 1005));
    Click(dialog, IDOK, uidriver::ClickMode::Post);
    EXPECT_EQ("closed 1", host.WaitForResult("closed"));
}

}  // namespace
