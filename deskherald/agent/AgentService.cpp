// The service role: start-up, the message loop of the main thread and the way back.
#include "AgentServiceModule.h"

#include <winsock2.h>

#include "AgentCrash.h"
#include "ComSecurity.h"
#include "Handles.h"
#include "Labelpack.h"
#include "TraceClient.h"
#include "VersionInfo.h"
#include "util.h"
#include "zorbassert.h"

namespace {

const int kServiceAssertBoxSeconds = 20;
const UINT kUserTimerMs = 5000;

// False once WM_QUIT came.
bool DispatchPendingMessages()
{
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            return false;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

std::string NumberText(DWORD value)
{
    return std::to_string((unsigned long)value);
}

}  // namespace

HRESULT CAgentServiceModule::InitializeSecurity()
{
    return InitializeAdminOnlyComSecurity();
}

void CAgentServiceModule::LogRunning()
{
    DWORD most = 0, least = 0;
    GetFileVersion(nullptr, &most, &least);
    LogEvent(206, {LoadLabelString(LABEL_PRODUCT_NAME), NumberText(HIWORD(most)), NumberText(LOWORD(most)),
                   NumberText(HIWORD(least)), NumberText(LOWORD(least))});
}

int CAgentServiceModule::RunMain()
{
    // A stop request sets this event as well, so that one that comes before the message
    // queue exists still ends the loop.
    KernelHandle stopEvent(CreateEventA(NULL, TRUE, FALSE, NULL));
    SetStopEvent(stopEvent);
    MSG message;
    PeekMessageA(&message, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    if (IsServiceMode()) {
        SetAssertBoxTimeout(kServiceAssertBoxSeconds);
        InstallAgentCrashFilter(GetProgramFolder());
        LogRunning();
    }
    LONG error = RegisterOwnEventSource();
    if (error != ERROR_SUCCESS)
        TracePrintf("CAgentServiceModule::Run - cannot register the message file (%ld)\n", (long)error);
    WSADATA data;
    bool sockets = WSAStartup(MAKEWORD(1, 1), &data) == 0;

    StartAgent();
    HANDLE handles[1] = {stopEvent};
    while (MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0 &&
           DispatchPendingMessages())
        ;
    StopAgent();

    if (sockets)
        WSACleanup();
    SetStopEvent(NULL);
    if (IsServiceMode())
        LogEvent(207, {LoadLabelString(LABEL_PRODUCT_NAME)});
    return 0;
}

bool CAgentServiceModule::StartAgent()
{
    if (!CreateServiceWindow()) {
        // The loop still runs, without work, until the service is stopped.
        TracePrintf("CAgentServiceModule::StartAgent - no service window (%lu)\n", (unsigned long)GetLastError());
        return false;
    }
    // The pop-ups' reports arrive as WM_COPYDATA at the window.
    if (!m_ipcServer.Create(IPC_AGENT_CHANNEL, &m_window, 0, IPC_AGENT_DATA_SIZE))
        TracePrintf("CAgentServiceModule::StartAgent - no channel: %s\n", m_ipcServer.LastErrorText());
    m_userTracker.reset(new CUserState(this));
    StartPopupQueue();
    LoadSettingsAndConnect();
    // The status port comes with the settings.
    OpenStatusSocket();
    StartTimers();
    // A debugging aid of old systems only: the window and its menu.
    if (!IsWindowsVersionAtLeast(6, 0, 0) &&
        GetPrivateProfileIntA("LarkspurClient", "ShowUI", 0, m_brixIniPath.c_str()) != 0)
        ShowWindow(m_window, SW_SHOWNORMAL);
    return true;
}

bool CAgentServiceModule::OpenStatusSocket()
{
    if (m_statusResponder.Open(m_statusPort, m_window, WM_AGENT_SOCKET))
        return true;
    TracePrintf("CAgentServiceModule::OpenStatusSocket - no responder on port %u\n", (unsigned)m_statusPort);
    return false;
}

void CAgentServiceModule::ReceiveQueries()
{
    m_statusResponder.ReceiveQueries();
}

void CAgentServiceModule::StartTimers()
{
    // The customisation check needs WinHTTP, from the system folder only.
    ModuleHandle winhttp(LoadSystemLibrary("winhttp.dll"));
    if (winhttp.IsValid() && m_updateInterval != 0)
        m_updateTimer = SetTimer(m_window, AGENT_UPDATE_TIMER, (UINT)m_updateInterval * 60000u, NULL);
    m_userTimer = SetTimer(m_window, AGENT_USER_TIMER, kUserTimerMs, NULL);
}

void CAgentServiceModule::StopAgent()
{
    // The transport is closed first: no callback reaches the module after this.
    m_gatewayClient.reset();
    m_popupQueue.reset();
    RevokeEndedPopupUsers(true);
    m_userTracker.reset();
    m_statusResponder.Close();
    m_ipcServer.Close();
    if (m_window) {
        if (m_updateTimer)
            KillTimer(m_window, m_updateTimer);
        if (m_userTimer)
            KillTimer(m_window, m_userTimer);
        m_updateTimer = m_userTimer = 0;
        DestroyWindow(m_window);
        m_window = NULL;
    }
}
