// Sends 16-bit mono blocks to the sound device: a fixed ring of equal blocks in one sample buffer,
// each block queued the moment the caller hands it over; when every block of the ring is queued, a
// write first waits for the oldest one to finish, so the caller is paced by the device. The
// synthesiser's real-time output uses 36 blocks of one hop, the sound playback one block holding
// the whole selection. One thread at a time uses a writer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/SoundOut.h"

class CWaveOutWriter {
public:
    // Silence queued ahead of the first block of a ring of more than 10 blocks of at most 256 samples.
    static constexpr int kPrerollLength = 1000;
    // Longest waits for a block to finish: before reusing its slot, and per block when closing.
    static constexpr long kWriteWaitMs = 1000;
    static constexpr long kCloseWaitMs = 100;

    CWaveOutWriter();
    // Stops a device that is still open before the ring it borrows is freed.
    virtual ~CWaveOutWriter();
    CWaveOutWriter(const CWaveOutWriter&) = delete;
    CWaveOutWriter& operator=(const CWaveOutWriter&) = delete;

    // Called once, before Open: the ring of blockCount blocks of blockLength samples. Returns 0.
    int Allocate(int blockLength, int blockCount);
    // Opens the device (platform::SoundOut::create) at the rate: 0, or 1 when it cannot be opened
    // (the writer then has no device: writes return 1 and Close does nothing).
    int Open(int samplingRate);
    // Copies one block of blockLength samples into the ring and queues it: 0, or 1 when there is no
    // device or the device failed (it is then reset and closed, and the block is not counted).
    int Write(const short* block);
    // Queues count of the caller's own samples as one block without copying them into the ring (the
    // whole-selection block of sound playback): the caller keeps them unchanged until the block is
    // done or the writer is closed. 0, or 1 as Write.
    int WriteBorrowed(const short* samples, int count);
    // Waits for the queued blocks when asked (at most kCloseWaitMs each), then resets and closes the
    // device. Returns 0.
    int Close(bool wait);

    // The device's play position in samples since Open; false without a device.
    bool GetPosition(std::int64_t* samples) const;
    // Whether the block queued last has been played (true without a device or block).
    bool IsLastBlockDone() const;
    // Waits without spinning, at most ms milliseconds, for the block queued last; true once it is done.
    bool WaitLastBlockDone(long ms);

    int GetBlockLength() const { return blockLength_; }
    int GetBlockCount() const { return blockCount_; }
    // Blocks queued since Allocate; the slot of the next block is this modulo the block count.
    int GetBlocksWritten() const { return blocksWritten_; }
    bool IsPrerollPending() const { return prerollPending_; }
    bool IsOpen() const { return device_ != nullptr; }

private:
    // A device call failed: reset, close and drop the device. Returns 1.
    int Fail();

    std::unique_ptr<platform::SoundOut> device_; // null: none
    std::vector<std::int16_t> samples_;          // block i starts at i x block length
    std::vector<platform::SoundOut::BlockId> slots_; // the block queued from each slot, 0 before its first
    std::vector<std::int16_t> preroll_;
    platform::SoundOut::BlockId prerollId_ = 0;
    platform::SoundOut::BlockId lastId_ = 0;
    int blockLength_ = 0;
    int blocksWritten_ = 0;
    int blockCount_ = 0;
    bool prerollPending_ = false;
};
