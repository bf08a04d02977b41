/*
 * Keeps the newest samples and their scaled running sum in two rings that share one write
 * position. A mutex guards the rings and positions, so a player can append while a window takes a
 * copied snapshot. The read position is worked out only when the display offset is set; appending
 * does not move it.
 */
#include "synthesis/RealtimeWaveRing.h"

#include <algorithm>
#include <cmath>

CRealtimeWaveRing::CRealtimeWaveRing(float sampleRate, int ringLength)
    : ringLength_(std::max(ringLength, 1)), sampleRate_(sampleRate), samples_(ringLength_, 0), sums_(ringLength_, 0)
{
}

int CRealtimeWaveRing::AppendSamples(const short* samples, int count)
{
    if (!samples || count <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Of a block longer than the ring, the first ringLength_ samples are kept and the rest
    // ignored.
    const int n = std::min(count, ringLength_);
    // The sum continues from the slot just behind the write position, the same slot that
    // ClearRunningSum zeroes.
    int previous = sums_[(writePos_ + ringLength_ - 1) % ringLength_];
    for (int i = 0; i < n; ++i) {
        const int p = (writePos_ + i) % ringLength_;
        samples_[p] = samples[i];
        // 0.02 is a single-precision constant; the step is taken in double (1000 adds 19.9999996).
        const double sum = previous + static_cast<double>(0.02f) * samples[i];
        // Truncated toward zero; a value outside 16 bits wraps.
        previous = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(sum)));
        sums_[p] = static_cast<std::int16_t>(previous);
    }
    writePos_ = (writePos_ + n) % ringLength_;
    return 0;
}

int CRealtimeWaveRing::SetDisplayOffset(double seconds)
{
    const double offset = static_cast<double>(sampleRate_) * seconds;
    // The limit keeps the integer casts below in range.
    if (!std::isfinite(offset) || std::fabs(offset) > 1e9)
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    shownSamples_ = static_cast<int>(-offset);
    // For -0.5 s at 2000 Hz the offset is -1000. With write position 300 in a ring of 4000, the
    // remainder is -700, which becomes 3300, and 1000 samples are shown.
    int read = static_cast<int>((writePos_ + static_cast<long long>(offset)) % ringLength_);
    if (read < 0)
        read += ringLength_;
    readPos_ = read;
    return 0;
}

void CRealtimeWaveRing::ClearRunningSum()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sums_[(writePos_ + ringLength_ - 1) % ringLength_] = 0;
}

CRealtimeWaveRing::View CRealtimeWaveRing::Read() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return View{samples_, sums_, writePos_, readPos_, shownSamples_};
}

int CRealtimeWaveRing::GetWritePosition() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writePos_;
}

int CRealtimeWaveRing::GetReadPosition() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return readPos_;
}
