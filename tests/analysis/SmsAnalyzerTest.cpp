/*
 * Runs the sinusoidal analyser on synthetic voices, noise and files made by sox and espeak-ng, and
 * compares the frames it writes with known signal values or with a second analysis. Make and its
 * callers build samples at 16-bit scale, Analyse turns them into a CSmsFile, Frames flattens the
 * file's last track, and ExpectSameFrame compares two frames bit for bit apart from their times.
 * The SmsAnalyzerTest fixture holds a CStaticInit, so the start-up state exists before a test body
 * builds an analyser. Some tests drive CSmsAnalyzer step by step to watch its ring fill, while
 * others read the global message and progress sinks, which they clear first because those keep
 * what earlier tests wrote.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "analysis/MelAnalyzer.h"
#include "analysis/SmsAnalyzer.h"
#include "core/Envelope.h"
#include "core/FftPlanTable.h"
#include "core/SmsAnalysisParams.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/SyntheticVoice.h"
#include "support/TempDir.h"

namespace {

constexpr int kRate = 44100;
// 256 samples at 44100 Hz are about 5.8 ms, or 172.27 frames a second. The expected frame counts
// and times below are multiples of this value, so it has to follow the default frame rate.
constexpr double kPeriod = 256.0 / 44100.0; // the default hop

// A synthetic sound at 16-bit scale.
std::vector<float> Make(const testsupport::VoiceSpec& spec)
{
    std::vector<float> samples = testsupport::MakeVoice(spec);
    for (float& x : samples)
        x *= 32767.0f;
    return samples;
}

// The acceptance voice: 220 Hz, 20 harmonics, a vibrato of 30 cents at 5.5 Hz and noise.
std::vector<float> Voice(double seconds, unsigned seed = 1)
{
    testsupport::VoiceSpec spec;
    spec.seconds = seconds;
    spec.f0 = 220.0;
    spec.harmonics = 20;
    spec.vibratoRate = 5.5;
    spec.vibratoCents = 30.0;
    spec.noiseAmplitude = 0.01;
    spec.seed = seed;
    return Make(spec);
}

// The voice's pitch at time t, in cents relative to 440 Hz.
double VoiceCents(double t)
{
    // 220 Hz is one octave below 440 Hz, hence -1200 cents. The rate and depth repeat the numbers
    // set in Voice and must change together with them.
    return -1200.0 + 30.0 * std::sin(2 * M_PI * 5.5 * t);
}

// White noise of a third of full scale: unvoiced.
std::vector<float> Noise(double seconds, unsigned seed)
{
    testsupport::VoiceSpec spec;
    spec.seconds = seconds;
    spec.harmonics = 0;
    // Scaled by Make, the noise reaches about 0.3 * 32767 = 9830.
    spec.noiseAmplitude = 0.3;
    spec.seed = seed;
    return Make(spec);
}

// Sets one parameter as a whole envelope instead of at a single time. The function returns void
// because ASSERT_EQ needs that; a failure leaves only this helper, and the calling test runs on
// with the failure recorded.
void Set(CSmsAnalysisParams& params, unsigned id, float value)
{
    ASSERT_EQ(params.SetParameter(id, value, static_cast<float>(CEnvelope::kWholeEnvelope)), 0);
}

// Every frame of the file's last track, in time order.
std::vector<const CSmsFrame*> Frames(const CSmsFile& file)
{
    // The pointers belong to the file, which must outlive the returned vector. A file without a
    // track gives an empty vector, so the tests check the size before they trust a loop over it.
    std::vector<const CSmsFrame*> frames;
    CSmsTrack* track = file.GetTrack(-1, -1);
    if (!track)
        return frames;
    for (int r = 0; r < track->GetRegionCount(); ++r)
        for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i)
            frames.push_back(track->GetRegion(r)->GetFrame(i));
    return frames;
}

// Analyses samples held in memory into a new file. The block only points at the caller's vector,
// and the analyser is gone on return, so the tests see just what was stored in the file. The check
// is an EXPECT because ASSERT cannot be used in a function that returns a value; the file comes
// back even after an error.
std::unique_ptr<CSmsFile> Analyse(const std::vector<float>& samples, CSmsAnalysisParams& params)
{
    auto file = std::make_unique<CSmsFile>();
    SampleBlock block{samples.data(), static_cast<int>(samples.size()), kRate};
    CSmsRegionAnalyzer analyzer(kRate, &params);
    EXPECT_EQ(analyzer.AnalyzeSound(nullptr, file.get(), 0, &block), 0);
    return file;
}

// Compares with no tolerance. Two null arrays count as equal, and one null array against a real
// one fails before anything is read through it.
void ExpectSameValues(const float* a, const float* b, int count, const char* what)
{
    ASSERT_EQ(a != nullptr, b != nullptr) << what;
    for (int k = 0; a && k < count; ++k) {
        ASSERT_EQ(a[k], b[k]) << what << " " << k;
    }
}

void ExpectSameEnvelope(const CEnvelope* a, const CEnvelope* b, const char* what)
{
    ASSERT_EQ(a != nullptr, b != nullptr) << what;
    if (!a)
        return;
    // The counts have to agree before the loop, since a's count bounds the reads from both
    // envelopes.
    ASSERT_EQ(a->GetCount(), b->GetCount()) << what;
    for (int k = 0; k < a->GetCount(); ++k)
        ASSERT_EQ(a->GetValueAt(k), b->GetValueAt(k)) << what << " " << k;
}

// Frames equal in every component the file stores; the mel words (11..130) are left out when asked.
void ExpectSameFrame(const CSmsFrame& a, const CSmsFrame& b, bool withMel, size_t index)
{
    SCOPED_TRACE(index);
    ASSERT_EQ(a.GetFlags(), b.GetFlags());
    ASSERT_DOUBLE_EQ(a.GetTime(), b.GetTime());
    ASSERT_EQ(a.GetStoredPitch(), b.GetStoredPitch());
    ASSERT_EQ(a.GetLevel(), b.GetLevel());
    ASSERT_EQ(a.GetResidualLevel(), b.GetResidualLevel());
    // Checked before the arrays: the loops below use a's count for both frames, so a mismatch must
    // stop here or b could be read past its end.
    ASSERT_EQ(a.GetSineCount(), b.GetSineCount());
    ExpectSameValues(a.GetFrequencies(), b.GetFrequencies(), a.GetSineCount(), "frequency");
    ExpectSameValues(a.GetMagnitudes(), b.GetMagnitudes(), a.GetSineCount(), "magnitude");
    ExpectSameValues(a.GetPhases(), b.GetPhases(), a.GetSineCount(), "phase");
    ASSERT_EQ(a.GetResidualSize(), b.GetResidualSize());
    ExpectSameValues(a.GetResidualMagnitudes(), b.GetResidualMagnitudes(), a.GetResidualSize(), "residual");
    ExpectSameValues(a.GetResidualPhases(), b.GetResidualPhases(), a.GetResidualSize(), "residual phase");
    ExpectSameEnvelope(a.GetSpectralShape(), b.GetSpectralShape(), "spectral shape");
    ExpectSameEnvelope(a.GetResidualEnvelope(), b.GetResidualEnvelope(), "residual envelope");
    const SmsFrameFeatures* fa = a.GetFeatures();
    const SmsFrameFeatures* fb = b.GetFeatures();
    ASSERT_EQ(fa != nullptr, fb != nullptr);
    for (int w = 0; fa && w < SmsFrameFeatures::kWordCount; ++w) {
        // Words 0..10 and those from 131 up are compared in both modes; with withMel false a
        // difference in word 11 or 130 goes unnoticed, one in word 10 or 131 does not.
        if (withMel || w < 11 || w > 130) {
            ASSERT_EQ(fa->value[static_cast<size_t>(w)], fb->value[static_cast<size_t>(w)]) << "word " << w;
        }
    }
}

// GoogleTest builds a new fixture for each test, so init is made before the body runs and
// destroyed after the body's own analysers and files are gone.
class SmsAnalyzerTest : public testing::Test {
protected:
    CStaticInit init;
};

} // namespace

TEST_F(SmsAnalyzerTest, VoiceAnalysesIntoFramesEveryHopWithPitchPartialsResidualAndFeatures)
{
    CSmsAnalysisParams params;
    const std::vector<float> voice = Voice(2.0);
    auto file = Analyse(voice, params);
    const std::vector<const CSmsFrame*> frames = Frames(*file);
    // Two seconds are 88200 samples, or 344.5 hops; the last partial hop gets a frame too, which
    // makes 345.
    ASSERT_EQ(frames.size(), static_cast<size_t>(std::ceil(2.0 / kPeriod)));
    const CSmsFrame empty;
    double sum = 0.0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const CSmsFrame& frame = *frames[i];
        SCOPED_TRACE(i);
        ASSERT_NEAR(frame.GetTime(), static_cast<double>(i) * kPeriod, 1e-9);
        // The stored pitch is in cents and follows the vibrato within 10 cents.
        ASSERT_TRUE(frame.GetFlags() & CSmsFrame::PitchInCents);
        ASSERT_NEAR(frame.GetStoredPitch(), VoiceCents(frame.GetTime()), 10.0);
        sum += frame.GetStoredPitch();
        // Partial k at (k + 1) f0, stored relative to the pitch (within 1 % where the window of 2049 samples
        // lies inside the voice); its level went into the spectral shape.
        ASSERT_TRUE(frame.GetFlags() & CSmsFrame::NormalizedFrequencies);
        // The voice has 20 harmonics, but ten are enough here, and ten are needed for the loop
        // below to stay within the frequency array.
        ASSERT_GE(frame.GetSineCount(), 10);
        // Half the window is 1024 samples, exactly 4 hops. Frame 4 is thus the first whose window
        // starts at or after sample 0, and the last 4 frames are left out for the same reason at
        // the end.
        const bool inside = i >= 4 && i + 4 < frames.size();
        // The tolerance grows with the partial: the first must lie in 0.99..1.01, the tenth in
        // 9.9..10.1.
        for (int k = 0; inside && k < 10; ++k)
            ASSERT_NEAR(frame.GetFrequencies()[k], k + 1.0f, 0.01f * (k + 1)) << "partial " << k;
        ASSERT_TRUE(frame.GetSpectralShape());
        // The residual: an envelope of the spectral model's bins with their phases, and its level.
        ASSERT_TRUE(frame.GetResidualEnvelope());
        ASSERT_EQ(frame.GetResidualEnvelope()->GetCount(), 1025);
        ASSERT_TRUE(frame.GetResidualPhases());
        ASSERT_TRUE(frame.GetFlags() & CSmsFrame::ResidualLevel);
        const SmsFrameFeatures* features = frame.GetFeatures();
        ASSERT_TRUE(features);
        // Exact equality: all of the low 21 bits must be set, and an extra bit would fail as well.
        EXPECT_EQ(features->mask, 0x1FFFFFu);
        EXPECT_GT(features->value[SmsFrameFeatures::kZeroCrossingRate], 0.0f);
        EXPECT_GT(features->value[3], 0.0f);
        EXPECT_LT(features->value[SmsFrameFeatures::kWaveformLevelDb], 0.0f);
        EXPECT_GT(features->value[SmsFrameFeatures::kHighToLowBandRatio], 0.0f);
        // No EpR row storage was made for the frame: it reads the row every new frame reads.
        ASSERT_EQ(&frame.GetEpRRow(0), &empty.GetEpRRow(0));
    }
    // Two seconds hold 11 whole vibrato cycles at 5.5 Hz, so the swing averages out and the mean
    // should be the plain 220 Hz.
    EXPECT_NEAR(sum / static_cast<double>(frames.size()), -1200.0, 10.0);

    // Save and reload give equal frames.
    testsupport::TempDir dir;
    const std::string path = dir.file("voice.sms");
    ASSERT_EQ(file->Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF), 0);
    CSmsFile reloaded;
    ASSERT_EQ(reloaded.Load(path.c_str(), 0, nullptr), 0);
    // These frames live in reloaded and the others in *file, so both files must stay in scope
    // through the comparison, which allows no rounding by the file format in the values it
    // compares exactly.
    const std::vector<const CSmsFrame*> again = Frames(reloaded);
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        ExpectSameFrame(*frames[i], *again[i], true, i);
}

// Analyses the same samples once from a CSound and once from a memory block. The frames must agree
// except for word 133, the periodicity, which is filled in only when there is a sound to measure.
TEST_F(SmsAnalyzerTest, ASoundAnalysesAsItsSamplesDoAndItsVoicedFramesGetTheirPeriodicity)
{
    std::vector<float> voice = Voice(0.6);
    // Whole numbers survive the sound's integer storage unchanged, so both inputs are identical:
    // 1001 becomes 500.5 and then 501 in each. Halving leaves room below the 16-bit limit.
    for (float& x : voice)
        x = std::round(0.5f * x); // what the sound holds, within 16 bits
    CSound sound(nullptr);
    sound.SetSampleRate(kRate);
    ASSERT_EQ(sound.AppendFloatSamples(voice.data(), static_cast<int>(voice.size())), 0);
    CSmsAnalysisParams soundParams, blockParams;
    CSmsFile fromSound;
    CSmsRegionAnalyzer analyzer(kRate, &soundParams);
    ASSERT_EQ(analyzer.AnalyzeSound(&sound, &fromSound, 0, nullptr), 0);
    auto fromBlock = Analyse(voice, blockParams);
    const std::vector<const CSmsFrame*> a = Frames(fromSound);
    const std::vector<const CSmsFrame*> b = Frames(*fromBlock);
    ASSERT_EQ(a.size(), b.size());
    int measured = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Read before the word is cleared further down.
        const float periodicity = a[i]->GetFeatures()->value[133];
        EXPECT_EQ(b[i]->GetFeatures()->value[133], 0.0f) << i; // samples in memory only
        // A period of the voice against the one before it: close to 1 where both lie inside the sound.
        if (a[i]->GetTime() > 0.02 && a[i]->GetTime() < 0.55) {
            // The limits 0.02 s and 0.55 s keep out the edges of the 0.6 s voice, where one of the
            // two periods may fall outside it.
            EXPECT_GT(periodicity, 0.9f) << i;
            ++measured;
        }
        // Clears the one word that is meant to differ, so that the full comparison can cover the
        // others. Frames hands out const pointers, but the frame belongs to fromSound, which is
        // not const, so the cast is legal.
        const_cast<CSmsFrame*>(a[i])->GetFeatures()->value[133] = 0.0f;
        ExpectSameFrame(*a[i], *b[i], true, i);
    }
    // Frames 4 to 94 lie between the time limits, 91 in all. This check stops the test from
    // passing because hardly any frame was measured.
    EXPECT_GT(measured, 80);
}

// Feeds two sounds through one analyser and compares the second result with that of a new
// analyser. State left over from the first sound, in the ring, the mel worker or the residual
// model, would show as a difference.
TEST_F(SmsAnalyzerTest, AnAnalyserAnalysesSoundsInTurnAsFreshOnesDo)
{
    CSmsAnalysisParams params;
    Set(params, AnalysisParam::MelAnalysis, 1.0f);
    Set(params, AnalysisParam::ResModel, 2.0f); // a model that looks a frame ahead and keeps state
    const std::vector<float> first = Voice(0.3, 1);
    const std::vector<float> second = Voice(0.4, 5);
    CSmsRegionAnalyzer analyzer(kRate, &params);
    CSmsFile file;
    for (const std::vector<float>* samples : {&first, &second}) {
        SampleBlock block{samples->data(), static_cast<int>(samples->size()), kRate};
        ASSERT_EQ(analyzer.AnalyzeSound(nullptr, &file, 0, &block), 0);
    }
    // Each call adds its own entry to the file, and Frames reads the last track, so the comparison
    // below is between the two analyses of the second sound.
    ASSERT_EQ(file.GetGenericCount(), 2);
    auto fresh = Analyse(second, params);
    const std::vector<const CSmsFrame*> a = Frames(file);
    const std::vector<const CSmsFrame*> b = Frames(*fresh);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ExpectSameFrame(*a[i], *b[i], true, i);

    // Parameters changed so that a stage looks further ahead no longer fit the ring: refused.
    platform::defaultMessageSink().clear();
    // The analyser was built with a pointer to params, so this change reaches it although its ring
    // already has its size.
    Set(params, AnalysisParam::MaxDropOut, 0.05f);
    SampleBlock block{second.data(), static_cast<int>(second.size()), kRate};
    // The refusal comes as a return code plus a single message; the sink was cleared just before
    // so that the count covers this call alone.
    EXPECT_EQ(analyzer.AnalyzeSound(nullptr, &file, 0, &block), CSmsAnalyzer::kRefusedParams);
    EXPECT_EQ(platform::defaultMessageSink().texts().size(), 1u);
}

TEST_F(SmsAnalyzerTest, FirstFrameComesOutOfTheStepThatFillsTheRing)
{
    struct Case {
        const char* name;
        unsigned id;
        float value;
        int slots; // pitch look-ahead + partial look-ahead + residual look-ahead + 1, or the mel minimum
    };
    // 172.265625 is 44100 / 256, the frames per second, so the last value is 10.5 frames long and
    // float rounding cannot push it over a whole number. Ten frames of look-ahead on top of the
    // default 2 slots make 12.
    const Case cases[] = {
        {"defaults", AnalysisParam::PitchDetection, 1.0f, 2},
        {"mel analysis", AnalysisParam::MelAnalysis, 1.0f, 9},
        {"envelope residual", AnalysisParam::ResModel, 1.0f, 3},
        {"partials cleaned over 10 frames", AnalysisParam::MinLengthSines, 10.5f / 172.265625f, 12},
    };
    const std::vector<float> voice = Voice(0.3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSmsAnalysisParams params;
        Set(params, c.id, c.value);
        CSmsAnalyzer analyzer(kRate, &params);
        ASSERT_EQ(analyzer.GetSlotCount(), c.slots);
        int step = 0;
        for (size_t fed = 0; fed < voice.size();) {
            // Pieces of 128 samples are half a hop, so the analyser has to collect input across
            // calls. The 13230 samples make 103 full pieces and a last one of 46.
            const int n = static_cast<int>(std::min<size_t>(128, voice.size() - fed));
            analyzer.AddSamples(voice.data() + fed, n);
            fed += static_cast<size_t>(n);
            // Takes all the steps the samples so far allow; a result other than 0 ends the inner
            // loop and more samples are fed.
            while (analyzer.AnalyzeFrame() == 0) {
                const CSmsFrame* out = analyzer.GetOutputFrame();
                // With 2 slots, step 0 gives no frame and step 1 gives the frame of time 0; with 9
                // slots that frame comes out of step 8. After that each step gives the next frame,
                // one hop later.
                if (step < c.slots - 1) {
                    ASSERT_FALSE(out) << step;
                } else {
                    ASSERT_TRUE(out) << step;
                    ASSERT_NEAR(out->GetTime(), (step - c.slots + 1) * kPeriod, 1e-9) << step;
                }
                ++step;
            }
        }
        // Without this, an analyser that never filled its ring would pass, since the loop would
        // only have checked for missing frames.
        EXPECT_GT(step, c.slots);
    }
}

// Joins voice, noise and voice into one input of 0.6 + 0.4 + 0.6 s and expects a region for each
// part when phonemes are requested.
TEST_F(SmsAnalyzerTest, PhonemeRegionsFollowVoicing)
{
    CSmsAnalysisParams params;
    ASSERT_EQ(params.SetParameter(AnalysisParam::nPhonemes, 1.0f, 0.0f), 0); // sample 0
    std::vector<float> input = Voice(0.6, 1);
    const std::vector<float> noise = Noise(0.4, 7);
    const std::vector<float> again = Voice(0.6, 3);
    input.insert(input.end(), noise.begin(), noise.end());
    input.insert(input.end(), again.begin(), again.end());
    auto file = Analyse(input, params);
    CSmsTrack* track = file->GetTrack(-1, -1);
    ASSERT_TRUE(track);
    ASSERT_EQ(track->GetRegionCount(), 3);
    const int kinds[] = {CSmsRegion::kVoicedSteadyState, CSmsRegion::kNoKind, CSmsRegion::kVoicedSteadyState};
    const double starts[] = {0.0, 0.6, 1.0};
    // Sum of the durations of the regions before r. Frame times restart at 0 in each region, so a
    // region's place in the track has to be added up this way.
    double begin = 0.0;
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const CSmsRegion* region = track->GetRegion(r);
        EXPECT_GE(region->GetFrameCount(), 5);
        EXPECT_EQ(region->GetKind(), kinds[r]);
        EXPECT_TRUE(region->GetRegionFeatures());
        // Frames carry region-relative times; each region starts where the voicing changed.
        EXPECT_NEAR(region->TimeAt(0), 0.0, 1e-9);
        // 0.05 s is between 8 and 9 hops, which leaves the voicing decision some frames to settle
        // at a boundary.
        EXPECT_NEAR(begin, starts[r], 0.05);
        begin += region->GetDuration();
    }
    EXPECT_NEAR(track->GetDuration(), 1.6, 0.02);

    // Without the switch the voice stays one region.
    CSmsAnalysisParams plain;
    // The file returned by Analyse lives until the end of this statement, so the track and its
    // region count are still valid when read.
    EXPECT_EQ(Analyse(input, plain)->GetTrack(-1, -1)->GetRegionCount(), 1);
}

TEST_F(SmsAnalyzerTest, AttributeFlagsChooseTheStoredForms)
{
    struct Case {
        unsigned flags;
        int model;
        unsigned present; // of SpectralShape, NormalizedFrequencies, ResidualEnvelope, ResidualLevel
    };
    constexpr unsigned kShape = CSmsFrame::SpectralShape, kRelative = CSmsFrame::NormalizedFrequencies;
    constexpr unsigned kEnvelope = CSmsFrame::ResidualEnvelope, kLevel = CSmsFrame::ResidualLevel;
    // In this table a higher value stores fewer of the forms: 1 drops the residual envelope, 2
    // also the residual level, 3 also the spectral shape and 4 the relative frequencies as well.
    // Under sine model 2 the relative frequencies are already gone at 3. The value is no plain set
    // of bits, since 3 drops the shape, which neither 1 nor 2 does.
    const Case cases[] = {
        {0, 1, kShape | kRelative | kEnvelope | kLevel},
        {1, 1, kShape | kRelative | kLevel},
        {2, 1, kShape | kRelative},
        {3, 1, kRelative},
        {3, 2, 0},
        {4, 1, 0},
    };
    const std::vector<float> voice = Voice(0.25);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " model " << c.model);
        CSmsAnalysisParams params;
        ASSERT_EQ(params.SetParameter(AnalysisParam::AttributeFlags, static_cast<float>(c.flags), 0.0f), 0);
        Set(params, AnalysisParam::SineModel, static_cast<float>(c.model));
        auto file = Analyse(voice, params);
        const std::vector<const CSmsFrame*> frames = Frames(*file);
        // 0.25 s gives 44 frames; frame 20, at about 0.116 s, lies well inside the voice, away
        // from both edges.
        ASSERT_GT(frames.size(), 20u);
        const CSmsFrame& frame = *frames[20];
        // The mask leaves out the other flags, so a frame may carry more than these four without
        // failing.
        EXPECT_EQ(frame.GetFlags() & (kShape | kRelative | kEnvelope | kLevel), c.present);
        // Magnitudes that went into a shape or an envelope are not kept beside it.
        EXPECT_EQ(frame.GetMagnitudes() != nullptr, !(c.present & kShape) && frame.GetSineCount() > 0);
        EXPECT_EQ(frame.GetResidualMagnitudes() != nullptr, !(c.present & kEnvelope));
    }
}

// Checks the mel words in three steps: the other words must not change when mel analysis is on,
// the static words must match an engine run directly, and the deltas must match a formula applied
// to the stored words.
TEST_F(SmsAnalyzerTest, MelAnalysisAddsItsWordsAndLeavesTheRestUnchanged)
{
    const std::vector<float> voice = Voice(1.0);
    CSmsAnalysisParams plainParams, melParams;
    Set(melParams, AnalysisParam::MelAnalysis, 1.0f);
    auto plain = Analyse(voice, plainParams);
    auto withMel = Analyse(voice, melParams);
    const std::vector<const CSmsFrame*> a = Frames(*plain);
    const std::vector<const CSmsFrame*> b = Frames(*withMel);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ExpectSameFrame(*a[i], *b[i], false, i);

    // The mel words equal one engine run over the same samples on this thread.
    int length = 0, half = 0;
    ASSERT_TRUE(CMelAnalyzer::SizesFor(kRate, &length, &half));
    // One length of zeros goes before the voice and four after it, so the direct engine can look
    // past either end of the voice and find silence. The vector gets its full size before its data
    // pointer is passed on, because a later resize could move the storage.
    std::vector<float> flat(static_cast<size_t>(length), 0.0f);
    flat.insert(flat.end(), voice.begin(), voice.end());
    flat.resize(flat.size() + static_cast<size_t>(4 * length), 0.0f);
    CSmsAnalysisParams params;
    CMelAnalyzer direct(&params, flat.data(), kRate, static_cast<int>(flat.size()));
    for (size_t i = 0; i < b.size(); ++i) {
        CSmsFrame single;
        // Sample 0 of the voice sits at index length, so step i is centred on the same sample, i *
        // 256, as output frame i.
        direct.AnalyzeStep(&single, length + static_cast<int>(i) * 256);
        for (int w = 11; w <= 110; ++w) {
            // Takes words 11..50 and 91..110. The words between and those from 111 to 130 are the
            // deltas, which need neighbouring frames and are checked below.
            if (w <= 50 || w >= 91) {
                ASSERT_EQ(b[i]->GetFeatures()->value[static_cast<size_t>(w)],
                          single.GetFeatures()->value[static_cast<size_t>(w)])
                    << i << " word " << w;
            }
        }
    }
    // The deltas are the regression over the output frames, against zeros before the first.
    auto word = [&](int t, int w) {
        // Only the start is guarded; callers must keep t below the frame count, which the limit t
        // + 2 in the loop does.
        return t < 0 ? 0.0f : b[static_cast<size_t>(t)]->GetFeatures()->value[static_cast<size_t>(w)];
    };
    for (int t = 0; t + 2 < static_cast<int>(b.size()); ++t) {
        const SmsFrameFeatures& f = *b[static_cast<size_t>(t)]->GetFeatures();
        for (int k = 0; k < 20; ++k) {
            const int c = 91 + k;
            // Words 91..110 have their deltas in 111..130. For a word that rises by 1 a frame the
            // differences are 4 and 2, so the delta is 0.375 * (2 * 4 + 2) = 3.75.
            const float expected =
                0.375f * (2.0f * (word(t + 2, c) - word(t - 2, c)) + (word(t + 1, c) - word(t - 1, c)));
            ASSERT_NEAR(f.value[static_cast<size_t>(111 + k)], expected, 1e-2f + 1e-5f * std::fabs(expected))
                << t << " " << k;
        }
        for (int k = 0; k < 40; ++k) {
            const int e = 11 + k;
            // Words 11..50 have theirs in 51..90, with the same weights but no factor: a rise of 1
            // a frame gives 10.
            const float expected = 2.0f * (word(t + 2, e) - word(t - 2, e)) + (word(t + 1, e) - word(t - 1, e));
            ASSERT_NEAR(f.value[static_cast<size_t>(51 + k)], expected, 1e-2f + 1e-5f * std::fabs(expected))
                << t << " " << k;
        }
    }
}

// Runs two mel analyses one after the other and then at the same time. Any working storage shared
// between the analysers would make the parallel frames differ.
TEST_F(SmsAnalyzerTest, MelWorkersOfTwoAnalysersAtOnceGiveWhatOneAfterTheOtherGives)
{
    const std::vector<float> first = Voice(0.5, 1);
    const std::vector<float> second = Voice(0.5, 9);
    // A parameter set for each analysis, so the threads share nothing through their arguments.
    CSmsAnalysisParams p1, p2, p3, p4;
    for (CSmsAnalysisParams* p : {&p1, &p2, &p3, &p4})
        Set(*p, AnalysisParam::MelAnalysis, 1.0f);
    auto sequentialA = Analyse(first, p1);
    auto sequentialB = Analyse(second, p2);
    std::unique_ptr<CSmsFile> parallelA, parallelB;
    {
        std::thread a([&] { parallelA = Analyse(first, p3); });
        std::thread b([&] { parallelB = Analyse(second, p4); });
        // Both joins must come before parallelA and parallelB are read, because the threads assign
        // them.
        a.join();
        b.join();
    }
    for (auto [x, y] : {std::pair{sequentialA.get(), parallelA.get()}, std::pair{sequentialB.get(), parallelB.get()}}) {
        const auto fx = Frames(*x);
        const auto fy = Frames(*y);
        ASSERT_EQ(fx.size(), fy.size());
        for (size_t i = 0; i < fx.size(); ++i)
            ExpectSameFrame(*fx[i], *fy[i], true, i);
    }
    // Analysers built and destroyed at once, without a frame, join their workers.
    for (int i = 0; i < 10; ++i)
        CSmsAnalyzer analyzer(kRate, &p1);
}

namespace {

// A clock that moves 10 ms every time it is read.
class TickingClock : public platform::Clock {
public:
    // The first read gives 10, the second 20 and so on, so elapsed time depends only on the number
    // of reads and the progress texts can be predicted exactly.
    double nowMillis() const override { return now_ += 10.0; }
    void sleep(double) override {}

private:
    // Mutable because nowMillis is const; atomic so that reads from several threads would each get
    // their own tick.
    mutable std::atomic<double> now_{0.0};
};

} // namespace

TEST_F(SmsAnalyzerTest, ProgressSinkGetsTheExactTexts)
{
    TickingClock clock;
    // Replaces the clock for the whole process, and must come before the analysis reads its start
    // time.
    platform::setClock(&clock);
    platform::defaultProgressSink().clear();
    CSmsAnalysisParams params;
    const std::vector<float> voice = Voice(0.2);
    CSmsFile file;
    SampleBlock block{voice.data(), static_cast<int>(voice.size()), kRate};
    CSmsRegionAnalyzer analyzer(kRate, &params);
    ASSERT_EQ(analyzer.AnalyzeSound(nullptr, &file, 1, &block), 0);
    // The clock is a local of this test, so the global pointer has to be put back before it goes
    // out of scope.
    platform::setClock(nullptr);
    const auto events = platform::defaultProgressSink().events();
    ASSERT_GE(events.size(), 10u);
    EXPECT_EQ(events.front().kind, platform::RecordingProgressSink::Event::Begin);
    EXPECT_EQ(events.front().title, "Analyzing...");
    EXPECT_EQ(events.front().text, "");
    EXPECT_EQ(events.front().mode, 1);
    EXPECT_FLOAT_EQ(events.front().minimum, 0.0f);
    // The range is the length of the sound plus two hops of padding: 0.2 s + 512 / 44100 s, about
    // 0.2116 s.
    EXPECT_FLOAT_EQ(events.front().maximum, static_cast<float>(2 * kPeriod + voice.size() / 44100.0));
    EXPECT_EQ(events.back().kind, platform::RecordingProgressSink::Event::End);
    // Pass k (from 1) read the clock k times after the start: k * 10 ms for k * 128 samples.
    for (size_t k = 1; k + 1 < events.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(events[k].kind, platform::RecordingProgressSink::Event::Step);
        EXPECT_TRUE(std::regex_match(events[k].text, std::regex("Time: [0-9]+\\.[0-9]{3} sec, RealTime: [0-9]+%")))
            << events[k].text;
        // The voice has 8820 samples, so passes 1 to 68 are checked in full; pass 69 would end at
        // 8832 and is skipped.
        if (128 * k > voice.size())
            continue; // the passes past the end add the padding instead
        const double elapsed = 0.01 * static_cast<double>(k);
        // The cast cuts off the fraction. Pass 1 covers 128 / 44100 = 2.902 ms of sound in 10 ms,
        // which gives 29.02 and the text "Time: 0.010 sec, RealTime: 29%".
        const int realTime = static_cast<int>((128.0 * k / kRate) / elapsed * 100.0);
        char text[64];
        std::snprintf(text, sizeof text, "Time: %.3f sec, RealTime: %d%%", elapsed, realTime);
        EXPECT_EQ(events[k].text, text);
        EXPECT_FLOAT_EQ(events[k].value, static_cast<float>(128.0 * k / kRate));
        EXPECT_FLOAT_EQ(events[k].second, static_cast<float>(realTime));
    }
}

TEST_F(SmsAnalyzerTest, ParameterSetsBeyondTheBuffersAreRefusedWithAMessage)
{
    struct Case {
        const char* name;
        unsigned id;
        float value;
        int rate;
    };
    const Case cases[] = {
        {"a hop of 441000 samples", AnalysisParam::FrameRate, 0.1f, kRate},
        {"a residual window of 64 hops of 4096", AnalysisParam::ResWindowSize, 64.0f, kRate},
        {"an inharmonic window beyond the ring", AnalysisParam::WindowSizeInh, 8191.0f, 8000},
        // A window of 1.1e34 samples: refused before it is made an integer.
        {"a lowest pitch of 1e-30 Hz", AnalysisParam::LowestPitch, 1e-30f, kRate},
    };
    const std::vector<float> voice = Voice(0.1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::defaultMessageSink().clear();
        CSmsAnalysisParams params;
        ASSERT_EQ(params.SetParameter(c.id, c.value, 0.0f), 0);
        // The window is counted in hops, so its length in samples also depends on the frame rate.
        // At the default hop 64 of them are 16384 samples; the lower rate makes the hops, and with
        // them the window, much longer.
        if (c.id == AnalysisParam::ResWindowSize) {
            ASSERT_EQ(params.SetParameter(AnalysisParam::FrameRate, 10.0f, 0.0f), 0);
        }
        if (c.id == AnalysisParam::WindowSizeInh)
            Set(params, AnalysisParam::SineModel, 2.0f);
        CSmsRegionAnalyzer analyzer(c.rate, &params);
        EXPECT_FALSE(analyzer.IsUsable());
        // The constructor alone has already written the message: the sink was cleared before it,
        // and no sound has been analysed yet.
        ASSERT_EQ(platform::defaultMessageSink().texts().size(), 1u);
        EXPECT_NE(platform::defaultMessageSink().texts()[0].find("beyond the analyser's limit"), std::string::npos);
        SampleBlock block{voice.data(), static_cast<int>(voice.size()), c.rate};
        CSmsFile file;
        EXPECT_EQ(analyzer.AnalyzeSound(nullptr, &file, 0, &block), CSmsAnalyzer::kRefusedParams);
        // A refused call must leave the file as it was, with no empty entry added.
        EXPECT_EQ(file.GetGenericCount(), 0);
    }
    platform::defaultMessageSink().clear();
    CSmsAnalyzer without(kRate, nullptr);
    EXPECT_FALSE(without.IsUsable());
    EXPECT_EQ(platform::defaultMessageSink().texts().size(), 1u);
    CSmsAnalysisParams params;
    CSmsAnalyzer fine(kRate, &params);
    CSmsFile file;
    // With good parameters but neither a sound nor a block, the error is the one for missing
    // input, not the refusal.
    EXPECT_EQ(fine.AnalyzeSound(nullptr, &file, 0, nullptr), CSmsAnalyzer::kNoInput);
}

// The pitch of a frame does not depend on the residual settings: under every residual model, and with
// ResWindowSize 2 .. 8 hops under the default model, each frame of a sox sawtooth at 100 Hz and of a low
// espeak-ng man's voice gets the pitch it gets at the defaults (and the sawtooth's is 100 Hz).
TEST_F(SmsAnalyzerTest, PitchDoesNotDependOnTheResidualSettings)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    testsupport::TempDir dir;
    const std::string saw = dir.file("saw.wav"), raw = dir.file("voice22.wav"), voice = dir.file("voice.wav");
    // The option -R makes sox use repeatable random numbers, so its dither, and with it the input
    // file, is the same on each run.
    ASSERT_EQ(testsupport::runPeer({"sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "1", saw, "synth", "1",
                                    "sawtooth", "100", "vol", "0.3"})
                  .exitCode,
              0);
    ASSERT_EQ(testsupport::runPeer({"espeak-ng", "-p", "20", "-w", raw, "Sing me a song."}).exitCode, 0);
    ASSERT_EQ(testsupport::runPeer({"sox", "-R", raw, "-r", "44100", voice}).exitCode, 0);
    struct Setting {
        float model;
        float hops;
    };
    std::vector<Setting> settings;
    for (float model : {0.0f, 1.0f, 2.0f, 3.0f, 5.0f})
        settings.push_back({model, 8.0f});
    // Model 4 at 8 hops is the default and serves as the reference, so the loop stops at 7. With
    // the five other models this makes 11 settings.
    for (float hops = 2.0f; hops <= 7.0f; hops += 1.0f)
        settings.push_back({4.0f, hops});
    for (const std::string& path : {saw, voice}) {
        CSound sound(path.c_str());
        ASSERT_EQ(sound.Open(1), 0);
        // Analyses the open sound once and returns the pitch of each frame; a null setting means
        // the defaults. Parameters, analyser and file are new for each call, so only the setting
        // can cause a difference.
        auto pitches = [&](const Setting* setting) {
            CSmsAnalysisParams params;
            if (setting) {
                Set(params, AnalysisParam::ResModel, setting->model);
                params.SetParameter(AnalysisParam::ResWindowSize, setting->hops, 0.0f);
            }
            CSmsRegionAnalyzer analyzer(kRate, &params);
            CSmsFile file;
            EXPECT_EQ(analyzer.AnalyzeSound(&sound, &file, 0, nullptr), 0);
            std::vector<float> out;
            for (const CSmsFrame* frame : Frames(file))
                out.push_back(frame->GetPitch());
            return out;
        };
        const std::vector<float> reference = pitches(nullptr);
        ASSERT_GT(reference.size(), 100u);
        if (path == saw) {
            for (size_t i = 0; i < reference.size(); ++i)
                EXPECT_NEAR(reference[i], 100.0f, 3.0f) << i;
        }
        for (const Setting& setting : settings) {
            SCOPED_TRACE(path + ": ResModel " + std::to_string(setting.model) + ", ResWindowSize " +
                         std::to_string(setting.hops));
            const std::vector<float> got = pitches(&setting);
            ASSERT_EQ(got.size(), reference.size());
            int differing = 0;
            // Counts the differing frames with an exact comparison, so a setting that shifts the
            // pitch gives one failure with a total instead of one for each frame.
            for (size_t i = 0; i < got.size(); ++i)
                differing += got[i] != reference[i];
            EXPECT_EQ(differing, 0);
        }
    }
}

// Samples that are not finite numbers count as silence: the analysis of a voice with NaN and infinite
// samples in it is that of the voice with zeros there.
TEST_F(SmsAnalyzerTest, NonFiniteSamplesCountAsZero)
{
    std::vector<float> damaged = Voice(0.3);
    std::vector<float> zeroed = damaged;
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    // Thirteen samples are hit, from 1000 to 12964, taking NaN, +infinity and -infinity in turn. A
    // step of 997 is no multiple of the hop, so they fall at different places within their hops.
    for (size_t i = 1000, k = 0; i < damaged.size(); i += 997, ++k) {
        damaged[i] = bad[k % 3];
        zeroed[i] = 0.0f;
    }
    CSmsAnalysisParams params;
    auto a = Analyse(damaged, params);
    CSmsAnalysisParams same;
    auto b = Analyse(zeroed, same);
    const std::vector<const CSmsFrame*> x = Frames(*a);
    const std::vector<const CSmsFrame*> y = Frames(*b);
    ASSERT_EQ(x.size(), y.size());
    ASSERT_GT(x.size(), 40u);
    // The exact comparison also catches a NaN that gets through to a compared value, even in both
    // results, because NaN is not equal to itself.
    for (size_t i = 0; i < x.size(); ++i)
        ExpectSameFrame(*x[i], *y[i], true, i);
}

TEST_F(SmsAnalyzerTest, SpectralEnginesAndResidualsUseTheStartUpPlanTables)
{
    // Compares addresses, not contents: the spectral engines must use the very table object made
    // at start-up, and the residual's table must be a separate object.
    EXPECT_EQ(&CSpectralProcessor::GetPlanTable(), &CStaticInit::SpectralPlanTable());
    EXPECT_NE(&CStaticInit::SpectralPlanTable(), &CStaticInit::ResidualPlanTable());
}
