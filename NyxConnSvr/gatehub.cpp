// The gateway's host program: a service and COM local server (see ServiceModule.h). Run
// as a plain process ("RunAsApp") it also stops on Ctrl+C or when its stop event
// "GatehubStop.<process id>" is set.
#include <windows.h>

#include <stdio.h>

#include <string>

#include "NyxConnectivityServer.h"
#include "ServiceModule.h"
#include "gatehub_idl.h"

namespace {

const UINT kServiceNameId = 12020;

const ComClassEntry kClasses[] = {
    {&CLSID_NyxConnectivityServer, ComCreateObject<CNyxConnectivityServer>},
    {nullptr, nullptr},
};

HANDLE s_stop_event = NULL;

BOOL WINAPI OnConsoleControl(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        SetEvent(s_stop_event);
        return TRUE;
    default:
        // Log-off and shutdown are the system's to handle (a service outlives a log-off).
        return FALSE;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += std::string(i > 1 ? " " : "") + argv[i];

    CServiceModule& module = ServiceModule();
    module.Init(kClasses, GetModuleHandleA(NULL), kServiceNameId, LIBID_NYXCONNSVRLib);

    char name[64];
    snprintf(name, sizeof name, "GatehubStop.%lu", (unsigned long)GetCurrentProcessId());
    s_stop_event = CreateEventA(NULL, TRUE, FALSE, name);
    module.SetStopEvent(s_stop_event);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    int exitCode = module.WinMain(commandLine.c_str());

    module.SetStopEvent(NULL);
    module.Term();
    if (s_stop_event)
        CloseHandle(s_stop_event);
    return exitCode;
}
