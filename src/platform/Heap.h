// How the C library's allocator serves the program's large buffers.
#pragma once

namespace platform {

// Serves blocks up to 32 MB from the heap instead of mapping each one afresh, so an analysis run after
// another reuses the pages the last one freed rather than faulting in new ones. Call once at start-up;
// does nothing where the allocator has no such setting.
void KeepLargeBlocksOnTheHeap();

} // namespace platform
