// CRefObj: the base of every shared gateway object: an interlocked reference count that
// starts at 1 and the object's own re-entrant lock.
#pragma once

#include <windows.h>

class CRefObj {
public:
    CRefObj();
    virtual LONG AddRef();
    // Deletes the object through its virtual destructor when the count reaches 0.
    virtual LONG Release();
    virtual ~CRefObj();

    void Lock() { EnterCriticalSection(&m_lock); }
    void Unlock() { LeaveCriticalSection(&m_lock); }

protected:
    volatile LONG m_nRefCount;

private:
    CRefObj(const CRefObj&) = delete;
    CRefObj& operator=(const CRefObj&) = delete;

    CRITICAL_SECTION m_lock;
};

// Holds an object's lock for one scope.
class CRefObjLock {
public:
    explicit CRefObjLock(CRefObj* object) : m_object(object) { m_object->Lock(); }
    ~CRefObjLock() { m_object->Unlock(); }

private:
    CRefObjLock(const CRefObjLock&) = delete;
    CRefObjLock& operator=(const CRefObjLock&) = delete;

    CRefObj* m_object;
};
