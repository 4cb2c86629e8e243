// The run that both unhandled-exception filters share (CrashExceptionFilter and the
// console's ConsoleCrashExceptionFilter); they differ only in the report they write.
#pragma once

#include <windows.h>

namespace zorbcrash {

// Writes one report of the crash text; lastError is the thread's error code at the fault.
typedef void (*CrashReportWriter)(const char* crashText, DWORD lastError);

// "Exception caught" to the debugger and a minidump written on the faulting thread; then the
// fault described, to the debugger and to writeReport, once, and again (three times at the
// most) while Ctrl is held. Returns EXCEPTION_CONTINUE_SEARCH.
LONG FilterCrash(EXCEPTION_POINTERS* pointers, CrashReportWriter writeReport);

}  // namespace zorbcrash
