/*
 * Runs CWaveOutWriter against null sound devices and checks the order of what is queued, how long
 * Write and Close wait, and what happens when opening or playing fails. A Rig installs a device
 * factory, then allocates and opens the writer; the devices note blocks, rate, resets and closes
 * in a shared record that the assertions read. Instant devices hold up no write, Scripted ones
 * move when a test calls advance, and RealTime ones follow the ManualClock a test installs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/NullSoundOut.h"
#include "synthesis/WaveOutWriter.h"

using platform::NullSoundOut;
using platform::NullSoundRecord;

namespace {

// Installs null devices of one mode; the last one made stays reachable while its writer keeps it.
class NullDevices {
public:
    explicit NullDevices(NullSoundOut::Mode mode) : record(std::make_shared<NullSoundRecord>())
    {
        // The factory captures this, so the object must keep its address and outlive each Open
        // that goes through it.
        platform::setSoundOutFactory([this, mode] {
            auto device = std::make_unique<NullSoundOut>(mode, record);
            // Taken before the unique_ptr is handed over; it dangles once the device is destroyed.
            last = device.get();
            return device;
        });
    }
    ~NullDevices() { platform::setSoundOutFactory(nullptr); }

    std::shared_ptr<NullSoundRecord> record;
    NullSoundOut* last = nullptr;
};

// A writer over null devices of one mode, allocated and opened (opened: Open's result).
struct Rig {
    Rig(NullSoundOut::Mode mode, int length, int count, int rate) : devices(mode)
    {
        writer.Allocate(length, count);
        opened = writer.Open(rate);
    }
    // Declared before the writer so that the factory is in place first and is removed only after
    // the writer has been destroyed.
    NullDevices devices;
    CWaveOutWriter writer;
    int opened;
};

std::vector<short> Block(int length, int value)
{
    return std::vector<short>(length, static_cast<short>(value));
}

}  // namespace

TEST(WaveOutWriter, PrerollOnlyForRingsOfMoreThanTenBlocksOfAtMost256Samples)
{
    // The cases sit on both sides of each limit: 256 against 257 samples, 10 blocks against 11.
    struct Case {
        int length, count;
        bool preroll;
    } cases[] = {{256, 36, true}, {257, 36, false}, {256, 10, false}, {256, 11, true}, {512, 36, false},
                 {44100, 1, false}, {1, 1, false}};
    for (const Case& c : cases) {
        CWaveOutWriter writer;
        EXPECT_EQ(writer.Allocate(c.length, c.count), 0);
        EXPECT_EQ(writer.IsPrerollPending(), c.preroll) << c.length << " x " << c.count;
    }
}

TEST(WaveOutWriter, QueuesThePrerollFirstAndReusesSlotsInOrder)
{
    Rig rig(NullSoundOut::Mode::Instant, 256, 36, 44100);
    ASSERT_EQ(rig.opened, 0);
    std::vector<short> expected(1000, 0);
    // Forty writes into 36 slots make the last four reuse slots, and each block holds its own
    // value so that a wrong order shows in the stream.
    for (int i = 0; i < 40; ++i) {
        auto block = Block(256, i + 1);
        ASSERT_EQ(rig.writer.Write(block.data()), 0);
        expected.insert(expected.end(), block.begin(), block.end());
        // The pre-roll is released by the first write after the ring has filled.
        EXPECT_EQ(rig.writer.IsPrerollPending(), i < 36) << "write " << i + 1;
    }
    EXPECT_EQ(rig.writer.GetBlocksWritten(), 40);
    EXPECT_EQ(rig.devices.record->stream(), expected);
    // 41 buffers reach the device: the pre-roll of 1000 zero samples, then 40 blocks of 256.
    std::vector<int> sizes(41, 256);
    sizes[0] = 1000;
    EXPECT_EQ(rig.devices.record->blocks(), sizes);
    EXPECT_EQ(rig.writer.Close(true), 0);
    EXPECT_EQ(rig.devices.record->closes(), 1);
    EXPECT_EQ(rig.devices.record->rate(), 44100);
}

TEST(WaveOutWriter, FullRingWaitsForThePrerollAndTheOldestBlock)
{
    Rig rig(NullSoundOut::Mode::Scripted, 256, 36, 44100);
    ASSERT_EQ(rig.opened, 0);
    auto block = Block(256, 7);
    for (int i = 0; i < 36; ++i)
        ASSERT_EQ(rig.writer.Write(block.data()), 0);
    std::atomic<int> result{-1};
    // Write 37 finds no free slot and blocks, so it needs its own thread while this one advances
    // the device; -1 means it has not returned yet.
    std::thread writing([&] { result = rig.writer.Write(block.data()); });
    rig.devices.last->advance(1000);  // the pre-roll alone frees nothing
    // Gives a write released too early the time to return; a slow thread cannot make the check
    // fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), -1);
    rig.devices.last->advance(256);  // slot 0 done
    writing.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(rig.writer.IsPrerollPending());
    EXPECT_EQ(rig.devices.record->blocks().size(), 38u);
}

TEST(WaveOutWriter, OneBlockRingWaitsForThePreviousBlockEveryTime)
{
    platform::ManualClock clock;
    platform::setClock(&clock);
    Rig rig(NullSoundOut::Mode::RealTime, 100, 1, 1000);
    ASSERT_EQ(rig.opened, 0);  // a block lasts 100 ms
    auto block = Block(100, 3);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(rig.writer.Write(block.data()), 0);
    // Three waits of one block each; the fourth block is still playing.
    EXPECT_DOUBLE_EQ(clock.nowMillis(), 300.0);
    EXPECT_EQ(rig.writer.Close(true), 0);
    EXPECT_DOUBLE_EQ(clock.nowMillis(), 400.0);
    platform::setClock(nullptr);
}

TEST(WaveOutWriter, CloseWithoutWaitingCutsTheSoundOff)
{
    platform::ManualClock clock;
    platform::setClock(&clock);
    Rig rig(NullSoundOut::Mode::RealTime, 256, 36, 44100);
    ASSERT_EQ(rig.opened, 0);
    auto block = Block(256, 1);
    for (int i = 0; i < 3; ++i)
        rig.writer.Write(block.data());
    // Three blocks fit the ring without waiting, so the clock would move only if Close waited for
    // them.
    EXPECT_EQ(rig.writer.Close(false), 0);
    EXPECT_DOUBLE_EQ(clock.nowMillis(), 0.0);
    EXPECT_EQ(rig.devices.record->resets(), 1);
    EXPECT_FALSE(rig.writer.IsOpen());
    platform::setClock(nullptr);
}

TEST(WaveOutWriter, FailedOpenLeavesWritesAndCloseHarmless)
{
    Rig rig(NullSoundOut::Mode::Instant, 256, 36, 0);
    EXPECT_EQ(rig.opened, 1);  // the device refuses the rate
    auto block = Block(256, 1);
    EXPECT_EQ(rig.writer.Write(block.data()), 1);
    EXPECT_EQ(rig.writer.GetBlocksWritten(), 0);
    EXPECT_EQ(rig.writer.Close(true), 0);
    EXPECT_TRUE(rig.devices.record->stream().empty());
    EXPECT_EQ(rig.devices.record->closes(), 0);
}

TEST(WaveOutWriter, BlockStillPlayingAfterTheWaitFailsTheWriteAndClosesTheDevice)
{
    Rig rig(NullSoundOut::Mode::Scripted, 64, 1, 44100);
    ASSERT_EQ(rig.opened, 0);
    auto block = Block(64, 5);
    ASSERT_EQ(rig.writer.Write(block.data()), 0);
    EXPECT_EQ(rig.writer.Write(block.data()), 1);  // nothing plays: the wait runs out
    EXPECT_EQ(rig.writer.GetBlocksWritten(), 1);
    EXPECT_FALSE(rig.writer.IsOpen());
    EXPECT_EQ(rig.devices.record->closes(), 1);
    // The failed write has closed the device, so this one is refused too and Close has nothing
    // left to close.
    EXPECT_EQ(rig.writer.Write(block.data()), 1);
    EXPECT_EQ(rig.writer.Close(true), 0);
    EXPECT_EQ(rig.devices.record->blocks().size(), 1u);
}
