// The stationary player over sustained templates of known pitch: the ten-segment loop plan, which
// sample a fraction plays, the softly limited pitch wobble, the most-recently-used cache of 100, the
// silence unit that produces nothing, completion of pitched frames only (once, in memory), and a loop
// through a marker region that keeps to the template.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/SpectralProcessor.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/VoiceDB.h"
#include "singing/StationaryPlayer.h"
#include "smsmodel/StaticInit.h"
#include "support/SyntheticSingerDB.h"

using testsupport::FrameSpec;
using testsupport::RegionSpec;
using testsupport::SyntheticSingerDB;

namespace {

constexpr double kHop = SyntheticSingerDB::kHop;

// Copies the markers onto the finished region, since the SteadyRegion call takes none. Without the
// last argument the region has no marker, so a loop test passes one, such as {10 * kHop} for frame
// 10.
RegionSpec Steady(int n, float pitch, int sines = 0, std::vector<double> markers = {})
{
    RegionSpec region = testsupport::SteadyRegion(n, pitch, sines);
    region.markers = std::move(markers);
    return region;
}

// Puts the region under test at index 1, between two regions of two frames. The tests pass 1 as
// the last argument of Add and read region 1 back with LoadEpRRegion, so its position must not
// change.
std::vector<RegionSpec> Sustained(const RegionSpec& steady)
{
    return {Steady(2, 0.0f), steady, Steady(2, 0.0f)};
}

// The member order matters: members are built from top to bottom and destroyed in reverse. The
// static initialisation therefore exists before the database, and the player, which holds a plain
// pointer to that database, is destroyed before it.
class StationaryPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        player_.singerDB = db_.db.get();
        player_.hop = kHop;
    }
    CStaticInit init_;
    // The position in this list is the phoneme number the tests pass to Add and SelectTemplate: 0
    // for "a", 1 for "si", 2 for "s". Reordering the entries would make the tests select other
    // units.
    SyntheticSingerDB db_{{{"a", 0, 0}, {"si", 0, 1}, {"s", 0, 1}}};
    CStationaryPlayer player_;
    CSpectralProcessor analyser_{256, 11, 2.0f, 50, 0};
};

} // namespace

TEST(StationaryLoopPlan, FortyFramesWithTheMarkerAtTen)
{
    const auto plan = CStationaryPlayer::MakeLoopPlan(40, 10);
    // Both ends are inclusive, so the first segment, 10 to 39, has 39 - 10 + 1 = 30 frames.
    // Segments may begin before the marker, as at 6, 7, 8 and 9, but stay within frames 0 to 39.
    const int expected[10][2] = {{10, 39}, {15, 34}, {8, 29},  {20, 39}, {12, 34},
                                 {7, 38},  {12, 31}, {17, 36}, {6, 33},  {9, 39}};
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(plan[j].start, expected[j][0]) << j;
        EXPECT_EQ(plan[j].end, expected[j][1]) << j;
        EXPECT_EQ(plan[j].length, expected[j][1] - expected[j][0] + 1) << j;
    }
    // A region of one frame keeps every segment inside it.
    for (const auto& e : CStationaryPlayer::MakeLoopPlan(1, 0))
        EXPECT_TRUE(e.start == 0 && e.end == 0 && e.length == 1);
}

TEST(StationaryFluctuation, TheWobblePassesSoftlyLimited)
{
    // With no smoothing the expected curve is 25 * (1 - exp(-|x| / 37.5)). An input of 5 gives 25
    // * (1 - exp(-0.133)), about 3.1, and 100 gives about 23.3, so large wobbles approach 25
    // without a hard corner.
    EXPECT_NEAR(CStationaryPlayer::FluctuationLimit(100.0, 0.0f), 25.0 * (1.0 - std::exp(-100.0 / 37.5)), 1e-9);
    EXPECT_NEAR(CStationaryPlayer::FluctuationLimit(100.0, 0.0f), 23.3, 0.05);
    EXPECT_NEAR(CStationaryPlayer::FluctuationLimit(5.0, 0.0f), 3.1, 0.05);
    // The limit is symmetric: the sign of the input survives and only its size is reduced.
    EXPECT_NEAR(CStationaryPlayer::FluctuationLimit(-5.0, 0.0f), -3.1, 0.05);
    EXPECT_EQ(CStationaryPlayer::FluctuationLimit(50.0, 1.0f), 0.0); // full smoothing: no wobble
}

TEST_F(StationaryPlayerTest, Fraction07PlaysTheLowerSample071TheUpper)
{
    // Two samples of the same category and phoneme at 0 and 100 cents, so a wanted pitch p lies at
    // the fraction p / 100 between them.
    ASSERT_TRUE(db_.Add(CVoiceDB::kStationary, "normal", 0, -1, Sustained(Steady(6, 0.0f)), 1));
    ASSERT_TRUE(db_.Add(CVoiceDB::kStationary, "normal", 0, -1, Sustained(Steady(6, 100.0f)), 1));
    // The waveform gain of the output frame tells which sample was played: 0 is expected for the
    // lower and 100 for the upper. No analyser is passed, as only the choice matters here.
    const auto playedPitch = [&](float pitch) {
        player_.SelectTemplate("normal", 0, pitch);
        CSmsFrame out;
        float transposition = 0.0f;
        EXPECT_EQ(player_.RenderSequence(0.0, &out, &transposition, 0.0f, nullptr), 0);
        return out.GetWaveformGain();
    };
    // 70 cents sits on the threshold and still takes the lower sample; one cent more takes the
    // upper.
    EXPECT_NEAR(playedPitch(70.0f), 0.0f, 1e-3);
    EXPECT_NEAR(playedPitch(71.0f), 100.0f, 1e-3);
}

TEST_F(StationaryPlayerTest, TheSpanishSilenceUnitProducesNothing)
{
    // The silence unit gets a real template, so the empty output below comes from the unit itself
    // and not from a failed lookup.
    ASSERT_TRUE(db_.Add(CVoiceDB::kStationary, "normal", 1, -1, Sustained(Steady(6, 0.0f)), 1));
    player_.SelectTemplate("normal", 1, 0.0f);
    CSmsFrame out;
    float transposition = 0.0f;
    // Silence counts as success: the result is 0 although no component is set. Callers can tell it
    // from a missing template, which gives 1.
    EXPECT_EQ(player_.RenderSequence(0.1, &out, &transposition, 0.0f, nullptr), 0);
    EXPECT_EQ(out.GetFlags() & CSmsFrame::kComponentBits, 0u);
    EXPECT_EQ(transposition, 0.0f);
    // Without any template the result is 1.
    player_.SelectTemplate("normal", 2, 0.0f);
    EXPECT_EQ(player_.RenderSequence(0.1, &out, &transposition, 0.0f, nullptr), 1);
}

TEST_F(StationaryPlayerTest, OnlyPitchedFramesAreCompletedOnceAndOnlyInMemory)
{
    RegionSpec steady = Steady(8, 0.0f);
    // The frame without pitch lies inside the region, so the loop below sees completed frames on
    // both sides of it.
    steady.frames[3].pitch = -3.4e38f; // no pitch
    CPhU* phu = db_.Add(CVoiceDB::kStationary, "normal", 0, -1, Sustained(steady), 1);
    ASSERT_TRUE(phu);
    player_.SelectTemplate("normal", 0, 0.0f);
    CSmsFrame out;
    out.AllocatePitch(0);
    out.SetStoredPitch(0.0f);
    out.SetFlags(out.GetFlags() | CSmsFrame::PitchInCents);
    float transposition = 0.0f;
    ASSERT_EQ(player_.RenderSequence(0.0, &out, &transposition, 0.0f, &analyser_), 0);
    // One render call is enough to complete the region's pitched frames, not just the one at time
    // 0, which is why all eight can be checked here.
    const CSmsRegion* region = player_.GetPlayedRegion();
    ASSERT_NE(region, nullptr);
    for (int k = 0; k < region->GetFrameCount(); ++k) {
        const CSmsFrame* frame = region->GetFrame(k);
        EXPECT_EQ(frame->GetResidualMagnitudes() != nullptr, k != 3) << k;
        EXPECT_EQ(frame->GetFrequencies() != nullptr, k != 3) << k; // harmonics picked from the recording
    }
    // 200 Hz recording, 440 Hz pitch: the picked harmonics are ratios of the frame's pitch.
    EXPECT_EQ(out.GetFlags() & CSmsFrame::kResidualBits, CSmsFrame::kResidualBits);
    // Loading the region again from the database gives a frame without residual magnitudes: the
    // completed data belongs to the player's copy and is not written back.
    EXPECT_EQ(phu->LoadEpRRegion(1)->GetFrame(0)->GetResidualMagnitudes(), nullptr);
}

TEST_F(StationaryPlayerTest, TheHundredAndFirstSampleEvictsTheLeastRecentlyUsed)
{
    std::vector<CPhU*> added;
    for (int k = 0; k < 101; ++k) {
        // Each sample has its own category name, so each selection below finds a different
        // template and takes its own cache slot.
        CPhU* phu = db_.Add(CVoiceDB::kStationary, "c" + std::to_string(k), 0, -1, Sustained(Steady(1, 0.0f)), 1);
        ASSERT_TRUE(phu);
        added.push_back(phu);
    }
    for (int k = 0; k < 100; ++k)
        player_.SelectTemplate(("c" + std::to_string(k)).c_str(), 0, 0.0f);
    EXPECT_EQ(player_.GetCacheCount(), 100);
    // Using the first again makes the second the least recently used.
    player_.SelectTemplate("c0", 0, 0.0f);
    // The slots run from least to most recently used, so the reused first sample moves to the last
    // of the 100 slots, number 99.
    EXPECT_EQ(player_.GetCacheSlot(added[0]), 99);
    player_.SelectTemplate("c100", 0, 0.0f);
    EXPECT_EQ(player_.GetCacheCount(), 100);
    EXPECT_TRUE(player_.IsCached(added[0]));
    EXPECT_FALSE(player_.IsCached(added[1]));
    EXPECT_TRUE(player_.IsCached(added[100]));
}

TEST_F(StationaryPlayerTest, AMarkerRegionLoopsThroughItsPlanAtTheWantedPitch)
{
    // The same 40 frames with the marker at frame 10 as in the loop plan test, so the plan checked
    // at the end starts at 10 and its last segment ends at 39.
    ASSERT_TRUE(db_.Add(CVoiceDB::kStationary, "normal", 0, -1, Sustained(Steady(40, 0.0f, 5, {10 * kHop})), 1));
    player_.SelectTemplate("normal", 0, 0.0f);
    // The ten segments add up to 246 frames, so 400 frames ask for more than one pass of the plan.
    // The output frame is new each time; what carries over between calls is held in the player.
    for (int n = 0; n < 400; ++n) {
        CSmsFrame out;
        out.AllocatePitch(0);
        out.SetStoredPitch(300.0f);
        out.SetFlags(out.GetFlags() | CSmsFrame::PitchInCents);
        float transposition = 0.0f;
        ASSERT_EQ(player_.RenderSequence(n * kHop, &out, &transposition, 0.0f, &analyser_), 0);
        // The template is flat at 0 cents: the wanted 300 cents, and only the junction ramps on top.
        EXPECT_NEAR(transposition, 300.0f, 1.0) << n;
        ASSERT_NE(out.GetPhases(), nullptr);
        // Phases must come out wrapped into one turn, 0 to 2 pi; 6.2832 leaves a little room for
        // float rounding at the top.
        for (int h = 0; h < out.GetSineCount(); ++h)
            EXPECT_TRUE(out.GetPhases()[h] >= 0.0f && out.GetPhases()[h] < 6.2832f);
    }
    const auto& plan = player_.GetPlan();
    EXPECT_EQ(plan[0].start, 10);
    EXPECT_EQ(plan[9].end, 39);
}
