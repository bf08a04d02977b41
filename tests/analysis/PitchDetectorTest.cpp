#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "AnalysedPitch.h"
#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameMeasures.h"
#include "analysis/FrameSlot.h"
#include "analysis/PitchDetector.h"
#include "core/CpuFeatures.h"
#include "core/SmsAnalysisParams.h"
#include "core/VectorLimit.h"
#include "support/SyntheticVoice.h"

using testsupport::PitchFrame;

namespace {

constexpr int kRate = 44100;

std::vector<float> Scaled(const std::vector<float>& x)
{
    std::vector<float> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = std::round(x[i] * 32767.0f);
    return out;
}

std::vector<PitchFrame> Analyse(CSmsAnalysisParams* params, const std::vector<float>& samples)
{
    return testsupport::AnalysePitch(params, kRate, Scaled(samples));
}

std::vector<float> Tone(double f0, bool withFundamental, double seconds = 0.5)
{
    testsupport::VoiceSpec spec;
    spec.f0 = f0;
    spec.seconds = seconds;
    spec.withFundamental = withFundamental;
    return testsupport::MakeVoice(spec);
}

// Frames away from both ends whose pitch lies further than `tolerance` from f0.
int FramesOff(const std::vector<PitchFrame>& frames, double f0, double tolerance, double from, double to)
{
    int off = 0;
    for (const PitchFrame& f : frames)
        if (f.time >= from && f.time <= to && std::fabs(f.pitch - f0) > tolerance * f0)
            ++off;
    return off;
}

// A slot as the analyser hands it over: a frame with waveform measures of a clean voiced frame and
// the given peaks (frequency, dB).
std::unique_ptr<SmsFrameSlot> Slot(const std::vector<std::pair<float, float>>& peaks, double time = 0.0)
{
    auto slot = std::make_unique<SmsFrameSlot>();
    slot->frame = std::make_unique<CSmsFrame>();
    slot->frame->SetTime(time);
    slot->frame->CreateFeatures(1);
    SmsFrameFeatures* f = slot->frame->GetFeatures();
    f->value[SmsFrameFeatures::kZeroCrossingRate] = 0.02f;
    f->value[FrameWaveformMeasures::kMeanAbsoluteLevelWord] = 0.1f;
    f->value[SmsFrameFeatures::kHighToLowBandRatio] = 0.01f;
    slot->peakCount = static_cast<int>(peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i)
        slot->peaks[i] = SpectralPeak{peaks[i].first, peaks[i].second, 0.0f, 5, static_cast<int32_t>(i)};
    return slot;
}

// Harmonics k f0 for k = 1 .. count, falling 2 dB each, the odd ones oddDrop dB lower.
std::vector<std::pair<float, float>> Harmonics(float f0, int count, float oddDrop = 0.0f)
{
    std::vector<std::pair<float, float>> peaks;
    for (int k = 1; k <= count; ++k)
        peaks.emplace_back(k * f0, -20.0f - 2.0f * static_cast<float>(k - 1) - (k % 2 ? oddDrop : 0.0f));
    return peaks;
}

// Runs the detector over a ring of two slots holding the given frames in turn, newest last; returns
// the final pitch of each frame once the next one has been analysed.
struct TwoSlotRing {
    explicit TwoSlotRing(CPitchDetector* detector) : detector(detector) {}

    void Push(std::unique_ptr<SmsFrameSlot> slot)
    {
        older = std::move(newer);
        newer = std::move(slot);
        SmsFrameSlot* ring[2] = {older.get(), newer.get()};
        detector->DetectPitch(ring, &pitch, time);
        time += 0.0058;
    }

    CPitchDetector* detector;
    std::unique_ptr<SmsFrameSlot> older, newer;
    float pitch = -1.0f;
    double time = 0.0;
};

} // namespace

TEST(PitchDetector, HarmonicTonesAreDecidedWithinOnePercent)
{
    for (double f0 : {80.0, 150.0, 220.0, 440.0, 800.0}) {
        CSmsAnalysisParams params;
        const std::vector<PitchFrame> frames = Analyse(&params, Tone(f0, true));
        ASSERT_GT(frames.size(), 80u);
        EXPECT_EQ(FramesOff(frames, f0, 0.01, 0.03, 0.47), 0) << f0 << " Hz";
    }
}

// Without the fundamental the detector leans on the levels of the peaks nearest f0: the side lobes
// of the default Kaiser window there make its double-pitch test prefer 2 f0, so these tones are
// analysed with the 92 dB Blackman-Harris window.
TEST(PitchDetector, TonesWithoutTheirFundamentalAreDecidedWithinOnePercent)
{
    for (double f0 : {150.0, 220.0, 440.0, 800.0}) {
        CSmsAnalysisParams params;
        params.SetParameter(AnalysisParam::WindowTypeHarm, kBlackmanHarris92Window, 123456.0f);
        const std::vector<PitchFrame> frames = Analyse(&params, Tone(f0, false));
        EXPECT_EQ(FramesOff(frames, f0, 0.01, 0.03, 0.47), 0) << f0 << " Hz";
    }
}

TEST(PitchDetector, NoiseAndSilenceAreUnvoiced)
{
    std::vector<float> noise(kRate / 2);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    for (float& v : noise)
        v = u(rng);
    for (const std::vector<float>& x : {noise, std::vector<float>(kRate / 2, 0.0f)}) {
        CSmsAnalysisParams params;
        const std::vector<PitchFrame> frames = Analyse(&params, x);
        ASSERT_GT(frames.size(), 80u);
        for (const PitchFrame& f : frames)
            EXPECT_EQ(f.pitch, 0.0f) << "at " << f.time;
    }
}

TEST(PitchDetector, FinalPitchIsWrittenOneCallAfterTheFrame)
{
    CSmsAnalysisParams params;
    CPitchDetector detector(&params);
    ASSERT_EQ(detector.GetLookAhead(), 1);
    ASSERT_EQ(detector.GetDelay(), 1);
    TwoSlotRing ring(&detector);
    ring.Push(Slot(Harmonics(200.0f, 12), 0.0));
    // The newest frame first carries the best candidate of its own analysis ...
    const std::vector<PitchRecord>& history = detector.GetHistory();
    const PitchRecord& decided = history[history.size() - 2];
    CSmsFrame* first = ring.newer->frame.get();
    ASSERT_TRUE(first->GetFlags() & CSmsFrame::Pitch);
    EXPECT_EQ(first->GetPitch(), decided.best[0].frequency);
    EXPECT_EQ(first->GetFeatures()->value[SmsFrameFeatures::kPitchError], decided.best[0].error);
    EXPECT_NEAR(decided.pitch, 200.0f, 2.0f);
    // ... and its final pitch once the next frame has been analysed.
    ring.Push(Slot(Harmonics(200.0f, 12), 0.0058));
    EXPECT_EQ(ring.older->frame.get(), first);
    EXPECT_NEAR(first->GetPitch(), 200.0f, 2.0f);
    // With detection on the caller's pitch stays at the output pitch, 0.
    EXPECT_EQ(ring.pitch, 0.0f);
}

TEST(PitchDetector, DetectionOffGivesTheDefaultPitch)
{
    CSmsAnalysisParams params;
    params.SetParameter(AnalysisParam::PitchDetection, 0.0f, 123456.0f);
    params.SetParameter(AnalysisParam::DefaultPitch, 130.0f, 123456.0f);
    CPitchDetector detector(&params);
    TwoSlotRing ring(&detector);
    for (int i = 0; i < 4; ++i) {
        ring.Push(Slot(Harmonics(200.0f, 12)));
        EXPECT_EQ(ring.pitch, 130.0f);
        if (i > 0) {
            EXPECT_EQ(ring.older->frame->GetPitch(), 130.0f);
        }
    }
    // The analyser's own path with detection off: every frame gets the default pitch.
    const std::vector<PitchFrame> frames = Analyse(&params, Tone(220.0, true, 0.2));
    ASSERT_FALSE(frames.empty());
    for (const PitchFrame& f : frames)
        EXPECT_EQ(f.pitch, 130.0f);
}

TEST(PitchDetector, ACandidateWithinSevenPercentReplacesAHeldOneOnlyWithALowerError)
{
    struct Case {
        std::vector<PitchCandidate> candidates;
        std::vector<PitchCandidate> best;
    };
    const Case cases[] = {
        // 210 lies within 7 % of 200: equal error keeps 200, a lower one replaces it.
        {{{200, 5}, {300, 6}, {210, 5}}, {{200, 5}, {300, 6}, {300, 6}}},
        {{{200, 5}, {300, 6}, {210, 4}}, {{210, 4}, {300, 6}, {300, 6}}},
        // A fourth band replaces the worst held entry only with a lower error.
        {{{100, 3}, {200, 1}, {300, 2}, {400, 3}}, {{200, 1}, {300, 2}, {100, 3}}},
        {{{100, 3}, {200, 1}, {300, 2}, {400, 2.5f}}, {{200, 1}, {300, 2}, {400, 2.5f}}},
        // Errors of 1e8 are never held.
        {{{100, 1e8f}, {200, 1}}, {{200, 1}, {200, 1}, {200, 1}}},
    };
    for (const Case& c : cases) {
        PitchRecord record;
        ASSERT_GT(CPitchDetector::SelectBestThree(c.candidates.data(), static_cast<int>(c.candidates.size()), &record),
                  0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(record.best[i].frequency, c.best[i].frequency) << i;
            EXPECT_EQ(record.best[i].error, c.best[i].error) << i;
        }
    }
    PitchRecord none;
    const PitchCandidate unusable{100, 1e8f};
    EXPECT_EQ(CPitchDetector::SelectBestThree(&unusable, 1, &none), 0);
}

TEST(PitchDetector, AlternatingHarmonicLevelsRejectACandidate)
{
    // Levels of harmonics 1 .. count of 100 Hz.
    auto slot = [](const std::vector<float>& levels) {
        std::vector<std::pair<float, float>> peaks;
        for (size_t k = 0; k < levels.size(); ++k)
            peaks.emplace_back(100.0f * static_cast<float>(k + 1), levels[k]);
        return Slot(peaks);
    };
    struct Case {
        const char* what;
        std::vector<float> levels;
        float oscillation, variation;
        int accepted;
    };
    const Case cases[] = {
        {"six alternating 30 dB steps", {-40, -10, -40, -10, -40, -10, -40, -30}, 25, 40, 0},
        {"six alternating 20 dB steps", {-30, -10, -30, -10, -30, -10, -30, -30}, 25, 40, 1},
        {"five alternations", {-40, -10, -40, -10, -40, -10, -5, -30}, 25, 40, 1},
        {"starting with a fall", {-10, -40, -10, -40, -10, -40, -10, -30}, 25, 40, 1},
        {"six peaks only", {-40, -10, -40, -10, -40, -10}, 25, 40, 1},
        {"both tests off", {-40, -10, -40, -10, -40, -10, -40, -30}, 0, 0, 1},
        {"one harmonic 45 dB above both neighbours", {-50, -50, -5, -50, -50, -50, -50, -50}, 25, 40, 0},
        {"the same with the variation test off", {-50, -50, -5, -50, -50, -50, -50, -50}, 25, 0, 1},
        {"a 45 dB rise that stays", {-50, -50, -5, -6, -7, -8, -9, -10}, 25, 40, 1},
    };
    for (const Case& c : cases) {
        CSmsAnalysisParams params;
        params.SetParameter(AnalysisParam::MaxHarmonicAmplitudeOscillation, c.oscillation, 123456.0f);
        params.SetParameter(AnalysisParam::MaxHarmonicAmplitudeVariation, c.variation, 123456.0f);
        CPitchDetector detector(&params);
        ASSERT_EQ(detector.CollectPeaks(slot(c.levels).get()), static_cast<int>(c.levels.size())) << c.what;
        EXPECT_EQ(detector.AcceptCandidate(100.0f, 0.0f, 40.0f, 1000.0f), c.accepted) << c.what;
        EXPECT_EQ(detector.AcceptCandidate(30.0f, 0.0f, 40.0f, 1000.0f), 0) << c.what << ": below the limits";
        EXPECT_EQ(detector.AcceptCandidate(1100.0f, 0.0f, 40.0f, 1000.0f), 0) << c.what << ": above the limits";
    }
}

TEST(PitchDetector, TwoCandidatesJudgedTogetherGetTheVerdictsOfOneAtATime)
{
    std::mt19937 random(41);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    CSmsAnalysisParams params;
    params.SetParameter(AnalysisParam::MaxHarmonicAmplitudeOscillation, 12.0f, 123456.0f);
    params.SetParameter(AnalysisParam::MaxHarmonicAmplitudeVariation, 15.0f, 123456.0f);
    CPitchDetector detector(&params);
    int rejected = 0, accepted = 0;
    for (int set = 0; set < 300; ++set) {
        // Harmonics of a random fundamental with levels alternating strongly in some sets, gaps and
        // stray peaks.
        const float f0 = 60.0f + 400.0f * unit(random);
        const float swing = set % 3 == 0 ? 35.0f : 10.0f;
        std::vector<std::pair<float, float>> peaks;
        float f = 45.0f + 40.0f * unit(random);
        for (int k = 0; f < 4000.0f; ++k) {
            peaks.emplace_back(f, -50.0f + (k % 2 ? swing : 0.0f) + 8.0f * unit(random));
            f += unit(random) < 0.8f ? f0 * (0.95f + 0.1f * unit(random)) : 15.0f + 200.0f * unit(random);
        }
        ASSERT_GT(detector.CollectPeaks(Slot(peaks).get()), 0);
        for (int pair = 0; pair < 20; ++pair) {
            // Sub-multiples of a peak, as the series of candidates takes them, and random pairs.
            const float top =
                peaks[static_cast<size_t>(unit(random) * 0.999f * static_cast<float>(peaks.size()))].first;
            const float k = static_cast<float>(pair % 5);
            const float fa = pair % 2 ? top / (k + 1.0f) : 30.0f + 900.0f * unit(random);
            const float fb = pair % 2 ? top / (k + 1.5f) : 30.0f + 900.0f * unit(random);
            std::array<int, 2> together{-1, -1};
            detector.AcceptCandidates(fa, fb, 40.0f, 1000.0f, together.data());
            ASSERT_EQ(together[0], detector.AcceptCandidate(fa, 0.0f, 40.0f, 1000.0f)) << "set " << set << " f " << fa;
            ASSERT_EQ(together[1], detector.AcceptCandidate(fb, 0.0f, 40.0f, 1000.0f)) << "set " << set << " f " << fb;
            // Counted where the levels of the harmonics decide.
            for (int i = 0; i < 2; ++i)
                if (const float c = i ? fb : fa; c >= 40.0f && c <= 1000.0f)
                    ++(together[static_cast<size_t>(i)] ? accepted : rejected);
        }
    }
    EXPECT_GT(rejected, 1000);
    EXPECT_GT(accepted, 6000);
}

TEST(PitchDetector, AHarmonicMidwayBetweenTwoPeaksReadsTheLowerOne)
{
    // Peaks at 50, 150, ... 850 Hz alternating between -40 and -10 dB: the harmonics of 100 Hz lie midway
    // between two of them. The lower ones rise and fall six times (a reject); the upper ones would start
    // with a fall (an accept).
    std::vector<std::pair<float, float>> peaks;
    for (int i = 0; i < 9; ++i)
        peaks.emplace_back(50.0f + 100.0f * static_cast<float>(i), i % 2 ? -10.0f : -40.0f);
    CSmsAnalysisParams params;
    params.SetParameter(AnalysisParam::MaxHarmonicAmplitudeOscillation, 25.0f, 123456.0f);
    CPitchDetector detector(&params);
    ASSERT_EQ(detector.CollectPeaks(Slot(peaks).get()), 9);
    EXPECT_EQ(detector.AcceptCandidate(100.0f, 0.0f, 40.0f, 1000.0f), 0);
}

TEST(PitchDetector, NearestPeakScanStopsWhereTheDistanceStopsFalling)
{
    CSmsAnalysisParams params;
    CPitchDetector detector(&params);
    ASSERT_EQ(detector.CollectPeaks(Slot({{100, -20}, {200, -20}, {300, -20}, {400, -20}}).get()), 4);
    EXPECT_EQ(detector.FindNearestPeak(190.0f, 0), 1);
    EXPECT_EQ(detector.FindNearestPeak(250.0f, 0), 1); // a tie keeps the lower index
    EXPECT_EQ(detector.FindNearestPeak(120.0f, 2), 2); // never goes back from the start
    EXPECT_EQ(detector.FindNearestPeak(5000.0f, 0), 3);
    EXPECT_EQ(detector.FindNearestPeak(100.0f, 4), 4); // a start past the end is returned
    int index = -1;
    EXPECT_EQ(detector.FindLoudestPeak(&index), -20.0f);
    EXPECT_EQ(index, 0);
}

TEST(PitchDetector, APeakListIsFilteredByLevelSlopeAndRange)
{
    CSmsAnalysisParams params;
    CPitchDetector detector(&params);
    detector.SetPitchLimits(100.0f, 100.0f, 1000.0f);
    // 80 Hz lies below 0.9 x the lowest pitch; -75 dB is more than 50 dB below the loudest; 3550 Hz
    // is above 4.4 x the loudest peak's frequency (3000 Hz at least); the -70 dB peak 40 Hz below a
    // -30 dB one falls more than 0.75 dB per Hz below it and goes when that one comes.
    const auto slot = Slot({{80, -20}, {200, -20}, {360, -70}, {400, -30}, {500, -75}, {600, -40}, {3550, -40}});
    ASSERT_EQ(detector.CollectPeaks(slot.get()), 3);
    EXPECT_EQ(detector.GetPeakFrequency(0), 200.0f);
    EXPECT_EQ(detector.GetPeakFrequency(1), 400.0f);
    EXPECT_EQ(detector.GetPeakFrequency(2), 600.0f);
}

TEST(PitchDetector, AStableRunSwitchesToTheTrackedOctave)
{
    // Odd harmonics 10 dB down: 100 Hz has the lower error, 200 Hz a little more.
    const auto octaveBelow = Harmonics(100.0f, 16, 10.0f);
    // On its own, the frame is 100 Hz ...
    {
        CSmsAnalysisParams params;
        CPitchDetector detector(&params);
        TwoSlotRing ring(&detector);
        ring.Push(Slot(octaveBelow));
        EXPECT_NEAR(detector.GetHistory()[detector.GetHistory().size() - 2].pitch, 100.0f, 1.0f);
    }
    // ... but after a steady run at 200 Hz the tracked candidate twice as high wins.
    CSmsAnalysisParams params;
    CPitchDetector detector(&params);
    TwoSlotRing ring(&detector);
    for (int i = 0; i < 10; ++i)
        ring.Push(Slot(Harmonics(200.0f, 8)));
    ASSERT_GE(detector.GetRunCounter(), 6);
    ring.Push(Slot(octaveBelow));
    const PitchRecord& r = detector.GetHistory()[detector.GetHistory().size() - 2];
    EXPECT_NEAR(r.pitch, 200.0f, 2.0f);
    EXPECT_LT(r.best[0].frequency, 101.0f);
}

TEST(PitchDetector, SmoothingFillsASingleUnvoicedFrameBetweenEqualPitches)
{
    CSmsAnalysisParams params;
    CPitchDetector detector(&params);
    PitchRecord history[12];
    history[9].pitch = 200.0f;
    history[10].pitch = 0.0f;
    history[11].pitch = 205.0f;
    detector.SmoothHistory(history, 12);
    EXPECT_FLOAT_EQ(history[10].pitch, 202.5f);
    history[10].pitch = 0.0f;
    history[11].pitch = 250.0f; // more than 10 % apart: left unvoiced
    detector.SmoothHistory(history, 12);
    EXPECT_EQ(history[10].pitch, 0.0f);
}

TEST(PitchDetector, AttackReanalysisGoesBackOverTheOnset)
{
    CSmsAnalysisParams params;
    params.SetParameter(AnalysisParam::AttackReanalysis, 1.0f, 0.0f);
    params.SetParameter(AnalysisParam::nAttackReanalysisFrames, 6.0f, 0.0f);
    testsupport::VoiceSpec spec;
    spec.f0 = 180.0;
    spec.seconds = 0.6;
    std::vector<float> x(static_cast<size_t>(0.1 * kRate), 0.0f);
    const std::vector<float> voice = testsupport::MakeVoice(spec);
    x.insert(x.end(), voice.begin(), voice.end());

    CPitchDetector detector(&params);
    ASSERT_EQ(detector.GetLookAhead(), 7);
    const std::vector<PitchFrame> frames = Analyse(&params, x);
    EXPECT_EQ(FramesOff(frames, 180.0, 0.01, 0.13, 0.67), 0);
    for (const PitchFrame& f : frames)
        if (f.time < 0.06) {
            EXPECT_EQ(f.pitch, 0.0f) << f.time;
        }
}

TEST(PitchDetector, CandidatesScoredSideBySideGetTheErrorsOfOneAtATime)
{
    if (!HasWideVectors())
        GTEST_SKIP() << "no wide vectors";
    // Every vector form of the scoring the processor runs.
    for (const int level : {VectorLimit::k512BitVectors, VectorLimit::kWideVectors}) {
        if (CPitchDetector::LimitVectors(level) != level)
            continue;
        SCOPED_TRACE(level);
        std::mt19937 random(67);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        CSmsAnalysisParams params;
        CPitchDetector detector(&params);
        detector.SetPitchLimits(40.0f, 150.0f, 1000.0f);
        int exact = 0, bounded = 0;
        for (int set = 0; set < 400; ++set) {
            // Harmonics of a random fundamental with jitter, gaps and stray peaks; some sets with one loud
            // peak high above weak low ones.
            const float f0 = 60.0f + 500.0f * unit(random);
            std::vector<std::pair<float, float>> peaks;
            float f = 45.0f + 40.0f * unit(random);
            while (f < 4000.0f) {
                peaks.emplace_back(f, -45.0f + 40.0f * unit(random));
                f += unit(random) < 0.5f ? f0 * (0.9f + 0.2f * unit(random)) : 15.0f + 300.0f * unit(random);
            }
            if (set % 4 == 0 && peaks.size() > 6)
                peaks[peaks.size() / 2].second = 20.0f;
            ASSERT_GT(detector.CollectPeaks(Slot(peaks).get()), 0);
            detector.SortPeaksByMagnitude();
            const float loudest = detector.FindLoudestPeak(nullptr);
            for (int group = 0; group < 12; ++group) {
                const int count = 2 + static_cast<int>(7.0f * unit(random)) % 7;
                std::array<float, CPitchDetector::kErrorLanes> trial{}, error{};
                // Some groups far above 600 Hz, where low and weak peaks count less.
                const float top = group % 6 >= 4 ? 1800.0f : 600.0f;
                const float base = 40.0f + (top - 80.0f) * unit(random);
                for (int i = 0; i < count; ++i)
                    trial[i] = group % 2 ? base * (0.95f + 0.01f * static_cast<float>(i))
                                         : 30.0f + (top - 30.0f) * unit(random);
                PitchCandidate reference{base, 0.0f};
                detector.ComputeCandidateError(&reference, loudest);
                const float bound = group % 3 == 0 ? std::numeric_limits<float>::infinity() : reference.error;
                ASSERT_TRUE(detector.CandidateErrors(trial.data(), count, loudest, bound, error.data()));
                for (int i = 0; i < count; ++i) {
                    PitchCandidate one{trial[i], 0.0f};
                    detector.ComputeCandidateError(&one, loudest);
                    if (one.error < bound) {
                        ASSERT_EQ(std::bit_cast<uint32_t>(error[i]), std::bit_cast<uint32_t>(one.error))
                            << "set " << set << " f " << trial[i] << ": " << error[i] << " against " << one.error;
                        ++exact;
                    } else {
                        ASSERT_GE(error[i], bound) << "set " << set << " f " << trial[i];
                        ++bounded;
                    }
                }
            }
        }
        EXPECT_GT(exact, 5000);
        EXPECT_GT(bounded, 5000);
    }
    CPitchDetector::LimitVectors(VectorLimit::k512BitVectors);
}
