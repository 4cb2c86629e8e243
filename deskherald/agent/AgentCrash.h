// The service's own unhandled-exception filter: it starts the restarter
// ("deskherald.exe /RestartService" from the program's folder), writes the minidump and
// the crash report (no box: nobody sits at a service) and ends the process with exit
// code 9.
#pragma once

#include <windows.h>

#include <string>

const UINT AGENT_CRASH_EXIT_CODE = 9;

void InstallAgentCrashFilter(const std::string& programFolder);
LONG WINAPI TopLevelExceptionFilter(EXCEPTION_POINTERS* pointers);
