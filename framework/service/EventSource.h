// A service's event source: its registration under the event log's Application key, which
// names the message file that gives the entries their wording. An open source is held by
// EventSourceHandle (ScopedHandle.h).
#pragma once

#include <windows.h>

// The key below HKEY_LOCAL_MACHINE that holds a source's registration.
extern const char EVENT_SOURCE_ROOT[];  // SYSTEM\CurrentControlSet\Services\EventLog\Application

// EventMessageFile (REG_EXPAND_SZ) and TypesSupported (by default error, warning and
// information).
LONG RegisterEventSourceFile(const char* sourceName, const char* messageFile,
                             DWORD typesSupported = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE |
                                                    EVENTLOG_INFORMATION_TYPE);
// A source that is not registered counts as removed.
LONG UnregisterEventSourceFile(const char* sourceName);
