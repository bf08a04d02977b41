#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/PulseTrainSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// Keeps every sample it is given.
class RecordingAnalyzer : public PulseSampleAnalyzer {
public:
    RecordingAnalyzer(int hop, std::vector<float>* stream) : hop_(hop), stream_(stream) {}
    int GetHopSize() const override { return hop_; }
    int AddSamples(float* samples, int count) override
    {
        stream_->insert(stream_->end(), samples, samples + count);
        return 0;
    }

private:
    int hop_;
    std::vector<float>* stream_;
};

// A generator at 44100 Hz over an analyser of the set's hop that records the released samples.
struct Rig {
    explicit Rig(int frameSize)
    {
        params.SetParameter(SynthesisParam::SamplingRate, 44100.0f, 0.0);
        params.SetParameter(SynthesisParam::FrameSize, static_cast<float>(frameSize), 0.0);
        SetPulseAnalyzerFactory([this](int rate, CSmsAnalysisParams* analysis) {
            return std::make_unique<RecordingAnalyzer>(static_cast<int>(std::lround(rate / analysis->FrameRate)),
                                                       &stream);
        });
        generator = std::make_unique<CPulseTrainSynthesizer>(&params);
        SetPulseAnalyzerFactory(nullptr);
    }
    // A frame at time t: voiced at f0 Hz (row-0 excitation and pitch), unvoiced for f0 = 0.
    int Render(double t, float f0)
    {
        CSmsFrame frame;
        frame.SetTime(t);
        if (f0 > 0.0f) {
            frame.AllocatePitch(0);
            frame.SetStoredPitch(f0);
            frame.SetFlags(frame.GetFlags() | CSmsFrame::Excitation0);
        }
        return generator->RenderFrame(&frame);
    }

    CSynthesisParams params;
    std::vector<float> stream;
    std::unique_ptr<CPulseTrainSynthesizer> generator;
};

// Sample indices of the pulses in a signal: local maxima above half the voiced amplitude.
std::vector<int> PulseSamples(const std::vector<float>& signal)
{
    std::vector<int> peaks;
    for (size_t j = 1; j + 1 < signal.size(); ++j)
        if (signal[j] > 10000.0f && signal[j] >= signal[j - 1] && signal[j] > signal[j + 1])
            peaks.push_back(static_cast<int>(j));
    return peaks;
}

} // namespace

TEST(PulseTrainSynthesizer, SetsUpPulseAnalysisAndARingForTheKernelAndTwoHops)
{
    CSynthesisParams params;
    params.SetParameter(SynthesisParam::FrameSize, 256.0f, 0.0);
    CPulseTrainSynthesizer generator(&params);
    CSmsAnalysisParams& analysis = generator.GetAnalysisParams();
    EXPECT_EQ(analysis.AttributeFlags, 2u);
    EXPECT_NEAR(analysis.FrameRate, 44100.0f / 256.0f, 1e-3);
    ASSERT_NE(generator.GetAnalyzer(), nullptr);
    EXPECT_EQ(generator.GetAnalyzer()->GetHopSize(), 256);
    EXPECT_EQ(generator.GetKernel().GetTableLength(), 8001);
    EXPECT_EQ(generator.GetRingLength(), 40 + 2 * 256 + 1);
    EXPECT_DOUBLE_EQ(generator.GetKernelHalfWidth(), 40.0 / 44100.0);
    EXPECT_EQ(generator.BuildKernelTable(13, 40, 100), 1);

    CPulseTrainSynthesizer without(nullptr);
    EXPECT_EQ(without.GetRingLength(), 0);
    CSmsFrame frame;
    EXPECT_EQ(without.RenderFrame(&frame), 0);
}

TEST(PulseTrainSynthesizer, TheFirstVoicedFramePlacesOnePulseAtItsTime)
{
    Rig rig(256);
    const double hop = 256.0 / 44100.0;
    ASSERT_EQ(rig.Render(hop, 0.0f), 0);
    const double x = 2 * hop;
    ASSERT_EQ(rig.Render(x, 150.0f), 0);
    EXPECT_DOUBLE_EQ(rig.generator->GetNextPulseTime(), x + 1.0 / 150.0);
    EXPECT_FLOAT_EQ(rig.generator->GetPulseFrequency(), 150.0f);
    // The ring holds that one pulse and nothing else.
    const int length = rig.generator->GetRingLength();
    std::vector<float> reference(length, 0.0f);
    rig.generator->AddPulse(reference.data(), length, rig.generator->RingPosition(x), 20000.0f);
    for (int j = 0; j < length; ++j)
        ASSERT_NEAR(rig.generator->GetRing()[j], reference[j], 1e-2) << j;
}

TEST(PulseTrainSynthesizer, PulseSpacingsGlideBetweenTheFramesPitches)
{
    Rig rig(1024);  // a ring of 2089 samples holds frames 40 ms apart
    ASSERT_EQ(rig.Render(0.02, 100.0f), 0);
    ASSERT_EQ(rig.Render(0.06, 100.0f), 0);
    ASSERT_EQ(rig.Render(0.10, 200.0f), 0);
    for (double t = 0.14; t < 0.3; t += 0.04)
        rig.Render(t, 0.0f);
    const std::vector<int> pulses = PulseSamples(rig.stream);
    ASSERT_GE(pulses.size(), 9u);
    // The released stream starts crossings + 1 = 41 samples before time 0.
    EXPECT_NEAR(pulses[0], 0.02 * 44100 + 41, 1);
    for (int k = 1; k < 4; ++k)
        EXPECT_NEAR(pulses[k] - pulses[k - 1], 441, 1) << k;  // 10 ms at 100 Hz
    // From 0.06 s on the period glides from 10 ms towards 5 ms.
    for (size_t k = 5; k < pulses.size(); ++k) {
        const int spacing = pulses[k] - pulses[k - 1];
        EXPECT_LT(spacing, pulses[k - 1] - pulses[k - 2] + 1) << k;
        EXPECT_GT(spacing, 220) << k;
    }
    EXPECT_LT(pulses.back() - pulses[pulses.size() - 2], 0.006 * 44100);
}

TEST(PulseTrainSynthesizer, AnUnvoicedFrameLetsThePulsesRunOnForHalfTheGapThenStopsThem)
{
    Rig rig(1024);
    rig.generator->RenderPulses(0.02, 100.0f, 1.0f);
    rig.generator->RenderPulses(0.035, 100.0f, 1.0f);  // pulses at 0.02 and 0.03, the next due at 0.04
    ASSERT_DOUBLE_EQ(rig.generator->GetNextPulseTime(), 0.04);
    const int length = rig.generator->GetRingLength();
    std::vector<float> before(rig.generator->GetRing(), rig.generator->GetRing() + length);
    // 30 ms of unvoiced gap: pulses at 0.04 and 0.05 (before 0.04 + 15 ms), none at 0.06.
    EXPECT_EQ(rig.generator->RenderPulses(0.07, 0.0f, 1.0f), 0);
    EXPECT_DOUBLE_EQ(rig.generator->GetNextPulseTime(), 0.07);
    EXPECT_EQ(rig.generator->GetPulseFrequency(), 0.0f);
    std::vector<float> added(length);
    for (int j = 0; j < length; ++j)
        added[j] = 20000.0f * (rig.generator->GetRing()[j] - before[j]);
    // Ring positions: 0.05 s lies past the ring's end and wraps to its start.
    const std::vector<int> expected = {static_cast<int>(std::lround(rig.generator->RingPosition(0.05))),
                                       static_cast<int>(std::lround(rig.generator->RingPosition(0.04)))};
    EXPECT_EQ(PulseSamples(added), expected);
    // The frames of the player pass amplitude 0 for unvoiced frames: the run-on is silent there.
}

TEST(PulseTrainSynthesizer, RefusesFramesOutOfOrderAndReleasesNothingForTheSameTime)
{
    Rig rig(256);
    rig.Render(0.005, 0.0f);
    rig.Render(0.01, 0.0f);
    const size_t released = rig.stream.size();
    EXPECT_GT(released, 0u);
    EXPECT_EQ(rig.Render(0.01, 0.0f), 0);
    EXPECT_EQ(rig.stream.size(), released);
    EXPECT_EQ(rig.Render(0.009, 0.0f), 6);
    EXPECT_EQ(rig.stream.size(), released);
    // Released: from crossings + 1 samples before time 0 up to as far behind the last frame's position.
    EXPECT_EQ(static_cast<int>(released), static_cast<int>(0.01 * 44100));
}

TEST(PulseTrainSynthesizer, AGapLongerThanTheRingOnlySilencesThatFrame)
{
    Rig rig(256);
    const double hop = 256.0 / 44100.0;
    rig.Render(hop, 0.0f);
    rig.Render(2 * hop, 150.0f);
    // Five hops later: more than the ring can hold.
    EXPECT_EQ(rig.generator->RenderPulses(7 * hop, 150.0f, 20000.0f), 4);
    // The next voiced frame starts the train again at its time.
    EXPECT_EQ(rig.generator->RenderPulses(8 * hop, 150.0f, 20000.0f), 0);
    EXPECT_DOUBLE_EQ(rig.generator->GetNextPulseTime(), 8 * hop + 1.0 / 150.0);
}

TEST(PulseTrainSynthesizer, ClearRingSpanWrapsAndLeavesAtLeastOneSample)
{
    std::vector<float> ring(8, 1.0f);
    CPulseTrainSynthesizer::ClearRingSpan(ring.data(), 8, 6, 4);
    EXPECT_EQ(ring, (std::vector<float>{0, 0, 1, 1, 1, 1, 0, 0}));
    std::vector<float> all(8, 1.0f);
    CPulseTrainSynthesizer::ClearRingSpan(all.data(), 8, -3, 100);
    EXPECT_EQ(std::count(all.begin(), all.end(), 1.0f), 1);
    EXPECT_EQ(all[4], 1.0f);
}

TEST(PulseTrainSynthesizer, DefaultAnalyserAnalysesThePulseTrain)
{
    CSynthesisParams params;
    params.SetParameter(SynthesisParam::SamplingRate, 44100.0f, 0.0);
    params.SetParameter(SynthesisParam::FrameSize, 256.0f, 0.0);
    CPulseTrainSynthesizer generator(&params);
    auto* analyzer = dynamic_cast<SmsPulseAnalyzer*>(generator.GetAnalyzer());
    ASSERT_NE(analyzer, nullptr);
    EXPECT_EQ(analyzer->GetHopSize(), 256);
    const double period = 256.0 / 44100.0;
    for (int n = 0; n < 100; ++n) {
        CSmsFrame frame;
        frame.SetTime(n * period);
        frame.AllocatePitch(0);
        frame.SetStoredPitch(210.0f);
        frame.SetFlags(frame.GetFlags() | CSmsFrame::Excitation0);
        ASSERT_EQ(generator.RenderFrame(&frame), 0);
    }
    // Frames one hop apart, each with the pulse train's residual: louder at the harmonics of 210 Hz
    // than halfway between them.
    const auto& frames = analyzer->GetFrames();
    ASSERT_GE(frames.size(), 90u);
    EXPECT_EQ(analyzer->GetSampleCount() / 256, 99);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i]->GetTime() - frames[i - 1]->GetTime(), period, 1e-9);
    const CSmsFrame& middle = *frames[50];
    ASSERT_TRUE(middle.GetResidualMagnitudes());
    const int bins = middle.GetResidualSize();
    const double perHarmonic = 210.0 * (bins - 1) / 22050.0;
    double contrast = 0.0;
    for (int h = 1; h <= 20; ++h)
        contrast += middle.GetResidualMagnitudes()[std::lround(h * perHarmonic)] -
                    middle.GetResidualMagnitudes()[std::lround((h + 0.5) * perHarmonic)];
    EXPECT_GT(contrast / 20.0, 3.0);
    const size_t count = frames.size();
    EXPECT_EQ(analyzer->TakeFrames().size(), count);
    EXPECT_TRUE(analyzer->GetFrames().empty());
}
