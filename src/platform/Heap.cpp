#include "platform/Heap.h"

// Any C library header defines __GLIBC__ on glibc systems; without one the test below is always false.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void KeepLargeBlocksOnTheHeap()
{
#if defined(__GLIBC__)
    // Fixed settings turn off the allocator's own adjustment of both, so the freed top of the heap is
    // kept too (up to 128 MB) rather than handed back after each run.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

bool HeapSettingsCompiledIn()
{
#if defined(__GLIBC__)
    return true;
#else
    return false;
#endif
}

} // namespace platform
