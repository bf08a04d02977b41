#include "platform/Heap.h"

// Any C library header defines __GLIBC__ on glibc systems; without one the test below is always false.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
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

void UseHugePagesForGrownHeap()
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    // The end of the heap when last seen; 0 before the first call.
    static std::atomic<std::uintptr_t> seenEnd{0};
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::uintptr_t seen = seenEnd.load(std::memory_order_relaxed);
    if (end == seen || !seenEnd.compare_exchange_strong(seen, end, std::memory_order_relaxed))
        return;
    if (seen == 0) {
        // Whatever grows after this comes in large steps, most of it untouched when advised below.
        mallopt(M_TOP_PAD, 32 * 1024 * 1024);
        return;
    }
    if (end < seen)
        return; // the heap was trimmed; its next growth is advised from the new end
    // The heap's memory beyond its old end is a new mapping of its own: advise all of it. Where huge
    // pages are not available the advice fails and the heap keeps small pages.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = seen & ~(page - 1);
    madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
#endif
}

void AdviseHugePages(void* block, std::size_t bytes)
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (!block || bytes < 2 * kHuge)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = (begin + bytes) & ~(kHuge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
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
