#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AnalysedPitch.h"
#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameMeasures.h"
#include "analysis/FrameSlot.h"
#include "analysis/PulseTracker.h"
#include "core/SmsAnalysisParams.h"

using testsupport::PitchFrame;

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Raised-cosine pulses of `width` seconds at every multiple of 1/f0, in 16-bit scale: a glottal-like
// pulse train whose spectrum falls off above about 1 / width.
std::vector<float> PulseTrain(double f0, double seconds, double width = 0.0015, double amplitude = 16000.0)
{
    std::vector<float> x(static_cast<size_t>(seconds * kRate), 0.0f);
    for (double t0 = 0.0; t0 < seconds; t0 += 1.0 / f0) {
        const long first = static_cast<long>(std::ceil(t0 * kRate));
        for (long i = first; i < static_cast<long>(x.size()) && i < first + static_cast<long>(width * kRate) + 1; ++i) {
            const double u = (static_cast<double>(i) / kRate - t0) / width;
            if (u >= 0.0 && u <= 1.0)
                x[static_cast<size_t>(i)] += static_cast<float>(amplitude * 0.5 * (1.0 - std::cos(2.0 * kPi * u)));
        }
    }
    return x;
}

// The tracker fed directly: a low-passed ring written by hand, one slot whose frame has the measures of
// a clean voiced frame and a low peak, and calls that track up to `lag` samples before the write index.
class DirectTracker {
public:
    static constexpr int kRing = 8192;

    explicit DirectTracker(CSmsAnalysisParams* params)
        : ring_(kRing, 0.0), input_(kRing, 0.0f), tracker_(params, input_.data(), ring_.data(), kRing, kRate)
    {
        slot_.frame = std::make_unique<CSmsFrame>();
        slot_.frame->CreateFeatures(1);
        SetMeasures(0.02f, 0.1f, 0.01f, 0.0f);
        slot_.peakCount = 1;
        slot_.peaks[0] = SpectralPeak{200.0f, -20.0f, 0.0f, 5, 10};
    }

    void SetMeasures(float zeroCrossings, float level, float bandRatio, float levelChange)
    {
        SmsFrameFeatures* f = slot_.frame->GetFeatures();
        f->value[SmsFrameFeatures::kZeroCrossingRate] = zeroCrossings;
        f->value[FrameWaveformMeasures::kMeanAbsoluteLevelWord] = level;
        f->value[SmsFrameFeatures::kHighToLowBandRatio] = bandRatio;
        f->value[SmsFrameFeatures::kLevelChangeDb] = levelChange;
    }

    // A raised-cosine bump of `width` samples and the given height starting at ring index at.
    void Bump(int at, double height, int width = 40)
    {
        for (int i = 0; i <= width; ++i)
            ring_[static_cast<size_t>((at + i) % kRing)] += height * 0.5 * (1.0 - std::cos(2.0 * kPi * i / width));
    }

    // Scans up to write index `to` and tracks pulses up to `lag` samples before it (the frame centre
    // plus 128 samples). Returns the analyser's pitch.
    float Call(int to, int lag = 300)
    {
        const double input = to / static_cast<double>(kRate);
        const double frame = (to - lag - 128) / static_cast<double>(kRate);
        slot_.frame->SetTime(frame);
        SmsFrameSlot* slots[1] = {&slot_};
        float pitch = -1.0f;
        tracker_.DetectPitch(slots, &pitch, frame, to % kRing, input);
        return pitch;
    }

    CPulseTracker& Tracker() { return tracker_; }
    SmsFrameSlot& Slot() { return slot_; }

private:
    std::vector<double> ring_;
    std::vector<float> input_;
    CPulseTracker tracker_;
    SmsFrameSlot slot_;
};

} // namespace

TEST(PulseTracker, APulseTrainGivesItsPitch)
{
    for (double f0 : {200.0, 120.0, 310.0}) {
        CSmsAnalysisParams params;
        params.SetParameter(AnalysisParam::PitchMode, 0.0f, 0.0f);
        const std::vector<PitchFrame> frames = testsupport::AnalysePitch(&params, kRate, PulseTrain(f0, 0.6));
        int voiced = 0;
        for (const PitchFrame& f : frames) {
            if (f.time < 0.05 || f.time > 0.55)
                continue;
            ++voiced;
            EXPECT_NEAR(f.pitch, f0, 0.005 * f0) << f0 << " Hz at " << f.time;
        }
        EXPECT_GT(voiced, 80) << f0;
    }
}

TEST(PulseTracker, TheFirstPulseGivesNoPitchAndTheSecondTheirDistance)
{
    CSmsAnalysisParams params;
    DirectTracker d(&params);
    d.Bump(1000, 8000.0);
    d.Bump(1220, 8000.0);
    // The first pulse is accepted with period 0: no pitch yet, the analyser gets DefaultPitch.
    EXPECT_EQ(d.Call(1500), params.GetValue(AnalysisParam::DefaultPitch, 0.0f));
    EXPECT_EQ(d.Tracker().GetLastPulse(), 1020);
    EXPECT_EQ(d.Tracker().GetPitch(), 0.0f);
    ASSERT_TRUE(d.Slot().frame->GetFlags() & CSmsFrame::Pitch);
    EXPECT_EQ(d.Slot().frame->GetPitch(), 0.0f);
    // The second gives rate / distance.
    EXPECT_FLOAT_EQ(d.Call(1800), kRate / 220.0f);
    EXPECT_EQ(d.Tracker().GetLastPulse(), 1240);
    EXPECT_FLOAT_EQ(d.Slot().frame->GetPitch(), kRate / 220.0f);
}

TEST(PulseTracker, PitchIsClampedToItsLimits)
{
    struct Case {
        int distance;
        float expected;
    };
    // 100 samples (441 Hz) above HighestPitch 300; 1400 samples (31.5 Hz) below LowestPitch 40. A third
    // pulse lies beyond the tracked part, so that the picker walks up to the second.
    for (const Case& c : {Case{100, 300.0f}, Case{1400, 40.0f}}) {
        CSmsAnalysisParams params;
        params.SetParameter(AnalysisParam::HighestPitch, 300.0f, 123456.0f);
        DirectTracker d(&params);
        for (int i = 0; i < 3; ++i)
            d.Bump(1000 + i * c.distance, 8000.0);
        // Tracked up to halfway between the second and the third.
        d.Call(1000 + 2 * c.distance + 300, c.distance / 2 + 300);
        EXPECT_EQ(d.Tracker().GetPitch(), c.expected) << c.distance;
        EXPECT_EQ(d.Slot().frame->GetPitch(), c.expected) << c.distance;
    }
}

TEST(PulseTracker, SilenceResetsTheTracker)
{
    CSmsAnalysisParams params;
    DirectTracker d(&params);
    for (int i = 0; i < 5; ++i)
        d.Bump(1000 + 220 * i, 8000.0);
    d.Call(2000);
    ASSERT_GT(d.Tracker().GetPitch(), 0.0f);
    struct Case {
        const char* what;
        float zeroCrossings, level, bandRatio;
        int peaks;
    };
    for (const Case& c : {Case{"a silent level", 0.02f, 0.001f, 0.01f, 1}, Case{"no peaks", 0.02f, 0.1f, 0.01f, 0},
                          Case{"a consonant", 0.5f, 0.1f, 0.01f, 1}, Case{"a bright band", 0.02f, 0.1f, 0.8f, 1}}) {
        DirectTracker t(&params);
        for (int i = 0; i < 5; ++i)
            t.Bump(1000 + 220 * i, 8000.0);
        t.SetMeasures(c.zeroCrossings, c.level, c.bandRatio, 0.0f);
        t.Slot().peakCount = c.peaks;
        EXPECT_EQ(t.Call(2000), params.GetValue(AnalysisParam::DefaultPitch, 0.0f)) << c.what;
        EXPECT_EQ(t.Tracker().GetPitch(), 0.0f) << c.what;
        EXPECT_EQ(t.Tracker().GetLastPulse(), -1) << c.what;
        EXPECT_EQ(t.Tracker().GetPeriod(), 0.0f) << c.what;
        EXPECT_EQ(t.Slot().frame->GetPitch(), 0.0f) << c.what;
    }
}

TEST(PulseTracker, ARippleJustAfterALargerMaximumIsIgnored)
{
    CSmsAnalysisParams params;
    DirectTracker d(&params);
    d.Bump(900, -2000.0, 40); // a minimum at 920
    d.Bump(1000, 8000.0, 40); // a maximum at 1020
    d.Bump(1045, 3000.0, 10); // a ripple at 1050, 30 samples later (< 0.0014 x rate)
    d.Call(1400);
    // The history ends with the minimum and the first maximum: the ripple and the minimum before it
    // are gone.
    const CPulseTracker::Extremum& newest = d.Tracker().GetExtremum(CPulseTracker::kExtremumCount - 1);
    const CPulseTracker::Extremum& before = d.Tracker().GetExtremum(CPulseTracker::kExtremumCount - 2);
    EXPECT_EQ(newest.position, 1020);
    EXPECT_DOUBLE_EQ(newest.half, 4000.0);
    EXPECT_DOUBLE_EQ(newest.swing, 5000.0);
    EXPECT_EQ(before.position, 920);
    EXPECT_DOUBLE_EQ(before.swing, -1000.0);
}

TEST(PulseTracker, AMaximumWithASwingBelowOneIsNeverAPulse)
{
    CSmsAnalysisParams params;
    DirectTracker d(&params);
    for (int i = 0; i < 5; ++i)
        d.Bump(1000 + 220 * i, 1.5); // swings of 0.75
    d.Call(2500);
    EXPECT_EQ(d.Tracker().GetLastPulse(), -1);
    EXPECT_EQ(d.Tracker().GetPitch(), 0.0f);
}

TEST(PulseTracker, ALevelJumpRestartsTheCountOfAgreeingPeriods)
{
    CSmsAnalysisParams params;
    DirectTracker d(&params);
    for (int i = 0; i < 12; ++i)
        d.Bump(1000 + 220 * i, 8000.0);
    d.Call(1000 + 220 * 6);
    d.Call(1000 + 220 * 9);
    ASSERT_GT(d.Tracker().GetConsistencyCount(), 3);
    d.SetMeasures(0.02f, 0.1f, 0.01f, 4.0f);
    d.Call(1000 + 220 * 12);
    EXPECT_EQ(d.Tracker().GetConsistencyCount(), 0);
    EXPECT_NEAR(d.Tracker().GetPitch(), kRate / 220.0f, 0.5f);
}

TEST(PulseTracker, RingDistanceWrapsOnce)
{
    CSmsAnalysisParams params;
    DirectTracker d(&params);
    EXPECT_EQ(d.Tracker().RingDistance(10, 20), 10);
    EXPECT_EQ(d.Tracker().RingDistance(20, 10), -10);
    EXPECT_EQ(d.Tracker().RingDistance(8000, 100), 292);
    EXPECT_EQ(d.Tracker().RingDistance(100, 8000), -292);
}
