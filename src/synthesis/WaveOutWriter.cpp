/*
 * Feeds a sound device from a ring of equal sample blocks in one buffer, where each slot remembers
 * the id the device gave the block last queued from it. Allocate sizes the ring, Open attaches a
 * device, and Write then copies and queues block after block, waiting on a slot's old id before it
 * overwrites those samples. The device plays straight from the ring, so memory is reused or freed
 * only after a wait or a reset. A failed queue or wait during writing ends in Fail, which drops
 * the device, and later writes return 1 at once.
 */
#include "synthesis/WaveOutWriter.h"

#include <algorithm>
#include <cstring>

CWaveOutWriter::CWaveOutWriter() = default;

CWaveOutWriter::~CWaveOutWriter()
{
    if (device_) {
        device_->reset();
        device_->close();
    }
}

int CWaveOutWriter::Allocate(int blockLength, int blockCount)
{
    blockLength_ = blockLength;
    blockCount_ = blockCount;
    blocksWritten_ = 0;
    samples_.clear();
    slots_.clear();
    if (blockLength > 0 && blockCount > 0) {
        // The cast comes before the multiplication, so the product is formed in size_t and not in
        // int.
        samples_.assign(static_cast<size_t>(blockLength) * blockCount, 0);
        slots_.assign(blockCount, 0);
    }
    prerollPending_ = blockCount > 10 && blockLength <= 256;
    preroll_.assign(prerollPending_ ? kPrerollLength : 0, 0);
    prerollId_ = 0;
    lastId_ = 0;
    return 0;
}

int CWaveOutWriter::Open(int samplingRate)
{
    std::unique_ptr<platform::SoundOut> device = platform::SoundOut::create();
    // The new device stays local until it has opened, so a failure leaves device_ as it was.
    if (!device || !device->open(samplingRate))
        return 1;
    device_ = std::move(device);
    return 0;
}

int CWaveOutWriter::Fail()
{
    if (device_) {
        device_->reset();
        device_->close();
        device_.reset();
    }
    return 1;
}

int CWaveOutWriter::Write(const short* block)
{
    if (!device_ || slots_.empty() || !block)
        return 1;
    if (blocksWritten_ >= blockCount_) {
        // The ring is full: the silent pre-roll goes first (once), then the oldest block's slot.
        if (prerollPending_) {
            if (!device_->waitDone(prerollId_, kWriteWaitMs))
                return Fail();
            prerollPending_ = false;
            preroll_.clear();
            preroll_.shrink_to_fit();
        }
        // A block still playing after the wait cannot give up its slot.
        if (!device_->waitDone(slots_[blocksWritten_ % blockCount_], kWriteWaitMs))
            return Fail();
    }
    // With 36 blocks, block 35 takes slot 35 and block 36 returns to slot 0, whose earlier block
    // has been waited for above.
    const int slot = blocksWritten_ % blockCount_;
    std::int16_t* place = samples_.data() + static_cast<size_t>(slot) * blockLength_;
    std::memcpy(place, block, sizeof(std::int16_t) * blockLength_);
    if (blocksWritten_ == 0 && prerollPending_) {
        prerollId_ = device_->queue(preroll_.data(), kPrerollLength);
        if (!prerollId_)
            return Fail();
    }
    const platform::SoundOut::BlockId id = device_->queue(place, blockLength_);
    if (!id)
        return Fail();
    // Id and count change only after the device has accepted the block, so the slots and
    // blocksWritten_ describe queued blocks only.
    slots_[slot] = id;
    lastId_ = id;
    ++blocksWritten_;
    return 0;
}

int CWaveOutWriter::WriteBorrowed(const short* samples, int count)
{
    if (!device_ || !samples || count <= 0)
        return 1;
    const platform::SoundOut::BlockId id = device_->queue(samples, count);
    if (!id)
        return Fail();
    lastId_ = id;
    return 0;
}

bool CWaveOutWriter::GetPosition(std::int64_t* samples) const
{
    if (!device_ || !samples)
        return false;
    *samples = device_->position();
    return true;
}

bool CWaveOutWriter::IsLastBlockDone() const
{
    return !device_ || lastId_ == 0 || device_->done(lastId_);
}

bool CWaveOutWriter::WaitLastBlockDone(long ms)
{
    return !device_ || lastId_ == 0 || device_->waitDone(lastId_, ms);
}

int CWaveOutWriter::Close(bool wait)
{
    if (!device_)
        return 0;
    if (wait && blocksWritten_ > 0) {
        // Before the ring has filled, only the first slots hold ids: 5 blocks written to a ring of
        // 36 give 5 waits, 40 give 36.
        const int queued = std::min(blocksWritten_, blockCount_);
        for (int slot = 0; slot < queued; ++slot)
            device_->waitDone(slots_[slot], kCloseWaitMs);
    }
    device_->reset();
    device_->close();
    device_.reset();
    return 0;
}
