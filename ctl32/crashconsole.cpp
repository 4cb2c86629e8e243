// The console's older crash handling: the minidump of the shared filter, then a report of
// its own beside the program (no Support\ folder, no session id), written and shown for
// each of up to three calls while Ctrl is held.
#include "zorbcallstack.h"

#include "ScopedHandle.h"
#include "crashbox.h"
#include "crashfiles.h"
#include "crashfilter.h"
#include "crashtext.h"
#include "zorbassert.h"

#include <cstdio>
#include <cstring>

using namespace zorbcrash;

namespace {

// The program's full path with its extension replaced by ".err".
void ConsoleReportPath(char* path, size_t size)
{
    GetProgramFileName(path, size);
    char* name = const_cast<char*>(PathFileName(path));
    if (char* dot = strrchr(name, '.'))
        *dot = '\0';
    AppendText(path, size, ".err");
}

HANDLE OpenConsoleReport(char* path, size_t size)
{
    ConsoleReportPath(path, size);
    HANDLE report = OpenReportForAppend(path);
    if (report != INVALID_HANDLE_VALUE)
        return report;
    char name[MAX_PATH];
    snprintf(name, sizeof name, "%s", PathFileName(path));
    DWORD len = GetTempPathA((DWORD)size, path);
    if (len == 0 || len >= size)
        return INVALID_HANDLE_VALUE;
    AppendText(path, size, name);
    return OpenReportForAppend(path);
}

}  // namespace

int WriteConsoleCrashReport(const char* crashText, DWORD lastError)
{
    char errorText[64] = "";
    if (lastError != 0)
        snprintf(errorText, sizeof errorText, ", GetLastError= %lu (%lx)", (unsigned long)lastError,
                 (unsigned long)lastError);
    const char* threadName = GetThreadName();
    char threadText[96] = "";
    if (threadName)
        snprintf(threadText, sizeof threadText, ", thread=%s", threadName);
    char header[192];
    snprintf(header, sizeof header, "Unhandled Exception (GPF)%s%s\n\n", errorText, threadText);

    char path[MAX_PATH];
    KernelHandle report(OpenConsoleReport(path, sizeof path));
    bool copied = report.IsValid();
    if (copied) {
        static char s_entry[8192];
        FormatReportDateLine(s_entry, sizeof s_entry, false);
        AppendText(s_entry, sizeof s_entry, header);
        AppendText(s_entry, sizeof s_entry, crashText);
        AppendText(s_entry, sizeof s_entry, "\n\n\n");
        AppendReportEntry(report, s_entry);
        report.Close();
    }

    static char s_boxText[2048];
    snprintf(s_boxText, sizeof s_boxText, "%s%s", header, crashText);
    char caption[MAX_PATH + 64];
    MakeReportBoxCaption(true, copied ? PathFileName(path) : nullptr, caption, sizeof caption);
    return ShowReportBox(s_boxText, caption);
}

LONG WINAPI ConsoleCrashExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    return FilterCrash(pointers,
                       [](const char* crashText, DWORD lastError) { WriteConsoleCrashReport(crashText, lastError); });
}
