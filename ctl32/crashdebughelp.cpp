/*
 * Loads the debug-help library and looks up its functions by name, so that the program can start
 * without it. Get creates the instance on first use and publishes it with an atomic exchange,
 * which lets threads race without a lock. The constructor only binds functions; the symbol handler
 * waits for the first call of SymbolsReady.
 */
#include "crashdebughelp.h"

#include "crashfiles.h"

#include <cstdio>
#include <cstring>

using namespace zorbcrash;

namespace {

DebugHelpLibrary* volatile g_pInstance;

// dbghelp.dll beside the program (a newer one shipped with it), else the system's, else the
// older image-help library.
HMODULE LoadDebugHelpModule()
{
    char path[MAX_PATH];
    GetProgramFileName(path, sizeof path);
    char* slash = strrchr(path, '\\');
    // The new name with its backslash and NUL takes 13 bytes, so the slash may stand at offset 247
    // at most. An empty program path has no slash and goes on to the system's library.
    if (slash && (size_t)(slash - path) + sizeof "\\dbghelp.dll" <= sizeof path) {
        strcpy(slash + 1, "dbghelp.dll");
        if (HMODULE module = LoadLibraryA(path))
            return module;
    }
    if (HMODULE module = LoadLibraryA("DBGHELP.DLL"))
        return module;
    return LoadLibraryA("IMAGEHLP.DLL");
}

template <typename Function> void Bind(HMODULE module, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

DebugHelpLibrary::DebugHelpLibrary(HMODULE module) : m_hModule(module), m_hProcess(GetCurrentProcess())
{
    InitializeCriticalSection(&m_lock);
    Bind(module, "SymGetLineFromAddr64", pSymGetLineFromAddr64);
    // Without this function the other line functions are not looked up and keep their null
    // defaults.
    if (pSymGetLineFromAddr64) {
        Bind(module, "SymGetLineFromName64", pSymGetLineFromName64);
        Bind(module, "SymGetLineNext64", pSymGetLineNext64);
        Bind(module, "SymGetLinePrev64", pSymGetLinePrev64);
        Bind(module, "SymMatchFileName", pSymMatchFileName);
    }
    Bind(module, "StackWalk64", pStackWalk64);
    Bind(module, "SymCleanup", pSymCleanup);
    Bind(module, "SymLoadModule64", pSymLoadModule64);
    Bind(module, "SymInitialize", pSymInitialize);
    Bind(module, "SymGetOptions", pSymGetOptions);
    Bind(module, "SymSetOptions", pSymSetOptions);
    Bind(module, "SymGetModuleInfo64", pSymGetModuleInfo64);
    Bind(module, "SymGetSymFromAddr64", pSymGetSymFromAddr64);
    Bind(module, "SymFunctionTableAccess64", pSymFunctionTableAccess64);
    Bind(module, "MiniDumpWriteDump", pMiniDumpWriteDump);
}

DebugHelpLibrary::~DebugHelpLibrary()
{
    // Only an instance that set up the symbol handler takes it down. The one that loses the race
    // in Get never did, so deleting it leaves the winner's handler alone.
    if (m_bSymbolsReady && pSymCleanup)
        pSymCleanup(m_hProcess);
    DeleteCriticalSection(&m_lock);
}

DebugHelpLibrary* DebugHelpLibrary::Get()
{
    if (DebugHelpLibrary* instance = g_pInstance)
        return instance;
    HMODULE module = LoadDebugHelpModule();
    if (!module)
        return nullptr;
    DebugHelpLibrary* created = new DebugHelpLibrary(module);
    void* previous =
        InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_pInstance), created, nullptr);
    if (previous) {  // another thread was first
        delete created;
        return static_cast<DebugHelpLibrary*>(previous);
    }
    return created;
}

bool DebugHelpLibrary::SymbolsReady()
{
    // A critical section lets its owner enter again, so the caller may already hold the lock.
    DebugHelpLock lock(this);
    if (m_bSymbolsReady)
        return true;
    if (!pSymInitialize)
        return false;
    // Adds line numbers to the options already set, before modules are loaded.
    if (pSymGetOptions && pSymSetOptions)
        pSymSetOptions(pSymGetOptions() | SYMOPT_LOAD_LINES);
    // No search path and no modules yet: the stack walk loads each module it meets.
    if (!pSymInitialize(m_hProcess, nullptr, FALSE))
        return false;
    m_bSymbolsReady = true;
    return true;
}
