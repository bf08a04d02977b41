#include "analysis/PartialTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "StageRing.h"
#include "analysis/AnalysisParamIds.h"
#include "analysis/SpectralProcessor.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFrame.h"

namespace {

using testsupport::Peak;
using testsupport::StageRing;

constexpr double kRate = 44100.0;
constexpr int kHop = 256;
constexpr double kPeriod = kHop / kRate;

void Set(CSmsAnalysisParams& params, unsigned id, float value)
{
    ASSERT_EQ(params.SetParameter(id, value, static_cast<float>(CEnvelope::kWholeEnvelope)), 0);
}

// The tracked frame's partials as (frequency, magnitude) pairs.
struct Partial {
    float frequency;
    float magnitude;
};

std::vector<Partial> Partials(const CSmsFrame& frame)
{
    std::vector<Partial> out;
    for (int i = 0; i < frame.GetSineCount(); ++i)
        out.push_back({frame.GetFrequencies()[i], frame.GetMagnitudes()[i]});
    return out;
}

bool Dead(const Partial& p)
{
    return p.frequency == 0.0f && p.magnitude == CSmsFrame::kNoPeak;
}

// Frames through a ring whose window is the whole ring (no residual look-ahead): the newest slot gets
// the frame, the tracker continues it, the oldest frame leaves into out.
struct TrackedSequence {
    explicit TrackedSequence(CSmsAnalysisParams& params) : tracker(&params), ring(tracker.GetLookAhead() + 1) {}

    void Step(int k, float pitch, const std::vector<SpectralPeak>& peaks)
    {
        ring.StartFrame(k * kPeriod, pitch);
        ring.SetPeaks(peaks);
        tracker.Continue(ring.Slots(), k * kPeriod);
        tracked = ring.Newest().frame.get(); // stays valid when it leaves: out takes the object
        if (auto f = ring.Rotate())
            out.push_back(std::move(f));
    }

    CPartialTracker tracker;
    StageRing ring;
    CSmsFrame* tracked = nullptr;
    std::vector<std::unique_ptr<CSmsFrame>> out;
};

// A harmonic tone gliding linearly from f0 to f1 Hz (16-bit scale), harmonics falling 3 dB each.
std::vector<float> Glide(double f0, double f1, double seconds, int harmonics)
{
    const auto n = static_cast<size_t>(seconds * kRate);
    std::vector<float> x(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            v += 8000.0 * std::pow(10.0, -3.0 * (h - 1) / 20.0) * std::sin(h * phase);
        x[i] = static_cast<float>(v);
        const double f = f0 + (f1 - f0) * (static_cast<double>(i) / n);
        phase += 2.0 * M_PI * f / kRate;
    }
    return x;
}

} // namespace

TEST(PartialTrackerTest, HarmonicGuidesFollowAGlide)
{
    // 200 -> 300 Hz in half a second: each harmonic crosses several of its neighbours' old positions.
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::nSines, 10);
    const double seconds = 0.5;
    const std::vector<float> sound = Glide(200.0, 300.0, seconds, 10);
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    CPartialTracker tracker(&params);
    ASSERT_EQ(tracker.GetLookAhead(), 0);
    StageRing ring(1);
    int checked = 0;
    for (int k = 4; (k + 4) * kHop < static_cast<int>(sound.size()); ++k) {
        const double t = k * kPeriod;
        const float f0 = static_cast<float>(200.0 + 100.0 * t / seconds);
        CSmsFrame& frame = ring.StartFrame(t, f0);
        ring.Analyze(engine, sound, k * kHop, 1201, kBlackmanHarris92Window, static_cast<float>(kRate));
        tracker.Continue(ring.Slots(), t);
        ASSERT_EQ(frame.GetSineCount(), 10) << "frame " << k;
        for (int h = 0; h < 10; ++h) {
            const float f = frame.GetFrequencies()[h];
            EXPECT_NEAR(f, (h + 1) * f0, 0.01 * (h + 1) * f0) << "frame " << k << " harmonic " << h + 1;
            EXPECT_NEAR(frame.GetMagnitudes()[h], 20 * std::log10(8000.0 / 32768.0) - 3.0 * h, 1.5)
                << "frame " << k << " harmonic " << h + 1;
        }
        ++checked;
        ring.Rotate();
    }
    EXPECT_GT(checked, 70);
}

TEST(PartialTrackerTest, APeakBeyondTheDeviationLeavesTheHarmonicDead)
{
    // The first voiced frame measures the deviation from the default pitch: 75 Hz halved, 37.5 Hz.
    struct Case {
        float offset; // Hz from harmonic 4
        bool alive;
    };
    for (const Case c : {Case{20.0f, true}, Case{-36.0f, true}, Case{40.0f, false}, Case{-60.0f, false}}) {
        CSmsAnalysisParams params;
        Set(params, AnalysisParam::nSines, 5);
        TrackedSequence seq(params);
        seq.Step(0, 100.0f,
                 {Peak(100, -10), Peak(200, -12), Peak(300, -14), Peak(400 + c.offset, -16), Peak(500, -18)});
        const std::vector<Partial> p = Partials(*seq.tracked);
        ASSERT_EQ(p.size(), 5u);
        if (c.alive) {
            EXPECT_FLOAT_EQ(p[3].frequency, 400 + c.offset) << c.offset;
            EXPECT_FLOAT_EQ(p[3].magnitude, -16.0f) << c.offset;
        } else {
            EXPECT_TRUE(Dead(p[3])) << c.offset;
        }
        for (int h : {0, 1, 2, 4})
            EXPECT_FLOAT_EQ(p[static_cast<size_t>(h)].frequency, 100.0f * (h + 1)) << c.offset;
    }
}

TEST(PartialTrackerTest, LaterFramesMeasureTheDeviationFromThePreviousPitch)
{
    // Voiced at 100 Hz before: the deviation becomes 50 Hz, so a 45 Hz offset is now taken.
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::nSines, 3);
    TrackedSequence seq(params);
    seq.Step(0, 100.0f, {Peak(100, -10), Peak(245, -12), Peak(300, -14)});
    EXPECT_TRUE(Dead(Partials(*seq.tracked)[1]));
    seq.Step(1, 100.0f, {Peak(100, -10), Peak(245, -12), Peak(300, -14)});
    EXPECT_FLOAT_EQ(Partials(*seq.tracked)[1].frequency, 245.0f);
}

TEST(PartialTrackerTest, TheLowerScoreKeepsAContestedPeak)
{
    // Nearest-three candidates scored by distance: harmonic 2 is nearer to 160 Hz than harmonic 1,
    // so it takes the peak harmonic 1 found first; harmonic 1 has nothing else and stays empty.
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::nSines, 2);
    Set(params, AnalysisParam::DefaultPitch, 100);
    Set(params, AnalysisParam::HarmonicSPPAnalysis, 0);
    TrackedSequence seq(params);
    seq.Step(0, 100.0f, {Peak(160, -10), Peak(290, -20)});
    const std::vector<Partial> p = Partials(*seq.tracked);
    EXPECT_TRUE(Dead(p[0]));
    EXPECT_FLOAT_EQ(p[1].frequency, 160.0f);
}

TEST(PartialTrackerTest, GuideResolutionLetsTheLoserMoveOnOrDie)
{
    // Loudest-first scores: both harmonics want the 150 Hz peak and score alike, so harmonic 1 (which
    // holds it) keeps it; harmonic 2 moves on to 260 Hz, or dies when resolution is off.
    for (const int resolve : {1, 0}) {
        CSmsAnalysisParams params;
        Set(params, AnalysisParam::nSines, 2);
        Set(params, AnalysisParam::DefaultPitch, 100);
        Set(params, AnalysisParam::HarmonicSPPAnalysis, 0);
        Set(params, AnalysisParam::PartialTrackMode, 2);
        Set(params, AnalysisParam::ResolveGuide, static_cast<float>(resolve));
        TrackedSequence seq(params);
        seq.Step(0, 100.0f, {Peak(60, -30), Peak(150, -10), Peak(260, -20)});
        const std::vector<Partial> p = Partials(*seq.tracked);
        EXPECT_FLOAT_EQ(p[0].frequency, 150.0f) << resolve;
        if (resolve) {
            EXPECT_FLOAT_EQ(p[1].frequency, 260.0f);
            EXPECT_GT(seq.tracker.GetGuides()[1].frequency, 0.0f);
        } else {
            EXPECT_TRUE(Dead(p[1]));
            EXPECT_EQ(seq.tracker.GetGuides()[1].frequency, 0.0f);
        }
    }
}

TEST(PartialTrackerTest, MinimumLengthErasesShortPartials)
{
    // 0.03 s is 5 frames of look-ahead; harmonic 4 appears for 2 frames (erased), for 10 frames (kept),
    // and from frame 44 on (still running into the newest slot when the sequence stops).
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::nSines, 4);
    Set(params, AnalysisParam::MinLengthSines, 0.03f);
    TrackedSequence seq(params);
    ASSERT_EQ(seq.tracker.GetLookAhead(), 5);
    auto present = [](int k) { return (k >= 10 && k <= 11) || (k >= 20 && k <= 29) || k >= 44; };
    for (int k = 0; k < 47; ++k) {
        std::vector<SpectralPeak> peaks = {Peak(100, -10), Peak(200, -12), Peak(300, -14)};
        if (present(k))
            peaks.push_back(Peak(400, -16));
        seq.Step(k, 100.0f, peaks);
    }
    const auto& out = seq.out;
    ASSERT_EQ(out.size(), 42u); // frames 0 .. 41 have left the window
    for (int k = 0; k < 42; ++k) {
        const std::vector<Partial> p = Partials(*out[static_cast<size_t>(k)]);
        ASSERT_EQ(p.size(), 4u);
        EXPECT_FLOAT_EQ(p[2].frequency, 300.0f) << k;
        if (k >= 20 && k <= 29)
            EXPECT_FLOAT_EQ(p[3].frequency, 400.0f) << k;
        else
            EXPECT_TRUE(Dead(p[3])) << k;
    }
    // The run that reaches the newest slot is left alone.
    for (int l = 0; l < seq.ring.Size(); ++l) {
        const CSmsFrame& f = *seq.ring.Slot(l).frame;
        const int k = static_cast<int>(std::lround(f.GetTime() / kPeriod));
        if (k >= 44) {
            EXPECT_FLOAT_EQ(Partials(f)[3].frequency, 400.0f) << k;
        }
    }
}

TEST(PartialTrackerTest, GapFillingInterpolatesShortDropOutsOnly)
{
    // 10 frames of look-ahead (MinLengthSines 0.06 s, every run long enough); MaxDropOut 0.02 s is
    // 3.4 frames: the 3-frame gap is filled, the 4-frame gap is not.
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::nSines, 4);
    Set(params, AnalysisParam::MinLengthSines, 0.06f);
    Set(params, AnalysisParam::MaxDropOut, 0.02f);
    TrackedSequence seq(params);
    ASSERT_EQ(seq.tracker.GetLookAhead(), 10);
    auto present = [](int k) { return !(k >= 15 && k <= 17) && !(k >= 32 && k <= 35); };
    auto frequency = [](int k) { return 400.0f + 0.5f * k; };
    auto magnitude = [](int k) { return -16.0f - 0.5f * k; };
    auto phase = [](int k) { return static_cast<float>(std::fmod(0.3 * k, 3.0)); };
    for (int k = 0; k < 60; ++k) {
        std::vector<SpectralPeak> peaks = {Peak(100, -10), Peak(200, -12), Peak(300, -14)};
        if (present(k))
            peaks.push_back(Peak(frequency(k), magnitude(k), phase(k)));
        seq.Step(k, 100.0f, peaks);
    }
    const auto& out = seq.out;
    ASSERT_EQ(out.size(), 50u);
    auto partial = [&](int k) { return Partials(*out[static_cast<size_t>(k)])[3]; };
    for (int k = 15; k <= 17; ++k) {
        const float share = (k - 14) / 4.0f;
        EXPECT_NEAR(partial(k).frequency, frequency(14) + share * (frequency(18) - frequency(14)), 1e-3) << k;
        EXPECT_NEAR(partial(k).magnitude, magnitude(14) + share * (magnitude(18) - magnitude(14)), 1e-4) << k;
        // The phase runs on by the mean frequency over one frame.
        const CSmsFrame& before = *out[static_cast<size_t>(k - 1)];
        double expected =
            before.GetPhases()[3] + (partial(k - 1).frequency + partial(k).frequency) * M_PI / params.FrameRate;
        expected -= std::trunc(expected / (2 * M_PI)) * 2 * M_PI;
        EXPECT_NEAR(out[static_cast<size_t>(k)]->GetPhases()[3], expected, 1e-3) << k;
    }
    for (int k = 32; k <= 35; ++k)
        EXPECT_TRUE(Dead(partial(k))) << k;
    EXPECT_FLOAT_EQ(partial(31).frequency, frequency(31));
}

TEST(PartialTrackerTest, GapFillingGrowsFramesThatHoldTooFewSinusoids)
{
    // Six harmonics, then an unvoiced frame (no sinusoids), a voiced frame started with nSines 3, another
    // unvoiced frame, and six harmonics again: the gap frames get six sinusoids before harmonics 4 to 6
    // are written into them.
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::MaxDropOut, 0.03f);
    ASSERT_EQ(params.SetParameter(AnalysisParam::nSines, 6, 0.0f), 0);
    ASSERT_EQ(params.SetParameter(AnalysisParam::nSines, 3, static_cast<float>(5.5 * kPeriod)), 0);
    ASSERT_EQ(params.SetParameter(AnalysisParam::nSines, 6, static_cast<float>(7.5 * kPeriod)), 0);
    TrackedSequence seq(params);
    ASSERT_EQ(seq.tracker.GetLookAhead(), 5);
    const std::vector<SpectralPeak> six = {Peak(100, -10), Peak(200, -12), Peak(300, -14),
                                           Peak(400, -16), Peak(500, -18), Peak(600, -20)};
    for (int k = 0; k < 20; ++k) {
        const bool unvoiced = k == 5 || k == 7;
        seq.Step(k, unvoiced ? 0.0f : 100.0f, unvoiced ? std::vector<SpectralPeak>{} : six);
        if (k == 6) {
            ASSERT_EQ(seq.tracked->GetSineCount(), 3);
        }
    }
    for (int k = 5; k <= 7; ++k) {
        const std::vector<Partial> p = Partials(*seq.out[static_cast<size_t>(k)]);
        ASSERT_EQ(p.size(), 6u) << k;
        for (int h = 0; h < 6; ++h) {
            EXPECT_FLOAT_EQ(p[static_cast<size_t>(h)].frequency, 100.0f * (h + 1)) << k << " " << h;
            EXPECT_FLOAT_EQ(p[static_cast<size_t>(h)].magnitude, -10.0f - 2.0f * h) << k << " " << h;
        }
    }
}

TEST(PartialTrackerTest, TheInharmonicModelKeepsTheLoudestPeaks)
{
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::SineModel, 2);
    Set(params, AnalysisParam::nSines, 3);
    TrackedSequence seq(params);
    // The 10 Hz peak is the loudest but below LowestFreq: it stays in the list but starts no partial.
    const std::vector<SpectralPeak> peaks = {Peak(10, -1),   Peak(150, -40), Peak(310, -5),  Peak(420, -30),
                                             Peak(530, -20), Peak(777, -5),  Peak(900, -50), Peak(1000, -25)};
    seq.ring.StartFrame(0.0, 0.0f);
    seq.ring.SetPeaks(peaks);
    seq.tracker.Continue(seq.ring.Slots(), 0.0);
    const SmsFrameSlot& slot = seq.ring.Newest();
    ASSERT_EQ(slot.peakCount, 4);
    const float expected[] = {10, 310, 777, 530};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(slot.peaks[static_cast<size_t>(i)].frequency, expected[i]) << i;
    const std::vector<Partial> p = Partials(*seq.ring.Newest().frame);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_FLOAT_EQ(p[0].frequency, 310.0f);
    EXPECT_FLOAT_EQ(p[1].frequency, 777.0f);
    EXPECT_FLOAT_EQ(p[2].frequency, 530.0f);
    seq.ring.Rotate();

    // The next frame: each partial continues with the peak near it, wherever it now lies in the list.
    seq.Step(1, 0.0f, {Peak(305, -6), Peak(540, -21), Peak(785, -4), Peak(1000, -60)});
    const std::vector<Partial> q = Partials(*seq.tracked);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_FLOAT_EQ(q[0].frequency, 305.0f);
    EXPECT_FLOAT_EQ(q[1].frequency, 785.0f);
    EXPECT_FLOAT_EQ(q[2].frequency, 540.0f);
}

TEST(PartialTrackerTest, AnUnvoicedFrameStopsHarmonicTrackingAndModelZeroEmptiesTheGuides)
{
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::nSines, 3);
    TrackedSequence seq(params);
    seq.Step(0, 100.0f, {Peak(100, -10), Peak(200, -12), Peak(300, -14)});
    EXPECT_TRUE(seq.tracker.IsTracking());
    seq.Step(1, 0.0f, {Peak(100, -10)});
    EXPECT_FALSE(seq.tracker.IsTracking());
    EXPECT_EQ(seq.tracked->GetSineCount(), 0);
    EXPECT_EQ(seq.tracker.GetGuideCount(), 3);
    // The next voiced frame starts fresh guides at its own pitch.
    seq.Step(2, 150.0f, {Peak(150, -10), Peak(300, -12), Peak(450, -14)});
    EXPECT_FLOAT_EQ(Partials(*seq.tracked)[2].frequency, 450.0f);

    CSmsAnalysisParams none;
    Set(none, AnalysisParam::SineModel, 0);
    CPartialTracker idle(&none);
    StageRing ring(1);
    ring.StartFrame(0.0, 100.0f);
    ring.SetPeaks({Peak(100, -10)});
    idle.Continue(ring.Slots(), 0.0);
    EXPECT_EQ(ring.Newest().frame->GetSineCount(), 0);
    EXPECT_EQ(idle.GetGuideCount(), 0);
}

TEST(PartialTrackerTest, MaskedPartialsMoveTowardTheirHarmonicPosition)
{
    // A 1001-sample window at 44.1 kHz: lobe widths of 99 Hz. The weak partial 105 Hz from a loud one
    // lies under its lobe and moves onto 200 Hz; the strong third partial is left where it is.
    for (const float h : {1.0f, 0.5f, 0.0f}) {
        CSmsAnalysisParams params;
        Set(params, AnalysisParam::nSines, 3);
        Set(params, AnalysisParam::PeakFrequencyCorrectionFactor, h);
        TrackedSequence seq(params);
        seq.ring.StartFrame(0.0, 100.0f);
        seq.ring.SetPeaks({Peak(100, -10), Peak(205, -60), Peak(310, -20)});
        seq.tracker.Continue(seq.ring.Slots(), 0.0);
        seq.tracker.CorrectPeakFrequencies(1001, 22050.0f);
        const std::vector<Partial> p = Partials(*seq.ring.Newest().frame);
        EXPECT_FLOAT_EQ(p[0].frequency, 100.0f) << h;
        EXPECT_NEAR(p[1].frequency, 205.0f - 5.0f * h, 1e-4) << h;
        EXPECT_FLOAT_EQ(p[2].frequency, 310.0f) << h;
    }
}

namespace {

// Seeded random numbers from the generator's raw output only, so every library gives the same stream.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
    float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(engine_() >> 8) / 16777216.0f; }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

private:
    std::mt19937 engine_;
};

// FNV-1a over 32-bit words.
class WordHash {
public:
    void Add(uint32_t w) { h_ = (h_ ^ w) * 1099511628211ull; }
    void Add(int v) { Add(static_cast<uint32_t>(v)); }
    void Add(float v)
    {
        uint32_t w;
        std::memcpy(&w, &v, sizeof w);
        Add(w);
    }
    uint64_t Value() const { return h_; }

private:
    uint64_t h_ = 14695981039346656037ull;
};

void HashFrame(WordHash& h, const CSmsFrame& frame)
{
    h.Add(frame.GetSineCount());
    for (int i = 0; i < frame.GetSineCount(); ++i) {
        h.Add(frame.GetFrequencies()[i]);
        h.Add(frame.GetMagnitudes()[i]);
        h.Add(frame.GetPhases() ? frame.GetPhases()[i] : -7.0f);
    }
}

void HashGuides(WordHash& h, const CPartialTracker& tracker)
{
    h.Add(tracker.GetGuideCount());
    h.Add(tracker.IsTracking() ? 1 : 0);
    for (int i = 0; i < tracker.GetGuideCount(); ++i) {
        const PartialGuide& g = tracker.GetGuides()[i];
        h.Add(g.magnitude);
        h.Add(g.frequency);
        h.Add(g.previousPeak);
        h.Add(g.peak);
        h.Add(g.selected);
        for (int c = 0; c < PartialGuide::kCandidates; ++c) {
            h.Add(g.candidatePeak[c]);
            h.Add(g.candidateDistance[c]);
            h.Add(g.candidateMagnitude[c]);
            h.Add(g.candidateScore[c]);
            h.Add(g.order[c]);
        }
        h.Add(g.free);
    }
}

// A frame's peaks in frequency order, of one of several kinds: near the harmonics of the pitch with
// noise between (the common case), dense, sparse, repeated frequencies, a few magnitudes only (ties),
// and peaks exactly on the band edges and on the guides' deviation limits.
std::vector<SpectralPeak> RandomPeaks(Random& r, float pitch, float lowest, float highest)
{
    std::vector<SpectralPeak> peaks;
    const float f0 = pitch > 0.0f ? pitch : r.Uniform(80.0f, 300.0f);
    const bool fewMagnitudes = r.Chance(25);
    auto magnitude = [&] {
        if (fewMagnitudes)
            return -10.0f * static_cast<float>(r.Below(4));
        return r.Chance(3) ? r.Uniform(0.0f, 6.0f) : r.Uniform(-90.0f, -5.0f);
    };
    auto add = [&](float f) {
        if (f >= 0.0f && f < 22050.0f)
            peaks.push_back(Peak(f, magnitude(), r.Uniform(-3.14f, 3.14f)));
    };
    switch (r.Below(6)) {
    case 0: // harmonics with jitter, noise peaks between
        for (float f = f0; f < highest + f0; f += f0) {
            if (!r.Chance(10))
                add(f * (1.0f + r.Uniform(-0.03f, 0.03f)));
            for (uint32_t n = r.Below(3); n > 0; --n)
                add(f + r.Uniform(0.0f, f0));
        }
        break;
    case 1: // dense
        for (uint32_t n = 100 + r.Below(500); n > 0; --n)
            add(r.Uniform(0.0f, highest * 1.1f));
        break;
    case 2: // sparse
        for (uint32_t n = r.Below(8); n > 0; --n)
            add(r.Uniform(0.0f, highest));
        break;
    case 3: // repeated frequencies
        for (uint32_t n = 20 + r.Below(100); n > 0; --n) {
            const float f = r.Uniform(0.0f, 3000.0f);
            for (uint32_t k = 1 + r.Below(3); k > 0; --k)
                add(f);
        }
        break;
    case 4: // on the band edges and the deviation limits of harmonic guides
        add(lowest);
        add(highest);
        for (int k = 1; k * f0 < highest; ++k) {
            add(k * f0 - 0.5f * f0);
            if (r.Chance(50))
                add(k * f0);
            add(k * f0 + 0.5f * f0);
        }
        break;
    default: // no peaks
        break;
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const SpectralPeak& a, const SpectralPeak& b) { return a.frequency < b.frequency; });
    peaks.resize(std::min(peaks.size(), static_cast<size_t>(SpectralPeak::kMaxPeaks)));
    return peaks;
}

} // namespace

TEST(PartialTrackerTest, RandomPeakListsGiveThePinnedPartialsAndGuides)
{
    // A hash of every frame's partials (as tracked, and as they leave the cleaning window), the guides
    // and the peak list after each frame, over random sorted peak lists; the values are those the
    // tracker gave when pinned, so a faster tracker must keep every tie rule and every bit.
    struct Setting {
        unsigned id;
        float value;
    };
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"defaults", {}, 11782523530038021725ull},
        {"nearest three", {{AnalysisParam::HarmonicSPPAnalysis, 0}}, 9784169854962198198ull},
        {"nearest by distance",
         {{AnalysisParam::HarmonicSPPAnalysis, 0}, {AnalysisParam::PartialTrackMode, 0}},
         9230736129487499580ull},
        {"loudest, no resolution",
         {{AnalysisParam::PartialTrackMode, 2}, {AnalysisParam::ResolveGuide, 0}},
         1523457686439904625ull},
        {"narrow band, correction, slope",
         {{AnalysisParam::LowestFreq, 90},
          {AnalysisParam::HighestFreq, 3000},
          {AnalysisParam::HarmonicCorrection, 0.5f},
          {AnalysisParam::HarmonicCorrectionSize, 3},
          {AnalysisParam::HarmonicFreqDeviationSlope, 0.01f},
          {AnalysisParam::HarmonicSPPAnalysis, 0}},
         10360850639857401880ull},
        {"look-ahead",
         {{AnalysisParam::MinLengthSines, 0.02f},
          {AnalysisParam::MaxDropOut, 0.015f},
          {AnalysisParam::PeakFrequencyCorrectionFactor, 0.5f}},
         14356115343480783162ull},
        {"inharmonic",
         {{AnalysisParam::SineModel, 2}, {AnalysisParam::nSines, 40}, {AnalysisParam::MaxDropOut, 0.015f}},
         8539841845227449447ull},
    };
    for (const Case& c : cases) {
        CSmsAnalysisParams params;
        for (const Setting& s : c.settings)
            Set(params, s.id, s.value);
        const float lowest = params.GetValue(AnalysisParam::LowestFreq, 0.0f);
        const float highest = params.GetValue(AnalysisParam::HighestFreq, 0.0f);
        TrackedSequence seq(params);
        Random r(20261217u);
        WordHash h;
        float pitch = 120.0f;
        for (int k = 0; k < 300; ++k) {
            if (r.Chance(20))
                pitch = r.Chance(30) ? 0.0f : r.Uniform(60.0f, 450.0f);
            else if (pitch > 0.0f)
                pitch *= r.Uniform(0.97f, 1.03f);
            seq.ring.StartFrame(k * kPeriod, pitch);
            seq.ring.SetPeaks(RandomPeaks(r, pitch, lowest, highest));
            seq.tracker.Continue(seq.ring.Slots(), k * kPeriod);
            seq.tracker.CorrectPeakFrequencies(1201, 22050.0f);
            HashFrame(h, *seq.ring.Newest().frame);
            HashGuides(h, seq.tracker);
            h.Add(seq.ring.Newest().peakCount);
            if (auto f = seq.ring.Rotate())
                HashFrame(h, *f);
        }
        EXPECT_EQ(h.Value(), c.expected) << c.name;
    }
}
