// Call stacks, crash descriptions and minidumps, through the debug-help library loaded at
// run time; and the crash handler that every program linking the assertion report gets:
// it installs itself before main or WinMain runs, so that each assertion report carries a
// call stack and is preceded by a minidump written by the "MiniDump" thread.
#pragma once

#include <windows.h>
#include <dbghelp.h>

// The current thread's call stack as text, one line per frame, leaving out this function's
// own frame and the given number of frames above it. Returns the text's length.
int CallStackText(char* buffer, int size, int skip);
// The current call stack to the debugger output, or as one trace line.
void DebugPrintCallStack();
void TraceCallStack();

// Crash text for a thread context: registers, code bytes at the fault, call stack.
int DescribeException(char* buffer, int size, const CONTEXT* context);

enum : int {
    MINIDUMP_FAILED = 0,
    MINIDUMP_WRITTEN = 1,
    MINIDUMP_SKIPPED = 2
};
// Writes a minidump of this process. Without pointers the dump carries a breakpoint record
// of the calling thread; without a time, now names the file; without a file it is made in
// Support\. Skipped within a second of the previous dump.
int WriteMiniDump(EXCEPTION_POINTERS* pointers, const SYSTEMTIME* time, HANDLE file);
void SetMiniDumpType(MINIDUMP_TYPE type);

// The pre-report hook: has the "MiniDump" thread write a dump, or writes one itself when
// this process has no dump thread.
int RequestMiniDump();
// Start-up step: hooks, this process's dump-request event "<program>.dmp.<n>" and the
// dump thread. Runs from a static initialiser; calling it again does nothing.
void CrashHandlerInstall();
// The unhandled-exception filter: minidump on the faulting thread, then a crash report.
LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers);

// The console's variant of the filter: the same minidump, but its own crash report beside
// the program, written and shown up to three times while Ctrl is held.
LONG WINAPI ConsoleCrashExceptionFilter(EXCEPTION_POINTERS* pointers);
// The console's report for one crash text; returns the box's result.
int WriteConsoleCrashReport(const char* crashText, DWORD lastError);
