// Child program of Refcount_test: runs one programming error named by its argument, which
// must end the process through the assertion report (exit code 3). "reached" is printed
// just before the failing call, so the test knows which step ended the process.
#include <stdio.h>

#include <memory>
#include <new>

#include "ChildMain.h"
#include "Refcount.h"
#include "zorbassert.h"

namespace {

void NoOp(ThreadDataHolder*, int)
{
}

ZorbEventData* NewData()
{
    ZorbEventData* data = new ZorbEventData;
    data->AddRef();
    return data;
}

int g_holder;

int AddRefNull(int, char**)
{
    ZorbEventData* data = NewData();
    ChildReached();
    data->AddRefFor(nullptr);
    return 0;
}

int ReleaseNull(int, char**)
{
    ZorbEventData* data = NewData();
    data->AddRefFor(&g_holder);
    ChildReached();
    data->ReleaseFor(nullptr);
    return 0;
}

int ReleaseUnknown(int, char**)
{
    ZorbEventData* data = NewData();
    int other = 0;
    data->AddRefFor(&other);
    ChildReached();
    data->ReleaseFor(&g_holder);
    return 0;
}

int NewHuge(int, char**)
{
    volatile size_t huge = ~static_cast<size_t>(0) / 2;
    ChildReached();
    char* p = new char[huge];
    printf("got %p\n", static_cast<void*>(p));
    return 0;
}

int AllocHuge(int, char**)
{
    volatile size_t huge = ~static_cast<size_t>(0) / 2;
    ChildReached();
    void* p = ZorbAllocZeroed(huge);
    printf("got %p\n", p);
    return 0;
}

int Holders21(int, char**)
{
    std::unique_ptr<ThreadDataHolder> holders[ThreadDataHolder::MaxHolders];
    for (auto& h : holders)
        h.reset(new ThreadDataHolder(NoOp));
    printf("registered %d\n", static_cast<int>(ThreadDataHolder::MaxHolders));
    ChildReached();
    ThreadDataHolder extra(NoOp);
    return 0;
}

// clang-format off
const ChildScenario kScenarios[] = {
    {"addref-null", AddRefNull},
    {"release-null", ReleaseNull},
    {"release-unknown", ReleaseUnknown},
    {"new-huge", NewHuge},
    {"alloc-huge", AllocHuge},
    {"holders-21", Holders21},
};
// clang-format on

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios, CloseReportBoxesByThemselves);
