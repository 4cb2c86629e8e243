// The lock classes of zorbthread.h.
#include <string.h>

#include "SharedSecurity.h"
#include "zorbassert.h"
#include "zorbthread.h"

namespace zorb2 {

// EnterCriticalSection waits as long as it takes, so this returns only with the section held; each
// Lock needs its own Unlock.
bool CCriticalSection::Lock(DWORD)
{
    EnterCriticalSection(&m_cs);
    return true;
}

bool CCriticalSection::Unlock()
{
    LeaveCriticalSection(&m_cs);
    return true;
}

CMutex::CMutex(const char* pszName)
{
    // Clearing the array and copying one character less than its size keeps the stored name
    // terminated; a longer name is cut to 259 characters in traces only.
    memset(m_szName, 0, sizeof(m_szName));
    if (pszName)
        strncpy(m_szName, pszName, sizeof(m_szName) - 1);
    m_hMutex.Reset(CreateMutexA(SharedObjectSecurity(), FALSE, pszName));
    // CreateMutexA asks for full access when the name exists, which that mutex's security may
    // refuse; this second try asks only for what Lock and Unlock use.
    if (!m_hMutex.IsValid() && pszName)
        m_hMutex.Reset(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, pszName));
    if (!m_hMutex.IsValid())
        DebugPrint("CreateMutex() FAILED - mutex: %s (%d)\r\n", m_szName, (int)GetLastError());
}

CMutex::~CMutex()
{
}

bool CMutex::Lock(DWORD dwTimeout)
{
    if (!m_hMutex.IsValid())
        return false;
    DWORD res = WaitForSingleObject(m_hMutex, dwTimeout);
    if (res == WAIT_OBJECT_0)
        return true;
    DebugPrint("WaitForSingleObject() FAILED - mutex: %s res: 0x%x (%d)\r\n", m_szName, (unsigned)res,
               (int)GetLastError());
    // An abandoned mutex now belongs to us: give it back, or nobody could take it again.
    if (res == WAIT_ABANDONED)
        ReleaseMutex(m_hMutex);
    return false;
}

bool CMutex::Unlock()
{
    if (!m_hMutex.IsValid())
        return false;
    BOOL ok = ReleaseMutex(m_hMutex);
    if (!ok)
        DebugPrint("ReleaseMutex() FAILED - mutex: %s (%d)\r\n", m_szName, (int)GetLastError());
    return ok != FALSE;
}

}  // namespace zorb2

CSingleLock::CSingleLock(zorb2::CSyncObject* pObject, bool bInitialLock) : m_pObject(pObject), m_bAcquired(false)
{
    ZORB_ASSERT(pObject != NULL);
    if (bInitialLock)
        Lock(INFINITE);
}

CSingleLock::~CSingleLock()
{
    if (m_bAcquired)
        Unlock();
}

bool CSingleLock::Lock(DWORD dwTimeout)
{
    ZORB_ASSERT(m_pObject != NULL);
    // One flag stands for one level: a second Lock here would be undone only once, even over a
    // re-entrant object.
    ZORB_ASSERT(!m_bAcquired);
    m_bAcquired = m_pObject->Lock(dwTimeout);
    return m_bAcquired;
}

bool CSingleLock::Unlock()
{
    // A failed Unlock leaves the flag set, so the destructor tries again.
    if (m_bAcquired)
        m_bAcquired = !m_pObject->Unlock();
    return !m_bAcquired;
}

void* CSingleLock::operator new(size_t) noexcept
{
    ZORB_ASSERT(!"CSingleLock cannot be instantiated on the heap");
    // Because the operator is noexcept, a null result makes the new expression yield null without
    // running the constructor.
    return nullptr;
}
void* CSingleLock::operator new[](size_t) noexcept
{
    ZORB_ASSERT(!"CSingleLock cannot be instantiated on the heap");
    return nullptr;
}
void CSingleLock::operator delete(void*)
{
    ZORB_ASSERT(!"CSingleLock cannot be instantiated on the heap");
}
void CSingleLock::operator delete[](void*)
{
    ZORB_ASSERT(!"CSingleLock cannot be instantiated on the heap");
}
