// CConsoleDlg: the console's main dialog (template 102, menu 130, icon 128). The operator
// writes a notification here (caption, text, options, severity), sends it now or on a
// schedule, watches how many desktops received and acknowledged the last one, and reaches
// every other dialog of the console through the menu and the header buttons. It owns the
// server list, the recent messages and the customisation values for the console's life.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Customisation.h"
#include "FramePanel.h"
#include "Handles.h"
#include "HeaderPanel.h"
#include "MessageItem.h"
#include "ServerEntry.h"
#include "SkinButton.h"
#include "SkinCheckBox.h"
#include "SkinDialog.h"
#include "StatusButton.h"

class CConsoleDlg : public CSkinDialog {
public:
    CConsoleDlg();
    ~CConsoleDlg() override;

    // Labelpack string 1, and the settings file name: the product name and ".ini", without a
    // folder (the profile functions place it in the Windows directory).
    const std::string& ProductName() const { return m_productName; }
    const std::string& SettingsFile() const { return m_settingsFile; }

    ServerList& Servers() { return m_servers; }
    const ServerList& Servers() const { return m_servers; }
    const std::vector<MessageItem>& RecentMessages() const { return m_recent; }
    CustomisationValues& Customisation() { return m_customisation; }
    int LastUsedScheduledTiming() const { return m_lastTiming; }

    // Fills the list from section Servers; the Count value as read (at most 20), not the
    // number of entries loaded.
    int LoadServerList();
    // Writes the list to section Servers.
    void SaveServerList();

    // Puts a message's text, severity, options and timer into the controls (the caller sets
    // the caption).
    void ApplyMessage(const MessageItem& message);
    // Enables the controls from their contents.
    void UpdateControls();
    // After a send: the message goes to the head, the oldest of more than 20 is dropped and
    // the caption list is rebuilt.
    void AddRecentMessage(const MessageItem& message);
    // The recent messages of every server, once after the start-up check.
    void LoadRecentMessages();
    // The sums of the received and acknowledged counts of the message over every server.
    void PollMessageCounters(const std::string& uniqueId, int* received, int* acknowledged);

    // The last sent message, as the status button shows it.
    const std::string& LastUniqueId() const { return m_lastUniqueId; }
    const std::string& LastCaption() const { return m_lastCaption; }
    int ReceivedCount() const { return m_received; }
    int AcknowledgedCount() const { return m_acknowledged; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    // Enter and Esc never end the console: the text being composed would be lost and the
    // settings not written. It ends only through Close.
    void OnOK() override {}
    void OnCancel() override {}
    void OnTimer(UINT_PTR id) override;
    bool OnClose(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

private:
    enum SendKind { SendNow, SendScheduled };

    void PrepareSend(SendKind kind);
    void OnCaptionSelected();
    void OnMessageEdited();
    void OnTimerOption();
    void OnAutoCloseOption();
    void OnAckAnyTimeOption();
    void OnSeverityScroll(int code, int thumb);
    void OnMessageStatus();
    void OnServerSettings();
    // False when the operator chose Quit in a login of the check.
    bool OnRefreshServerList();
    void OnViewHistory();
    void OnEditScheduled();
    void OnCustomise();
    void OnAbout();
    void OnHelpContents();
    void OnStartupCheck();

    void SetUpSkin();
    void SetSeverityPicture(int position);
    MessageOptions ReadOptions() const;
    void ReadSettings();
    void WriteSettings();
    // Every way the console ends: the settings written, then the dialog ended.
    void Close();
    void RebuildCaptionList();
    void ResetStatus();
    void StartWatching(const MessageItem& sent);
    void OnStatusTimer();
    void ShowStatus();
    bool HasValidServer();

    std::string m_productName;
    std::string m_settingsFile;
    ServerList m_servers;
    std::vector<MessageItem> m_recent;
    GdiObject<HBITMAP> m_severityBitmaps[SEVERITY_COUNT];
    std::string m_lastUniqueId;
    std::string m_lastCaption;
    int m_received = 0;
    int m_acknowledged = 0;
    int m_pollSeconds = 2;
    CustomisationValues m_customisation;
    int m_lastTiming = 1;
    GdiObject<HBRUSH> m_greyBrush;
    GdiObject<HBRUSH> m_whiteBrush;
    HICON m_bigIcon = nullptr;
    CHeaderPanel m_header;
    CCaptionPanel m_messagePanel, m_optionsPanel, m_severityPanel;
    CFramePanel m_buttonsPanel;
    CSkinButton m_sendButton, m_scheduleButton;
    CStatusButton m_statusButton;
    CSkinCheckBox m_visibleBox, m_timerBox, m_soundBox;
    CSkinComboBox m_captionBox;
    HICON m_smallIcon = nullptr;
};
