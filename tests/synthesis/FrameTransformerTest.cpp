/*
 * Runs small synthetic frames through the frame transformer and checks the pitch, levels,
 * magnitudes and envelopes that come out. A typical case fills a parameter set, builds a
 * transformer on a pointer to it, calls Apply or ApplyAttributes, then compares the frame with a
 * hand-worked number or with a second frame that took a plain path. The transformer reads the set
 * at each call, so several cases change a parameter after construction and expect the next call to
 * follow it. Frames are changed in place, which is why a second pass usually starts from a fresh
 * one. Levels and magnitudes are in dB, so a gain shows up as a difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/SmallTrack.h"
#include "core/ParamKeywords.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "synthesis/FrameTransformer.h"
#include "synthesis/SynthesisParamIds.h"

using namespace SynthesisParam;
using testsupport::MakeSmsFrame;

namespace {

// ASSERT_EQ needs a function returning void and leaves only this helper when it fails: the calling
// test is marked failed but runs on with the parameter not set.
void SetConstant(CSynthesisParams& params, unsigned id, float value)
{
    ASSERT_EQ(params.SetParameter(id, value, CEnvelope::kWholeEnvelope), 0) << "id " << id;
}

// A frame of 6 partials at 200 Hz (level -6 dB, residual level -30 dB, 8 residual bins) whose third
// partial has no peak.
std::unique_ptr<CSmsFrame> VoiceFrame(double time = 0.1)
{
    auto frame = MakeSmsFrame(time, 200.0f, 6, 8);
    // The gap lets the tests check that gains and rebuilds leave an absent partial at the marker
    // instead of shifting it like a level.
    frame->GetMagnitudes()[2] = CSmsFrame::kNoPeak;
    return frame;
}

// Half of 44100 Hz, the sample rate the tremolo case counts its frames at.
constexpr float kNyquist = 22050.0f;

} // namespace

TEST(SynthesisParamIds, NameTheKeywordsOfTheirIds)
{
    // The parameter list is expanded once more with a macro that turns each entry into a string,
    // so the expected names follow the list's own order and need no second copy to maintain.
    const char* names[] = {
#define LUMEROS_SYNTHESIS_PARAMETER_NAME(name) #name,
        LUMEROS_SYNTHESIS_PARAMETERS(LUMEROS_SYNTHESIS_PARAMETER_NAME)
#undef LUMEROS_SYNTHESIS_PARAMETER_NAME
    };
    // Has to stop the test on a mismatch, because the loop below indexes names up to
    // kSynthesisKeywordCount.
    ASSERT_EQ(std::size(names), static_cast<size_t>(kSynthesisKeywordCount));
    for (int id = 0; id < kSynthesisKeywordCount; ++id)
        EXPECT_EQ(DecodeParamKeyword(SynthesisKeywords[id]), names[id]) << "id " << id;
}

TEST(FrameTransformer, DefaultSetOnlyRebuildsTheCompactForms)
{
    CSynthesisParams params;
    CFrameTransformer transformer(&params, 128);
    // The size set here, not the 128 given to the constructor, is the one the expected frame is
    // rebuilt with.
    transformer.SetSize(256);
    auto frame = VoiceFrame();
    auto expected = VoiceFrame();
    // The reference is made by calling Denormalize directly on an equal frame. Both frames then go
    // through the same arithmetic, so the magnitudes and frequencies below can be compared
    // exactly, without a tolerance.
    expected->Denormalize(0x1F, 256, 0.0f, nullptr, kNyquist, kNyquist, 0.0f, nullptr, 0.0f, 0, 1,
                          static_cast<int>(params.GetValue(PhaseAlignUseAnalysis, 0.0)));
    EXPECT_EQ(transformer.Apply(frame.get(), kNyquist, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(frame->GetPitch(), 200.0f);
    EXPECT_FLOAT_EQ(frame->GetLevel(), -6.0f);
    EXPECT_FLOAT_EQ(frame->GetResidualLevel(), -30.0f);
    EXPECT_EQ(frame->GetFlags(), expected->GetFlags());
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(frame->GetMagnitudes()[k], expected->GetMagnitudes()[k]) << k;
        EXPECT_EQ(frame->GetFrequencies()[k], expected->GetFrequencies()[k]) << k;
    }
    EXPECT_EQ(frame->GetMagnitudes()[2], CSmsFrame::kNoPeak);
    // Equal sizes are a precondition of the loop, which reads both arrays up to the first frame's
    // size.
    ASSERT_EQ(frame->GetResidualSize(), expected->GetResidualSize());
    for (int k = 0; k < frame->GetResidualSize(); ++k)
        EXPECT_EQ(frame->GetResidualMagnitudes()[k], expected->GetResidualMagnitudes()[k]) << k;
}

TEST(FrameTransformer, PitchAttributes)
{
    struct Case {
        float usePitch, pitch, shift, transposition;
        bool cents;
        float expected;
    } cases[] = {
        {1, 220, 0, 1, false, 220.0f},   // a fixed pitch
        {1, 220, 0, 1, true, 220.0f},    // kept in the frame's cents form
        {0, 220, 10, 2, false, 410.0f},  // shift + transposition x pitch
        {0, 220, 0, 1, false, 200.0f},   // nothing set: unchanged
    };
    for (const Case& c : cases) {
        CSynthesisParams params;
        // The switch is set only in the rows that use it, while the pitch of 220 is set in every
        // row. The last two rows thus show that a pitch without its switch is ignored: the third
        // gives 10 + 2 x 200 = 410, not 10 + 2 x 220 = 450.
        if (c.usePitch != 0)
            SetConstant(params, AttSineUsePitch, c.usePitch);
        SetConstant(params, AttSinePitch, c.pitch);
        if (c.shift != 0 || c.transposition != 1) {
            SetConstant(params, AttSinePitchShift, c.shift);
            SetConstant(params, AttSinePitchTransposition, c.transposition);
        }
        CFrameTransformer transformer(&params, 256);
        auto frame = VoiceFrame();
        if (c.cents) {
            // The stored value and the flag have to change together, since the flag tells which
            // unit the stored pitch is in. GetPitch is expected to answer in Hz in both forms.
            frame->SetStoredPitch(HzToCents(200.0f));
            frame->SetFlags(frame->GetFlags() | CSmsFrame::PitchInCents);
        }
        transformer.ApplyAttributes(frame.get());
        EXPECT_NEAR(frame->GetPitch(), c.expected, 1e-3) << c.pitch << " " << c.shift << " " << c.cents;
        EXPECT_EQ((frame->GetFlags() & CSmsFrame::PitchInCents) != 0, c.cents);
    }
}

// The changes add to the frame's own levels: -6 - 4 = -10 for the sines and -30 + 5 = -25 for the
// residual. In the second call the change of -4 is still in the set, yet the result is -50 and not
// -54, so the fixed level replaces the sum.
TEST(FrameTransformer, LevelAttributesAddThenReplace)
{
    CSynthesisParams params;
    SetConstant(params, AttSineAmpChange, -4.0f);
    SetConstant(params, AttSpecAmpChange, 5.0f);
    CFrameTransformer transformer(&params, 256);
    auto frame = VoiceFrame();
    transformer.ApplyAttributes(frame.get());
    EXPECT_FLOAT_EQ(frame->GetLevel(), -10.0f);
    EXPECT_FLOAT_EQ(frame->GetResidualLevel(), -25.0f);
    SetConstant(params, AttUseSineAmp, 1.0f);
    SetConstant(params, AttSineAmp, -50.0f);
    transformer.ApplyAttributes(frame.get());
    EXPECT_FLOAT_EQ(frame->GetLevel(), -50.0f);
}

TEST(FrameTransformer, NegativeHoarsenessSetsTheResidualOffsetFromTheLevel)
{
    CSynthesisParams params;
    SetConstant(params, Hoarseness, -6.0f);
    CFrameTransformer transformer(&params, 256);
    auto frame = VoiceFrame();
    // Moved away from the frame's usual -6 so that the result can only come from the current
    // level: -20 - 6 = -26. Adding the offset to the old residual level would give -36.
    frame->SetLevel(-20.0f);
    // Only the offset is wanted here: no rebuilding of the residual.
    SetConstant(params, Type, 1.0f);
    transformer.Apply(frame.get(), kNyquist, nullptr, nullptr);
    EXPECT_FLOAT_EQ(frame->GetResidualLevel(), -26.0f);
}

TEST(FrameTransformer, HybridizeWithoutHybridFrameTakesTheNormalPath)
{
    CSynthesisParams params;
    params.Hybridize = 1;
    SetConstant(params, HybridizeEnv, 1.0f);
    SetConstant(params, Hoarseness, -6.0f);
    SetConstant(params, Type, 1.0f);
    CFrameTransformer transformer(&params, 256);
    auto frame = VoiceFrame();
    // Hybridising is switched on but the hybrid frame is null. The hoarseness offset still takes
    // effect, -6 - 6 = -12, which shows that the ordinary processing ran.
    transformer.Apply(frame.get(), kNyquist, nullptr, nullptr);
    EXPECT_FLOAT_EQ(frame->GetResidualLevel(), -12.0f);
}

TEST(FrameTransformer, SineWeightShapesBlendByTheWeight)
{
    // The two shapes blend as linear factors, shape1 + weight x (shape2 - shape1): a weight of
    // 0.25 gives 2 + 0.25 x 2 = 2.5. A blend in dB would give about 2.83 at the half-way weight
    // instead of 3.
    struct Case {
        float weight, factor;
    } cases[] = {{0.0f, 2.0f}, {1.0f, 4.0f}, {0.5f, 3.0f}, {0.25f, 2.5f}};
    for (const Case& c : cases) {
        CSynthesisParams params;
        SetConstant(params, AmpSineWeightBypass, 0.0f);
        SetConstant(params, AmpSineWeight, c.weight);
        SetConstant(params, AmpSineWeightShape1, 2.0f);
        SetConstant(params, AmpSineWeightShape2, 4.0f);
        CFrameTransformer transformer(&params, 256);
        auto frame = VoiceFrame();
        auto plain = VoiceFrame();
        CSynthesisParams defaults;
        CFrameTransformer reference(&defaults, 256);
        // The same frame under default parameters takes the same rebuild, so subtracting it leaves
        // just the gain of the weight shapes.
        reference.Apply(plain.get(), kNyquist, nullptr, nullptr);
        transformer.Apply(frame.get(), kNyquist, nullptr, nullptr);
        for (int k = 0; k < 6; ++k) {
            if (k == 2) {
                EXPECT_EQ(frame->GetMagnitudes()[k], CSmsFrame::kNoPeak);
                continue;
            }
            EXPECT_NEAR(frame->GetMagnitudes()[k] - plain->GetMagnitudes()[k], 20.0 * std::log10(c.factor), 1e-3)
                << "weight " << c.weight << " partial " << k;
        }
    }
}

TEST(FrameTransformer, UnityResidualGainsWithBypassLeaveTheResidualBitIdentical)
{
    CSynthesisParams params;
    SetConstant(params, Amp, 1.0f);
    SetConstant(params, AmpSpec, 1.0f);
    SetConstant(params, AmpSpecWeightBypass, 1.0f);
    SetConstant(params, Type, 2.0f);
    CFrameTransformer transformer(&params, 256);
    auto frame = VoiceFrame();
    // A value with many digits, compared exactly below: a needless trip from dB to a linear factor
    // and back could change its last bits even at unity gain.
    frame->GetResidualMagnitudes()[3] = -37.123457f;
    auto before = VoiceFrame();
    before->GetResidualMagnitudes()[3] = -37.123457f;
    before->Denormalize(0x18, 256, 0.0f, nullptr, kNyquist, kNyquist, 0.0f, nullptr, 0.0f, 0, 1, 1);
    transformer.Apply(frame.get(), kNyquist, nullptr, nullptr);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(frame->GetResidualMagnitudes()[k], before->GetResidualMagnitudes()[k]) << k;

    // The same transformer picks up the new gain. A factor of 2 is about 6.02 dB, measured at bin
    // 0, which the special value in bin 3 does not touch.
    SetConstant(params, AmpSpec, 2.0f);  // now it scales
    auto louder = VoiceFrame();
    transformer.Apply(louder.get(), kNyquist, nullptr, nullptr);
    EXPECT_NEAR(louder->GetResidualMagnitudes()[0] - before->GetResidualMagnitudes()[0], 20.0 * std::log10(2.0), 1e-3);
}

TEST(FrameTransformer, TremoloPhaseRunsOnFromFrameToFrame)
{
    CSynthesisParams params;
    SetConstant(params, AmpSineModAmp, 10.0f);  // percent
    SetConstant(params, AmpSineModFreq, 5.0f);  // Hz
    SetConstant(params, Type, 1.0f);
    // One transformer serves all three frames because the tremolo phase is state it carries from
    // call to call; a new one per frame would start again at 0.
    CFrameTransformer transformer(&params, 256);
    const double frameRate = 44100.0 / 256.0;
    const double step = 2.0 * M_PI * 5.0 / frameRate;
    double phase = 0.0;
    for (int n = 0; n < 3; ++n) {
        auto frame = VoiceFrame(0.1 + n * 256.0 / 44100.0);
        auto plain = VoiceFrame();
        CSynthesisParams defaults;
        SetConstant(defaults, Type, 1.0f);
        CFrameTransformer reference(&defaults, 256);
        reference.Apply(plain.get(), kNyquist, nullptr, nullptr);
        transformer.Apply(frame.get(), kNyquist, nullptr, nullptr);
        // The phase is used first and advanced afterwards, so frame 0 has a gain of 0 dB. The step
        // is about 0.182 rad, which gives frame 1 a factor of 1 + 0.1 x sin(0.182), or about 0.156
        // dB.
        const double gainDb = 20.0 * std::log10(1.0 + 0.1 * std::sin(phase));
        EXPECT_NEAR(frame->GetMagnitudes()[0] - plain->GetMagnitudes()[0], gainDb, 1e-3) << "frame " << n;
        EXPECT_EQ(frame->GetMagnitudes()[2], CSmsFrame::kNoPeak);
        phase += step;
        EXPECT_NEAR(transformer.GetSineTremoloPhase(), phase, 1e-4) << "frame " << n;
    }
}

TEST(FrameTransformer, ResidualFromTheSineShapeIsTheShapeFlattenedAndSilentAboveItsLastBand)
{
    CSynthesisParams params;
    SetConstant(params, ResMode, 1.0f);
    CFrameTransformer transformer(&params, 64);
    auto frame = VoiceFrame();
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape | CSmsFrame::ResidualEnvelope;
    frame->Allocate(request);
    // With the original residual magnitudes cleared, those read after Apply have to come from the
    // spectral shape.
    frame->Clear(CSmsFrame::ResidualMagnitudes, 0);
    CEnvelope* shape = frame->GetSpectralShape();
    shape->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 50.0f,
                     0.0f, 1, 0, 0);
    // Inner points on the line -10 - 20 x; the end points off it.
    const double xs[] = {0.0, 0.1, 0.2, 0.3, 0.4, 1.0};
    const float ys[] = {-3.0f, -12.0f, -14.0f, -16.0f, -18.0f, -70.0f};
    for (int i = 0; i < 6; ++i)
        shape->AddPoint(xs[i], ys[i]);
    transformer.Apply(frame.get(), kNyquist, nullptr, nullptr);
    ASSERT_NE(frame->GetResidualMagnitudes(), nullptr);
    // The size of 64 given to the constructor makes 65 bins, both ends included.
    ASSERT_EQ(frame->GetResidualSize(), 65);
    const float* r = frame->GetResidualMagnitudes();
    // Bin k at k / 64: the flattened inner band (0.1 .. 0.4) lies at the residual level (-30 dB).
    EXPECT_NEAR(r[0], -30.0f + 7.0f, 1e-3);
    // The inner points span 0.1 x 64 = 6.4 to 0.4 x 64 = 25.6, so bins 7 to 25 lie wholly inside.
    // Taking the line -10 - 20 x out of the shape leaves them flat. At bin 0 the line reads -10
    // and the shape -3, hence the 7 dB above.
    for (int k = 7; k <= 25; ++k)
        EXPECT_NEAR(r[k], -30.0f, 1e-3) << k;
    // Silence here is 100 dB below the residual level. Bin 26, at 0.406, falls just past the last
    // inner point and is left unchecked.
    for (int k = 27; k <= 64; ++k)
        EXPECT_NEAR(r[k], -130.0f, 1e-3) << k;
}

TEST(FrameTransformer, ResidualRangeMappingOfAnEnvelopeShorterThanOneBandStepsByOneSample)
{
    CSynthesisParams params;
    SetConstant(params, AttSpecShapeExpCompRangeMapping, 0.0f);  // every position reads the bottom
    SetConstant(params, Type, 1.0f);                              // keep the residual envelope
    CFrameTransformer transformer(&params, 256);
    auto frame = VoiceFrame();
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::ResidualEnvelope;
    frame->Allocate(request);
    CEnvelope* residual = frame->GetResidualEnvelope();
    residual->Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 50.0f, 0.0f,
                        3, 0, 0);
    const float samples[] = {-10.0f, -20.0f, -30.0f};
    residual->SetUniformValues(samples, 3);
    transformer.Apply(frame.get(), kNyquist, nullptr, nullptr);
    // Smooth outline: means over one-sample steps (-15, -20, then the last sample -30); all of it
    // moves to the outline's bottom value -15 while the detail stays.
    ASSERT_EQ(residual->GetSampleCount(), 3);
    // Each sample moves by the bottom value less its own outline value: -10 + 0 = -10, -20 + 5 =
    // -15 and -30 + 15 = -15.
    EXPECT_NEAR(residual->GetValueAt(0), -10.0f, 1e-4);
    EXPECT_NEAR(residual->GetValueAt(1), -15.0f, 1e-4);
    EXPECT_NEAR(residual->GetValueAt(2), -15.0f, 1e-4);
}

TEST(FrameTransformer, OverrideSetServesOneCallOnly)
{
    CSynthesisParams params;
    CSynthesisParams other;
    SetConstant(other, AttSineUsePitch, 1.0f);
    SetConstant(other, AttSinePitch, 330.0f);
    CFrameTransformer transformer(&params, 256);
    auto frame = VoiceFrame();
    // The set passed as the last argument stands in for the constructor's set during this call.
    // The next call passes null and a fresh frame, and its pitch stays at 200, so nothing of the
    // override is kept.
    transformer.Apply(frame.get(), kNyquist, nullptr, &other);
    EXPECT_FLOAT_EQ(frame->GetPitch(), 330.0f);
    auto next = VoiceFrame();
    transformer.Apply(next.get(), kNyquist, nullptr, nullptr);
    EXPECT_FLOAT_EQ(next->GetPitch(), 200.0f);
}

TEST(FrameTransformer, DbShapeFiltersAddTheirGainToPointAndSampledShapes)
{
    CSynthesisParams params;
    SetConstant(params, DbSineShapeFilter, -6.0f);
    SetConstant(params, DbSpecShapeFilter, 3.0f);
    SetConstant(params, Type, 4.0f);  // rebuild nothing from the shapes
    CFrameTransformer transformer(&params, 256);
    auto frame = VoiceFrame();
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape | CSmsFrame::ResidualEnvelope;
    frame->Allocate(request);
    CEnvelope* shape = frame->GetSpectralShape();
    // No points are added here and no samples are set below, so both envelopes read the constant
    // given to Configure, and the filters add to it: -20 - 6 = -26 and -40 + 3 = -37.
    shape->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 50.0f,
                     -20.0f, 1, 0, 0);
    CEnvelope* residual = frame->GetResidualEnvelope();
    residual->Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 50.0f,
                        -40.0f, 5, 0, 0);
    transformer.Apply(frame.get(), kNyquist, nullptr, nullptr);
    for (double x : {0.0, 0.5, 1.0})
        EXPECT_NEAR(frame->GetSpectralShape()->GetValue(x), -26.0f, 1e-4) << x;
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(frame->GetResidualEnvelope()->GetValueAt(i), -37.0f, 1e-4) << i;
}

TEST(FrameTransformer, HybridisationFillsTheMorphRecordAtTheFrameTime)
{
    CSynthesisParams params;
    params.Hybridize = 1;
    params.TimeMode = 3;
    SetConstant(params, HybridizeEnv, 1.0f);
    ASSERT_EQ(params.SetParameter(HybSineAmp, 0.0f, 0.0), 0);
    ASSERT_EQ(params.SetParameter(HybSineAmp, 1.0f, 1.0), 0);  // absolute time: 0.25 at 0.25 s
    SetConstant(params, HybTiltCorrection, 1.0f);
    SetConstant(params, HybOctaveCorrection, 2.0f);
    CFrameTransformer transformer(&params, 2);  // built with half the window size, as the synthesiser does
    transformer.SetSize(256);
    auto frame = VoiceFrame(0.25);
    auto hybrid = VoiceFrame(0.25);
    hybrid->SetLevel(-26.0f);
    transformer.Apply(frame.get(), 11025.0f, hybrid.get(), nullptr);
    const FrameMorphParams& record = transformer.GetMorphParams();
    EXPECT_NEAR(record.sineAmp, 0.25f, 1e-6);
    EXPECT_EQ(record.tiltCorrection, 1);
    EXPECT_EQ(record.octaveCorrection, 2);
    EXPECT_EQ(record.sineWeight1, nullptr);
    // Follows SetSize(256), not the 2 passed to the constructor.
    EXPECT_EQ(record.residualSizeMinusOne, 256);
    EXPECT_FLOAT_EQ(record.topFrequency, 11025.0f);
    EXPECT_FLOAT_EQ(record.limitFrequency, 22050.0f);
    // Only the direction is checked: with a weight of 0.25 the level has to leave the frame's -6
    // without reaching the hybrid's -26.
    EXPECT_LT(frame->GetLevel(), -6.0f);
    EXPECT_GT(frame->GetLevel(), -26.0f);
}

namespace {

// A compact frame as the analyser leaves it (level, spectral shape, frequencies over the pitch) of
// the harmonics of `pitch` below 8 kHz under one spectral envelope, -20 dB at 0 Hz falling 3 dB per
// kHz; `gain` dB added to every harmonic.
std::unique_ptr<CSmsFrame> CompactVoice(float pitch, float gain)
{
    const int count = static_cast<int>(8000.0f / pitch);
    auto frame = MakeSmsFrame(0.1, pitch, count, 0);
    // The magnitudes must be in place before Normalize, which turns them into the level and shape.
    // At 1000 Hz a harmonic gets -20 - 3 = -23 dB plus the gain.
    for (int k = 0; k < count; ++k)
        frame->GetMagnitudes()[k] = -20.0f - 0.003f * frame->GetFrequencies()[k] + gain;
    frame->Normalize(0x07, kNyquist, /*keepMemory=*/1);
    return frame;
}

// The power of a frame's harmonics in dB (absolute magnitudes).
double PowerDb(CSmsFrame& frame)
{
    // Rebuilds the absolute magnitudes in the frame itself, so the frame is no longer compact
    // afterwards. Measure a copy when the frame is still to be morphed.
    frame.Denormalize(0x07, 256, 0.0f, nullptr, kNyquist, kNyquist, 0.0f, nullptr, 0.0f, 0, 1, 1);
    double power = 0.0;
    for (int k = 0; k < frame.GetSineCount(); ++k)
        if (frame.GetMagnitudes()[k] != CSmsFrame::kNoPeak)
            power += std::pow(10.0, frame.GetMagnitudes()[k] / 10.0);
    // Powers are summed linearly before going back to dB. A frame without a single peak would give
    // minus infinity.
    return 10.0 * std::log10(power);
}

} // namespace

// Two voices an octave apart (200 and 100 Hz), the lower one 3 dB quieter per harmonic so that both
// carry the same power: the morph at the default weights (level of the first, pitch and spectral
// shape of the second) keeps the first one's power, and one half-way keeps the mean of the two. The
// level the morph blends is the mean of the spectral envelope, and the second voice's pitch lays
// twice the harmonics under it.
TEST(FrameTransformer, AMorphKeepsThePowerItsLevelWeightGives)
{
    // The -1 is no weight: it leaves the four morph parameters unset so that the defaults are
    // tested.
    for (float weight : {-1.0f, 0.0f, 0.5f, 1.0f}) {
        CSynthesisParams params;
        params.Hybridize = 1;
        SetConstant(params, HybridizeEnv, 1.0f);
        if (weight >= 0.0f)
            for (unsigned id : {HybSineAmp, HybSineSpectralShape, HybSinePitch, HybSineFreq})
                SetConstant(params, id, weight);
        CFrameTransformer transformer(&params, 256);
        transformer.SetSize(256);
        // Both voices are built anew on each pass, with separate copies for measuring, because
        // Apply and PowerDb change the frames they are given.
        auto a = CompactVoice(200.0f, 0.0f), b = CompactVoice(100.0f, -3.0f);
        auto copyA = CompactVoice(200.0f, 0.0f), copyB = CompactVoice(100.0f, -3.0f);
        const double powerA = PowerDb(*copyA), powerB = PowerDb(*copyB);
        // Checks the premise: 80 harmonics against 40 add about 3 dB, which the gain of -3 dB
        // takes back. Carrying over the first voice's mean level alone would thus come out about 3
        // dB too loud at the default weights, far outside the 0.1 dB allowed below.
        ASSERT_NEAR(powerA, powerB, 0.3);
        transformer.Apply(a.get(), kNyquist, b.get(), nullptr);
        // The expected value blends the two powers linearly, not their dB figures.
        const double expected = weight < 0.0f ? powerA
                                              : 10.0 * std::log10((1.0 - weight) * std::pow(10.0, powerA / 10.0) +
                                                                  weight * std::pow(10.0, powerB / 10.0));
        EXPECT_NEAR(PowerDb(*a), expected, 0.1) << "weight " << weight;
    }
}
