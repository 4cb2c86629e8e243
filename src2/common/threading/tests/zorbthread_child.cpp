// Child program of zorbthread_test: misuse of CSingleLock, named by the argument, which
// must end the process through the assertion report (exit code 3). "reached" is printed
// just before the failing call.
#include <stdio.h>

#include "ChildMain.h"
#include "zorbassert.h"
#include "zorbthread.h"

namespace {

int NullObject(int, char**)
{
    ChildReached();
    CSingleLock lock(nullptr);
    return 0;
}

int LockTwice(int, char**)
{
    zorb2::CCriticalSection cs;
    CSingleLock lock(&cs, true);
    ChildReached();
    lock.Lock();
    return 0;
}

int OnHeap(int, char**)
{
    static zorb2::CCriticalSection cs;
    ChildReached();
    CSingleLock* lock = new CSingleLock(&cs);
    printf("got %p\n", static_cast<void*>(lock));
    return 0;
}

const ChildScenario kScenarios[] = {
    {"null-object", NullObject},
    {"lock-twice", LockTwice},
    {"on-heap", OnHeap},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios, CloseReportBoxesByThemselves);
