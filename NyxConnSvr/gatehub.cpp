// The gateway's host program: a service and COM local server (see GatehubModule.h). Run
// as a plain process ("RunAsApp") it also stops on Ctrl+C or when its stop event
// "GatehubStop.<process id>" is set.
#include <windows.h>

#include <stdio.h>

#include <string>

#include "GatehubModule.h"
#include "Handles.h"
#include "NyxConnectivityServer.h"
#include "gatehub_idl.h"

namespace {

const ComClassEntry kClasses[] = {
    {&CLSID_NyxConnectivityServer, ComCreateObject<CNyxConnectivityServer>},
    {nullptr, nullptr},
};

// The process's one module.
CGatehubModule s_module;

BOOL WINAPI OnConsoleControl(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        SetEvent(s_module.GetStopEvent());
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

    s_module.Init(kClasses, GetModuleHandleA(NULL), LIBID_NYXCONNSVRLib);

    char name[64];
    snprintf(name, sizeof name, "GatehubStop.%lu", (unsigned long)GetCurrentProcessId());
    KernelHandle stopEvent(CreateEventA(NULL, TRUE, FALSE, name));
    s_module.SetStopEvent(stopEvent);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    int exitCode = s_module.WinMain(commandLine.c_str());

    s_module.SetStopEvent(NULL);
    s_module.Term();
    return exitCode;
}
