/*
 * Checks the conversion of a CSmsFrame to its compact form by Normalize and back by Denormalize,
 * along with the rendering of the EpR model as a residual and the building and applying of
 * spectral envelopes. The first argument of both conversions is a bit mask choosing the parts:
 * 0x01 the spectral shape, 0x02 the level, 0x04 the frequencies, 0x08 the residual envelope, 0x10
 * the residual level and 0x20 the waveform gain. Flags on the frame record which form it holds, so
 * the tests check them beside the values. Expected numbers come from hand calculation, numpy, a
 * second way through the same code or a round trip.
 */
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "core/Envelope.h"
#include "core/Phase.h"
#include "core/Units.h"
#include "core/VectorLimit.h"
#include "support/Peers.h"

namespace {

using testframes::SetPitch;
using testframes::SetSines;
using testframes::Values;

// The amplitude runs in straight lines from 0 at 0 Hz to the peak and down to 0 at 22050 Hz. The
// mean of such a triangle is half its peak wherever the peak stands, hence 20 * log10(0.5) =
// -6.0206 dB, and the magnitude relative to it is +6.0206.
TEST(SmsFrameNormalizeTest, LevelOfOnePeakIsItsTrapezoidMean)
{
    CSmsFrame frame;
    SetSines(frame, {1000.0f}, {0.0f});
    SetPitch(frame, 200.0f);
    EXPECT_EQ(frame.Normalize(0x02, 22050.0f, 0), 0);
    EXPECT_NEAR(frame.GetLevel(), -6.0206f, 1e-4);
    EXPECT_NEAR(frame.GetMagnitudes()[0], 6.0206f, 1e-4);
    EXPECT_TRUE(frame.GetFlags() & CSmsFrame::Level);
}

// No pitch is set here. The partial at 0 Hz is dead and adds nothing to the level, which therefore
// equals that of the single peak, yet its magnitude is still shifted by that level.
TEST(SmsFrameNormalizeTest, UnvoicedLevelIsTheMeanOfAnEnvelopeThroughThePeaks)
{
    CSmsFrame frame;
    SetSines(frame, {1000.0f, 0.0f}, {0.0f, -3.0f});
    frame.Normalize(0x02, 22050.0f, 0);
    EXPECT_NEAR(frame.GetLevel(), -6.0206f, 1e-4);
    EXPECT_NEAR(frame.GetMagnitudes()[1], -3.0f + 6.0206f, 1e-4); // every peak is made relative
}

TEST(SmsFrameNormalizeTest, VoicedLevelMatchesNumpyTrapezoid)
{
    REQUIRE_NUMPY();
    // Two entries at 0 Hz and one magnitude of 10000, the no-peak mark, must be left out of the
    // level. The numpy script below filters out the same three.
    const std::vector<float> f = {0.0f, 180.0f, 361.0f, 540.0f, 0.0f, 905.0f, 1260.0f, 4400.0f};
    const std::vector<float> m = {-3.0f, -12.5f, -20.0f, 10000.0f, -8.0f, -31.0f, -26.0f, -45.0f};
    CSmsFrame frame;
    SetSines(frame, f, m);
    SetPitch(frame, 180.0f);
    frame.Normalize(0x02, 22050.0f, 0);

    // Frequency and magnitude alternate in the list because the script reshapes its input into
    // rows of two.
    std::vector<double> input;
    for (size_t i = 0; i < f.size(); ++i)
        input.insert(input.end(), {f[i], m[i]});
    const std::vector<double> peer =
        testsupport::runNumpy("import sys, numpy as np\n"
                              "v = np.array(sys.stdin.read().split(), float).reshape(-1, 2)\n"
                              "v = v[(v[:, 0] > 0) & (v[:, 1] != 10000.0)]\n"
                              "x = np.concatenate(([0.0], v[:, 0], [22050.0]))\n"
                              "y = np.concatenate(([0.0], 32768 * 10 ** (v[:, 1] / 20), [0.0]))\n"
                              "print(20 * np.log10(np.trapz(y, x) / 22050 / 32768))\n",
                              testsupport::formatNumbers(input));
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_NEAR(frame.GetLevel(), peer[0], 1e-4);
    EXPECT_NEAR(frame.GetMagnitudes()[1], -12.5 - peer[0], 1e-4);
    EXPECT_EQ(frame.GetMagnitudes()[3], 10000.0f); // no peak stays
}

// With no peak left the amplitude mean is zero and has no logarithm, so -FLT_MAX marks the level
// as having no value.
TEST(SmsFrameNormalizeTest, LevelWithoutPeaksIsNoValue)
{
    CSmsFrame frame;
    SetSines(frame, {100.0f, 200.0f}, {10000.0f, 10000.0f});
    SetPitch(frame, 100.0f);
    frame.Normalize(0x02, 22050.0f, 0);
    EXPECT_EQ(frame.GetLevel(), -FLT_MAX);
}

// The shape gets one point per live partial, at its frequency divided by 22050, plus one at each
// end lying 3 dB below its neighbour: -10 - 3 = -13 and -20 - 3 = -23. The partial at 0 Hz gives
// no point, which leaves four. The shape replaces the magnitudes, so these are gone afterwards.
TEST(SmsFrameNormalizeTest, SpectralShapeFallsThreeDbToItsEnds)
{
    CSmsFrame frame;
    SetSines(frame, {1000.0f, 0.0f, 2000.0f}, {-10.0f, -5.0f, -20.0f});
    frame.Normalize(0x01, 22050.0f, 0);
    const CEnvelope* shape = frame.GetSpectralShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(frame.GetMagnitudes(), nullptr);
    ASSERT_EQ(shape->GetCount(), 4);
    double x;
    float y;
    const std::vector<std::pair<double, float>> expected = {
        {0.0, -13.0f}, {1000.0 / 22050, -10.0f}, {2000.0 / 22050, -20.0f}, {1.0, -23.0f}};
    for (int i = 0; i < 4; ++i) {
        shape->GetPoint(i, &x, &y);
        EXPECT_NEAR(x, expected[i].first, 1e-7) << i;
        EXPECT_EQ(y, expected[i].second) << i;
    }
}

// The level from amplitudes handed in (DbToAmplitude of the magnitudes) is the level Normalize finds on
// its own, bit for bit, with everything else of the frame: voiced and unvoiced, with dead partials and
// no-peak entries, beyond one conversion block.
TEST(SmsFrameNormalizeTest, GivenSineAmplitudesGiveTheSameFrame)
{
    // A small generator with a fixed seed gives the same frames on every run. Unsigned overflow
    // wraps by definition, and 16 of the middle bits are scaled to the range from low to high.
    unsigned seed = 7;
    auto next = [&seed](float low, float high) {
        seed = seed * 1103515245u + 12345u;
        return low + (high - low) * static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (const auto& [count, pitch] : std::vector<std::pair<int, float>>{{7, 180.0f}, {300, 70.0f}, {41, 0.0f}}) {
        std::vector<float> f(static_cast<size_t>(count)), m(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // The jitter of 20 Hz either way is less than half the smallest spacing, 70 Hz, so
            // live partials stay in ascending order. Dead partials and no-peak entries recur every
            // 11 and 13 places, so they mostly fall on different partials; both meet at index 135
            // of the longest frame.
            f[i] = (i % 11 == 3) ? 0.0f : (i + 1) * (pitch > 0.0f ? pitch : 150.0f) + next(-20.0f, 20.0f);
            m[i] = (i % 13 == 5) ? CSmsFrame::kNoPeak : next(-90.0f, 0.0f);
        }
        CSmsFrame plain, given;
        for (CSmsFrame* frame : {&plain, &given}) {
            SetSines(*frame, f, m);
            if (pitch > 0.0f)
                SetPitch(*frame, pitch);
        }
        std::vector<float> amplitudes(static_cast<size_t>(count));
        // Must run on the untouched magnitudes, before Normalize turns them into a shape.
        DbToAmplitudes(m.data(), amplitudes.data(), count);
        plain.Normalize(0x07, 22050.0f, 0);
        given.Normalize(0x07, 22050.0f, 0, amplitudes.data());
        EXPECT_EQ(given.GetLevel(), plain.GetLevel()) << count;
        EXPECT_EQ(given.GetFlags(), plain.GetFlags()) << count;
        EXPECT_EQ(Values(given.GetFrequencies(), count), Values(plain.GetFrequencies(), count)) << count;
        const CEnvelope* a = given.GetSpectralShape();
        const CEnvelope* b = plain.GetSpectralShape();
        // Both shapes must exist, and have equally many points, before the loop below reads them
        // in step.
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->GetPointCount(), b->GetPointCount()) << count;
        for (int i = 0; i < a->GetPointCount(); ++i) {
            EXPECT_EQ(a->GetPoints()[i].x, b->GetPoints()[i].x) << count << " " << i;
            EXPECT_EQ(a->GetPoints()[i].y, b->GetPoints()[i].y) << count << " " << i;
        }
    }
}

// Runs the same frames through the plain code and each permitted vector width and compares the
// results bit by bit. The counts include ones that are no multiple of a vector width, so the
// leftover elements at the end are covered too.
TEST(SmsFrameNormalizeTest, EveryVectorFormTakesOffTheSameLevels)
{
    unsigned seed = 11;
    auto next = [&seed](float low, float high) {
        seed = seed * 1103515245u + 12345u;
        return low + (high - low) * static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    // Odd values among the levels: no peak, -0, a huge level, no value, infinity, NaN.
    const float odd[] = {CSmsFrame::kNoPeak, -0.0f, 1e30f, -FLT_MAX, INFINITY, NAN};
    // Copies the floats out as integers, since a float comparison would call two equal NaNs
    // different and would not tell -0 from 0.
    auto bits = [](const float* p, int n) {
        std::vector<uint32_t> out(static_cast<size_t>(n));
        std::memcpy(out.data(), p, out.size() * sizeof(float));
        return out;
    };
    for (const int count : {1, 7, 16, 37, 300, 1025}) {
        std::vector<float> f(static_cast<size_t>(count)), m(f), r(f);
        for (int i = 0; i < count; ++i) {
            f[i] = (i + 1) * 110.0f + next(-20.0f, 20.0f);
            // The index i % 3 reaches only the first three odd values, while i % 6 on the next
            // line reaches all six. Residuals of 37 bins or more contain each of them: bins 1, 6,
            // 11, 16, 21 and 26 take entries 1, 0, 5, 4, 3 and 2.
            m[i] = i % 7 == 2 ? odd[i % 3] : next(-90.0f, 0.0f); // no NaN: the level would be NaN
            r[i] = i % 5 == 1 ? odd[i % 6] : next(-120.0f, -10.0f);
        }
        std::vector<uint32_t> plainSines, plainResidual;
        // The form without vectors has to come first, because its results become the reference for
        // the other three.
        for (const int level : {VectorLimit::kNoVectors, VectorLimit::kBaseVectors, VectorLimit::kWideVectors,
                                VectorLimit::k512BitVectors}) {
            // The limit belongs to the class and not to a frame, so it outlasts this loop. That is
            // why it is set to the widest form again after each count.
            CSmsFrame::LimitNormalizeVectors(level);
            CSmsFrame frame;
            SetSines(frame, f, m);
            SetPitch(frame, 110.0f);
            frame.AllocateResidual(count, CSmsFrame::kResidualBits, 1);
            std::copy(r.begin(), r.end(), frame.GetResidualMagnitudes());
            // The mask 0x12 takes the level off the partials and off the residual in one call but
            // builds no envelopes, so both magnitude arrays are still there to compare.
            frame.Normalize(0x12, 22050.0f, 0);
            const auto sines = bits(frame.GetMagnitudes(), count);
            const auto residual = bits(frame.GetResidualMagnitudes(), count);
            if (level == VectorLimit::kNoVectors) {
                plainSines = sines;
                plainResidual = residual;
            }
            EXPECT_EQ(sines, plainSines) << count << " form " << level;
            EXPECT_EQ(residual, plainResidual) << count << " form " << level;
        }
        CSmsFrame::LimitNormalizeVectors(VectorLimit::k512BitVectors);
    }
}

// A shape point needs a frequency for its position. Without frequencies the request leaves the
// flags as they were: no shape appears and the magnitudes are kept.
TEST(SmsFrameNormalizeTest, ShapeNeedsFrequencies)
{
    CSmsFrame frame;
    frame.AllocateSines(2, CSmsFrame::SineMagnitudes, 1);
    frame.Normalize(0x01, 22050.0f, 0);
    EXPECT_EQ(frame.GetFlags(), CSmsFrame::SineMagnitudes);
}

TEST(SmsFrameNormalizeTest, FrequenciesBecomeMultiplesOfThePitchOnce)
{
    struct Case {
        std::vector<float> frequencies;
        float pitch;
        std::vector<float> expected;
        bool pitchBit;
    };
    // Dividing by the pitch must not happen twice. In the second row the first partial is dead, so
    // the small values after it have to show that the frame is already relative. In the last row
    // there is no pitch to divide by and the values stay, yet the frame is still flagged as
    // normalised.
    const Case cases[] = {
        {{100.0f, 200.0f, 300.0f}, 100.0f, {1.0f, 2.0f, 3.0f}, true},
        {{0.0f, 2.02f, 3.01f}, 100.0f, {0.0f, 2.02f, 3.01f}, true}, // already relative
        {{100.0f, 200.0f}, 0.0f, {100.0f, 200.0f}, false},          // no pitch
    };
    for (const Case& c : cases) {
        CSmsFrame frame;
        SetSines(frame, c.frequencies);
        frame.SetStoredPitch(c.pitch);
        frame.Normalize(0x04, 22050.0f, 0);
        EXPECT_EQ(Values(frame.GetFrequencies(), frame.GetSineCount()), c.expected);
        EXPECT_EQ((frame.GetFlags() & CSmsFrame::Pitch) != 0, c.pitchBit);
        EXPECT_TRUE(frame.GetFlags() & CSmsFrame::NormalizedFrequencies);
    }
}

// Three equal bins of -10 dB have a level of -10 dB, which leaves an envelope of 0 dB relative to
// it. The envelope keeps one sample per bin and takes the place of the magnitudes.
TEST(SmsFrameNormalizeTest, ResidualLevelAndEnvelope)
{
    CSmsFrame frame;
    frame.AllocateResidual(3, CSmsFrame::kResidualBits, 1);
    for (int j = 0; j < 3; ++j)
        frame.GetResidualMagnitudes()[j] = -10.0f;
    frame.Normalize(0x18, 22050.0f, 0);
    EXPECT_NEAR(frame.GetResidualLevel(), -10.0f, 1e-5);
    const CEnvelope* envelope = frame.GetResidualEnvelope();
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(envelope->GetSampleCount(), 3);
    EXPECT_NEAR(envelope->GetValueAt(2), 0.0f, 1e-5);
    EXPECT_EQ(frame.GetFlags() & CSmsFrame::ResidualMagnitudes, 0u);
    EXPECT_NE(frame.GetResidualPhases(), nullptr); // the phases stay
}

// The gain is (3 + 1 + 2) / 3 = 2. Normalize only records it and leaves the samples alone, whereas
// Denormalize multiplies them by it, -3 * 2 = -6, and clears the flag.
TEST(SmsFrameNormalizeTest, WaveformGainIsTheMeanAbsoluteSample)
{
    CSmsFrame frame;
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::Waveform;
    request.sampleCount = 3;
    frame.Allocate(request);
    const int16_t samples[] = {-3, 1, 2};
    std::copy(samples, samples + 3, frame.GetSamples());
    frame.Normalize(0x20, 22050.0f, 0);
    EXPECT_EQ(frame.GetWaveformGain(), 2.0f);
    EXPECT_EQ(frame.GetSamples()[0], -3);

    // The way back scales the samples by the gain.
    frame.Denormalize(0x20, 0, 0.0f, nullptr, 22050.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 0, 0);
    EXPECT_EQ(frame.GetSamples()[0], -6);
    EXPECT_EQ(frame.GetFlags() & CSmsFrame::WaveformGain, 0u);
}

// ---- Denormalize ----

int DenormalizeFrequencies(CSmsFrame& frame, float snap, const SmsHarmonicFill* fill = nullptr, float limit = 22050.0f)
{
    return frame.Denormalize(0x04, 128, snap, fill, 22050.0f, limit, 0.0f, nullptr, 0.0f, 0, 0, 0);
}

TEST(SmsFrameDenormalizeTest, FrequenciesReturnToHertz)
{
    struct Case {
        std::vector<float> frequencies;
        float snap;
        std::vector<float> expected;
    };
    // A snap of 1 moves live partials to whole harmonics, 0.98 to 1 and 2.03 to 2. At 0.5 nothing
    // moves halfway: the results are plainly 0.98 * 200 = 196 and 2.03 * 200 = 406. A dead partial
    // stays at 0 in both cases.
    const Case cases[] = {
        {{1.0f, 2.0f, 3.0f}, 0.0f, {200.0f, 400.0f, 600.0f}},
        {{200.0f, 400.0f, 600.0f}, 0.0f, {200.0f, 400.0f, 600.0f}}, // already absolute
        {{0.98f, 2.03f, 0.0f}, 1.0f, {200.0f, 400.0f, 0.0f}},       // snapped to harmonic numbers
        {{0.98f, 2.03f, 0.0f}, 0.5f, {196.0f, 406.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        CSmsFrame frame;
        SetSines(frame, c.frequencies);
        SetPitch(frame, 200.0f);
        DenormalizeFrequencies(frame, c.snap);
        const std::vector<float> f = Values(frame.GetFrequencies(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(f[i], c.expected[i], 1e-3) << i;
        EXPECT_EQ(frame.GetFlags() & CSmsFrame::Pitch, 0u);
    }
}

TEST(SmsFrameDenormalizeTest, HarmonicFillStopsAtTheLimit)
{
    // Asks for 40 partials, but at 500 Hz only 22 fit under 11025 Hz: the 22nd stands at 11000 Hz
    // and the 23rd would be at 11500 Hz.
    const SmsHarmonicFill fill{40, 0.0f, 0.0f};
    CSmsFrame empty;
    SetPitch(empty, 500.0f);
    DenormalizeFrequencies(empty, 0.0f, &fill, 11025.0f);
    ASSERT_EQ(empty.GetSineCount(), 22);
    EXPECT_EQ(empty.GetFrequencies()[21], 11000.0f);

    // Present partials grow; dead ones among them are filled; the phases go.
    CSmsFrame frame;
    SetSines(frame, {1.0f, 0.0f, 3.0f});
    // Adds phases to the three partials already present, to check that they are dropped when the
    // partials are filled up.
    frame.AllocateSines(3, CSmsFrame::SinePhases, 1);
    SetPitch(frame, 500.0f);
    DenormalizeFrequencies(frame, 0.0f, &fill, 11025.0f);
    ASSERT_EQ(frame.GetSineCount(), 22);
    EXPECT_EQ(Values(frame.GetFrequencies(), 4), (std::vector<float>{500.0f, 1000.0f, 1500.0f, 2000.0f}));
    EXPECT_EQ(frame.GetPhases(), nullptr);
}

// A row-0 model of one resonance, and partials at 1000 and 1200 Hz and one beyond the limit.
void MakeEpRFrame(CSmsFrame& frame)
{
    SetSines(frame, {1000.0f, 1200.0f, 12000.0f});
    testframes::SetResonances(frame, 0, {{1000.0, -20.0, 200.0}});
    frame.AllocateScalars(CSmsFrame::Level, 0);
    frame.SetLevel(-30.0f);
}

TEST(SmsFrameDenormalizeTest, MagnitudesFromTheEpRModel)
{
    CSmsFrame frame;
    MakeEpRFrame(frame);
    // The limit of 11025 Hz lies below the third partial at 12000 Hz, which therefore ends with
    // the no-peak mark. The last argument selects the phase mode.
    frame.Denormalize(0x03, 128, 0.0f, nullptr, 22050.0f, 11025.0f, 0.0f, nullptr, 0.0f, 0, 0, 2);
    const CResonance& r = *frame.GetEpRRow(0).resonances[0];
    EXPECT_FLOAT_EQ(frame.GetMagnitudes()[0], static_cast<float>(r.GetResponseDb(1000.0)));
    EXPECT_FLOAT_EQ(frame.GetMagnitudes()[1], static_cast<float>(r.GetResponseDb(1200.0)));
    EXPECT_EQ(frame.GetMagnitudes()[2], 10000.0f); // at or above the limit
    // The level is not added back after the EpR way.
    EXPECT_TRUE(frame.GetFlags() & CSmsFrame::Level);
    // Phase mode 2: 1.2 pi, less the part of the 0.8 pi turn of the resonance below 1000 + 200 Hz.
    EXPECT_NEAR(frame.GetPhases()[0], 0.8 * kPi, 1e-6);
    // At the centre of the resonance half of its turn is taken off, 1.2 - 0.4 = 0.8, and 200 Hz
    // higher the whole of it, 1.2 - 0.8 = 0.4.
    EXPECT_NEAR(frame.GetPhases()[1], 0.4 * kPi, 1e-6);
}

// A spectral shape with the given points (x over 0..1).
void SetShape(CSmsFrame& frame, const std::vector<std::pair<double, float>>& points)
{
    // The allocation must come first, since it provides the envelope the points are added to.
    frame.AllocateScalars(CSmsFrame::SpectralShape, 0);
    CEnvelope* shape = frame.GetSpectralShape();
    for (const auto& [x, y] : points)
        shape->AddPoint(x, y);
}

// A frame as the analysis leaves it (level, shape and frequencies normalised) takes its magnitudes back
// from the shape and the level; a voiced EpR model, when present, gives them instead, and the frame
// says which way it goes before it is converted. Without the shape (nor a model) nothing comes back.
TEST(SmsFrameDenormalizeTest, TheFrameTellsWhichFormItsMagnitudesComeFrom)
{
    enum Model { kNone, kResonances0, kExcitation0, kRow1 };
    struct Case {
        Model model;
        bool keepShape;
        bool fromModel;
        bool magnitudes;
    };
    // Either resonances or an excitation in row 0 is enough to make the model the source, with or
    // without a shape. A model in row 1 alone is not, so that frame falls back on its shape.
    const Case cases[] = {
        {kNone, true, false, true},        {kNone, false, false, false},     {kResonances0, true, true, true},
        {kResonances0, false, true, true}, {kExcitation0, true, true, true}, {kRow1, true, false, true},
    };
    const std::vector<float> m = {-20.0f, -26.0f, -31.0f, -40.0f};
    for (const Case& c : cases) {
        CSmsFrame analysed;
        SetSines(analysed, {200.0f, 400.0f, 600.0f, 800.0f}, m);
        SetPitch(analysed, 200.0f);
        analysed.Normalize(0x3F, 22050.0f, 1);
        // The model is added after Normalize, so the level and the shape still describe the
        // original magnitudes in m and the two sources can be told apart.
        if (c.model == kResonances0)
            testframes::SetResonances(analysed, 0, {{400.0, -15.0, 150.0}});
        else if (c.model == kExcitation0)
            testframes::SetExcitation(analysed, 0, -25.0f, 10.0f, -0.001f);
        else if (c.model == kRow1)
            testframes::SetResonances(analysed, 1, {{400.0, -15.0, 150.0}});
        CSmsFrame frame;
        // Leaving SpectralShape out of the copied components produces a frame with a level but no
        // shape.
        analysed.CopyTo(&frame, CSmsFrame::kComponentBits & ~(c.keepShape ? 0u : CSmsFrame::SpectralShape), 1);
        EXPECT_EQ(frame.TakesMagnitudesFromEpRModel(), c.fromModel) << c.model << c.keepShape;
        frame.Denormalize(0x07, 128, 0.0f, nullptr, 22050.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 1, 1);
        ASSERT_EQ(frame.GetMagnitudes() != nullptr, c.magnitudes) << c.model << c.keepShape;
        if (!c.magnitudes)
            continue;
        // The model's way leaves the level out; the shape's adds it back.
        EXPECT_EQ((frame.GetFlags() & CSmsFrame::Level) != 0, c.fromModel) << c.model;
        // The shape must give back the magnitudes the frame started with. For the model it is
        // enough that the first one differs clearly from its old value, which shows that the shape
        // was not used.
        if (c.model == kNone || c.model == kRow1)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(frame.GetMagnitudes()[k], m[static_cast<std::size_t>(k)], 1e-3) << c.model << k;
        else
            EXPECT_GT(std::fabs(frame.GetMagnitudes()[0] - m[0]), 0.1f) << c.model;
    }
}

TEST(SmsFrameDenormalizeTest, MagnitudesFromTheSpectralShape)
{
    const SmsHarmonicFill fill{0, 0.001f, 2.0f};
    struct Case {
        float frequency;
        const SmsHarmonicFill* fill;
        float expected;
    };
    // With the shape spanning 10000 Hz, the points inside its two ends stand at 1000 and 5000 Hz.
    // 3000 Hz lies midway between -50 and -60, giving -55, and 7000 Hz gives -60 - 3 * 0.4 =
    // -61.2. With the fill it is -60 + 2 + 0.001 * 2000 = -56.
    const Case cases[] = {
        {500.0f, nullptr, -57.5f},  // half the low point's frequency: 7.5 dB below it
        {3000.0f, nullptr, -55.0f}, // on the shape
        {7000.0f, nullptr, -61.2f}, // above the high point, on the shape
        {7000.0f, &fill, -56.0f},   // above the high point, by the fill's slope and offset
    };
    for (const Case& c : cases) {
        CSmsFrame frame;
        SetSines(frame, {c.frequency});
        SetShape(frame, {{0.0, -53.0f}, {0.1, -50.0f}, {0.5, -60.0f}, {1.0, -63.0f}});
        frame.Denormalize(0x01, 128, 0.0f, c.fill, 10000.0f, 10000.0f, 0.0f, nullptr, 0.0f, 0, 0, 0);
        EXPECT_NEAR(frame.GetMagnitudes()[0], c.expected, 1e-4) << c.frequency;
        EXPECT_EQ(frame.GetSpectralShape(), nullptr);
    }
}

// The points at 1000 and 5000 Hz have their midpoint at 3000 Hz, so 2800 Hz takes the lower
// point's -50 and 3200 Hz the upper one's -60. Interpolated, both would be close to -55.
TEST(SmsFrameDenormalizeTest, NearestPointReadsTheShapeWithoutInterpolating)
{
    CSmsFrame frame;
    SetSines(frame, {2800.0f, 3200.0f});
    SetShape(frame, {{0.0, -53.0f}, {0.1, -50.0f}, {0.5, -60.0f}, {1.0, -63.0f}});
    frame.Denormalize(0x01, 128, 0.0f, nullptr, 10000.0f, 10000.0f, 0.0f, nullptr, 0.0f, 1, 0, 0);
    EXPECT_EQ(Values(frame.GetMagnitudes(), 2), (std::vector<float>{-50.0f, -60.0f}));
}

TEST(SmsFrameDenormalizeTest, WarpReadsTheMovedBandOfTheShape)
{
    // A shape of -f / 100 dB, so a magnitude tells the frequency it was read at.
    std::vector<std::pair<double, float>> line;
    for (int i = 0; i <= 100; ++i)
        line.push_back({i / 100.0, -static_cast<float>(i)});
    // Maps each place in the band to itself, so the band is moved without being bent.
    CEnvelope identity(0);
    identity.AddPoint(0.0, 0.0f);
    identity.AddPoint(1.0, 1.0f);
    // The ranges are full widths: the band from 1900 to 2100 Hz reads the shape between 900 and
    // 1100 Hz. Outside it, the stretches out to the low point at 100 Hz and the high point at 9900
    // Hz are scaled to fit. So 1000 Hz reads at 500 Hz, as 100 to 1900 Hz is squeezed into 100 to
    // 900 Hz.
    SmsShapeWarp warp;
    warp.oldCentre = 1000.0f;
    warp.oldRange = 200.0f;
    warp.newCentre = 2000.0f;
    warp.newRange = 200.0f;
    warp.mapping = &identity;
    CSmsFrame frame;
    SetSines(frame, {2050.0f, 1000.0f, 50.0f, 5000.0f});
    SetShape(frame, line);
    frame.Denormalize(0x01, 128, 0.0f, nullptr, 10000.0f, 10000.0f, 0.0f, &warp, 0.0f, 0, 0, 0);
    const float* m = frame.GetMagnitudes();
    EXPECT_NEAR(-100.0f * m[0], 1050.0f, 0.01f);                                         // inside the band
    EXPECT_NEAR(-100.0f * m[1], (1000.0f - 1900.0f) * 800.0f / 1800.0f + 900.0f, 0.01f); // scaled below it
    EXPECT_NEAR(m[2], -1.0f - 50.0f / 100.0f * 15.0f, 1e-4); // below the low point: unwarped
    EXPECT_NEAR(-100.0f * m[3], (5000.0f - 2100.0f) * 8800.0f / 7800.0f + 1100.0f, 0.01f); // scaled above it
}

TEST(SmsFrameDenormalizeTest, ResidualFromItsEnvelope)
{
    // A sampled envelope of exactly N samples is copied; other sizes are read at the bin positions.
    CSmsFrame frame;
    frame.AllocateResidual(3, CSmsFrame::ResidualPhases, 1);
    SmsFrameAllocRequest envelope;
    envelope.mask = CSmsFrame::ResidualEnvelope;
    frame.Allocate(envelope);
    const float three[] = {-1.0f, -2.0f, -4.0f};
    frame.GetResidualEnvelope()->SetUniformValues(three, 3);
    frame.Denormalize(0x08, 0, 0.0f, nullptr, 22050.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 0, 0);
    EXPECT_EQ(Values(frame.GetResidualMagnitudes(), 3), (std::vector<float>{-1.0f, -2.0f, -4.0f}));
    EXPECT_EQ(frame.GetResidualEnvelope(), nullptr);

    CSmsFrame line;
    line.Allocate(envelope);
    const float two[] = {0.0f, -8.0f};
    line.GetResidualEnvelope()->SetUniformValues(two, 2);
    line.AllocateResidualScalars(CSmsFrame::ResidualLevel, 0);
    line.SetResidualLevel(-10.0f);
    // This frame has no residual of its own, and the size argument of 4 yields five bins. They
    // read the two-sample line at quarters of its length, 0, -2, -4, -6 and -8, and the level of
    // -10 dB is added to each.
    line.Denormalize(0x18, 4, 0.0f, nullptr, 22050.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 0, 0);
    EXPECT_EQ(Values(line.GetResidualMagnitudes(), 5), (std::vector<float>{-10.0f, -12.0f, -14.0f, -16.0f, -18.0f}));
}

TEST(SmsFrameDenormalizeTest, NormalizeAndBackKeepsAVoicedFrame)
{
    const float pitch = 220.0f;
    std::vector<float> f, m;
    for (int k = 0; k < 30; ++k) {
        // The partials are slightly off their harmonics, so the round trip has to keep their true
        // frequencies and not just restore multiples of the pitch.
        f.push_back(pitch * (k + 1) * (1.0f + 0.002f * std::sin(1.7f * k)));
        m.push_back(-20.0f - 0.8f * k + 4.0f * std::sin(0.9f * k));
    }
    CSmsFrame frame;
    SetSines(frame, f, m);
    SetPitch(frame, pitch);
    frame.Normalize(0x07, 22050.0f, 1);
    EXPECT_EQ(frame.GetMagnitudes(), nullptr);
    // A first partial near 1 instead of 220 shows that the frequencies really became relative
    // before the way back is tested.
    EXPECT_LT(frame.GetFrequencies()[0], 5.0f);
    frame.Denormalize(0x07, 128, 0.0f, nullptr, 22050.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 1, 0);
    ASSERT_NE(frame.GetMagnitudes(), nullptr);
    for (int k = 0; k < 30; ++k) {
        EXPECT_NEAR(frame.GetFrequencies()[k], f[k], 2e-7 * f[k]) << k;
        EXPECT_NEAR(frame.GetMagnitudes()[k], m[k], 1e-3) << k;
    }
    EXPECT_EQ(frame.GetFlags() & (CSmsFrame::Level | CSmsFrame::SpectralShape | CSmsFrame::Pitch), 0u);
}

// Under a pitch an octave below the voice every other partial, the first among them, finds no peak: the
// frequencies are still in Hz, and every live partial keeps its point of the shape.
TEST(SmsFrameDenormalizeTest, NormalizeAndBackKeepsAFrameWhosePitchIsAnOctaveLow)
{
    const float pitch = 60.0f;
    std::vector<float> f, m;
    for (int k = 0; k < 300; ++k) {
        const bool live = k % 2 == 1;
        f.push_back(live ? pitch * (k + 1) : 0.0f);
        m.push_back(live ? -20.0f - 0.3f * k : CSmsFrame::kNoPeak);
    }
    CSmsFrame frame;
    SetSines(frame, f, m);
    SetPitch(frame, pitch);
    frame.Normalize(0x07, 22050.0f, 1);
    ASSERT_NE(frame.GetSpectralShape(), nullptr);
    // The 150 live partials each give a point, and the two ends make up the rest. Were the dead
    // first partial taken as a sign of relative frequencies, the points would land in the wrong
    // places.
    EXPECT_EQ(frame.GetSpectralShape()->GetCount(), 2 + 150);
    EXPECT_NEAR(frame.GetFrequencies()[1], 2.0f, 1e-6f);
    frame.Denormalize(0x07, 128, 0.0f, nullptr, 22050.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 1, 0);
    for (int k = 1; k < 300; k += 2) {
        EXPECT_NEAR(frame.GetFrequencies()[k], f[static_cast<size_t>(k)], 1e-3f) << k;
        EXPECT_NEAR(frame.GetMagnitudes()[k], m[static_cast<size_t>(k)], 1e-3f) << k;
    }
}

// Frequencies and shape are converted in one call, and both steps need Hz. The multiples must be
// turned into Hz once, before the shape is read, even though the first partial is 0 and cannot
// tell which unit the frame uses.
TEST(SmsFrameDenormalizeTest, DeadFirstPartialIsNotMultipliedTwice)
{
    CSmsFrame frame;
    SetSines(frame, {0.0f, 2.0f, 3.0f});
    SetPitch(frame, 200.0f);
    SetShape(frame, {{0.0, 0.0f}, {1.0, -100.0f}});
    frame.Denormalize(0x05, 128, 0.0f, nullptr, 10000.0f, 10000.0f, 0.0f, nullptr, 0.0f, 0, 0, 0);
    EXPECT_EQ(Values(frame.GetFrequencies(), 3), (std::vector<float>{0.0f, 400.0f, 600.0f}));
    EXPECT_NEAR(frame.GetMagnitudes()[1], -4.0f, 1e-4); // read at 400 Hz, not at 80000 Hz
}

// The expected bins hold the response of the resonance alone, without the -30 dB of the
// excitation. The frame started without partials, and none may be left in it after the rendering.
TEST(SmsFrameDenormalizeTest, RenderedModelLosesTheExcitationGain)
{
    CSmsFrame frame;
    testframes::SetExcitation(frame, 0, -30.0f, 0.0f, 0.0f);
    testframes::SetResonances(frame, 0, {{3000.0, 0.0, 400.0}});
    EXPECT_EQ(frame.RenderEpRModelAsResidual(8, 8000.0f, 7), 0);
    ASSERT_EQ(frame.GetResidualSize(), 8);
    const float* r = frame.GetResidualMagnitudes();
    ASSERT_NE(r, nullptr);
    const CResonance& resonance = *frame.GetEpRRow(0).resonances[0];
    // Bin k stands at (k + 1) 1000 Hz; bins 0 and 7 take their neighbours' values.
    for (int k = 1; k < 7; ++k)
        EXPECT_NEAR(r[k], resonance.GetResponseDb((k + 1) * 1000.0), 1e-4) << k;
    EXPECT_EQ(r[0], r[1]);
    EXPECT_EQ(r[7], r[6]);
    EXPECT_EQ(frame.GetFlags() & CSmsFrame::kSineBits, 0u);
}

TEST(SmsFrameShapeTest, SpectralShapeOfFewPartials)
{
    CSmsFrame frame;
    SetSines(frame, {100.0f}, {-10.0f});
    SetPitch(frame, 100.0f);
    CEnvelope shape;
    frame.BuildSpectralShape(&shape, 22050.0f);
    // Windows of 250 Hz up to 500 Hz: the partial scores -10 dB in its own window, -28 dB one window
    // above (60 % of a width away); the window after next past 500 Hz no longer reaches it.
    ASSERT_GE(shape.GetCount(), 6);
    // The first point has no score of its own and repeats the second. Where no window reaches a
    // partial the curve rests at -100 dB.
    EXPECT_EQ(shape.GetValueAt(0), shape.GetValueAt(1));
    EXPECT_FLOAT_EQ(shape.GetValueAt(1), -10.0f);
    EXPECT_FLOAT_EQ(shape.GetValueAt(2), -28.0f);
    EXPECT_FLOAT_EQ(shape.GetValueAt(4), -100.0f);
    EXPECT_EQ(shape.GetInterpolationKind(), CEnvelope::kCubic);
}

TEST(SmsFrameShapeTest, TimbreEnvelopeMovesPartialsAndTheirResidual)
{
    CSmsFrame frame;
    SetSines(frame, {1.0f, 2.0f}, {-10.0f, -20.0f});
    SetPitch(frame, 2205.0f);
    frame.AllocateResidual(11, CSmsFrame::ResidualMagnitudes, 1);
    float* r = frame.GetResidualMagnitudes();
    for (int j = 0; j < 11; ++j)
        r[j] = -40.0f;
    CEnvelope timbre;
    // No sample is written into this envelope, and it reads as -15 dB at both partials. At full
    // weight the partials take that value, so the first falls by 5 dB and the second rises by 5
    // dB. The residual bins near them shift by the same amounts, from -40 to -45 and to -35.
    timbre.Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 200.0f, -15.0f,
                     8000, 0, 0);
    frame.ApplyTimbreEnvelope(&timbre, 1.0f, nullptr);
    EXPECT_EQ(Values(frame.GetMagnitudes(), 2), (std::vector<float>{-15.0f, -15.0f}));
    // Bins 0 .. 1 move with the first partial (-5 dB) up to its valley, bins 2 .. 4 with the second
    // (+5 dB) up to its valley three bins above it; the rest stays.
    EXPECT_EQ(Values(r, 11), (std::vector<float>{-45.0f, -45.0f, -35.0f, -35.0f, -35.0f, -40.0f, -40.0f, -40.0f, -40.0f,
                                                 -40.0f, -40.0f}));
}

} // namespace
