// The console's own look in every window, through the shipped bulletindesk.exe against two
// real gateways (a head office and a branch whose gateway checks operators) with the
// agents, departments, notifications and schedules of an ordinary day: each dialog opened
// from the console's menu or buttons, the kit's controls found where the dialogs name them
// (skinned owner-drawn buttons and check boxes, the panels' classes, the picture controls),
// the pixels that show what an operator sees, and each window's picture for the README,
// saved only once it is checked to show that window alone.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string.h>

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BroadcastHelper.h"
#include "ConsoleColours.h"
#include "ConsoleFixture.h"
#include "DialogIds.h"
#include "GdiPlus.h"
#include "MessageItem.h"
#include "OffscreenDC.h"
#include "PictureCheck.h"
#include "SkinControl.h"
#include "TempFolder.h"
#include "NotificationFixture.h"
#include "TwoGatewayFixture.h"

namespace {

const char kOperator[] = "CLERK";
const char kPassword[] = "SECRET7";
const char kSkinButton[] = "CSkinButton";
const char kSkinCheckBox[] = "CSkinCheckBox";
const char kCaptionPanel[] = "CCaptionPanel";
const char kFramePanel[] = "CFramePanel";

struct KitControl {
    int id;
    const char* className;
};

bool IsOwnerDrawn(HWND control)
{
    return (GetWindowLongPtrA(control, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

// Each control is the kit's class; the kit's buttons and check boxes draw themselves.
void ExpectKit(HWND window, std::initializer_list<KitControl> controls)
{
    for (const KitControl& kit : controls) {
        HWND control = uidriver::FindControl(window, kit.id);
        ASSERT_TRUE(control) << kit.id;
        EXPECT_TRUE(CSkinControl::IsSkinClass(control, kit.className)) << kit.id << " is not a " << kit.className;
        if (strcmp(kit.className, kSkinButton) == 0 || strcmp(kit.className, kSkinCheckBox) == 0) {
            EXPECT_TRUE(IsOwnerDrawn(control)) << kit.id << " is not owner-drawn";
        }
    }
}

bool IsGreen(COLORREF c)
{
    return GetGValue(c) > GetRValue(c) + 40 && GetGValue(c) > GetBValue(c) + 30;
}
bool IsWhite(COLORREF c)
{
    return GetRValue(c) >= 250 && GetGValue(c) >= 250 && GetBValue(c) >= 250;
}
bool IsNear(COLORREF c, COLORREF expected)
{
    return abs(GetRValue(c) - GetRValue(expected)) <= 8 && abs(GetGValue(c) - GetGValue(expected)) <= 8 &&
           abs(GetBValue(c) - GetBValue(expected)) <= 8;
}
bool IsSaturated(COLORREF c)
{
    int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    return std::max({r, g, b}) - std::min({r, g, b}) > 80;
}

// The window's picture for the README (the console's pictures folder), checked to show the
// window named by the title whole and alone; read back for the pixel checks.
class Snapshot {
public:
    Snapshot(HWND window, const std::string& title, const std::string& name) : Snapshot(window, title, name, DocsFolder())
    {
    }
    // A picture that is no README's, in a folder of the test's.
    Snapshot(HWND window, const std::string& title, const std::string& name, const std::string& folder)
        : m_window(window)
    {
        std::string path = folder + name;
        std::string why;
        EXPECT_TRUE(SaveNamedPicture(window, title, path, &why)) << name << ": " << why;
        m_picture.reset(new PictureFile(path));
        EXPECT_TRUE(m_picture->IsLoaded()) << name;
    }
    RECT Rect(int id) const { return RectInPicture(m_window, uidriver::FindControl(m_window, id)); }
    RECT Rect(HWND control) const { return RectInPicture(m_window, control); }
    const PictureFile& Picture() const { return *m_picture; }

    // The enabled skinned buttons show their green face (a plain button is grey).
    void ExpectGreenButtons(std::initializer_list<int> ids) const
    {
        for (int id : ids) {
            RECT rect = Rect(id);
            EXPECT_GT(m_picture->Count(rect, IsGreen), (rect.right - rect.left) * (rect.bottom - rect.top) / 4)
                << "button " << id;
        }
    }
    // The fields typed into are white (but for their text), never the grey of a disabled one.
    void ExpectWhiteFields(std::initializer_list<int> ids) const
    {
        for (int id : ids) {
            RECT field = Rect(id);
            InflateRect(&field, -3, -3);
            int all = (field.right - field.left) * (field.bottom - field.top);
            EXPECT_GT(m_picture->Count(field, IsWhite), all * 3 / 4) << "field " << id;
        }
    }
    // A section panel shows its fill colour inside its frame where a group box leaves the
    // dialog's grey: a strip along its left side (caption panels) or its right side (frame
    // panels, whose curve takes the left), clear of the controls on it.
    void ExpectPanelFill(int id, bool leftStrip, COLORREF fill) const
    {
        RECT panel = Rect(id);
        RECT strip = leftStrip ? RECT{panel.left + 4, panel.top + 24, panel.left + 7, panel.bottom - 8}
                               : RECT{panel.right - 5, panel.top + 6, panel.right - 2, panel.bottom - 12};
        int all = (strip.right - strip.left) * (strip.bottom - strip.top);
        EXPECT_GE(m_picture->Count(strip, [&](COLORREF c) { return IsNear(c, fill); }), all * 9 / 10) << "panel " << id;
    }

private:
    HWND m_window;
    std::unique_ptr<PictureFile> m_picture;
};

// The width of the ink of the text drawn in the font, as the label's pixels show it.
int InkWidth(const LOGFONTA& face, const char* text)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 40);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = CreateFontIndirectA(&face);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all = {0, 0, 300, 40};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutA(dc, 2, 2, text, (int)strlen(text));
    int first = -1, last = -1;
    for (int x = 0; x < 300; ++x) {
        for (int y = 0; y < 40; ++y) {
            if (GetRValue(GetPixel(dc, x, y)) < 160) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return first < 0 ? 0 : last - first + 1;
}

// A static of the dialog with exactly that text (the labels have no id of their own).
HWND Label(HWND dialog, const std::string& text)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (uidriver::GetClass(child) == "Static" && uidriver::GetText(child) == text)
            return child;
    }
    return nullptr;
}

// Ink: the dark pixels of black text (a panel's blue frame is not).
bool IsInk(COLORREF c)
{
    return std::max({GetRValue(c), GetGValue(c), GetBValue(c)}) < 128;
}

// Columns of ink, each a mask of its rows (at most 32).
typedef std::vector<uint32_t> InkColumns;

// The ink of the text drawn black on white from (0, 0) as the caption panels draw their
// captions: in the dialogs' font ("MS Shell Dlg", 8 points) made bold. *height: the line's.
InkColumns CaptionInk(const std::string& text, int* height = nullptr)
{
    ui::OffscreenDC buffer(nullptr, 1400, 32);
    RECT all = buffer.Rect();
    FillRect(buffer, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    LOGFONTA face = {};
    strcpy(face.lfFaceName, "MS Shell Dlg");
    face.lfHeight = -MulDiv(8, 96, 72);
    face.lfWeight = FW_BOLD;
    face.lfCharSet = DEFAULT_CHARSET;
    face.lfQuality = PROOF_QUALITY;
    HFONT font = CreateFontIndirectA(&face);
    HGDIOBJ old = SelectObject(buffer, font);
    SetBkMode(buffer, TRANSPARENT);
    SetTextColor(buffer, RGB(0, 0, 0));
    RECT box = all;
    DrawTextA(buffer, text.c_str(), (int)text.size(), &box, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    SIZE size = {};
    GetTextExtentPoint32A(buffer, "X", 1, &size);
    SelectObject(buffer, old);
    DeleteObject(font);
    if (height)
        *height = size.cy;
    InkColumns columns(1400, 0);
    for (int x = 0; x < 1400; ++x) {
        for (int y = 0; y < 32; ++y) {
            if (IsInk(buffer.Pixel(x, y)))
                columns[x] |= 1u << y;
        }
    }
    while (!columns.empty() && columns.back() == 0)
        columns.pop_back();
    return columns;
}

// The ink of a picture from its point (left, top) to the right end, rows as CaptionInk's.
InkColumns PictureInk(const PictureFile& picture, int left, int top, int right, int rows)
{
    InkColumns columns;
    COLORREF colour = 0;
    for (int x = left; x < right; ++x) {
        uint32_t mask = 0;
        for (int y = 0; y < rows && y < 32; ++y) {
            if (picture.Pixel(x, top + y, &colour) && IsInk(colour))
                mask |= 1u << y;
        }
        columns.push_back(mask);
    }
    while (!columns.empty() && columns.back() == 0)
        columns.pop_back();
    return columns;
}

// The columns that differ between the two, over the longer's width.
int DifferingColumns(const InkColumns& a, const InkColumns& b, size_t from = 0, size_t count = SIZE_MAX)
{
    int differing = 0;
    size_t end = std::max(a.size(), b.size());
    if (count != SIZE_MAX && from + count < end)
        end = from + count;
    for (size_t x = from; x < end; ++x) {
        uint32_t left = x < a.size() ? a[x] : 0, right = x < b.size() ? b[x] : 0;
        if (left != right)
            ++differing;
    }
    return differing;
}

// The ink without its empty columns before the first and after the last.
InkColumns Trimmed(InkColumns columns)
{
    while (!columns.empty() && columns.front() == 0)
        columns.erase(columns.begin());
    while (!columns.empty() && columns.back() == 0)
        columns.pop_back();
    return columns;
}

class ConsoleLookTest : public ConsoleFixture<TwoGatewayFixture> {
protected:
    void SettingsOfBoth() override { AddOperator(kOperator, kPassword); }
    // The branch's gateway checks operators, the head office's does not.
    void SettingsOfSecond() override { SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "1"); }
    void SettingsOfFirst() override { SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "0"); }

    void SetUp() override
    {
        ConsoleFixture<TwoGatewayFixture>::SetUp();
        if (HasFatalFailure())
            return;
        m_gdiplus.reset(new ui::GdiPlusSession);
        int ports[2] = {m_port, m_secondPort};
        const char* names[2] = {"Head Office", "Branch"};
        for (int i = 0; i < 2; ++i) {
            m_gateways[i].name = names[i];
            m_gateways[i].address = "127.0.0.1:" + std::to_string(ports[i]);
            m_gateways[i].key = m_key.text;
            m_gateways[i].operatorName = kOperator;
            m_gateways[i].password = kPassword;
            m_gateways[i].validated = 1;
        }
        m_sales1 = AgentOn(m_port, "SALES-PC1", "Sales");
        m_sales2 = AgentOn(m_port, "SALES-PC2", "Sales");
        m_support = AgentOn(m_port, "HELPDESK-PC", "Support");
        m_warehouse = AgentOn(m_secondPort, "DEPOT-PC", "Warehouse");
        m_accounts = AgentOn(m_secondPort, "LEDGER-PC", "Accounts");
        SaveServerListFile(m_settingsFile, {CServerEntry(1, names[0], m_gateways[0].address, m_key.text),
                                            CServerEntry(2, names[1], m_gateways[1].address, m_key.text)});
    }
    void TearDown() override
    {
        m_gdiplus.reset();
        ConsoleFixture<TwoGatewayFixture>::TearDown();
    }

    // The agent receives the notification and reports it as the user; then, unless the
    // user left it open, its acknowledgement (flags 1) or time-out (2).
    static void Report(WirePeer& agent, const std::string& user, int ackFlags)
    {
        WireMessage message = agent.Expect("MESSAGE");
        std::string id = message.Field("ID");
        agent.SendPost(Body({"CMD=MESSAGERECEIVED", "ID=" + id, "UF=0", "UN=" + user}));
        if (ackFlags)
            agent.SendPost(Body({"CMD=MESSAGEACK", "ID=" + id, "UF=" + std::to_string(ackFlags), "UN=" + user}));
    }

    // A morning's notifications on both gateways and what their desktops did with them, and
    // two schedules for later.
    void PublishHistory()
    {
        struct Sent {
            int gateway;
            const char* id;
            const char* caption;
            const char* text;
            int flags;
            const char* department;
            int timeout;
        };
        const Sent sent[] = {
            {0, "{C0A51000-0000-4000-8000-000000000001}", "Server maintenance tonight",
             "The mail server restarts at 22:00. Save your work before you leave.", MF_MESSAGE | MF_IMMEDIATE, "Sales", 0},
            {1, "{C0A51000-0000-4000-8000-000000000002}", "Fire drill at 14:00",
             "Leave by the nearest exit and meet in the car park.",
             MF_ALERT | MF_IMMEDIATE | MF_ALWAYS_VISIBLE | MF_TIMER_CLOSE | MF_SOUND, "Warehouse", 30},
            {1, "{C0A51000-0000-4000-8000-000000000003}", "New expense policy",
             "Claims over 50 need a receipt from 1 March.", MF_NEWS | MF_IMMEDIATE | MF_TIMER_VIEW, "Accounts", 45},
            {0, "{C0A51000-0000-4000-8000-000000000004}", "Printer queue restored",
             "The second floor printer prints again.", MF_TECHNICAL | MF_IMMEDIATE | MF_TIMER_CLOSE_ACK, "Support", 60},
        };
        for (const Sent& s : sent) {
            TestNotification n;
            n.uniqueId = s.id;
            n.caption = s.caption;
            n.text = s.text;
            n.flags = s.flags;
            n.timeout = s.timeout;
            n.department = s.department;
            n.user = "anna.operator";
            ASSERT_EQ(1, BroadcastTo(m_gateways[s.gateway], n)) << s.caption;
        }
        Report(*m_sales1, "anna", 1);
        Report(*m_sales2, "bob", 0);
        Report(*m_warehouse, "carl", 1);
        Report(*m_accounts, "SYSTEM", 2);
        Report(*m_support, "dana", 1);

        ScheduleInfo weekly = {};
        weekly.Timing = 2;  // weekly, Monday and Friday at 09:00
        strcpy(weekly.Time, "0900");
        weekly.WeekDays = 0x11;
        ScheduleInfo monthly = {};
        monthly.Timing = 4;  // monthly, on the 1st at 08:30
        strcpy(monthly.Time, "0830");
        monthly.Day = 1;
        const ScheduleInfo* schedules[2] = {&weekly, &monthly};
        const char* captions[2] = {"Weekly backup check", "Monthly fire alarm test"};
        for (int i = 0; i < 2; ++i) {
            TestNotification n;
            n.uniqueId = "{C0A51000-0000-4000-8000-00000000010" + std::to_string(i) + "}";
            n.caption = captions[i];
            n.text = "Reminder: " + std::string(captions[i]) + ".";
            n.flags = MF_MESSAGE | MF_SCHEDULED;
            n.department = i == 0 ? "Support" : "Warehouse";
            n.schedule = schedules[i];
            ASSERT_EQ(1, BroadcastTo(m_gateways[i], n)) << captions[i];
        }
    }

    // Starts the console; the branch's gateway asks for the operator at the start-up check.
    HWND StartAndLogIn()
    {
        StartConsole();
        HWND login = Window("Server Login");
        EXPECT_TRUE(login) << "the branch's gateway asks for an operator";
        if (!login)
            return nullptr;
        Type(login, IDC_LOGIN_NAME, kOperator);
        Type(login, IDC_LOGIN_PASSWORD, kPassword);
        Press(login, IDOK);
        EXPECT_TRUE(Gone("Server Login"));
        WaitForStartupCheck();
        return MainWindow();
    }

    void Command(HWND main, int command) { PostMessageA(main, WM_COMMAND, MAKEWPARAM(command, 0), 0); }

    // The console after its start-up login, with View History opened from its menu.
    HWND OpenHistory()
    {
        HWND main = StartAndLogIn();
        if (!main)
            return nullptr;
        Command(main, ID_VIEW_HISTORY);
        return Window("View Notification History");
    }

    std::unique_ptr<ui::GdiPlusSession> m_gdiplus;
    GatewayLogin m_gateways[2];
    PeerPtr m_sales1, m_sales2, m_support, m_warehouse, m_accounts;
};

// The start-up login, and the main dialog after it.
TEST_F(ConsoleLookTest, LoginDialogHasTheKitsButtonsCheckBoxAndPanel)
{
    StartConsole();
    HWND login = Window("Server Login");
    ASSERT_TRUE(login);
    ExpectKit(login, {{IDOK, kSkinButton},
                      {IDCANCEL, kSkinButton},
                      {IDC_LOGIN_QUIT, kSkinButton},
                      {IDC_LOGIN_APPLY_ALL, kSkinCheckBox},
                      {IDC_LOGIN_PANEL, kCaptionPanel}});
    Type(login, IDC_LOGIN_NAME, kOperator);
    {
        Snapshot shot(login, "Server Login", "console-login.png");
        shot.ExpectGreenButtons({IDOK, IDCANCEL, IDC_LOGIN_QUIT});
        shot.ExpectPanelFill(IDC_LOGIN_PANEL, true, PANEL_WHITE);
    }
    // The picture check box keeps its state for the dialog: ticked, the login is shared.
    Press(login, IDC_LOGIN_APPLY_ALL, uidriver::ClickMode::Send);
    EXPECT_TRUE(IsChecked(login, IDC_LOGIN_APPLY_ALL));
    Type(login, IDC_LOGIN_PASSWORD, kPassword);
    Press(login, IDOK);
    ASSERT_TRUE(Gone("Server Login"));
    WaitForStartupCheck();

    HWND main = MainWindow();
    ASSERT_TRUE(main);
    Type(main, IDC_CAPTION, "Server maintenance tonight");
    Type(main, IDC_TEXT, "The mail server restarts at 22:00. Save your work before you leave.");
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_SEND_NOW); }));
    Snapshot shot(main, ConsoleProductName() + " Console", "console-main.png");
    shot.ExpectGreenButtons({IDC_SEND_NOW, IDC_SCHEDULE});
}

// Server Settings and Add Notification Server, opened from the File menu.
TEST_F(ConsoleLookTest, ServerDialogsHaveTheKitsButtonsAndPanels)
{
    HWND main = StartAndLogIn();
    ASSERT_TRUE(main);
    Command(main, ID_FILE_SERVER_SETTINGS);
    HWND settings = Window("Server Settings");
    ASSERT_TRUE(settings);
    ExpectKit(settings, {{IDC_ADD_SERVER, kSkinButton},
                         {IDC_EDIT_SERVER, kSkinButton},
                         {IDC_DELETE_SERVER, kSkinButton},
                         {IDOK, kSkinButton},
                         {IDC_HELP_BUTTON, kSkinButton},
                         {IDC_SERVERS_PANEL, kCaptionPanel},
                         {IDC_SERVERS_FRAME, kFramePanel}});
    HWND list = Item(settings, IDC_SERVER_SETTINGS_LIST);
    ASSERT_TRUE(uidriver::SelectListViewItem(list, 1));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(settings, IDC_EDIT_SERVER); }));
    {
        Snapshot shot(settings, "Server Settings", "console-servers.png");
        shot.ExpectGreenButtons({IDC_ADD_SERVER, IDC_EDIT_SERVER, IDC_DELETE_SERVER, IDOK, IDC_HELP_BUTTON});
        shot.ExpectPanelFill(IDC_SERVERS_PANEL, true, PANEL_WHITE);
        shot.ExpectPanelFill(IDC_SERVERS_FRAME, false, PANEL_WHITE);
    }

    Press(settings, IDC_ADD_SERVER);
    HWND add = Window("Add Notification Server");
    ASSERT_TRUE(add);
    ExpectKit(add, {{IDOK, kSkinButton},
                    {IDCANCEL, kSkinButton},
                    {IDC_HELP_BUTTON, kSkinButton},
                    {IDC_SERVER_SETTINGS_PANEL, kCaptionPanel}});
    Type(add, IDC_SERVER_NAME, "Warehouse North");
    Type(add, IDC_SERVER_HOST, "127.0.0.1");
    Type(add, IDC_SERVER_KEY, "warehouse-key");
    {
        Snapshot shot(add, "Add Notification Server", "console-add-server.png");
        shot.ExpectGreenButtons({IDOK, IDCANCEL, IDC_HELP_BUTTON});
        shot.ExpectPanelFill(IDC_SERVER_SETTINGS_PANEL, true, PANEL_WHITE);
        shot.ExpectWhiteFields({IDC_SERVER_NAME, IDC_SERVER_HOST, IDC_SERVER_PORT});
    }
    Press(add, IDCANCEL);
    ASSERT_TRUE(Gone("Add Notification Server"));
    Press(settings, IDOK);
    ASSERT_TRUE(Gone("Server Settings"));
}

// Send Now: the recipients of both gateways with their departments; then the recipient
// status of what was sent, from the Message Status button.
TEST_F(ConsoleLookTest, RecipientsAndRecipientStatusHaveTheKitsControls)
{
    HWND main = StartAndLogIn();
    ASSERT_TRUE(main);
    Type(main, IDC_CAPTION, "Coffee machine repaired");
    Type(main, IDC_TEXT, "The coffee machine on the first floor works again.");
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_SEND_NOW); }));
    Press(main, IDC_SEND_NOW);
    HWND recipients = Window("Notification Recipients");
    ASSERT_TRUE(recipients);
    HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
    ASSERT_TRUE(WaitUntil([&] { return IndexOf(ItemsOf(tree), "  [ ] Accounts (1)") > 0; })) << ItemsOf(tree).size();
    ExpectKit(recipients, {{IDOK, kSkinButton},
                           {IDC_SEND_ALL, kSkinButton},
                           {IDCANCEL, kSkinButton},
                           {IDC_RECORD_ACKS, kSkinCheckBox},
                           {IDC_RECIPIENTS_PANEL, kCaptionPanel}});
    EXPECT_TRUE(IsChecked(recipients, IDC_RECORD_ACKS));
    std::vector<std::string> items = ItemsOf(tree);
    ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, IndexOf(items, "  [ ] Sales (2)")));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(recipients, IDC_RECIPIENT_COUNT) == "2 recipients"; }))
        << TextOf(recipients, IDC_RECIPIENT_COUNT);
    {
        Snapshot shot(recipients, "Notification Recipients", "console-recipients.png");
        shot.ExpectGreenButtons({IDOK, IDC_SEND_ALL, IDCANCEL});
        shot.ExpectPanelFill(IDC_RECIPIENTS_PANEL, true, PANEL_WHITE);
    }
    Press(recipients, IDOK);
    Report(*m_sales1, "anna", 1);
    Report(*m_sales2, "bob", 0);
    ASSERT_TRUE(Gone("Notification Recipients"));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_MESSAGE_STATUS); }));

    Press(main, IDC_MESSAGE_STATUS);
    HWND status = Window("Coffee machine repaired");
    ASSERT_TRUE(status);
    ExpectKit(status, {{IDC_REFRESH, kSkinButton}, {IDOK, kSkinButton}, {IDC_PANEL, kCaptionPanel}});
    ASSERT_TRUE(WaitUntil([&] { return ItemsOf(Item(status, IDC_RECIPIENTS)).size() == 2; }));
    {
        Snapshot shot(status, "Coffee machine repaired", "console-recipient-status.png");
        shot.ExpectGreenButtons({IDC_REFRESH, IDOK});
        shot.ExpectPanelFill(IDC_PANEL, true, PANEL_WHITE);
    }
    Press(status, IDOK);
    EXPECT_TRUE(Gone("Coffee machine repaired"));
}

// Schedule...: its three caption panels, its frame and its OK and Cancel with pictures;
// then the scheduled notifications of both gateways.
TEST_F(ConsoleLookTest, ScheduleAndScheduledListHaveTheKitsPanelsAndButtons)
{
    PublishHistory();
    HWND main = StartAndLogIn();
    ASSERT_TRUE(main);
    Type(main, IDC_CAPTION, "Weekly backup check");
    Type(main, IDC_TEXT, "Check that last night's backup finished.");
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_SCHEDULE); }));
    Press(main, IDC_SCHEDULE);
    HWND schedule = Window("Schedule Notification");
    ASSERT_TRUE(schedule);
    ExpectKit(schedule, {{IDOK, kSkinButton},
                         {IDCANCEL, kSkinButton},
                         {IDC_PANEL_FREQUENCY, kCaptionPanel},
                         {IDC_PANEL_OCCURRENCE, kCaptionPanel},
                         {IDC_PANEL_DURATION, kCaptionPanel},
                         {IDC_PANEL_FRAME, kFramePanel}});
    for (int i = 0; i < 7; ++i)
        ExpectKit(schedule, {{IDC_WEEKDAY_FIRST + i, kSkinCheckBox}, {IDC_WEEKDAY_SECOND + i, kSkinCheckBox}});
    Press(schedule, IDC_FREQ_WEEKLY, uidriver::ClickMode::Send);
    EXPECT_NE(std::string::npos, TextOf(schedule, IDC_NEXT_OCCURRENCE).find("cannot")) << "no day ticked";
    Press(schedule, IDC_WEEKDAY_FIRST, uidriver::ClickMode::Send);      // Monday
    Press(schedule, IDC_WEEKDAY_FIRST + 4, uidriver::ClickMode::Send);  // Friday
    ASSERT_TRUE(WaitUntil([&] { return TextOf(schedule, IDC_NEXT_OCCURRENCE).find("cannot") == std::string::npos; }));
    {
        Snapshot shot(schedule, "Schedule Notification", "console-schedule.png");
        shot.ExpectGreenButtons({IDOK, IDCANCEL});
        for (int id : {IDC_PANEL_FREQUENCY, IDC_PANEL_OCCURRENCE, IDC_PANEL_DURATION})
            shot.ExpectPanelFill(id, true, PANEL_WHITE);
        shot.ExpectPanelFill(IDC_PANEL_FRAME, false, PANEL_WHITE);
    }
    // Each click on a week-day box changes its tick and builds the schedule anew: the next
    // occurrence falls on the one day left ticked, or cannot occur.
    struct DayClick {
        int frequency;  // 0: as it is
        int box;
        bool ticked;
        const char* next;  // the day the next occurrence names, or "cannot"
    };
    const DayClick clicks[] = {
        {0, IDC_WEEKDAY_FIRST, false, " Friday "},
        {0, IDC_WEEKDAY_FIRST + 4, false, "cannot"},
        {0, IDC_WEEKDAY_FIRST + 6, true, " Sunday "},
        {IDC_FREQ_BIWEEKLY, IDC_WEEKDAY_SECOND + 2, true, ""},
        {0, IDC_WEEKDAY_FIRST + 6, false, " Wednesday "},
        {0, IDC_WEEKDAY_SECOND + 2, false, "cannot"},
    };
    for (const DayClick& click : clicks) {
        if (click.frequency)
            Press(schedule, click.frequency, uidriver::ClickMode::Send);
        Press(schedule, click.box, uidriver::ClickMode::Send);
        EXPECT_EQ(click.ticked, IsChecked(schedule, click.box)) << click.box;
        std::string next = TextOf(schedule, IDC_NEXT_OCCURRENCE);
        EXPECT_NE(std::string::npos, next.find(click.next)) << click.box << ": " << next;
        if (strcmp(click.next, "cannot") != 0) {
            EXPECT_EQ(std::string::npos, next.find("cannot")) << click.box << ": " << next;
        }
    }
    // Weekly hides the second column again; its boxes keep their ticks.
    Press(schedule, IDC_FREQ_WEEKLY, uidriver::ClickMode::Send);
    EXPECT_EQ(uidriver::ClickResult::Hidden,
              uidriver::Click(Item(schedule, IDC_WEEKDAY_SECOND), uidriver::ClickMode::Send));
    Press(schedule, IDCANCEL);
    ASSERT_TRUE(Gone("Schedule Notification"));

    Command(main, ID_EDIT_SCHEDULED);
    HWND scheduled = Window("Scheduled Notifications");
    ASSERT_TRUE(scheduled);
    ExpectKit(scheduled, {{IDC_DELETE, kSkinButton},
                          {IDC_DELETE_ALL, kSkinButton},
                          {IDOK, kSkinButton},
                          {IDC_PANEL, kCaptionPanel}});
    HWND list = Item(scheduled, IDC_SCHEDULED_LIST);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageA(list, LB_GETCOUNT, 0, 0) == 2; }))
        << SendMessageA(list, LB_GETCOUNT, 0, 0);
    ASSERT_TRUE(uidriver::SelectIndex(list, 0));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(scheduled, IDC_DELETE); }));
    {
        Snapshot shot(scheduled, "Scheduled Notifications", "console-scheduled.png");
        shot.ExpectGreenButtons({IDC_DELETE, IDC_DELETE_ALL, IDOK});
        shot.ExpectPanelFill(IDC_PANEL, true, PANEL_WHITE);
    }
    Press(scheduled, IDOK);
    EXPECT_TRUE(Gone("Scheduled Notifications"));
}

// View History: the header in the product colour with its bold white labels, the icon key
// with its pictures, the panels and the skinned buttons; then one notification's details.
TEST_F(ConsoleLookTest, HistoryShowsItsHeaderIconKeyAndBoldLabels)
{
    PublishHistory();
    HWND history = OpenHistory();
    ASSERT_TRUE(history);
    ExpectKit(history, {{IDC_HIST_SEARCH, kSkinButton},
                        {IDC_HIST_EXPORT, kSkinButton},
                        {IDC_HIST_REUSE, kSkinButton},
                        {IDCANCEL, kSkinButton},
                        {IDC_HIST_HEADER, "CNyxPanel"},
                        {IDC_HIST_LIST_PANEL, kCaptionPanel},
                        {IDC_HIST_RECIPIENT_PANEL, kCaptionPanel},
                        {IDC_PANEL_FRAME, kFramePanel},
                        {IDC_ICON_KEY, "CIconLabel"}});
    HWND list = Item(history, IDC_HIST_LIST);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageA(list, LB_GETCOUNT, 0, 0) == 4; }))
        << SendMessageA(list, LB_GETCOUNT, 0, 0) << " notifications listed";
    // The notification of the morning that reached two desktops of the head office.
    int maintenance = -1;
    for (int i = 0; i < 4 && maintenance < 0; ++i) {
        ASSERT_TRUE(uidriver::SelectIndex(list, i));
        HWND view = Item(history, IDC_RECIPIENTS);
        if (WaitUntil([&] { return ItemsOf(view).size() == 2; }, 3000))
            maintenance = i;
    }
    ASSERT_LE(0, maintenance) << "no notification lists its two recipients";
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(history, IDC_HIST_REUSE); }));

    Snapshot shot(history, "View Notification History", "console-history.png");
    shot.ExpectGreenButtons({IDC_HIST_SEARCH, IDC_HIST_EXPORT, IDC_HIST_REUSE, IDCANCEL});
    shot.ExpectPanelFill(IDC_HIST_HEADER, false, ProductColour());
    shot.ExpectPanelFill(IDC_HIST_LIST_PANEL, true, PANEL_WHITE);
    shot.ExpectPanelFill(IDC_HIST_RECIPIENT_PANEL, true, PANEL_WHITE);
    shot.ExpectPanelFill(IDC_PANEL_FRAME, false, PANEL_WHITE);

    // The header's fields stay white on the product colour, never looking disabled.
    shot.ExpectWhiteFields({IDC_HIST_USER, IDC_HIST_OPERATOR});

    // The icon key draws the recipients' pictures before its words (text alone is grey).
    RECT key = shot.Rect(IDC_ICON_KEY);
    EXPECT_GT(shot.Picture().Count(key, IsSaturated), 20) << "the icon key shows no pictures";

    // The header's labels are white, and bold: as wide as the bold dialog font draws them.
    HWND label = Label(history, "Operator:");
    ASSERT_TRUE(label);
    RECT box = shot.Rect(label);
    int first = -1, last = -1;
    COLORREF colour = 0;
    for (int x = box.left; x < box.right; ++x) {
        for (int y = box.top; y < box.bottom; ++y) {
            if (shot.Picture().Pixel(x, y, &colour) && IsWhite(colour)) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    ASSERT_LE(0, first) << "the header's label is not white";
    LOGFONTA face = {};
    strcpy(face.lfFaceName, "MS Shell Dlg");
    face.lfHeight = -MulDiv(8, 96, 72);
    face.lfWeight = FW_NORMAL;
    int regular = InkWidth(face, "Operator:");
    face.lfWeight = FW_BOLD;
    int bold = InkWidth(face, "Operator:");
    ASSERT_LT(regular, bold);
    EXPECT_GT(2 * (last - first + 1), regular + bold)
        << "\"Operator:\" is " << last - first + 1 << " pixels wide: regular " << regular << ", bold " << bold;

    PostMessageA(history, WM_COMMAND, MAKEWPARAM(IDC_HIST_LIST, LBN_DBLCLK), (LPARAM)list);
    HWND details = Window("Notification Details");
    ASSERT_TRUE(details);
    ExpectKit(details, {{IDOK, kSkinButton},
                        {IDC_DET_PANEL_MESSAGE, kCaptionPanel},
                        {IDC_DET_PANEL_OPTIONS, kCaptionPanel},
                        {IDC_DET_PANEL_INFORMATION, kCaptionPanel}});
    {
        Snapshot detailShot(details, "Notification Details", "console-details.png");
        detailShot.ExpectGreenButtons({IDOK});
        for (int id : {IDC_DET_PANEL_MESSAGE, IDC_DET_PANEL_OPTIONS, IDC_DET_PANEL_INFORMATION})
            detailShot.ExpectPanelFill(id, true, PANEL_WHITE);
        // Without a timer the two timer boxes are disabled: they show their (cleared) state
        // in the kit's picture made grey; the enabled boxes show it green.
        ASSERT_FALSE(IsEnabled(details, IDC_DET_AUTO_CLOSE));
        for (int id : {IDC_DET_ALWAYS_VISIBLE, IDC_DET_TIMER, IDC_DET_SOUND, IDC_DET_AUTO_CLOSE, IDC_DET_EARLY_ACK}) {
            RECT box = detailShot.Rect(id);
            box.right = box.left + 16;
            bool enabled = IsEnabled(details, id);
            int green = detailShot.Picture().Count(box, IsGreen);
            int grey = detailShot.Picture().Count(box, [](COLORREF c) { return !IsSaturated(c) && GetGValue(c) < 200; });
            if (enabled)
                EXPECT_GT(green, 20) << "box " << id << " does not show the kit's picture";
            else
                EXPECT_TRUE(green == 0 && grey > 20) << "disabled box " << id << ": " << green << " green, " << grey
                                                     << " grey pixels";
        }
    }
    Press(details, IDOK);
    ASSERT_TRUE(Gone("Notification Details"));
    Press(history, IDCANCEL);
    EXPECT_TRUE(Gone("View Notification History"));
}

// Customise: the caption preview shows the caption as the pop-up will (Verdana, 40 pixels
// high, on the caption colour); then Update... and its list of gateways.
TEST_F(ConsoleLookTest, CustomiseShowsTheCaptionPreviewAndUpdateItsGateways)
{
    HWND main = StartAndLogIn();
    ASSERT_TRUE(main);
    Command(main, ID_CUSTOMISE);
    HWND customise = Window("Customise Notifications");
    ASSERT_TRUE(customise);
    ExpectKit(customise, {{IDC_CUST_PICK_TEXT, kSkinButton},
                          {IDC_CUST_PICK_BACK, kSkinButton},
                          {IDC_CUST_BROWSE_LOGO, kSkinButton},
                          {IDC_CUST_BROWSE_SOUND, kSkinButton},
                          {IDOK, kSkinButton},
                          {IDC_CUST_RESET, kSkinButton},
                          {IDCANCEL, kSkinButton},
                          {IDC_CUST_PANEL_HEADING, kCaptionPanel},
                          {IDC_CUST_PANEL_PREVIEW, kCaptionPanel},
                          {IDC_CUST_PANEL_SOUNDS, kCaptionPanel},
                          {IDC_CUST_USE_LOGO_COLOUR, kSkinCheckBox},
                          {IDC_CUST_PREVIEW, "CCaptionPreview"}});
    // The small play and remove buttons stay plain buttons showing their icons.
    for (int k = 0; k < 5; ++k) {
        for (int id : {IDC_CUST_PLAY + k, IDC_CUST_REMOVE + k}) {
            HWND small = Item(customise, id);
            EXPECT_FALSE(CSkinControl::IsSkinClass(small, kSkinButton)) << id;
            EXPECT_NE(0, GetWindowLongPtrA(small, GWL_STYLE) & BS_ICON) << id;
            EXPECT_NE(0, SendMessageA(small, BM_GETIMAGE, IMAGE_ICON, 0)) << id << " shows no icon";
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return TextOf(customise, IDC_CUST_BACK_COLOUR).size() == 6; }));
    {
        Snapshot shot(customise, "Customise Notifications", "console-customise.png");
        shot.ExpectGreenButtons({IDC_CUST_PICK_TEXT, IDC_CUST_PICK_BACK, IDOK, IDCANCEL});
        shot.ExpectPanelFill(IDC_CUST_PANEL_HEADING, true, PANEL_WHITE);
        shot.ExpectPanelFill(IDC_CUST_PANEL_SOUNDS, true, PANEL_WHITE);
        // The preview panel takes the caption background colour (the product colour by default).
        shot.ExpectPanelFill(IDC_CUST_PANEL_PREVIEW, true, ProductColour());
        // The caption's white letters span the rows of a 40-pixel font, not a dialog font's.
        RECT preview = shot.Rect(IDC_CUST_PREVIEW);
        int rows = 0;
        for (int y = preview.top; y < preview.bottom; ++y) {
            RECT row = {preview.left, y, preview.right, y + 1};
            if (shot.Picture().Count(row, IsWhite) > 0)
                ++rows;
        }
        EXPECT_GE(rows, 24) << "the caption is " << rows << " pixels high";
        // Wrapped, it stands whole inside the preview: no letter runs into its right edge.
        RECT edge = {preview.right - 3, preview.top, preview.right, preview.bottom};
        EXPECT_EQ(0, shot.Picture().Count(edge, IsWhite)) << "the caption is cut at the preview's right edge";
    }
    // The logo-colour box keeps its tick; without a logo it changes nothing else.
    EXPECT_FALSE(IsChecked(customise, IDC_CUST_USE_LOGO_COLOUR));
    Press(customise, IDC_CUST_USE_LOGO_COLOUR, uidriver::ClickMode::Send);
    EXPECT_TRUE(IsChecked(customise, IDC_CUST_USE_LOGO_COLOUR));
    Press(customise, IDC_CUST_USE_LOGO_COLOUR, uidriver::ClickMode::Send);
    EXPECT_FALSE(IsChecked(customise, IDC_CUST_USE_LOGO_COLOUR));

    Press(customise, IDOK);
    HWND update = Window("Update");
    ASSERT_TRUE(update);
    ExpectKit(update, {{IDC_SELECT_ALL, kSkinButton},
                       {IDOK, kSkinButton},
                       {IDCANCEL, kSkinButton},
                       {IDC_PANEL, kCaptionPanel}});
    Press(update, IDC_SELECT_ALL, uidriver::ClickMode::Send);
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(update, IDOK); }));
    {
        Snapshot shot(update, "Update", "console-update-servers.png");
        shot.ExpectGreenButtons({IDC_SELECT_ALL, IDOK, IDCANCEL});
        shot.ExpectPanelFill(IDC_PANEL, true, PANEL_WHITE);
    }
    Press(update, IDCANCEL);
    ASSERT_TRUE(Gone("Update"));
    Press(customise, IDCANCEL);
    EXPECT_TRUE(Gone("Customise Notifications"));
}

// Notification Details shows each notification's options in the kit's check boxes, ticked
// and enabled as the notification has them; a click on one changes none of them.
TEST_F(ConsoleLookTest, DetailsShowEachNotificationsOptionsInTheKitsCheckBoxes)
{
    PublishHistory();
    HWND history = OpenHistory();
    ASSERT_TRUE(history);
    HWND list = Item(history, IDC_HIST_LIST);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageA(list, LB_GETCOUNT, 0, 0) == 4; }));
    struct Options {
        const char* caption;
        bool visible, timer, autoClose, early, sound;
    };
    const Options table[] = {
        {"Server maintenance tonight", false, false, false, false, false},
        {"Fire drill at 14:00", true, true, true, false, true},
        {"New expense policy", false, true, false, false, false},
        {"Printer queue restored", false, true, true, true, false},
    };
    const int boxes[] = {IDC_DET_ALWAYS_VISIBLE, IDC_DET_TIMER, IDC_DET_AUTO_CLOSE, IDC_DET_EARLY_ACK, IDC_DET_SOUND};
    int shown = 0;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(uidriver::SelectIndex(list, i));
        PostMessageA(history, WM_COMMAND, MAKEWPARAM(IDC_HIST_LIST, LBN_DBLCLK), (LPARAM)list);
        HWND details = Window("Notification Details");
        ASSERT_TRUE(details);
        for (int id : boxes)
            ExpectKit(details, {{id, kSkinCheckBox}});
        std::string caption = TextOf(details, IDC_DET_CAPTION);
        for (const Options& row : table) {
            if (caption != row.caption)
                continue;
            ++shown;
            SCOPED_TRACE(caption);
            const bool ticks[] = {row.visible, row.timer, row.autoClose, row.early, row.sound};
            for (int k = 0; k < 5; ++k) {
                // The timer's two boxes are enabled with the timer only.
                bool enabled = (boxes[k] != IDC_DET_AUTO_CLOSE && boxes[k] != IDC_DET_EARLY_ACK) || row.timer;
                EXPECT_EQ(ticks[k], IsChecked(details, boxes[k])) << boxes[k];
                EXPECT_EQ(enabled, IsEnabled(details, boxes[k])) << boxes[k];
                if (!enabled)
                    continue;
                Press(details, boxes[k], uidriver::ClickMode::Send);
                EXPECT_EQ(ticks[k], IsChecked(details, boxes[k])) << boxes[k] << " changed by a click";
            }
        }
        Press(details, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(details); }));
    }
    EXPECT_EQ(4, shown) << "not every notification's details were shown";
    Press(history, IDCANCEL);
    EXPECT_TRUE(Gone("View Notification History"));
}

// About; and no picture of the main dialog while About lies over it (a picture is taken
// from the screen, and the dialog a window opened stays over it).
TEST_F(ConsoleLookTest, AboutHasTheKitsPanelAndButtonAndCoversTheMainDialogsPicture)
{
    HWND main = StartAndLogIn();
    ASSERT_TRUE(main);
    Command(main, ID_HELP_ABOUT);
    HWND about = Window("About");
    ASSERT_TRUE(about);
    ExpectKit(about, {{IDOK, kSkinButton}, {IDC_PANEL, kCaptionPanel}});
    TempFolder folder("look");
    std::string why;
    EXPECT_FALSE(SaveNamedPicture(main, ConsoleProductName() + " Console", folder.File("covered.png"), &why));
    EXPECT_NE(std::string::npos, why.find("\"About\"")) << why;
    EXPECT_FALSE(uidriver::SavePicture(main, folder.File("covered-too.png"))) << "the UI driver's copy from the screen";
    EXPECT_FALSE(SaveNamedPicture(about, "Notification Details", folder.File("named.png"), &why));
    EXPECT_NE(std::string::npos, why.find("titled \"About\"")) << why;
    {
        Snapshot shot(about, "About", "console-about.png");
        shot.ExpectGreenButtons({IDOK});
        shot.ExpectPanelFill(IDC_PANEL, true, PANEL_WHITE);
    }
    Press(about, IDOK);
    EXPECT_TRUE(Gone("About"));
}

// Server Login's heading names the gateway's address. One gateway that checks operators,
// at a port whose last digits are the strokes a tab's curve once covered, is listed twice:
// by its address, and by a host name as long as the Add/Edit dialog takes (128 characters:
// zeros before the octal 0177 that name the loopback address) with the 5-digit port.
// The port is one of 10777, 11777 ... 64777 that is free when the test runs, tried from a
// random one on, so that test runs beside each other take different ones.
int FreeHeadingPort()
{
    const int first = 10, last = 64, count = last - first + 1;
    int start = (int)((GetTickCount() ^ GetCurrentProcessId()) % count);
    for (int i = 0; i < count; ++i) {
        int port = (first + (start + i) % count) * 1000 + 777;
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        address.sin_port = htons((u_short)port);
        bool free = s != INVALID_SOCKET && bind(s, (sockaddr*)&address, sizeof address) == 0;
        if (s != INVALID_SOCKET)
            closesocket(s);
        if (free)
            return port;
    }
    return 0;
}

class ConsoleHeadingTest : public ConsoleFixture<NotificationFixture> {
protected:
    void MoreSettings() override
    {
        m_headingPort = FreeHeadingPort();
        ASSERT_NE(0, m_headingPort) << "no port of the form nn777 is free on this machine";
        AddOperator(kOperator, kPassword);
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "1");
        SetSettingForStart("Gateway\\ListenIPs", ("127.0.0.1:" + std::to_string(m_headingPort)).c_str());
        m_gateway.SetPort(m_headingPort);
        m_port = m_headingPort;
    }

    int m_headingPort = 0;
};

TEST_F(ConsoleHeadingTest, LoginHeadingShowsTheWholeAddressOrEndsInDotsWithTheWholeInItsTooltip)
{
    std::unique_ptr<ui::GdiPlusSession> gdiplus(new ui::GdiPlusSession);
    const std::string longHost = std::string(118, '0') + "0177.0.0.1";
    ASSERT_EQ(128u, longHost.size());
    struct Heading {
        std::string name, host;
        bool cut;             // too long for the panel: cut, with the whole in the tooltip
        const char* picture;  // the README's (the long one), or one of the test's
    };
    const Heading headings[] = {
        {"Head Office", "127.0.0.1", false, "login-port.png"},
        {"Far Away", longHost, true, "console-login-long.png"},
    };
    std::vector<CServerEntry> servers;
    for (const Heading& heading : headings) {
        std::string address = heading.host + ":" + std::to_string(m_headingPort);
        servers.push_back(CServerEntry((int)servers.size() + 1, heading.name, address, m_key.text));
    }
    SaveServerListFile(m_settingsFile, servers);
    StartConsole();
    TempFolder folder("headings");
    for (const Heading& heading : headings) {
        SCOPED_TRACE(heading.name);
        HWND login = Window("Server Login");
        ASSERT_TRUE(login) << "the gateway asks for an operator";
        HWND panel = Item(login, IDC_LOGIN_PANEL);
        ASSERT_TRUE(panel);
        std::string whole = "Connecting to server " + heading.host + ":" + std::to_string(m_headingPort);
        EXPECT_EQ(whole, uidriver::GetText(panel));
        std::string tooltip = uidriver::TooltipText(panel);
        {
            std::string pictures = heading.cut ? DocsFolder() : folder.Path();
            Snapshot shot(login, "Server Login", heading.picture, pictures);
            RECT rect = shot.Rect(IDC_LOGIN_PANEL);
            int height = 0;
            InkColumns expected = CaptionInk(whole, &height);
            InkColumns shown = PictureInk(shot.Picture(), rect.left + 5, rect.top, rect.right, height);
            if (!heading.cut) {
                EXPECT_EQ("", tooltip) << "a heading shown whole needs no tooltip";
                EXPECT_EQ(expected.size(), shown.size()) << "the heading's ink ends elsewhere than its text's";
                EXPECT_EQ(0, DifferingColumns(expected, shown)) << "the heading's ink differs from its text's";
            } else {
                EXPECT_EQ(whole, tooltip) << "the tooltip holds the whole heading";
                // Its start as the text begins, its end three dots, all of it within the tab.
                InkColumns begins = CaptionInk("Connecting to server 000");
                EXPECT_EQ(0, DifferingColumns(begins, shown, 0, begins.size())) << "the heading begins elsewhere";
                InkColumns dots = Trimmed(CaptionInk("..."));
                InkColumns end = Trimmed(shown);
                ASSERT_GT(end.size(), dots.size());
                InkColumns last(end.end() - (long)dots.size(), end.end());
                EXPECT_EQ(0, DifferingColumns(dots, last)) << "the heading does not end in \"...\"";
                EXPECT_LT(rect.left + 5 + (int)shown.size(), rect.right - 30) << "the heading runs to the panel's edge";
            }
        }
        if (heading.cut) {
            // The pointer over the tab shows the tooltip.
            RECT screen = {};
            GetWindowRect(panel, &screen);
            SetCursorPos(screen.left + 60, screen.top + 6);
            EXPECT_TRUE(WaitUntil(
                [&] {
                    HWND tip = uidriver::TooltipOf(panel);
                    return tip && IsWindowVisible(tip);
                },
                10000))
                << "no tooltip under the pointer";
            SetCursorPos(0, 0);
        }
        Press(login, IDCANCEL);  // Skip
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(login); }));
    }
    // The check names the gateways skipped, and waits for its OK.
    HWND check = Window(ConsoleProductName());
    ASSERT_TRUE(check);
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(check, IDOK); }));
    Press(check, IDOK);
    EXPECT_TRUE(Gone(ConsoleProductName()));
    EXPECT_TRUE(MainWindow());
}

}  // namespace
