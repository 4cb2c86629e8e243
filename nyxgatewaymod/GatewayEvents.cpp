/*
 * Turns a numbered event and its variable arguments into one finished text and sends that to the
 * trace and to the gateway log. ReportGatewayEvent collects the arguments, FormatGatewayEvent
 * walks the format found in the table, and AppendConversion takes the argument for one conversion
 * at a time. Nothing checks the arguments against the format, so a caller's types have to match
 * the table. The table is constant and each text grows in a local string, so formatting shares no
 * state between threads.
 */
#include "GatewayEvents.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "GatewayLog.h"
#include "TextSanitize.h"
#include "TraceClient.h"

// Editing a conversion in a format changes the type AppendConversion reads from the argument list,
// so the ReportGatewayEvent calls with that id have to change along with it.
struct GatewayEventText {
    DWORD id;
    const char* format;
};

// clang-format off
static const GatewayEventText EVENT_TEXTS[] = {
    {3, "%s %s, running on %s %d.%d %s (build %d), platform %d"},
    {1001, "Reloading gateway keys"},
    {1002, "Client %s connected"},
    {1003, "Client %s disconnected"},
    {1004, "Control %s (user=%s) connected to %s"},
    {1005, "Control %s disconnected from %s"},
    {1007, "Failed to start gateway"},
    {1008, "Gateway stopped"},
    {1010, "Failed to bind to listening port for %s"},
    {1011, "Security check failed for client %s (%s). Terminating connection from %s"},
    {1012, "Security check failed for control browse. Terminating connection from %s"},
    {1013, "Security check failed for control %s. Rejecting connection request to client %s from %s."},
    {1014, "Client/Control security check failed for control %s. Rejecting connection request to client %s (mac=%s) from %s. (user=%s)\nMy target client info: name=%s ip=%s mac=%s"},
    {1015, "Listening on %s"},
    {1016, "Reloading configuration"},
    {1020, "Security check failed for control %s. Rejecting request"},
    {1021, "Client/Control security check failed for control %s. Rejecting request"},
    {1022, "ERROR: Bad NC_DATA message received from %s for %s (nc_data=NULL). NC_SEQNO=%u, NC_CRC=%u, NC_LEN=%d. Terminating session!"},
    {1023, "Failed to open connection log (%d)"},
    {1024, "Using transport protocol version %s"},
    {1025, "Listen interfaces have changed. All current connections and sessions will be terminated"},
    {1026, "Invalid listen interface specified: %s"},
    {1027, "User validation failed for control browse. Terminating connection from %s. (user: %s)"},
    {1028, "User validation failed for control %s. Rejecting connection request to client %s from %s. (user: %s)"},
    {1029, "Activating gateway (code: %u)"},
    {1030, "Deactivating gateway (code: %u)"},
    {1031, "This gateway will perform as a backup (secondary) to the primary gateway at %s."},
    {1032, "Unsupported APPTYPE (0x%x) for client %s (%s). Terminating connection from %s"},
    {1033, "Agent %s [dept: %s] connected"},
    {1034, "Agent %s [dept: %s] disconnected"},
    {1036, "Failed to open database [reason: %s] [file: %s]"},
    {1037, "sqlite3.dll missing!!!"},
    {1038, "Security check failed. Terminating connection from %s"},
    {1039, "Operator '%s' validation FAILED [%s]"},
    {1040, "Notification scheduler NOT READY!!!"},
    {1041, "Operator '%s' validated [source: %s]"},
    {1042, "Invalid arguments supplied for database query [%s]"},
};
// clang-format on

const char* GetGatewayEventFormat(DWORD eventId)
{
    for (const GatewayEventText& entry : EVENT_TEXTS)
        if (entry.id == eventId)
            return entry.format;
    return NULL;
}

// Appends the conversion of one value, as long as it comes out.
template <typename Value> static void AppendFormatted(std::string& out, const std::string& spec, Value value)
{
    // The first pass only measures: "%5d" with 42 gives 5. Zero, as for an empty text under "%s",
    // or a negative result appends nothing.
    int length = snprintf(NULL, 0, spec.c_str(), value);
    if (length <= 0)
        return;
    size_t at = out.size();
    // The extra byte takes the zero that snprintf writes; the last resize cuts it off again. With
    // "ab" in out and the value 123, the size goes from 2 to 6 and then to 5.
    out.resize(at + (size_t)length + 1);
    snprintf(&out[at], (size_t)length + 1, spec.c_str(), value);
    out.resize(at + (size_t)length);
}

// Appends one conversion (spec is its text, e.g. "%lu") of the next argument; text
// arguments are made safe first. Handles s, c, d, i, u, x, X, o and p with flags, width,
// precision and the h and l sizes, which covers every text of the event table.
static void AppendConversion(std::string& out, const std::string& spec, char conversion, int longs, va_list* args)
{
    switch (conversion) {
    case 's': {
        const char* text = va_arg(*args, const char*);
        // The cleaned temporary lives until the end of this whole statement, so its c_str() stays
        // valid during the call. A null pointer is logged as "(null)".
        AppendFormatted(out, spec, text ? ReplaceControlCharacters(text).c_str() : "(null)");
        break;
    }
    case 'c': {
        // A char passed through "..." arrives promoted to int, so it has to be read as one.
        int c = va_arg(*args, int);
        AppendFormatted(out, spec, ((unsigned char)c < 0x20 || c == 0x7f) ? '.' : c);
        break;
    }
    case 'd':
    case 'i':
        // A short is promoted to int as well, so "%hd" takes the int branch. Reading the wrong
        // width could shift the arguments that follow.
        if (longs >= 2)
            AppendFormatted(out, spec, va_arg(*args, long long));
        else if (longs == 1)
            AppendFormatted(out, spec, va_arg(*args, long));
        else
            AppendFormatted(out, spec, va_arg(*args, int));
        break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (longs >= 2)
            AppendFormatted(out, spec, va_arg(*args, unsigned long long));
        else if (longs == 1)
            AppendFormatted(out, spec, va_arg(*args, unsigned long));
        else
            AppendFormatted(out, spec, va_arg(*args, unsigned int));
        break;
    case 'p':
        AppendFormatted(out, spec, va_arg(*args, void*));
        break;
    default:
        // Not a conversion the table uses: kept as written, no argument taken.
        out += spec;
        break;
    }
}

std::string FormatGatewayEvent(DWORD eventId, va_list args)
{
    const char* format = GetGatewayEventFormat(eventId);
    if (!format)
        return "Event " + std::to_string((unsigned long)eventId);
    // The walk uses its own copy because AppendConversion needs a pointer to the list, and on
    // platforms where va_list is an array type, the address of a parameter has a different type.
    va_list rest;
    va_copy(rest, args);
    std::string out;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        // The test for *p comes first because strchr also finds the terminating zero, and the loop
        // would then run past the end of the format.
        while (*p && strchr("-+ #0", *p))
            ++p;
        // Only written-out widths and precisions are taken. A '*' stops here, becomes the
        // conversion character and is copied as text without using an argument.
        while (isdigit((unsigned char)*p) || *p == '.')
            ++p;
        // Counts only the l's: "%lu" gives 1, "%lld" gives 2 and "%hu" gives 0.
        int longs = 0;
        for (; *p == 'l' || *p == 'h'; ++p)
            longs += *p == 'l';
        // In a format that ends inside a conversion this is zero; p then stays on the terminator
        // so that the loop ends, and the fragment is kept as written.
        char conversion = *p;
        if (conversion)
            ++p;
        // Passing the list by pointer lets the next conversion go on with the argument after this
        // one.
        AppendConversion(out, std::string(start, p), conversion, longs, &rest);
    }
    va_end(rest);
    return out;
}

void ReportGatewayEvent(DWORD eventId, ...)
{
    // Saved before formatting, tracing and logging can change it, and put back at the end, so
    // callers can report an event and still read their own error code.
    DWORD lastError = GetLastError();
    va_list args;
    va_start(args, eventId);
    std::string text = FormatGatewayEvent(eventId, args);
    va_end(args);
    TracePrintf("Gateway event %lu: %s\n", (unsigned long)eventId, text.c_str());
    const char* strings[1] = {text.c_str()};
    // The finished text goes in as the single insertion. Id 0x7FFF has no table text, so its
    // banner reads "Event 32767".
    LogEvent(eventId == 3 || eventId == 0x7FFF ? GWMSG_BANNER : GWMSG_EVENT, 1, strings);
    SetLastError(lastError);
}

char* MakeTraceSafe(const char* text, char* buffer, size_t size)
{
    // Without room for even the terminating zero, the buffer is left untouched.
    if (size == 0)
        return buffer;
    size_t i = 0;
    // One place stays free for the terminating zero: size 4 and "abcdef" give "abc". A null text
    // gives an empty string.
    for (; text && text[i] && i + 1 < size; ++i) {
        unsigned char c = (unsigned char)text[i];
        buffer[i] = (c < 0x20 || c == 0x7f) ? '.' : (char)c;
    }
    buffer[i] = '\0';
    return buffer;
}
