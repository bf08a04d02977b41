/*
 * Checks the contract of a sound output device: queue hands out an id for each accepted block,
 * done and waitDone ask about that id, and position counts the samples played. The null device is
 * driven in three ways, finishing blocks at once, playing what the test advances, or following the
 * installed clock. The remaining tests cover how a device is created and play a tone on a real
 * card if there is one. A device must be opened before it takes blocks, and the installed clock
 * and factory are process-wide, so the tests reset them with null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/NullSoundOut.h"
#include "platform/SoundOut.h"
#include "support/TempDir.h"

#include <unistd.h>

using namespace platform;

namespace {

// Consecutive values from start, so a recorded stream shows which block each sample came from and
// in what order: Ramp(3, 10) gives 10, 11, 12.
std::vector<std::int16_t> Ramp(int n, int start)
{
    std::vector<std::int16_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<std::int16_t>(start + i);
    return v;
}

}  // namespace

TEST(NullSoundOut, InstantFinishesEachBlockAtOnceAndRecordsTheStream)
{
    NullSoundOut out;
    auto a = Ramp(3, 10), b = Ramp(2, 50);
    // 0 is the id of a refused block.
    EXPECT_EQ(out.queue(a.data(), 3), 0u) << "a closed device refuses blocks";
    ASSERT_TRUE(out.open(22050));
    const auto first = out.queue(a.data(), 3);
    const auto second = out.queue(b.data(), 2);
    EXPECT_TRUE(out.done(first));
    EXPECT_TRUE(out.done(second));
    EXPECT_EQ(out.position(), 5);
    EXPECT_EQ(out.record()->stream(), (std::vector<std::int16_t>{10, 11, 12, 50, 51}));
    EXPECT_EQ(out.record()->blocks(), (std::vector<int>{3, 2}));
    EXPECT_EQ(out.record()->rate(), 22050);
    out.reset();
    EXPECT_EQ(out.position(), 0);
}

TEST(NullSoundOut, ScriptedPlaysOnlyWhatTheTestAdvances)
{
    NullSoundOut out(NullSoundOut::Mode::Scripted);
    ASSERT_TRUE(out.open(44100));
    auto a = Ramp(4, 0), b = Ramp(4, 100);
    const auto first = out.queue(a.data(), 4);
    const auto second = out.queue(b.data(), 4);
    out.advance(3);
    EXPECT_FALSE(out.done(first));
    EXPECT_EQ(out.position(), 3);
    // Five samples are now played: all four of the first block and one of the second.
    out.advance(2);
    EXPECT_TRUE(out.done(first));
    EXPECT_FALSE(out.done(second));
    EXPECT_FALSE(out.waitDone(second, 1));
    // The last 3 of the 8 samples come from another thread while this one waits. The result is the
    // same if they are played before the wait begins.
    std::thread player([&] { out.advance(3); });
    EXPECT_TRUE(out.waitDone(second, 5000));
    player.join();
    EXPECT_EQ(out.pending(), 0);
}

TEST(NullSoundOut, ResetAndCloseMarkEveryBlockDone)
{
    NullSoundOut out(NullSoundOut::Mode::Scripted);
    ASSERT_TRUE(out.open(44100));
    auto a = Ramp(4, 0);
    const auto id = out.queue(a.data(), 4);
    out.reset();
    // A block dropped unplayed also counts as done, so code waiting for its id isn't left hanging.
    EXPECT_TRUE(out.done(id));
    EXPECT_TRUE(out.isOpen());
    const auto again = out.queue(a.data(), 4);
    out.close();
    EXPECT_TRUE(out.done(again));
    EXPECT_FALSE(out.isOpen());
    // The close is counted apart from the reset, so resets stays at 1.
    EXPECT_EQ(out.record()->resets(), 1);
    EXPECT_EQ(out.record()->closes(), 1);
}

TEST(NullSoundOut, RealTimePlaysAtTheRateOnTheInstalledClock)
{
    ManualClock clock;
    setClock(&clock);
    NullSoundOut out(NullSoundOut::Mode::RealTime);
    ASSERT_TRUE(out.open(1000));  // one sample per millisecond
    auto a = Ramp(100, 0);
    const auto first = out.queue(a.data(), 100);
    const auto second = out.queue(a.data(), 100);
    clock.advance(40.0);
    EXPECT_EQ(out.position(), 40);
    EXPECT_FALSE(out.done(first));
    // Waiting sleeps on the manual clock up to the second block's end.
    EXPECT_TRUE(out.waitDone(second, 1000));
    // Two blocks of 100 samples at one per millisecond end at 200, so the wait moves the clock
    // from 40 to exactly there.
    EXPECT_DOUBLE_EQ(clock.nowMillis(), 200.0);
    EXPECT_TRUE(out.done(first));
    EXPECT_EQ(out.position(), 200);
    // A queue that ran dry starts the next block now, not at the old end.
    clock.advance(50.0);
    const auto third = out.queue(a.data(), 100);
    EXPECT_FALSE(out.waitDone(third, 30));
    // The third block is queued at 250 and needs 100 ms, so the 30 ms limit is reached first, at
    // 280.
    EXPECT_DOUBLE_EQ(clock.nowMillis(), 280.0);
    setClock(nullptr);
}

TEST(SoundOut, CreateUsesTheInstalledFactory)
{
    auto record = std::make_shared<NullSoundRecord>();
    // The factory and the device share ownership of the record, so the test can read it through
    // its own pointer.
    setSoundOutFactory([record] { return std::make_unique<NullSoundOut>(NullSoundOut::Mode::Instant, record); });
    auto device = SoundOut::create();
    setSoundOutFactory(nullptr);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->open(8000));
    EXPECT_EQ(record->opens(), 1);
}

// What the calls write to standard error (file descriptor 2).
template <typename Calls> std::string StandardErrorOf(const std::string& scratch, Calls calls)
{
    // Text already buffered must go to the real standard error before the descriptor is switched.
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* capture = std::fopen(scratch.c_str(), "wb");
    // Switching descriptor 2 itself also catches libraries that write to it without using the
    // stderr stream.
    dup2(fileno(capture), 2);
    calls();
    // Flushed again before the switch back, or buffered text would miss the scratch file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(capture);
    std::ifstream in(scratch);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looking for the sound card again and again, as the players do, writes nothing to standard error
// but, where no card is found, one line saying that sound goes to the null device.
TEST(SoundOut, CreatingDevicesIsQuietAndTellsOnceAboutTheNullDevice)
{
    testsupport::TempDir dir;
    int nullDevices = 0;
    const std::string said = StandardErrorOf(dir.file("stderr.txt"), [&] {
        for (int i = 0; i < 5; ++i) {
            std::unique_ptr<SoundOut> device = SoundOut::create();
            // A failure here returns from the lambda only, so standard error is still restored.
            ASSERT_TRUE(device);
            nullDevices += dynamic_cast<NullSoundOut*>(device.get()) != nullptr;
        }
    });
    const std::string notice =
        "No sound output device was found: sound output goes to the null device and is not heard.\n";
    // Five null devices must still give the notice just once, and a run that found a card each
    // time must give no text.
    EXPECT_EQ(said, nullDevices > 0 ? notice : std::string()) << nullDevices << " null devices";
}

// Plays a quiet tenth of a second on the sound card; skipped where there is none.
TEST(SoundOut, PortAudioPlaysOnTheSoundCard)
{
    auto card = createPortAudioSoundOut();
    if (!card)
        GTEST_SKIP() << "no sound output device";
    ASSERT_TRUE(card->open(44100));
    std::vector<std::int16_t> tone(4410);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(300.0 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
    // The 4410 samples, a tenth of a second at 44100, go out as two equal blocks, so the second
    // has to follow one still in the queue or just played.
    const auto first = card->queue(tone.data(), 2205);
    const auto second = card->queue(tone.data() + 2205, 2205);
    ASSERT_NE(second, 0u);
    EXPECT_TRUE(card->waitDone(second, 3000));
    EXPECT_TRUE(card->done(first));
    EXPECT_GE(card->position(), 4410);
    card->close();
    EXPECT_FALSE(card->isOpen());
}
