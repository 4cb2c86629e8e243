// The debug-help library, loaded at run time and bound by name: one instance per process.
// A function the loaded library lacks stays null and its feature is skipped.
#pragma once

#include <windows.h>
#include <dbghelp.h>

#include "ScopedHandle.h"

class DebugHelpLibrary {
public:
    // Created on first use; null when no debug-help library can be loaded (retried).
    static DebugHelpLibrary* Get();
    virtual ~DebugHelpLibrary();

    // The symbol handler of this process, set up once; false (retried next time) on failure.
    bool SymbolsReady();
    HANDLE Process() const { return m_hProcess; }

    // Every use of the library holds this lock: the library is single-threaded.
    void Lock() { EnterCriticalSection(&m_lock); }
    void Unlock() { LeaveCriticalSection(&m_lock); }

    decltype(&::SymGetLineFromAddr64) pSymGetLineFromAddr64 = nullptr;
    decltype(&::SymGetLineFromName64) pSymGetLineFromName64 = nullptr;
    decltype(&::SymGetLineNext64) pSymGetLineNext64 = nullptr;
    decltype(&::SymGetLinePrev64) pSymGetLinePrev64 = nullptr;
    decltype(&::SymMatchFileName) pSymMatchFileName = nullptr;
    decltype(&::StackWalk64) pStackWalk64 = nullptr;
    decltype(&::SymCleanup) pSymCleanup = nullptr;
    decltype(&::SymLoadModule64) pSymLoadModule64 = nullptr;
    decltype(&::SymInitialize) pSymInitialize = nullptr;
    decltype(&::SymGetOptions) pSymGetOptions = nullptr;
    decltype(&::SymSetOptions) pSymSetOptions = nullptr;
    decltype(&::SymGetModuleInfo64) pSymGetModuleInfo64 = nullptr;
    decltype(&::SymGetSymFromAddr64) pSymGetSymFromAddr64 = nullptr;
    decltype(&::SymFunctionTableAccess64) pSymFunctionTableAccess64 = nullptr;
    decltype(&::MiniDumpWriteDump) pMiniDumpWriteDump = nullptr;

private:
    explicit DebugHelpLibrary(HMODULE module);
    DebugHelpLibrary(const DebugHelpLibrary&) = delete;
    DebugHelpLibrary& operator=(const DebugHelpLibrary&) = delete;

    ModuleHandle m_hModule;
    HANDLE m_hProcess;
    bool m_bSymbolsReady = false;
    CRITICAL_SECTION m_lock;
};

// Holds the library's lock for a scope.
class DebugHelpLock {
public:
    explicit DebugHelpLock(DebugHelpLibrary* library) : m_pLibrary(library) { m_pLibrary->Lock(); }
    ~DebugHelpLock() { m_pLibrary->Unlock(); }
    DebugHelpLock(const DebugHelpLock&) = delete;
    DebugHelpLock& operator=(const DebugHelpLock&) = delete;

private:
    DebugHelpLibrary* m_pLibrary;
};
