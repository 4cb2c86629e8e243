// Trace client: hands printf-style trace lines to the trace module ZORBTRACE, loaded by
// name at run time. Without the module every call does nothing and returns its default.
// Trace lines carry their own line ends.
#pragma once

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
