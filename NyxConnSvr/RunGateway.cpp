// The main thread of the running program: it creates the runtime objects and the control
// object and serves window messages and queued events.
#include "GatehubModule.h"

#include "Config.h"
#include "EventManager.h"
#include "EventQueue.h"
#include "GatewayEvents.h"
#include "GatewayLog.h"
#include "Handles.h"
#include "HostDefaults.h"
#include "NyxConnectivityServer.h"
#include "TraceClient.h"
#include "configplus.h"
#include "util.h"
#include "zorbassert.h"
#include "zorbcallstack.h"

namespace {

// A report box in a service has nobody to answer it: it closes itself and the assertion
// ends the service.
const int kServiceAssertBoxSeconds = 20;

// Trace settings are the items of the section "_Debug".
int ReadDebugItem(void* arg, const char* item, char* buffer, int size)
{
    // RunMain passes this function to TraceClientLoad together with its configuration, which comes
    // back here as arg.
    return static_cast<ConfigStore*>(arg)->GetString("_Debug", item, buffer, size);
}

void ReportStartBanner()
{
    OSVERSIONINFOA version = {};
    // GetVersionExA reads the size to learn which structure it was given and fails if it is not
    // set.
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&version);
#pragma GCC diagnostic pop
    ReportGatewayEvent(3, GetProductDisplayName(), "V10.51", "Windows NT", (int)version.dwMajorVersion,
                       (int)version.dwMinorVersion, version.szCSDVersion, (int)version.dwBuildNumber,
                       (int)version.dwPlatformId);
}

}  // namespace

int CGatehubModule::RunMain()
{
    SetThreadName("GW32");
    SetUnhandledExceptionFilter(CrashExceptionFilter);
    if (IsServiceMode())
        SetAssertBoxTimeout(kServiceAssertBoxSeconds);

    // Locals are destroyed in reverse order, so the configuration goes before the event manager
    // and error handler it points to.
    GatewayLog log;
    GatewayErrorHandler errors;
    EventManager events;
    ConfigPlus config(&errors, &events, CFGPLUS_NO_PARENT, 0, CFG_FORCE_HKLM, GatewayDefaults(), "Gateway");
    config.ApplyDefaults(NULL);
    config.SelectConfig("Standard", true, false, false);
    log.SetConfigStore(&config);
    SetGatewayLog(&log);
    TraceClientLoad(ReadDebugItem, &config);

    // Auto-reset and initially unsignalled: a wait that ends on it also clears it.
    KernelHandle wakeEvent(CreateEventA(NULL, FALSE, FALSE, NULL));
    // Stays 1 unless the control object is created.
    int result = 1;
    {
        // The inner scope destroys the queue while the event manager, the wake event and the log
        // still exist.
        EventQueue queue(EVQ_FIFO, wakeEvent);
        ReportStartBanner();
        // Must precede the creation below, whose constructor copies these pointers.
        SetControlObjectHost(ControlObjectHost{&events, &queue, GetMainThreadId()});
        ComPtr<INyxConnectivityServer> server;
        if (SUCCEEDED(ComCreateObject<CNyxConnectivityServer>(IID_INyxConnectivityServer, server.ReceiveVoid()))) {
            MessageLoop(events, queue, wakeEvent);
            // Releasing the pointer alone would not end the object, because the Running Object
            // Table holds a reference too; Shutdown revokes that one while this function still has
            // its own.
            static_cast<CNyxConnectivityServer*>(server.Get())->Shutdown();
            server.Reset();
            result = 0;
        }
        // Keeps a later object from picking up pointers to locals that are about to go. The last
        // dispatch then empties the queue before it is destroyed.
        SetControlObjectHost(ControlObjectHost{nullptr, nullptr, 0});
        events.DispatchQueuedEvents(&queue);
    }

    TraceClientUnload();
    // The log and trace settings were handed out as pointers to locals, so they are withdrawn
    // before this function returns.
    SetGatewayLog(NULL);
    log.SetConfigStore(NULL);
    return result;
}

int CGatehubModule::MessageLoop(EventManager& events, EventQueue& queue, HANDLE wakeEvent)
{
    HANDLE handles[2] = {wakeEvent, GetStopEvent()};
    DWORD count = handles[1] ? 2 : 1;
    for (;;) {
        MSG message;
        // The message queue is emptied before each wait, because MsgWaitForMultipleObjects does
        // not wake for messages that an earlier peek has already seen.
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                return (int)message.wParam;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        DWORD woken = MsgWaitForMultipleObjects(count, handles, FALSE, INFINITE, QS_ALLINPUT);
        // The wait has already reset the event, so a signal set during the dispatch remains for
        // the next wait.
        if (woken == WAIT_OBJECT_0)
            events.DispatchQueuedEvents(&queue);
        else if (woken == WAIT_OBJECT_0 + 1)
            return 0;
        else if (woken == WAIT_FAILED)
            return -1;
    }
}
