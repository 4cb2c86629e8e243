// CAgentServiceModule: the agent program's one module. The program runs in one of three
// roles chosen by its command line: the Windows service "deskherald" (hidden window
// LarkspurClientService, the gateway link, the status responder, timers), the per-session
// pop-up (RunAsApp) and the restarter (RestartService) that the service's crash filter
// starts. RegServer, UnregServer and Service register and remove it; the service skeleton
// is ServiceModule's.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgentNamedObjects.h"
#include "AgentSettings.h"
#include "GatewayClient.h"
#include "IpcChannel.h"
#include "IpcReports.h"
#include "PopupLaunch.h"
#include "PopupQueue.h"
#include "SeenNotifications.h"
#include "ServiceModule.h"
#include "StatusResponder.h"
#include "UserState.h"

enum AgentSwitch {
    AGENT_SWITCH_NONE,  // run as the service when the registration says so
    AGENT_SWITCH_UNREGSERVER,
    AGENT_SWITCH_REGSERVER,
    AGENT_SWITCH_SERVICE,
    AGENT_SWITCH_RUNASAPP,        // any word that begins with RunAsApp
    AGENT_SWITCH_RESTARTSERVICE,  // any word that begins with RestartService
};
AgentSwitch ParseAgentSwitch(const char* commandLine);

extern const char AGENT_APPID[];         // {6416A648-A382-4F5E-BBCB-EDECEF911EFE}
extern const char AGENT_APPID_KEY[];     // AppID\{...} below HKEY_CLASSES_ROOT
extern const char AGENT_WINDOW_CLASS[];  // LarkspurClientService

// Window messages and commands of the service window.
enum : UINT {
    WM_AGENT_SOCKET = WM_USER + 100,  // the status socket's notifications
    IDM_AGENT_EXIT = 32768,
    IDM_AGENT_SEND_MESSAGE = 32769,
    IDM_AGENT_CRASH = 32770,
};
enum : UINT_PTR {
    AGENT_UPDATE_TIMER = 1,
    AGENT_USER_TIMER = 2,
};

// The link to the gateway asks about this file when the link comes up and on timer 1.
extern const char AGENT_CUSTOMISATION_LINK[];  // tidewell-customization.lnk

class CAgentServiceModule : public ServiceModule,
                            public IGatewayClientCallback,
                            public IUserStateCallback,
                            public IAgentStatusSource {
public:
    CAgentServiceModule();
    ~CAgentServiceModule() override;

    // The service's names from the string table, the paths beside the program.
    void Init(HINSTANCE instance);
    // The program: commandLine is the text after the program name. Returns the exit code.
    int WinMain(const char* commandLine);

    HRESULT RegisterServer(bool registerTypeLib, bool asService);
    HRESULT UnregisterServer();

    // One event through the event source named after the service: ids 200 to 203 as
    // success events, all others as information events.
    void LogEvent(DWORD id, const std::vector<std::string>& strings);

    // The program's folder with its trailing backslash.
    const std::string& GetProgramFolder() const { return m_programFolder; }
    uint16_t GetStatusPort() const { return m_statusPort; }
    uint16_t GetUpdateInterval() const { return m_updateInterval; }
    const std::string& GetDepartment() const { return m_department; }

    // The window procedure's handlers (public for the procedure).
    LRESULT OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // IGatewayClientCallback, on the transport's threads.
    void OnLinkStatus(int first, int second) override;
    void OnMessage(const char* text, const char* caption, int flags, int timeout, int messageId,
                   int secondValue) override;
    void OnFileInfo(const char* linkName, const char* fileName, const char* subfolder, DWORD sizeLow, DWORD sizeHigh,
                    DWORD timeLow, DWORD timeHigh, const char* server) override;
    // IUserStateCallback: every change is reported at once.
    void OnUserStateChanged(int state) override;
    // IAgentStatusSource: what a status reply names.
    AgentStatusInfo GetStatusInfo() override;

    // One pop-up process in the session, as its user where his token can be had, for the
    // notification of that id that the gateway delivered (0: not known); whether the
    // process was created. Its reports go back to that delivery.
    bool StartWrenfieldApp(DWORD sessionId, int messageId = -1, int gateway = 0);
    // The shared record this process opened.
    const AgentNamedObjects& NamedObjects() const { return m_namedObjects; }

protected:
    int RunMain() override;
    HRESULT InitializeSecurity() override;

private:
    bool StartAgent();
    void StopAgent();
    bool CreateServiceWindow();
    void LoadSettingsAndConnect();
    // Event 210 for each library of the link that cannot be loaded from the program folder.
    void ReportMissingLibraries();
    // The thread that hands each notification to its pop-ups.
    void StartPopupQueue();
    void StartTimers();
    void OnCopyData(const COPYDATASTRUCT* data);
    void OnTimer(UINT_PTR timer);
    void OnCommand(UINT command);
    void LogRunning();

    bool OpenStatusSocket();
    void ReceiveQueries();
    // The gateway that delivered the notification a report of the process is about: the
    // one the pop-up was started for; 0 when no pop-up of ours explains the report (the
    // transport then takes the gateway that last delivered the id).
    int DeliveringGateway(DWORD processId, int messageId);
    void PollUser();
    void ReportUserStatus(bool force);
    void OnTestNotification();
    // The customisation bundle over HTTP from the server ("host:port"), stored beside the
    // program; false when nothing was written.
    bool DownloadFile(const char* linkName, const std::string& fileName, ULONGLONG size, const std::string& server);
    // Lets the session user of the token open the shared record and the channel; his SID
    // when rights were given (empty for the System account).
    std::vector<BYTE> AdmitPopupUser(HANDLE token);
    bool SetPopupUserAccess(const std::vector<BYTE>& sid, bool grant);
    // Takes the rights back from users whose pop-ups have all ended (all: every one).
    void RevokeEndedPopupUsers(bool all);
    // The pop-up role.
    int RunPopup();

    std::string m_programFolder;
    std::string m_brixIniPath;
    AgentNamedObjects m_namedObjects;
    HWND m_window;
    CIpcChannel m_ipcServer;
    CStatusResponder m_statusResponder;
    std::unique_ptr<CUserState> m_userTracker;
    std::unique_ptr<CGatewayClient> m_gatewayClient;
    std::unique_ptr<CPopupQueue> m_popupQueue;
    // The pop-ups started, while they run: the user given rights for each (empty when none
    // was) and the delivery it shows.
    struct PopupUser {
        KernelHandle process;
        std::vector<BYTE> sid;
        DWORD processId;
        int messageId;
        int gateway;
    };
    std::vector<PopupUser> m_popupUsers;
    std::mutex m_popupUsersLock;
    UINT_PTR m_updateTimer, m_userTimer;
    // Touched from the transport's callbacks only.
    bool m_linkFailing;
    // The notifications already shown, by delivering gateway and id.
    SeenNotifications m_seenMessages;
    std::string m_department;
    uint16_t m_statusPort;
    uint16_t m_updateInterval;
    // The gateway's last-write time of the last bundle stored, 0 at each start.
    ULONGLONG m_lastCustomisationTime;
};

// The process's one module.
CAgentServiceModule& AgentModule();
