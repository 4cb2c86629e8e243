// The service's handling of a notification: the shared record, and a pop-up started in
// every user session.
#include "AgentServiceModule.h"

#include <string>

#include "ObjectAccess.h"
#include "PopupLaunch.h"
#include "SharedMessage.h"
#include "TraceClient.h"

void CAgentServiceModule::OnMessage(const char* text, const char* caption, int flags, int timeout, int messageId,
                                    int secondValue)
{
    TracePrintf("MESSAGE in the service: [%s], Flags %08x\n", text ? text : "", (unsigned)flags);
    if (messageId != 0 && messageId != -1) {
        std::lock_guard<std::mutex> lock(m_seenLock);
        // The two gateways number their notifications apart: the key is both.
        if (!m_seenMessages.insert(std::make_pair(secondValue, messageId)).second) {
            TracePrintf("CAgentServiceModule::OnMessage - %d already shown\n", messageId);
            return;
        }
    }
    if (m_eventSink)
        m_eventSink->OnMessage(messageId, secondValue);
    // Without the mapping there is no record to show: no pop-up starts.
    if (!WriteSharedMessage(m_namedObjects, BuildSharedMessage(messageId, text, caption, flags, timeout))) {
        TracePrintf("CAgentServiceModule::OnMessage - no message mapping\n");
        return;
    }
    LaunchPopups(SystemSessionApi(), *this);
}

bool CAgentServiceModule::StartPopup(DWORD sessionId)
{
    return StartWrenfieldApp(sessionId);
}

void CAgentServiceModule::AdmitPopupUser(HANDLE token)
{
    std::vector<BYTE> sid = TokenUserSid(token);
    if (sid.empty() || IsLocalSystem(sid))
        return;
    bool admitted = m_namedObjects.GrantUser(sid);
    // The pop-up's reports: the channel's block and events, read and written.
    std::vector<HANDLE> channel = m_ipcServer.SharedObjects();
    for (size_t i = 0; i < channel.size(); ++i) {
        DWORD rights = i == 0 ? FILE_MAP_READ | FILE_MAP_WRITE : SYNCHRONIZE | EVENT_MODIFY_STATE;
        admitted = GrantObjectAccess(channel[i], sid, rights) && admitted;
    }
    if (!admitted)
        TracePrintf("CAgentServiceModule::AdmitPopupUser - access not granted (%lu)\n", (unsigned long)GetLastError());
}

bool CAgentServiceModule::StartWrenfieldApp(DWORD sessionId)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(NULL, path, sizeof path);
    // Quoted, so that a folder with blanks cannot name another program.
    std::string program = PopupCommandLine(path);
    std::string command = "\"" + program.substr(0, program.find(" /RunAsApp")) + "\" /RunAsApp";

    // The session's user where the system gives his token; else the service's own, moved
    // into the session.
    KernelHandle token(SystemSessionApi().QueryUserToken(sessionId));
    if (token.IsValid()) {
        AdmitPopupUser(token);
    } else {
        token.Reset(DuplicateServiceToken());
        if (token.IsValid() && !SetTokenInformation(token, TokenSessionId, &sessionId, sizeof sessionId))
            TracePrintf("StartWrenfieldApp - session %lu not set (%lu)\n", (unsigned long)sessionId,
                        (unsigned long)GetLastError());
    }
    if (!token.IsValid()) {
        TracePrintf("StartWrenfieldApp - no token (%lu)\n", (unsigned long)GetLastError());
        return false;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    char desktop[] = "Winsta0\\Default";
    startup.lpDesktop = desktop;
    PROCESS_INFORMATION process = {};
    // No handles inherited: a pop-up holding the service's gateway socket would keep the
    // link open after the service stopped.
    if (!CreateProcessAsUserA(token, NULL, &command[0], NULL, NULL, FALSE, NORMAL_PRIORITY_CLASS, NULL, NULL, &startup,
                              &process)) {
        TracePrintf("StartWrenfieldApp - CreateProcessAsUser(\"%s\") failed (%d)\n", command.c_str(),
                    (int)GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
