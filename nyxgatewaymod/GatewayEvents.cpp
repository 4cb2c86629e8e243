#include "GatewayEvents.h"

#include <stdarg.h>
#include <stdio.h>

#include "TraceClient.h"

void ReportGatewayEvent(DWORD eventId, const char* format, ...)
{
    char text[512] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    TracePrintf("Gateway event %lu: %s\n", (unsigned long)eventId, text);
}

char* MakeTraceSafe(const char* text, char* buffer, size_t size)
{
    if (size == 0)
        return buffer;
    size_t i = 0;
    for (; text && text[i] && i + 1 < size; ++i) {
        unsigned char c = (unsigned char)text[i];
        buffer[i] = (c < 0x20 || c == 0x7f) ? '.' : (char)c;
    }
    buffer[i] = '\0';
    return buffer;
}
