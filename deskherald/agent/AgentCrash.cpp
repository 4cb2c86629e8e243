/*
 * Prepares the restart command and registers the filter at start-up; on a crash the filter
 * launches that command first, so a failure in the later dump or report cannot prevent the
 * restart.
 */
#include "AgentCrash.h"

#include <stdio.h>

#include "ServiceRestart.h"
#include "zorbassert.h"
#include "zorbcallstack.h"

namespace {

// Made before any crash: the filter allocates nothing.
char s_restartCommand[MAX_PATH + 32];
// Static, because little stack may be left after a stack overflow.
char s_crashText[4096];

}  // namespace

void InstallAgentCrashFilter(const std::string& programFolder)
{
    // The folder must end in a separator: "C:\App\" gives "C:\App\deskherald.exe" in quotes, which
    // keep a path with spaces together.
    snprintf(s_restartCommand, sizeof s_restartCommand, "\"%sdeskherald.exe\" /RestartService", programFolder.c_str());
    SetUnhandledExceptionFilter(TopLevelExceptionFilter);
}

LONG WINAPI TopLevelExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    OutputDebugStringA("larkspurclient - ### unhandled exception ###\n");
    // A restarter that does not start changes nothing else.
    if (s_restartCommand[0])
        StartDetachedProgram(s_restartCommand);
    WriteMiniDump(pointers, nullptr, nullptr);
    DescribeException(s_crashText, sizeof s_crashText, pointers->ContextRecord);
    WriteAssertReport(s_crashText, "?", 0, ASSERT_CRASH | ASSERT_NO_BOX);
    TerminateProcess(GetCurrentProcess(), AGENT_CRASH_EXIT_CODE);
    return EXCEPTION_EXECUTE_HANDLER;
}
