/*
 * Formats report texts into buffers the caller supplies, cutting what does not fit. The appending
 * functions find their place with strlen, so the buffer must already hold a terminated string. The
 * build stamp instead lives in a static buffer, filled on the first call and returned as it is
 * afterwards.
 */
#include "crashtext.h"

#include <cstdio>
#include <cstring>

namespace zorbcrash {
namespace {
const char kBuildVersion[] = "V10.51F4";
}  // namespace

const char* GetBuildVersion()
{
    return kBuildVersion;
}

// "dd/mm/yy hh:mm:ss V..." from the compiler's date ("Sep 14 2010") and time.
const char* GetBuildStamp()
{
    static char s_stamp[48];
    if (!s_stamp[0]) {
        static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
        const char* date = __DATE__;
        char month[4] = {date[0], date[1], date[2], '\0'};
        const char* found = strstr(kMonths, month);
        // "Sep" is found at offset 24, and 24 / 3 + 1 gives month 9.
        int monthNumber = found ? (int)(found - kMonths) / 3 + 1 : 0;
        int day = 0, year = 0;
        // Skips the month and its blank; %d also passes over the extra blank that pads a one-digit
        // day.
        sscanf(date + 4, "%d %d", &day, &year);
        snprintf(s_stamp, sizeof s_stamp, "%02d/%02d/%02d %s %s", day, monthNumber, year % 100, __TIME__,
                 kBuildVersion);
    }
    return s_stamp;
}

void FormatExceptionCaught(const CONTEXT* context, char* line, size_t size)
{
#ifdef _WIN64
    snprintf(line, size, "Exception caught at %llx. Trying minidump.\n", (unsigned long long)context->Rip);
#else
    snprintf(line, size, "Exception caught at %lx. Trying minidump.\n", (unsigned long)context->Eip);
#endif
}

void AppendText(char* buffer, size_t size, const char* text)
{
    size_t used = strlen(buffer);
    // Also keeps size - used below from wrapping round when the text already fills the buffer.
    if (used + 1 >= size)
        return;
    snprintf(buffer + used, size - used, "%s", text);
}

void MakeReportBoxCaption(bool crash, const char* reportName, char* caption, size_t size)
{
    const char* kind = crash ? "Unhandled Exception (GPF) - " : "Assert failed - ";
    if (reportName)
        snprintf(caption, size, "%scopied to %s", kind, reportName);
    else
        snprintf(caption, size, "%sNOT copied to disk", kind);
}

void AppendBoxCallStack(char* boxText, size_t size, const char* callStack)
{
    const char* end = callStack;
    int lines = 0;
    while (*end && lines < 6) {
        const char* lineEnd = strchr(end, '\n');
        // A last line without a newline moves end to the terminator, which stops the loop.
        end = lineEnd ? lineEnd + 1 : end + strlen(end);
        ++lines;
    }
    AppendText(boxText, size, "\n\nCall Stack:\n");
    size_t used = strlen(boxText);
    size_t excerpt = (size_t)(end - callStack);
    if (used + 1 < size) {
        // Leaves one byte for the NUL: with size 100 and 90 used, at most 9 bytes are copied.
        if (excerpt > size - used - 1)
            excerpt = size - used - 1;
        memcpy(boxText + used, callStack, excerpt);
        boxText[used + excerpt] = '\0';
    }
    if (lines >= 6)
        AppendText(boxText, size, "\n...(more)");
}

}  // namespace zorbcrash
