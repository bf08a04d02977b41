// One hop of output per frame: emission, saturation, waveform and comb filter, phase-grid resets
// and the output track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "synthesis/SmsSynthesizer.h"
#include "SynthesisFixtures.h"

using namespace SynthesisParam;
using synthtest::MakeParams;
using synthtest::SamplesOf;

namespace {

// A frame of 3 harmonics of f0 (no pitch when f0 is 0) with phases, at time t.
std::unique_ptr<CSmsFrame> VoiceFrame(double t, float f0)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(t);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kSineBits | (f0 > 0.0f ? CSmsFrame::Pitch : 0u);
    request.sineCount = 3;
    frame->Allocate(request);
    frame->SetStoredPitch(f0);
    for (int i = 0; i < 3; ++i) {
        frame->GetFrequencies()[i] = (f0 > 0.0f ? f0 : 300.0f) * (i + 1);
        frame->GetMagnitudes()[i] = -20.0f;
        frame->GetPhases()[i] = 0.3f;
    }
    return frame;
}

// A frame holding only waveform samples, all of the given value.
std::unique_ptr<CSmsFrame> WaveformFrame(int count, short value, float pitch)
{
    auto frame = std::make_unique<CSmsFrame>();
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::Waveform | CSmsFrame::Pitch;
    request.sampleCount = count;
    frame->Allocate(request);
    frame->SetStoredPitch(pitch);
    std::fill_n(frame->GetSamples(), count, value);
    return frame;
}

} // namespace

TEST(FrameSynthesis, TheFirstHopIsNeverEmitted)
{
    auto params = MakeParams(22050, 64, CSmsSynthesizer::kSoundOutput);
    std::unique_ptr<CSound> sound;
    CSmsSynthesizer synthesizer(params.get(), nullptr, &sound, nullptr, nullptr, nullptr);
    ASSERT_NE(sound, nullptr);
    synthesizer.SetOutputPosition(220);
    auto frame = VoiceFrame(0.0, 441.0f);
    synthesizer.SynthesizeFrame(frame.get(), nullptr, 11025.0f, nullptr);
    EXPECT_EQ(sound->GetSampleCount(), 0);
    EXPECT_EQ(synthesizer.GetOutputPosition(), 284);
    EXPECT_EQ(synthesizer.GetFramesSynthesized(), 1);
    synthesizer.SynthesizeFrame(frame.get(), nullptr, 11025.0f, nullptr);
    // The second hop lands where the first would have: the output starts at sample 220.
    ASSERT_EQ(sound->GetSampleCount(), 284);
    const std::vector<short> samples = SamplesOf(*sound);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + 220, [](short s) { return s == 0; }));
    EXPECT_TRUE(std::any_of(samples.begin() + 220, samples.end(), [](short s) { return s != 0; }));
}

TEST(FrameSynthesis, OutputSaturatesAt32765AndRoundsHalvesAway)
{
    std::vector<float> accumulator = {40000.0f, -40000.0f, 0.5f, -0.5f, 1.49f, -2.5f, 32765.4f, 7.0f};
    std::vector<int16_t> block(8, 99);
    CSmsSynthesizer::ConvertHop(accumulator, block, 7);
    EXPECT_EQ(block, (std::vector<int16_t>{32765, -32765, 1, -1, 1, -3, 32765, 99}));
    EXPECT_EQ(accumulator[0], 32765.0f); // limited in the accumulator too
    EXPECT_EQ(accumulator[1], -32765.0f);
}

TEST(FrameSynthesis, LongHopsConvertAsLroundDoes)
{
    // Several vectors' worth and a tail: halves both ways, NaN, infinities, tiny and limit values.
    const std::vector<float> special = {0.5f,
                                        -0.5f,
                                        1.5f,
                                        -1.5f,
                                        2.5f,
                                        -2.5f,
                                        0.49999997f,
                                        -0.49999997f,
                                        1e-30f,
                                        -1e-30f,
                                        32764.5f,
                                        -32764.5f,
                                        32765.2f,
                                        40000.0f,
                                        -1e9f,
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::nanf(""),
                                        -0.0f,
                                        12.25f};
    std::vector<float> accumulator;
    for (int i = 0; i < 61; ++i)
        accumulator.push_back(i < static_cast<int>(special.size()) ? special[static_cast<size_t>(i)]
                                                                   : 1000.0f * std::sin(0.37f * i) + 0.5f);
    std::vector<float> expectedValues = accumulator;
    std::vector<int16_t> expected(accumulator.size());
    for (size_t i = 0; i < accumulator.size(); ++i) {
        float v = expectedValues[i];
        v = std::isnan(v) ? 0.0f : std::clamp(v, -32765.0f, 32765.0f);
        expectedValues[i] = v;
        expected[i] = static_cast<int16_t>(std::lround(v));
    }
    std::vector<int16_t> block(accumulator.size(), 99);
    CSmsSynthesizer::ConvertHop(accumulator, block, static_cast<int>(accumulator.size()));
    EXPECT_EQ(block, expected);
    EXPECT_EQ(accumulator, expectedValues);
}

// Type 4 with waveform samples: only the samples, ramped up from the frame centre (index 0 of the
// centre-first signal), reach the output.
TEST(FrameSynthesis, TypeFourGivesTheRampedWaveformAlone)
{
    auto params = MakeParams(22050, 64, 0);
    params->SetParameter(Type, 4.0f, CEnvelope::kWholeEnvelope);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto frame = WaveformFrame(128, 1000, 0.0f);
    synthesizer.SynthesizeFrame(frame.get(), nullptr, 11025.0f, nullptr);
    const std::vector<float>& accumulator = synthesizer.GetAccumulator();
    // Signal index i (i < 64) goes to accumulator[64 + i]; samples 0..63 ramp up as i / 64, their
    // mirrors 127 - i down to the signal's end (accumulator[i - 64] for i >= 64).
    for (int i : {0, 1, 16, 63}) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(accumulator[64 + i], 1000.0f * i / 64.0f);
        EXPECT_FLOAT_EQ(accumulator[63 - i], 1000.0f * i / 64.0f);
    }
}

// Comb filter: below 60 Hz no feedback (the waveform passes as without a comb) but the delay line
// fills; with full feedback only the copy one period back is heard.
TEST(FrameSynthesis, CombFeedsBackFromSixtyHertzOnAndAlwaysFillsItsLine)
{
    auto run = [](float pitch, float comb, float feedback) {
        auto params = MakeParams(22050, 64, 0);
        params->SetParameter(Type, 4.0f, CEnvelope::kWholeEnvelope);
        params->SetParameter(ResCombFilter, comb, CEnvelope::kWholeEnvelope);
        params->SetParameter(ResCombFilterDelayCont, feedback, CEnvelope::kWholeEnvelope);
        auto synthesizer = std::make_unique<CSmsSynthesizer>(params.get(), nullptr, nullptr, nullptr, nullptr,
                                                             nullptr);
        auto frame = WaveformFrame(128, 1000, pitch);
        synthesizer->SynthesizeFrame(frame.get(), nullptr, 11025.0f, nullptr);
        struct Result {
            std::vector<float> accumulator;
            std::vector<float> line;
        };
        return Result{synthesizer->GetAccumulator(), synthesizer->GetCombDelayLine()};
    };
    const auto plain = run(50.0f, 0.0f, 0.5f);
    const auto slow = run(50.0f, 1.0f, 0.5f);
    EXPECT_EQ(slow.accumulator, plain.accumulator);
    EXPECT_TRUE(std::any_of(slow.line.begin(), slow.line.end(), [](float v) { return v != 0.0f; }));

    // 441 Hz at 22050 Hz: a period of 50 samples. Signal index i reads the waveform at i - 50.
    const auto full = run(441.0f, 1.0f, 1.0f);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(full.accumulator[64 + i], 0.0f) << i;
    EXPECT_GT(full.accumulator[64 + 60], 0.0f);
    EXPECT_GT(plain.accumulator[64 + 10], 0.0f);
}

// An unvoiced frame between voiced ones resets every voice's grid; the next voiced frame starts a
// new grid at its own output time.
TEST(FrameSynthesis, AnUnvoicedFrameRestartsThePhaseGrid)
{
    auto params = MakeParams(44100, 256, 0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    for (int v = 1; v < 4; ++v)
        synthesizer.GetPhaseAlignState(v).periodStart = 0.5;
    synthesizer.SynthesizeFrame(VoiceFrame(0.0, 200.0f).get(), nullptr, 22050.0f, nullptr);
    EXPECT_DOUBLE_EQ(synthesizer.GetPhaseAlignState(0).periodStart, 0.0);
    synthesizer.SynthesizeFrame(VoiceFrame(0.0058, 0.0f).get(), nullptr, 22050.0f, nullptr);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(synthesizer.GetPhaseAlignState(v).periodStart, -1.0) << v;
        EXPECT_EQ(synthesizer.GetPhaseAlignState(v).nextPeriodStart, -1.0) << v;
    }
    synthesizer.SynthesizeFrame(VoiceFrame(0.0116, 200.0f).get(), nullptr, 22050.0f, nullptr);
    EXPECT_DOUBLE_EQ(synthesizer.GetPhaseAlignState(0).periodStart, 512.0 / 44100.0);
    EXPECT_DOUBLE_EQ(synthesizer.GetPhaseAlignState(0).nextPeriodStart, 512.0 / 44100.0 + 0.005);
}

// A voiced frame gets its phases placed on the grid: the fundamental at pi at the grid start.
TEST(FrameSynthesis, AVoicedFrameStartsItsGridWithTheFundamentalAtPi)
{
    auto params = MakeParams(44100, 256, 0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto frame = VoiceFrame(0.0, 200.0f);
    synthesizer.SynthesizeFrame(frame.get(), nullptr, 22050.0f, nullptr);
    ASSERT_NE(frame->GetPhases(), nullptr);
    EXPECT_NEAR(frame->GetPhases()[0], kPi, 1e-5);
    EXPECT_NEAR(frame->GetPhases()[1], 0.3 + 2 * (kPi - 0.3), 1e-5); // harmonic 2 turns twice as far
    // Without phase alignment the analysed phases are dropped.
    auto plain = MakeParams(44100, 256, 0);
    plain->SetParameter(PhaseAlign, 0.0f, CEnvelope::kWholeEnvelope);
    CSmsSynthesizer free(plain.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto dropped = VoiceFrame(0.0, 200.0f);
    free.SynthesizeFrame(dropped.get(), nullptr, 22050.0f, nullptr);
    EXPECT_EQ(dropped->GetPhases(), nullptr);
}

// The output track takes owned frames and copies of borrowed ones, timed at their output position.
TEST(FrameSynthesis, TheOutputTrackReceivesEveryFrameAtItsOutputTime)
{
    auto params = MakeParams(44100, 256, CSmsSynthesizer::kTrackOutput);
    CSmsFile sms;
    CSmsSynthesizer synthesizer(params.get(), &sms, nullptr, nullptr, nullptr, nullptr);
    CSmsTrack* track = synthesizer.GetOutputTrack();
    ASSERT_NE(track, nullptr);
    auto borrowed = VoiceFrame(0.3, 200.0f);
    synthesizer.SynthesizeFrame(borrowed.get(), nullptr, 22050.0f, nullptr);
    synthesizer.SynthesizeFrame(VoiceFrame(0.4, 200.0f), nullptr, 22050.0f, nullptr);
    synthesizer.SynthesizeFrame(VoiceFrame(0.5, 0.0f), nullptr, 22050.0f, nullptr);
    ASSERT_EQ(track->GetTotalFrameCount(), 3);
    EXPECT_DOUBLE_EQ(borrowed->GetTime(), 0.3); // the caller's frame stays the caller's
    CSmsFrame* second = nullptr;
    ASSERT_EQ(track->FindFrameAtTime(256.0 / 44100.0 + 1e-9, &second, nullptr, nullptr, nullptr), 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(second->GetTime(), 256.0 / 44100.0, 1e-9);
    ASSERT_NE(second->GetPhases(), nullptr); // the analysed phases, put back
    EXPECT_FLOAT_EQ(second->GetPhases()[2], 0.3f);
}

// Harmoniser voices come only with voiced frames; each adds its own voice to the spectrum.
TEST(FrameSynthesis, HarmoniserVoicesFollowVoicedFramesOnly)
{
    auto params = MakeParams(44100, 256, 0);
    params->SetParameter(Harmonizer1, 1.0f, CEnvelope::kWholeEnvelope);
    params->SetParameter(Harmonizer1PitchTransposition, 1.5f, CEnvelope::kWholeEnvelope);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    synthesizer.SynthesizeFrame(VoiceFrame(0.0, 200.0f).get(), nullptr, 22050.0f, nullptr);
    EXPECT_DOUBLE_EQ(synthesizer.GetPhaseAlignState(1).periodStart, 0.0);
    ASSERT_EQ(synthesizer.GetPreviousFrame(1).GetSineCount(), 3);
    EXPECT_FLOAT_EQ(synthesizer.GetPreviousFrame(1).GetFrequencies()[0], 300.0f);
    synthesizer.GetPreviousFrame(1).SetTime(-7.0);
    synthesizer.SynthesizeFrame(VoiceFrame(0.1, 0.0f).get(), nullptr, 22050.0f, nullptr);
    EXPECT_DOUBLE_EQ(synthesizer.GetPreviousFrame(1).GetTime(), -7.0); // no voice 1 this time
}
