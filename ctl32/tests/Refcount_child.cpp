// Child program of Refcount_test: runs one programming error named by its argument, which
// must end the process through the assertion report (exit code 3). "reached" is printed
// just before the failing call, so the test knows which step ended the process.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "Refcount.h"
#include "zorbassert.h"

namespace {

void Reached() {
    printf("reached\n");
    fflush(stdout);
}

void NoOp(ThreadDataHolder*, int) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    SetAssertBoxTimeout(1);  // nobody is there to close the report box
    const char* step = argv[1];
    ZorbEventData* data = new ZorbEventData;
    data->AddRef();
    int holder = 0;
    if (strcmp(step, "addref-null") == 0) {
        Reached();
        data->AddRefFor(nullptr);
    } else if (strcmp(step, "release-null") == 0) {
        data->AddRefFor(&holder);
        Reached();
        data->ReleaseFor(nullptr);
    } else if (strcmp(step, "release-unknown") == 0) {
        int other = 0;
        data->AddRefFor(&other);
        Reached();
        data->ReleaseFor(&holder);
    } else if (strcmp(step, "new-huge") == 0) {
        volatile size_t huge = ~static_cast<size_t>(0) / 2;
        Reached();
        char* p = new char[huge];
        printf("got %p\n", static_cast<void*>(p));
    } else if (strcmp(step, "alloc-huge") == 0) {
        volatile size_t huge = ~static_cast<size_t>(0) / 2;
        Reached();
        void* p = ZorbAllocZeroed(huge);
        printf("got %p\n", p);
    } else if (strcmp(step, "holders-21") == 0) {
        std::unique_ptr<ThreadDataHolder> holders[ThreadDataHolder::MaxHolders];
        for (auto& h : holders) h.reset(new ThreadDataHolder(NoOp));
        printf("registered %d\n", static_cast<int>(ThreadDataHolder::MaxHolders));
        Reached();
        ThreadDataHolder extra(NoOp);
    } else {
        return 1;
    }
    return 0;
}
