/*
 * Turns a format and its arguments into one numbered line and sends it to a file, the debugger
 * output or both. Loading stores the configuration callback and marks the settings stale; the next
 * traced line reads them, writes a start line and then goes on with its own text. The file is
 * opened by the first line that needs it and closed by rotation, a new reading, a close or an
 * unload. One critical section, made at the first load, keeps lines from different threads whole
 * and in number order. Until that load the trace calls return at once.
 */
#include "TraceWriter.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "zorbassert.h"

namespace {

const int kDefaultTraceSize = 10000000;
// Automatic names tried before the writer gives the file up (every one too large).
const int kMaxNamesTried = 1000;

CRITICAL_SECTION g_lock;
bool g_loaded;
bool g_reload;
TraceConfigItemCallback g_callback;
void* g_context;
TraceDebugOutput g_debugOutput = OutputDebugStringA;

// Nonzero sends lines to the debugger output; it is also set when the trace file cannot be opened.
int g_trace;
// Nonzero writes the file, and above 1 each line is flushed to disk as well.
int g_traceFile;
std::string g_fileName;  // explicit TraceFileName, or empty
std::string g_folder;    // with its trailing backslash
std::string g_baseName;
std::string g_modulePath;
DWORD g_traceSize = kDefaultTraceSize;

HANDLE g_file = INVALID_HANDLE_VALUE;
DWORD g_fileSize;
int g_fileCounter;

int g_lineCount;
bool g_timed;
DWORD g_firstTime, g_previousTime;
std::string g_moduleName;

struct Locked {
    Locked() { EnterCriticalSection(&g_lock); }
    ~Locked() { LeaveCriticalSection(&g_lock); }
};

void CloseFile()
{
    if (g_file != INVALID_HANDLE_VALUE)
        CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
    g_fileSize = 0;
}

// Empty when the item is unknown or there is no callback. The last byte is overwritten with a NUL
// in case the callback filled the whole buffer.
std::string ConfigText(const char* item)
{
    char text[MAX_PATH];
    if (ZorbTraceGetConfigItem(item, text, sizeof text) <= 0)
        return "";
    text[sizeof text - 1] = '\0';
    return text;
}

void ReadConfiguration()
{
    // The open file belongs to the old settings; closing it makes the next line open one under the
    // new name.
    CloseFile();
    g_trace = ZorbTraceGetConfigInt("Trace", 0);
    g_traceFile = ZorbTraceGetConfigInt("TraceFile", 0);
    g_fileName = ConfigText("TraceFileName");
    if (g_fileName.empty()) {
        std::string module = ConfigText("TraceModuleName");
        if (module.empty()) {
            char path[MAX_PATH];
            DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
            // A length equal to the buffer means the path was cut, so it is dropped like a failed
            // call and the base name stays empty.
            module.assign(path, length < sizeof path ? length : 0);
        }
        g_modulePath = module;
        // "C:\agent\prog.exe" gives the folder "C:\agent\" and the base name "prog". The dot is
        // looked for after the last slash, so one in a folder name does no harm.
        size_t slash = module.find_last_of("\\/");
        g_folder = slash == std::string::npos ? "" : module.substr(0, slash + 1);
        g_baseName = slash == std::string::npos ? module : module.substr(slash + 1);
        size_t dot = g_baseName.find_last_of('.');
        if (dot != std::string::npos)
            g_baseName.resize(dot);
        int size = ZorbTraceGetConfigInt("TraceSize", kDefaultTraceSize);
        g_traceSize = size > 0 ? (DWORD)size : (DWORD)kDefaultTraceSize;
    }
}

HANDLE OpenForAppend(const std::string& path)
{
    // Append access alone puts each write at the end of the file, and sharing for writing lets
    // another process have the same file open.
    return CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

// The automatic file of the current counter: Support\ of the folder, else the folder,
// else the temporary folder.
HANDLE OpenAutomaticFile()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[MAX_PATH];
    snprintf(name, sizeof name, "%s_%04d-%02d-%02d-%d.trc", g_baseName.c_str(), now.wYear, now.wMonth, now.wDay,
             g_fileCounter);
    char temp[MAX_PATH];
    DWORD tempLength = GetTempPathA(sizeof temp, temp);
    const std::string folders[3] = {g_folder + "Support\\", g_folder,
                                    std::string(temp, tempLength < sizeof temp ? tempLength : 0)};
    // A folder that is missing or refuses the file fails the open and the next one is tried. The
    // date in the name is that of the opening, so a file kept open past midnight keeps its old
    // date.
    for (int i = 0; i < 3; ++i) {
        if (i == 2 && folders[i].empty())
            continue;  // no temporary folder
        HANDLE file = OpenForAppend(folders[i] + name);
        if (file != INVALID_HANDLE_VALUE)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool OpenFile()
{
    if (!g_fileName.empty()) {
        g_file = OpenForAppend(g_fileName);
    } else {
        for (int tried = 0; tried < kMaxNamesTried; ++tried) {
            g_file = OpenAutomaticFile();
            // Stops at a file with room left or when no folder takes the name. A file exactly at
            // the limit is still used; after the last try the handle is closed again, which reads
            // as a failure below.
            if (g_file == INVALID_HANDLE_VALUE || GetFileSize(g_file, NULL) <= g_traceSize)
                break;
            CloseFile();
            ++g_fileCounter;
        }
    }
    if (g_file == INVALID_HANDLE_VALUE)
        return false;
    g_fileSize = GetFileSize(g_file, NULL);
    return true;
}

std::string FormatText(const char* format, va_list args)
{
    va_list copy;
    // Measuring uses up an argument list, so it runs on a copy and leaves the caller's list for
    // the real formatting.
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return "";
    // One byte more than the text, for the terminator that vsnprintf writes; it is cut off again
    // afterwards.
    std::string text((size_t)length + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize((size_t)length);
    return text;
}

std::string LinePrefix(int timeStamp)
{
    char prefix[160];
    if (timeStamp) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        DWORD tick = GetTickCount();
        // The first timed line sets both starting points and so shows 0.000 twice. With ticks
        // 1000, 3500 and 5250 the third line shows 4.250 since the first and 1.750 since the one
        // before. The unsigned differences stay right when the tick count wraps once.
        if (!g_timed) {
            g_timed = true;
            g_firstTime = g_previousTime = tick;
        }
        DWORD sinceFirst = tick - g_firstTime, sincePrevious = tick - g_previousTime;
        g_previousTime = tick;
        snprintf(prefix, sizeof prefix, "%5d (%02d:%02d:%02d.%03d, %4u.%03u, %2u.%03u, %4x)%s ", g_lineCount, now.wHour,
                 now.wMinute, now.wSecond, now.wMilliseconds, (unsigned)(sinceFirst / 1000),
                 (unsigned)(sinceFirst % 1000), (unsigned)(sincePrevious / 1000), (unsigned)(sincePrevious % 1000),
                 (unsigned)GetCurrentThreadId(), g_moduleName.c_str());
    } else {
        snprintf(prefix, sizeof prefix, "%5d%27s%s ", g_lineCount, "", g_moduleName.c_str());
    }
    std::string line = prefix;
    if (const char* thread = GetThreadName())
        line += std::string("(") + thread + ") ";
    return line;
}

void WriteToFile(const std::string& line)
{
    if (g_file == INVALID_HANDLE_VALUE && !OpenFile()) {
        // Gives the file up until the settings are read again and turns to the debugger, which the
        // caller checks after this call, so this very line is not lost.
        g_traceFile = 0;
        g_trace = 1;
        return;
    }
    DWORD written = 0;
    WriteFile(g_file, line.data(), (DWORD)line.size(), &written, NULL);
    if (g_traceFile > 1)
        FlushFileBuffers(g_file);
    g_fileSize += written;
    // One fixed name is never rotated: it would only be opened again.
    if (g_fileName.empty() && g_fileSize > g_traceSize) {
        CloseFile();
        ++g_fileCounter;
    }
}

void TraceStarted()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string& name = g_fileName.empty() ? g_modulePath : g_fileName;
    ZorbTrace("Trace Started, %s, %04d-%02d-%02d %02d:%02d:%02d", name.c_str(), now.wYear, now.wMonth, now.wDay,
              now.wHour, now.wMinute, now.wSecond);
}

}  // namespace

extern "C" {

void ZorbTraceLoad(TraceConfigItemCallback callback, void* context)
{
    // Just the first load makes the lock; a later one replaces the callback and has the settings
    // read anew.
    if (!g_loaded) {
        InitializeCriticalSection(&g_lock);
        g_loaded = true;
    }
    Locked lock;
    g_callback = callback;
    g_context = context;
    g_reload = true;
}

void ZorbTraceUnload(void)
{
    if (!g_loaded)
        return;
    {
        // The inner block leaves the critical section before it is deleted.
        Locked lock;
        CloseFile();
        g_callback = nullptr;
        g_context = nullptr;
    }
    DeleteCriticalSection(&g_lock);
    g_loaded = false;
}

void ZorbTraceSetModuleName(const char* name)
{
    g_moduleName = std::string(" ") + (name ? name : "");
}

int ZorbTraceGetConfigItem(const char* item, char* buffer, int size)
{
    // Emptied first, so the buffer holds a valid text even when there is no callback to fill it.
    if (buffer && size > 0)
        buffer[0] = '\0';
    return g_callback ? g_callback(g_context, item, buffer, size) : -1;
}

int ZorbTraceGetConfigInt(const char* item, int defaultValue)
{
    char text[32];
    // The callback answers 0 or less for an item it does not know.
    if (ZorbTraceGetConfigItem(item, text, sizeof text) <= 0)
        return defaultValue;
    text[sizeof text - 1] = '\0';
    return atoi(text);
}

void ZorbTraceClose(void)
{
    if (!g_loaded)
        return;
    Locked lock;
    CloseFile();
}

// Holds back the lines of other threads until the matching release, which must come from the same
// thread. The holder can go on tracing, since a critical section may be entered again by its
// owner.
void ZorbTraceExclusive(void)
{
    if (g_loaded)
        EnterCriticalSection(&g_lock);
}

void ZorbTraceUnexclusive(void)
{
    if (g_loaded)
        LeaveCriticalSection(&g_lock);
}

void vRealZorbTrace(int timeStamp, const char* format, va_list args)
{
    if (!g_loaded || !format)
        return;
    // Taken before the lock and the file calls can change it and put back at the end, so a trace
    // line between a failed call and GetLastError does not hide the error.
    DWORD lastError = GetLastError();
    Locked lock;
    if (g_reload) {
        ReadConfiguration();
        // Cleared before the start line is traced: that line comes back through this function with
        // the lock held, and would otherwise read the settings again without end.
        g_reload = false;
        TraceStarted();
    }
    if (g_trace == 0 && g_traceFile == 0) {
        SetLastError(lastError);
        return;
    }
    ++g_lineCount;
    std::string line = LinePrefix(timeStamp) + FormatText(format, args);
    if (line.empty() || line.back() != '\n')
        line += '\n';
    if (g_traceFile)
        WriteToFile(line);
    if (g_trace) {
        // Runs after the file write, so the file keeps its colons.
        for (char& c : line)
            if (c == ':')
                c = (char)0xB7;
        g_debugOutput(line.c_str());
    }
    SetLastError(lastError);
}

void vZorbTrace(const char* format, va_list args)
{
    vRealZorbTrace(1, format, args);
}

void vZorbTraceNoTimeStamp(const char* format, va_list args)
{
    vRealZorbTrace(0, format, args);
}

void ZorbTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vRealZorbTrace(1, format, args);
    va_end(args);
}

void ZorbTraceNoTimeStamp(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vRealZorbTrace(0, format, args);
    va_end(args);
}

}  // extern "C"

void SetTraceDebugOutput(TraceDebugOutput output)
{
    g_debugOutput = output ? output : OutputDebugStringA;
}
