// The pop-up role (RunAsApp), started by the service in a user session: it reads the
// shared record, shows it, and reports the receipt and then the acknowledgement or the
// time-out to the service over the channel.
#include "AgentServiceModule.h"

#include <commctrl.h>

#include <string>

#include "AgentPopup.h"
#include "GdiPlus.h"
#include "IpcChannel.h"
#include "PopupCustomisation.h"
#include "ScreenSaver.h"
#include "SessionUsers.h"
#include "SharedMessage.h"
#include "ShellUser.h"
#include "TraceClient.h"
#include "util.h"

namespace {

const int kUserNameLimit = 99;
const char* const kSoundNames[] = {"custom", "beep", "asterisk", "exclamation"};

// The pop-up's host in this program: its events through the module, the sound to the
// system and, in the test build, to the event sink as well.
class AgentPopupHost : public IPopupHost {
public:
    explicit AgentPopupHost(CAgentServiceModule& module) : m_module(module) {}

    void LogEvent(DWORD id, const std::vector<std::string>& strings) override { m_module.LogEvent(id, strings); }
    std::string ShellUserName(ShellLookup lookup) override { return SystemShellUserName(lookup); }
    void PlaySound(PopupSoundKind kind, const std::vector<BYTE>& wav) override
    {
        if (IAgentEventSink* sink = m_module.EventSink())
            sink->OnEvent(0, 0, {"SOUND", kSoundNames[kind], std::to_string(wav.size())});
        PlaySystemSound(kind, wav);
    }
    void StopSound() override { StopSystemSound(); }

private:
    CAgentServiceModule& m_module;
};

// The receipt names the user of the "Progman" shell, cut to 99 characters.
std::string ReceivingUser()
{
    bool impersonated = ImpersonateShellUser(SHELL_BY_PROGMAN);
    std::string name = GetThreadUserName();
    if (impersonated)
        RevertToSelf();
    return name.substr(0, kUserNameLimit);
}

}  // namespace

int CAgentServiceModule::RunPopup()
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    SharedMessage record;
    // A mapping this process made holds no notification: no service wrote one.
    if (m_namedObjects.MadeTheMapping() || !ReadSharedMessage(m_namedObjects, &record)) {
        TracePrintf("CAgentServiceModule::RunPopup - no shared record\n");
        return 0;
    }
    int acknowledgement = 0;
    std::string ackUser;
    CIpcClient channel(IPC_AGENT_CHANNEL);
    HDESK desktop = NULL;
    {
        ui::GdiPlusSession gdiplus;
        CloseScreenSaver();
        // The rich edit controls, from the system folder only.
        LoadSystemLibrary("riched32.dll");
        desktop = OpenInputDesktop(0, FALSE, GENERIC_ALL);
        if (desktop)
            SetThreadDesktop(desktop);

        PopupNotification notification;
        notification.flags = record.dwFlags;
        notification.text = record.szText;
        notification.caption = record.szCaption;
        notification.timeout = record.dwTimeout;
        AgentPopupHost host(*this);
        CAgentPopup popup(notification, host, m_programFolder + POPUP_BUNDLE_NAME);
        if (!popup.Create()) {
            TracePrintf("CAgentServiceModule::RunPopup - no dialog (%lu)\n", (unsigned long)GetLastError());
        } else {
            ShowWindow(popup.Handle(), SW_SHOWNOACTIVATE);
            SendReport(channel, CDS_MESSAGE_RECEIVED, record.nMessageId, RECEIPT_VALUE, ReceivingUser().c_str());
            ui::RunMessageLoop();
            acknowledgement = popup.Acknowledgement();
            ackUser = popup.AcknowledgingUser();
        }
    }
    if (acknowledgement)
        SendReport(channel, CDS_MESSAGE_ACKNOWLEDGED, record.nMessageId, acknowledgement, ackUser.c_str());
    if (desktop)
        CloseDesktop(desktop);
    return 0;
}
