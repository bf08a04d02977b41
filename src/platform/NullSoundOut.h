// The sound device of machines without a sound card and of tests: it plays nothing, keeps the
// exact stream of samples queued to it, and finishes blocks at once (Instant), at the rate on the
// installed clock (RealTime), or as a test advances it (Scripted).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/SoundOut.h"

namespace platform {

// What a null device was given; shared so that a test can read it after the device is gone.
class NullSoundRecord {
public:
    int rate() const;
    int opens() const;
    int resets() const;
    int closes() const;
    // Every sample queued, in order.
    std::vector<std::int16_t> stream() const;
    // The sample count of every block queued, in order.
    std::vector<int> blocks() const;

private:
    friend class NullSoundOut;
    mutable std::mutex mutex_;
    int rate_ = 0;
    int opens_ = 0;
    int resets_ = 0;
    int closes_ = 0;
    std::vector<std::int16_t> stream_;
    std::vector<int> blocks_;
};

class NullSoundOut : public SoundOut {
public:
    enum class Mode { Instant, RealTime, Scripted };

    explicit NullSoundOut(Mode mode = Mode::Instant, std::shared_ptr<NullSoundRecord> record = nullptr);
    ~NullSoundOut() override;

    bool open(int rate) override;
    bool isOpen() const override;
    BlockId queue(const std::int16_t* samples, int count) override;
    bool done(BlockId id) const override;
    // ms < 0 waits without limit.
    bool waitDone(BlockId id, long ms) override;
    std::int64_t position() override;
    void reset() override;
    void close() override;

    // Scripted: plays the next `samples` samples of the queue.
    void advance(std::int64_t samples);
    // Blocks queued and not yet done.
    int pending() const;
    Mode mode() const { return mode_; }
    const std::shared_ptr<NullSoundRecord>& record() const { return record_; }

private:
    struct Block {
        BlockId id;
        std::int64_t count;
        std::int64_t remaining; // samples still to play
        double startMs;         // RealTime: when it starts and ends on the clock
        double endMs;
    };
    // RealTime: retires the blocks whose end has passed. Needs mutex_.
    void catchUp() const;
    void dropQueue();

    const Mode mode_;
    std::shared_ptr<NullSoundRecord> record_;
    mutable std::mutex mutex_;
    std::condition_variable advanced_;
    bool open_ = false;
    int rate_ = 0;
    BlockId lastId_ = 0;
    mutable BlockId finished_ = 0; // every block up to this id is done
    mutable std::deque<Block> queue_;
    mutable std::int64_t position_ = 0;
    double lastEndMs_ = 0.0;
};

}  // namespace platform
