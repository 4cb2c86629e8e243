/*
 * Forwards trace lines and settings queries to functions looked up by name in a separate module,
 * so the program also runs without it. TraceClientLoad loads the module and fills the function
 * table; the trace and query calls otherwise bind on first use to a module already in the process.
 * Where a function is absent, the call does nothing or returns a fallback value. The last
 * TraceClientUnload empties the table and asks for a new bind.
 */
#include "TraceClient.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The client's state is not locked: loading, unloading and binding happen while the
// program starts and stops, when no other thread traces.
struct TraceModuleFunctions {
    ZorbTraceLoadFn load;
    ZorbTraceUnloadFn unload;
    ZorbTraceGetConfigItemFn getConfigItem;
    ZorbTraceGetConfigIntFn getConfigInt;
    vRealZorbTraceFn trace;
    ZorbTraceCloseFn close;
    ZorbTraceReadConfigItemFromFileFn readConfigItemFromFile;
    ZorbTraceExclusiveFn exclusive;
    ZorbTraceUnexclusiveFn unexclusive;
    ZorbTraceSetModuleNameFn setModuleName;
};

const char* g_pszLibrary = "ZORBTRACE";
int g_nLoadCount;
// Set by TraceClientLoad alone, so that unloading gives back just the reference taken there;
// TraceClientBind finds the module without adding one.
HMODULE g_hModule;
bool g_bBindNeeded = true;
TraceModuleFunctions g_functions;
char g_szModuleName[64];

template <typename Function> void Bind(HMODULE module, const char* name, Function& function)
{
    // GetProcAddress gives null for a name the module does not export, hence the test before each
    // use of the table.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void BindFunctions(HMODULE module)
{
    Bind(module, "ZorbTraceLoad", g_functions.load);
    Bind(module, "ZorbTraceUnload", g_functions.unload);
    Bind(module, "ZorbTraceGetConfigItem", g_functions.getConfigItem);
    Bind(module, "ZorbTraceGetConfigInt", g_functions.getConfigInt);
    Bind(module, "vRealZorbTrace", g_functions.trace);
    Bind(module, "ZorbTraceClose", g_functions.close);
    Bind(module, "ZorbTraceReadConfigItemFromFile", g_functions.readConfigItemFromFile);
    Bind(module, "ZorbTraceExclusive", g_functions.exclusive);
    Bind(module, "ZorbTraceUnexclusive", g_functions.unexclusive);
    Bind(module, "ZorbTraceSetModuleName", g_functions.setModuleName);
}

// The program file's name without folder and extension, ASCII letters upper-cased.
void SetDefaultModuleName()
{
    char path[MAX_PATH];
    DWORD len = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length equal to the buffer size means the path was cut off; the name is then left empty.
    if (len == 0 || len >= sizeof path)
        path[0] = '\0';
    const char* name = strrchr(path, '\\');
    name = name ? name + 1 : path;
    snprintf(g_szModuleName, sizeof g_szModuleName, "%s", name);
    // Only the last dot counts: "app.v2.exe" becomes "app.v2", then "APP.V2".
    if (char* dot = strrchr(g_szModuleName, '.'))
        *dot = '\0';
    for (char* p = g_szModuleName; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = (char)(*p - 'a' + 'A');
}

void BindIfNeeded()
{
    if (g_bBindNeeded)
        TraceClientBind();
}

void TraceLine(int timeStamp, const char* format, va_list args)
{
    BindIfNeeded();
    if (!g_functions.trace)
        return;
    // Passed before each line because other components may use the same module.
    if (g_functions.setModuleName)
        g_functions.setModuleName(g_szModuleName);
    g_functions.trace(timeStamp, format, args);
}

}  // namespace

void TraceClientSetModuleLibrary(const char* name)
{
    // Only the pointer is kept, so the text must stay valid for later loads and binds. Functions
    // already bound stay as they are.
    g_pszLibrary = name ? name : "ZORBTRACE";
}

int TraceClientBind()
{
    // Cleared even if the module turns out to be absent, so that trace calls do not repeat the
    // search each time.
    g_bBindNeeded = false;
    // Every bind puts the default name back, so a name of the caller's own has to be set
    // afterwards.
    SetDefaultModuleName();
    HMODULE module = GetModuleHandleA(g_pszLibrary);
    g_functions = TraceModuleFunctions{};
    if (!module)
        return 0;
    BindFunctions(module);
    return 1;
}

void TraceClientLoad(TraceConfigItemCallback callback, void* arg)
{
    // Counted before the load is tried: a failed load also needs its matching unload, and further
    // callers do not try again while the count is above 0.
    if (g_nLoadCount++ > 0)
        return;  // the first caller's callback stays with the module
    g_hModule = LoadLibraryA(g_pszLibrary);
    if (!g_hModule)
        return;
    TraceClientBind();
    if (g_functions.load)
        g_functions.load(callback, arg);
}

void TraceClientUnload()
{
    if (g_nLoadCount == 0)
        return;
    if (--g_nLoadCount > 0)
        return;
    // The order matters: the module's close function needs its code still mapped, and the table is
    // emptied before FreeLibrary so that no pointer into unloaded code remains.
    TraceClientClose();
    g_functions = TraceModuleFunctions{};
    if (g_hModule)
        FreeLibrary(g_hModule);
    g_hModule = nullptr;
    g_bBindNeeded = true;  // another component may still hold the module
}

void TraceSetModuleName(const char* name)
{
    // Binding comes first because it writes the default name and would otherwise overwrite the one
    // given here on the next trace call.
    BindIfNeeded();
    if (name)
        snprintf(g_szModuleName, sizeof g_szModuleName, "%s", name);
    else
        SetDefaultModuleName();
}

void TracePrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceLine(1, format, args);
    va_end(args);
}

void TracePrintfNoTimeStamp(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceLine(0, format, args);
    va_end(args);
}

int TraceGetConfigItem(const char* item, char* buffer, int size)
{
    BindIfNeeded();
    // Emptied before the module is asked, so the caller has a terminated text even when the result
    // is -1.
    if (buffer && size > 0)
        buffer[0] = '\0';
    if (!g_functions.getConfigItem)
        return -1;
    return g_functions.getConfigItem(item, buffer, size);
}

int TraceGetConfigInt(const char* item, int defaultValue)
{
    BindIfNeeded();
    if (!g_functions.getConfigInt)
        return defaultValue;
    return g_functions.getConfigInt(item, defaultValue);
}

void TraceClientClose()
{
    if (g_functions.close)
        g_functions.close();
}

void TraceExclusive()
{
    BindIfNeeded();
    if (g_functions.exclusive)
        g_functions.exclusive();
}

void TraceUnexclusive()
{
    BindIfNeeded();
    if (g_functions.unexclusive)
        g_functions.unexclusive();
}
