// Bringing a service back after its process crashed: a restarter process, started by the
// crashed service's own exception filter, waits for the service to stop, stops it when it
// still runs, and starts it again.
#pragma once

#include <windows.h>

struct ServiceRestartTiming {
    DWORD stepMs = 1000;  // one poll of the service's state
    int maxSteps = 30;    // polls before each wait gives up
    DWORD pauseAfterStopMs = 200;
};

// Waits for the stop (the crashed process ends by itself), stops a service that runs
// again, then starts it and waits until it runs. A service whose process has ended counts
// as stopped. False without the service control
// manager or the service, or when the service does not run at the end.
bool RestartStoppedService(const char* serviceName, const ServiceRestartTiming& timing = ServiceRestartTiming());

// Starts a program as a normal-priority process that inherits no handles and closes the
// handles of its process and thread at once; a crashing process uses it to start its
// restarter. False when the program did not start.
bool StartDetachedProgram(const char* commandLine);
