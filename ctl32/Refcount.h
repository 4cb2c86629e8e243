// Reference-counted bases of the library's shared objects and event payloads.
// The unit also holds the library's allocation routines (RefcountNew.cpp), the per-thread
// data holders (ThreadDataHolder.h) and the worker thread of the event queues
// (WorkerThread.h), which this header brings in as well.
#pragma once

#include <windows.h>

#include <map>

// Interlocked reference count. A new object has no owner (count 0): the first AddRef makes
// it 1, and the Release that brings it back to 0 deletes it.
class ZorbRefCount {
public:
    ZorbRefCount() : m_nRefCount(0) {}
    virtual ~ZorbRefCount() {}

    // Returns 1, not the new count: callers must not read ownership from it.
    LONG AddRef();
    // Returns the remaining count; at 0 the object has been deleted.
    LONG Release();
    LONG Release(void* pIgnored);

    LONG GetRefCount() const { return m_nRefCount; }

private:
    ZorbRefCount(const ZorbRefCount&) = delete;
    ZorbRefCount& operator=(const ZorbRefCount&) = delete;

    volatile LONG m_nRefCount;
};

// Event payload that also records which holders took a reference. The map has no lock:
// callers that share one payload between threads keep AddRefFor and ReleaseFor apart.
class ZorbEventData : public ZorbRefCount {
public:
    ZorbEventData() {}

    // pObj stands for the party that holds the reference (a handler's user data).
    LONG AddRefFor(void* pObj);
    LONG ReleaseFor(void* pObj);

    std::map<void*, LONG> m_RefMap;
};

// Zero-filled block for plain buffers; release it with free().
void* ZorbAllocZeroed(size_t cb);

#include "ThreadDataHolder.h"
#include "WorkerThread.h"
