// The playback threads on the null sound device: the sound player's range, states and cursor, the
// real-time track player and its stop, the frame and region loops with their hand-overs, and the
// lifetime of every player under repeated start, stop and destroy. Run these under the
// ThreadSanitizer build too (LUMEROS_TEST_REGEX=Play scripts/build.sh tsan).
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SynthesisFixtures.h"
#include "core/Units.h"
#include "platform/Clock.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/Sound.h"
#include "support/NullDevices.h"
#include "support/PlaybackCycles.h"
#include "support/SmallTrack.h"
#include "support/WaitUntil.h"
#include "synthesis/PitchMicroVariation.h"
#include "synthesis/PlaySmsFrameThread.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/PlaySmsThread.h"
#include "synthesis/PlaySoundThread.h"
#include "synthesis/PlaybackView.h"
#include "synthesis/RealtimeWaveRing.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/WaveOutWriter.h"

using platform::NullSoundOut;
using testsupport::NullDevices;
using testsupport::WaitUntil;

namespace {

// The owner's side of a playback: its playing flag, its done latch and a view that records what the
// player drew.
class RecordingView : public PlaybackView {
public:
    struct Cursor {
        double time, previous;
        bool shown;
    };
    void DrawPlayCursor(double time, double previousTime, bool shown) override
    {
        // The player's thread draws while the test's thread reads, so each access to the records
        // takes the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        cursors_.push_back({time, previousTime, shown});
    }
    void BeginClientDrawing() override {}
    void DrawCaptionIcon(bool highlight) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        captions_.push_back(highlight);
    }
    void EndClientDrawing() override {}
    std::vector<Cursor> Cursors()
    {
        // The copy is made under the lock, so the test can walk it while the player goes on adding
        // entries.
        std::lock_guard<std::mutex> lock(mutex_);
        return cursors_;
    }
    std::vector<bool> Captions()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return captions_;
    }

private:
    std::mutex mutex_;
    std::vector<Cursor> cursors_;
    std::vector<bool> captions_;
};

// Holds what a player reaches through its link. The link keeps raw addresses, so an Owner has to
// outlive its player; the tests declare it first, which destroys it last.
struct Owner {
    std::atomic<int> playing{0};
    platform::DoneLatch done;
    // 1 plays through the device and 0 runs without sound; 7 serves the tests as a mode the player
    // does not know.
    unsigned char outputMode = 1;
    RecordingView view;
    void Link(CPlaybackThread& player, bool withMode = true)
    {
        player.link.playingFlag = &playing;
        player.link.doneEvent = &done;
        player.link.outputMode = withMode ? &outputMode : nullptr;
        player.link.ownerView = &view;
    }
};

// A 2 s in-memory "voice" at 44.1 kHz: a 220 Hz tone whose samples are distinct enough to compare.
std::unique_ptr<CSound> MakeVoiceSound(double seconds = 2.0)
{
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(44100);
    std::vector<short> samples(static_cast<size_t>(seconds * 44100));
    // A period of 220 Hz is about 200.45 samples. The added i % 7 makes a stretch that is shifted
    // by a period differ from the right one.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(8000.0 * std::sin(2 * M_PI * 220.0 * i / 44100.0) + (i % 7));
    sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    return sound;
}

std::vector<short> Slice(CSound& sound, int start, int end)
{
    // end is exclusive, and both bounds must lie within the sound, because the iterators are not
    // checked.
    std::vector<short> all = synthtest::SamplesOf(sound);
    return std::vector<short>(all.begin() + start, all.begin() + end);
}

std::unique_ptr<CPlaySoundThread> MakeSoundPlayer(Owner& owner, CSound* sound, std::int64_t start, std::int64_t end)
{
    auto player = std::make_unique<CPlaySoundThread>();
    owner.Link(*player);
    player->sound = sound;
    player->startSample = start;
    player->endSample = end;
    // Set before the thread exists, so the player finds kPlaying at its first look. Moving it to
    // kFinishing later asks for an end without a cut.
    player->SetState(CPlaySoundThread::kPlaying);
    return player;
}

} // namespace

TEST(PlaySoundThread, PlaysExactlyTheClampedSelection)
{
    auto sound = MakeVoiceSound();
    // The 2 s sound has 88200 samples, and a range is cut to 0 .. 88200. So -50 .. 100 plays 100
    // samples, while a range that is empty, reversed or ends below 0 plays none.
    struct Case {
        std::int64_t start, end;
        int first, last; // what the device receives; first == last: nothing
    } cases[] = {{1000, 5000, 1000, 5000}, {80000, 1000000, 80000, 88200},
                 {-50, 100, 0, 100},       {5000, 5000, 0, 0},
                 {6000, 5000, 0, 0},       {100, -3, 0, 0}};
    for (const Case& c : cases) {
        // Each case gets its own devices, so the opens and the stream belong to this case alone.
        NullDevices devices;
        Owner owner;
        auto player = MakeSoundPlayer(owner, sound.get(), c.start, c.end);
        ASSERT_TRUE(player->Start());
        ASSERT_TRUE(owner.done.wait(5000)) << c.start;
        EXPECT_EQ(owner.playing.load(), 0);
        EXPECT_EQ(player->GetState(), CPlaySoundThread::kFinished);
        if (c.first == c.last) {
            // With nothing to play the device stays closed and no cursor is drawn, yet the state,
            // the flag and the latch end as after a normal run.
            EXPECT_EQ(devices.record->opens(), 0);
            EXPECT_TRUE(owner.view.Cursors().empty());
        } else {
            EXPECT_EQ(devices.record->stream(), Slice(*sound, c.first, c.last)) << c.start;
            // The whole selection goes to the device as one block, so a stop during play has to
            // cut inside it.
            EXPECT_EQ(devices.record->blocks().size(), 1u);
            // Shown while it played, erased at the end.
            const auto cursors = owner.view.Cursors();
            ASSERT_GE(cursors.size(), 2u);
            EXPECT_TRUE(cursors.front().shown);
            EXPECT_FALSE(cursors.back().shown);
        }
    }
}

TEST(PlaySoundThread, BadInputEndsAtOnceThroughTheCommonEnding)
{
    NullDevices devices;
    auto sound = MakeVoiceSound(0.1);
    CSound unreadable("no/such/file.wav"); // file-backed, never opened
    struct Case {
        const char* name;
        CSound* sound;
        bool withMode;
        unsigned char mode;
    } cases[] = {{"no sound", nullptr, true, 1},
                 {"unreadable", &unreadable, true, 1},
                 {"null output mode", sound.get(), false, 1},
                 {"unknown output mode", sound.get(), true, 7}};
    for (const Case& c : cases) {
        Owner owner;
        owner.outputMode = c.mode;
        CPlaySoundThread player;
        owner.Link(player, c.withMode);
        player.sound = c.sound;
        player.startSample = 0;
        player.endSample = 1000;
        player.SetState(CPlaySoundThread::kPlaying);
        // Start reports success even for bad input. The owner learns of the end through the latch
        // and the flag, as after a full playback.
        ASSERT_TRUE(player.Start());
        ASSERT_TRUE(owner.done.wait(5000)) << c.name;
        EXPECT_EQ(owner.playing.load(), 0) << c.name;
        EXPECT_TRUE(devices.record->stream().empty()) << c.name;
    }
}

TEST(PlaySoundThread, SilentModeWaitsForTheWindowWithoutSound)
{
    NullDevices devices;
    auto sound = MakeVoiceSound(0.1);
    Owner owner;
    owner.outputMode = 0;
    auto player = MakeSoundPlayer(owner, sound.get(), 0, 1000);
    ASSERT_TRUE(player->Start());
    // 1000 samples last about 23 ms, so a player that followed the length of the sound would have
    // ended within this wait.
    EXPECT_FALSE(owner.done.wait(100));
    EXPECT_EQ(owner.playing.load(), 1);
    // A second start while the flag is 1 is refused.
    EXPECT_FALSE(player->Start());
    // With no block outstanding, kFinishing ends the playback at once instead of waiting for sound
    // to run out.
    player->SetState(CPlaySoundThread::kFinishing);
    ASSERT_TRUE(owner.done.wait(5000));
    EXPECT_EQ(devices.record->opens(), 0);
}

TEST(PlaySoundThread, StopCutsTheBlockAndFinishingLetsItPlayOut)
{
    auto sound = MakeVoiceSound();
    for (bool cut : {true, false}) {
        // The scripted position moves only through advance, so the block cannot run out by itself:
        // the end has to come from the stop or from the script.
        NullDevices devices(NullSoundOut::Mode::Scripted);
        Owner owner;
        auto player = MakeSoundPlayer(owner, sound.get(), 0, 44100);
        ASSERT_TRUE(player->Start());
        ASSERT_TRUE(WaitUntil([&] { return devices.record->blocks().size() == 1; }));
        // The wait above ensures that the player has opened its device before the pointer to it is
        // used.
        devices.last.load()->advance(1000);
        ASSERT_TRUE(WaitUntil([&] { return player->GetCursorUpdates() >= 3; }));
        const auto asked = std::chrono::steady_clock::now();
        if (cut) {
            // The device stands at sample 1000 of 44100 and does not move on, so reaching the end
            // at all shows that the block was cut.
            player->Stop();
            ASSERT_TRUE(owner.done.wait(2000));
            EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
        } else {
            player->SetState(CPlaySoundThread::kFinishing);
            // The block still sounds: the player waits for it.
            EXPECT_FALSE(owner.done.wait(100));
            // 1000 + 44100 passes the end of the block, which releases the waiting player.
            devices.last.load()->advance(44100);
            ASSERT_TRUE(owner.done.wait(5000));
        }
        EXPECT_EQ(owner.playing.load(), 0);
        const auto cursors = owner.view.Cursors();
        ASSERT_FALSE(cursors.empty());
        EXPECT_FALSE(cursors.back().shown);
        // The selection starts at 0, so the device position alone gives the cursor time. The exact
        // comparison asks for the same division in double as here.
        EXPECT_TRUE(std::any_of(cursors.begin(), cursors.end(),
                                [](const RecordingView::Cursor& c) { return c.time == 1000.0 / 44100; }));
    }
}

TEST(PlaySoundThread, AnUnmovedPositionBlinksTheCaptionWithoutRedrawingTheCursor)
{
    NullDevices devices(NullSoundOut::Mode::Scripted);
    auto sound = MakeVoiceSound(0.5);
    Owner owner;
    auto player = MakeSoundPlayer(owner, sound.get(), 100, 10000);
    ASSERT_TRUE(player->Start());
    // Twelve updates take the caption through a plain stretch (0 to 4), a lit one (5 to 9) and
    // back to plain (10 and 11).
    ASSERT_TRUE(WaitUntil([&] { return player->GetCursorUpdates() >= 12; }));
    EXPECT_EQ(owner.view.Cursors().size(), 1u); // the position never moved
    devices.last.load()->advance(500);
    ASSERT_TRUE(WaitUntil([&] { return owner.view.Cursors().size() == 2; }));
    player->Stop();
    // The join waits for the final erase, so the records are complete when they are read.
    player->Join();
    const auto cursors = owner.view.Cursors();
    // The start of the selection is added to the device position: 100 + 500 = 600 samples.
    EXPECT_DOUBLE_EQ(cursors[1].time, 600.0 / 44100);
    EXPECT_DOUBLE_EQ(cursors[1].previous, 100.0 / 44100);
    // Update k highlights the caption when (k / 5) is odd; the erase leaves it plain.
    const auto captions = owner.view.Captions();
    ASSERT_GE(captions.size(), 12u);
    // Stops one short, because the last entry comes from the erase and does not follow the
    // blinking.
    for (size_t k = 0; k + 1 < captions.size(); ++k)
        EXPECT_EQ(captions[k], (k / 5) % 2 == 1) << k;
    EXPECT_FALSE(captions.back());
}

TEST(PlaySoundThread, TheCursorMovesWithTheDeviceInRealTime)
{
    platform::ManualClock clock;
    // Installed before the devices and the player exist. The inner block ends their life before
    // the clock is taken out again.
    platform::setClock(&clock);
    {
        NullDevices devices(NullSoundOut::Mode::RealTime);
        auto sound = MakeVoiceSound();
        Owner owner;
        auto player = MakeSoundPlayer(owner, sound.get(), 0, 88200);
        ASSERT_TRUE(player->Start());
        ASSERT_TRUE(owner.done.wait(10000));
        const auto cursors = owner.view.Cursors();
        ASSERT_GT(cursors.size(), 50u);
        // The first entry has no predecessor and the last is the erase. In between, each cursor
        // lies later than the one before and names it as its previous time.
        for (size_t i = 1; i + 1 < cursors.size(); ++i) {
            EXPECT_GT(cursors[i].time, cursors[i - 1].time);
            EXPECT_DOUBLE_EQ(cursors[i].previous, cursors[i - 1].time);
        }
        EXPECT_EQ(devices.record->stream(), synthtest::SamplesOf(*sound));
    }
    // The clock is a local variable, so the global pointer must not outlive this test.
    platform::setClock(nullptr);
}

TEST(PlaySmsThread, TheCreatorsSetAndTheStreamOfTheSoundFile)
{
    synthtest::ToneSpec spec;
    spec.rate = 22050;
    spec.hop = 128;
    spec.seconds = 0.3;
    auto track = synthtest::MakeToneTrack(spec);
    track->SetResidualModel(200.0f);
    CPlaySmsThread player;
    // The selection -1 .. 20000 is cut to 0 .. 10000, and 7 becomes the value of Type, as the
    // checks below show.
    CPlaySmsThread::PrepareParams(&player.params, *track, -1.0, 20000.0, 7.0f);
    using namespace SynthesisParam;
    EXPECT_EQ(player.params.SynthesisOutput, 2);
    EXPECT_EQ(player.params.SamplingRate, 22050.0f);
    EXPECT_EQ(player.params.FrameSize, 128);
    EXPECT_EQ(player.params.WindowSize, 64.0f);
    EXPECT_EQ(player.params.BeginSelectionTime, 0.0f);
    EXPECT_EQ(player.params.EndSelectionTime, 10000.0f);
    EXPECT_EQ(player.params.GetValue(Type, 0.2), 7.0);

    // The same set writing a sound instead gives the stream the device receives.
    std::unique_ptr<CSound> written;
    {
        CSynthesisParams set;
        CPlaySmsThread::PrepareParams(&set, *track, 0.0, 0.3, 0.0f);
        // PrepareParams has chosen output 2 for the player. Only this field is changed, so the
        // sound and the device get the same synthesis.
        set.SynthesisOutput = CSmsSynthesizer::kSoundOutput;
        CSmsSynthesizer synthesizer(&set, nullptr, &written, nullptr, nullptr, nullptr);
        synthesizer.SynthesizeTrack(track.get(), nullptr);
    }
    NullDevices devices;
    Owner owner;
    CPlaySmsThread played;
    owner.Link(played);
    // Both syntheses read the same track, so the streams can agree only if the first one leaves it
    // as it was.
    played.inputTrack = track.get();
    CPlaySmsThread::PrepareParams(&played.params, *track, 0.0, 0.3, 0.0f);
    ASSERT_TRUE(played.Start());
    ASSERT_TRUE(owner.done.wait(10000));
    ASSERT_TRUE(written);
    const std::vector<short> file = synthtest::SamplesOf(*written);
    const std::vector<short> stream = devices.record->stream();
    // The device gets the silent pre-roll first.
    ASSERT_EQ(stream.size(), file.size() + 1000);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), stream.begin() + 1000));
}

TEST(PlaySmsThread, AStopEndsTheSynthesisAfterTheCurrentFrame)
{
    platform::ManualClock clock;
    platform::setClock(&clock);
    {
        NullDevices devices(NullSoundOut::Mode::Scripted);
        synthtest::ToneSpec spec;
        spec.seconds = 2.0;
        auto track = synthtest::MakeToneTrack(spec);
        Owner owner;
        CPlaySmsThread player;
        owner.Link(player);
        player.inputTrack = track.get();
        CPlaySmsThread::PrepareParams(&player.params, *track, 0.0, 2.0, 0.0f);
        ASSERT_TRUE(player.Start());
        // 30 blocks put the stop well inside the run: 2 s at 44100 Hz in hops of 256 make about
        // 345 frames. The bound of 60 leaves room for frames made between this wait and the stop.
        ASSERT_TRUE(WaitUntil([&] { return devices.record->blocks().size() >= 30; }));
        player.RequestStop();
        ASSERT_TRUE(owner.done.wait(5000));
        EXPECT_LT(devices.record->blocks().size(), 60u); // of about 345 frames
    }
    platform::setClock(nullptr);
    // A stop before the start runs nothing.
    NullDevices devices;
    Owner owner;
    CPlaySmsThread player;
    owner.Link(player);
    auto track = synthtest::MakeToneTrack({});
    player.inputTrack = track.get();
    // The request has to survive Start: the thread ends through the latch without having sent even
    // the silent pre-roll.
    player.RequestStop();
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(owner.done.wait(5000));
    EXPECT_TRUE(devices.record->stream().empty());
}

TEST(PlaySmsFrameThread, ThePrivateSet)
{
    CPlaySmsFrameThread player;
    player.windowSizeFactor = 100.0f;
    // The player is not started, so the set can depend only on its fields as they stand here.
    const auto set = player.BuildPrivateParams();
    using namespace SynthesisParam;
    EXPECT_EQ(set->TimeMode, 1);
    EXPECT_EQ(set->SynthesisOutput, 2);
    EXPECT_EQ(set->SamplingRate, 22050.0f);
    EXPECT_EQ(set->FrameSize, 128);
    EXPECT_EQ(set->WindowSize, 64.0f);
    // Reading at 3.0 checks that the value also holds away from time 0.
    EXPECT_EQ(set->GetValue(AttSinePerfectHarmonic, 3.0), 1.0);
    EXPECT_EQ(set->GetValue(Enhance, 3.0), 150.0);
    EXPECT_EQ(set->GetValue(Type, 3.0), 1.0);
}

TEST(PitchTables, LengthsRangesMeansAndFirstValues)
{
    const std::vector<double>& jitter = PitchJitterTable();
    ASSERT_EQ(jitter.size(), 527u);
    // These extremes bound the offset in cents that the region player adds; its test rounds them
    // out to -21 and +19.
    EXPECT_DOUBLE_EQ(*std::min_element(jitter.begin(), jitter.end()), -20.405);
    EXPECT_NEAR(*std::max_element(jitter.begin(), jitter.end()), 18.061, 1e-12);
    // A mean of zero keeps repeated walks through the table from shifting the pitch as a whole.
    EXPECT_NEAR(std::accumulate(jitter.begin(), jitter.end(), 0.0) / 527, 0.0, 1e-9);
    const double first[] = {-1.294, -4.041, -5.857, -7.676, -9.084, -7.271, -5.459, -3.649};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(jitter[i], first[i]);
}

TEST(PlaySmsFrameThread, AnUnchangedFrameDriftsByTheTableAndReplacementsAreSafe)
{
    NullDevices devices;
    Owner owner;
    CPlaySmsFrameThread player;
    owner.Link(player);
    player.currentFrame = testsupport::MakeSmsFrame(0.0, 200.0f, 20);
    ASSERT_TRUE(player.Start());
    // Past one whole table (1289 entries), so that the walk wraps.
    ASSERT_TRUE(WaitUntil([&] { return player.GetPasses() >= 1300; }, 60000));
    // The player is stopped and joined before its counters are read, so the passes, the pitch and
    // the stream describe the same final state.
    player.RequestStop();
    player.Join();
    const int passes = player.GetPasses();
    SCOPED_TRACE("passes " + std::to_string(passes));
    const std::vector<float>& table = PitchMicroVariationTable(0);
    // Each pass multiplies the pitch by the next table entry, so the drift is the product over all
    // passes. The modulo starts the table again after its last entry.
    double expected = 200.0;
    for (int k = 0; k < passes; ++k)
        expected *= table[k % table.size()];
    // The tolerance is relative, because rounding errors in a long chain of multiplications grow
    // with the value.
    EXPECT_NEAR(player.GetVariedPitch(), expected, expected * 1e-4);
    // The silent pre-roll, then a hop of 128 samples for every pass but the last (the output lags
    // one frame): no block lost.
    EXPECT_EQ(devices.record->stream().size(),
              static_cast<std::size_t>(CWaveOutWriter::kPrerollLength) + (passes - 1) * 128u);

    // Frames exchanged from another thread while it plays: none lost twice or leaked.
    Owner second;
    CPlaySmsFrameThread swapped;
    second.Link(swapped);
    swapped.currentFrame = testsupport::MakeSmsFrame(0.0, 200.0f, 10);
    ASSERT_TRUE(swapped.Start());
    std::thread window([&] {
        // Each third call (i = 0, 3, 6 ...) asks for a reset, with pitches from 200 to 249 Hz.
        // Ownership goes over with the frame, so one that is replaced before it plays has to be
        // freed on the player's side.
        for (int i = 0; i < 1000; ++i)
            swapped.ReplaceFrame(testsupport::MakeSmsFrame(0.0, 200.0f + (i % 50), 10), i % 3 == 0);
    });
    // The other thread has ended before the 300 Hz frame goes in, so no later exchange can push
    // that frame aside.
    window.join();
    // A reset restarts the variation at the new frame's pitch: the pitch last synthesised is within
    // the table's extremes of it for each pass since. The pass running at the hand-over may still
    // have the old frame; every later one starts with the new. (The tracked value itself may read 0:
    // the reset can land after the player took the frame, and is then taken up at its next pass.)
    swapped.ReplaceFrame(testsupport::MakeSmsFrame(0.0, 300.0f, 10), true);
    // Read after the hand-over, so at most one of the passes counted from here still has the old
    // frame. Three more passes therefore contain at least two with the new one.
    const int after = swapped.GetPasses();
    ASSERT_TRUE(WaitUntil([&] { return swapped.GetPasses() >= after + 3; }, 60000));
    swapped.StopAndJoin();
    const int since = swapped.GetPasses() - after;
    SCOPED_TRACE("passes since the hand-over " + std::to_string(since));
    const auto extremes = std::minmax_element(table.begin(), table.end());
    // After n passes the pitch cannot lie below 300 times the lowest entry to the power n, nor
    // above 300 times the highest to the power n, wherever in the table the walk was.
    EXPECT_GE(swapped.GetLastPitch(), 300.0 * std::pow(*extremes.first, since));
    EXPECT_LE(swapped.GetLastPitch(), 300.0 * std::pow(*extremes.second, since));
}

TEST(PlaySmsRegionThread, OneFrameRepeatsWithItsPitchAndAReplacementRestarts)
{
    NullDevices devices;
    auto track = testsupport::MakeSmallTrack({0.1}, 256.0 / 44100, 10);
    std::unique_ptr<CSmsRegion> single = std::make_unique<CSmsRegion>();
    single->AddFrame(testsupport::MakeSmsFrame(0.0, 250.0f, 10));
    Owner owner;
    CPlaySmsRegionThread player;
    owner.Link(player);
    player.region = single.get();
    // 0 turns the jitter off, so the pitch has to stay at the frame's own 250 Hz.
    player.jitter = 0;
    ASSERT_TRUE(player.Start());
    // The region holds a single frame, so 20 passes show that the player goes back to it instead
    // of ending.
    ASSERT_TRUE(WaitUntil([&] { return player.GetPasses() >= 20; }));
    EXPECT_FLOAT_EQ(player.GetLastPitch(), 250.0f);
    // With jitter the frame (pitch in Hz) gets base + offset in cents, converted to Hz.
    player.StopAndJoin();
    Owner jittered;
    CPlaySmsRegionThread second;
    jittered.Link(second);
    // The first player has been joined, so the region is used by one player at a time.
    second.region = single.get();
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(WaitUntil([&] { return second.GetPasses() >= 3; }));
    const float base = HzToCents(250.0f);
    EXPECT_NEAR(second.GetJitterBase(), base, 1e-3);
    const float pitch = second.GetLastPitch();
    // Around 250 Hz the limits of -21 and +19 cents are about 246.99 and 252.76 Hz.
    EXPECT_GT(pitch, CentsToHz(base - 21.0f));
    EXPECT_LT(pitch, CentsToHz(base + 19.0f));
    // A replacement region restarts with a new jitter base.
    auto replacement = std::make_unique<CSmsRegion>();
    replacement->AddFrame(testsupport::MakeSmsFrame(0.0, 400.0f, 10));
    // The new region belongs to the player from here on, while the first one stays with the test
    // through `single`.
    second.ReplaceRegion(std::move(replacement));
    ASSERT_TRUE(WaitUntil([&] { return std::fabs(second.GetJitterBase() - HzToCents(400.0f)) < 1e-3; }));
    // The new base may show before a frame has been synthesised with it, so the pitch gets a wait
    // of its own. 400 Hz less 21 cents is about 395 Hz, so only the new region can pass 380.
    ASSERT_TRUE(WaitUntil([&] { return second.GetLastPitch() > 380.0f; }));
    second.StopAndJoin();
}

TEST(PlaySmsRegionThread, ResidualResynthesisAddsTheRowOneModel)
{
    // A source of residual magnitudes -40 - k dB over 9 bins.
    auto source = testsupport::MakeSmallTrack({0.1}, 0.01, 0, 9);
    source->SetNyquistFrequency(11025.0f);
    auto frame = testsupport::MakeSmsFrame(0.0, 200.0f, 10);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::Excitation1 | CSmsFrame::Resonances1;
    // Index 1 is the row that GetEpRRow(1) fills below, so the allocation has to give it room for
    // one resonance first.
    request.resonanceCount[1] = 1;
    frame->Allocate(request);
    SmsEpRRow& row = frame->GetEpRRow(1);
    row.excitationGain = -10.0f;
    row.excitationSlopeDepth = 5.0f;
    row.excitationSlope = -0.0002f;
    row.resonances[0]->Set(2000.0, -6.0, 300.0);
    // A second resonance with the same settings supplies the expected response, independent of the
    // frame that the call rewrites.
    CResonance resonance;
    resonance.Set(2000.0, -6.0, 300.0);
    CSmsFrame scratch;
    // The frame is changed in place. Eight steps up to 11025 Hz give nine bins, 1378.125 Hz apart.
    CPlaySmsRegionThread::ResynthesizeResidual(frame.get(), *source, 0.0, 8, 11025.0f, &scratch);
    ASSERT_EQ(frame->GetResidualSize(), 9);
    for (int i = 0; i < 9; ++i) {
        const double f = i * 11025.0 / 8;
        const double h = resonance.GetLinearResponse(f);
        // A response of 0 has no finite logarithm, so such a bin takes the lowest float instead.
        if (h <= 0.0) {
            EXPECT_EQ(frame->GetResidualMagnitudes()[i], -FLT_MAX) << i; // no response: silent bin
            continue;
        }
        // Adds in dB the source bin, the gain, the slope and the response relative to 32768. At
        // bin 8 the first three are -48, -10 and 5 (exp(-2.205) - 1) = -4.45, together -62.45.
        const double expected = -40.0 - i - 10.0 + 5.0 * (std::exp(-0.0002 * f) - 1.0) + 20 * std::log10(h / 32768);
        EXPECT_NEAR(frame->GetResidualMagnitudes()[i], expected, 1e-3) << i;
    }
    // Residual only from now on.
    EXPECT_EQ(frame->GetFlags() & (CSmsFrame::kSineBits | CSmsFrame::Pitch | CSmsFrame::Excitation1), 0u);

    // A source that lasts no time leaves the frame as it is.
    auto empty = std::make_unique<CSmsTrack>();
    auto untouched = testsupport::MakeSmsFrame(0.0, 200.0f, 10);
    untouched->Allocate([] {
        SmsFrameAllocRequest r;
        r.mask = CSmsFrame::Excitation1;
        return r;
    }());
    // The flags are enough to tell: a resynthesised frame would have lost its sinusoids, its pitch
    // and its excitation.
    const unsigned flags = untouched->GetFlags();
    CPlaySmsRegionThread::ResynthesizeResidual(untouched.get(), *empty, 1.0, 8, 11025.0f, &scratch);
    EXPECT_EQ(untouched->GetFlags(), flags);
}

namespace {
// Collects the messages that the player posts. They come from the player's thread, so the mutex is
// public and the test takes it too when it reads them.
class RecordingTarget : public platform::MessageTarget {
public:
    void enqueue(const platform::PostedMessage& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(message);
    }
    std::mutex mutex;
    std::vector<platform::PostedMessage> messages;
};
} // namespace

TEST(PlaySmsRegionThread, TheRealtimeWindowFollowsWholePeriods)
{
    NullDevices devices;
    RecordingTarget target;
    CRealtimeWaveRing ring(22050.0f);
    // The handle refers to the local target, which is declared before the ring and the player and
    // therefore outlives both.
    ring.window = platform::WindowHandle(&target);
    auto region = std::make_unique<CSmsRegion>();
    region->AddFrame(testsupport::MakeSmsFrame(0.0, 200.0f, 10));
    Owner owner;
    CPlaySmsRegionThread player;
    owner.Link(player);
    player.region = region.get();
    player.jitter = 0;
    player.realtimeWindow = &ring;
    ASSERT_TRUE(player.Start());
    std::vector<int> shown;
    ASSERT_TRUE(WaitUntil([&] { return player.GetPasses() >= 100; }));
    // After the join neither the ring nor the messages change any more, so both fit the final pass
    // count.
    player.StopAndJoin();
    const auto view = ring.Read();
    // 15 whole periods of 5 ms and less than one more behind the newest sample.
    EXPECT_GE(view.shownSamples, static_cast<int>(0.075 * 22050) - 1);
    // 15 periods are about 1653 samples and 16 are 1764. The lower bound gives away one sample for
    // rounding.
    EXPECT_LE(view.shownSamples, static_cast<int>(0.080 * 22050));
    std::lock_guard<std::mutex> lock(target.mutex);
    ASSERT_FALSE(target.messages.empty());
    for (const auto& m : target.messages)
        EXPECT_EQ(m, (platform::PostedMessage{platform::kRedrawPaneMessage, 0, 0}));
    const int frames = player.GetPasses();
    // A redraw goes out once in 20 passes, so 100 passes give about 5 messages; the tolerance
    // covers where in the 20 the player stopped.
    EXPECT_NEAR(static_cast<int>(target.messages.size()), frames / 20, 1);
}

TEST(PlaybackLifetime, StartStopAndDestroyAtRandomMoments)
{
    NullDevices devices;
    auto sound = MakeVoiceSound(0.2);
    auto track = synthtest::MakeToneTrack({});
    auto region = std::make_unique<CSmsRegion>();
    region->AddFrame(testsupport::MakeSmsFrame(0.0, 200.0f, 10));
    // The fixed seed repeats the random draws, though not the way the threads interleave.
    std::mt19937 rng(5);
    const int cycles = testsupport::PlaybackCycles();
    for (int kind = 0; kind < 4; ++kind) {
        for (int i = 0; i < cycles; ++i) {
            // A fresh flag and latch for each cycle, so the end of an earlier player cannot pass
            // for the end of this one.
            Owner owner;
            // The players are destroyed through the base class, which therefore needs a virtual
            // destructor.
            std::unique_ptr<CPlaybackThread> player;
            switch (kind) {
            case 0:
                player = MakeSoundPlayer(owner, sound.get(), 0, 8000);
                break;
            case 1: {
                // Built under its own type first, because the fields set here are not in the base
                // class, and then moved into the common pointer.
                auto p = std::make_unique<CPlaySmsThread>();
                p->inputTrack = track.get();
                CPlaySmsThread::PrepareParams(&p->params, *track, 0.0, 0.5, 0.0f);
                player = std::move(p);
                break;
            }
            case 2: {
                auto p = std::make_unique<CPlaySmsFrameThread>();
                p->currentFrame = testsupport::MakeSmsFrame(0.0, 200.0f, 10);
                player = std::move(p);
                break;
            }
            default: {
                auto p = std::make_unique<CPlaySmsRegionThread>();
                // The sound, the track and the region are borrowed and used again in later cycles,
                // so a player must neither free them nor touch them after its end.
                p->region = region.get();
                player = std::move(p);
                break;
            }
            }
            owner.Link(*player);
            // The call takes the player over, so the object is gone when it returns.
            ASSERT_TRUE(testsupport::StartAndDestroy(std::move(player), rng, i % 2));
            // Asked without a wait: the destruction has to include the thread's whole ending,
            // since the Owner goes next and the thread holds its address.
            EXPECT_TRUE(owner.done.isDone());
            EXPECT_EQ(owner.playing.load(), 0);
        }
    }
}
