// The gateway's numbered events: each id has its text in the gateway's event table, and
// the arguments fill that text in the order it names them. Every event is a trace line and
// a line of the gateway log (GatewayLog.h): the start banner (3) as message-file entry
// 11002, every other event as entry 1008.
#pragma once

#include <windows.h>

#include <stdarg.h>

#include <string>

void ReportGatewayEvent(DWORD eventId, ...);

// The event's format text; null for an id the table does not hold.
const char* GetGatewayEventFormat(DWORD eventId);

// The event's whole text with the arguments filled in whole ("Event %lu" for an unknown
// id). Control characters in text arguments become '.', so that texts from peers cannot
// forge log or trace lines; the event's own text keeps its line breaks.
std::string FormatGatewayEvent(DWORD eventId, va_list args);

// Copies text into buffer with every control character replaced by '.', so that texts
// from peers cannot forge trace lines; returns buffer.
char* MakeTraceSafe(const char* text, char* buffer, size_t size);
