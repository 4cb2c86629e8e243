// The pop-up role (RunAsApp), started by the service in a user session: it reads the
// shared record, shows it, and reports the receipt and then the acknowledgement or the
// time-out to the service over the channel.
#include "AgentServiceModule.h"

#include <commctrl.h>

#include <deque>
#include <string>

#include "AgentPopup.h"
#include "EventAndSound.h"
#include "GdiPlus.h"
#include "IpcChannel.h"
#include "PopupCustomisation.h"
#include "ScreenSaver.h"
#include "SessionUsers.h"
#include "SharedMessage.h"
#include "ShellUser.h"
#include "TraceClient.h"
#include "util.h"
#include "zorbthread.h"

namespace {

const int kUserNameLimit = 99;

// The pop-up's host in this program: its events through the module, its sounds to the
// system.
class AgentPopupHost : public IPopupHost {
public:
    explicit AgentPopupHost(CAgentServiceModule& module) : m_module(module) {}

    void LogEvent(DWORD id, const std::vector<std::string>& strings) override { m_module.LogEvent(id, strings); }
    std::string ShellUserName(ShellLookup lookup) override { return SystemShellUserName(lookup); }
    void PlaySound(PopupSoundKind kind, const std::vector<BYTE>& wav) override { PlayAgentSound(kind, wav); }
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

// The pop-up's reports, handed to the service in order on a thread of their own, so that
// the pop-up answers its user while a report waits for the channel's slot. Each report is
// kept until the service takes it; one given up (no service) is traced.
class PopupReports {
public:
    PopupReports() : m_thread(ThreadProc, this), m_wake(CreateEventA(NULL, FALSE, FALSE, NULL)) {}
    ~PopupReports() { Finish(); }

    // The thread starts with the first report, once the pop-up shows.
    void Add(DWORD kind, int32_t messageId, int32_t value, const std::string& user)
    {
        IpcReport report = {kind, messageId, value, user};
        if (!m_tried) {
            m_tried = true;
            m_started = m_wake.IsValid() && m_thread.Start() == 0;
            if (!m_started)
                TracePrintf("CAgentServiceModule::RunPopup - no report thread (%lu)\n", (unsigned long)GetLastError());
        }
        if (!m_started) {
            CIpcClient client(IPC_AGENT_CHANNEL);
            Deliver(client, report);
            return;
        }
        {
            CSingleLock lock(&m_lock, true);
            m_reports.push_back(report);
        }
        SetEvent(m_wake);
    }
    // No more reports: returns once each was handed over or given up.
    void Finish()
    {
        m_thread.SignalStop();
        m_thread.WaitForExit();
    }

private:
    static int ThreadProc(void* self) { return static_cast<PopupReports*>(self)->Run(); }
    int Run()
    {
        CIpcClient client(IPC_AGENT_CHANNEL);
        HANDLE handles[2] = {m_wake, m_thread.GetStopEvent()};
        for (;;) {
            IpcReport report;
            while (Pop(&report))
                Deliver(client, report);
            if (m_thread.IsStopSignalled())
                return 0;
            WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        }
    }
    bool Pop(IpcReport* report)
    {
        CSingleLock lock(&m_lock, true);
        if (m_reports.empty())
            return false;
        *report = m_reports.front();
        m_reports.pop_front();
        return true;
    }
    static void Deliver(CIpcClient& client, const IpcReport& report)
    {
        if (!HandOverReport(client, report))
            TracePrintf("CAgentServiceModule::RunPopup - report %lu of notification %d given up (%s)\n",
                        (unsigned long)report.dwKind, (int)report.nMessageId, client.Channel().LastErrorText());
    }

    zorb2::zorbthread m_thread;
    KernelHandle m_wake;  // auto-reset: a report was queued
    zorb2::CCriticalSection m_lock;
    std::deque<IpcReport> m_reports;
    bool m_tried = false;
    bool m_started = false;
};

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
    PopupReports reports;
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
            reports.Add(CDS_MESSAGE_RECEIVED, record.nMessageId, RECEIPT_VALUE, ReceivingUser());
            ui::RunMessageLoop();
            acknowledgement = popup.Acknowledgement();
            ackUser = popup.AcknowledgingUser();
        }
    }
    if (acknowledgement)
        reports.Add(CDS_MESSAGE_ACKNOWLEDGED, record.nMessageId, acknowledgement, ackUser);
    reports.Finish();
    if (desktop)
        CloseDesktop(desktop);
    return 0;
}
