// The model of the real-time waveform window: rings of the newest samples a real-time player has
// synthesised and of their running sum, with the write position and the display's read position.
// The players feed it from their thread and post the window's handle; the window draws it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/WindowHandle.h"

class CRealtimeWaveRing {
public:
    static constexpr int kDefaultRingLength = 4000;

    explicit CRealtimeWaveRing(float sampleRate, int ringLength = kDefaultRingLength);

    // Appends one block (at most a ring's length of it), with its running sum. Returns 0.
    int AppendSamples(const short* samples, int count);
    // The display starts `seconds` (negative: before) the write position. Returns 0.
    int SetDisplayOffset(double seconds);
    // The running sum starts from zero again at the next sample.
    void ClearRunningSum();

    // What the window reads, copied under the ring's lock.
    struct View {
        std::vector<std::int16_t> samples, sums;
        int writePos = 0, readPos = 0, shownSamples = 0;
    };
    View Read() const;

    int GetRingLength() const { return ringLength_; }
    float GetSampleRate() const { return sampleRate_; }
    int GetWritePosition() const;
    int GetReadPosition() const;

    // The window's handle: the players post it the redraw message (a handle to nothing by default).
    platform::WindowHandle window;

private:
    mutable std::mutex mutex_;
    const int ringLength_;
    const float sampleRate_;
    std::vector<std::int16_t> samples_, sums_;
    int writePos_ = 0;
    int readPos_ = 0;
    int shownSamples_ = 0;
};
