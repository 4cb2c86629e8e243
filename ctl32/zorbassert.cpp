#include "zorbassert.h"

#include "ScopedHandle.h"
#include "crashbox.h"
#include "crashfiles.h"
#include "crashtext.h"

#include <cstdio>
#include <cstring>

using namespace zorbcrash;

// Defined beside the crash handler's start-up code. Reading it here makes every program
// that can assert link that code, so its static initialiser installs the minidump hooks.
extern const int g_nCrashHandlerLinked;

// Keeps the calling frame on the stack: the call before it cannot become a jump, so the
// call-stack hook's frame count holds.
#define ZORB_KEEP_FRAME() __asm__ __volatile__("" ::: "memory")

namespace {

AssertPreHook g_pfnPreHook;
AssertCallStackHook g_pfnCallStackHook;
volatile LONG g_nReportState;  // 1 once the first report has started

const DWORD kSecondReportWaitMs = 15000;

// The source file's name: after its last backslash, else after its last "/".
const char* SourceName(const char* file)
{
    if (!file)
        return "?";
    const char* slash = strrchr(file, '\\');
    if (!slash)
        slash = strrchr(file, '/');
    return slash ? slash + 1 : file;
}

}  // namespace

void SetAssertPreHook(AssertPreHook hook)
{
    g_pfnPreHook = hook;
}
void SetAssertCallStackHook(AssertCallStackHook hook)
{
    g_pfnCallStackHook = hook;
}
AssertPreHook GetAssertPreHook()
{
    return g_pfnPreHook;
}
AssertCallStackHook GetAssertCallStackHook()
{
    return g_pfnCallStackHook;
}

// The call-stack hook counts the frames between itself and the caller of AssertFailed, so
// the report functions are kept out of line.
__attribute__((noinline)) int WriteAssertReport(const char* text, const char* file, int line, unsigned flags)
{
    DWORD entryTick = GetTickCount();
    DWORD lastError = GetLastError();
    const char* source = SourceName(file);
    if (!text)
        text = "";

    if (InterlockedCompareExchange(&g_nReportState, 1, 0) != 0) {
        // A report has been made in this process: keep the thread's windows alive a while.
        DispatchMessagesUntil(entryTick, kSecondReportWaitMs);
        return 0;
    }

    const char* threadName = GetThreadName();
    char threadText[128];
    snprintf(threadText, sizeof threadText, ", tid=%lx%s%s", (unsigned long)GetCurrentThreadId(),
             threadName ? ", thread=" : "", threadName ? threadName : "");
    char debugLine[160];
    snprintf(debugLine, sizeof debugLine, "Assert%s\n", threadText);
    OutputDebugStringA(debugLine);

    char errorText[64] = "";
    if (lastError != 0)
        snprintf(errorText, sizeof errorText, ", error code %lu (x%lx)", (unsigned long)lastError,
                 (unsigned long)lastError);

    bool crash = (flags & ASSERT_CRASH) != 0;
    const char* expression = crash ? "Unhandled Exception (GPF)\n\n" : text;
    static char s_reportText[4096];
    snprintf(s_reportText, sizeof s_reportText, "File %s, line %d%s%s\n\nBuild: %s (%.17s)\n\nExpression: %s", source,
             line, errorText, threadText, GetBuildVersion(), GetBuildStamp(), expression);

    static char s_boxText[2048];
    snprintf(s_boxText, sizeof s_boxText, "%s", s_reportText);

    char programFile[MAX_PATH];
    GetProgramFileName(programFile, sizeof programFile);
    char reportName[MAX_PATH];
    MakeReportFileName(programFile, GetSessionId(), reportName, sizeof reportName);
    char reportPath[MAX_PATH];
    KernelHandle report(OpenSupportReport(reportName, reportPath, sizeof reportPath));
    bool copied = report.IsValid();
    if (copied) {
        static char s_entry[16384];
        FormatReportDateLine(s_entry, sizeof s_entry, true);
        AppendText(s_entry, sizeof s_entry, s_reportText);
        if (crash)
            AppendText(s_entry, sizeof s_entry, text);
        AppendText(s_entry, sizeof s_entry, "\n");
        if (!crash && g_pfnCallStackHook) {
            static char s_callStack[4096];
            s_callStack[0] = '\0';
            g_pfnCallStackHook(s_callStack, sizeof s_callStack);
            AppendText(s_entry, sizeof s_entry, "\nCallstack:\n");
            AppendText(s_entry, sizeof s_entry, s_callStack);
            AppendBoxCallStack(s_boxText, sizeof s_boxText, s_callStack);
            AppendText(s_boxText, sizeof s_boxText, "\n\nDetails in file:\n");
            AppendText(s_boxText, sizeof s_boxText, reportPath);
        }
        AppendText(s_entry, sizeof s_entry, "\n\n");
        AppendReportEntry(report, s_entry);
        report.Close();
    }

    if (flags & ASSERT_NO_BOX)
        return 0;
    if (crash)
        AppendText(s_boxText, sizeof s_boxText, text);
    char caption[MAX_PATH + 64];
    MakeReportBoxCaption(crash, copied ? reportName : nullptr, caption, sizeof caption);
    return ShowReportBox(s_boxText, caption);
}

__attribute__((noinline)) int AssertFailedEx(const char* expression, const char* file, int line, unsigned flags)
{
    (void)*static_cast<const volatile int*>(&g_nCrashHandlerLinked);
    if (!(flags & ASSERT_NO_PRE_HOOK) && g_pfnPreHook) {
        DWORD lastError = GetLastError();
        g_pfnPreHook();
        SetLastError(lastError);
    }
    int result = WriteAssertReport(expression, file, line, flags);
    ZORB_KEEP_FRAME();
    if (flags & ASSERT_RETURN)
        return result;
    ExitProcess(3);
}

__attribute__((noinline)) void AssertFailed(const char* expression, const char* file, int line)
{
    AssertFailedEx(expression, file, line, 0);
    ExitProcess(3);
}

__attribute__((noinline)) void AssertFailedNoBox(const char* expression, const char* file, int line)
{
    AssertFailedEx(expression, file, line, ASSERT_NO_BOX);
    ExitProcess(3);
}

__attribute__((noinline)) int AssertLog(const char* expression, const char* file, int line, unsigned extraFlags)
{
    int result =
        AssertFailedEx(expression, file, line, ASSERT_NO_BOX | ASSERT_RETURN | ASSERT_NO_PRE_HOOK | extraFlags);
    ZORB_KEEP_FRAME();
    return result;
}
