// Thread names live in the thread information block's arbitrary-user-pointer slot, so a
// report can name the thread it runs on without any table or lock.
#include "zorbassert.h"

namespace {
// gcc 12 takes the segment read inside NtCurrentTeb for an access to an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
NT_TIB* CurrentTib()
{
    return reinterpret_cast<NT_TIB*>(NtCurrentTeb());
}
#pragma GCC diagnostic pop
}  // namespace

int SetThreadName(const char* name)
{
    NT_TIB* tib = CurrentTib();
    if (tib->ArbitraryUserPointer)
        return 0;  // named already, or the slot is in use
    tib->ArbitraryUserPointer = const_cast<char*>(name);
    return 1;
}

const char* GetThreadName()
{
    return static_cast<const char*>(CurrentTib()->ArbitraryUserPointer);
}
