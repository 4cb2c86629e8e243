// Stopping and starting a service from a tool, waiting for it as the service reports its
// progress: the poll follows the service's wait hint, a check point that stops moving for
// longer than the hint ends the wait, and the whole wait is bounded.
#pragma once

#include <windows.h>

enum class ServiceWaitResult {
    Done,      // the service reached the state
    Failed,    // the request was refused; the error in *error
    TimedOut,  // the state was not reached within the bound, or the service stopped progressing
};

// Stops a service that runs (or is starting) and waits until it has stopped; a stopped
// service is Done at once. The handle needs SERVICE_STOP and SERVICE_QUERY_STATUS.
ServiceWaitResult StopServiceAndWait(SC_HANDLE service, DWORD limitMs, DWORD* error = nullptr);
// Starts a stopped service and waits until it runs; a running one is Done at once, one that
// stops again has Failed. The handle needs SERVICE_START and SERVICE_QUERY_STATUS.
ServiceWaitResult StartServiceAndWait(SC_HANDLE service, DWORD limitMs, DWORD* error = nullptr);
