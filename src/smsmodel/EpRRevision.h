// A process-wide count that changes with the EpR rows of frames: it moves after a write to a row (its
// resonances, excitation, counts or storage bits), a frame's time, or a frame's creation or deletion,
// whenever a reader has taken its value since it last moved. Data drawn from the rows of a track while
// the track's lock is held stays exact while the count reads as it did then, provided the writers hold
// that lock too. Writers only read the count until a reader takes it, so frequent writes stay cheap.
#pragma once

#include <atomic>
#include <cstdint>

namespace eprrevision {

inline std::atomic<std::uint64_t> count{1};
inline std::atomic<std::uint64_t> taken{0}; // the highest value a reader has taken

// The count now, marked as taken: the next write moves it.
inline std::uint64_t Take()
{
    const std::uint64_t now = count.load();
    std::uint64_t seen = taken.load();
    while (seen < now && !taken.compare_exchange_weak(seen, now)) {
    }
    return now;
}

// Called by every writer: moves the count when its value has been taken.
inline void Touch()
{
    if (taken.load() >= count.load())
        count.fetch_add(1);
}

} // namespace eprrevision
