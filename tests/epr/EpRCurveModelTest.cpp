/*
 * Builds small synthetic tracks, hands them to CEpRCurveModel and checks both directions of its
 * work: frames read out as curves, values and text, and pointer positions written back into
 * frames. FillRow puts known resonances on row 0, ViewOf maps a span of time onto pixels, and
 * FrameNo fetches single frames so that a test can look at the stored numbers directly. The model
 * works on the test's own track through a raw pointer, so an edit shows at once in the frames.
 * SetAlternative switches the units in which the resonance curves take and give their values.
 */
#include "epr/EpRCurveModel.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "../support/SmallTrack.h"
#include "smsmodel/Resonance.h"

namespace {

// Frame period in seconds: a region of 0.1 s holds 10 frames, one of 1.0 s holds 100.
constexpr double kPeriod = 0.01;

// Every frame of the track gets n resonances at 500, 1500, ... Hz (amplitude -10 k dB) on row 0,
// and, when excitation is set, the excitation gain -20, depth 10, slope -0.0001 and one excitation
// resonance at 300 Hz.
void FillRow(CSmsTrack& track, int n, bool excitation)
{
    for (int r = 0; r < track.GetRegionCount(); ++r)
        for (int k = 0; k < track.GetRegion(r)->GetFrameCount(); ++k) {
            // Allocation has to come first, because the loop below writes through the resonance
            // pointers of the row.
            CSmsFrame* f = track.GetRegion(r)->GetFrame(k);
            f->AllocateResonances(0, n, 1);
            for (int i = 0; i < n; ++i)
                f->GetEpRRow(0).resonances[i]->Set(500.0 + 1000.0 * i, -10.0 * i, 100.0);
            if (excitation) {
                f->AllocateExcitationResonances(0, 1, 1);
                SmsEpRRow& e = f->GetEpRRow(0);
                e.excitationGain = -20.0f;
                e.excitationSlopeDepth = 10.0f;
                e.excitationSlope = -0.0001f;
                e.excitationResonances[0]->Set(300.0, -5.0, 200.0);
            }
        }
}

// Shows the model's whole value range and the time from 0 to duration. The origin (10, 20) is not
// zero, so pointer x values in the tests include it: x = 12 is column 2. A duration of 1.0 over a
// width of 10 gives 0.1 s per pixel.
CEpRCurveModel::View ViewOf(const CEpRCurveModel& model, double duration, int width = 100, int height = 100)
{
    CEpRCurveModel::View v;
    v.left = 10;
    v.top = 20;
    v.width = width;
    v.height = height;
    v.visibleStart = 0.0;
    v.secondsPerPixel = duration / width;
    v.visibleTop = model.Top();
    v.visibleBottom = model.Bottom();
    return v;
}

// k counts from the start of the given region, not from the start of the track.
CSmsFrame* FrameNo(CSmsTrack& track, int region, int k)
{
    return track.GetRegion(region)->GetFrame(k);
}

TEST(EpRCurveModelTest, FastCtrlDragWritesEveryFrameBetweenTheTwoPointerColumnsAndBack)
{
    auto track = testsupport::MakeSmallTrack({1.0}, kPeriod); // 100 frames
    FillRow(*track, 3, false);
    CEpRCurveModel model(CEpRCurveModel::kResonanceFrequency);
    // The unique_ptr keeps ownership, so the track has to outlive the model's use of it.
    model.SetTrack(track.get());
    const auto view = ViewOf(model, 1.0, 10); // 10 frames per pixel
    // A previous column of -1 means that no drag is under way: just one frame is written, although
    // the column covers ten.
    EXPECT_EQ(model.WriteSpan(view, -1, 12, 1, -1, 2000.0), 1);
    // From x = 12 to x = 16 the pointer goes from column 2 to column 6, which is 0.2 s to 0.6 s or
    // frames 20 to 60. A fast drag skips the columns between, so the call has to fill them.
    const int written = model.WriteSpan(view, 12, 16, 1, -1, 2000.0);
    EXPECT_GE(written, 40);
    for (int k = 20; k <= 60; ++k)
        EXPECT_DOUBLE_EQ(FrameNo(*track, 0, k)->GetEpRRow(0).resonances[1]->GetFrequency(), 2000.0) << k;
    // Frame 75 lies in column 7, past the drag, and keeps 500 + 1000 * 1. Resonance 0 was not
    // selected and keeps its 500 Hz even inside the span.
    EXPECT_DOUBLE_EQ(FrameNo(*track, 0, 75)->GetEpRRow(0).resonances[1]->GetFrequency(), 1500.0);
    EXPECT_DOUBLE_EQ(FrameNo(*track, 0, 40)->GetEpRRow(0).resonances[0]->GetFrequency(), 500.0);
    // Back over them.
    model.WriteSpan(view, 16, 13, 1, -1, 2500.0);
    for (int k = 30; k <= 60; ++k)
        EXPECT_DOUBLE_EQ(FrameNo(*track, 0, k)->GetEpRRow(0).resonances[1]->GetFrequency(), 2500.0) << k;
    // Semitone mode writes 440 * 2^(m / 12).
    model.SetAlternative(false);
    // Here m = 12, one octave above 440 Hz, and x = 10 is column 0, so frame 0 gets 880 Hz.
    model.WriteSpan(view, -1, 10, 0, -1, 12.0);
    EXPECT_NEAR(FrameNo(*track, 0, 0)->GetEpRRow(0).resonances[0]->GetFrequency(), 880.0, 1e-9);
}

TEST(EpRCurveModelTest, AbsoluteAmplitudeSubtractsTheExcitationOnlyWhereTheFrameHasOne)
{
    auto track = testsupport::MakeSmallTrack({0.1}, kPeriod);
    FillRow(*track, 2, true);
    CSmsFrame* bare = FrameNo(*track, 0, 5);
    // Frame 5 loses its excitation while frame 4 keeps it, so the same write can be compared on
    // both.
    bare->Clear(CSmsFrame::Excitation0, 0);
    CEpRCurveModel model(CEpRCurveModel::kResonanceAmplitude);
    model.SetTrack(track.get());
    model.SetAlternative(false);
    CSmsFrame* full = FrameNo(*track, 0, 4);
    ASSERT_TRUE(model.Write(full, 1, -1, -30.0));
    // The excitation curve at 1500 Hz, the frequency of resonance 1: -20 + 10 * (exp(-0.15) - 1)
    // is about -21.39 dB. Writing -30 absolute therefore stores about -8.61.
    const double excitation = -20.0 + 10.0 * (std::exp(-0.0001f * 1500.0) - 1.0);
    EXPECT_NEAR(full->GetEpRRow(0).resonances[1]->GetAmplitudeDb(), -30.0 - excitation, 1e-5);
    ASSERT_TRUE(model.Write(bare, 1, -1, -30.0));
    EXPECT_DOUBLE_EQ(bare->GetEpRRow(0).resonances[1]->GetAmplitudeDb(), -30.0);
    // The drawn value is the mouse value again.
    double v = 0.0;
    ASSERT_TRUE(model.ValueOf(*full, CEpRCurveModel::kResonances, 1, &v));
    EXPECT_NEAR(v, -30.0, 1e-5);
    // An excitation resonance, relative mode: the value itself.
    model.SetAlternative(true);
    ASSERT_TRUE(model.Write(full, -1, 0, 7.0));
    EXPECT_DOUBLE_EQ(full->GetEpRRow(0).excitationResonances[0]->GetAmplitudeDb(), 7.0);
    // The frame has no excitation to hold the value, so the write is refused.
    EXPECT_FALSE(model.Write(bare, -1, 0, 7.0));
}

TEST(EpRCurveModelTest, DeleteRemovesTheSelectedResonanceFromExactlyTheRunAroundTheCursor)
{
    auto track = testsupport::MakeSmallTrack({0.1, 0.1, 0.1}, kPeriod);
    FillRow(*track, 5, false);
    // Region 0 frame 6 and region 2 frame 3 hold only 2 resonances: the run lies between them.
    FrameNo(*track, 0, 6)->AllocateResonances(0, 2, 0);
    FrameNo(*track, 2, 3)->AllocateResonances(0, 2, 0);
    CEpRCurveModel model(CEpRCurveModel::kResonanceFrequency);
    model.SetTrack(track.get());
    // The cursor at 0.15 s is in region 1. The run grows both ways, across region borders, until a
    // frame has no index 2: frames 7 to 9 of region 0, all ten of region 1 and frames 0 to 2 of
    // region 2.
    EXPECT_EQ(model.DeleteRun(0.15, 2, -1), 3 + 10 + 3);
    auto count = [&](int r, int k) { return FrameNo(*track, r, k)->GetEpRRow(0).resonanceCount; };
    for (int k = 7; k < 10; ++k)
        EXPECT_EQ(count(0, k), 4);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(count(1, k), 4);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(count(2, k), 4);
    // Frame 5 does have an index 2 but lies beyond the short frame that ends the run, so it stays
    // whole.
    EXPECT_EQ(count(0, 5), 5);
    EXPECT_EQ(count(0, 6), 2);
    EXPECT_EQ(count(2, 3), 2);
    EXPECT_EQ(count(2, 4), 5);
    // The next entry took index 2's place.
    EXPECT_DOUBLE_EQ(FrameNo(*track, 1, 0)->GetEpRRow(0).resonances[2]->GetFrequency(), 3500.0);
    // With neither kind of resonance selected there is nothing to delete.
    EXPECT_EQ(model.DeleteRun(0.15, -1, -1), 0);
}

TEST(EpRCurveModelTest, NearestFindsTheCurveWithinTenPixelsAndPrefersStrictlyCloserExcitation)
{
    auto track = testsupport::MakeSmallTrack({0.1}, kPeriod);
    FillRow(*track, 3, true);
    CEpRCurveModel model(CEpRCurveModel::kResonanceFrequency);
    model.SetTrack(track.get());
    // Ten pixels are 100 Hz here: 1540 is 4 pixels from the resonance at 1500 and is found, 1610
    // is 11 pixels away and is not.
    const double dv = 10.0; // Hz per pixel
    EXPECT_EQ(model.Nearest(0.05, 1540.0, dv).resonance, 1);
    EXPECT_FALSE(model.Nearest(0.05, 1610.0, dv).Found());
    // The excitation resonance at 300 Hz is 2 pixels away, the nearest plain one at 500 Hz is 18.
    // The index of the kind not chosen stays -1.
    const auto near = model.Nearest(0.05, 320.0, dv);
    EXPECT_EQ(near.resonance, -1);
    EXPECT_EQ(near.excitationResonance, 0);
    EXPECT_FALSE(model.Nearest(-1.0, 500.0, dv).Found()); // no frame there
}

TEST(EpRCurveModelTest, NoteNamesAndReadouts)
{
    // Semitones count from A at 440 Hz, so lower notes are negative and must wrap into the octave:
    // 261.63 Hz is -9, which names the same note as 3, a C.
    struct Case {
        double hz;
        const char* name;
    } cases[] = {{440.0, "A"}, {466.16, "A# / Bb"}, {220.0, "A"}, {261.63, "C"}, {55.0, "A"}, {493.88, "B"}};
    for (const Case& c : cases)
        EXPECT_STREQ(CEpRCurveModel::NoteName(CEpRCurveModel::Semitones(c.hz)), c.name) << c.hz;
    auto track = testsupport::MakeSmallTrack({2.0}, kPeriod);
    FillRow(*track, 2, false);
    CEpRCurveModel model(CEpRCurveModel::kResonanceFrequency);
    model.SetTrack(track.get());
    CEpRCurveModel::Near near;
    near.resonance = 1;
    // The position is the time over the track's duration, 0.5 / 2.0 = 0.25.
    EXPECT_EQ(model.Readout(0.5, 440.0, "sec", near, 0.5),
              "0.5000 sec, 0.2500 position,/n0.0000 Semitones, 440.0 Hz, NOTE A/n"
              "Near resonance (A,F,Bw)=(-10.00,1500,100)");
    CEpRCurveModel amplitude(CEpRCurveModel::kResonanceAmplitude);
    // This model has no track and the Near is empty, so the position and the resonance line are
    // both left out.
    EXPECT_EQ(amplitude.Readout(1.0, -3.0, "sec", {}, 0.0), "1.0000 sec, /n-3.0000 dB relative to excitation");
    CEpRCurveModel slope(CEpRCurveModel::kExcitationSlope);
    EXPECT_EQ(slope.Readout(1.0, -0.001, "sec", {}, 0.0), "1.0000 sec, /n-0.0010 slope");
}

TEST(EpRCurveModelTest, PMEditKeepsTheCurveAtSixKilohertzAndTheSlopeNegative)
{
    float slope = 0.0f, depth = 10.0f;
    // The edited value is depth * (exp(slope * 6000) - 1). For -6 with depth 10 the exponential
    // must be 0.4, so the slope is ln(0.4) / 6000 and the depth can stay.
    ASSERT_TRUE(CEpRCurveModel::SetPM(-6.0, &slope, &depth));
    EXPECT_FLOAT_EQ(slope, static_cast<float>(-0.00015271512197902583));
    EXPECT_FLOAT_EQ(depth, 10.0f);
    slope = 0.0f;
    depth = 10.0f;
    // A depth of 10 cannot reach below -10, so the depth has to grow too: with the exponential at
    // 1e-7 it becomes 20 / (1 - 1e-7), just over 20.
    ASSERT_TRUE(CEpRCurveModel::SetPM(-20.0, &slope, &depth));
    EXPECT_FLOAT_EQ(slope, static_cast<float>(-0.00268634927515972));
    EXPECT_FLOAT_EQ(depth, 20.000002f);
    EXPECT_NEAR(CEpRCurveModel::PMOf(slope, depth), -20.0, 1e-3);
    // Zero, positive and barely negative targets would give a slope of zero or above, or one close
    // to it; the slope must still come out negative.
    for (double v : {0.0, 3.0, 50.0, -1e-6}) {
        slope = -0.001f;
        depth = 10.0f;
        ASSERT_TRUE(CEpRCurveModel::SetPM(v, &slope, &depth));
        EXPECT_LT(slope, 0.0f) << v;
    }
    slope = -0.001f;
    depth = 10.0f;
    // This call leaves depth at 0, and the refusal checked below relies on that.
    CEpRCurveModel::SetPM(0.0, &slope, &depth);
    EXPECT_NEAR(slope, -1e-5, 1e-9);
    EXPECT_EQ(depth, 0.0f);
    // A depth of 0 leaves the excitation alone.
    slope = -0.001f;
    EXPECT_FALSE(CEpRCurveModel::SetPM(-6.0, &slope, &depth));
    EXPECT_EQ(slope, -0.001f);
}

TEST(EpRCurveModelTest, ExcitationAndFeatureWritesTouchOnlyWhatTheFrameCanHold)
{
    auto track = testsupport::MakeSmallTrack({0.1}, kPeriod);
    FillRow(*track, 1, true);
    FrameNo(*track, 0, 3)->Clear(CSmsFrame::Excitation0, 0);
    CEpRCurveModel gain(CEpRCurveModel::kExcitationGain);
    gain.SetTrack(track.get());
    // One frame per column: x = 10 to 19 covers all ten frames.
    const auto view = ViewOf(gain, 0.1, 10);
    gain.WriteSpan(view, 10, 19, -1, -1, -42.0);
    for (int k = 0; k < 10; ++k) {
        const CSmsFrame* f = FrameNo(*track, 0, k);
        // The drag passed over frame 3 without giving it an excitation.
        if (k == 3)
            EXPECT_FALSE(f->HasExcitation(0));
        else
            EXPECT_FLOAT_EQ(f->GetEpRRow(0).excitationGain, -42.0f) << k;
    }
    CEpRCurveModel hoarse(CEpRCurveModel::kHoarseness);
    hoarse.SetTrack(track.get());
    CSmsFrame* f = FrameNo(*track, 0, 2);
    ASSERT_EQ(f->GetFeatures(), nullptr);
    // The write creates the missing feature record and limits the value to 0 .. 1, so 1.7 is
    // stored as 1 and, below, -0.3 as 0.
    ASSERT_TRUE(hoarse.Write(f, -1, -1, 1.7));
    ASSERT_NE(f->GetFeatures(), nullptr);
    EXPECT_EQ(f->GetFeatures()->mask, 0x40000);
    EXPECT_FLOAT_EQ(f->GetFeatures()->value[136], 1.0f);
    hoarse.Write(f, -1, -1, -0.3);
    EXPECT_FLOAT_EQ(f->GetFeatures()->value[136], 0.0f);
    // The breathiness curve shows a record made for the hoarseness, at 0.
    CEpRCurveModel breath(CEpRCurveModel::kBreathiness);
    // Starts at 1 so that a ValueOf that left it untouched would fail the check for 0.
    double v = 1.0;
    ASSERT_TRUE(breath.ValueOf(*f, CEpRCurveModel::kFrameValue, 0, &v));
    EXPECT_EQ(v, 0.0);
    // The slope range; a value below it is drawn on the bottom row.
    CEpRCurveModel slope(CEpRCurveModel::kExcitationSlope);
    EXPECT_EQ(slope.Top(), 0.0005);
    EXPECT_EQ(slope.Bottom(), -0.005);
    const auto sv = ViewOf(slope, 0.1);
    // Rows run from top to top + height - 1, here 20 to 119.
    EXPECT_EQ(sv.YOf(-0.5), sv.top + sv.height - 1);
    EXPECT_EQ(sv.YOf(0.0005), sv.top);
}

TEST(EpRCurveModelTest, CurvesStartAtTheSecondRegionJoinedToASingleFrameFirstRegion)
{
    auto track = testsupport::MakeSmallTrack({kPeriod, 0.05}, kPeriod); // region 0 holds one frame
    FillRow(*track, 2, false);
    CEpRCurveModel model(CEpRCurveModel::kResonanceFrequency);
    model.SetTrack(track.get());
    // About 1 ms per pixel, so frames lie some 10 pixels apart and each can have its own point.
    const auto view = ViewOf(model, track->GetDuration(), 60);
    const auto curves = model.Curves(view, 1, -1);
    ASSERT_EQ(curves.size(), 2u);
    for (const auto& c : curves) {
        // The first point comes from the only frame of region 0, the second from the start of
        // region 1.
        EXPECT_EQ(c.points.front().x, view.XOf(0.0));
        EXPECT_EQ(c.points[1].x, view.XOf(track->GetRegionStart(1)));
        EXPECT_EQ(c.selected, c.index == 1);
    }
    // Empty track: nothing.
    CSmsTrack empty;
    model.SetTrack(&empty);
    EXPECT_TRUE(model.Curves(view, -1, -1).empty());
}

TEST(EpRCurveModelTest, ManyFramesPerColumnCollapseToTheSamePixels)
{
    auto track = testsupport::MakeSmallTrack({1.0}, 0.001); // 1000 frames over 50 columns
    FillRow(*track, 1, false);
    // The sine repeats about every 17 frames and a column holds about 20, so the extremes mostly
    // fall inside a column, where keeping just its first and last frame would lose them.
    for (int k = 0; k < 1000; ++k)
        FrameNo(*track, 0, k)->GetEpRRow(0).resonances[0]->Set(1000.0 + 500.0 * std::sin(k * 0.37), 0.0, 100.0);
    CEpRCurveModel model(CEpRCurveModel::kResonanceFrequency);
    model.SetTrack(track.get());
    const auto view = ViewOf(model, 1.0, 50);
    const auto curves = model.Curves(view, -1, -1);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_LE(curves[0].points.size(), 4u * 51u);
    // Per column the extremes of the frames' rows are kept.
    for (int column = 0; column < 50; ++column) {
        // Starting values beyond any row: lo and hi collect the rows of the frames, klo and khi
        // those of the drawn points.
        int lo = 1 << 30, hi = -(1 << 30), klo = 1 << 30, khi = -(1 << 30);
        for (int k = 0; k < 1000; ++k) {
            // Uses the view's own mapping, so a frame on a column border is counted in the column
            // where the view puts it.
            const int x = view.XOf(k * 0.001);
            if (x != view.left + column)
                continue;
            const int y = view.YOf(FrameNo(*track, 0, k)->GetEpRRow(0).resonances[0]->GetFrequency());
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        for (const auto& p : curves[0].points)
            if (p.x == view.left + column) {
                klo = std::min(klo, p.y);
                khi = std::max(khi, p.y);
            }
        // False when no frame fell into the column, which then has nothing to compare.
        if (lo <= hi) {
            EXPECT_EQ(klo, lo) << column;
            EXPECT_EQ(khi, hi) << column;
        }
    }
}

} // namespace

TEST(EpRCurveModelTest, AZoomedViewDrawsTheVisibleFramesJoinedToOneFrameOnEachSide)
{
    auto track = testsupport::MakeSmallTrack({1.0}, 0.001); // frames every 1 ms
    FillRow(*track, 1, false);
    for (int k = 0; k < 1000; ++k)
        FrameNo(*track, 0, k)->GetEpRRow(0).resonances[0]->Set(1000.0 + k, 0.0, 100.0);
    CEpRCurveModel model(CEpRCurveModel::kResonanceFrequency);
    model.SetTrack(track.get());
    // Half a millisecond per pixel, so neighbouring frames are 2 pixels apart and none share a
    // column.
    auto view = ViewOf(model, 0.05, 100); // 50 frames over 100 columns
    view.visibleStart = 0.4005;           // between frames 400 and 401
    const auto curves = model.Curves(view, -1, -1);
    ASSERT_EQ(curves.size(), 1u);
    const auto& points = curves[0].points;
    // Frames 400 .. 451: the one before the view, the visible ones and the one after.
    ASSERT_EQ(points.size(), 52u);
    EXPECT_EQ(points.front().x, view.XOf(0.400));
    // The outer points lie outside the view, so the line runs right up to both edges instead of
    // stopping at the first and last visible frame.
    EXPECT_LT(points.front().x, view.left);
    EXPECT_EQ(points.back().x, view.XOf(0.451));
    EXPECT_GE(points.back().x, view.left + view.width);
}
