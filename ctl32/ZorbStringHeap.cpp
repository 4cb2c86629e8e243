// ZorbString blocks live on the process heap, so that any module of the process can free a
// block it was handed with ZorbStringFree.
#include "ZorbStringHeap.h"

#include <windows.h>
#include <stdio.h>

#include "ZorbString.h"
#include "zorbassert.h"

void ZorbStringOutOfMemory(size_t cbBytes)
{
    char szText[64];
    snprintf(szText, sizeof szText, "Can't alloc %u bytes\n", static_cast<unsigned>(cbBytes));
    AssertFailed(szText, __FILE__, __LINE__);
}

void* ZorbStringAlloc(size_t cbBytes)
{
    void* pBlock = HeapAlloc(GetProcessHeap(), 0, cbBytes);
    if (!pBlock)
        ZorbStringOutOfMemory(cbBytes);
    return pBlock;
}

void* ZorbStringRealloc(void* pBlock, size_t cbBytes)
{
    if (!pBlock)
        return ZorbStringAlloc(cbBytes);
    void* pNew = HeapReAlloc(GetProcessHeap(), 0, pBlock, cbBytes);
    if (!pNew)
        ZorbStringOutOfMemory(cbBytes);
    return pNew;
}

void ZorbStringFree(void* pBlock)
{
    if (pBlock)
        HeapFree(GetProcessHeap(), 0, pBlock);
}
