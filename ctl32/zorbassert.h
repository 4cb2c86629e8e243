// Assertion reports: the one failure path for programming errors. A failed check writes
// a report file to Support\ beside the program, shows it in a box and ends the process
// with exit code 3.
#pragma once

#include <windows.h>

// Flags of AssertFailedEx and WriteAssertReport.
enum : unsigned {
    ASSERT_NO_BOX = 1,        // report file only
    ASSERT_CRASH = 2,         // crash report: the text is the crash description
    ASSERT_RETURN = 4,        // return to the caller instead of ending the process
    ASSERT_NO_PRE_HOOK = 8,   // do not run the pre-report hook (the minidump request)
};

typedef void (*AssertPreHook)(void);
typedef int (*AssertCallStackHook)(char* buffer, int size);

[[noreturn]] void AssertFailed(const char* expression, const char* file, int line);
[[noreturn]] void AssertFailedNoBox(const char* expression, const char* file, int line);
int AssertLog(const char* expression, const char* file, int line, unsigned extraFlags = 0);
int AssertFailedEx(const char* expression, const char* file, int line, unsigned flags);
int WriteAssertReport(const char* text, const char* file, int line, unsigned flags);
int SetAssertBoxTimeout(int seconds);
void SetAssertPreHook(AssertPreHook hook);
void SetAssertCallStackHook(AssertCallStackHook hook);
DWORD GetSessionId();
int SetThreadName(const char* name);
const char* GetThreadName();

// ZORB_ASSERT(expr): the report carries the expression text as written, e.g. "pObj".
#define ZORB_ASSERT(expr) \
    ((expr) ? (void)0 : AssertFailed(#expr, __FILE__, __LINE__))
// ZORB_ASSERT_TEXT(expr, text): the report carries the given text.
#define ZORB_ASSERT_TEXT(expr, text) \
    ((expr) ? (void)0 : AssertFailed((text), __FILE__, __LINE__))
