#include "analysis/SmsResidualAnalyzer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "StageRing.h"
#include "analysis/AnalysisParamIds.h"
#include "analysis/PartialTracker.h"
#include "analysis/SpectralWindows.h"
#include "core/SmsAnalysisParams.h"
#include "core/Units.h"
#include "core/VectorLimit.h"
#include "smsmodel/SmsFrame.h"
#include "support/Peers.h"

namespace {

using testsupport::StageRing;

constexpr float kRate = 44100.0f;
constexpr double kSineFrequency = 1000.0;
constexpr double kSineAmplitude = 16000.0;
constexpr double kNoiseAmplitude = 100.0; // uniform in +-100
const double kNoiseVariance = kNoiseAmplitude * kNoiseAmplitude / 3.0;

void Set(CSmsAnalysisParams& params, unsigned id, float value)
{
    ASSERT_EQ(params.SetParameter(id, value, static_cast<float>(CEnvelope::kWholeEnvelope)), 0);
}

std::vector<float> SinePlusNoise(double seconds, double noise = kNoiseAmplitude, double sine = kSineAmplitude)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<float> x(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(sine * std::cos(2 * M_PI * kSineFrequency * i / kRate + 0.4) + noise * u(rng));
    return x;
}

// Sum of squares of a window type of count points scaled to sum 2.
double WindowPower(int count, int type)
{
    std::vector<float> w(static_cast<size_t>(count));
    ComputeWindow(count, type, w.data());
    double sum = 0.0;
    for (float v : w)
        sum += static_cast<double>(v) * v;
    return sum;
}

double PowerOfDb(float db)
{
    return db <= -FLT_MAX ? 0.0 : std::pow(10.0, db / 10.0) * 32768.0 * 32768.0;
}

double ToDb(double power)
{
    return 10.0 * std::log10(power / (32768.0 * 32768.0));
}

// The analyser's steps for one sound: spectrum and peaks of the newest frame, its pitch, the partial
// tracker on the continuation window, the residual of the output frame; the frames that come out.
std::vector<std::unique_ptr<CSmsFrame>> Analyze(CSmsAnalysisParams& params, std::vector<float>& sound, float pitch,
                                                CSmsResidualAnalyzer** keep = nullptr)
{
    auto residual =
        std::make_unique<CSmsResidualAnalyzer>(&params, sound.data(), 44100, static_cast<int>(sound.size()));
    CPartialTracker tracker(&params);
    const int r = residual->GetLookAhead();
    const int hop = residual->GetHop();
    StageRing ring(r + tracker.GetLookAhead() + 1);
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    std::vector<std::unique_ptr<CSmsFrame>> out;
    const int frames = static_cast<int>(sound.size()) / hop;
    for (int k = 0; k < frames; ++k) {
        const double t = k * hop / 44100.0;
        ring.StartFrame(t, pitch);
        ring.Analyze(engine, sound, static_cast<long>(k) * hop, 1201, kBlackmanHarris92Window, kRate, -40.0f);
        tracker.Continue(ring.Slots() + r, t);
        residual->ProcessFrame(ring.Slots(), t);
        if (auto f = ring.Rotate())
            out.push_back(std::move(f));
    }
    if (keep)
        *keep = residual.release();
    return out;
}

// Mean noise power of residual bins (dB values) away from DC and from the sinusoid's bin.
double MeanPowerDb(const float* db, int count, double sineBin)
{
    double sum = 0.0;
    int n = 0;
    for (int k = 3; k < count - 1; ++k) {
        if (std::fabs(k - sineBin) < 8)
            continue;
        sum += PowerOfDb(db[k]);
        ++n;
    }
    return ToDb(sum / n);
}

// |sum x[i] w[i] e^(-i omega i)| of a windowed waveform at a frequency, as a dB magnitude.
float WaveformLevelAt(const int16_t* x, int count, double frequency)
{
    std::vector<float> w(static_cast<size_t>(count));
    ComputeWindow(count, kBlackmanHarris92Window, w.data());
    std::complex<double> sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(x[i]) * w[static_cast<size_t>(i)] *
               std::polar(1.0, -2 * M_PI * frequency * (i - count / 2) / kRate);
    return AmplitudeToDb(static_cast<float>(std::abs(sum)));
}

} // namespace

TEST(SmsResidualAnalyzerTest, EveryModelLeavesTheNoiseAndRemovesTheSinusoid)
{
    struct Case {
        int model;
        double expectedNoiseDb; // per bin, or the sample level for the waveform models
    };
    const double rms = std::sqrt(kNoiseVariance);
    // Model 1 at a hop of 128 with as many envelope points as bins below the Nyquist bin: no resampling.
    const Case cases[] = {
        {1, ToDb(kNoiseVariance * WindowPower(256, kBlackmanHarris92Window))},
        {2, ToDb(4.0 * kNoiseVariance / 512)}, // the window deconvolved: a plain transform scaled by 2 / N
        {3, ToDb(rms * rms)},
        {4, ToDb(kNoiseVariance * WindowPower(2049, kBlackmanHarris92Window))},
        {5, ToDb(rms * rms)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        CSmsAnalysisParams params;
        Set(params, AnalysisParam::ResModel, static_cast<float>(c.model));
        if (c.model == 1) {
            Set(params, AnalysisParam::FrameRate, 44100.0f / 128);
            Set(params, AnalysisParam::ResCoef, 128);
        }
        Set(params, AnalysisParam::nSines, 1);
        std::vector<float> sound = SinePlusNoise(0.3);
        CSmsResidualAnalyzer* analyzer = nullptr;
        const auto frames = Analyze(params, sound, static_cast<float>(kSineFrequency), &analyzer);
        const std::unique_ptr<CSmsResidualAnalyzer> owned(analyzer);
        ASSERT_GT(frames.size(), 40u);
        const int transform = analyzer->GetResidualFftSize();
        const int window = analyzer->GetResidualWindowSize();
        for (size_t k = 8; k < 40; ++k) {
            const CSmsFrame& f = *frames[k];
            SCOPED_TRACE(k);
            ASSERT_EQ(f.GetSineCount(), 1);
            const float sineDb = f.GetMagnitudes()[0];
            EXPECT_NEAR(sineDb, AmplitudeToDb(static_cast<float>(kSineAmplitude)), 0.5);
            if (c.model == 3 || c.model == 5) {
                ASSERT_EQ(f.GetSampleCount(), window);
                ASSERT_FALSE(f.GetFlags() & CSmsFrame::ResidualMagnitudes);
                double power = 0.0;
                for (int i = 0; i < window; ++i)
                    power += static_cast<double>(f.GetSamples()[i]) * f.GetSamples()[i];
                EXPECT_NEAR(ToDb(power / window), c.expectedNoiseDb, 1.0);
                EXPECT_LT(WaveformLevelAt(f.GetSamples(), window, kSineFrequency), sineDb - 30.0f);
            } else {
                const int size = f.GetResidualSize();
                ASSERT_EQ(size, c.model == 1 ? 128 : transform / 2 + 1);
                ASSERT_TRUE(f.GetResidualMagnitudes());
                EXPECT_EQ((f.GetFlags() & CSmsFrame::ResidualBins) != 0, c.model != 4);
                EXPECT_EQ(f.GetResidualPhases() != nullptr, c.model != 1);
                const double bin = kSineFrequency * transform / kRate;
                EXPECT_NEAR(MeanPowerDb(f.GetResidualMagnitudes(), size, bin), c.expectedNoiseDb, 1.5);
                for (const int b : {static_cast<int>(bin), static_cast<int>(bin) + 1})
                    EXPECT_LT(f.GetResidualMagnitudes()[b], sineDb - 30.0f) << "bin " << b;
            }
            const float ratio = f.GetFeatures()->value[SmsFrameFeatures::kResidualToInputRatio];
            if (c.model == 4)
                EXPECT_EQ(ratio, -1.0f); // the spectral model leaves the analyser's mark
            else
                EXPECT_NEAR(ratio, 0.005, 0.003); // noise over sine in mean absolute value
        }
        EXPECT_EQ(analyzer->GetLookAhead(), c.model == 4 ? 0 : 1);
    }
}

namespace {

struct Sine {
    float frequency;
    float magnitude; // dB
    float phase;
};

void SetSines(CSmsFrame& frame, const std::vector<Sine>& sines)
{
    frame.AllocateSines(static_cast<int>(sines.size()), CSmsFrame::kSineBits, /*zeroFill=*/1);
    for (size_t i = 0; i < sines.size(); ++i) {
        frame.GetFrequencies()[i] = sines[i].frequency;
        frame.GetMagnitudes()[i] = sines[i].magnitude;
        frame.GetPhases()[i] = sines[i].phase;
    }
}

// A residual analyser over an input ring of the caller's, fed with frames made by hand: each Step puts
// a frame into the newest slot, processes the output slot and hands its frame out.
struct HandRun {
    HandRun(CSmsAnalysisParams& p, std::vector<float> samples)
        : input(std::move(samples)), analyzer(&p, input.data(), 44100, static_cast<int>(input.size())),
          ring(analyzer.GetLookAhead() + 1)
    {
    }

    std::unique_ptr<CSmsFrame> Step(float pitch, const std::vector<Sine>& sines)
    {
        const int hop = analyzer.GetHop();
        CSmsFrame& frame = ring.StartFrame(k * hop / 44100.0, pitch);
        SetSines(frame, sines);
        analyzer.ProcessFrame(ring.Slots(), k * hop / 44100.0);
        ++k;
        return ring.Rotate();
    }

    std::vector<float> input;
    CSmsResidualAnalyzer analyzer;
    StageRing ring;
    int k = 0;
};

// The phase of cos(omega i + phase0) at sample i.
float PhaseAt(double frequency, long i, double phase0)
{
    return static_cast<float>(std::remainder(2 * M_PI * frequency * i / kRate + phase0, 2 * M_PI));
}

} // namespace

TEST(SmsResidualAnalyzerTest, NothingHappensWhileTheOutputSlotIsEmpty)
{
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::ResModel, 3);
    HandRun run(params, std::vector<float>(8192, 1000.0f));
    EXPECT_EQ(run.Step(100.0f, {}), nullptr); // the ring is filling: slot 0 holds no frame yet
    EXPECT_EQ(run.analyzer.GetRingPosition(), 0);
    const auto first = run.Step(100.0f, {});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTime(), 0.0);
    EXPECT_EQ(first->GetSampleCount(), 512);
    EXPECT_EQ(run.analyzer.GetRingPosition(), 256);
}

TEST(SmsResidualAnalyzerTest, ResidualToInputRatioOfSilenceAndOfAnOverestimatedSinusoid)
{
    struct Case {
        float input;    // sample value
        float sineDb;   // of a 1 kHz sinusoid in both frames that the input does not hold
        float expected; // ratio
    };
    for (const int model : {1, 2, 3}) {
        for (const Case c : {Case{0.0f, -20.0f, 0.0f}, Case{0.0f, -300.0f, 0.0f}, Case{10.0f, -10.0f, 1.0f}}) {
            CSmsAnalysisParams params;
            Set(params, AnalysisParam::ResModel, static_cast<float>(model));
            HandRun run(params, std::vector<float>(8192, c.input));
            run.Step(100.0f, {{1000.0f, c.sineDb, 0.0f}});
            const auto f = run.Step(100.0f, {{1000.0f, c.sineDb, PhaseAt(1000.0, 256, 0.0)}});
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->GetFeatures()->value[SmsFrameFeatures::kResidualToInputRatio], c.expected)
                << model << " " << c.input << " " << c.sineDb;
        }
    }
}

TEST(SmsResidualAnalyzerTest, OneHopOfAdditiveSynthesisIsSubtractedFromTheInput)
{
    // Silent input: the waveform residual's second half is minus the synthesised hop. A steady partial
    // is a plain cosine in every interpolation mode; a partial that only the output frame has dies 40 dB
    // below its start, one that only the next frame has is born 40 dB below its end, both at their one
    // frequency.
    const int n = 256;
    const Sine steady = {1000.0f, -20.0f, 0.5f};
    const Sine steadyNext = {1000.0f, -20.0f, PhaseAt(1000.0, n, 0.5)};
    const Sine ending = {3000.0f, -10.0f, -1.0f};
    const Sine starting = {5000.0f, -14.0f, 2.0f};
    struct Case {
        std::vector<Sine> output, next;
    };
    const Case cases[] = {{{steady, ending}, {steadyNext}}, {{steady}, {steadyNext, starting}}};
    for (const int dbInterpolation : {0, 1}) {
        for (const int cubic : {0, 1}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "db " << dbInterpolation << " cubic " << cubic << " sines "
                                                << c.output.size() << " " << c.next.size());
                CSmsAnalysisParams params;
                Set(params, AnalysisParam::ResModel, 3);
                Set(params, AnalysisParam::DbSineInterpolation, static_cast<float>(dbInterpolation));
                Set(params, AnalysisParam::ParabolicSineInterpolation, static_cast<float>(cubic));
                HandRun run(params, std::vector<float>(8192, 0.0f));
                run.Step(100.0f, c.output);
                const auto f = run.Step(100.0f, c.next);
                ASSERT_NE(f, nullptr);
                auto ramp = [&](float from, float to, int j) {
                    if (dbInterpolation)
                        return static_cast<double>(DbToAmplitude(from + j * (to - from) / n));
                    return DbToAmplitude(from) + j * (static_cast<double>(DbToAmplitude(to)) - DbToAmplitude(from)) / n;
                };
                const bool ends = c.output.size() == 2;
                const double startPhase = starting.phase - 2 * M_PI * starting.frequency * n / kRate;
                int worst = 0;
                for (int j = 0; j < n; ++j) {
                    double v =
                        DbToAmplitude(steady.magnitude) * std::cos(2 * M_PI * steady.frequency * j / kRate + 0.5);
                    if (ends)
                        v += ramp(ending.magnitude, ending.magnitude - 40.0f, j) *
                             std::cos(2 * M_PI * ending.frequency * j / kRate + ending.phase);
                    else
                        v += ramp(starting.magnitude - 40.0f, starting.magnitude, j) *
                             std::cos(2 * M_PI * starting.frequency * j / kRate + startPhase);
                    worst = std::max(worst, std::abs(f->GetSamples()[n + j] + static_cast<int>(std::lround(v))));
                }
                EXPECT_LE(worst, 2);
                for (int j = 0; j < n; ++j)
                    ASSERT_EQ(f->GetSamples()[j], 0); // the hop before the first output frame was silent
            }
        }
    }
}

TEST(SmsResidualAnalyzerTest, TheMinimumDistanceCapsTheResidualAtEachSinusoid)
{
    // Loud noise, a -20 dB partial: with a distance of 6 dB the value at the partial's position ends at
    // -26 dB; every other value is what it is without the distance.
    for (const int model : {1, 2}) {
        std::vector<std::vector<float>> results;
        for (const float distance : {0.0f, 6.0f}) {
            CSmsAnalysisParams params;
            Set(params, AnalysisParam::ResModel, static_cast<float>(model));
            Set(params, AnalysisParam::MinimumResidualToSineDistance, distance);
            std::vector<float> noise = SinePlusNoise(0.2, 16000.0, 0.0);
            HandRun run(params, noise);
            std::unique_ptr<CSmsFrame> f;
            for (int k = 0; k < 12; ++k)
                f = run.Step(100.0f, {{1000.0f, -20.0f, PhaseAt(1000.0, k * 256, 0.0)}});
            results.emplace_back(f->GetResidualMagnitudes(), f->GetResidualMagnitudes() + f->GetResidualSize());
        }
        const int size = static_cast<int>(results[0].size());
        ASSERT_EQ(size, model == 1 ? 129 : 257);
        const int at = std::min(static_cast<int>(1000.0 * size / 22050.0 + 0.5), size - 1);
        EXPECT_GT(results[0][static_cast<size_t>(at)], -26.0f) << model;
        EXPECT_FLOAT_EQ(results[1][static_cast<size_t>(at)], -26.0f) << model;
        for (int i = 0; i < size; ++i)
            if (i != at) {
                EXPECT_EQ(results[0][static_cast<size_t>(i)], results[1][static_cast<size_t>(i)]) << model << " " << i;
            }
    }
}

TEST(SmsResidualAnalyzerTest, ResamplingCopiesEnlargesWithRampsAndReducesKeepingEveryPeak)
{
    struct Case {
        std::vector<float> src;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}},
        // Enlarging by 3: source i at 1.5 + 3 i; a ramp from 0 to the first value, lines in 3 steps,
        // the last value at its place dropped to the closing 0.
        {{4, 8}, {0, 4 / 1.5f, 4 + 4 / 3.0f, 4 + 8 / 3.0f, 8, 0}},
        // Reducing 10 to 3: stretches end at 3.33, 6.67 and 10, each output the largest of its source
        // values and of the interpolated values at its ends.
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10 / 3.0f, 20 / 3.0f, 9}},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {9, 17 / 3.0f, 7 / 3.0f}},
        // A peak between two outputs' positions survives.
        {{0, 0, 0, 0, 0, 5, 0, 0, 0, 0}, {0, 5, 0}},
    };
    for (const Case& c : cases) {
        std::vector<float> dst(c.expected.size(), -1.0f);
        CSmsResidualAnalyzer::ResampleMagnitudes(c.src.data(), static_cast<int>(c.src.size()), dst.data(),
                                                 static_cast<int>(dst.size()));
        for (size_t i = 0; i < dst.size(); ++i)
            EXPECT_NEAR(dst[i], c.expected[i], 1e-5) << c.src.size() << " -> " << dst.size() << " at " << i;
    }

    // The analyser's own case at a hop of 128: 128 bins onto 129 values, 0 at both ends, each value near
    // the source at its place (source i sits at 0.5 b + i b, b = 129 / 128).
    std::vector<float> src(128), dst(129);
    for (int i = 0; i < 128; ++i)
        src[static_cast<size_t>(i)] = 100.0f + i;
    CSmsResidualAnalyzer::ResampleMagnitudes(src.data(), 128, dst.data(), 129);
    EXPECT_EQ(dst[0], 0.0f);
    EXPECT_EQ(dst[128], 0.0f);
    for (int i = 1; i < 128; ++i)
        EXPECT_NEAR(dst[static_cast<size_t>(i)], 100.0f + (i - 64.5f / 128) * 128 / 129, 1.0f) << i;
}

TEST(SmsResidualAnalyzerTest, TheEnvelopeModelResamplesTheSpectrumToResCoefPoints)
{
    // At the default hop (256 bins) the default 129 points reduce; at a hop of 128 the envelope has as
    // many points as the transform has bins, the Nyquist bin included.
    struct Case {
        float frameRate;
        float points;
        int expected;
    };
    for (const Case c : {Case{172.265625f, 129, 129}, Case{172.265625f, 40, 40}, Case{344.53125f, 129, 129},
                         Case{689.0625f, 129, 65}}) {
        CSmsAnalysisParams params;
        Set(params, AnalysisParam::ResModel, 1);
        Set(params, AnalysisParam::FrameRate, c.frameRate);
        Set(params, AnalysisParam::ResCoef, c.points);
        HandRun run(params, SinePlusNoise(0.1, 1000.0, 0.0));
        run.Step(0.0f, {});
        const auto f = run.Step(0.0f, {});
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetResidualSize(), c.expected) << c.frameRate << " " << c.points;
        EXPECT_TRUE(f->GetFlags() & CSmsFrame::ResidualBins);
    }
}

TEST(SmsResidualAnalyzerTest, SpectralSubtractionAndItsLimitToTheAnalysedSpectrum)
{
    // Sine plus noise, the output frame carrying the exact sinusoid. The analysed spectrum of slot 0 is
    // set to power 1 everywhere: where limiting applies, no residual bin exceeds magnitude 1 (-90.3 dB).
    struct Case {
        int mode;         // ResSubstractMode
        float pitch;      // of the output frame
        float windowHops; // ResWindowSize
        bool subtracted;  // the sinusoid's bins are near the noise
        bool limited;
    };
    const Case cases[] = {
        {1, 1000.0f, 8.0f, true, true},   {1, 1000.0f, 2.0f, true, false}, // a window of fewer than 4 hops never limits
        {1, 0.0f, 8.0f, false, false},                                     // mode 1 subtracts only from a pitched frame
        {2, 1000.0f, 8.0f, true, true},                                    // mode 2 subtracts the frame's peaks
        {0, 1000.0f, 8.0f, false, false},
    };
    const float floorDb = AmplitudeToDb(1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pitch " << c.pitch << " hops " << c.windowHops);
        CSmsAnalysisParams params;
        Set(params, AnalysisParam::ResSubstractMode, static_cast<float>(c.mode));
        Set(params, AnalysisParam::ResAmpCorrec, 1);
        Set(params, AnalysisParam::ResWindowSize, c.windowHops);
        HandRun run(params, SinePlusNoise(0.5));
        ASSERT_EQ(run.analyzer.GetLookAhead(), 0);
        std::unique_ptr<CSmsFrame> f;
        for (int k = 0; k < 12; ++k) {
            SmsFrameSlot& slot = run.ring.Newest();
            slot.spectrumSize = 2048;
            std::fill(slot.power.begin(), slot.power.begin() + 2049, 1.0f);
            const Sine sine = {1000.0f, AmplitudeToDb(static_cast<float>(kSineAmplitude)),
                               PhaseAt(kSineFrequency, k * 256L, 0.4)};
            slot.peakCount = 1;
            slot.peaks[0] = testsupport::Peak(sine.frequency, sine.magnitude, sine.phase);
            f = run.Step(c.pitch, {sine});
        }
        ASSERT_NE(f, nullptr);
        const int size = f->GetResidualSize();
        const int transform = run.analyzer.GetResidualFftSize();
        ASSERT_EQ(size, transform / 2 + 1);
        ASSERT_TRUE(f->GetResidualPhases());
        EXPECT_FALSE(f->GetFlags() & CSmsFrame::ResidualBins);
        const float* r = f->GetResidualMagnitudes();
        const int bin = static_cast<int>(kSineFrequency * transform / kRate + 0.5);
        if (c.limited) {
            for (int k = 0; k < size; ++k)
                ASSERT_LE(r[k], floorDb + 1e-3f) << k;
            continue;
        }
        EXPECT_GT(*std::max_element(r, r + size), floorDb + 10.0f);
        if (c.subtracted)
            EXPECT_LT(r[bin], -40.0f);
        else
            EXPECT_GT(r[bin], -10.0f);
    }
}

TEST(SmsResidualAnalyzerTest, TheWaveformIsScaledDownAtAVoicingChange)
{
    // With ResAmpCorrec the waveform of a frame whose next frame changes voicing is stored at 0.01.
    double levels[2] = {0.0, 0.0};
    for (const int change : {0, 1}) {
        CSmsAnalysisParams params;
        Set(params, AnalysisParam::ResModel, 3);
        Set(params, AnalysisParam::ResAmpCorrec, 1);
        HandRun run(params, SinePlusNoise(0.1, 3000.0, 0.0));
        const std::vector<Sine> faint = {{1000.0f, -200.0f, 0.0f}};
        run.Step(100.0f, faint);
        run.Step(100.0f, faint);
        const auto f = run.Step(change ? 0.0f : 100.0f, faint);
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < f->GetSampleCount(); ++i)
            levels[change] += std::fabs(f->GetSamples()[i]);
    }
    EXPECT_NEAR(levels[1] / levels[0], 0.01, 0.001);
}

TEST(SmsResidualAnalyzerTest, TheComplexModelDeconvolvesTheWindow)
{
    // Nothing is subtracted (no sinusoids): a cosine on bin 20 of the 512-point transform comes out as
    // that bin at its own amplitude and phase, the window's main lobe taken out again (to what the
    // kernel of the periodic window can undo of the symmetric one).
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::ResModel, 2);
    std::vector<float> x(8192);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(8000.0 * std::cos(2 * M_PI * 20.0 * i / 512.0 + 0.7));
    HandRun run(params, x);
    std::unique_ptr<CSmsFrame> f;
    for (int k = 0; k < 6; ++k)
        f = run.Step(0.0f, {});
    ASSERT_EQ(f->GetResidualSize(), 257);
    const float* db = f->GetResidualMagnitudes();
    EXPECT_NEAR(db[20], AmplitudeToDb(8000.0f), 0.15);
    EXPECT_NEAR(f->GetResidualPhases()[20], 0.7, 0.01); // frame centres fall on whole periods
    for (int k = 0; k < 257; ++k)
        if (k != 20) {
            EXPECT_LT(db[k], AmplitudeToDb(8000.0f) - 35.0f) << k;
        }
}

TEST(SmsResidualAnalyzerTest, TheComplexModelAgreesWithADenseSolveByNumpy)
{
    REQUIRE_NUMPY();
    // Two off-bin cosines, nothing subtracted: the deconvolved spectrum of frame 4 (centre 1024) against
    // numpy solving the same two smearing systems densely in double precision.
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::ResModel, 2);
    auto signal = [](double n) {
        return 9000.0 * std::cos(2 * M_PI * 1234.5 * n / 44100.0 + 0.3) +
               300.0 * std::cos(2 * M_PI * 5000.0 * n / 44100.0 - 1.1);
    };
    std::vector<float> x(8192);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(signal(static_cast<double>(i)));
    HandRun run(params, x);
    std::unique_ptr<CSmsFrame> f;
    for (int k = 0; k < 6; ++k)
        f = run.Step(0.0f, {});
    ASSERT_EQ(f->GetTime(), 4 * 256 / 44100.0);
    const std::vector<double> expected = testsupport::runNumpy(R"(
import numpy as np
m = 256; N = 512; c = 1024
i = np.arange(N)
a = [np.float32(v) for v in (0.35875, 0.48829, 0.14128, 0.01168)]
x = i / (N - 1)
w = a[0] - a[1] * np.cos(2 * np.pi * x) + a[2] * np.cos(4 * np.pi * x) - a[3] * np.cos(6 * np.pi * x)
w = w * 2 / w.sum()
n = c - m + i
s = (9000 * np.cos(2 * np.pi * 1234.5 * n / 44100 + 0.3) + 300 * np.cos(2 * np.pi * 5000 * n / 44100 - 1.1))
s = s.astype(np.float32).astype(np.float64)
X = np.fft.rfft(np.concatenate([s[m:] * w[m:], s[:m] * w[:m]]))
re = X.real.copy(); im = X.imag.copy(); im[0] = im[m] = 0
K = [1.0, 0.6805436, 0.1969059, 0.01627875]
E = np.zeros((m + 1, m + 1)); O = np.zeros((m + 1, m + 1))
for r in range(m + 1):
    for j in range(-3, 4):
        k = r + j; q = abs(k)
        if q > m: q = 2 * m - q
        E[r, q] += K[abs(j)]
        O[r, q] += K[abs(j)] if 0 <= k <= m else -K[abs(j)]
mag = np.hypot(np.linalg.solve(E, re), np.linalg.solve(O, im))
for v in 20 * np.log10(mag / 32768): print(repr(float(v)))
)");
    ASSERT_EQ(expected.size(), 257u);
    const float* db = f->GetResidualMagnitudes();
    for (int k = 0; k < 257; ++k)
        EXPECT_NEAR(db[k], expected[static_cast<size_t>(k)], 0.05) << k;
}

TEST(SmsResidualAnalyzerTest, ModelZeroLeavesNoResidualAndLongHopsStayCheap)
{
    CSmsAnalysisParams none;
    Set(none, AnalysisParam::ResModel, 0);
    HandRun idle(none, SinePlusNoise(0.1));
    EXPECT_EQ(idle.analyzer.GetLookAhead(), 1);
    idle.Step(100.0f, {{1000.0f, -6.0f, 0.0f}});
    const auto f = idle.Step(100.0f, {{1000.0f, -6.0f, 0.0f}});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetFlags() & (CSmsFrame::kResidualBits | CSmsFrame::Waveform | CSmsFrame::ResidualBins), 0u);
    EXPECT_EQ(f->GetFeatures()->value[SmsFrameFeatures::kResidualToInputRatio], -1.0f);
    EXPECT_EQ(idle.analyzer.GetRingPosition(), 256);

    // One frame a second: a hop of 32768 samples, the deconvolution held as bands.
    CSmsAnalysisParams slow;
    Set(slow, AnalysisParam::ResModel, 2);
    Set(slow, AnalysisParam::FrameRate, 1.0f);
    HandRun run(slow, SinePlusNoise(2.0));
    EXPECT_EQ(run.analyzer.GetHop(), 32768);
    run.Step(0.0f, {});
    run.Step(0.0f, {});
    const auto g = run.Step(0.0f, {}); // the frame at 32768, its segment wholly inside the sound
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetResidualSize(), 32769);
    const int bin = static_cast<int>(kSineFrequency * 65536 / kRate + 0.5);
    EXPECT_NEAR(g->GetResidualMagnitudes()[bin], AmplitudeToDb(static_cast<float>(kSineAmplitude)), 3.0);
}

TEST(SmsResidualAnalyzerTest, TheSpectralModelCanRemoveTheWindowsOffset)
{
    // A constant 5000 under the noise: bin 0 holds it (5000 times the window's sum of 2) unless
    // ResSubstractOffset takes the window's mean out first.
    for (const int removeOffset : {0, 1}) {
        CSmsAnalysisParams params;
        Set(params, AnalysisParam::ResSubstractOffset, static_cast<float>(removeOffset));
        std::vector<float> x = SinePlusNoise(0.3, kNoiseAmplitude, 0.0);
        for (float& v : x)
            v += 5000.0f;
        HandRun run(params, x);
        std::unique_ptr<CSmsFrame> f;
        for (int k = 0; k < 12; ++k)
            f = run.Step(0.0f, {});
        const float dc = f->GetResidualMagnitudes()[0];
        if (removeOffset)
            EXPECT_LT(dc, -70.0f);
        else
            EXPECT_NEAR(dc, AmplitudeToDb(10000.0f), 0.1);
    }
}

namespace {

// The spectral model's residuals (levels, then phases) of the frames whose window lies inside the sound,
// with the pitch given to every frame; with served, the analyser's spectra carry the residual's window
// and centre, so that the model takes their bins instead of transforming again.
std::vector<std::vector<float>> SpectralModelResiduals(const std::vector<float>& input, float pitch, bool served)
{
    CSmsAnalysisParams params;
    std::vector<float> sound = input;
    CSmsResidualAnalyzer residual(&params, sound.data(), 44100, static_cast<int>(sound.size()));
    CPartialTracker tracker(&params);
    EXPECT_EQ(residual.GetLookAhead(), 0);
    const int window = residual.GetResidualWindowSize();
    const int hop = residual.GetHop();
    StageRing ring(tracker.GetLookAhead() + 1);
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    std::vector<std::vector<float>> results;
    for (int k = 0; (k + 1) * hop + window / 2 < static_cast<int>(sound.size()); ++k) {
        const double t = k * hop / 44100.0;
        ring.StartFrame(t, pitch);
        ring.Analyze(engine, sound, static_cast<long>(k) * hop, window, residual.GetResidualWindowType(), kRate,
                     -40.0f);
        EXPECT_EQ(ring.Newest().spectrumSize, residual.GetResidualFftSize()); // twice the residual's bins
        if (served) {
            ring.Newest().windowLength = window;
            ring.Newest().windowType = residual.GetResidualWindowType();
            ring.Newest().windowTables = 0;
            ring.Newest().centre = k * hop;
        }
        tracker.Continue(ring.Slots(), t);
        residual.ProcessFrame(ring.Slots(), t);
        auto f = ring.Rotate();
        if (!f) {
            ADD_FAILURE() << "no frame out at " << k;
            break;
        }
        // Only windows that lie inside the sound: the stand-in ring pads with zeros, the residual wraps.
        if (k * hop < window / 2)
            continue;
        std::vector<float> values(f->GetResidualMagnitudes(), f->GetResidualMagnitudes() + f->GetResidualSize());
        values.insert(values.end(), f->GetResidualPhases(), f->GetResidualPhases() + f->GetResidualSize());
        results.push_back(std::move(values));
    }
    return results;
}

} // namespace

TEST(SmsResidualAnalyzerTest, TheAnalysersSpectrumOfTheSameWindowServesTheSpectralModel)
{
    // The analyser's sinusoidal spectrum, made with the residual's own window (the default), carries
    // its window and centre; the spectral model then takes its even bins instead of transforming again,
    // with the result it would have computed itself.
    const std::vector<float> sound = SinePlusNoise(0.3);
    const std::vector<std::vector<float>> results[2] = {
        SpectralModelResiduals(sound, static_cast<float>(kSineFrequency), false),
        SpectralModelResiduals(sound, static_cast<float>(kSineFrequency), true)};
    ASSERT_EQ(results[0].size(), results[1].size());
    ASSERT_GT(results[0].size(), 10u);
    for (size_t i = 0; i < results[0].size(); ++i)
        for (size_t k = 0; k < results[0][i].size(); ++k)
            ASSERT_NEAR(results[0][i][k], results[1][i][k], 1e-4) << i << " " << k;
}

TEST(SmsResidualAnalyzerTest, EveryVectorFormGivesTheSameResidual)
{
    // From the analyser's spectrum and from its own transform, with the sinusoids subtracted (a pitch)
    // and not (none): the same floats in every form.
    const std::vector<float> sound = SinePlusNoise(0.3);
    for (const float pitch : {static_cast<float>(kSineFrequency), 0.0f}) {
        for (const bool served : {true, false}) {
            std::vector<std::vector<float>> plain;
            for (const int form : {VectorLimit::kNoVectors, VectorLimit::kBaseVectors, VectorLimit::kWideVectors,
                                   VectorLimit::k512BitVectors}) {
                CSmsResidualAnalyzer::LimitVectors(form);
                const std::vector<std::vector<float>> results = SpectralModelResiduals(sound, pitch, served);
                if (form == VectorLimit::kNoVectors)
                    plain = results;
                ASSERT_EQ(results.size(), plain.size());
                for (size_t i = 0; i < results.size(); ++i)
                    ASSERT_TRUE(results[i].size() == plain[i].size() &&
                                std::memcmp(results[i].data(), plain[i].data(), results[i].size() * sizeof(float)) == 0)
                        << "pitch " << pitch << (served ? ", served" : "") << ", form " << form << ", frame " << i;
            }
        }
    }
    CSmsResidualAnalyzer::LimitVectors(VectorLimit::k512BitVectors);
}
