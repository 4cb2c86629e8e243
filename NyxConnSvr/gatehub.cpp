// The gateway host run as a plain process ("RunAsApp", or no switch): starts the gateway
// and runs until Ctrl+C or until its stop event "GatehubStop.<process id>" is set.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "Config.h"
#include "GatewayFacade.h"
#include "GatewayLog.h"
#include "zorbassert.h"

static HANDLE s_stop_event = NULL;

static BOOL WINAPI OnConsoleControl(DWORD type)
{
    SetEvent(s_stop_event);
    return TRUE;
}

static bool IsRunAsAppSwitch(const char* arg)
{
    if (*arg == '/' || *arg == '-')
        ++arg;
    return lstrcmpiA(arg, "RunAsApp") == 0;
}

int main(int argc, char** argv)
{
    SetThreadName("GW32");
    for (int i = 1; i < argc; ++i) {
        if (!IsRunAsAppSwitch(argv[i])) {
            fprintf(stderr, "gatehub: unknown switch %s\n", argv[i]);
            return 2;
        }
    }
    char name[64];
    snprintf(name, sizeof name, "GatehubStop.%lu", (unsigned long)GetCurrentProcessId());
    s_stop_event = CreateEventA(NULL, TRUE, FALSE, name);
    if (!s_stop_event)
        return 1;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    // Numbered events go to the gateway log (GW001.log ...) once it has its settings.
    GatewayLog log;
    ConfigStore logSettings(NULL, CFG_FORCE_HKLM, "Gateway");
    logSettings.SelectConfig("Standard", false, true, false);
    log.SetConfigStore(&logSettings);
    SetGatewayLog(&log);

    bool started = GatewayStart();
    if (started)
        WaitForSingleObject(s_stop_event, INFINITE);
    GatewayStop();
    SetGatewayLog(NULL);
    CloseHandle(s_stop_event);
    return started ? 0 : 1;
}
