// Reference count and own lock of the key and operator stores, with the interface of the
// gateway's shared-object base: the count starts at 1, the last Release deletes the object,
// and the lock is re-entrant on one thread.
#pragma once

#include <windows.h>

#include "zorbassert.h"

class CKeysRefObj {
public:
    CKeysRefObj() : m_nRefCount(1) { InitializeCriticalSection(&m_lock); }
    virtual LONG AddRef() { return InterlockedIncrement(&m_nRefCount); }
    virtual LONG Release() {
        ZORB_ASSERT(m_nRefCount > 0);
        LONG count = InterlockedDecrement(&m_nRefCount);
        if (count == 0) delete this;
        return count;
    }
    virtual ~CKeysRefObj() { DeleteCriticalSection(&m_lock); }

    void Lock() { EnterCriticalSection(&m_lock); }
    void Unlock() { LeaveCriticalSection(&m_lock); }

private:
    CKeysRefObj(const CKeysRefObj&) = delete;
    CKeysRefObj& operator=(const CKeysRefObj&) = delete;

    volatile LONG m_nRefCount;
    CRITICAL_SECTION m_lock;
};

// Holds an object's own lock for one scope.
template <class T>
class CObjectLock {
public:
    explicit CObjectLock(T& object) : m_object(object) { m_object.Lock(); }
    ~CObjectLock() { m_object.Unlock(); }

private:
    CObjectLock(const CObjectLock&) = delete;
    CObjectLock& operator=(const CObjectLock&) = delete;
    T& m_object;
};
