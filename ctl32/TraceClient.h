// Trace client: hands printf-style trace lines to the trace module ZORBTRACE, loaded by
// name at run time. Without the module every call does nothing and returns its default.
// Trace lines carry their own line ends.
#pragma once

#include <cstdarg>

// The program's configuration-item callback: writes the item's text into the buffer and
// returns the text's length plus one (0 or negative when the item is unknown).
typedef int (*TraceConfigItemCallback)(void* arg, const char* item, char* buffer, int size);

void TraceClientLoad(TraceConfigItemCallback callback, void* arg);
void TraceClientUnload();
int TraceClientBind();
void TraceSetModuleName(const char* name);
void TracePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TracePrintfNoTimeStamp(const char* format, ...) __attribute__((format(printf, 1, 2)));
int TraceGetConfigItem(const char* item, char* buffer, int size);
int TraceGetConfigInt(const char* item, int defaultValue);
void TraceClientClose();
void TraceExclusive();
void TraceUnexclusive();

// The library the client loads and binds by name: "ZORBTRACE" unless a test names
// another build of the module before the first load.
void TraceClientSetModuleLibrary(const char* name);

// The trace module's interface, as the client binds it by name. A trace module (ours, or
// a program that exports the same names) implements exactly these.
extern "C" {
typedef void (*ZorbTraceLoadFn)(TraceConfigItemCallback callback, void* arg);
typedef void (*ZorbTraceUnloadFn)(void);
typedef int (*ZorbTraceGetConfigItemFn)(const char* item, char* buffer, int size);
typedef int (*ZorbTraceGetConfigIntFn)(const char* item, int defaultValue);
typedef void (*vRealZorbTraceFn)(int timeStamp, const char* format, va_list args);
typedef void (*ZorbTraceCloseFn)(void);
typedef int (*ZorbTraceReadConfigItemFromFileFn)(const char* file, const char* item, char* buffer, int size);
typedef void (*ZorbTraceExclusiveFn)(void);
typedef void (*ZorbTraceUnexclusiveFn)(void);
typedef void (*ZorbTraceSetModuleNameFn)(const char* name);
}
