// Child of the crash tests: crash_child <filter|console> <box output file>
// Installs the crash filter (or the console's variant), names its thread "CrashMain" and
// writes through a null pointer. The box's caption and text go to the file; boxes close
// after two seconds. Exit code 7 when the filter let the system's handling follow.
#include "ChildMain.h"
#include "ReportBoxWatch.h"
#include "zorbassert.h"
#include "zorbcallstack.h"

namespace {

bool g_bConsole;

LONG WINAPI ChildFilter(EXCEPTION_POINTERS* pointers)
{
    LONG result = g_bConsole ? ConsoleCrashExceptionFilter(pointers) : CrashExceptionFilter(pointers);
    ExitProcess(result == EXCEPTION_CONTINUE_SEARCH ? 7 : 8);
}

__attribute__((noinline)) void CrashChildNow(volatile int* target)
{
    *target = 1;
    __asm__ __volatile__("" ::: "memory");
}

int Crash(int argc, char** argv)
{
    if (argc < 1)
        return 2;
    SetThreadName("CrashMain");
    SetAssertBoxTimeout(2);
    reportbox::StartWatching(argv[0]);
    SetUnhandledExceptionFilter(ChildFilter);
    SetLastError(0);
    CrashChildNow(nullptr);
    return 2;
}

int CrashInConsole(int argc, char** argv)
{
    g_bConsole = true;
    return Crash(argc, argv);
}

const ChildScenario kScenarios[] = {
    {"filter", Crash},
    {"console", CrashInConsole},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
