// Whether a playing loop keeps feeding a real-time waveform ring.
#pragma once

#include "support/WaitUntil.h"
#include "synthesis/RealtimeWaveRing.h"

namespace testsupport {

// True once the ring's write position moves on from where it is now. The position wraps at the ring's
// length, so a single read of it may give 0 after any block (every 125th of 256 samples in 4000).
inline bool RingMovesOn(const CRealtimeWaveRing& ring, int ms = 10000)
{
    const int from = ring.GetWritePosition();
    return WaitUntil([&] { return ring.GetWritePosition() != from; }, ms);
}

} // namespace testsupport
