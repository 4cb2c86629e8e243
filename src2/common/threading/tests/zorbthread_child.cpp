// Child program of zorbthread_test: misuse of CSingleLock, named by the argument, which
// must end the process through the assertion report (exit code 3). "reached" is printed
// just before the failing call.
#include <stdio.h>
#include <string.h>

#include "zorbassert.h"
#include "zorbthread.h"

namespace {

void Reached() {
    printf("reached\n");
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    SetAssertBoxTimeout(1);  // nobody is there to close the report box
    const char* step = argv[1];
    zorb2::CCriticalSection cs;
    if (strcmp(step, "null-object") == 0) {
        Reached();
        CSingleLock lock(nullptr);
    } else if (strcmp(step, "lock-twice") == 0) {
        CSingleLock lock(&cs, true);
        Reached();
        lock.Lock();
    } else if (strcmp(step, "on-heap") == 0) {
        Reached();
        CSingleLock* lock = new CSingleLock(&cs);
        printf("got %p\n", static_cast<void*>(lock));
    } else {
        return 1;
    }
    return 0;
}
