/*
 * Shows one notification in a dialog and records how it ended: m_acknowledgement and m_ackUser
 * tell a user's close from a display timer that ran out. OnInitDialog fills the window, starts the
 * timers, plays the sound and logs the showing. The button, the system menu and the display timer
 * all end in OnClose, which acts only on the pop-up's own marker. The notification flags and
 * m_timerDone decide whether a user may close yet. OnDestroy undoes the set-up and ends the
 * thread's message loop.
 */
#include "AgentPopup.h"

#include <richedit.h>
#include <stdio.h>

#include "CaptionFont.h"
#include "Labelpack.h"
#include "PopupResources.h"
#include "ReceiptValues.h"
#include "Resources.h"
#include "VersionInfo.h"

// Set on the window in OnInitDialog with POPUP_WINDOW_MARK as its value, and removed in OnDestroy,
// as window properties must be before the window is gone.
const char POPUP_WINDOW_PROPERTY[] = "TidewellAgentWindow";

namespace {

const COLORREF kBackground = RGB(250, 250, 250);
const COLORREF kAboutText = RGB(128, 128, 128);
const int kTextFontHeight = 16, kAboutFontHeight = 12;
const UINT kClockPeriodMs = 10000;

// True when at least one of the bits is set. A caller that needs two flags together makes two
// calls, as OnInitDialog does.
bool HasAny(UINT flags, UINT bits)
{
    return (flags & bits) != 0;
}

// The buffer starts empty, so a call that writes nothing gives an empty string.
std::string FormatDate(const SYSTEMTIME& time)
{
    char text[128] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, NULL, text, sizeof text);
    return text;
}

std::string FormatTime(const SYSTEMTIME& time)
{
    char text[64] = "";
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, NULL, text, sizeof text);
    return text;
}

}  // namespace

// A timeout of 0 becomes one second. The product is taken in 64 bits because 4294968 s would wrap
// to 704 ms in 32; anything above USER_TIMER_MAXIMUM, about 24.8 days, is held at that limit.
UINT DisplayTimerPeriod(UINT timeoutSeconds)
{
    if (timeoutSeconds == 0)
        return 1000;
    ULONGLONG ms = (ULONGLONG)timeoutSeconds * 1000;
    return ms > USER_TIMER_MAXIMUM ? (UINT)USER_TIMER_MAXIMUM : (UINT)ms;
}

// The acknowledgement stays 0 until a user's close or the display timer sets it, so a window
// destroyed in another way leaves 0.
CAgentPopup::CAgentPopup(const PopupNotification& notification, IPopupHost& host, const std::string& bundlePath,
                         ILinkLauncher& links)
    : ui::Dialog(IDD_POPUP),
      m_notification(notification),
      m_host(host),
      m_bundlePath(bundlePath),
      m_links(links),
      m_severity(SeverityOf(notification.flags)),
      m_received(),
      m_captionHeight(0),
      m_displayTimer(0),
      m_timerDone(false),
      m_refusedCloses(0),
      m_acknowledgement(0),
      m_top(*this),
      m_middle(*this),
      m_bottom(*this)
{
}

CAgentPopup::~CAgentPopup()
{
    // Closed here, while the derived part still handles WM_DESTROY.
    if (Handle())
        DestroyWindow(Handle());
}

// MF_TIMER_CLOSE refuses the user for as long as the window lives; the timer gets past this by
// calling OnClose itself. MF_TIMER_VIEW refuses only until the timer has run out.
// MF_TIMER_CLOSE_ACK alone refuses nothing, so the user may close before the timeout.
bool CAgentPopup::IsClosingRefused() const
{
    UINT flags = m_notification.flags;
    return HasAny(flags, MF_TIMER_CLOSE) || (HasAny(flags, MF_TIMER_VIEW) && !m_timerDone);
}

// Both texts come from one reading of the clock, so they cannot fall on different sides of
// midnight.
std::vector<std::string> CAgentPopup::DateAndTime() const
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {FormatDate(now), FormatTime(now)};
}

bool CAgentPopup::OnInitDialog()
{
    SetText(ui::LoadResString(m_severity.titleId) + " - " + LoadLabelString(LABEL_PRODUCT_NAME));
    LoadCustomisation(m_bundlePath, m_notification.flags, &m_custom);
    SetPropA(Handle(), POPUP_WINDOW_PROPERTY, (HANDLE)POPUP_WINDOW_MARK);
    PlaceWindow();
    // Flashes until the window comes to the foreground, at the default rate.
    FLASHWINFO flash = {sizeof flash, Handle(), FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
    LayoutPanels();
    // Moved aside rather than hidden; OnCommand ignores its clicks.
    SetWindowPos(GetItem(IDOK), NULL, -100, -100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    UINT flags = m_notification.flags;
    // With both flags the button disappears and Close is greyed in the system menu. With
    // MF_TIMER_CLOSE alone the button stays visible and is only disabled further down.
    if (HasAny(flags, MF_TIMER_CLOSE_ACK) && HasAny(flags, MF_TIMER_CLOSE)) {
        ShowItem(IDC_POPUP_OK, false);
        EnableItem(IDC_POPUP_OK, false);
        EnableMenuItem(GetSystemMenu(Handle(), FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    m_top.Subclass(GetItem(IDC_POPUP_TOP_BAND));
    m_middle.Subclass(GetItem(IDC_POPUP_MIDDLE_BAND));
    m_bottom.Subclass(GetItem(IDC_POPUP_BOTTOM_BAND));
    // Detection marks the links of text set after it: on before the caption and the text.
    EnableRichEditLinks(GetItem(IDC_POPUP_TEXT), true);
    EnableRichEditLinks(GetItem(IDC_POPUP_CAPTION), true);
    // Also puts the caption text into its control, while looking for the size that fits.
    MakeFonts();
    m_backBrush.Reset(CreateSolidBrush(kBackground));
    m_severityBrush.Reset(CreateSolidBrush(m_severity.colour));
    SetItemText(IDC_POPUP_TEXT, m_notification.text);
    // SCF_ALL formats the text present at that moment, so the colour is applied after MakeFonts
    // has set the caption.
    CHARFORMATA format = {};
    format.cbSize = sizeof format;
    format.dwMask = CFM_COLOR;
    format.crTextColor = ColourFromText(m_custom.textColour);
    SendItemMessage(IDC_POPUP_CAPTION, EM_SETCHARFORMAT, SCF_ALL, (LPARAM)&format);
    // Must precede UpdateReceivedTime and the clock timer, which both read m_received.
    GetLocalTime(&m_received);
    UpdateReceivedTime();
    if (HasAny(flags, MF_TIMER_CLOSE_ACK | MF_TIMER_CLOSE | MF_TIMER_VIEW)) {
        m_displayTimer = ::SetTimer(Handle(), POPUP_DISPLAY_TIMER, DisplayTimerPeriod(m_notification.timeout), NULL);
        m_timerDone = false;
        if (HasAny(flags, MF_TIMER_VIEW | MF_TIMER_CLOSE))
            EnableItem(IDC_POPUP_OK, false);
    }
    ::SetTimer(Handle(), POPUP_CLOCK_TIMER, kClockPeriodMs, NULL);
    PlayNotificationSound();
    LogShown();
    SendItemMessage(IDC_POPUP_CAPTION, EM_SETBKGNDCOLOR, 0, ColourFromText(m_custom.backColour));
    SendItemMessage(IDC_POPUP_TEXT, EM_SETBKGNDCOLOR, 0, kBackground);
    ShowVersionLine();
    // The flag is added to this object's own notification, and before SetZOrder, which reads it.
    if (lstrcmpiA(m_host.ShellUserName(SHELL_BY_SHELL_WINDOW).c_str(), "system") == 0)
        m_notification.flags |= MF_ALWAYS_VISIBLE;
    SetZOrder();
    return false;
}

void CAgentPopup::MakeFonts()
{
    // The caption fits when the box shows it without a scroll bar; it is cleared before it
    // is set again in a smaller font.
    m_captionHeight = ui::FitCaptionHeight([this](int height) {
        if (height != ui::kCaptionFontLargest)
            SetItemText(IDC_POPUP_CAPTION, "");
        m_captionFont.Reset(MakeFont(height));
        SetCaption();
        return (GetWindowLongPtrA(GetItem(IDC_POPUP_CAPTION), GWL_STYLE) & WS_VSCROLL) == 0;
    });
    // WM_SETFONT does not hand over ownership, so the fonts are kept in members for as long as the
    // controls use them.
    m_textFont.Reset(MakeFont(kTextFontHeight));
    m_timeFont.Reset(MakeFont(kTextFontHeight));
    m_aboutFont.Reset(MakeFont(kAboutFontHeight));
    SendItemMessage(IDC_POPUP_TEXT, WM_SETFONT, (WPARAM)m_textFont.Get(), TRUE);
    SendItemMessage(IDC_POPUP_RECEIVED, WM_SETFONT, (WPARAM)m_timeFont.Get(), TRUE);
    SendItemMessage(IDC_POPUP_ABOUT, WM_SETFONT, (WPARAM)m_aboutFont.Get(), TRUE);
    SendItemMessage(IDC_POPUP_VERSION, WM_SETFONT, (WPARAM)m_aboutFont.Get(), TRUE);
}

void CAgentPopup::SetCaption()
{
    SendItemMessage(IDC_POPUP_CAPTION, WM_SETFONT, (WPARAM)m_captionFont.Get(), TRUE);
    SetItemText(IDC_POPUP_CAPTION, m_notification.caption);
}

HFONT CAgentPopup::MakeFont(int height) const
{
    return ui::CreateVerdanaFont(Handle(), height);
}

// Runs again at each clock tick, so a pop-up received at 23:58 on the 5th changes from the "today"
// wording to the full date within about ten seconds of midnight.
void CAgentPopup::UpdateReceivedTime()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Only the day of the month is compared.
    std::string date =
        now.wDay == m_received.wDay ? ui::LoadResString(IDS_POPUP_TODAY_AT) : FormatDate(m_received);
    char text[256];
    // The resource text is the format: it must hold exactly two %s, the date first and then the
    // time. A result longer than 255 characters is cut.
    snprintf(text, sizeof text, ui::LoadResString(IDS_POPUP_RECEIVED).c_str(), date.c_str(),
             FormatTime(m_received).c_str());
    SetItemText(IDC_POPUP_RECEIVED, text);
}

void CAgentPopup::ShowVersionLine()
{
    char copyright[256] = "";
    if (GetLegalCopyright(nullptr, copyright, sizeof copyright))
        SetItemText(IDC_POPUP_ABOUT, copyright);
    DWORD ms = 0, ls = 0;
    if (GetFileVersion(nullptr, &ms, &ls)) {
        char version[64];
        snprintf(version, sizeof version, "%d.%d.%d.%d", (int)HIWORD(ms), (int)LOWORD(ms), (int)HIWORD(ls),
                 (int)LOWORD(ls));
        SetItemText(IDC_POPUP_VERSION, version);
    }
}

// A custom sound wins over the kind of notification. Among the kinds MF_MESSAGE is tested before
// MF_ALERT, the same order as in LogShown.
void CAgentPopup::PlayNotificationSound()
{
    UINT flags = m_notification.flags;
    if (!HasAny(flags, MF_SOUND))
        return;
    if (!m_custom.sound.empty())
        m_host.PlaySound(POPUP_SOUND_CUSTOM, m_custom.sound);
    else if (HasAny(flags, MF_MESSAGE))
        m_host.PlaySound(POPUP_SOUND_BEEP, m_custom.sound);
    else if (HasAny(flags, MF_ALERT))
        m_host.PlaySound(POPUP_SOUND_ASTERISK, m_custom.sound);
    else
        m_host.PlaySound(POPUP_SOUND_EXCLAMATION, m_custom.sound);
}

// The strings go in the order date, time, caption, text. With both MF_MESSAGE and MF_ALERT set the
// event is 200.
void CAgentPopup::LogShown()
{
    UINT flags = m_notification.flags;
    DWORD id = HasAny(flags, MF_MESSAGE) ? 200 : HasAny(flags, MF_ALERT) ? 201 : 202;
    std::vector<std::string> strings = DateAndTime();
    strings.push_back(m_notification.caption);
    strings.push_back(m_notification.text);
    m_host.LogEvent(id, strings);
}

// Passing through HWND_TOPMOST lifts the window above the others without activating it. With
// MF_ALWAYS_VISIBLE it stays topmost; otherwise HWND_NOTOPMOST takes that status away but leaves
// it above the ordinary windows.
void CAgentPopup::SetZOrder()
{
    const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    SetWindowPos(Handle(), HWND_BOTTOM, 0, 0, 0, 0, keep);
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, keep);
    if (HasAny(m_notification.flags, MF_ALWAYS_VISIBLE)) {
        SetWindowPos(Handle(), HWND_BOTTOM, 0, 0, 0, 0, keep);
        SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, keep);
    } else {
        SetWindowPos(Handle(), HWND_NOTOPMOST, 0, 0, 0, 0, keep);
        SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, keep);
    }
}

bool CAgentPopup::OnCommand(int id, int code, HWND)
{
    // Button 1 and the Enter and Escape keys do nothing.
    if (id == IDC_POPUP_OK && code == BN_CLICKED)
        OnCloseCommand(false);
    return true;
}

bool CAgentPopup::OnSysCommand(UINT command, LPARAM)
{
    if (command != SC_CLOSE)
        return false;
    OnCloseCommand(true);
    return true;
}

void CAgentPopup::OnCloseCommand(bool fromSystemMenu)
{
    if (IsClosingRefused()) {
        // Only refusals from the system menu are paid back after the timer.
        if (fromSystemMenu)
            ++m_refusedCloses;
        return;
    }
    // Recorded before OnClose, which may destroy the window and post the quit message.
    m_acknowledgement = ACK_BY_USER;
    m_ackUser = m_host.ShellUserName(SHELL_BY_SHELL_WINDOW);
    std::vector<std::string> strings = DateAndTime();
    strings.push_back(m_ackUser);
    m_host.LogEvent(203, strings);
    OnClose(0, POPUP_OWN_CLOSE);
}

bool CAgentPopup::OnClose(WPARAM, LPARAM lParam)
{
    // Handled either way: the dialog manager would turn it into IDCANCEL.
    if (lParam != POPUP_OWN_CLOSE)
        return true;
    // Two system-menu closes refused during MF_TIMER_VIEW leave the counter at 2: the next two
    // closes after the timer only bring it to 0, and the third destroys the window.
    if (m_refusedCloses > 0) {
        --m_refusedCloses;
        return true;
    }
    m_host.LogEvent(204, DateAndTime());
    DestroyWindow(Handle());
    return true;
}

// A window timer repeats, so the display timer is killed at its first tick and acts once. What
// follows depends on the flags: the closing ones end the pop-up, while MF_TIMER_VIEW alone enables
// the button.
void CAgentPopup::OnTimer(UINT_PTR id)
{
    if (id == POPUP_CLOCK_TIMER) {
        UpdateReceivedTime();
        return;
    }
    if (id != POPUP_DISPLAY_TIMER)
        return;
    ::KillTimer(Handle(), POPUP_DISPLAY_TIMER);
    m_displayTimer = 0;
    m_timerDone = true;
    UINT flags = m_notification.flags;
    if (HasAny(flags, MF_TIMER_CLOSE_ACK | MF_TIMER_CLOSE)) {
        m_host.LogEvent(205, DateAndTime());
        m_acknowledgement = ACK_TIMED_OUT;
        m_ackUser = m_host.ShellUserName(SHELL_BY_SHELL_WINDOW);
        // Cleared so that OnClose cannot swallow the close that the timer itself asks for.
        m_refusedCloses = 0;
        OnClose(0, POPUP_OWN_CLOSE);
        return;
    }
    if (HasAny(flags, MF_TIMER_VIEW))
        EnableItem(IDC_POPUP_OK, true);
}

bool CAgentPopup::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    // Links in the caption are shown but not followed.
    if (id != IDC_POPUP_TEXT || header->code != EN_LINK)
        return false;
    // An ENLINK starts with its NMHDR, and the EN_LINK code tested above is what makes the cast
    // valid.
    OnRichEditLink(header->hwndFrom, reinterpret_cast<ENLINK*>(header), m_links);
    *result = 0;
    return true;
}

// The brushes returned stay owned by this object; the system does not delete them, so they must
// live as long as the window paints.
HBRUSH CAgentPopup::OnCtlColor(UINT message, HDC dc, HWND control)
{
    SetBkMode(dc, TRANSPARENT);
    if (message == WM_CTLCOLORSTATIC) {
        switch (GetDlgCtrlID(control)) {
        case IDC_POPUP_RECEIVED:
            SetTextColor(dc, RGB(255, 255, 255));
            return m_severityBrush;
        case IDC_POPUP_ABOUT:
        case IDC_POPUP_VERSION:
            SetTextColor(dc, kAboutText);
            return m_backBrush;
        }
    }
    return m_backBrush;
}

void CAgentPopup::OnDestroy()
{
    m_host.StopSound();
    m_custom.logo.reset();
    m_custom.sound.clear();
    // Zero once the timer has fired or when none was started.
    if (m_displayTimer)
        ::KillTimer(Handle(), POPUP_DISPLAY_TIMER);
    m_displayTimer = 0;
    ::KillTimer(Handle(), POPUP_CLOCK_TIMER);
    m_top.Unsubclass();
    m_middle.Unsubclass();
    m_bottom.Unsubclass();
    RemovePropA(Handle(), POPUP_WINDOW_PROPERTY);
    // Goes to the thread and not to the window, so any other window served by the same message
    // loop loses it too.
    PostQuitMessage(0);
}
