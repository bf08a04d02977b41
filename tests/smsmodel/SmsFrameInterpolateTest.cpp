/*
 * Pins down how CSmsFrame::Interpolate blends two frames at a fraction x, which runs from 0 for
 * the frame it is called on to 1 for its argument. The groups follow different rules: pitch moves
 * in cents, scalars linearly, sine phases round the circle, residual phases come from the nearer
 * frame, and shapes are morphed along zones or resonances. A sinusoidal peak held by one frame
 * alone fades by up to 40 dB when option 1 is set. The last tests send empty groups and random
 * mixes of bits, counts and options through the same call.
 */
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "core/Envelope.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"

namespace {

using testframes::SetSines;

constexpr float kNone = CSmsFrame::kNoPeak;

float Pitch(float a, float b, float x)
{
    CSmsFrame fa, fb, result;
    fa.AllocatePitch(1);
    fa.SetStoredPitch(a);
    fb.AllocatePitch(1);
    fb.SetStoredPitch(b);
    fa.Interpolate(&fb, &result, 0xFFFFFFFF, x, 0, 44100, 128, 1.0f, 0, 0);
    return result.GetPitch();
}

TEST(SmsFrameInterpolateTest, PitchMovesInCents)
{
    // Equal steps in cents are equal ratios, so the midpoint is sqrt(200 * 800) = 400 Hz; a linear
    // blend would give 500.
    EXPECT_NEAR(Pitch(200, 800, 0.5f), 400.0f, 1e-3);
    // A pitch of 0 means there is none to blend with. The other frame's pitch is then used
    // unchanged at any x, without sliding towards 0.
    for (float x : {0.0f, 0.3f, 1.0f})
        EXPECT_EQ(Pitch(200, 0, x), 200.0f);
    EXPECT_EQ(Pitch(0, 300, 0.2f), 300.0f);
}

TEST(SmsFrameInterpolateTest, PitchInCentsStaysInCents)
{
    CSmsFrame a, b, result;
    a.AllocatePitch(1);
    a.SetFlags(a.GetFlags() | CSmsFrame::PitchInCents);
    a.SetStoredPitch(-1200);
    b.AllocatePitch(1);
    // This frame stores hertz while the first stores cents, so the two must be brought to one unit
    // first. 880 Hz is 1200 cents above 440 Hz, and halfway from -1200 to 1200 is 0.
    b.SetStoredPitch(880);
    a.Interpolate(&b, &result, 0xFFFFFFFF, 0.5f, 0, 44100, 128, 1.0f, 0, 0);
    EXPECT_TRUE(result.GetFlags() & CSmsFrame::PitchInCents);
    EXPECT_NEAR(result.GetStoredPitch(), 0.0f, 1e-2);
    EXPECT_EQ(result.GetTime(), 0.0);
}

TEST(SmsFrameInterpolateTest, AtZeroTheFirstFrameComesBack)
{
    CSmsFrame a, b, result;
    SetSines(a, {100, 200, 300}, {-10, -20, -30}, {0.5f, 1.0f, 1.5f});
    SetSines(b, {110, 220, 330}, {-15, -25, -35}, {0.2f, 2.0f, 3.0f});
    a.SetTime(1.0);
    b.SetTime(2.0);
    a.Interpolate(&b, &result, 0xFFFFFFFF, 0.0f, 1, 44100, 128, 1.0f, 0, 0);
    EXPECT_EQ(std::vector<float>(result.GetFrequencies(), result.GetFrequencies() + 3),
              (std::vector<float>{100, 200, 300}));
    EXPECT_EQ(std::vector<float>(result.GetMagnitudes(), result.GetMagnitudes() + 3),
              (std::vector<float>{-10, -20, -30}));
    // Entry 0 does not follow the phase blending of the other entries, so 0.2 from the second
    // frame appears even at x = 0.
    EXPECT_EQ(result.GetPhases()[0], 0.2f); // entry 0: the smaller of the two
    EXPECT_EQ(result.GetPhases()[1], 1.0f);
    EXPECT_EQ(result.GetPhases()[2], 1.5f);
    EXPECT_EQ(result.GetTime(), 1.0);
}

TEST(SmsFrameInterpolateTest, OneSidedPeaksStayOnTheirSideAndFade)
{
    CSmsFrame a, b;
    SetSines(a, {100, 500}, {-10, kNone}, {0, 0});
    SetSines(b, {0, 0}, {kNone, kNone}, {0, 0});
    const struct {
        float x;
        float frequency, magnitude;
    } cases[] = {{0.25f, 100, -20}, {0.75f, 0, -40}, {0.5f, 0, -30}};
    // The fade is 40 dB times the distance from the frame that has the peak: -10 - 40 * 0.25 =
    // -20. The frequency is kept below x = 0.5 and is 0 from the midpoint on. Entry 1 has a
    // frequency but no magnitude in the first frame, which does not make it a peak.
    for (const auto& c : cases) {
        CSmsFrame result;
        a.Interpolate(&b, &result, 0xFFFFFFFF, c.x, 1, 44100, 128, 1.0f, 0, 0);
        EXPECT_EQ(result.GetFrequencies()[0], c.frequency) << c.x;
        EXPECT_NEAR(result.GetMagnitudes()[0], c.magnitude, 1e-5) << c.x;
        EXPECT_EQ(result.GetMagnitudes()[1], kNone) << c.x;
    }
    // Present only in B: vanishes at the midpoint from both sides; without option 1 it keeps its level.
    CSmsFrame result;
    b.Interpolate(&a, &result, 0xFFFFFFFF, 0.5f, 0, 44100, 128, 1.0f, 0, 0);
    EXPECT_EQ(result.GetFrequencies()[0], 0.0f);
    EXPECT_EQ(result.GetMagnitudes()[0], -10.0f);
    EXPECT_EQ(result.GetMagnitudes()[1], kNone);
}

TEST(SmsFrameInterpolateTest, LongerFrameSuppliesTheTail)
{
    CSmsFrame a, b, result;
    SetSines(a, {100}, {-10}, {1});
    SetSines(b, {110, 700}, {-20, -6}, {1, 2});
    a.Interpolate(&b, &result, 0xFFFFFFFF, 0.25f, 1, 44100, 128, 1.0f, 0, 0);
    ASSERT_EQ(result.GetSineCount(), 2);
    // The second entry exists in the longer frame alone, which differs from an entry marked as
    // absent: its 700 Hz is kept even at x = 0.25, on the far side. The fade still applies, here
    // 40 * 0.75 = 30 dB.
    EXPECT_EQ(result.GetFrequencies()[1], 700.0f);
    EXPECT_NEAR(result.GetMagnitudes()[1], -6 - 30, 1e-5);
    EXPECT_EQ(result.GetPhases()[1], 2.0f);
}

TEST(SmsFrameInterpolateTest, PhasesTakeTheShorterWayRound)
{
    CSmsFrame a, b, result;
    SetSines(a, {100, 200}, {-1, -1}, {0, 0.1f});
    SetSines(b, {100, 200}, {-1, -1}, {0, 6.2f});
    a.Interpolate(&b, &result, 0xFFFFFFFF, 0.5f, 0, 44100, 128, 1.0f, 0, 0);
    // 6.2 is the same angle as 6.2 - 2 pi = -0.0832, and the mean of that and 0.1 is 0.0084. A
    // plain average would give 3.15, nearly the opposite phase. Swapping the frames must not
    // change the result.
    EXPECT_NEAR(result.GetPhases()[1], 0.00840735f, 1e-6);
    b.Interpolate(&a, &result, 0xFFFFFFFF, 0.5f, 0, 44100, 128, 1.0f, 0, 0);
    EXPECT_NEAR(result.GetPhases()[1], 0.00840735f, 1e-6);
}

TEST(SmsFrameInterpolateTest, OneSidedResonancesFadeToMinus100Decibels)
{
    CSmsFrame a, b, result;
    a.AllocateResonances(0, 2, 1);
    a.GetEpRRow(0).resonances[0]->Set(500, -10, 100);
    a.GetEpRRow(0).resonances[1]->Set(2000, -20, 150);
    b.AllocateResonances(0, 1, 1);
    b.GetEpRRow(0).resonances[0]->Set(2000, -30, 300);
    // Resonances are paired by index and not by frequency: the one at 500 Hz moves to 2000 Hz,
    // although the first frame has another there already. That other one has no partner, so it
    // keeps its frequency and sinks to -100 dB at the far end.
    a.Interpolate(&b, &result, 0xFFFFFFFF, 1.0f, 0, 44100, 128, 1.0f, 0, 0);
    const SmsEpRRow& row = result.GetEpRRow(0);
    ASSERT_EQ(row.resonanceCount, 2);
    EXPECT_NEAR(row.resonances[0]->GetFrequency(), 2000.0, 1e-2);
    EXPECT_NEAR(row.resonances[1]->GetAmplitudeDb(), -100.0, 1e-9);
    EXPECT_EQ(row.resonances[1]->GetFrequency(), 2000.0);
    b.Interpolate(&a, &result, 0xFFFFFFFF, 0.0f, 0, 44100, 128, 1.0f, 0, 0);
    EXPECT_NEAR(result.GetEpRRow(0).resonances[1]->GetAmplitudeDb(), -100.0, 1e-9);
}

TEST(SmsFrameInterpolateTest, NearestWaveformIsResampledByTheRatio)
{
    CSmsFrame a, b;
    SmsFrameAllocRequest request;
    request.mask = 0x40;
    request.sampleCount = 4;
    a.Allocate(request);
    const int16_t samples[] = {0, 100, 200, 300};
    std::copy(samples, samples + 4, a.GetSamples());
    CSmsFrame stretched, squeezed, mixed;
    // Option 2 takes the waveform of the nearer frame instead of mixing. With ratio 0.5 the length
    // is 4 / 0.5 = 8, and sample i is read at position 0.5 * i; position 3.5 lies past the last
    // sample, so 300 is held. Ratio 2 reads positions 0 and 2.
    a.Interpolate(&b, &stretched, 0xFFFFFFFF, 0.2f, 2, 44100, 128, 0.5f, 0, 0);
    ASSERT_EQ(stretched.GetSampleCount(), 8);
    EXPECT_EQ(std::vector<int16_t>(stretched.GetSamples(), stretched.GetSamples() + 8),
              (std::vector<int16_t>{0, 50, 100, 150, 200, 250, 300, 300}));
    a.Interpolate(&b, &squeezed, 0xFFFFFFFF, 0.2f, 2, 44100, 128, 2.0f, 0, 0);
    ASSERT_EQ(squeezed.GetSampleCount(), 2);
    EXPECT_EQ(squeezed.GetSamples()[1], 200);
    // Mixing: one side only scales by its weight.
    a.Interpolate(&b, &mixed, 0xFFFFFFFF, 0.25f, 0, 44100, 128, 1.0f, 0, 0);
    // The second frame has no waveform and adds nothing, so 300 * (1 - 0.25) = 225 remains.
    EXPECT_EQ(mixed.GetSamples()[3], 225);
}

TEST(SmsFrameInterpolateTest, FarSideResidualPhasesAreDropped)
{
    CSmsFrame a, b, result;
    a.AllocateResidual(3, 0x10, 1);
    b.AllocateResidual(3, 0x30, 1);
    b.GetResidualPhases()[0] = 1;
    // Just the second frame has residual phases, and x = 0.3 is nearer to the first, so the result
    // loses the phase bit as well as the array. At 0.7 the phases are those of the second frame,
    // neither blended nor scaled.
    a.Interpolate(&b, &result, 0xFFFFFFFF, 0.3f, 0, 44100, 128, 1.0f, 0, 0);
    EXPECT_EQ(result.GetFlags() & 0x30u, 0x10u);
    EXPECT_EQ(result.GetResidualPhases(), nullptr);
    a.Interpolate(&b, &result, 0xFFFFFFFF, 0.7f, 0, 44100, 128, 1.0f, 0, 0);
    ASSERT_NE(result.GetResidualPhases(), nullptr);
    EXPECT_EQ(result.GetResidualPhases()[0], 1.0f);
}

TEST(SmsFrameInterpolateTest, ScalarsAndEnvelopesInterpolateLinearly)
{
    CSmsFrame a, b, result;
    a.AllocateScalars(0x400 | 0x80, 1);
    b.AllocateScalars(0x400 | 0x80, 1);
    a.SetLevel(-20);
    b.SetLevel(-10);
    a.GetSpectralShape()->AddPoint(123456.0, -40);
    b.GetSpectralShape()->AddPoint(123456.0, -20);
    a.CreateFeatures(1);
    a.GetFeatures()->mask = 3;
    a.GetFeatures()->value[1] = 2;
    b.CreateFeatures(1);
    b.GetFeatures()->mask = 5;
    b.GetFeatures()->value[1] = 4;
    a.Interpolate(&b, &result, 0xFFFFFFFF, 0.25f, 0, 44100, 128, 1.0f, 0, 0);
    EXPECT_EQ(result.GetLevel(), -17.5f);
    EXPECT_EQ(result.GetSpectralShape()->GetValue(0.5), -35.0f);
    // The result keeps the mask bits that both records have: 3 & 5 = 1. The values are blended
    // like the level, 2 + 0.25 * (4 - 2) = 2.5.
    EXPECT_EQ(result.GetFeatures()->mask, 1);
    EXPECT_EQ(result.GetFeatures()->value[1], 2.5f);
}

} // namespace

namespace {

// A point-list envelope of kind 0 with inner points.
void Shape(CEnvelope* envelope, std::initializer_list<std::pair<double, float>> points)
{
    // Both shapes of a pair get the same configuration, so they differ only in the points added
    // below.
    envelope->Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
    for (const auto& [x, y] : points)
        envelope->AddPoint(x, y);
}

TEST(SmsFrameInterpolateTest, SpectralShapesMorphAlongTheirZones)
{
    CSmsFrame a, b, result;
    for (CSmsFrame* f : {&a, &b}) {
        f->AllocateScalars(0x80, 1);
        SmsFrameAllocRequest request;
        request.mask = 0x20000;
        f->Allocate(request);
    }
    Shape(a.GetSpectralShape(), {{0.3, 10}});
    Shape(b.GetSpectralShape(), {{0.5, 10}});
    // The zone points tie 0.3 in one frame to 0.5 in the other, because both carry the value 1. At
    // x = 0.5 the tied position is 0.4, and each shape is read at its own end of that pair.
    Shape(a.GetZonePoints(), {{0.3, 1}});
    Shape(b.GetZonePoints(), {{0.5, 1}});
    a.Interpolate(&b, &result, 0xFFFFFFFF, 0.5f, 0, 44100, 128, 1.0f, 0, 0);
    const CEnvelope* shape = result.GetSpectralShape();
    ASSERT_NE(shape, nullptr);
    // The peak moves to the middle of the two zones instead of splitting into two half peaks.
    EXPECT_NEAR(shape->GetValue(0.4), 10.0f, 1e-4);
    EXPECT_LT(shape->GetValue(0.3), 10.0f);
    EXPECT_TRUE(result.GetFlags() & CSmsFrame::ZonePoints);
}

TEST(SmsFrameInterpolateTest, ShapeResidualsMorphAlongTheResonances)
{
    CSmsFrame a, b, result;
    for (CSmsFrame* f : {&a, &b}) {
        f->AllocateResonances(0, 1, 1);
        f->AllocateSpectralShapeResidual(0, 1);
    }
    // Here the resonance centres serve as the tied positions. They are scaled by half the sample
    // rate, 22050 Hz, so a centre must match the position of the peak in its residual for the peak
    // to move as a whole.
    a.GetEpRRow(0).resonances[0]->Set(6615, -10, 100);  // 0.3 of the Nyquist frequency
    b.GetEpRRow(0).resonances[0]->Set(11025, -10, 100); // 0.5
    Shape(a.GetEpRRow(0).shapeResidual.get(), {{0.3, 10}});
    Shape(b.GetEpRRow(0).shapeResidual.get(), {{0.5, 10}});
    a.Interpolate(&b, &result, 0xFFFFFFFF, 0.5f, 0, 44100, 128, 1.0f, 0, 0);
    const CEnvelope* residual = result.GetEpRRow(0).shapeResidual.get();
    ASSERT_NE(residual, nullptr);
    EXPECT_NEAR(residual->GetValue(0.4), 10.0f, 1e-3);
    // One side only: copied.
    CSmsFrame plain;
    // Even at x = 0.9, close to the frame without a residual, the value is still the full 10 and
    // does not fade.
    a.Interpolate(&plain, &result, 0xFFFFFFFF, 0.9f, 0, 44100, 128, 1.0f, 0, 0);
    EXPECT_EQ(result.GetEpRRow(0).shapeResidual->GetValue(0.3), 10.0f);
}

} // namespace

// An analysed frame without peaks (sine and residual bits, counts 0) against a frame with more
// partials that lacks its phases: the empty side counts as absent, nothing is read from it.
TEST(SmsFrameInterpolateTest, AnEmptySideWithItsBitsSetCountsAsAbsent)
{
    CSmsFrame empty, full;
    empty.AllocateSines(0, CSmsFrame::kSineBits, 1);
    empty.AllocateResidual(0, CSmsFrame::kResidualBits, 1);
    // Makes sure that the bits survive an allocation with count 0; otherwise the case of a set bit
    // without entries would not be reached at all.
    ASSERT_EQ(empty.GetFlags() & CSmsFrame::kSineBits, CSmsFrame::kSineBits);
    SetSines(full, {100, 200, 300}, {-10, -20, -30});
    full.AllocateResidual(2, CSmsFrame::ResidualMagnitudes, 1);
    full.GetResidualMagnitudes()[1] = -50;
    for (float x : {0.25f, 0.75f}) {
        for (int options : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "x " << x << " options " << options);
            // The peaks belong to the second frame here, so the distance is 1 - x: at x = 0.25 the
            // fade is 30 dB. The residual magnitudes fade by the same amount, and without option 1
            // nothing is taken off.
            const float fade = options ? 40.0f * (1.0f - x) : 0.0f;
            CSmsFrame result;
            ASSERT_EQ(empty.Interpolate(&full, &result, 0xFFFFFFFF, x, options, 44100, 128, 1.0f, 0, 0), 0);
            ASSERT_EQ(result.GetSineCount(), 3);
            EXPECT_EQ(testframes::Values(result.GetFrequencies(), 3), (std::vector<float>{100, 200, 300}));
            EXPECT_EQ(testframes::Values(result.GetMagnitudes(), 3),
                      (std::vector<float>{-10 - fade, -20 - fade, -30 - fade}));
            EXPECT_EQ(testframes::Values(result.GetPhases(), 3), (std::vector<float>{0, 0, 0}));
            ASSERT_EQ(result.GetResidualSize(), 2);
            EXPECT_EQ(result.GetResidualMagnitudes()[1], -50 - fade);
            CSmsFrame back;
            // Swapping the frames and using 1 - x describes the same point between them, so the
            // magnitudes must be identical.
            ASSERT_EQ(full.Interpolate(&empty, &back, 0xFFFFFFFF, 1.0f - x, options, 44100, 128, 1.0f, 0, 0), 0);
            EXPECT_EQ(testframes::Values(back.GetMagnitudes(), 3), testframes::Values(result.GetMagnitudes(), 3));
        }
    }
}

namespace {

// A frame with the sinusoid, residual, waveform and EpR groups of `bits` at the given counts (0 too),
// random values, and now and then a bit set without its storage.
void FillRandomFrame(CSmsFrame& frame, unsigned bits, int sines, int residual, std::mt19937& rng)
{
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    SmsFrameAllocRequest request;
    request.mask = bits;
    request.sineCount = sines;
    request.residualSize = residual;
    request.sampleCount = static_cast<int>(rng() % 4);
    request.resonanceCount[0] = static_cast<int>(rng() % 3);
    request.excitationResonanceCount[1] = static_cast<int>(rng() % 2);
    request.zeroFill = 1;
    ASSERT_EQ(frame.Allocate(request), 0);
    // A group that was not allocated has a null array, which ends the inner loop at once. About
    // one value in four is a mark for an absent peak, 0 at odd entries and kNoPeak at even ones,
    // so one-sided peaks turn up often.
    for (float* array : {frame.GetFrequencies(), frame.GetMagnitudes(), frame.GetPhases()})
        for (int i = 0; array && i < frame.GetSineCount(); ++i)
            array[i] = rng() % 4 == 0 ? (i % 2 ? 0.0f : CSmsFrame::kNoPeak) : value(rng);
    for (float* array : {frame.GetResidualMagnitudes(), frame.GetResidualPhases()})
        for (int i = 0; array && i < frame.GetResidualSize(); ++i)
            array[i] = value(rng);
    for (int i = 0; frame.GetSamples() && i < frame.GetSampleCount(); ++i)
        frame.GetSamples()[i] = static_cast<int16_t>(rng());
    frame.SetStoredPitch(value(rng));
    frame.SetTime(rng() % 100 * 0.01);
    if (rng() % 8 == 0) // bits whose storage the frame does not hold
        frame.SetFlags(frame.GetFlags() | (CSmsFrame::kSineBits & ~bits) | CSmsFrame::ResidualPhases);
}

} // namespace

// Every combination of sinusoid and residual bits and counts (0 included) on both sides, with the other
// groups, the fraction and the options at random: under the sanitizers no read may leave an array,
// and every array of the result holds its count.
TEST(SmsFrameInterpolateTest, EveryCombinationOfBitsAndCountsStaysInsideItsArrays)
{
    // The fixed seed makes the engine give the same sequence in each run, so a failing combination
    // can be repeated.
    std::mt19937 rng(28);
    const int sineCounts[] = {0, 1, 3};
    const int residualCounts[] = {0, 2};
    const unsigned others[] = {0,
                               CSmsFrame::Waveform | CSmsFrame::Pitch,
                               CSmsFrame::Resonances0 | CSmsFrame::Excitation1 | CSmsFrame::Level,
                               CSmsFrame::Waveform | CSmsFrame::Resonances0 | CSmsFrame::PitchInCents};
    struct Shape {
        unsigned bits;
        int sines, residual;
    };
    std::vector<Shape> shapes;
    // Sinusoid bits fill the lowest three positions and residual bits start at position 4. That
    // gives 8 * 3 * 4 * 2 = 192 shapes and 192 * 192 = 36864 pairs of frames.
    for (unsigned sineBits = 0; sineBits < 8; ++sineBits)
        for (int sines : sineCounts)
            for (unsigned residualBits = 0; residualBits < 4; ++residualBits)
                for (int residual : residualCounts)
                    shapes.push_back({sineBits | (residualBits << 4), sines, residual});
    for (const Shape& sa : shapes) {
        for (const Shape& sb : shapes) {
            CSmsFrame a, b, result;
            FillRandomFrame(a, sa.bits | others[rng() % 4], sa.sines, sa.residual, rng);
            FillRandomFrame(b, sb.bits | others[rng() % 4], sb.sines, sb.residual, rng);
            // About half of the results already hold one sinusoid, so old storage of another size
            // has to be replaced or resized correctly.
            if (rng() % 2)
                FillRandomFrame(result, CSmsFrame::kSineBits, 1, 0, rng);
            // x is one of 0, 0.25, 0.5, 0.75 and 1, which includes both ends and the midpoint,
            // where the choice of the nearer frame changes. About a third of the masks are random,
            // so groups are also left out of the result.
            const float x = static_cast<float>(rng() % 5) * 0.25f;
            const unsigned mask = rng() % 3 ? 0xFFFFFFFFu : static_cast<unsigned>(rng());
            const int options = static_cast<int>(rng() % 4);
            ASSERT_EQ(a.Interpolate(&b, &result, mask, x, options, 44100, 128, rng() % 2 ? 1.0f : 0.5f, 0, 0), 0);
            float sum = 0.0f; // touches every entry the result claims
            for (const float* array : {result.GetFrequencies(), result.GetMagnitudes(), result.GetPhases()})
                for (int i = 0; array && i < result.GetSineCount(); ++i)
                    sum += array[i];
            for (const float* array : {result.GetResidualMagnitudes(), result.GetResidualPhases()})
                for (int i = 0; array && i < result.GetResidualSize(); ++i)
                    sum += array[i];
            for (int i = 0; result.GetSamples() && i < result.GetSampleCount(); ++i)
                sum += result.GetSamples()[i];
            // A NaN carries through every later addition, so this single check covers all the
            // entries read above.
            EXPECT_FALSE(std::isnan(sum));
        }
    }
}
