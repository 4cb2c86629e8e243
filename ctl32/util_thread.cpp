// The per-thread scratch area of LoadStringTemp and TransportName.
#include "util_internal.h"

#include "ThreadDataHolder.h"

namespace {

// Areas are made on first use, not at thread start: most threads never need one.
void ThreadAreaCallback(ThreadDataHolder* pHolder, int attach)
{
    if (attach)
        return;
    char* pArea = static_cast<char*>(pHolder->Get());
    if (!pArea)
        return;
    pHolder->Remove();
    delete[] pArea;
}

ThreadDataHolder g_threadAreas(ThreadAreaCallback);

}  // namespace

char* UtilThreadArea()
{
    char* pArea = static_cast<char*>(g_threadAreas.Get());
    if (!pArea) {
        pArea = new char[UTIL_THREAD_AREA_SIZE]();
        g_threadAreas.Set(pArea);
    }
    return pArea;
}
