// How the C library's allocator serves the program's large buffers.
#pragma once

namespace platform {

// Serves blocks up to 32 MB from the heap instead of mapping each one afresh, and keeps up to 128 MB of
// freed heap, so an analysis run after another reuses the pages the last one freed rather than faulting
// in new ones. Call once at start-up; does nothing where the allocator has no such settings.
void KeepLargeBlocksOnTheHeap();
// True where KeepLargeBlocksOnTheHeap has the settings to make (the C library is glibc), whether or not
// the allocator in use honours them (a sanitizer's does not).
bool HeapSettingsCompiledIn();

} // namespace platform
