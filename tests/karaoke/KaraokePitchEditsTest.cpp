// The karaoke pitch window's computations without the window: smoothing, vibrato flattening (against
// a numpy version of the same steps), the line fit (against numpy.polyfit), the pitch distance, the
// pitch range and the boundary drags of notes and regions with their refusals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokePitchEdits.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/ExpressionTrack.h"
#include "support/Peers.h"

namespace {

constexpr double T = 256.0 / 44100.0;
using E = KaraokePitchEdits;

// A track of one region whose frames store the pitch in Hz (0: a pitch value of 0 Hz; negative:
// no pitch value at all) with three harmonic sinusoids.
std::unique_ptr<CSmsTrack> HzTrack(const std::vector<float>& hz)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(T);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(T);
    for (std::size_t k = 0; k < hz.size(); ++k) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(k * T);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::kSineBits | (hz[k] >= 0.0f ? CSmsFrame::Pitch : 0u);
        request.sineCount = 3;
        frame->Allocate(request);
        frame->SetStoredPitch(std::max(hz[k], 0.0f));
        for (int i = 0; i < 3; ++i) {
            frame->GetFrequencies()[i] = std::max(hz[k], 0.0f) * (i + 1);
            frame->GetMagnitudes()[i] = -10.0f - 6.0f * i;
        }
        region->AddFrameLarge(std::move(frame));
    }
    region->SetDuration(hz.size() * T);
    track->AddRegion(std::move(region), -1);
    return track;
}

std::unique_ptr<CSmsTrack> CentsTrack(const std::vector<float>& cents)
{
    return testsupport::MakeExpressionTrack(static_cast<int>(cents.size()), T,
                                            [&](int k, testsupport::ExpressionFrame* f) { f->cents = cents[k]; });
}

const CSmsFrame& FrameOf(const CSmsTrack& track, int k)
{
    return *track.GetRegion(0)->GetFrame(k);
}

} // namespace

TEST(KaraokePitchEdits, SmoothingRemovesASpikeAndSpreadsAQuarterOfItToTwoFramesEachSide)
{
    std::vector<float> cents(20, 300.0f);
    cents[10] = 700.0f;
    auto track = CentsTrack(cents);
    E::SmoothPitch(track.get());
    for (int k = 0; k < 20; ++k) {
        const float expected = (k >= 8 && k <= 12 && k != 10) ? 400.0f : 300.0f;
        EXPECT_FLOAT_EQ(FrameOf(*track, k).GetStoredPitch(), expected) << k;
    }
    // A constant pitch stays.
    auto flat = CentsTrack(std::vector<float>(12, -250.0f));
    E::SmoothPitch(flat.get());
    for (int k = 0; k < 12; ++k)
        EXPECT_FLOAT_EQ(FrameOf(*flat, k).GetStoredPitch(), -250.0f);
}

TEST(KaraokePitchEdits, SmoothingLeavesFramesWithoutPitchValueOutAndWritesHzBackAsHz)
{
    // Frame 3 has no pitch value: it is neither 440 Hz to its neighbours nor changed itself.
    auto track = HzTrack({220, 220, 220, -1, 220, 220, 220});
    E::SmoothPitch(track.get());
    for (int k = 0; k < 7; ++k) {
        const CSmsFrame& f = FrameOf(*track, k);
        EXPECT_FALSE(f.GetFlags() & CSmsFrame::PitchInCents);
        EXPECT_NEAR(f.GetStoredPitch(), k == 3 ? 0.0f : 220.0f, 0.01f) << k;
    }
    EXPECT_FALSE(FrameOf(*track, 3).GetFlags() & CSmsFrame::Pitch);
}

TEST(KaraokePitchEdits, FitLineMatchesNumpyPolyfitAndLeavesOut10000Points)
{
    const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6};
    const std::vector<double> y = {1.5, 2.0, 4.1, 4.9, 7.2, 8.0, 9.7};
    double intercept = 0.0, slope = 0.0;
    E::FitLine(7, x.data(), y.data(), &intercept, &slope);
    REQUIRE_NUMPY();
    const std::vector<double> fit =
        testsupport::runNumpy("import sys, numpy as np\nv = np.array(sys.stdin.read().split(), float)\n"
                              "print(*np.polyfit(v[:7], v[7:], 1))\n",
                              testsupport::formatNumbers({0, 1, 2, 3, 4, 5, 6, 1.5, 2.0, 4.1, 4.9, 7.2, 8.0, 9.7}));
    ASSERT_EQ(fit.size(), 2u);
    EXPECT_NEAR(slope, fit[0], 1e-9);
    EXPECT_NEAR(intercept, fit[1], 1e-9);
    // A 10000.0 point adds nothing to the sums, while the means still divide by the full count.
    std::vector<double> y2 = y;
    y2[6] = 10000.0;
    E::FitLine(7, x.data(), y2.data(), &intercept, &slope);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < 6; ++i)
        sx += x[i], sy += y[i];
    for (int i = 0; i < 6; ++i)
        sxx += (x[i] - sx / 7) * (x[i] - sx / 7), sxy += (x[i] - sx / 7) * y[i];
    EXPECT_NEAR(slope, sxy / sxx, 1e-12);
    EXPECT_NEAR(intercept, (sy - sx * slope) / 7, 1e-12);
}

TEST(KaraokePitchEdits, VibratoFlatteningAgreesWithNumpyAndLeavesSteadyAndShortRunsAlone)
{
    // A 6 Hz vibrato of +-50 cents around 300 Hz over 120 frames, stored in Hz.
    std::vector<float> hz(120);
    for (int k = 0; k < 120; ++k)
        hz[k] = static_cast<float>(300.0 * std::exp2(50.0 * std::sin(2 * M_PI * 6.0 * k * T) / 1200.0));
    auto track = HzTrack(hz);
    E::FlattenVibratos(track.get());
    std::vector<double> ours;
    double before = 0.0, after = 0.0;
    for (int k = 0; k < 120; ++k) {
        ours.push_back(FrameOf(*track, k).GetStoredPitch());
        if (k >= 60) {
            before += std::fabs(hz[k] - 300.0);
            after += std::fabs(ours.back() - 300.0);
        }
    }
    EXPECT_LT(after, 0.5 * before); // flattened toward the centre

    // Steady and short runs: unchanged.
    auto steady = HzTrack(std::vector<float>(60, 220.0f));
    E::FlattenVibratos(steady.get());
    for (int k = 0; k < 60; ++k)
        EXPECT_NEAR(FrameOf(*steady, k).GetStoredPitch(), 220.0f, 1e-3f);
    auto shortRuns = HzTrack({200, 230, 210, 240, 205, 0, 260, 250, 270, 255, 265, 0});
    E::FlattenVibratos(shortRuns.get());
    const float expected[] = {200, 230, 210, 240, 205, 0, 260, 250, 270, 255, 265, 0};
    for (int k = 0; k < 12; ++k)
        EXPECT_FLOAT_EQ(FrameOf(*shortRuns, k).GetStoredPitch(), expected[k]);

    REQUIRE_NUMPY();
    std::vector<double> input(hz.begin(), hz.end());
    const std::vector<double> theirs = testsupport::runNumpy(R"(
import sys, numpy as np
f = np.array(sys.stdin.read().split(), float)
w = np.zeros(25); m = 0; V = 0; h = 0; out = []
for x in f:
    if x <= 0: m = 0; w[:] = 0
    elif m < 25: w[m] = x; m += 1
    else: w = np.roll(w, -1); w[24] = x; m += 1
    lo = 10000.0; hi = -10000.0; mu = 0.0
    if x > 0:
        mu = w.sum() / 25; lo = min(10000.0, w[11:].min()); hi = max(-10000.0, w[11:].max())
        mn = min(10000.0, w.min()); mx = max(-10000.0, w.max())
        ratio = mx / mn if mn != 0 else np.inf
        V = V + 1 if ratio <= 1.6 else 0
    else: V = 0
    s = 10.0
    if m > 5:
        k = min(m, 25); s = np.polyfit(np.arange(k), w[25 - k:], 1)[0]
    g = 0.0
    if V >= 1 and mu > 0 and abs(s) < 1.5: h += 1; g = min(0.1 * h, 1.0)
    elif h > 0:
        if x <= 0: h = 0
        else: h = max(min(h, 10) - 1, 0); g = 0.1 * h
    out.append(x * (1 + g * ((hi + lo) / 2 / x - 1)) if x > 0 else 0.0)
print(*out)
)",
                                                             testsupport::formatNumbers(input));
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t k = 0; k < ours.size(); ++k)
        EXPECT_NEAR(ours[k], theirs[k], 1e-3) << k;
}

TEST(KaraokePitchEdits, VibratoFlatteningOfCentsFramesKeepsPartialsWithoutPositiveFrequencies)
{
    // Cents-stored frames with no sinusoid: only the pitch may change, nothing else is read.
    auto track = CentsTrack(std::vector<float>(40, 100.0f));
    E::FlattenVibratos(track.get());
    for (int k = 0; k < 40; ++k)
        EXPECT_NEAR(FrameOf(*track, k).GetStoredPitch(), 100.0f, 0.01f);
}

TEST(KaraokePitchEdits, PitchDistanceOfATrackWithItselfIsZeroAndUnequalSpansAreTold)
{
    auto a = HzTrack({200, 210, 220, 230, 240, 250, 260, 270});
    bool unequal = true;
    EXPECT_FLOAT_EQ(E::PitchDistance(a.get(), a.get(), 0.0, 0.0, &unequal), 0.0f);
    EXPECT_FALSE(unequal);
    auto b = HzTrack({100, 110, 120, 130});
    const float d = E::PitchDistance(a.get(), b.get(), 0.0, 0.0, &unequal);
    EXPECT_TRUE(unequal);
    EXPECT_GT(d, 0.0f);
    EXPECT_FLOAT_EQ(E::PitchDistance(nullptr, a.get(), 0.0, 1.0, &unequal), -1.0f);
    // Bounds far outside both tracks read nothing outside them.
    EXPECT_GE(E::PitchDistance(a.get(), b.get(), 50.0, 90.0, &unequal), 0.0f);
    EXPECT_GE(E::PitchDistance(a.get(), b.get(), -5.0, 90.0, &unequal), 0.0f);
}

TEST(KaraokePitchEdits, PitchRangeSkipsFramesWithoutPitchAndFailsWithoutAny)
{
    auto track = CentsTrack({-FLT_MAX, 150.0f, -300.0f, 90.0f, -FLT_MAX, 800.0f});
    float hi = 0, lo = 0;
    ASSERT_TRUE(E::PitchRange(*track, 0.0, 5 * T + T / 2, &hi, &lo));
    EXPECT_FLOAT_EQ(hi, 150.0f);
    EXPECT_FLOAT_EQ(lo, -300.0f);
    EXPECT_FALSE(E::PitchRange(*track, 4 * T, 5 * T, &hi, &lo));
    EXPECT_FALSE(E::PitchRange(*track, NAN, 5 * T, &hi, &lo));
}

namespace {

// Notes of 20 frames each from frame 0; note 1 has an attack of 4 frames and note 0 a release of
// its last 4 frames, note 2 a transition from 2 frames before to 3 frames after its begin.
CExpressionScore ThreeNotes()
{
    CExpressionScore score;
    score.SetNoteCount(3);
    for (int i = 0; i < 3; ++i) {
        score.Note(i).begin = 20 * i * T;
        score.Note(i).duration = 20 * T;
        score.Note(i).type = "note";
    }
    auto add = [&](int note, int type, double b, double e) {
        auto region = std::make_unique<CExpressionRegion>(type, 0);
        region->begin = b;
        region->end = e;
        score.Note(note).AddRegion(std::move(region));
    };
    add(0, E::kSustain, 0, 16 * T);
    add(0, E::kRelease, 16 * T, 20 * T);
    add(1, E::kAttack, 20 * T, 24 * T);
    add(1, E::kSustain, 24 * T, 40 * T);
    add(2, E::kTransition, 38 * T, 43 * T);
    add(2, E::kSustain, 43 * T, 60 * T);
    return score;
}

} // namespace

TEST(KaraokePitchEdits, NoteBoundaryDragsAreRefusedIntoNeighbourRegions)
{
    struct Case {
        int note;
        bool end;
        double frames; // target time in frames
        bool moves;
    } cases[] = {
        {0, true, 0.5, false},   // within one period of the earlier note's begin
        {0, true, 16.5, false},  // into note 0's release
        {0, true, 23.5, false},  // into note 1's attack
        {0, true, 17.0, true},   // one period past the release's begin and before the attack's end
        {1, true, 38.5, false},  // before note 2's transition shrunk by one period
        {1, true, 42.5, false},  // after it
        {1, true, 40.5, true},   // inside it
        {1, false, 15.0, false}, // note 1's begin into note 0's release
        {0, false, 5.0, false},  // the first note's begin never moves
        {2, true, 70.0, false},  // nor the last note's end
    };
    for (const Case& c : cases) {
        CExpressionScore score = ThreeNotes();
        const double before = score.Note(c.note).begin + score.Note(c.note).duration;
        const bool moved = E::DragNoteBoundary(score, c.note, c.end, c.frames * T, T);
        EXPECT_EQ(moved, c.moves) << c.note << " " << c.frames;
        if (!moved)
            EXPECT_DOUBLE_EQ(score.Note(c.note).begin + score.Note(c.note).duration, before);
    }
    // A move that happens: the boundary regions follow the later note's begin.
    CExpressionScore score = ThreeNotes();
    ASSERT_TRUE(E::DragNoteBoundary(score, 0, true, 21.0 * T, T));
    EXPECT_NEAR(score.Note(1).begin, 21 * T, 1e-9);
    EXPECT_NEAR(score.Note(1).duration, 19 * T, 1e-9);
    EXPECT_NEAR(score.Note(0).duration, 21 * T, 1e-9);
    EXPECT_NEAR(score.Note(0).FindRegionByType(E::kRelease)->end, 21 * T, 1e-9);
    EXPECT_NEAR(score.Note(1).FindRegionByType(E::kAttack)->begin, 21 * T, 1e-9);
}

TEST(KaraokePitchEdits, RegionBoundaryDragNeverLetsARegionEndBeforeItBegins)
{
    CExpressionScore score = ThreeNotes();
    // The end of note 1's attack dragged far past the end of its sustain: clamped there.
    ASSERT_TRUE(E::DragRegionBoundary(score, 1, E::kAttack, true, 80 * T, T));
    for (int n = 0; n < 3; ++n)
        for (int r = 0; r < score.Note(n).regionCount; ++r)
            EXPECT_LE(score.Note(n).Region(r)->begin, score.Note(n).Region(r)->end + 1e-12) << n << " " << r;
    // The end of a note's last region moves only when the next note has a transition.
    CExpressionScore other = ThreeNotes();
    EXPECT_FALSE(E::DragRegionBoundary(other, 0, E::kRelease, true, 21 * T, T));
    EXPECT_TRUE(E::DragRegionBoundary(other, 1, E::kSustain, true, 39 * T, T));
    EXPECT_NEAR(other.Note(2).Region(0)->begin, 39 * T, 1e-9);
    // Begin of region 1 of note 1 moved within note 1.
    EXPECT_TRUE(E::DragRegionBoundary(other, 1, E::kSustain, false, 22 * T, T));
    EXPECT_NEAR(other.Note(1).Region(0)->end, 22 * T, 1e-9);
    EXPECT_FALSE(E::DragRegionBoundary(other, 7, E::kSustain, false, 22 * T, T));
}
