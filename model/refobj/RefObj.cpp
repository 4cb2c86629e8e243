/*
 * Counts references with interlocked operations; Release decides on the value its own decrement
 * returned, so just one of several threads deletes the object.
 */
#include "RefObj.h"

#include "zorbassert.h"

CRefObj::CRefObj() : m_nRefCount(1)
{
    InitializeCriticalSection(&m_lock);
}

CRefObj::~CRefObj()
{
    DeleteCriticalSection(&m_lock);
}

LONG CRefObj::AddRef()
{
    return InterlockedIncrement(&m_nRefCount);
}

LONG CRefObj::Release()
{
    ZORB_ASSERT_TEXT(m_nRefCount > 0, "m_nRefCount > 0");
    LONG count = InterlockedDecrement(&m_nRefCount);
    if (count == 0)
        delete this;
    return count;
}
