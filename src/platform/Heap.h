// How the C library's allocator serves the program's large buffers.
#pragma once

#include <cstddef>

namespace platform {

// Serves blocks up to 32 MB from the heap instead of mapping each one afresh, and keeps up to 128 MB of
// freed heap, so an analysis run after another reuses the pages the last one freed rather than faulting
// in new ones. Call once at start-up; does nothing where the allocator has no such settings.
void KeepLargeBlocksOnTheHeap();
// True where KeepLargeBlocksOnTheHeap has the settings to make (the C library is glibc), whether or not
// the allocator in use honours them (a sanitizer's does not).
bool HeapSettingsCompiledIn();

// Lets the part of the heap that has grown since the last call be backed by huge pages, so that first
// touching a long run's many small blocks costs one page fault per 2 MB rather than one per 4 kB. The
// first call makes the heap grow in steps of 32 MB of address space (pages are only taken on first
// touch). Cheap when the heap has not grown: call it from loops that allocate much (e.g. once per
// analysed frame). Does nothing where the system has no such advice.
void UseHugePagesForGrownHeap();

// Lets the 2 MB pages that lie wholly inside a large block not yet touched be backed by huge pages, so
// that filling it (a sound read from its file) costs one page fault per 2 MB rather than one per 4 kB.
// Does nothing for blocks under 4 MB or where the system has no such advice.
void AdviseHugePages(void* block, std::size_t bytes);

} // namespace platform
