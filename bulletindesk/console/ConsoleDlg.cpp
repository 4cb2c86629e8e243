/*
 * Runs the console's main window, from reading the stored settings to writing them back when it
 * ends. OnInitDialog fills the controls and leaves the first contact with the servers to a timer.
 * Clicks and edits arrive in OnCommand; PrepareSend turns the controls into a MessageItem, passes
 * it to CRecipientsDlg and, for an immediate send, starts the polling that feeds the status
 * button. The server list and the customisation values are lent to the other dialogs. The caption
 * box and m_recent must keep the same order, because a selected index is looked up directly in
 * m_recent.
 */
#include "ConsoleDlg.h"

#include <commctrl.h>

#include <stdlib.h>

#include "ConsoleColours.h"
#include "ConsoleHelp.h"
#include "ConsoleSkin.h"
#include "GatewayVerb.h"
#include "ConsoleText.h"
#include "Labelpack.h"
#include "OtherDialogs.h"
#include "RecipientsDlg.h"
#include "Resources.h"
#include "ServerListFile.h"
#include "ServerSettingsDlg.h"
#include "SkinDraw.h"
#include "resource.h"

namespace {

const UINT_PTR kStartupTimer = 1;
const UINT_PTR kStatusTimer = 2;
const int kMaxRecent = 20;
// Bounds of the wait between two status polls: it doubles while the counts stand still and halves
// when they move.
const int kMinPollSeconds = 2;
const int kMaxPollSeconds = 64;
const int kDefaultFlags = MF_MESSAGE;
const int kCustomiseSize = 260;
const char kSettings[] = "Settings";
const char kCustomise[] = "Customise";

// Labelpack bitmaps of the severities, Critical to News.
const UINT kSeverityBitmaps[SEVERITY_COUNT] = {14, 13, 16, 12, 17};

// The commands that open the other dialogs.
const UINT kOtherDialogCommands[] = {ID_VIEW_HISTORY, ID_EDIT_SCHEDULED, ID_CUSTOMISE, ID_HELP_ABOUT};

}  // namespace

CConsoleDlg::CConsoleDlg() : CSkinDialog(IDD_CONSOLE)
{
    // The product name has to be read first, because the settings file name is built from it.
    m_productName = ConsoleProductName();
    m_settingsFile = m_productName + ".ini";
}

CConsoleDlg::~CConsoleDlg()
{
    // The icons are plain handles, unlike the brushes and bitmaps, so they are destroyed by hand.
    // They are still null if the dialog was never initialised.
    if (m_bigIcon)
        DestroyIcon(m_bigIcon);
    if (m_smallIcon)
        DestroyIcon(m_smallIcon);
}

int CConsoleDlg::LoadServerList()
{
    return LoadServerListFile(m_settingsFile, &m_servers);
}

void CConsoleDlg::SaveServerList()
{
    SaveServerListFile(m_settingsFile, m_servers);
}

bool CConsoleDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_greyBrush.Reset(CreateSolidBrush(PANEL_GREY));
    m_whiteBrush.Reset(CreateSolidBrush(PANEL_WHITE));
    SetText(FormatResMessage(IDS_CONSOLE_TITLE, m_productName.c_str()));
    m_bigIcon = ui::LoadIconResource(MAKEINTRESOURCEA(IDI_CONSOLE));
    m_smallIcon = ui::LoadIconResource(MAKEINTRESOURCEA(IDI_CONSOLE), GetSystemMetrics(SM_CXSMICON),
                                       GetSystemMetrics(SM_CYSMICON));
    SetIcons(m_bigIcon, m_smallIcon);

    for (int i = 0; i < SEVERITY_COUNT; ++i)
        m_severityBitmaps[i].Reset(LoadLabelBitmap(kSeverityBitmaps[i]));
    // The slider counts from 1, the bitmap array from 0; SetSeverityPicture converts. Position 4
    // stands until stored flags give another.
    SendItemMessage(IDC_SEVERITY, TBM_SETRANGE, TRUE, MAKELPARAM(1, SEVERITY_COUNT));
    SendItemMessage(IDC_SEVERITY, TBM_SETPOS, TRUE, 4);
    SetSeverityPicture(4);

    ReadSettings();
    SendItemMessage(IDC_CAPTION, CB_LIMITTEXT, MAX_CAPTION_LENGTH);
    SendItemMessage(IDC_TEXT, EM_LIMITTEXT, MAX_TEXT_LENGTH);
    // Has to follow ReadSettings: ApplyMessage can enable the timer fields but never disables
    // them, so this call turns off those that the restored boxes don't allow. It also disables
    // both send buttons while the caption is empty.
    UpdateControls();
    SetUpSkin();
    // Comes after SetUpSkin because ShowStatus draws through m_statusButton, which is attached to
    // its window there.
    ResetStatus();

    if (!OtherDialogsAvailable()) {
        HMENU menu = GetMenu(Handle());
        for (UINT command : kOtherDialogCommands)
            EnableMenuItem(menu, command, MF_BYCOMMAND | MF_GRAYED);
        DrawMenuBar(Handle());
        // UpdateControls makes the same test, so a later edit of the caption doesn't enable the
        // button again.
        EnableItem(IDC_SCHEDULE, false);
    }

    // Both branches leave their work to the message loop, so no modal dialog opens inside the
    // initialisation. A stored count other than 0 starts the server check after 100 ms; a count of
    // 0 opens Server Settings instead.
    if (LoadServerList() != 0)
        SetTimer(kStartupTimer, 100);
    else
        Post(WM_COMMAND, MAKEWPARAM(ID_FILE_SERVER_SETTINGS, 0), 0);

    // The product colour, as six hex digits, is the logo colour when the settings hold none.
    char colour[7];
    FormatColourText(ProductColour(), colour);
    m_customisation.logoFile = ReadSetting(m_settingsFile, kCustomise, "LogoFilename", "", kCustomiseSize);
    m_customisation.logoColour = ReadSetting(m_settingsFile, kCustomise, "LogoColour", colour, kCustomiseSize);
    m_customisation.captionColour = ReadSetting(m_settingsFile, kCustomise, "CaptionColour", "FFFFFF", kCustomiseSize);
    for (int i = 0; i < SEVERITY_COUNT; ++i) {
        std::string key = "AlertSound" + std::to_string(i);
        m_customisation.sounds[i] = ReadSetting(m_settingsFile, kCustomise, key.c_str(), "", kCustomiseSize);
    }
    SendItemMessage(IDC_TIMEOUT, EM_LIMITTEXT, MAX_TIMEOUT_DIGITS);
    return true;
}

// The send buttons with their pictures and tooltips, the header with its buttons, the
// section panels and the skinned check boxes and caption box.
void CConsoleDlg::SetUpSkin()
{
    // The skin colours are set before any control is attached or panel set up below.
    SetSkinColours(ProductColour(), HeadingColour());
    struct SendButton {
        CSkinButton* button;
        int id;
        const char* picture;
        UINT tooltip;
    };
    // Both send buttons get the same treatment, so another one needs only a row here, a skin
    // button member and its case in OnCommand.
    const SendButton sendButtons[] = {
        {&m_sendButton, IDC_SEND_NOW, "SENDBUTTON_PNG", IDS_SEND_TIP},
        {&m_scheduleButton, IDC_SCHEDULE, "SCHEDULEBUTTON_PNG", IDS_SCHEDULE_TIP},
    };
    for (const SendButton& send : sendButtons) {
        send.button->SubclassDlgItem(send.id, Handle());
        send.button->SetImage(send.picture);
        send.button->SetBackgroundColour(PANEL_WHITE);
        send.button->SetTooltip(send.tooltip);
    }
    m_statusButton.SubclassDlgItem(IDC_MESSAGE_STATUS, Handle());
    m_statusButton.SetColours(HeadingColour(), PANEL_WHITE, PANEL_GREY);
    m_visibleBox.SubclassDlgItem(IDC_ALWAYS_VISIBLE, Handle());
    m_timerBox.SubclassDlgItem(IDC_TIMER, Handle());
    m_soundBox.SubclassDlgItem(IDC_SOUND, Handle());
    m_captionBox.SubclassDlgItem(IDC_CAPTION, Handle());

    m_header.SubclassDlgItem(IDC_HEADER, Handle());
    m_header.SetColours(ProductColour(), PANEL_GREY);
    m_header.SetHeadingColour(HeadingColour());
    m_header.MatchWidth(Handle());
    struct HeaderButton {
        UINT label, tooltip, command;
        const char* picture;
        bool right;
    };
    // The commands are the menu's own identifiers, so OnCommand needs no separate cases for the
    // header. About has no tooltip (0) and is the one button marked as right.
    const HeaderButton headerButtons[] = {
        {IDS_SERVERS_LABEL, IDS_SERVERS_TIP, ID_FILE_SERVER_SETTINGS, "SETTINGSBUTTON_PNG", false},
        {IDS_HISTORY_LABEL, IDS_HISTORY_TIP, ID_VIEW_HISTORY, "HISTORYBUTTON_PNG", false},
        {IDS_CUSTOMISE_LABEL, IDS_CUSTOMISE_TIP, ID_CUSTOMISE, "CUSTOMBUTTON_PNG", false},
        {IDS_ABOUT_LABEL, 0, ID_HELP_ABOUT, "ABOUTBUTTON_PNG", true},
    };
    for (const HeaderButton& button : headerButtons)
        m_header.AddButton(button.label, button.tooltip, button.command, button.picture, button.right);

    SetUpSectionPanel(this, &m_buttonsPanel, IDC_BUTTONS_PANEL);
    SetUpSectionPanel(this, &m_messagePanel, IDC_MESSAGE_PANEL);
    SetUpSectionPanel(this, &m_optionsPanel, IDC_OPTIONS_PANEL);
    SetUpSectionPanel(this, &m_severityPanel, IDC_SEVERITY_PANEL);
    // The header is added, and its clip region computed, after the section panels have been set
    // up.
    AddPanel(&m_header);
    m_header.UpdateClipRegion();
}

void CConsoleDlg::ReadSettings()
{
    // The stored defaults go through ApplyMessage like a recent message, so flags are turned into
    // controls in one place. The text of this item is empty, which also clears the text box.
    MessageItem defaults;
    defaults.flags = (uint32_t)ReadSettingInt(m_settingsFile, kSettings, "MessageFlags", kDefaultFlags);
    defaults.timeout = ReadSettingInt(m_settingsFile, kSettings, "MessageTimeout", 0);
    ApplyMessage(defaults);
    m_lastTiming = ReadSettingInt(m_settingsFile, kSettings, "LastUsedScheduledTiming", 1);
}

void CConsoleDlg::OnDestroy()
{
    m_greyBrush.Reset(nullptr);
    m_whiteBrush.Reset(nullptr);
    CSkinDialog::OnDestroy();
}

void CConsoleDlg::SetSeverityPicture(int position)
{
    // Positions 2 to 5 become indexes 1 to 4; position 1 and every value outside the range become
    // 0, so the index stays inside the array. Position 4, for example, gives index 3 and bitmap
    // 12.
    int index = position >= 2 && position <= 5 ? position - 1 : 0;
    SendItemMessage(IDC_SEVERITY_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)(HBITMAP)m_severityBitmaps[index]);
}

// Translates flags back into controls, the reverse of ReadOptions with BuildMessageFlags. The
// caption isn't touched. Callers that need the fields disabled for a message without a timer have
// to call UpdateControls afterwards.
void CConsoleDlg::ApplyMessage(const MessageItem& message)
{
    SetItemText(IDC_TEXT, message.text);
    int position = SeverityPositionOfFlags(message.flags);
    // Flags that yield no position leave the slider and its picture as they were.
    if (position > 0) {
        SendItemMessage(IDC_SEVERITY, TBM_SETPOS, TRUE, position);
        SetSeverityPicture(position);
    }
    CheckItem(IDC_ALWAYS_VISIBLE, (message.flags & MF_ALWAYS_VISIBLE) != 0);
    CheckItem(IDC_SOUND, (message.flags & MF_SOUND) != 0);
    bool timer = (message.flags & MF_TIMER_MASK) != 0;
    CheckItem(IDC_TIMER, timer);
    if (timer) {
        for (int id : {IDC_AUTO_CLOSE, IDC_ACK_ANY_TIME, IDC_TIMEOUT})
            EnableItem(id, true);
    }
    // The timer flags carry three states. MF_TIMER_VIEW clears both boxes; otherwise auto close is
    // ticked, and MF_TIMER_CLOSE decides whether acknowledging at any time is cleared. Flags with
    // neither bit, such as those of a message without a timer, tick both boxes.
    if (message.flags & MF_TIMER_VIEW) {
        CheckItem(IDC_AUTO_CLOSE, false);
        CheckItem(IDC_ACK_ANY_TIME, false);
    } else {
        CheckItem(IDC_AUTO_CLOSE, true);
        CheckItem(IDC_ACK_ANY_TIME, (message.flags & MF_TIMER_CLOSE) == 0);
    }
    // A time-out of 0 means none was stored, so the field keeps what it shows.
    if (message.timeout > 0)
        SetItemInt(IDC_TIMEOUT, message.timeout);
}

void CConsoleDlg::UpdateControls()
{
    // A caption is the one thing a message must have before it can be sent; an empty text is
    // accepted.
    bool hasCaption = !GetItemText(IDC_CAPTION).empty();
    EnableItem(IDC_SEND_NOW, hasCaption);
    EnableItem(IDC_SCHEDULE, hasCaption && OtherDialogsAvailable());
    bool timer = IsItemChecked(IDC_TIMER);
    EnableItem(IDC_TIMEOUT, timer);
    EnableItem(IDC_AUTO_CLOSE, timer);
    // Acknowledging at any time depends on two boxes: the timer and auto close must both be
    // ticked. A disabled box keeps its tick, and ReadOptions still reports it.
    EnableItem(IDC_ACK_ANY_TIME, timer && IsItemChecked(IDC_AUTO_CLOSE));
}

MessageOptions CConsoleDlg::ReadOptions() const
{
    MessageOptions options;
    options.severityPosition = (int)SendItemMessage(IDC_SEVERITY, TBM_GETPOS);
    options.sound = IsItemChecked(IDC_SOUND);
    options.alwaysVisible = IsItemChecked(IDC_ALWAYS_VISIBLE);
    options.timer = IsItemChecked(IDC_TIMER);
    options.autoClose = IsItemChecked(IDC_AUTO_CLOSE);
    options.ackAnyTime = IsItemChecked(IDC_ACK_ANY_TIME);
    return options;
}

// The timer box isn't toggled here: its state is read as already changed by the click. Ticking it
// with an empty time-out fills in 60; a value typed earlier stays.
void CConsoleDlg::OnTimerOption()
{
    UpdateControls();
    if (IsItemChecked(IDC_TIMER) && GetItemText(IDC_TIMEOUT).empty())
        SetItemText(IDC_TIMEOUT, "60");
}

// This box is switched by the handler, so the new state is the opposite of the one read. Clearing
// it also clears and disables the box that depends on it.
void CConsoleDlg::OnAutoCloseOption()
{
    bool ticked = !IsItemChecked(IDC_AUTO_CLOSE);
    CheckItem(IDC_AUTO_CLOSE, ticked);
    if (!ticked)
        CheckItem(IDC_ACK_ANY_TIME, false);
    EnableItem(IDC_ACK_ANY_TIME, ticked);
}

void CConsoleDlg::OnAckAnyTimeOption()
{
    // With auto close off, the box can be cleared but not ticked.
    if (IsItemChecked(IDC_AUTO_CLOSE) || IsItemChecked(IDC_ACK_ANY_TIME))
        CheckItem(IDC_ACK_ANY_TIME, !IsItemChecked(IDC_ACK_ANY_TIME));
}

void CConsoleDlg::OnSeverityScroll(int code, int thumb)
{
    // Only a thumb message carries a position, so the other codes ask the slider for its own.
    // TB_ENDTRACK ends each movement, including one made with the arrow keys, and leaves the
    // picture matching the final position.
    switch (code) {
    case TB_PAGEUP:
    case TB_PAGEDOWN:
    case TB_ENDTRACK:
        SetSeverityPicture((int)SendItemMessage(IDC_SEVERITY, TBM_GETPOS));
        break;
    case TB_THUMBTRACK:
        SetSeverityPicture(thumb);
        break;
    }
}

void CConsoleDlg::RebuildCaptionList()
{
    // CB_RESETCONTENT empties the edit field as well as the list, so the operator's current
    // caption is saved first and put back at the end.
    std::string current = GetItemText(IDC_CAPTION);
    SendItemMessage(IDC_CAPTION, CB_RESETCONTENT);
    for (const MessageItem& item : m_recent)
        SendItemMessage(IDC_CAPTION, CB_ADDSTRING, 0, (LPARAM)item.caption.c_str());
    SetItemText(IDC_CAPTION, current);
}

void CConsoleDlg::AddRecentMessage(const MessageItem& message)
{
    // The newest message goes first, and the box is then rebuilt from m_recent so that both keep
    // the same indexes.
    m_recent.insert(m_recent.begin(), message);
    if ((int)m_recent.size() > kMaxRecent)
        m_recent.pop_back();
    RebuildCaptionList();
}

// Asks each usable server for its recent messages and merges them into m_recent and the caption
// box. A server that fails is passed over, so one failure doesn't keep the others from being read.
void CConsoleDlg::LoadRecentMessages()
{
    for (const CServerEntry& entry : m_servers) {
        if (entry.m_validated == SERVER_UNUSABLE)
            continue;
        ComPtr<IGetMessageList> list;
        long result = 0;
        if (FAILED(CreateGatewayVerb("GetMessageList", IID_IGetMessageList, &list)) ||
            FAILED(SetConnection(list.Get(), entry)))
            continue;
        // Empty strings and a zero mask are set for the search fields; only the number of lines is
        // given a real value, for each server separately.
        AnsiBstr empty("");
        list->put_Department(empty);
        list->put_FlagMask(0);
        list->put_Caption(empty);
        list->put_Operator(empty);
        list->put_User(empty);
        list->put_From(empty);
        list->put_MaxCount(kMaxRecent);
        BSTR lines = nullptr;
        if (FAILED(list->Execute(&result)) || FAILED(list->get_Lines(&lines)))
            continue;
        ForEachListLine(TakeAnsi(lines), [this](const std::string& line) {
            ComPtr<IItemizeMessage> item;
            // Starts as a failure value, so a line counts as parsed only when the call itself
            // reports 0.
            long parsed = -1;
            if (FAILED(CreateGatewayVerb("ItemizeMessage", IID_IItemizeMessage, &item)) ||
                FAILED(item->ParseLine(AnsiBstr(line), &parsed)) || parsed != 0)
                return;
            MessageItem message;
            BSTR text = nullptr;
            long number = 0;
            item->get_Caption(&text);
            message.caption = TakeAnsi(text);
            // Set back to null before each getter, so that a failing one doesn't leave the
            // previous string, already handed to TakeAnsi, to be passed on again.
            text = nullptr;
            item->get_Text(&text);
            message.text = TakeAnsi(text);
            item->get_Timeout(&number);
            message.timeout = number;
            item->get_Flags(&number);
            message.flags = (uint32_t)number;
            text = nullptr;
            item->get_UniqueId(&text);
            message.uniqueId = TakeAnsi(text);
            // The same message can be listed by several servers. The unique id identifies it, and
            // the copy found first is kept.
            for (const MessageItem& known : m_recent) {
                if (known.uniqueId == message.uniqueId)
                    return;
            }
            // The box and m_recent both insert at the head, and m_recent only when the box
            // accepted the string (errors are negative). Otherwise every later index would select
            // the wrong message. Lines A then B end up as B, A.
            if (SendItemMessage(IDC_CAPTION, CB_INSERTSTRING, 0, (LPARAM)message.caption.c_str()) >= 0)
                m_recent.insert(m_recent.begin(), message);
        });
    }
}

// Adds up the counts of all servers that answer. A server that fails at any step adds nothing, so
// a total can be lower than in an earlier poll.
void CConsoleDlg::PollMessageCounters(const std::string& uniqueId, int* received, int* acknowledged)
{
    *received = 0;
    *acknowledged = 0;
    for (const CServerEntry& entry : m_servers) {
        // An unreachable gateway would cost a connect time-out on every poll.
        if (entry.m_validated == SERVER_UNUSABLE)
            continue;
        ComPtr<IGetMessageCounters> counters;
        long result = -1, got = 0, acked = 0;
        if (FAILED(CreateGatewayVerb("GetMessageCounters", IID_IGetMessageCounters, &counters)) ||
            FAILED(SetConnection(counters.Get(), entry)) || FAILED(counters->put_UniqueId(AnsiBstr(uniqueId))) ||
            FAILED(counters->put_MessageId(0)) || FAILED(counters->put_Flags(0)) ||
            FAILED(counters->Execute(&result)) || result != 0)
            continue;
        // Both counts must be readable before either is added, so a server never contributes half
        // a pair.
        if (SUCCEEDED(counters->get_ReceivedCount(&got)) && SUCCEEDED(counters->get_AcknowledgedCount(&acked))) {
            *received += got;
            *acknowledged += acked;
        }
    }
}

void CConsoleDlg::ShowStatus()
{
    HWND button = GetItem(IDC_MESSAGE_STATUS);
    m_statusButton.SetCounts(m_received, m_acknowledged);
    m_statusButton.SetCaption(m_lastCaption.c_str());
    m_statusButton.Update();
    // The button paints itself; its text says the same for readers of window texts.
    std::string text = "Message Status";
    // The resource text must take the caption, the received count and the acknowledged count in
    // that order. A result longer than 511 characters is cut.
    if (!m_lastCaption.empty()) {
        char status[512];
        snprintf(status, sizeof status, ResText(IDS_STATUS_TIP).c_str(), m_lastCaption.c_str(), m_received,
                 m_acknowledged);
        text = status;
    }
    SetWindowTextA(button, text.c_str());
    InvalidateRect(button, nullptr, TRUE);
}

// Clears the display and stops polling. The unique id is kept, so OnMessageStatus can still open
// the recipient status of the last message sent, though with an empty caption.
void CConsoleDlg::ResetStatus()
{
    m_received = 0;
    m_acknowledged = 0;
    m_lastCaption.clear();
    ShowStatus();
    KillTimer(kStatusTimer);
}

// Begins to follow a message just sent. The first poll runs at once, so the button shows real
// counts before the timer starts; the interval returns to its minimum, whatever the previous
// message had reached.
void CConsoleDlg::StartWatching(const MessageItem& sent)
{
    m_lastUniqueId = sent.uniqueId;
    m_lastCaption = sent.caption;
    m_received = 0;
    m_acknowledged = 0;
    m_pollSeconds = kMinPollSeconds;
    PollMessageCounters(m_lastUniqueId, &m_received, &m_acknowledged);
    ShowStatus();
    SetTimer(kStatusTimer, m_pollSeconds * 1000);
}

void CConsoleDlg::OnStatusTimer()
{
    // Makes each tick single: the next wait starts after the poll is done and with its new length.
    // Without an id there is nothing to ask for, and the timer stays off.
    KillTimer(kStatusTimer);
    if (m_lastUniqueId.empty())
        return;
    int received = 0, acknowledged = 0;
    PollMessageCounters(m_lastUniqueId, &received, &acknowledged);
    if (received == m_received && acknowledged == m_acknowledged) {
        // Unchanged counts wait twice as long each time: 2, 4, 8 and so on up to 64 seconds, where
        // the interval stays.
        m_pollSeconds = m_pollSeconds * 2 > kMaxPollSeconds ? kMaxPollSeconds : m_pollSeconds * 2;
        SetTimer(kStatusTimer, m_pollSeconds * 1000);
        return;
    }
    m_received = received;
    m_acknowledged = acknowledged;
    ShowStatus();
    // A change halves the wait, so 64 becomes 32, but never goes below 2 seconds. Polling ends
    // here once the acknowledgements have caught up with the received count.
    m_pollSeconds = m_pollSeconds / 2 < kMinPollSeconds ? kMinPollSeconds : m_pollSeconds / 2;
    if (m_acknowledged < m_received)
        SetTimer(kStatusTimer, m_pollSeconds * 1000);
}

void CConsoleDlg::OnTimer(UINT_PTR id)
{
    if (id == kStartupTimer)
        OnStartupCheck();
    else if (id == kStatusTimer)
        OnStatusTimer();
}

void CConsoleDlg::OnStartupCheck()
{
    // The check is wanted once, and the timer would otherwise fire again while the modal dialog is
    // open.
    KillTimer(kStartupTimer);
    // Opening the existing file for reading and writing tests whether settings can be saved;
    // nothing is read. If it is missing or write-protected, the first item of the first menu is
    // greyed.
    KernelHandle file(CreateFileA(SettingsFilePath(m_settingsFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid()) {
        EnableMenuItem(GetSubMenu(GetMenu(Handle()), 0), 0, MF_BYPOSITION | MF_GRAYED);
        DrawMenuBar(Handle());
    }
    // Closed before the check, so the file isn't held open while a dialog waits for the operator.
    file.Reset(nullptr);
    // After Quit no further gateway is contacted.
    if (OnRefreshServerList())
        LoadRecentMessages();
}

// Collects the message in steps that the operator can still cancel: the schedule, then the
// recipients. Until the recipients dialog returns IDOK, the caption and text stay in place for
// another try.
void CConsoleDlg::PrepareSend(SendKind kind)
{
    if (m_servers.empty()) {
        if (ConsoleMessageBox(Handle(), ResText(IDS_NO_SERVERS_TO_SEND), MB_YESNO | MB_ICONQUESTION) == IDYES)
            Post(WM_COMMAND, MAKEWPARAM(ID_FILE_SERVER_SETTINGS, 0), 0);
        return;
    }
    ScheduleInfo schedule = {};
    if (kind == SendScheduled) {
        if (!RunScheduleDialog(Handle(), m_lastTiming, &schedule))
            return;
        // Remembered even if the recipients dialog is then cancelled, so the next schedule starts
        // from this timing.
        m_lastTiming = schedule.Timing;
    }
    // A timer without a time-out is dropped. This must happen before ReadOptions, or the flags
    // would still ask for a timer.
    if (IsItemChecked(IDC_TIMER) && GetItemText(IDC_TIMEOUT).empty())
        CheckItem(IDC_TIMER, false);
    MessageItem message;
    message.caption = GetItemText(IDC_CAPTION);
    message.text = GetItemText(IDC_TEXT);
    MessageOptions options = ReadOptions();
    message.flags = BuildMessageFlags(options);
    if (options.timer)
        message.timeout = atoi(GetItemText(IDC_TIMEOUT).c_str());
    // The kind of send is added here and not in ReadOptions, so the flags that WriteSettings
    // stores as defaults don't carry it.
    message.flags |= kind == SendNow ? MF_IMMEDIATE : MF_SCHEDULED;

    CRecipientsDlg recipients(&m_servers, kind == SendScheduled ? &schedule : nullptr, &message, RECIPIENTS_MODE_SEND);
    if (recipients.DoModal(Handle()) != IDOK)
        return;
    // The unique id is taken from the dialog after the send; StartWatching needs it to ask for the
    // counters.
    message.uniqueId = recipients.UniqueId();
    if (kind == SendNow)
        StartWatching(message);
    // Cleared before AddRecentMessage, because the rebuilt caption box restores whatever caption
    // it finds. UpdateControls then disables both send buttons.
    SetItemText(IDC_CAPTION, "");
    SetItemText(IDC_TEXT, "");
    AddRecentMessage(message);
    UpdateControls();
}

void CConsoleDlg::OnCaptionSelected()
{
    // CB_GETCURSEL gives -1 when nothing is selected.
    int index = (int)SendItemMessage(IDC_CAPTION, CB_GETCURSEL);
    if (index < 0 || index >= (int)m_recent.size())
        return;
    ApplyMessage(m_recent[index]);
    ResetStatus();
    // The buttons are enabled directly because, during CBN_SELCHANGE, the edit field doesn't hold
    // the selected caption yet and UpdateControls could still find it empty.
    EnableItem(IDC_SEND_NOW, true);
    EnableItem(IDC_SCHEDULE, OtherDialogsAvailable());
}

// The counts belong to the message sent before, so starting a new one clears them and ends its
// polling.
void CConsoleDlg::OnMessageEdited()
{
    UpdateControls();
    ResetStatus();
}

bool CConsoleDlg::HasValidServer()
{
    if (CountValidServers(m_servers) > 0)
        return true;
    ConsoleMessageBox(Handle(), ResText(IDS_NO_VALID_SERVERS), MB_OK | MB_ICONINFORMATION);
    return false;
}

void CConsoleDlg::OnServerSettings()
{
    CServerSettingsDlg dialog(&m_servers);
    dialog.DoModal(Handle());
    // The list is written whatever the dialog returns, because it works directly on m_servers.
    SaveServerList();
}

// Runs the recipients dialog as a pure server check, with neither schedule nor message. Quit
// closes the console through Close, so the settings are written; callers must then start no
// further work.
bool CConsoleDlg::OnRefreshServerList()
{
    CRecipientsDlg check(&m_servers, nullptr, nullptr, RECIPIENTS_MODE_SERVER_CHECK);
    check.DoModal(Handle());
    if (!check.QuitChosen())
        return true;
    Close();
    return false;
}

void CConsoleDlg::OnViewHistory()
{
    if (!HasValidServer())
        return;
    MessageItem reused;
    if (!RunHistoryDialog(Handle(), m_servers, &reused))
        return;
    // ApplyMessage leaves the caption to its caller, so it is set here.
    SetItemText(IDC_CAPTION, reused.caption);
    ApplyMessage(reused);
    ResetStatus();
    EnableItem(IDC_SEND_NOW, true);
    EnableItem(IDC_SCHEDULE, true);
}

void CConsoleDlg::OnEditScheduled()
{
    if (HasValidServer())
        RunScheduledListDialog(Handle(), m_servers);
}

// The dialog gets the live values; they reach the settings file only when WriteSettings runs.
void CConsoleDlg::OnCustomise()
{
    if (HasValidServer())
        RunCustomiseDialog(Handle(), m_servers, &m_customisation);
}

void CConsoleDlg::OnAbout()
{
    RunAboutDialog(Handle());
}

void CConsoleDlg::OnMessageStatus()
{
    RunRecipientStatusDialog(Handle(), m_servers, m_lastUniqueId, m_lastCaption);
}

void CConsoleDlg::OnHelpContents()
{
    ShowConsoleHelp(Handle(), 0);
}

bool CConsoleDlg::OnCommand(int id, int code, HWND control)
{
    // Control identifiers come first and are finished here for every notification code, so codes
    // without a handler don't reach the base class.
    switch (id) {
    case IDC_SEND_NOW:
        if (code == BN_CLICKED)
            PrepareSend(SendNow);
        return true;
    case IDC_SCHEDULE:
        if (code == BN_CLICKED)
            PrepareSend(SendScheduled);
        return true;
    case IDC_CAPTION:
        if (code == CBN_SELCHANGE)
            OnCaptionSelected();
        else if (code == CBN_EDITCHANGE)
            OnMessageEdited();
        return true;
    case IDC_TEXT:
        if (code == EN_CHANGE)
            OnMessageEdited();
        return true;
    case IDC_TIMER:
        if (code == BN_CLICKED)
            OnTimerOption();
        return true;
    case IDC_AUTO_CLOSE:
        if (code == BN_CLICKED)
            OnAutoCloseOption();
        return true;
    case IDC_ACK_ANY_TIME:
        if (code == BN_CLICKED)
            OnAckAnyTimeOption();
        return true;
    case IDC_MESSAGE_STATUS:
        if (code == BN_CLICKED)
            OnMessageStatus();
        return true;
    }
    // Menu commands and accelerators (code 0 or 1).
    if (code > 1)
        return CSkinDialog::OnCommand(id, code, control);
    switch (id) {
    case ID_FILE_SERVER_SETTINGS:
        OnServerSettings();
        return true;
    case ID_FILE_REFRESH_SERVERS:
        OnRefreshServerList();
        return true;
    case ID_VIEW_HISTORY:
        OnViewHistory();
        return true;
    case ID_EDIT_SCHEDULED:
        OnEditScheduled();
        return true;
    case ID_CUSTOMISE:
        OnCustomise();
        return true;
    case ID_HELP_ABOUT:
        OnAbout();
        return true;
    case ID_HELP_CONTENTS:
        OnHelpContents();
        return true;
    case ID_FILE_EXIT:
        // Posted so that leaving by the menu takes the same path through OnClose as closing the
        // window.
        Post(WM_CLOSE);
        return true;
    case IDOK:
    case IDCANCEL:
        // Enter and Esc never close the console.
        return true;
    }
    return CSkinDialog::OnCommand(id, code, control);
}

bool CConsoleDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result)
{
    switch (message) {
    case WM_VSCROLL:
        if ((HWND)lParam == GetItem(IDC_SEVERITY))
            OnSeverityScroll(LOWORD(wParam), (short)HIWORD(wParam));
        // Reported as not handled even after the picture is updated, so normal processing of the
        // scroll goes on.
        return false;
    case WM_QUERYDRAGICON:
        // Given both as the message result and as the return value, since Windows reads this
        // message's answer directly from the dialog procedure.
        SetMessageResult((LRESULT)m_bigIcon);
        *result = (INT_PTR)m_bigIcon;
        return true;
    case WM_HELP:
        ShowConsoleHelp(Handle(), 1);
        *result = TRUE;
        return true;
    case WM_PAINT:
        if (!PaintMinimisedIcon(m_bigIcon))
            break;
        *result = TRUE;
        return true;
    case WM_QUERYENDSESSION:
        // Agrees to the end of the session. Nothing is written yet, because another program may
        // still refuse it.
        SetMessageResult(TRUE);
        *result = TRUE;
        return true;
    case WM_ENDSESSION:
        // The session ends without a close request: this is the last chance to keep them.
        if (wParam)
            WriteSettings();
        *result = TRUE;
        return true;
    }
    return CSkinDialog::OnMessage(message, wParam, lParam, result);
}

void CConsoleDlg::WriteSettings()
{
    WriteSetting(m_settingsFile, kCustomise, "LogoFilename", m_customisation.logoFile);
    WriteSetting(m_settingsFile, kCustomise, "LogoColour", m_customisation.logoColour);
    WriteSetting(m_settingsFile, kCustomise, "CaptionColour", m_customisation.captionColour);
    for (int i = 0; i < SEVERITY_COUNT; ++i) {
        // OnInitDialog builds the same keys, AlertSound0 upwards, so the two loops must change
        // together.
        std::string key = "AlertSound" + std::to_string(i);
        WriteSetting(m_settingsFile, kCustomise, key.c_str(), m_customisation.sounds[i]);
    }
    MessageOptions options = ReadOptions();
    WriteSettingInt(m_settingsFile, kSettings, "MessageFlags", (int)BuildMessageFlags(options));
    // An empty field reads as 0 and isn't written, so the last useful time-out stays stored.
    int timeout = atoi(GetItemText(IDC_TIMEOUT).c_str());
    if (timeout > 0)
        WriteSettingInt(m_settingsFile, kSettings, "MessageTimeout", timeout);
    WriteSettingInt(m_settingsFile, kSettings, "LastUsedScheduledTiming", m_lastTiming);
}

void CConsoleDlg::Close()
{
    WriteSettings();
    EndDialog(IDOK);
}

bool CConsoleDlg::OnClose(WPARAM, LPARAM)
{
    Close();
    return true;
}
