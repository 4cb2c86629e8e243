#include "ThreadDataHolder.h"

#include "NyxBase.h"
#include "zorbassert.h"

namespace {

// The register. Lock order: the register's lock before any holder's own lock.
ThreadDataHolder* g_holders[ThreadDataHolder::MaxHolders];
CRITICAL_SECTION g_registerLock;
INIT_ONCE g_registerOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK InitRegisterLock(PINIT_ONCE, PVOID, PVOID*)
{
    InitializeCriticalSection(&g_registerLock);
    return TRUE;
}

// Zero-initialised data and INIT_ONCE only: this also runs from the TLS callback, before
// any constructor of the program has run.
void LockRegister()
{
    InitOnceExecuteOnce(&g_registerOnce, InitRegisterLock, nullptr, nullptr);
    EnterCriticalSection(&g_registerLock);
}

void UnlockRegister()
{
    LeaveCriticalSection(&g_registerLock);
}

}  // namespace

ThreadDataHolder::ThreadDataHolder(ThreadDataCallback pfnCallback) : m_nCount(0), m_pfnCallback(pfnCallback)
{
    InitializeCriticalSection(&m_cs);
    if (!m_pfnCallback)
        return;
    LockRegister();
    ThreadDataHolder** p = g_holders;
    ThreadDataHolder** ep = g_holders + MaxHolders;
    while (p < ep && *p)
        ++p;
    ZORB_ASSERT(p < ep);
    *p = this;
    m_pfnCallback(this, 1);
    UnlockRegister();
}

ThreadDataHolder::~ThreadDataHolder()
{
    if (m_pfnCallback) {
        LockRegister();
        m_pfnCallback(this, 0);
        ThreadDataHolder** p = g_holders;
        ThreadDataHolder** ep = g_holders + MaxHolders;
        while (p < ep && *p != this)
            ++p;
        ZORB_ASSERT(p < ep);
        *p = nullptr;
        UnlockRegister();
    }
    DeleteCriticalSection(&m_cs);
}

bool ThreadDataHolder::HasData(DWORD dwThreadId)
{
    if (dwThreadId == 0)
        dwThreadId = GetCurrentThreadId();
    EnterCriticalSection(&m_cs);
    bool found = m_Data.find(dwThreadId) != m_Data.end();
    LeaveCriticalSection(&m_cs);
    return found;
}

void ThreadDataHolder::Set(void* pData)
{
    DWORD tid = GetCurrentThreadId();
    if (!m_pfnCallback) {
        // Nobody would drop the old entry for us: replace it.
        EnterCriticalSection(&m_cs);
        std::pair<std::map<DWORD, void*>::iterator, bool> p = m_Data.insert(std::make_pair(tid, pData));
        if (p.second)
            ++m_nCount;
        else
            p.first->second = pData;
        LeaveCriticalSection(&m_cs);
        return;
    }
    // The detach pass takes the register's lock, so it must run without our own lock.
    if (HasData(tid))
        SignalThreadDataHolders(0);
    EnterCriticalSection(&m_cs);
    std::pair<std::map<DWORD, void*>::iterator, bool> p = m_Data.insert(std::make_pair(tid, pData));
    ZORB_ASSERT(p.second);
    ++m_nCount;
    LeaveCriticalSection(&m_cs);
}

void ThreadDataHolder::Remove()
{
    EnterCriticalSection(&m_cs);
    if (m_Data.erase(GetCurrentThreadId()))
        --m_nCount;
    LeaveCriticalSection(&m_cs);
}

void* ThreadDataHolder::Get(DWORD dwThreadId)
{
    if (dwThreadId == 0)
        dwThreadId = GetCurrentThreadId();
    void* pData = nullptr;
    EnterCriticalSection(&m_cs);
    std::map<DWORD, void*>::iterator i = m_Data.find(dwThreadId);
    if (i != m_Data.end())
        pData = i->second;
    LeaveCriticalSection(&m_cs);
    return pData;
}

int ThreadDataHolder::GetCount()
{
    EnterCriticalSection(&m_cs);
    int n = m_nCount;
    LeaveCriticalSection(&m_cs);
    return n;
}

void SignalThreadDataHolders(int attach)
{
    DWORD tid = GetCurrentThreadId();
    LockRegister();
    for (ThreadDataHolder* holder : g_holders) {
        if (!holder)
            continue;
        if (attach)
            holder->GetCallback()(holder, 1);
        else if (holder->HasData(tid))
            holder->GetCallback()(holder, 0);
    }
    UnlockRegister();
}

// The library's module entry hook. A static library has no DllMain, so the thread signals
// come from a TLS callback, which the loader calls for the module (program or DLL) that
// links this file: on process attach with the module's handle, then on every thread's
// start and end. It runs under the loader lock and before the program's constructors.
namespace {

void NTAPI ZorbModuleEntryHook(PVOID hModule, DWORD dwReason, PVOID)
{
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        SetModuleInstances(static_cast<HINSTANCE>(hModule), static_cast<HINSTANCE>(hModule));
        break;
    case DLL_THREAD_ATTACH:
        SignalThreadDataHolders(1);
        break;
    case DLL_THREAD_DETACH:
        SignalThreadDataHolders(0);
        break;
    }
}

}  // namespace

// The run time's TLS directory calls every pointer between its .CRT$XLA and .CRT$XLZ
// markers; "used" keeps the otherwise unreferenced pointer in the image.
extern "C" __attribute__((section(".CRT$XLM"), used)) const PIMAGE_TLS_CALLBACK g_zorbModuleEntryHook =
    ZorbModuleEntryHook;
