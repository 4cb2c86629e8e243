// The crash handler's start-up: installed before main or WinMain runs in every program
// that links the assertion report (which reads g_nCrashHandlerLinked to pull this in).
#include "zorbcallstack.h"

#include "ScopedHandle.h"
#include "SharedSecurity.h"
#include "crashfiles.h"
#include "crashfilter.h"
#include "crashtext.h"
#include "zorbassert.h"

#include <cstdio>
#include <cstring>

using namespace zorbcrash;

extern const int g_nCrashHandlerLinked = 1;

namespace {

HANDLE g_hProgramEvent;  // "<program>.dmp.0": this process is the program's first
HANDLE g_hDumpRequest;   // "<program>.dmp.<n>": set by anyone who wants a dump of us
HANDLE g_hDumpDone;
HANDLE g_hDumpThread;
LONG g_nInstalled;

const int kMaxRequestEvents = 100;
const DWORD kDumpWaitMs = 2000;

// The call-stack hook of the assertion report: leaves out the report's own frames (the
// hook, WriteAssertReport, AssertFailedEx, AssertFailed) so the stack starts at the caller.
__attribute__((noinline)) int AssertCallStack(char* buffer, int size)
{
    int length = CallStackText(buffer, size, 4);
    __asm__ __volatile__("" ::: "memory");  // keep this frame: the skip counts on it
    return length;
}

DWORD WINAPI MiniDumpThread(void*)
{
    SetThreadName("MiniDump");
    while (WaitForSingleObject(g_hDumpRequest, INFINITE) == WAIT_OBJECT_0) {
        ResetEvent(g_hDumpDone);
        WriteMiniDump(nullptr, nullptr, nullptr);
        SetEvent(g_hDumpDone);
    }
    WriteMiniDump(nullptr, nullptr, nullptr);  // no request event could be made
    return 0;
}

// The program's file name in lower case, without folder, cut at its first ".".
void ProgramEventBase(char* base, size_t size)
{
    char path[MAX_PATH];
    GetProgramFileName(path, sizeof path);
    CharLowerBuffA(path, (DWORD)strlen(path));
    const char* slash = strrchr(path, '\\');
    snprintf(base, size, "%s", slash ? slash + 1 : "?????????");
    if (char* dot = strchr(base, '.'))
        *dot = '\0';
}

// The first of "<base>.dmp.1" to "<base>.dmp.100" that does not exist yet.
HANDLE CreateDumpRequestEvent(const char* base)
{
    for (int n = 1; n <= kMaxRequestEvents; ++n) {
        char name[MAX_PATH + 16];
        snprintf(name, sizeof name, "%s.dmp.%d", base, n);
        KernelHandle event(CreateEventA(SharedObjectSecurity(), FALSE, FALSE, name));
        if (event.IsValid() && GetLastError() != ERROR_ALREADY_EXISTS)
            return event.Detach();
    }
    return nullptr;
}

void InstallHandler()
{
    SetAssertPreHook(RequestMiniDump);
    SetAssertCallStackHook(AssertCallStack);

    char base[MAX_PATH];
    ProgramEventBase(base, sizeof base);
    char name[MAX_PATH + 16];
    snprintf(name, sizeof name, "%s.dmp.0", base);
    // Only the program's first process has a dump thread; the others write their own dumps.
    g_hProgramEvent = CreateEventA(SharedObjectSecurity(), FALSE, FALSE, name);
    if (!g_hProgramEvent)
        return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(g_hProgramEvent);
        g_hProgramEvent = nullptr;
        return;
    }
    g_hDumpRequest = CreateDumpRequestEvent(base);
    g_hDumpDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_hDumpThread = CreateThread(nullptr, 8192, MiniDumpThread, nullptr, 0, nullptr);
    if (g_hDumpThread)
        SetThreadPriority(g_hDumpThread, THREAD_PRIORITY_HIGHEST);
}

struct CrashHandlerStartup {
    CrashHandlerStartup() { CrashHandlerInstall(); }
} g_startup;

}  // namespace

void CrashHandlerInstall()
{
    if (InterlockedExchange(&g_nInstalled, 1))
        return;
    DWORD lastError = GetLastError();  // start-up must not leave its own errors behind
    InstallHandler();
    SetLastError(lastError);
}

int RequestMiniDump()
{
    if (!g_hDumpRequest || !g_hDumpDone || !g_hDumpThread) {
        WriteMiniDump(nullptr, nullptr, nullptr);
        return 1;
    }
    ResetEvent(g_hDumpDone);
    SetEvent(g_hDumpRequest);
    WaitForSingleObject(g_hDumpDone, kDumpWaitMs);
    return 1;
}

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    return FilterCrash(pointers, [](const char* crashText, DWORD lastError) {
        SetLastError(lastError);  // the report names the error the thread had at the fault
        WriteAssertReport(crashText, "?", 0, ASSERT_CRASH);
    });
}
