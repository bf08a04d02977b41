/*
 * Simulates a sound device: queued samples are copied into a shared record, and blocks become done
 * by the rule of the mode. Block ids rise, and finished_ is the highest one done, so testing a
 * block is a single comparison. In RealTime the query methods first call catchUp to retire blocks
 * by the clock; in Scripted advance consumes them; Instant leaves the queue empty. open, reset and
 * close discard the queue through dropQueue. Where both locks are held, the device's mutex is
 * taken before the record's, an order new code must keep.
 */
#include "platform/NullSoundOut.h"

#include <algorithm>
#include <chrono>

#include "platform/Clock.h"

namespace platform {

int NullSoundRecord::rate() const
{
    std::lock_guard lock(mutex_);
    return rate_;
}

int NullSoundRecord::opens() const
{
    std::lock_guard lock(mutex_);
    return opens_;
}

int NullSoundRecord::resets() const
{
    std::lock_guard lock(mutex_);
    return resets_;
}

int NullSoundRecord::closes() const
{
    std::lock_guard lock(mutex_);
    return closes_;
}

std::vector<std::int16_t> NullSoundRecord::stream() const
{
    std::lock_guard lock(mutex_);
    return stream_;
}

std::vector<int> NullSoundRecord::blocks() const
{
    std::lock_guard lock(mutex_);
    return blocks_;
}

// A null record is replaced by a fresh one, so the other methods use record_ without testing it.
NullSoundOut::NullSoundOut(Mode mode, std::shared_ptr<NullSoundRecord> record)
    : mode_(mode), record_(record ? std::move(record) : std::make_shared<NullSoundRecord>())
{
}

NullSoundOut::~NullSoundOut() = default;

bool NullSoundOut::open(int rate)
{
    if (rate <= 0)
        return false;
    std::lock_guard lock(mutex_);
    dropQueue();
    open_ = true;
    rate_ = rate;
    position_ = 0;
    // Forgets the end time of the discarded queue, so the next block does not wait behind it.
    lastEndMs_ = Clock::millis();
    std::lock_guard recordLock(record_->mutex_);
    record_->rate_ = rate;
    ++record_->opens_;
    return true;
}

bool NullSoundOut::isOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

SoundOut::BlockId NullSoundOut::queue(const std::int16_t* samples, int count)
{
    // 0 means refused; real ids start at 1 because lastId_ is incremented before use.
    if (!samples || count <= 0)
        return 0;
    std::lock_guard lock(mutex_);
    if (!open_)
        return 0;
    // The counter is not set back by reset, close or open, so an old id cannot come to mean a new
    // block.
    const BlockId id = ++lastId_;
    {
        std::lock_guard recordLock(record_->mutex_);
        // The samples are copied here and a Block keeps only counts, so the caller may reuse its
        // buffer on return.
        record_->stream_.insert(record_->stream_.end(), samples, samples + count);
        record_->blocks_.push_back(count);
    }
    switch (mode_) {
    case Mode::Instant:
        finished_ = id;
        position_ += count;
        break;
    case Mode::RealTime: {
        catchUp();
        // A block starts when the previous one ends, or now if that has passed. At rate 8000, 4000
        // samples queued at 100 ms end at 600 ms; another 4000 queued at 300 ms run from 600 to
        // 1100 ms.
        const double start = std::max(Clock::millis(), lastEndMs_);
        lastEndMs_ = start + 1000.0 * count / rate_;
        queue_.push_back({id, count, count, start, lastEndMs_});
        break;
    }
    case Mode::Scripted:
        queue_.push_back({id, count, count, 0.0, 0.0});
        break;
    }
    return id;
}

void NullSoundOut::catchUp() const
{
    if (mode_ != Mode::RealTime)
        return;
    const double now = Clock::millis();
    // End times do not decrease along the queue, so the loop can stop at the first block still
    // playing.
    while (!queue_.empty() && queue_.front().endMs <= now) {
        finished_ = queue_.front().id;
        position_ += queue_.front().count;
        queue_.pop_front();
    }
}

bool NullSoundOut::done(BlockId id) const
{
    std::lock_guard lock(mutex_);
    catchUp();
    return id <= finished_;
}

bool NullSoundOut::waitDone(BlockId id, long ms)
{
    std::unique_lock lock(mutex_);
    if (mode_ == Mode::Scripted) {
        auto isDone = [&] { return id <= finished_; };
        if (ms < 0) {
            // Waiting releases mutex_, which lets another thread call advance, reset or close to
            // finish the block.
            advanced_.wait(lock, isDone);
            return true;
        }
        return advanced_.wait_for(lock, std::chrono::milliseconds(ms), isDone);
    }
    // RealTime sleeps on the installed clock until the block's end, so a manual clock runs the
    // wait without real time passing.
    const double start = Clock::millis();
    for (;;) {
        catchUp();
        if (id <= finished_)
            return true;
        const double now = Clock::millis();
        // Measured from the start of the call, so repeated rounds do not extend the time-out;
        // 1e300 serves as no limit.
        const double left = ms < 0 ? 1e300 : ms - (now - start);
        // Once the queue is empty, finished_ equals lastId_, so an id above it has not been handed
        // out and there is no block to wait for.
        if (left <= 0.0 || queue_.empty())
            return false;
        const auto block = std::find_if(queue_.begin(), queue_.end(), [&](const Block& b) { return b.id >= id; });
        // For an id beyond the queue, sleeps to the end of the last block and then looks again.
        const double until = block == queue_.end() ? queue_.back().endMs : block->endMs;
        // Others may queue or reset during the sleep, so nothing read before it is trusted
        // afterwards: the loop starts again with catchUp.
        lock.unlock();
        // With 50 ms to the block's end but 20 ms left, sleeps 20 ms. The 0.01 floor keeps the
        // block's share positive if the clock has just passed its end.
        sleepMs(std::min(left, std::max(until - now, 0.01)));
        lock.lock();
    }
}

std::int64_t NullSoundOut::position()
{
    std::lock_guard lock(mutex_);
    catchUp();
    if (mode_ == Mode::RealTime && !queue_.empty()) {
        const Block& front = queue_.front();
        // position_ counts retired blocks only, so the playing part of the front block is added:
        // 250 ms at rate 8000 is 2000 samples, capped at the block's count.
        const double played = (Clock::millis() - front.startMs) * rate_ / 1000.0;
        if (played > 0.0)
            return position_ + std::min<std::int64_t>(static_cast<std::int64_t>(played), front.count);
    }
    return position_;
}

// Counts the discarded blocks as done, so a thread waiting for one wakes and returns instead of
// hanging. The caller holds mutex_.
void NullSoundOut::dropQueue()
{
    queue_.clear();
    finished_ = lastId_;
    advanced_.notify_all();
}

void NullSoundOut::reset()
{
    std::lock_guard lock(mutex_);
    dropQueue();
    position_ = 0;
    lastEndMs_ = Clock::millis();
    std::lock_guard recordLock(record_->mutex_);
    ++record_->resets_;
}

void NullSoundOut::close()
{
    std::lock_guard lock(mutex_);
    dropQueue();
    position_ = 0;
    open_ = false;
    std::lock_guard recordLock(record_->mutex_);
    ++record_->closes_;
}

void NullSoundOut::advance(std::int64_t samples)
{
    std::lock_guard lock(mutex_);
    if (mode_ != Mode::Scripted)
        return;
    // May stop inside a block: with blocks of 100 and 50, advance(120) finishes the first, leaves
    // 30 of the second and adds 120 to position_. Samples beyond the queue are ignored.
    while (samples > 0 && !queue_.empty()) {
        Block& front = queue_.front();
        const std::int64_t take = std::min(samples, front.remaining);
        front.remaining -= take;
        position_ += take;
        samples -= take;
        if (front.remaining == 0) {
            finished_ = front.id;
            queue_.pop_front();
        }
    }
    // Wakes all waiters, since each may wait for a different id and tests its own again.
    advanced_.notify_all();
}

int NullSoundOut::pending() const
{
    std::lock_guard lock(mutex_);
    catchUp();
    return static_cast<int>(queue_.size());
}

}  // namespace platform
