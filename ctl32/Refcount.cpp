#include "Refcount.h"

#include "zorbassert.h"

LONG ZorbRefCount::AddRef()
{
    InterlockedIncrement(&m_nRefCount);
    return 1;
}

LONG ZorbRefCount::Release()
{
    LONG remaining = InterlockedDecrement(&m_nRefCount);
    if (remaining != 0)
        return remaining;
    delete this;
    return 0;
}

LONG ZorbRefCount::Release(void*)
{
    return Release();
}

LONG ZorbEventData::AddRefFor(void* pObj)
{
    ZORB_ASSERT(pObj);
    LONG value = AddRef();
    // A holder that already has a pair keeps its first one.
    m_RefMap.insert(std::make_pair(pObj, value));
    return value;
}

LONG ZorbEventData::ReleaseFor(void* pObj)
{
    ZORB_ASSERT(pObj);
    std::map<void*, LONG>::iterator i = m_RefMap.find(pObj);
    ZORB_ASSERT(!(i == m_RefMap.end()));
    // The pair stays: a later AddRefFor from the same holder finds it and leaves it.
    return Release();
}
