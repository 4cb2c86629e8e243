// The trace writer that the agent program exports under the trace module's names (see
// deskherald.def): numbered lines with times and the thread, written to a trace file
// and/or the debugger output as the loader's configuration callback says. Automatic file
// names are "<base>_<yyyy>-<mm>-<dd>-<n>.trc" in Support\ beside the program, rotated by
// TraceSize; an explicit TraceFileName is appended to and never rotated.
#pragma once

#include <windows.h>

#include <stdarg.h>

#include "TraceClient.h"

extern "C" {
void ZorbTraceLoad(TraceConfigItemCallback callback, void* context);
void ZorbTraceUnload(void);
void ZorbTraceSetModuleName(const char* name);
int ZorbTraceGetConfigItem(const char* item, char* buffer, int size);
int ZorbTraceGetConfigInt(const char* item, int defaultValue);
void ZorbTraceClose(void);
void ZorbTraceExclusive(void);
void ZorbTraceUnexclusive(void);
void ZorbTrace(const char* format, ...);
void ZorbTraceNoTimeStamp(const char* format, ...);
void vZorbTrace(const char* format, va_list args);
void vZorbTraceNoTimeStamp(const char* format, va_list args);
void vRealZorbTrace(int timeStamp, const char* format, va_list args);
}

// Where lines for the debugger go (OutputDebugStringA unless a test catches them).
typedef void(WINAPI* TraceDebugOutput)(const char* line);
void SetTraceDebugOutput(TraceDebugOutput output);
