// The vibrato player over a recorded vibrato of known cycles: ping-pong and one-way cycle stepping, the
// rate (0 as 0.001, 2 twice as fast), the periodic pitch around the per-cycle trend, the slope soft
// limits, and segments without cycle boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "singerdb/SingerDBChunks.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "singing/VibratoPlayer.h"
#include "smsmodel/StaticInit.h"
#include "support/SyntheticSingerDB.h"

using testsupport::FrameSpec;
using testsupport::RegionSpec;
using testsupport::SyntheticSingerDB;

namespace {

// Steps CVibratoPlayer through a made-up recording whose cycles are exact, so cycle numbers,
// positions and swings can be predicted. The fixture stores the recording in a synthetic database;
// a test then adds a segment that marks the cycle boundaries, selects it with SelectTemplate and
// advances it one hop per RenderFrame call. That order matters, as selecting before a segment
// exists returns 1. Recording and player share one hop, so at rate 1 each call moves an eighth of
// a cycle.
constexpr double kHop = SyntheticSingerDB::kHop;
constexpr int kFramesPerCycle = 8;
constexpr int kCycles = 4;

// A region of kCycles cycles of a 50-cent pitch vibrato around 100 cents, gain swinging 2 dB with it.
RegionSpec Vibrato()
{
    RegionSpec region;
    // The extra frame closes the last cycle: 4 x 8 + 1 = 33 frames, so the final boundary at frame
    // 32 falls on a frame.
    for (int k = 0; k < kCycles * kFramesPerCycle + 1; ++k) {
        const double phase = 2.0 * M_PI * k / kFramesPerCycle;
        FrameSpec frame;
        frame.pitch = static_cast<float>(100.0 + 50.0 * std::sin(phase));
        frame.gain = static_cast<float>(-20.0 + 2.0 * std::sin(phase));
        region.frames.push_back(frame);
    }
    return region;
}

class VibratoPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        // The vibrato sits in region 1, behind a single default frame in region 0; AddSegment
        // names region 1 to match.
        auto* phu = dynamic_cast<CVibratoPhU*>(
            db_.Add(CVoiceDB::kVibrato, "normal", 0, -1, {RegionSpec{{FrameSpec{}}}, Vibrato()}, 1));
        ASSERT_NE(phu, nullptr);
        phu_ = phu;
        player_.singerDB = db_.db.get();
        player_.Reset(kHop);
    }
    // A body segment over region 1 with boundaries every cycle (none with count 0); loop 1: back and forth.
    void AddSegment(int loop, int boundaryCount = kCycles + 1, int part = CVibratoSegment::kBody)
    {
        CEnvelope curve;
        curve.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1000.0f,
                        0.0f, 2, 0, 0);
        // Five boundaries give points at 0, 0.25, 0.5, 0.75 and 1, holding times of 0, 8, 16, 24
        // and 32 hops. The max keeps a single boundary from dividing by zero; with none the curve
        // gets no points.
        for (int b = 0; b < boundaryCount; ++b)
            curve.AddPoint(b / static_cast<double>(std::max(boundaryCount - 1, 1)),
                           static_cast<float>(b * kFramesPerCycle * kHop));
        VibratoSegmentDesc desc;
        desc.part = static_cast<int8_t>(part);
        desc.region = 1;
        desc.pitch = 100.0f;
        desc.curve = &curve;
        auto segment = std::make_unique<CVibratoSegment>(desc);
        segment->spare = loop;
        phu_->AddSegment(std::move(segment));
    }
    std::unique_ptr<CSmsFrame> Out()
    {
        auto out = std::make_unique<CSmsFrame>();
        out->AllocateExcitationResonances(0, 0, 1);
        // Starting from a gain of 0, whatever RenderFrame leaves here is the vibrato's own share,
        // which the tests read directly.
        out->GetEpRRow(0).excitationGain = 0.0f;
        out->AllocatePitch(0);
        out->SetStoredPitch(500.0f);
        out->SetFlags(out->GetFlags() | CSmsFrame::PitchInCents);
        return out;
    }
    // The distinct cycles visited, in order, over n frames.
    std::vector<int> Cycles(int n, float rate = 1.0f)
    {
        // Only changes are recorded after this first entry, so a cycle played twice in a row would
        // appear once. Some tests call this just to advance the player and ignore the list.
        std::vector<int> visited = {player_.GetCurrentCycle()};
        for (int k = 0; k < n; ++k) {
            auto out = Out();
            float transposition = 0.0f;
            EXPECT_EQ(player_.RenderFrame(0x1FF, out.get(), 1.0f, rate, &transposition), 0);
            if (player_.GetCurrentCycle() != visited.back())
                visited.push_back(player_.GetCurrentCycle());
        }
        return visited;
    }

    CStaticInit init_;
    SyntheticSingerDB db_{{{"a", 0, 0}}};
    CVibratoPhU* phu_ = nullptr;
    CVibratoPlayer player_;
};

} // namespace

TEST(VibratoLimits, SlopeChangesAreSoftlyLimited)
{
    EXPECT_NEAR(CVibratoPlayer::LimitSlopeChange(1.0), 0.267, 0.001);
    EXPECT_NEAR(CVibratoPlayer::LimitSlopeChange(-1.0), -0.267, 0.001);
    EXPECT_EQ(CVibratoPlayer::LimitSlopeChange(0.0), 0.0);
    EXPECT_NEAR(CVibratoPlayer::LimitSlopeDepthChange(100.0), 19.3, 0.05);
    EXPECT_EQ(CVibratoPlayer::LimitSlopeDepthChange(0.0), 0.0);
}

TEST_F(VibratoPlayerTest, APingPongSegmentPlaysItsCyclesBackAndForth)
{
    AddSegment(1);
    ASSERT_EQ(player_.SelectTemplate("normal", 0, 100.0f, 1), 0);
    // 76 frames, or 9.5 cycles, take the player past both turning points, at cycle 4 and back at
    // cycle 1.
    EXPECT_EQ(Cycles(2 * kCycles * kFramesPerCycle + 12), (std::vector<int>{1, 2, 3, 4, 3, 2, 1, 2, 3}));
    EXPECT_FALSE(player_.IsFinished());
}

TEST_F(VibratoPlayerTest, AOneWaySegmentFinishesAfterItsLastCycle)
{
    AddSegment(0);
    ASSERT_EQ(player_.SelectTemplate("normal", 0, 100.0f, 1), 0);
    // 31 frames end at 31/8 = 3.875 cycles, still inside the fourth. The two frames added below
    // pass frame 32, which finishes the segment and puts the current cycle back to 1.
    const std::vector<int> visited = Cycles(kCycles * kFramesPerCycle - 1);
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(player_.IsFinished());
    Cycles(2);
    EXPECT_TRUE(player_.IsFinished());
    EXPECT_EQ(player_.GetCurrentCycle(), 1);
}

TEST_F(VibratoPlayerTest, RateZeroCreepsAndRateTwoStepsTwiceAsFast)
{
    AddSegment(1);
    player_.SelectTemplate("normal", 0, 100.0f, 1);
    Cycles(1, 0.0f);
    EXPECT_NEAR(player_.GetCyclePosition(), 0.001 / kFramesPerCycle, 1e-6);
    player_.SelectTemplate("normal", 0, 100.5f, 1); // a new request resets the stepping
    // Three frames at rate 2 and six at rate 1 both cover 6/8 = 0.75 of a cycle, short of the
    // first boundary.
    Cycles(3, 2.0f);
    const float fast = player_.GetCyclePosition();
    const int fastCycle = player_.GetCurrentCycle();
    player_.SelectTemplate("normal", 0, 100.25f, 1);
    Cycles(6, 1.0f);
    EXPECT_EQ(player_.GetCurrentCycle(), fastCycle);
    EXPECT_NEAR(player_.GetCyclePosition(), fast, 1e-5);
    EXPECT_NEAR(fast, 6.0 / kFramesPerCycle, 1e-5);
}

TEST_F(VibratoPlayerTest, ThePitchSwingsAroundTheTrend)
{
    AddSegment(1);
    player_.SelectTemplate("normal", 0, 100.0f, 1);
    double largest = -1e9, smallest = 1e9;
    for (int k = 0; k < 2 * kFramesPerCycle; ++k) {
        auto out = Out();
        float transposition = 0.0f;
        player_.RenderFrame(0x1FF, out.get(), 1.0f, 1.0f, &transposition);
        largest = std::max<double>(largest, transposition);
        smallest = std::min<double>(smallest, transposition);
        EXPECT_NEAR(out->GetEpRRow(0).excitationGain, transposition / 25.0, 1e-3); // 2 dB per 50 cents
    }
    // The recorded peak of 150 cents less the trend of 100 gives 50. Peak and trough fall on
    // frames 2 and 6 of each cycle, so whole-frame steps hit them. The 500 cents already in the
    // output frame play no part.
    EXPECT_NEAR(largest, 50.0, 1.0);
    EXPECT_NEAR(smallest, -50.0, 1.0);
}

TEST_F(VibratoPlayerTest, NoSegmentOrNoBoundariesPlayNothing)
{
    EXPECT_EQ(player_.SelectTemplate("normal", 0, 100.0f, 1), 1); // no segment yet
    auto out = Out();
    float transposition = 0.0f;
    EXPECT_EQ(player_.RenderFrame(0x1FF, out.get(), 1.0f, 1.0f, &transposition), 1);
    EXPECT_EQ(player_.SelectTemplate("normal", 0, 100.0f, 3), 1);
    AddSegment(1, 0);
    // The arguments that failed at first now succeed because a segment exists. Without boundaries
    // rendering still returns 0, but adds neither transposition nor gain.
    ASSERT_EQ(player_.SelectTemplate("normal", 0, 100.0f, 1), 0);
    EXPECT_EQ(player_.RenderFrame(0x1FF, out.get(), 1.0f, 1.0f, &transposition), 0);
    EXPECT_EQ(transposition, 0.0f);
    EXPECT_EQ(out->GetEpRRow(0).excitationGain, 0.0f);
}
