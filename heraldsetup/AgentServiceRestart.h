// Restarting the agent service after its settings changed: stopped when it runs, then
// started, each wait bounded.
#pragma once

#include <windows.h>

#include <string>

const char AGENT_SERVICE_NAME[] = "deskherald";
// How long the tool waits for the service to stop, and then to run.
const DWORD AGENT_RESTART_WAIT_MS = 30000;

// The system's text for the error without its final full stop and line end; "error <n>"
// when the system has none.
std::string SystemErrorClause(DWORD error);

// Empty when the service runs again; else why not, as one clause of the tool's message.
// The handle needs SERVICE_STOP, SERVICE_START and SERVICE_QUERY_STATUS.
std::string RestartAgentService(SC_HANDLE service, DWORD waitMs = AGENT_RESTART_WAIT_MS);
