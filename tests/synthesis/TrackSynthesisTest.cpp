// Whole-track synthesis: selection, time stretching, hybrid fallback, progress, real-time stop,
// the looped synthesis, and the waveform that comes back from a track of known partials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/NullSoundOut.h"
#include "platform/ProgressSink.h"
#include "smsmodel/SmsFile.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "synthesis/PitchMicroVariation.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisDisplay.h"
#include "SynthesisFixtures.h"
#include "synthesis/SynthesisProgress.h"
#include "synthesis/WaveOutWriter.h"

using namespace SynthesisParam;
using synthtest::MakeParams;
using synthtest::MakeToneTrack;
using synthtest::SamplesOf;
using synthtest::StepsThrough;
using synthtest::ToneSpec;

namespace {

// While one of these lives, real-time output goes to null devices, and its destructor takes the
// factory away again. The tests declare it before the synthesizer, so it is destroyed after it and
// the factory is still in place while the synthesizer closes down.
struct NullSound {
    NullSound()
    {
        platform::setSoundOutFactory([] { return std::make_unique<platform::NullSoundOut>(); });
    }
    ~NullSound() { platform::setSoundOutFactory(nullptr); }
};

// A caption that asks the synthesiser to stop after a number of frames.
class StoppingDisplay : public SynthesisDisplay {
public:
    // The display has to exist before the synthesizer it will stop, so it takes the address of a
    // pointer that the test fills in later. That pointer must be set before the countdown reaches
    // zero, because DrawCaptionIcon then calls through it.
    StoppingDisplay(CSmsSynthesizer** synthesizer, int frames) : synthesizer_(synthesizer), left_(frames) {}
    void BeginClientDrawing() override { ++begun; }
    void DrawCaptionIcon(bool highlight) override
    {
        highlights += highlight ? 1 : 0;
        // The count is lowered before the test, so a display made with 10 stops the run during its
        // tenth call. Later calls take the count below zero and do not set the play state again.
        if (--left_ == 0)
            (*synthesizer_)->SetPlayState(CSmsSynthesizer::kStopped);
    }
    void EndClientDrawing() override { ++ended; }
    int begun = 0, ended = 0, highlights = 0;

private:
    CSmsSynthesizer** synthesizer_;
    int left_;
};

} // namespace

TEST(TrackSelection, SnapsToTheFramePeriodAndFallsBackToTheTrack)
{
    // About 0.01161 s. A start of 0.1 s is 8.61 periods and must become 8, which shows that the
    // start is rounded down and not to the nearest frame.
    const double period = 512.0 / 44100.0;
    struct Case {
        // The first three fields go into SelectTimes and the last two are the expected start and
        // length. An end that cannot be used becomes the end of the track: in the last row the
        // start is 86 periods, 0.99846 s, and the length is the remaining 1.00154 s. In the second
        // row only the start is replaced, and the end at 1 s stays.
        double begin, end, duration, start, length;
    } cases[] = {
        {0.1, 1000.0, 2.0, 8 * period, 2.0 - 8 * period}, // 0.09288 s; 1000 means the end
        {5.0, 1.0, 2.0, 0.0, 1.0},                        // a start beyond the track
        {-1.0, 1.0, 2.0, 0.0, 1.0},
        {1.0, 0.5, 2.0, 86 * period, 2.0 - 86 * period}, // an end before the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begin);
        const TrackSelection s = CSmsSynthesizer::SelectTimes(c.begin, c.end, c.duration, period);
        EXPECT_NEAR(s.start, c.start, 1e-12);
        EXPECT_NEAR(s.length, c.length, 1e-12);
    }
    EXPECT_NEAR(CSmsSynthesizer::SelectTimes(0.1, 1000.0, 2.0, period).start, 0.09288, 1e-5);
}

TEST(TrackSynthesis, TheSelectionDecidesTheFramesSynthesised)
{
    ToneSpec spec;
    auto track = MakeToneTrack(spec);
    auto params = MakeParams(44100, 512, 0);
    // The end of the selection is not set here, and the count expected below runs to the end of
    // the track.
    params->SetParameter(BeginSelectionTime, 0.1f, 0.0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(synthesizer.SynthesizeTrack(track.get(), nullptr), 0);
    const double period = 512.0 / 44100.0;
    // The steps are counted over the snapped selection, which begins 8 periods into the track, and
    // not over the duration less 0.1 s.
    EXPECT_EQ(synthesizer.GetFramesSynthesized(), StepsThrough(track->GetDuration() - 8 * period, period));
    // The run writes the track's duration into the caller's own parameter set, so the set is
    // changed by synthesising with it.
    EXPECT_DOUBLE_EQ(params->Duration, track->GetDuration());
    EXPECT_EQ(synthesizer.SynthesizeTrack(nullptr, nullptr), 1);
}

TEST(TrackSynthesis, AMissingHybridTrackTurnsHybridisationOffInTheSet)
{
    ToneSpec spec;
    spec.seconds = 0.05;
    auto track = MakeToneTrack(spec);
    auto params = MakeParams(44100, 256, 0);
    params->SetParameter(Hybridize, 1.0f, 0.0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    // The second argument is the hybrid track. Passing null while Hybridize is on is the case
    // under test.
    synthesizer.SynthesizeTrack(track.get(), nullptr);
    // The switch is cleared in the set the caller passed in, so a later run with the same set
    // stays without hybridisation until the parameter is set again.
    EXPECT_EQ(params->Hybridize, 0);
}

// TimeStretch 2 reads the input at half speed: twice the frames and twice the sound; without it the
// pitch is left alone, with it the micro-variation table is read from the second frame on.
TEST(TrackSynthesis, ConstantStretchTwoDoublesTheLength)
{
    ToneSpec spec;
    spec.seconds = 0.3;
    auto track = MakeToneTrack(spec);
    const double period = 256.0 / 44100.0;
    // Each run gets a new parameter set and synthesizer, so nothing carries over from the plain
    // run to the stretched one. A factor of 1 leaves TimeStretch untouched instead of writing 1 to
    // it. Both the sound and the output track are asked for, because the samples and the pitches
    // are compared.
    auto run = [&](float stretch, int* samples, std::vector<float>* pitches) {
        auto params = MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput);
        if (stretch != 1.0f)
            params->SetParameter(TimeStretch, stretch, CEnvelope::kWholeEnvelope);
        params->TimeMode = 2;
        std::unique_ptr<CSound> sound;
        CSmsFile sms;
        CSmsSynthesizer synthesizer(params.get(), &sms, &sound, nullptr, nullptr, nullptr);
        synthesizer.SynthesizeTrack(track.get(), nullptr);
        *samples = sound->GetSampleCount();
        // The region belongs to the synthesizer's output track, so the pitches are copied out
        // before the lambda returns and the synthesizer is destroyed.
        CSmsRegion* region = synthesizer.GetOutputTrack()->GetRegion(0);
        for (int i = 0; i < 4; ++i)
            pitches->push_back(region->GetFrame(i)->GetPitch());
        return synthesizer.GetFramesSynthesized();
    };
    int plainSamples = 0, stretchedSamples = 0;
    std::vector<float> plainPitches, stretchedPitches;
    const int plain = run(1.0f, &plainSamples, &plainPitches);
    const int stretched = run(2.0f, &stretchedSamples, &stretchedPitches);
    EXPECT_EQ(plain, StepsThrough(track->GetDuration(), period));
    // At stretch 2 the input moves by half a period for each output frame, so the same duration
    // takes about twice as many steps.
    EXPECT_EQ(stretched, StepsThrough(track->GetDuration(), period / 2));
    // The first frame gives no samples, so a run of 52 frames would give 51 hops of 256, or 13056
    // samples.
    EXPECT_EQ(plainSamples, (plain - 1) * 256);
    EXPECT_EQ(stretchedSamples, (stretched - 1) * 256);
    // The ratio is not exactly 2, because both frame counts are whole numbers. With about 51 hops
    // in the plain run, one hop more or less moves it by just under 0.02.
    EXPECT_NEAR(static_cast<double>(stretchedSamples) / plainSamples, 2.0, 0.02);
    const std::vector<float>& table = PitchMicroVariationTable(0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(plainPitches[i], 220.0f);
        // The table is read one entry behind the frame number: frame 0 keeps 220 Hz, frame 1 uses
        // entry 0 and frame 3 uses entry 2.
        EXPECT_FLOAT_EQ(stretchedPitches[i], i == 0 ? 220.0f : 220.0f * table[i - 1]);
    }
}

// With NoUnvoicedTimeStretching an unvoiced frame snaps the input offset to the frame grid and moves
// on by a whole period, so an unvoiced track is not stretched.
TEST(TrackSynthesis, UnvoicedFramesSnapToTheFrameGridWhenAsked)
{
    ToneSpec spec;
    spec.seconds = 0.2;
    const double period = 256.0 / 44100.0;
    // The voiced pass is the control: with the same two parameters it still has to stretch, so the
    // option acts on unvoiced frames alone.
    for (bool voiced : {false, true}) {
        SCOPED_TRACE(voiced);
        spec.voiced = voiced;
        auto track = MakeToneTrack(spec);
        auto params = MakeParams(44100, 256, 0);
        params->SetParameter(TimeStretch, 2.0f, CEnvelope::kWholeEnvelope);
        params->SetParameter(NoUnvoicedTimeStretching, 1.0f, 0.0);
        CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        synthesizer.SynthesizeTrack(track.get(), nullptr);
        EXPECT_EQ(synthesizer.GetFramesSynthesized(), StepsThrough(track->GetDuration(), voiced ? period / 2 : period));
    }
}

TEST(TrackSynthesis, ProgressShowsTheRealTimeRatio)
{
    ToneSpec spec;
    spec.seconds = 0.05;
    auto track = MakeToneTrack(spec);
    auto params = MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput);
    std::unique_ptr<CSound> sound;
    // The default sink is shared by the whole test program. Without clearing it, events from an
    // earlier run would come first and front() would look at the wrong Begin.
    platform::defaultProgressSink().clear();
    {
        CSmsSynthesizer synthesizer(params.get(), nullptr, &sound, nullptr, nullptr, nullptr);
        synthesizer.SynthesizeTrack(track.get(), nullptr);
    }
    // The events are taken after the synthesizer is destroyed, so an End sent as late as its
    // destructor is still among them.
    const auto events = platform::defaultProgressSink().events();
    // The fewest events that make sense are a Begin, one Step and an End. The check is fatal
    // because the lines below index into the list.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, platform::RecordingProgressSink::Event::Begin);
    EXPECT_EQ(events.front().title, "Synthesizing...");
    EXPECT_EQ(events.front().mode, 1);
    EXPECT_FLOAT_EQ(events.front().maximum, static_cast<float>(track->GetDuration()));
    EXPECT_EQ(events[1].kind, platform::RecordingProgressSink::Event::Step);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the prefix. The figures depend on the speed of the machine and are not
    // compared.
    EXPECT_EQ(events[1].text.rfind("Time: ", 0), 0u) << events[1].text;
    EXPECT_NE(events[1].text.find(", RealTime: "), std::string::npos);
    EXPECT_EQ(events[1].text.back(), '%');
    EXPECT_EQ(events.back().kind, platform::RecordingProgressSink::Event::End);
}

TEST(SynthesisProgress, TheRatioIsZeroUntilTimeHasPassed)
{
    EXPECT_EQ(CSynthesisProgress::RealTimeRatio(1.0, 0.0), 0);
    EXPECT_EQ(CSynthesisProgress::RealTimeRatio(1.0, -0.5), 0);
    EXPECT_EQ(CSynthesisProgress::RealTimeRatio(0.0, 1.0), 0);
    // The ratio is a percentage of sound time over elapsed time: 3 s made in 0.01 s is 300 times
    // real time, or 30000.
    EXPECT_EQ(CSynthesisProgress::RealTimeRatio(3.0, 0.01), 30000);
    // The true value here is 1e20, far outside int, so the result has to be limited before it is
    // converted.
    EXPECT_EQ(CSynthesisProgress::RealTimeRatio(1e9, 1e-9), INT_MAX);
    // The double nearest to 0.0125 lies slightly above it, so three decimals give 0.013.
    EXPECT_EQ(CSynthesisProgress::Text(0.0125, 250), "Time: 0.013 sec, RealTime: 250%");
}

TEST(SynthesisProgress, TheTextIsPrintfs)
{
    // Whole and half milliseconds, values between, zero, negatives and huge ones, against printf.
    std::vector<double> seconds = {0.0, -0.0, 0.0005, 0.0015, 0.9995, 1.0, 59.9996, -0.001, -2.5, 1e10, 1e13};
    // Every fifteenth value has both offsets at zero and lies on the half-millisecond grid, where
    // rounding is hardest. The others are moved off it by small amounts, such as k = 4, which
    // gives 0.00190817.
    for (int k = 0; k < 4000; ++k)
        seconds.push_back(k * 0.0005 + (k % 3) * 1.7e-7 - (k % 5) * 2.3e-5);
    for (double s : seconds) {
        // Taking 40 away makes the ratio negative for small times, so the sign of the percentage
        // is tested as well: 0 s gives -40.
        const int ratio = static_cast<int>(std::lround(s * 977.0)) - 40;
        char expected[96];
        std::snprintf(expected, sizeof expected, "Time: %.3f sec, RealTime: %d%%", s, ratio);
        EXPECT_EQ(CSynthesisProgress::Text(s, ratio), expected) << s;
    }
}

TEST(TrackSynthesis, RealTimeSynthesisStopsWhenAViewSetsThePlayState)
{
    NullSound devices;
    ToneSpec spec;
    auto track = MakeToneTrack(spec);
    auto params = MakeParams(44100, 256, CSmsSynthesizer::kRealTimeOutput);
    CSmsSynthesizer* self = nullptr;
    StoppingDisplay display(&self, 10);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    // This comes after construction and before the run, since the display reads the pointer during
    // the run.
    self = &synthesizer;
    synthesizer.SetDisplay(&display);
    ASSERT_EQ(synthesizer.SynthesizeTrack(track.get(), nullptr), 0);
    // The frame in which the view asks for the stop is still finished and counted, so the result
    // is 10 and not 9.
    EXPECT_EQ(synthesizer.GetFramesSynthesized(), 10);
    EXPECT_EQ(synthesizer.GetFramesPlayed(), 10);
    EXPECT_EQ(synthesizer.GetPlayState(), CSmsSynthesizer::kStopped);
    EXPECT_EQ(synthesizer.GetWaveOutWriter()->GetBlocksWritten(), 9); // the first hop is not played
    // Drawing is opened and closed once for the whole run, also when it is stopped early.
    EXPECT_EQ(display.begun, 1);
    EXPECT_EQ(display.ended, 1);
    EXPECT_EQ(display.highlights, 4); // frames 3, 4, 5 and 9
}

// The looped synthesis ends only through the play state, which only real-time output watches: a
// run without it is refused instead of never ending.
TEST(LoopedSynthesis, RefusedWithoutRealTimeOutputAndStoppedByThePlayState)
{
    ToneSpec spec;
    spec.seconds = 0.05;
    auto track = MakeToneTrack(spec);
    CSmsTrack* tracks[1] = {track.get()};
    auto params = MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput);
    LoopedTrackEntry entry;
    entry.tracks = tracks;
    entry.params = params.get();
    {
        std::unique_ptr<CSound> sound;
        CSmsSynthesizer synthesizer(params.get(), nullptr, &sound, nullptr, nullptr, nullptr);
        EXPECT_NE(synthesizer.SynthesizeTracksLooped(1, &entry), 0);
        // The refusal comes before a single frame is made.
        EXPECT_EQ(synthesizer.GetFramesSynthesized(), 0);
    }
    NullSound devices;
    auto realTime = MakeParams(44100, 256, CSmsSynthesizer::kRealTimeOutput);
    LoopedTrackEntry entries[2] = {entry, entry};
    // Only the second entry has a real-time set, while the first keeps the set that was refused
    // above. The run is accepted because the synthesizer itself was built on the real-time set.
    entries[1].params = realTime.get();
    CSmsSynthesizer* self = nullptr;
    StoppingDisplay display(&self, 25); // more frames than the track has: it loops
    CSmsSynthesizer synthesizer(realTime.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    self = &synthesizer;
    synthesizer.SetDisplay(&display);
    EXPECT_EQ(synthesizer.SynthesizeTracksLooped(2, entries), 0);
    EXPECT_EQ(synthesizer.GetFramesSynthesized(), 25);
    EXPECT_EQ(synthesizer.GetPlayState(), CSmsSynthesizer::kStopped);
    EXPECT_EQ(synthesizer.SynthesizeTracksLooped(0, entries), 1);
}

// A track of exactly known partials at constant pitch comes back as the same waveform moved by
// the half period that puts the fundamental at pi where the grid starts (phase alignment keeps the
// waveform's shape, not its place within the period).
TEST(TrackSynthesis, PhaseAlignedResynthesisKeepsTheWaveform)
{
    ToneSpec spec;
    spec.seconds = 0.4;
    spec.f0 = 200.0;
    spec.harmonics = 12;
    auto track = MakeToneTrack(spec);
    auto params = MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput);
    std::unique_ptr<CSound> sound;
    {
        CSmsSynthesizer synthesizer(params.get(), nullptr, &sound, nullptr, nullptr, nullptr);
        synthesizer.SynthesizeTrack(track.get(), nullptr);
    }
    const std::vector<short> out = SamplesOf(*sound);
    // 0.4 s is about 17600 samples. The check ensures that plenty is left after 1000 samples are
    // dropped at each end.
    ASSERT_GT(out.size(), 10000u);
    const std::vector<double> moved = synthtest::ToneReference(spec, out.size(), kPi);
    // The ends are left out so that the edges of the sound do not count. At 40 dB the error is
    // about a hundredth of the signal's amplitude.
    EXPECT_GT(synthtest::SignalToErrorDb(moved, out, 1000, static_cast<int>(out.size()) - 1000), 40.0);
}

// The sound file comes out as a WAVE file that sox and libsndfile read with the same samples.
TEST(TrackSynthesisPeers, TheWaveFileReadsInSoxAndLibsndfile)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("sndfile-info");
    testsupport::TempDir dir;
    const std::string path = dir.file("tone.wav");
    ToneSpec spec;
    spec.seconds = 0.2;
    auto track = MakeToneTrack(spec);
    auto params = MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput);
    params->SetString(OutputSoundFile, path.c_str());
    int frames = 0;
    {
        // No sound pointer is passed, so the file named in the parameters is the only place for
        // the samples. The frame count is copied out and the synthesizer destroyed before other
        // programs open the file.
        CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(synthesizer.GetOutputFlags() & CSmsSynthesizer::kSoundOutput);
        synthesizer.SynthesizeTrack(track.get(), nullptr);
        frames = synthesizer.GetFramesSynthesized();
    }
    const int expected = (frames - 1) * 256;
    const auto soxCount = testsupport::runPeer({"soxi", "-s", path});
    // This is checked first because stoi throws when the tool printed no number.
    ASSERT_EQ(soxCount.exitCode, 0);
    EXPECT_EQ(std::stoi(soxCount.out), expected);
    const std::string info = testsupport::runPeer({"sndfile-info", path}).out;
    EXPECT_NE(info.find("Frames      : " + std::to_string(expected)), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate : 44100"), std::string::npos) << info;
    // The samples are asked for as headerless signed 16-bit little-endian values, two bytes each,
    // so they can be compared byte by byte with the shorts read back below on a little-endian
    // machine.
    const auto raw = testsupport::runPeer({"sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"});
    ASSERT_EQ(raw.out.size(), static_cast<size_t>(expected) * 2);
    CSound reread(path.c_str());
    ASSERT_EQ(reread.Open(0), 0);
    const std::vector<short> ours = SamplesOf(reread);
    EXPECT_EQ(std::memcmp(raw.out.data(), ours.data(), raw.out.size()), 0);
}
