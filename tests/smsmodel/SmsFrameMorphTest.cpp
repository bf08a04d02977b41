/*
 * Works through CSmsFrame::Morph with numbers that can be checked by hand. Each test fills two
 * frames, sets the SmsMorphParams weights it needs and reads the result from the frame Morph was
 * called on, which is changed in place. Blend weights run from that frame at 0 to the other at 1.
 * Several cases leave a value in one frame only, or give the frames different lengths, to pin down
 * what stands in for the absent side.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/Envelope.h"
#include "smsmodel/FrameBuilders.h"
#include "smsmodel/SmsFrame.h"

using testframes::SetPitch;
using testframes::SetSines;
using testframes::Values;

namespace {

constexpr float kNone = CSmsFrame::kNoPeak;

// Blends the two pitches half and half, so a result away from their plain mean shows which side
// was moved by an octave. B's stored pitch must come out unchanged.
float MorphedPitch(float pa, float pb, int correction)
{
    CSmsFrame a, b;
    SetPitch(a, pa);
    SetPitch(b, pb);
    SmsMorphParams params;
    params.sinePitch = 0.5f;
    params.octaveCorrection = static_cast<uint8_t>(correction);
    a.Morph(&b, &params);
    EXPECT_EQ(b.GetStoredPitch(), pb);
    return a.GetStoredPitch();
}

void SetSamples(CSmsFrame& frame, const std::vector<int16_t>& samples)
{
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::Waveform;
    request.sampleCount = static_cast<int>(samples.size());
    frame.Allocate(request);
    std::copy(samples.begin(), samples.end(), frame.GetSamples());
}

void SetLevel(CSmsFrame& frame, float db)
{
    frame.AllocateScalars(CSmsFrame::Level, 0);
    frame.SetLevel(db);
}

} // namespace

TEST(SmsFrameMorphTest, PitchWithAndWithoutOctaveCorrection)
{
    // In the corrected rows 2 moves A and 1 moves B, by a factor of two, before the mean is taken:
    // (200 + 210) / 2 = 205, but (100 + 105) / 2 = 102.5.
    struct Case {
        float pa, pb;
        int correction;
        float expected;
    } cases[] = {
        {100, 210, 2, 205.0f},                        // A doubled to 200
        {100, 210, 1, 102.5f},                        // B halved to 105
        {100, 210, 0, 155.0f}, {100, 140, 2, 120.0f}, // 140 is not above 150: no correction
        {210, 100, 2, 102.5f},                        // A halved to 105
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MorphedPitch(c.pa, c.pb, c.correction), c.expected)
            << c.pa << " " << c.pb << " " << c.correction;
}

// Frequencies go in as multiples of the 100 Hz pitch and come out in Hz. Partial 3 exists only in
// B as 4.1: weight 1 gives 410, while weight 0 gives the plain harmonic, 400.
TEST(SmsFrameMorphTest, OneSidedRelativeFrequenciesMoveTowardTheirHarmonic)
{
    for (float sineFreq : {0.0f, 1.0f}) {
        CSmsFrame a, b;
        SetPitch(a, 100);
        SetPitch(b, 100);
        // Partial 2 (harmonic 3) lives only in A, partial 3 (harmonic 4) only in B, partial 4 only in B,
        // which has more partials.
        SetSines(a, {1.0f, 2.0f, 3.1f, 0.0f});
        SetSines(b, {1.0f, 2.2f, 0.0f, 4.1f, 5.1f});
        SmsMorphParams params;
        params.sineFreq = sineFreq;
        a.Morph(&b, &params);
        ASSERT_EQ(a.GetSineCount(), 5);
        const std::vector<float> expected = sineFreq == 1.0f ? std::vector<float>{100, 220, 320, 410, 510}
                                                             : std::vector<float>{100, 200, 310, 400, 500};
        const std::vector<float> got = Values(a.GetFrequencies(), 5);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(got[k], expected[k], 1e-3) << sineFreq << " " << k;
    }
}

TEST(SmsFrameMorphTest, OneSidedMagnitudesFadeByFortyDecibelsOrByTheWeight)
{
    // Without levels a lone partial loses 40 dB times the weight of the side that lacks it: -20 -
    // 40 * 0.5 = -40. With levels its relative magnitude is scaled by the weight of the side that
    // has it: -6 * 0.75 = -4.5. Two present peaks blend linearly in dB: -10 * 0.7 - 20 * 0.3 =
    // -13.
    struct Case {
        bool level;
        float sineAmp, ma, mb, expected;
    } cases[] = {
        {false, 0.5f, -20, kNone, -40},  {false, 0.5f, kNone, -20, -40}, {false, 0.3f, -10, -20, -13},
        {true, 0.25f, -6, kNone, -4.5f}, {true, 0.25f, kNone, -8, -2},   {false, 0.5f, kNone, kNone, kNone},
    };
    for (const Case& c : cases) {
        CSmsFrame a, b;
        SetSines(a, {500}, {c.ma});
        SetSines(b, {500}, {c.mb});
        if (c.level) {
            SetLevel(a, 0.0f);
            SetLevel(b, 0.0f);
        }
        SmsMorphParams params;
        params.sineAmp = c.sineAmp;
        a.Morph(&b, &params);
        EXPECT_NEAR(a.GetMagnitudes()[0], c.expected, 1e-4) << c.level << " " << c.ma << " " << c.mb;
        EXPECT_FALSE(a.GetFlags() & CSmsFrame::Level);
    }
}

// The short side is stretched without interpolation: the expected values follow bin k reading
// index floor(k * 3 / 7), so bin 2 reads 0 and bin 7 reads 3.
TEST(SmsFrameMorphTest, AShorterResidualIsReadByIndex)
{
    CSmsFrame a, b;
    a.AllocateResidual(4, CSmsFrame::ResidualMagnitudes, 1);
    b.AllocateResidual(8, CSmsFrame::ResidualMagnitudes, 1);
    for (int k = 0; k < 4; ++k)
        a.GetResidualMagnitudes()[k] = static_cast<float>(k);
    for (int k = 0; k < 8; ++k)
        b.GetResidualMagnitudes()[k] = 100.0f + k;
    SmsMorphParams params;
    params.resAmp = 0.0f;
    a.Morph(&b, &params);
    ASSERT_EQ(a.GetResidualSize(), 8);
    EXPECT_EQ(Values(a.GetResidualMagnitudes(), 8), (std::vector<float>{0, 0, 0, 1, 1, 2, 2, 3}));

    // The other way round B is read by index, and phases follow resPhase.
    CSmsFrame c, d;
    c.AllocateResidual(8, CSmsFrame::kResidualBits, 1);
    d.AllocateResidual(4, CSmsFrame::kResidualBits, 1);
    for (int k = 0; k < 4; ++k) {
        d.GetResidualMagnitudes()[k] = 10.0f * k;
        d.GetResidualPhases()[k] = 0.5f * k;
    }
    params.resAmp = 1.0f;
    // Phases are picked from one side, not mixed: at 0.7 the expected values are those of D in
    // full.
    params.resPhase = 0.7f;
    c.Morph(&d, &params);
    ASSERT_EQ(c.GetResidualSize(), 8);
    EXPECT_EQ(Values(c.GetResidualMagnitudes(), 8), (std::vector<float>{0, 0, 0, 10, 10, 20, 20, 30}));
    EXPECT_EQ(Values(c.GetResidualPhases(), 8), (std::vector<float>{0, 0, 0, 0.5f, 0.5f, 1, 1, 1.5f}));
}

// The blended gain is (100 + 300) / 2 = 200, twice A's own 100, so the samples double. The stored
// gain then holds that ratio, 2, and its flag is cleared.
TEST(SmsFrameMorphTest, GainBlendScalesTheSamples)
{
    CSmsFrame a, b;
    SetSamples(a, {100, -51, 7});
    a.AllocateWaveformGainScalar(CSmsFrame::WaveformGain, 0);
    a.SetWaveformGain(100.0f);
    b.AllocateWaveformGainScalar(CSmsFrame::WaveformGain, 0);
    b.SetWaveformGain(300.0f);
    SmsMorphParams params;
    params.waveAmp = 0.5f;
    a.Morph(&b, &params);
    EXPECT_EQ(a.GetWaveformGain(), 2.0f);
    EXPECT_FALSE(a.GetFlags() & CSmsFrame::WaveformGain);
    EXPECT_EQ(a.GetSamples()[0], 200);
    EXPECT_EQ(a.GetSamples()[1], -102);
    EXPECT_EQ(a.GetSamples()[2], 14);
}

// The sample A lacks counts as zero, so the third one is -999 * 0.25 = -249.75. Conversion back to
// int16_t truncates instead of rounding.
TEST(SmsFrameMorphTest, SamplesCrossFadeAndGrowToTheLongerFrame)
{
    CSmsFrame a, b;
    SetSamples(a, {1000, -1000});
    SetSamples(b, {3000, 1001, -999});
    SmsMorphParams params;
    params.waveform = 0.25f;
    a.Morph(&b, &params);
    ASSERT_EQ(a.GetSampleCount(), 3);
    EXPECT_EQ(a.GetSamples()[0], 1500);
    EXPECT_EQ(a.GetSamples()[1], -499); // -499.75 toward zero
    EXPECT_EQ(a.GetSamples()[2], -249); // -249.75
}

TEST(SmsFrameMorphTest, TiltCorrectionGivesBackHalfTheLevelChange)
{
    // Level change D = 6 dB, sineAmp 1 and sineShape 0: T = 3 dB; the first falling partial sets
    // o = 300 Hz. A partial at o loses 3 dB, one at 6o keeps its level, one at 12o loses 3 dB.
    // An empty partial slot stays empty.
    CSmsFrame a, b;
    SetSines(a, {300, 600, 1800, 3600, 0}, {0, -1, -2, -3, kNone});
    SetSines(b, {300, 600, 1800, 3600, 0}, {0, -1, -2, -3, kNone});
    SetLevel(a, 0.0f);
    SetLevel(b, 6.0f);
    SmsMorphParams params;
    params.sineAmp = 1.0f;
    params.tiltCorrection = 1;
    a.Morph(&b, &params);
    // The correction rises linearly in log frequency from -3 dB at o to 0 at 6o, so 600 Hz, at 2o,
    // gets -3 + s * log10(2), about -1.84 dB.
    const float s = 3.0f / std::log10(6.0f);
    const std::vector<float> expected = {6 - 3, 5 - 3 + s * std::log10(2.0f), 4, 3 - 3};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(a.GetMagnitudes()[k], expected[k], 1e-4) << k;
    EXPECT_EQ(a.GetMagnitudes()[4], kNone);

    params.tiltCorrection = 0;
    CSmsFrame c, d;
    SetSines(c, {300, 600, 1800, 3600}, {0, -1, -2, -3});
    SetSines(d, {300, 600, 1800, 3600}, {0, -1, -2, -3});
    SetLevel(c, 0.0f);
    SetLevel(d, 6.0f);
    c.Morph(&d, &params);
    EXPECT_NEAR(c.GetMagnitudes()[0], 6.0f, 1e-5);
}

TEST(SmsFrameMorphTest, ShapesBlendInCompactFormAndOnlyOneSidedShapesAreConverted)
{
    auto flatShape = [](CSmsFrame& frame, float db) {
        frame.AllocateScalars(CSmsFrame::SpectralShape, 0);
        frame.GetSpectralShape()->AddPoint(0.0, db);
        frame.GetSpectralShape()->AddPoint(1.0, db);
    };
    // Both compact: the shapes blend and A keeps its shape without partials to convert.
    CSmsFrame a, b;
    flatShape(a, -10);
    flatShape(b, -30);
    SmsMorphParams params;
    params.sineShape = 0.25f;
    a.Morph(&b, &params);
    ASSERT_NE(a.GetSpectralShape(), nullptr);
    EXPECT_NEAR(a.GetSpectralShape()->GetValue(0.5), -15.0f, 1e-4);

    // Only A compact: A's partials come back from its shape first, then the magnitudes blend.
    CSmsFrame c, d;
    SetSines(c, {500, 1000});
    flatShape(c, -12);
    SetSines(d, {500, 1000}, {-20, -30});
    // C's flat shape gives -12 dB for both partials, and halfway to -20 and -30 lies -16 and -21.
    // The sineShape of 0.25 still set in params does not affect this result.
    params.sineAmp = 0.5f;
    c.Morph(&d, &params);
    EXPECT_FALSE(c.GetFlags() & CSmsFrame::SpectralShape);
    EXPECT_EQ(Values(c.GetMagnitudes(), 2), (std::vector<float>{-16, -21}));
}

// The new residual level is the level plus the hoarseness, -20 - 10 = -30 dB, whatever the frames
// held before. The gain is that level as a 16-bit amplitude, 32768 * 10^(-30 / 20), divided by the
// old gain of 100, about 10.36.
TEST(SmsFrameMorphTest, HoarsenessSetsTheGainAndResidualLevelFromTheLevel)
{
    CSmsFrame a, b;
    for (CSmsFrame* f : {&a, &b}) {
        SetLevel(*f, -20.0f);
        f->AllocateResidualScalars(CSmsFrame::ResidualLevel, 0);
        f->SetResidualLevel(-50.0f);
        f->AllocateWaveformGainScalar(CSmsFrame::WaveformGain, 0);
        f->SetWaveformGain(100.0f);
    }
    SmsMorphParams params;
    params.hoarseness = -10.0f;
    a.Morph(&b, &params);
    EXPECT_NEAR(a.GetWaveformGain(), 32768.0f * std::pow(10.0f, -1.5f) / 100.0f, 1e-3);
    EXPECT_EQ(a.GetResidualLevel(), -30.0f);
}
