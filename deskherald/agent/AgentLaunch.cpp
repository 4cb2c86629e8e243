// The service's handling of a notification: the shared record, and a pop-up started in
// every user session.
#include "AgentServiceModule.h"

#include <algorithm>
#include <string>

#include "ObjectAccess.h"
#include "PopupLaunch.h"
#include "SharedMessage.h"
#include "TraceClient.h"

void CAgentServiceModule::OnMessage(const char* text, const char* caption, int flags, int timeout, int messageId,
                                    int secondValue)
{
    TracePrintf("MESSAGE in the service: [%s], Flags %08x\n", text ? text : "", (unsigned)flags);
    if (!m_seenMessages.Take(secondValue, messageId)) {
        TracePrintf("CAgentServiceModule::OnMessage - %d already shown\n", messageId);
        return;
    }
    // Without the mapping there is no record to show: no pop-up starts.
    if (!m_namedObjects.View() || !m_namedObjects.IsWritable() || !m_popupQueue) {
        TracePrintf("CAgentServiceModule::OnMessage - no message mapping\n");
        return;
    }
    m_popupQueue->Push(BuildSharedMessage(messageId, text, caption, flags, timeout), secondValue);
}

namespace {

// Starts the pop-ups of one delivery, so that their reports go back to it.
class DeliveryStarter : public IPopupStarter {
public:
    DeliveryStarter(CAgentServiceModule& module, int messageId, int gateway)
        : m_module(module), m_messageId(messageId), m_gateway(gateway)
    {
    }
    bool StartPopup(DWORD sessionId) override { return m_module.StartWrenfieldApp(sessionId, m_messageId, m_gateway); }

private:
    CAgentServiceModule& m_module;
    int m_messageId;
    int m_gateway;
};

}  // namespace

void CAgentServiceModule::StartPopupQueue()
{
    m_popupQueue.reset(new CPopupQueue(m_namedObjects, [this](const SharedMessage& record, int gateway) {
        DeliveryStarter starter(*this, record.nMessageId, gateway);
        return LaunchPopups(SystemSessionApi(), starter);
    }));
    if (!m_popupQueue->Start()) {
        TracePrintf("CAgentServiceModule::StartPopupQueue - no thread (%lu)\n", (unsigned long)GetLastError());
        m_popupQueue.reset();
    }
}

std::vector<BYTE> CAgentServiceModule::AdmitPopupUser(HANDLE token)
{
    std::vector<BYTE> sid = TokenUserSid(token);
    if (sid.empty() || IsLocalSystem(sid))
        return std::vector<BYTE>();
    if (!SetPopupUserAccess(sid, true))
        TracePrintf("CAgentServiceModule::AdmitPopupUser - access not granted (%lu)\n", (unsigned long)GetLastError());
    return sid;
}

bool CAgentServiceModule::SetPopupUserAccess(const std::vector<BYTE>& sid, bool grant)
{
    bool done = grant ? m_namedObjects.GrantUser(sid) : m_namedObjects.RevokeUser(sid);
    // The pop-up's reports: the channel's block and events, read and written.
    std::vector<HANDLE> channel = m_ipcServer.SharedObjects();
    for (size_t i = 0; i < channel.size(); ++i) {
        DWORD rights = i == 0 ? FILE_MAP_READ | FILE_MAP_WRITE : SYNCHRONIZE | EVENT_MODIFY_STATE;
        done = (grant ? GrantObjectAccess(channel[i], sid, rights) : RevokeObjectAccess(channel[i], sid)) && done;
    }
    return done;
}

void CAgentServiceModule::RevokeEndedPopupUsers(bool all)
{
    std::lock_guard<std::mutex> lock(m_popupUsersLock);
    std::vector<std::vector<BYTE>> ended;
    for (auto popup = m_popupUsers.begin(); popup != m_popupUsers.end();) {
        if (all || WaitForSingleObject(popup->process, 0) != WAIT_TIMEOUT) {
            if (!popup->sid.empty())
                ended.push_back(popup->sid);
            popup = m_popupUsers.erase(popup);
        } else {
            ++popup;
        }
    }
    // A user keeps the rights while another pop-up of his still runs.
    for (const std::vector<BYTE>& sid : ended) {
        bool stillShown = false;
        for (const PopupUser& popup : m_popupUsers)
            stillShown = stillShown || popup.sid == sid;
        if (!stillShown && !SetPopupUserAccess(sid, false))
            TracePrintf("CAgentServiceModule::RevokeEndedPopupUsers - access not revoked (%lu)\n",
                        (unsigned long)GetLastError());
    }
}

int CAgentServiceModule::DeliveringGateway(DWORD processId, int messageId)
{
    std::lock_guard<std::mutex> lock(m_popupUsersLock);
    // The latest first: an ended pop-up's id may have been given to a new one.
    for (auto popup = m_popupUsers.rbegin(); popup != m_popupUsers.rend(); ++popup)
        if (processId && popup->processId == processId)
            return popup->messageId == messageId ? popup->gateway : 0;
    return 0;
}

bool CAgentServiceModule::StartWrenfieldApp(DWORD sessionId, int messageId, int gateway)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(NULL, path, sizeof path);
    // Quoted, so that a folder with blanks cannot name another program.
    std::string program = PopupCommandLine(path);
    std::string command = "\"" + program.substr(0, program.find(" /RunAsApp")) + "\" /RunAsApp";

    // The session's user where the system gives his token; else the service's own, moved
    // into the session.
    // Held from the grant to the pop-up's record, so that the timer's revocation for an
    // earlier pop-up of the same user cannot fall in between.
    std::lock_guard<std::mutex> lock(m_popupUsersLock);
    KernelHandle token(SystemSessionApi().QueryUserToken(sessionId));
    std::vector<BYTE> admitted;
    if (token.IsValid()) {
        admitted = AdmitPopupUser(token);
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
        if (!admitted.empty() && std::none_of(m_popupUsers.begin(), m_popupUsers.end(),
                                              [&](const PopupUser& popup) { return popup.sid == admitted; }))
            SetPopupUserAccess(admitted, false);
        return false;
    }
    CloseHandle(process.hThread);
    // The user's rights on the record and the channel last as long as his pop-up: kept
    // afterwards they would let any program of his take the slot or forge reports.
    m_popupUsers.push_back(PopupUser{KernelHandle(process.hProcess), admitted, process.dwProcessId, messageId, gateway});
    return true;
}
