// The running gateway and its Windows service as the utility reaches them: the gateway's
// control object in the Running Object Table, told to read its configuration again, and
// the service "BrixGateway", started after OK when the command line asks for it.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>

extern const char GATEWAY_SERVICE_NAME[];  // "BrixGateway"
extern const char AGENT_SERVICE_NAME[];    // "deskherald"

// True with the running gateway's control object (a reference of the caller's).
bool FindRunningGateway(IUnknown** server);
// ReloadConfig on the running gateway: S_OK, MK_E_UNAVAILABLE when none runs, or the
// failure of the call.
HRESULT ReloadRunningGateway();
// Starts the gateway's service; every failure (no rights, not installed, running) is silent.
void StartGatewayService();
// The program file of an installed service, from its configuration (the command line
// without its quotes and arguments); empty when the service is not installed.
std::string ServiceProgramPath(const char* serviceName);
