// Assertion reports: the one failure path for programming errors. A failed check writes
// a report file to Support\ beside the program, shows it in a box and ends the process
// with exit code 3. Only the first report of a process is made; later ones wait and
// make none.
#pragma once

#include <windows.h>

// Flags of AssertFailedEx and WriteAssertReport.
enum : unsigned {
    ASSERT_NO_BOX = 1,       // report file only
    ASSERT_CRASH = 2,        // crash report: the text is the crash description
    ASSERT_RETURN = 4,       // return to the caller instead of ending the process
    ASSERT_NO_PRE_HOOK = 8,  // do not run the pre-report hook (the minidump request)
};

// Runs before each report; the crash handler installs the minidump request here.
typedef int (*AssertPreHook)(void);
// Renders the current thread's call stack into the buffer; returns the text's length.
typedef int (*AssertCallStackHook)(char* buffer, int size);

[[noreturn]] void AssertFailed(const char* expression, const char* file, int line);
[[noreturn]] void AssertFailedNoBox(const char* expression, const char* file, int line);
// Writes the report file and returns (no box, no minidump request).
int AssertLog(const char* expression, const char* file, int line, unsigned extraFlags = 0);
int AssertFailedEx(const char* expression, const char* file, int line, unsigned flags);
// Writes the report and shows the box; returns the box's result (0 without a box).
int WriteAssertReport(const char* text, const char* file, int line, unsigned flags);

// Report boxes close themselves after this many seconds (0: they wait for the user).
// A negative argument changes nothing. Returns the previous time-out in milliseconds.
int SetAssertBoxTimeout(int seconds);
void SetAssertPreHook(AssertPreHook hook);
void SetAssertCallStackHook(AssertCallStackHook hook);
AssertPreHook GetAssertPreHook();
AssertCallStackHook GetAssertCallStackHook();

// Terminal Services session id of the process token, 0 when it cannot be read; cached.
DWORD GetSessionId();

// Names the calling thread once; the name is kept, not copied. 0 when already named.
int SetThreadName(const char* name);
const char* GetThreadName();

// ZORB_ASSERT(expr): the report carries the expression text as written, e.g. "pObj".
#define ZORB_ASSERT(expr) ((expr) ? (void)0 : AssertFailed(#expr, __FILE__, __LINE__))
// ZORB_ASSERT_TEXT(expr, text): the report carries the given text.
#define ZORB_ASSERT_TEXT(expr, text) ((expr) ? (void)0 : AssertFailed((text), __FILE__, __LINE__))
