// A service's event source: its registration under the event log's Application key, which
// names the message file that gives the entries their wording, and a holder for an open
// source handle.
#pragma once

#include <windows.h>

#include "Handles.h"

struct EventSourceTraits {
    typedef HANDLE Type;
    static Type Invalid() { return NULL; }
    static bool IsValid(Type h) { return h != NULL; }
    static bool Close(Type h) { return DeregisterEventSource(h) != FALSE; }
};
// RegisterEventSource ... DeregisterEventSource.
typedef ScopedHandle<EventSourceTraits> EventSourceHandle;

// The key below HKEY_LOCAL_MACHINE that holds a source's registration.
extern const char EVENT_SOURCE_ROOT[];   // SYSTEM\CurrentControlSet\Services\EventLog\Application

// EventMessageFile (REG_EXPAND_SZ) and TypesSupported (error, warning, information).
LONG RegisterEventSourceFile(const char* sourceName, const char* messageFile);
// A source that is not registered counts as removed.
LONG UnregisterEventSourceFile(const char* sourceName);
