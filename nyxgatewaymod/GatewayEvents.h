// The gateway's numbered events. For now every event is a trace line; the gateway log
// replaces this sink without changing the callers.
#pragma once

#include <windows.h>

void ReportGatewayEvent(DWORD eventId, const char* format = nullptr, ...)
    __attribute__((format(printf, 2, 3)));

// Copies text into buffer with every control character replaced by '.', so that texts
// from peers cannot forge trace lines; returns buffer.
char* MakeTraceSafe(const char* text, char* buffer, size_t size);
