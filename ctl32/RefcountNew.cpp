// The library's allocation: every block from operator new is zero-filled, because objects
// of the library and of the programs rely on the fields they do not set being zero.
//
// Every form of new and delete lives in this one object file. A program whose code uses
// any of them pulls the whole set out of the library ahead of the C++ run time's own, so
// one allocator serves every new and every delete of the program.
#include "Refcount.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "zorbassert.h"

namespace {

[[noreturn]] void ReportAllocFailure(size_t cb)
{
    // No heap use here: the heap has just failed us.
    char digits[24];
    _ui64toa(static_cast<unsigned long long>(cb), digits, 10);
    char text[64] = "Can't alloc ";
    strcat(text, digits);
    strcat(text, " bytes\n");
    AssertFailed(text, __FILE__, __LINE__);
}

void* AllocZeroed(size_t cb)
{
    void* p = malloc(cb ? cb : 1);
    if (p)
        memset(p, 0, cb);
    return p;
}

void* AllocZeroedAligned(size_t cb, std::align_val_t al)
{
    void* p = _aligned_malloc(cb ? cb : 1, static_cast<size_t>(al));
    if (p)
        memset(p, 0, cb);
    return p;
}

}  // namespace

void* ZorbAllocZeroed(size_t cb)
{
    void* p = AllocZeroed(cb);
    ZORB_ASSERT(p);
    return p;
}

void* operator new(size_t cb)
{
    void* p = AllocZeroed(cb);
    if (!p)
        ReportAllocFailure(cb);
    return p;
}
void* operator new[](size_t cb)
{
    return operator new(cb);
}
void* operator new(size_t cb, const std::nothrow_t&) noexcept
{
    return AllocZeroed(cb);
}
void* operator new[](size_t cb, const std::nothrow_t&) noexcept
{
    return AllocZeroed(cb);
}

void operator delete(void* p) noexcept
{
    free(p);
}
void operator delete[](void* p) noexcept
{
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    free(p);
}

// Over-aligned types: _aligned_malloc blocks must go back through _aligned_free.
void* operator new(size_t cb, std::align_val_t al)
{
    void* p = AllocZeroedAligned(cb, al);
    if (!p)
        ReportAllocFailure(cb);
    return p;
}
void* operator new[](size_t cb, std::align_val_t al)
{
    return operator new(cb, al);
}
void* operator new(size_t cb, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return AllocZeroedAligned(cb, al);
}
void* operator new[](size_t cb, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return AllocZeroedAligned(cb, al);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    _aligned_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    _aligned_free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    _aligned_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    _aligned_free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    _aligned_free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    _aligned_free(p);
}
