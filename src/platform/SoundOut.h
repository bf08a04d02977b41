// Sound output: 16-bit mono blocks played in the order they are queued, as the wave-out writer of
// the synthesis hands them over. The device is the sound card (PortAudio) or, where there is none
// (CI, a machine without output), the null device, which plays nothing and records what it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class SoundOut {
public:
    // Names a queued block; 0 names none.
    using BlockId = std::uint64_t;

    virtual ~SoundOut() = default;

    // The installed factory's device, else the sound card, else the null device (real-time mode); the
    // first time it falls back to the null device it says so once on standard error.
    static std::unique_ptr<SoundOut> create();

    // Opens the device for mono 16-bit output at the rate; false when it cannot.
    virtual bool open(int rate) = 0;
    virtual bool isOpen() const = 0;
    // Queues count samples behind the blocks already queued. The samples are borrowed: the caller
    // keeps them unchanged until the block is done (or reset or close). 0 when the device is not open
    // or refuses the block.
    virtual BlockId queue(const std::int16_t* samples, int count) = 0;
    // True once the block has been played (or dropped by reset or close); blocks finish in order.
    virtual bool done(BlockId id) const = 0;
    // Waits without spinning until the block is done, at most ms milliseconds; true when it is done.
    virtual bool waitDone(BlockId id, long ms) = 0;
    // Samples played since open or the last reset.
    virtual std::int64_t position() = 0;
    // Stops at once: every queued block counts as done and the position returns to 0.
    virtual void reset() = 0;
    // Resets and closes the device; it may be opened again.
    virtual void close() = 0;
};

// Makes the devices of SoundOut::create() (tests and headless runs install the null device);
// an empty factory restores the default.
using SoundOutFactory = std::function<std::unique_ptr<SoundOut>()>;
void setSoundOutFactory(SoundOutFactory factory);

// The sound card through PortAudio; null when PortAudio cannot start or has no output device. The
// devices are looked for once per process, without the device errors of ALSA and JACK on standard
// error.
std::unique_ptr<SoundOut> createPortAudioSoundOut();

}  // namespace platform
