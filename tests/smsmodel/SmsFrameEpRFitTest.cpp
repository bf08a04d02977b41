#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Envelope.h"
#include "smsmodel/EpRFormantCheck.h"
#include "smsmodel/FrameBuilders.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"

using testframes::ResonanceValues;
using testframes::SetExcitation;
using testframes::SetPitch;
using testframes::SetResonances;
using testframes::SetSines;
using testframes::MakeSourceFilterVoice;
using testframes::kVowelA;
using testframes::Formant;

namespace {

constexpr float kNyquist = 22050.0f;

// A voiced frame of pitch 200 Hz whose harmonics follow a falling excitation with four formants, in its
// compact form (spectral shape and level) unless absolute is set.
void MakeVoice(CSmsFrame& frame, bool absolute = false)
{
    const double formants[][3] = {{700, 15, 120}, {1200, 10, 150}, {2600, 8, 200}, {3500, 6, 250}};
    std::vector<float> f, m;
    for (int k = 1; k * 200 < kNyquist; ++k) {
        const double hz = 200.0 * k;
        double level = -100 + 80 * std::exp(-hz / 5000);
        double peak = -1000;
        for (const auto& formant : formants) {
            CResonance r;
            r.Set(formant[0], formant[1], formant[2]);
            peak = std::max(peak, r.GetResponseDb(hz));
        }
        f.push_back(static_cast<float>(hz));
        m.push_back(static_cast<float>(level + std::max(peak, 0.0)));
    }
    SetSines(frame, f, m);
    SetPitch(frame, 200.0f);
    if (!absolute)
        frame.Normalize(0x03, kNyquist, 0);
}

} // namespace

TEST(SmsFrameEpRFitTest, EstimateGivesTheResonanceGridAndAnExcitationResonanceAtThePitch)
{
    CSmsFrame frame;
    MakeSourceFilterVoice(frame, 200.0);
    ASSERT_TRUE(frame.GetFlags() & CSmsFrame::SpectralShape);
    EXPECT_EQ(frame.EstimateEpRModel(0, kNyquist, 1000.0f), 0);
    const SmsEpRRow& row = frame.GetEpRRow(0);
    ASSERT_EQ(row.resonanceCount, 22);
    // The four formants come back as the first four resonances of the grid, centres within 5 %: the
    // harmonics sample the envelope every 200 Hz and the parabola through the three around a peak leans
    // toward the louder side (700 lies midway between two harmonics, 3500 too).
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(row.resonances[k]->GetFrequency(), kVowelA[k].centre, kVowelA[k].centre * 0.05) << k;
    for (int k = 0; k < row.resonanceCount; ++k) {
        const double slot = k == 0 ? 500 : k == 1 ? 1500 : k * 1000 + 300;
        const CResonance& r = *row.resonances[k];
        EXPECT_NEAR(r.GetFrequency(), slot, 1000) << k;
        if (k > 0) {
            EXPECT_GT(r.GetFrequency(), row.resonances[k - 1]->GetFrequency()) << k;
        }
        if (k >= 5) { // the bandwidth rule of the upper resonances
            EXPECT_NEAR(r.GetBandwidth(), std::clamp(500 + (r.GetFrequency() - 5000) * 1000 / 17050, 20.0, 1500.0),
                        1e-9)
                << k;
        }
    }
    ASSERT_EQ(row.excitationResonanceCount, 1);
    EXPECT_TRUE(frame.HasExcitation(0));
    EXPECT_NEAR(row.excitationResonances[0]->GetFrequency(), 200.0, 150.0);
    // The shape residual keeps what the model leaves of the shape: model plus residual give the shape back.
    ASSERT_TRUE(frame.GetFlags() & CSmsFrame::ShapeResidual0);
    const CEnvelope& residual = *row.shapeResidual;
    ASSERT_EQ(residual.GetCount(), 735);
    EXPECT_TRUE(residual.IsUniformlySpaced());
    double x1;
    residual.GetPoint(1, &x1, nullptr);
    EXPECT_DOUBLE_EQ(x1, 30.0 / kNyquist);
    EpRModelSweep model(frame, 0, kNyquist);
    for (int i = 1; i < residual.GetCount(); i += 7) {
        double x;
        residual.GetPoint(i, &x, nullptr);
        const float f = static_cast<float>(kNyquist * x);
        EXPECT_NEAR(model.LevelAt(f, nullptr), frame.GetSpectralShape()->GetValue(x) + frame.GetLevel(), 1e-3) << i;
    }
}

TEST(SmsFrameEpRFitTest, TheFirstHarmonicIsLeftToTheExcitationResonance)
{
    // In both voices the first harmonic is a peak of the shape. In the first, the resonances added at
    // unexplained peaks find one there; in the second, the first slot's own search would settle there.
    // Either way the glottal peak is the excitation resonance's, and no resonance of the grid sits on it.
    CSmsFrame voices[2];
    MakeVoice(voices[0]);
    MakeSourceFilterVoice(voices[1], 200.0);
    for (CSmsFrame& frame : voices) {
        frame.EstimateEpRModel(0, kNyquist, 1000.0f);
        const SmsEpRRow& row = frame.GetEpRRow(0);
        ASSERT_EQ(row.resonanceCount, 22);
        for (int k = 0; k < row.resonanceCount; ++k)
            EXPECT_GT(row.resonances[k]->GetFrequency(), 300.0) << &frame - voices << " " << k;
        ASSERT_EQ(row.excitationResonanceCount, 1);
        EXPECT_NEAR(row.excitationResonances[0]->GetFrequency(), 200.0, 150.0) << &frame - voices;
    }
}

// A source-filter vowel estimated on its own: resonances 0 and 1 stand at its first two formants, the row
// ends in order and no two resonances sit on one harmonic peak of the shape. The second formant of /e/ lies
// nearer to the third slot (2300 Hz) than to the second, where /a/'s lies; the free second slot starts from
// the shape's peak there. A first formant near the pitch (the man's /i/ at 165 Hz, the /i/ with F1 at 300 Hz
// at 220 Hz) has no peak of its own beside the first harmonic, which the excitation resonance takes:
// resonance 0 must still stand at it and not move to a higher harmonic, and the second formant of /i/ must
// not be left without a resonance while two sit on the third.
TEST(SmsFrameEpRFitTest, TheFirstTwoFormantsTakeTheFirstTwoResonances)
{
    static constexpr Formant kVowelE[] = {{500, 70}, {2000, 100}, {2800, 150}, {3600, 200}};
    static constexpr Formant kManI[] = {{270, 60}, {2290, 100}, {3010, 150}, {3500, 200}, {4000, 250}};
    static constexpr Formant kHighI[] = {{300, 60}, {2300, 100}, {3000, 150}, {3500, 200}};
    static constexpr Formant kManO[] = {{570, 70}, {840, 80}, {2410, 120}, {3300, 200}};
    static constexpr Formant kManU[] = {{300, 60}, {870, 80}, {2240, 120}, {3300, 200}};
    const struct {
        const char* vowel;
        std::span<const Formant> formants;
        double f0;
        double tolerance = 0.10; // of F1 and F2
        bool added = false;
    } cases[] = {
        {"a", kVowelA, 130.0}, {"a", kVowelA, 170.0},          {"a", kVowelA, 230.0}, {"a", kVowelA, 200.0, 0.05},
        {"e", kVowelE, 170.0}, {"e", kVowelE, 230.0},          {"i", kManI, 165.0},   {"i", kHighI, 220.0, 0.15},
        {"o", kManO, 110.0},   {"u", kManU, 165.0, 0.10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vowel) + " " + std::to_string(c.f0));
        CSmsFrame frame;
        MakeSourceFilterVoice(frame, c.f0, c.formants);
        frame.EstimateEpRModel(0, kNyquist, 1000.0f);
        const SmsEpRRow& row = frame.GetEpRRow(0);
        // The grid's 22 resonances, and one added where a formant had none.
        ASSERT_EQ(row.resonanceCount, c.added ? 23 : 22);
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(row.resonances[k]->GetFrequency(), c.formants[k].centre, c.tolerance * c.formants[k].centre)
                << k;
        for (int k = 1; k < row.resonanceCount; ++k)
            EXPECT_LT(row.resonances[k - 1]->GetFrequency(), row.resonances[k]->GetFrequency()) << k;
        EXPECT_FALSE(eprformants::TwoResonancesOnOnePeak(frame, kNyquist));
    }
}

TEST(SmsFrameEpRFitTest, WithoutPitchNothingIsEstimated)
{
    CSmsFrame frame;
    MakeVoice(frame);
    frame.SetStoredPitch(0.0f);
    frame.EstimateEpRModel(0, kNyquist, 1000.0f);
    EXPECT_FALSE(frame.GetFlags() & (CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0));
}

TEST(SmsFrameEpRFitTest, AResonanceBetweenCloseNeighboursEndsHalfwayBetweenThem)
{
    CSmsFrame frame;
    MakeVoice(frame);
    SetResonances(frame, 0, {{900, 0, 100}, {1000, 0, 100}, {1100, 0, 100}});
    EXPECT_EQ(frame.RefitResonance(0, kNyquist, 1, 1, 150.0f), 0);
    EXPECT_NEAR(frame.GetEpRRow(0).resonances[1]->GetFrequency(), 1000.0, 1e-9);
    EXPECT_EQ(frame.RefitResonance(0, kNyquist, 3, 1, 150.0f), 8);
    EXPECT_EQ(frame.RefitResonance(0, kNyquist, -1, 1, 150.0f), 8);
    EXPECT_EQ(frame.RefitExcitationResonance(0, kNyquist, 0, 1, 150.0f), 8);
}

TEST(SmsFrameEpRFitTest, NeighboursAreTheNearestByCentreWhateverTheOrderOfTheList)
{
    // In slot order a resonance given a peak above the next slot's frequency comes before a lower one. The
    // refit of that lower one must still keep off it: its upper neighbour is the nearest above by centre,
    // not the one after it in the list, else both are fitted to the one peak alike.
    static constexpr Formant kVowelE[] = {{500, 70}, {2000, 100}, {2800, 150}, {3600, 200}};
    CSmsFrame frame;
    MakeSourceFilterVoice(frame, 170.0, kVowelE);
    SetResonances(frame, 0, {{500, 0, 100}, {2040, 0, 100}, {1990, 0, 100}, {2800, 0, 150}});
    frame.RefitResonance(0, kNyquist, 2, 1, 300.0f);
    const SmsEpRRow& row = frame.GetEpRRow(0);
    EXPECT_EQ(row.resonances[1]->GetFrequency(), 2040.0);
    EXPECT_LE(row.resonances[2]->GetFrequency(), 2040.0 - 150.0);
}

TEST(SmsFrameEpRFitTest, ARefitFollowsThePeakWithinItsBand)
{
    // Alone in the row, a resonance put 100 Hz off the 1200 Hz formant moves onto it.
    CSmsFrame frame;
    MakeVoice(frame);
    SetResonances(frame, 0, {{1300, 0, 100}});
    frame.RefitResonance(0, kNyquist, 0, 1, 150.0f);
    EXPECT_NEAR(frame.GetEpRRow(0).resonances[0]->GetFrequency(), 1200.0, 50.0);
    // Without fit only the centre and amplitude move; the bandwidth stays.
    SetResonances(frame, 0, {{1300, 0, 100}});
    frame.RefitResonance(0, kNyquist, 0, 0, 150.0f);
    EXPECT_EQ(frame.GetEpRRow(0).resonances[0]->GetBandwidth(), 100.0);
    const double centre = frame.GetEpRRow(0).resonances[0]->GetFrequency();

    // A frame in absolute form is fitted on a temporary shape and comes back with its own magnitudes.
    CSmsFrame absolute;
    MakeVoice(absolute, true);
    const std::vector<float> magnitudes = testframes::Values(absolute.GetMagnitudes(), absolute.GetSineCount());
    SetResonances(absolute, 0, {{1300, 0, 100}});
    absolute.RefitResonance(0, kNyquist, 0, 0, 150.0f);
    EXPECT_NEAR(absolute.GetEpRRow(0).resonances[0]->GetFrequency(), centre, 1e-6);
    EXPECT_FALSE(absolute.GetFlags() & (CSmsFrame::SpectralShape | CSmsFrame::Level));
    ASSERT_TRUE(absolute.GetFlags() & CSmsFrame::SineMagnitudes);
    for (int k = 0; k < absolute.GetSineCount(); ++k)
        EXPECT_NEAR(absolute.GetMagnitudes()[k], magnitudes[k], 1e-3) << k;
}

TEST(SmsFrameEpRFitTest, TheTwentySixthResonanceIsNotAdded)
{
    CSmsFrame frame;
    MakeVoice(frame);
    std::vector<ResonanceValues> grid;
    for (int k = 0; k < 25; ++k)
        grid.push_back({400.0 + 800.0 * k, -10.0, 300.0});
    SetResonances(frame, 0, grid);
    frame.AddResonance(0, kNyquist);
    const SmsEpRRow& row = frame.GetEpRRow(0);
    ASSERT_EQ(row.resonanceCount, 25);
    for (int k = 0; k < 25; ++k) {
        EXPECT_EQ(row.resonances[k]->GetFrequency(), grid[k].frequency);
        EXPECT_EQ(row.resonances[k]->GetAmplitudeDb(), grid[k].amplitude);
    }

    // With 24 the strongest unexplained peak gets one more.
    CSmsFrame fewer;
    MakeVoice(fewer);
    grid.pop_back();
    SetResonances(fewer, 0, grid);
    fewer.AddResonance(0, kNyquist);
    EXPECT_EQ(fewer.GetEpRRow(0).resonanceCount, 25);
}

TEST(SmsFrameEpRFitTest, TheExcitationFitRecoversAnExponentialFall)
{
    // Partials from 300 Hz on that fall as (M + 100) e^(s (f - 300)) - 100; one above 4000 Hz is ignored.
    const double s = -0.0004, m0 = -12.0;
    std::vector<float> f, m;
    for (int k = 1; k <= 13; ++k) {
        f.push_back(300.0f * k);
        m.push_back(static_cast<float>((m0 + 100) * std::exp(s * (300.0 * k - 300)) - 100));
    }
    f.push_back(4500.0f);
    m.push_back(30.0f);
    CSmsFrame frame;
    SetSines(frame, f, m);
    frame.FitExcitation(0, kNyquist, 0, 0, 0);
    const SmsEpRRow& row = frame.GetEpRRow(0);
    EXPECT_TRUE(frame.HasExcitation(0));
    EXPECT_NEAR(row.excitationSlope, s, 1e-7);
    EXPECT_NEAR(row.excitationGain, row.excitationSlopeDepth - 100, 1e-4);
    // The curve passes through M at the first partial.
    EXPECT_NEAR(row.excitationGain + frame.GetExcitationSlopeCurve(0, 300.0f), m0, 1e-3);
}

TEST(SmsFrameEpRFitTest, AnExcitationFitWithoutPointsBelowFourKilohertzIsFlat)
{
    CSmsFrame frame;
    SetSines(frame, {4500.0f}, {-20.0f});
    frame.FitExcitation(0, kNyquist, 0, 0, 0);
    const SmsEpRRow& row = frame.GetEpRRow(0);
    EXPECT_EQ(row.excitationGain, 0.0f);
    EXPECT_EQ(row.excitationSlopeDepth, 0.0f);
    EXPECT_EQ(row.excitationSlope, 0.0f);
    EXPECT_FALSE(frame.HasExcitation(0));
}

TEST(SmsFrameEpRFitTest, KeepingTheModelMovesTheExcitationIntoTheResonances)
{
    std::vector<float> f, m;
    for (int k = 1; k <= 13; ++k) {
        f.push_back(300.0f * k);
        m.push_back(-10.0f - 2.0f * k);
    }
    CSmsFrame frame;
    SetSines(frame, f, m);
    SetExcitation(frame, 0, -5.0f, 20.0f, -0.001f);
    SetResonances(frame, 0, {{1000, -3, 100}, {2500, 2, 200}});
    auto total = [&frame](int k) {
        const CResonance& r = *frame.GetEpRRow(0).resonances[k];
        return frame.GetEpRRow(0).excitationGain +
               frame.GetExcitationSlopeCurve(0, static_cast<float>(r.GetFrequency())) + r.GetAmplitudeDb();
    };
    const double before0 = total(0), before1 = total(1);
    frame.FitExcitation(0, kNyquist, 1, 0, 0);
    EXPECT_NEAR(total(0), before0, 1e-3);
    EXPECT_NEAR(total(1), before1, 1e-3);
}

TEST(SmsFrameEpRFitTest, FoldingTheExcitationTwiceAddsItOnce)
{
    CSmsFrame frame;
    SetExcitation(frame, 0, -10.0f, 30.0f, -0.0005f);
    frame.AllocateExcitationResonances(0, 1, 1);
    SetResonances(frame, 0, {{1000, -3, 100}, {3000, 2, 200}});
    const double expected[2] = {-3 - 10 + 30 * (std::exp(-0.0005 * 1000) - 1),
                                2 - 10 + 30 * (std::exp(-0.0005 * 3000) - 1)};
    for (int call = 0; call < 2; ++call) {
        frame.FoldExcitationIntoResonances(0);
        EXPECT_FALSE(frame.HasExcitation(0));
        EXPECT_EQ(frame.GetEpRRow(0).excitationResonanceCount, 0);
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(frame.GetEpRRow(0).resonances[k]->GetAmplitudeDb(), expected[k], 1e-4) << call << " " << k;
    }
}

TEST(SmsFrameEpRFitTest, RebuildingTheShapeResidualAgainGivesWhatAFreshRebuildGives)
{
    // A residual the estimate rebuilt is filled again in place; one that was changed in what the rebuild
    // does not set (file precision, range) is replaced. Either way the result equals a rebuild after the
    // residual was dropped.
    const struct {
        const char* name;
        void (*change)(CEnvelope&);
        bool kept; // the same envelope object refilled (a replaced one may reuse its address)
    } cases[] = {{"as rebuilt", [](CEnvelope&) {}, true},
                 {"other file precision", [](CEnvelope& e) { e.SetFilePrecision(1); }, false},
                 {"other range", [](CEnvelope& e) { e.SetRange(-50.0f, 50.0f); }, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSmsFrame frame;
        MakeVoice(frame);
        frame.EstimateEpRModel(0, kNyquist, 1000.0f);
        frame.GetEpRRow(0).resonances[2]->Set(2700.0, 12.0, 180.0); // the model moves after the rebuild
        c.change(*frame.GetEpRRow(0).shapeResidual);
        CSmsFrame fresh;
        frame.CopyTo(&fresh, CSmsFrame::kComponentBits, 0);
        fresh.Clear(CSmsFrame::ShapeResidual0, 0);
        ASSERT_FALSE(fresh.GetEpRRow(0).shapeResidual);

        const CEnvelope* before = frame.GetEpRRow(0).shapeResidual.get();
        frame.EstimateSpectralShapeResidual(0, kNyquist);
        fresh.EstimateSpectralShapeResidual(0, kNyquist);
        if (c.kept)
            EXPECT_EQ(frame.GetEpRRow(0).shapeResidual.get(), before);
        const CEnvelope& a = *frame.GetEpRRow(0).shapeResidual;
        const CEnvelope& b = *fresh.GetEpRRow(0).shapeResidual;
        EXPECT_EQ(frame.GetFlags(), fresh.GetFlags());
        EXPECT_EQ(a.GetFilePrecision(), b.GetFilePrecision());
        EXPECT_EQ(a.GetRangeMin(), b.GetRangeMin());
        EXPECT_EQ(a.GetRangeMax(), b.GetRangeMax());
        EXPECT_EQ(a.IsUniformlySpaced(), b.IsUniformlySpaced());
        ASSERT_EQ(a.GetCount(), static_cast<int>(kNyquist / 30));
        ASSERT_EQ(a.GetCount(), b.GetCount());
        for (int i = 0; i < a.GetCount(); ++i) {
            double xa = 0, xb = 0;
            float ya = 0, yb = 0;
            a.GetPoint(i, &xa, &ya);
            b.GetPoint(i, &xb, &yb);
            ASSERT_EQ(xa, xb) << i;
            ASSERT_EQ(ya, yb) << i;
        }
    }
}
