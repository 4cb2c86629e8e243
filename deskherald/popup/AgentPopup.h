// CAgentPopup: the notification pop-up dialog (dialog 201, modeless). It shows the
// notification with its severity's title, colours and icon and the organisation's
// customisation, and records how it was closed: by the user (ACK_BY_USER) or by its
// display timer (ACK_TIMED_OUT).
//
// Closing is refused while the flags hold MF_TIMER_CLOSE, or MF_TIMER_VIEW
// before timer 1 fired. Each refused close from the system menu must be paid back with
// one more press of OK after the timer; a timer close clears the debt. Only the pop-up's
// own close (lParam POPUP_OWN_CLOSE) closes it: a WM_CLOSE from anywhere else is ignored.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "Dialog.h"
#include "Handles.h"
#include "PopupCustomisation.h"
#include "PopupHost.h"
#include "PopupSeverity.h"
#include "RichEditLinks.h"
#include "SubclassedWindow.h"

// What a pop-up shows: the shared record's fields but its id.
struct PopupNotification {
    UINT flags = 0;
    std::string text;
    std::string caption;
    UINT timeout = 0;  // seconds
};

// The display timer's period for a time-out in seconds: 1 second for 0; a time-out whose
// milliseconds do not fit the timer's range gets the longest period, never a short one.
UINT DisplayTimerPeriod(UINT timeoutSeconds);

// The window property that marks every pop-up (for placing the next one).
extern const char POPUP_WINDOW_PROPERTY[];  // TidewellAgentWindow
const UINT_PTR POPUP_WINDOW_MARK = 0x12345678;
const LPARAM POPUP_OWN_CLOSE = 0xFEED;
enum : UINT_PTR {
    POPUP_DISPLAY_TIMER = 1,
    POPUP_CLOCK_TIMER = 2,
};

class CAgentPopup : public ui::Dialog {
public:
    CAgentPopup(const PopupNotification& notification, IPopupHost& host, const std::string& bundlePath,
                ILinkLauncher& links = SystemLinkLauncher());
    ~CAgentPopup() override;

    // 0 none yet, ACK_BY_USER or ACK_TIMED_OUT.
    int Acknowledgement() const { return m_acknowledgement; }
    const std::string& AcknowledgingUser() const { return m_ackUser; }
    int RefusedCloseCount() const { return m_refusedCloses; }
    bool IsClosingRefused() const;
    UINT Flags() const { return m_notification.flags; }
    const PopupCustomisation& Customisation() const { return m_custom; }
    // The caption font's height after it was fitted to the caption box.
    int CaptionFontHeight() const { return m_captionHeight; }

    // A band's paint (the bands' subclass calls it).
    void PaintPanel(HWND pane);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnSysCommand(UINT command, LPARAM lParam) override;
    bool OnClose(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    bool OnNotify(int id, NMHDR* header, LRESULT* result) override;
    HBRUSH OnCtlColor(UINT message, HDC dc, HWND control) override;
    void OnDestroy() override;

private:
    class Pane : public ui::SubclassedWindow {
    public:
        explicit Pane(CAgentPopup& popup) : m_popup(popup) {}

    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    private:
        CAgentPopup& m_popup;
    };

    // Acknowledge-and-close from OK or the system menu.
    void OnCloseCommand(bool fromSystemMenu);
    void PlaceWindow();
    void LayoutPanels();
    void MakeFonts();
    void SetCaption();
    void UpdateReceivedTime();
    void ShowVersionLine();
    void PlayNotificationSound();
    void LogShown();
    void SetZOrder();
    // The events' date and time texts now, in the user's long date and time formats.
    std::vector<std::string> DateAndTime() const;
    HFONT MakeFont(int height) const;
    void PaintTopBand(HDC dc, const RECT& band);
    void PaintMiddleBand(HDC dc, const RECT& band);
    void PaintBottomBand(HDC dc, const RECT& band);

    PopupNotification m_notification;
    IPopupHost& m_host;
    std::string m_bundlePath;
    ILinkLauncher& m_links;
    const PopupSeverity& m_severity;
    SYSTEMTIME m_received;
    PopupCustomisation m_custom;
    GdiObject<HBRUSH> m_backBrush, m_severityBrush;
    GdiObject<HFONT> m_captionFont, m_textFont, m_timeFont, m_aboutFont;
    int m_captionHeight;
    UINT_PTR m_displayTimer;
    bool m_timerDone;
    int m_refusedCloses;
    int m_acknowledgement;
    std::string m_ackUser;
    Pane m_top, m_middle, m_bottom;
};

// The position that centres a window of the size in the work area, moved right and down by
// one caption height while another marked pop-up's top left corner is there; back to the
// centre when that runs past the work area. The others' corners are given in screen
// coordinates.
POINT ChoosePopupPosition(const RECT& workArea, SIZE size, const std::vector<POINT>& others, int step);
