// The heap behind ZorbString blocks. A block the heap cannot supply is fatal: it raises
// the library's "Can't alloc %u bytes\n" assertion.
#pragma once

#include <stddef.h>

void* ZorbStringAlloc(size_t cbBytes);
// pBlock may be null.
void* ZorbStringRealloc(void* pBlock, size_t cbBytes);
[[noreturn]] void ZorbStringOutOfMemory(size_t cbBytes);
