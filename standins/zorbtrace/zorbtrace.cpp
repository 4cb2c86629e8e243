// Our stand-in for the outside trace module: writes each line, optionally time-stamped and
// with the module name, to the file that the configuration item "TraceFileName" names.
// The loader's callback answers that item and every other one.
#include "TraceClient.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define ZORBTRACE_EXPORT extern "C" __declspec(dllexport)

namespace {

// Guards the callback, its argument and the path. A critical section can be entered again by the
// thread that owns it, so a thread inside ZorbTraceExclusive can still trace.
CRITICAL_SECTION g_lock;
bool g_bLockReady;
TraceConfigItemCallback g_pfnCallback;
void* g_pArg;
char g_szModuleName[64];
bool g_bPathKnown;
char g_szPath[MAX_PATH];

struct Locked {
    Locked() { EnterCriticalSection(&g_lock); }
    ~Locked() { LeaveCriticalSection(&g_lock); }
};

// Empties the buffer before asking, so a callback that writes nothing leaves an empty string
// rather than stale text. Without a callback the result is -1, which the callers here treat as no
// value.
int AskItem(const char* item, char* buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    return g_pfnCallback ? g_pfnCallback(g_pArg, item, buffer, size) : -1;
}

std::string FormatLine(int timeStamp, const char* format, va_list args)
{
    std::string line;
    if (timeStamp) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        char stamp[32];
        snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
        line += stamp;
    }
    if (g_szModuleName[0]) {
        line += g_szModuleName;
        line += ' ';
    }
    va_list copy;
    // Measuring uses up a va_list, so the first pass runs on a copy and args stays fresh for the
    // second.
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        // One extra byte takes the terminating null: for "abc" the length is 3, the buffer 4, and
        // the resize drops the null again.
        std::string text((size_t)length + 1, '\0');
        vsnprintf(&text[0], text.size(), format, args);
        text.resize((size_t)length);
        line += text;
    }
    return line;
}

}  // namespace

ZORBTRACE_EXPORT void ZorbTraceLoad(TraceConfigItemCallback callback, void* arg)
{
    if (!g_bLockReady) {
        InitializeCriticalSection(&g_lock);
        g_bLockReady = true;
    }
    Locked lock;
    g_pfnCallback = callback;
    g_pArg = arg;
    g_bPathKnown = false;  // the next line asks for the file again
}

ZORBTRACE_EXPORT void ZorbTraceUnload(void)
{
    if (!g_bLockReady)
        return;
    Locked lock;
    g_pfnCallback = nullptr;
    g_pArg = nullptr;
    g_bPathKnown = false;
}

ZORBTRACE_EXPORT int ZorbTraceGetConfigItem(const char* item, char* buffer, int size)
{
    return AskItem(item, buffer, size);
}

ZORBTRACE_EXPORT int ZorbTraceGetConfigInt(const char* item, int defaultValue)
{
    // The default applies only to a negative result; an item found with empty or non-numeric text
    // gives 0.
    char text[32];
    if (AskItem(item, text, sizeof text) < 0)
        return defaultValue;
    return atoi(text);
}

ZORBTRACE_EXPORT void vRealZorbTrace(int timeStamp, const char* format, va_list args)
{
    if (!g_bLockReady)
        return;  // nothing is written before a load
    // The callback and the file calls can change the thread's last error, so it is put back for a
    // caller that traces before reading it.
    DWORD lastError = GetLastError();
    {
        Locked lock;
        if (!g_bPathKnown) {
            // Set before asking, so a callback that itself traces does not ask again without end.
            // A failed answer also counts as known until the next load or unload.
            g_bPathKnown = true;
            if (AskItem("TraceFileName", g_szPath, sizeof g_szPath) <= 0)
                g_szPath[0] = '\0';
        }
        if (g_szPath[0]) {
            std::string line = FormatLine(timeStamp, format, args);
            // Binary append writes the bytes as they are and adds no line end; the format must
            // bring its own.
            if (FILE* file = fopen(g_szPath, "ab")) {
                fwrite(line.data(), 1, line.size(), file);
                fclose(file);
            }
        }
    }
    SetLastError(lastError);
}

ZORBTRACE_EXPORT void ZorbTraceClose(void)
{
}  // the file is opened for each line

ZORBTRACE_EXPORT int ZorbTraceReadConfigItemFromFile(const char* file, const char* item, char* buffer, int size)
{
    // "item=value" lines of a text file.
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = '\0';
    FILE* config = fopen(file, "r");
    if (!config)
        return -1;
    int result = -1;
    size_t itemLength = strlen(item);
    char line[1024];
    while (fgets(line, sizeof line, config)) {
        // The '=' must follow the name directly: asking for "Trace" skips "TraceFileName=x", where
        // 'F' stands at that place. Letter case is ignored and the first match wins.
        if (_strnicmp(line, item, itemLength) != 0 || line[itemLength] != '=')
            continue;
        char* value = line + itemLength + 1;
        value[strcspn(value, "\r\n")] = '\0';
        snprintf(buffer, (size_t)size, "%s", value);
        // Counts the terminating null: "abc" gives 4 and an empty value 1, which keeps it apart
        // from -1 for a missing item.
        result = (int)strlen(buffer) + 1;
        break;
    }
    fclose(config);
    return result;
}

// Other threads' trace lines wait until the same thread calls ZorbTraceUnexclusive, once for each
// call here.
ZORBTRACE_EXPORT void ZorbTraceExclusive(void)
{
    if (g_bLockReady)
        EnterCriticalSection(&g_lock);
}

ZORBTRACE_EXPORT void ZorbTraceUnexclusive(void)
{
    if (g_bLockReady)
        LeaveCriticalSection(&g_lock);
}

#ifndef ZORBTRACE_WITHOUT_SETMODULENAME
ZORBTRACE_EXPORT void ZorbTraceSetModuleName(const char* name)
{
    snprintf(g_szModuleName, sizeof g_szModuleName, "%s", name ? name : "");
}
#endif
