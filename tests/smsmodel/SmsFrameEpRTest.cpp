/*
 * Checks how a CSmsFrame turns one row of excitation and resonances into levels and phases over
 * frequency, and how it fits resonances to a given shape. The tests mostly follow the path of the
 * data: the row is flattened into a merged list of pointers, a frequency table picks the two
 * entries that enclose a frequency, and EvaluateEpRModel walks that table with a cursor kept by
 * the caller. EpRModelSweep is compared with that path point by point. The list points into the
 * frame, so the frame must outlive it, and points must come in rising order because the cursor
 * moves only forwards.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "core/Envelope.h"
#include "core/Phase.h"

namespace {

using testframes::SetExcitation;
using testframes::SetResonances;


// Band i ends at the centre of the next resonance or, for the last band, at the given upper limit.
// Below 1500 Hz the pair is 0 and 1; from there to 2500 Hz, and also past it, the pair is 1 and 2,
// since no resonance follows.
TEST(SmsFrameEpRTest, FrequencyTableNamesTheResonancesAroundEachBand)
{
    CSmsFrame frame;
    SetResonances(frame, 0, {{500, -20, 200}, {1500, -20, 200}, {2500, -20, 200}});
    std::vector<CResonance*> list;
    frame.GetMergedResonanceList(&list, 0, -1, -1, nullptr, nullptr);
    ASSERT_EQ(list.size(), 3u);
    ResonanceFrequencyTable table;
    CSmsFrame::BuildResonanceFrequencyTable(list.data(), 3, 22050.0f, &table);
    EXPECT_EQ(table.frequencies, (std::vector<float>{1500.0f, 2500.0f, 22050.0f}));
    EXPECT_EQ(table.lower, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(table.upper, (std::vector<int>{1, 2, 2}));

    // The same table is filled again, so its three old entries must go. A lone resonance has no
    // upper neighbour; the table marks that with -1, which is not a list index.
    CSmsFrame::BuildResonanceFrequencyTable(list.data(), 1, 8000.0f, &table);
    EXPECT_EQ(table.frequencies, (std::vector<float>{8000.0f}));
    EXPECT_EQ(table.lower, (std::vector<int>{0}));
    EXPECT_EQ(table.upper, (std::vector<int>{-1}));
}

TEST(SmsFrameEpRTest, MergedListPutsTheExcitationFirstAndLeavesOutSkips)
{
    CSmsFrame frame;
    frame.AllocateExcitationResonances(0, 1, 1);
    SetResonances(frame, 0, {{500, -20, 200}, {1500, -20, 200}, {2500, -20, 200}, {3500, -20, 200}});
    const SmsEpRRow& row = frame.GetEpRRow(0);
    std::vector<CResonance*> list;
    int excitationIndex = 0;
    int resonanceIndex = 3;
    // The two index arguments go in as indices within the row and come out as positions in the
    // merged list. Resonance 3 gains one place from the excitation resonance in front and loses
    // one to the skipped resonance 2, so it comes out as 3 again.
    frame.GetMergedResonanceList(&list, 0, -1, 2, &excitationIndex, &resonanceIndex);
    EXPECT_EQ(list, (std::vector<CResonance*>{row.excitationResonances[0].get(), row.resonances[0].get(),
                                              row.resonances[1].get(), row.resonances[3].get()}));
    EXPECT_EQ(excitationIndex, 0);
    EXPECT_EQ(resonanceIndex, 3);

    resonanceIndex = 2; // the skipped one
    // Leaving out excitation resonance 0 as well keeps resonances 0, 1 and 3. The size of 3 also
    // shows that the list is rebuilt, not appended to.
    frame.GetMergedResonanceList(&list, 0, 0, 2, nullptr, &resonanceIndex);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(resonanceIndex, -1);
}

TEST(SmsFrameEpRTest, SplitFrequencyLiesBetweenTheResonancesAround15000Hz)
{
    // The split is halfway between the last centre below 15000 Hz and the first above it: (12000 +
    // 16000) / 2 = 14000. Where one side has no resonance, 15000 Hz itself is used.
    const std::pair<std::vector<double>, float> cases[] = {
        {{3000, 12000, 16000}, 14000.0f}, {{3000, 12000}, 15000.0f}, {{16000}, 15000.0f}};
    for (const auto& [centres, expected] : cases) {
        CSmsFrame frame;
        std::vector<testframes::ResonanceValues> values;
        for (double c : centres)
            values.push_back({c, -20, 200});
        SetResonances(frame, 0, values);
        float split = 0.0f;
        EXPECT_EQ(frame.GetHighBandSplitFrequency(&split, 0), 0);
        EXPECT_EQ(split, expected);
    }
}

TEST(SmsFrameEpRTest, LevelIsExcitationPlusTheLouderEnclosingResonance)
{
    CSmsFrame frame;
    SetExcitation(frame, 0, -10.0f, 5.0f, -0.001f);
    SetResonances(frame, 0, {{800, -5, 150}, {2400, -12, 300}});
    EpRModelSweep sweep(frame, 0, 22050.0f);
    const SmsEpRRow& row = frame.GetEpRRow(0);
    for (float f : {100.0f, 900.0f, 1700.0f, 2400.0f, 6000.0f}) {
        // The curve equals the gain at 0 Hz and sinks towards -15 dB as f grows. At 100 Hz it is
        // -10 + 5 * (exp(-0.1) - 1), about -10.48 dB.
        const double excitation = -10.0 + 5.0 * (std::exp(-0.001f * f) - 1.0);
        const double resonance = std::max(row.resonances[0]->GetResponseDb(f), row.resonances[1]->GetResponseDb(f));
        EXPECT_NEAR(sweep.LevelAt(f, nullptr), excitation + resonance, 1e-4) << f;
    }
}

TEST(SmsFrameEpRTest, LevelsOfManyPointsAreTheLevelsAndPhasesOfEachPoint)
{
    // Rising points, repeated ones, points on and between centres and past the last resonance.
    std::vector<float> points;
    for (int i = 0; i < 700; ++i)
        points.push_back(static_cast<float>(30.0 * i));
    // Adds a second 1200 Hz and, as 30 * 50 is already there, a second 1500 Hz, which makes 702
    // points. The sort then moves the inserted 1500 to its place, since a sweep needs rising
    // points.
    points.insert(points.begin() + 40, points[40]);
    points.insert(points.begin() + 41, 1500.0f);
    std::sort(points.begin(), points.end());
    struct Case {
        const char* name;
        std::vector<testframes::ResonanceValues> resonances;
        bool excitation;
        bool excitationResonance;
        bool residual;
    };
    const Case cases[] = {
        {"excitation and resonances", {{500, -20, 80}, {1500, -8, 300}, {2500, -30, 1500}, {9000, -40, 20}},
         true, true, false},
        {"one resonance", {{1500, -10, 200}}, false, false, false},
        {"silent resonance", {{1000, -FLT_MAX, 200}, {3000, -20, 200}}, true, false, false},
        {"shape residual", {{700, -15, 120}, {4000, -25, 400}}, true, false, true},
        {"excitation alone", {}, true, false, false},
    };
    for (const Case& c : cases) {
        // Two frames of one slope and different gains: the second reads what the first computed.
        for (float gain : {-10.0f, -4.0f}) {
            CSmsFrame frame;
            if (c.excitation)
                SetExcitation(frame, 0, gain, 30.0f, -0.0007f);
            if (c.excitationResonance) {
                frame.AllocateExcitationResonances(0, 1, 1);
                frame.GetEpRRow(0).excitationResonances[0]->Set(200.0, -5.0, 120.0);
            }
            if (!c.resonances.empty())
                SetResonances(frame, 0, c.resonances);
            if (c.residual) {
                frame.AllocateSpectralShapeResidual(0, 1);
                CEnvelope* residual = frame.GetEpRRow(0).shapeResidual.get();
                residual->AddPoint(0.0, 3.0f);
                residual->AddPoint(0.3, -7.0f);
                residual->AddPoint(1.0, 1.0f);
            }
            // Two sweeps over one frame, because a sweep carries its own cursor. With a shared one
            // the batch would leave the cursor at the top of the band, and the single points would
            // then be read from the wrong pair.
            EpRModelSweep one(frame, 0, 22050.0f), many(frame, 0, 22050.0f);
            // Two runs: the cursor carries from the first to the second.
            const int half = static_cast<int>(points.size()) / 3;
            std::vector<float> levels(points.size());
            many.LevelsAt(points.data(), half, levels.data());
            many.LevelsAt(points.data() + half, static_cast<int>(points.size()) - half, levels.data() + half);
            // Each point also as the frame evaluates its model on its own list and table, phase included.
            std::vector<CResonance*> list;
            // Goes in as resonance 0 of the row and comes out as its list position, which is 1
            // when an excitation resonance precedes it. For an empty list the call below passes -1
            // instead.
            int first = 0;
            frame.GetMergedResonanceList(&list, 0, -1, -1, nullptr, &first);
            ResonanceFrequencyTable table;
            CSmsFrame::BuildResonanceFrequencyTable(list.data(), static_cast<int>(list.size()), 22050.0f, &table);
            float split = 0.0f;
            frame.GetHighBandSplitFrequency(&split, 0);
            int cursor = 0;
            for (size_t i = 0; i < points.size(); ++i) {
                float phase = -1.0f, expectedLevel = 0.0f, expectedPhase = -2.0f;
                const float level = one.LevelAt(points[i], &phase);
                frame.EvaluateEpRModel(list.data(), static_cast<int>(list.size()), list.empty() ? -1 : first, &table,
                                       &cursor, points[i], 22050.0f, &expectedLevel, &expectedPhase, 0, &split,
                                       nullptr);
                // The comparisons are exact, so the batch, the single call and the frame's own
                // evaluation must agree to the last bit. Reordering the float arithmetic in just
                // one of them can fail here.
                ASSERT_EQ(levels[i], level) << c.name << " at " << points[i] << " Hz";
                ASSERT_EQ(level, expectedLevel) << c.name << " at " << points[i] << " Hz";
                ASSERT_EQ(phase, expectedPhase) << c.name << " at " << points[i] << " Hz";
            }
        }
    }
}

TEST(SmsFrameEpRTest, PhaseTurnsByEachResonanceBelow)
{
    struct Case {
        double centre;
        float f;
        double phase;
    };
    // The cases fit a base phase that reaches 1.2 pi at 400 Hz (0.00075 * 400 + 0.9) and stays
    // there, less the turn of the resonance: 1.2 - 0.8 = 0.4 pi well above the centre and 1.2 -
    // 0.4 = 0.8 pi on it.
    const Case cases[] = {
        {2000.0, 300.0f, 1.125 * kPi},  // below 400 Hz: (0.00075 f + 0.9) pi, the resonance far above
        {800.0, 1400.0f, 0.4 * kPi},    // 600 Hz above a resonance of width 200: a whole turn of 0.8 pi
        {800.0, 800.0f, 0.8 * kPi},     // at the centre: half of it
        {15100.0, 16000.0f, 1.2 * kPi}, // at or above the split frequency: the default
    };
    for (const Case& c : cases) {
        CSmsFrame frame;
        SetResonances(frame, 0, {{c.centre, -20, 200}});
        std::vector<CResonance*> list;
        frame.GetMergedResonanceList(&list, 0, -1, -1, nullptr, nullptr);
        ResonanceFrequencyTable table;
        CSmsFrame::BuildResonanceFrequencyTable(list.data(), 1, 22050.0f, &table);
        int cursor = 0;
        float level = 0.0f, phase = -1.0f;
        const float split = 15000.0f;
        frame.EvaluateEpRModel(list.data(), 1, 0, &table, &cursor, c.f, 22050.0f, &level, &phase, 0, &split, nullptr);
        EXPECT_NEAR(phase, c.phase, 1e-6) << c.f;
    }
}

TEST(SmsFrameEpRTest, SweepCursorNeverGoesBack)
{
    CSmsFrame frame;
    SetResonances(frame, 0, {{500, -20, 200}, {1500, -20, 200}, {2500, -20, 200}});
    std::vector<CResonance*> list;
    frame.GetMergedResonanceList(&list, 0, -1, -1, nullptr, nullptr);
    ResonanceFrequencyTable table;
    CSmsFrame::BuildResonanceFrequencyTable(list.data(), 3, 22050.0f, &table);
    int cursor = 0;
    float level;
    frame.EvaluateEpRModel(list.data(), 3, 0, &table, &cursor, 3000.0f, 22050.0f, &level, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(cursor, 2);
    // 500 Hz belongs to band 0, yet the cursor stays at 2. A caller that returns to a lower
    // frequency must reset the cursor itself.
    frame.EvaluateEpRModel(list.data(), 3, 0, &table, &cursor, 500.0f, 22050.0f, &level, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(cursor, 2);
    // Read from the pair 1, 2 of the cursor, not from the resonance at 500 Hz.
    EXPECT_DOUBLE_EQ(level, static_cast<float>(list[1]->GetResponseDb(500.0)));
}

TEST(SmsFrameEpRTest, ShapeResidualAddsToTheLevel)
{
    CSmsFrame frame;
    // Slope 0 makes the excitation a flat -10 dB and the row has no resonances, so any difference
    // from -10 comes from the residual. At 5000 / 20000 = 0.25 the line from 0 to 10 gives 2.5 dB.
    SetExcitation(frame, 0, -10.0f, 0.0f, 0.0f);
    frame.AllocateSpectralShapeResidual(0, 1);
    CEnvelope* residual = frame.GetEpRRow(0).shapeResidual.get();
    residual->AddPoint(0.0, 0.0f);
    residual->AddPoint(1.0, 10.0f);
    EpRModelSweep sweep(frame, 0, 20000.0f);
    EXPECT_NEAR(sweep.LevelAt(5000.0f, nullptr), -10.0f + 2.5f, 1e-5);
    CEnvelope half(0);
    half.AddPoint(1.0, 0.5f);
    EXPECT_NEAR(sweep.LevelAt(5000.0f, nullptr, &half), -10.0f + 1.25f, 1e-5); // read at warp(0.25) = 0.125
}

TEST(SmsFrameEpRTest, SubtractingResonancesLeavesSilentPointsAlone)
{
    CSmsFrame frame;
    SetResonances(frame, 0, {{1000, -10, 100}});
    CEnvelope envelope(0);
    envelope.AddPoint(1000.0 / 22050, 0.0f);
    envelope.AddPoint(1100.0 / 22050, 0.0f);
    envelope.AddPoint(0.5, -30.0f); // 10 kHz away: the resonance is silent there
    frame.SubtractResonances(0, &envelope, 22050.0f, -1, -1);
    const CResonance& r = *frame.GetEpRRow(0).resonances[0];
    // The envelope starts at 0 dB, so what remains is the response with its sign turned. The three
    // added points are read at indices 1 to 3, not from 0.
    EXPECT_NEAR(envelope.GetValueAt(1), -r.GetResponseDb(1000.0), 1e-4);
    EXPECT_NEAR(envelope.GetValueAt(2), -r.GetResponseDb(1100.0), 1e-4);
    EXPECT_EQ(envelope.GetValueAt(3), -30.0f);
}

// A shape of points every 1/20 of the band with a parabola peaking between points 7 and 8.
void MakeParabolaShape(CSmsFrame& frame)
{
    frame.AllocateScalars(CSmsFrame::SpectralShape, 0);
    CEnvelope* shape = frame.GetSpectralShape();
    for (int i = 0; i <= 20; ++i)
        shape->AddPoint(i / 20.0, static_cast<float>(-(i - 7.3) * (i - 7.3)));
}

TEST(SmsFrameEpRTest, ShapePeakIsRefinedByAParabola)
{
    CSmsFrame frame;
    MakeParabolaShape(frame);
    ShapePeakSearch search;
    search.envelope = frame.GetSpectralShape();
    search.nyquist = 20000.0f;
    search.lowFrequency = 3000.0;
    search.highFrequency = 12000.0;
    frame.FindShapePeak(&search);
    EXPECT_EQ(search.lowIndex, 3);
    EXPECT_EQ(search.highIndex, 12);
    // Points 6, 7 and 8 hold -1.69, -0.09 and -0.49. The parabola through them peaks 0.5 * (-1.69
    // + 0.49) / (-1.69 + 0.18 - 0.49) = 0.3 of a step above point 7, hence 7300 Hz and level 0,
    // while centreValue keeps the value of point 7 itself.
    EXPECT_EQ(search.peakIndex, 7);
    EXPECT_NEAR(search.frequency, 7300.0, 1e-3);
    EXPECT_NEAR(search.level, 0.0, 1e-4);
    EXPECT_NEAR(search.centreValue, -0.09, 1e-5);
    EXPECT_EQ(search.above, 0);
}

TEST(SmsFrameEpRTest, ShapeWithoutATrueMaximumKeepsTheRisingPoint)
{
    CSmsFrame frame;
    frame.AllocateScalars(CSmsFrame::SpectralShape, 0);
    CEnvelope* shape = frame.GetSpectralShape();
    // A ramp has no point higher than both its neighbours, so there is no parabola to fit. The
    // middle of points 3 to 12 is 7.5, and of the two points equally near it the lower one is
    // taken.
    for (int i = 0; i <= 20; ++i)
        shape->AddPoint(i / 20.0, static_cast<float>(i));
    ShapePeakSearch search;
    search.envelope = shape;
    search.nyquist = 20000.0f;
    search.lowFrequency = 3000.0;
    search.highFrequency = 12000.0;
    frame.FindShapePeak(&search);
    // The rising point nearest the middle of the band, at its own position and level.
    EXPECT_EQ(search.peakIndex, 7);
    EXPECT_NEAR(search.frequency, 7000.0, 1e-6);
    EXPECT_EQ(search.level, 7.0);
    EXPECT_EQ(search.above, 0);
}

// A shape that is the response of one resonance; the frame's level weights every point alike.
void MakeResonanceShape(CSmsFrame& frame, CEnvelope* shape, double amplitude, double bandwidth)
{
    CResonance r;
    r.Set(5000.0, amplitude, bandwidth);
    shape->ConfigureForKind(0);
    // Points lie 250 Hz apart in a band of 10000 Hz, so point 20 falls exactly on the centre. The
    // fits must be given the same 10000 Hz, or they would read the shape at other frequencies.
    for (int i = 1; i < 40; ++i)
        shape->AddPoint(i / 40.0, static_cast<float>(r.GetResponseDb(i * 10000.0 / 40)));
    frame.SetLevel(0.0f);
}

TEST(SmsFrameEpRTest, FitsSearchTheirCandidateGrids)
{
    // The amplitude fit tries -40 + i * 40 / 8 for i from 0 to 7, so its upper limit is not a
    // candidate. The bandwidth step is 700 / 70 = 10, which makes 300 candidate 20, and the centre
    // step is 5000 / 20 = 250, which makes 5000 candidate 10, counting from 0.
    CSmsFrame frame;
    CEnvelope shape;
    MakeResonanceShape(frame, &shape, -15.0, 300.0);
    // Amplitudes -40, -35, ..., -5: the true one is a candidate.
    EXPECT_DOUBLE_EQ(frame.FitResonanceAmplitude(&shape, 15, 26, 5000.0, 300.0, -40.0, 0.0, 8, 10000.0f), -15.0);
    // A louder truth than any candidate gives the last candidate, -5 (never `to` itself).
    CEnvelope loud;
    MakeResonanceShape(frame, &loud, 10.0, 300.0);
    EXPECT_DOUBLE_EQ(frame.FitResonanceAmplitude(&loud, 15, 26, 5000.0, 300.0, -40.0, 0.0, 8, 10000.0f), -5.0);
    // Bandwidths 100, 110, ..., 790.
    EXPECT_NEAR(frame.FitResonanceBandwidth(&shape, 15, 26, 5000.0, -15.0, 100.0, 800.0, 70, 10000.0f), 300.0, 1e-9);
    // Centres over the points 10 .. 30 (2500 .. 7500 Hz) in steps of 250 Hz.
    EXPECT_NEAR(frame.FitResonanceFrequency(&shape, 10, 30, -15.0, 300.0, 20, 10000.0f), 5000.0, 1e-9);
}

} // namespace

// Row 0 holds two plain resonances and row 1 one excitation resonance. An index is valid from 0 to
// count - 1 in the list of its own kind, so index 2 in row 0 and index 1 in row 1 are refused, and
// index 0 in row 1 counts for the excitation alone.
TEST(SmsFrameEpRTest, HasResonanceNeedsTheRowsListAndAnIndexInside)
{
    CSmsFrame frame;
    SetResonances(frame, 0, {{500, -20, 200}, {1500, -20, 200}});
    frame.AllocateExcitationResonances(1, 1, 1);
    struct Case {
        int row, index, resonance, excitation;
    } cases[] = {{0, -1, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 0}, {0, 2, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(frame.HasResonance(static_cast<char>(c.row), c.index), c.resonance) << c.row << " " << c.index;
        EXPECT_EQ(frame.HasExcitationResonance(static_cast<char>(c.row), c.index), c.excitation)
            << c.row << " " << c.index;
    }
    frame.Clear(CSmsFrame::Resonances0, 1);
    EXPECT_EQ(frame.HasResonance(0, 0), 0);
}
