// The articulation player over transitions of known length and pitch: which sample a fraction plays,
// the duration mapping (every frame once at the recorded length, squeezing keeps the far end of a long
// first part, a short one whole), continuation deltas only for stretches beyond 20 percent, the pitch
// drawn toward the begin pitch near the start, the 19-entry cache and the missing-articulation text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MessageSink.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/VoiceDB.h"
#include "singing/ArticulationPlayer.h"
#include "smsmodel/StaticInit.h"
#include "support/SyntheticSingerDB.h"

using testsupport::FrameSpec;
using testsupport::RegionSpec;
using testsupport::SyntheticSingerDB;

namespace {

constexpr double kHop = SyntheticSingerDB::kHop;

// n frames at a pitch whose frame k has gain -30 + k (to tell frames apart) and three partials.
RegionSpec Part(int n, float pitch, float gainBase = -30.0f)
{
    RegionSpec region;
    for (int k = 0; k < n; ++k) {
        FrameSpec frame;
        frame.pitch = pitch;
        frame.gain = gainBase + static_cast<float>(k);
        frame.sines = 3;
        region.frames.push_back(frame);
    }
    return region;
}

std::vector<RegionSpec> Articulation(int first, int second, float pitch)
{
    return {Part(2, pitch, -60.0f), Part(first, pitch), Part(second, pitch, 0.0f), Part(2, pitch, -60.0f)};
}

class ArticulationPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        platform::defaultMessageSink().clear();
        player_.singerDB = db_.db.get();
        player_.hop = kHop;
    }
    // The template time the player maps a position to.
    double TimeAt(double position, double duration, double junction = -1.0, int result = 0)
    {
        CSmsFrame out;
        CArticulationPlayer::Request request;
        request.flags = CArticulationPlayer::kMap;
        request.position = position;
        request.duration = duration;
        request.out = &out;
        request.junction = junction;
        EXPECT_EQ(player_.RenderFrame(request), result);
        return player_.GetTemplateTime();
    }

    CStaticInit init_;
    SyntheticSingerDB db_{Units()};
    static std::vector<testsupport::UnitSpec> Units()
    {
        std::vector<testsupport::UnitSpec> units = {{"m", 0, 0}, {"a", 0, 0}, {"s", 0, 1}, {"e", 0, 0}};
        for (int k = 0; k < 20; ++k)
            units.push_back({"v" + std::to_string(k), 0, 0});
        return units;
    }
    CArticulationPlayer player_;
};

} // namespace

TEST_F(ArticulationPlayerTest, Fraction074PlaysTheLowerSample075TheUpper)
{
    CPhU* low = db_.Add(CVoiceDB::kArticulation, "", 1, 0, Articulation(6, 6, 0.0f), 1);
    CPhU* high = db_.Add(CVoiceDB::kArticulation, "", 1, 0, Articulation(6, 6, 400.0f), 1);
    ASSERT_TRUE(low && high);
    player_.SelectTemplate("normal", 0, 1, 296.0f, 1);
    EXPECT_EQ(player_.GetPlayedPhU(), low);
    player_.SelectTemplate("normal", 0, 1, 300.0f, 1);
    EXPECT_EQ(player_.GetPlayedPhU(), high);
}

TEST_F(ArticulationPlayerTest, TheRecordedLengthPlaysEveryFrameOnce)
{
    ASSERT_TRUE(db_.Add(CVoiceDB::kArticulation, "", 1, 0, Articulation(8, 12, 0.0f), 1));
    player_.SelectTemplate("normal", 0, 1, 0.0f, 1);
    const double total = 20 * kHop;
    for (int k = 0; k < 20; ++k)
        EXPECT_NEAR(TimeAt(k / 20.0, total), k * kHop, 1e-9) << k;
}

TEST_F(ArticulationPlayerTest, SqueezingKeepsTheEndOfALongFirstPartAndAShortOneWhole)
{
    ASSERT_TRUE(db_.Add(CVoiceDB::kArticulation, "", 1, 0, Articulation(20, 20, 0.0f), 1));
    ASSERT_TRUE(db_.Add(CVoiceDB::kArticulation, "", 3, 0, Articulation(4, 20, 0.0f), 1));
    player_.SelectTemplate("normal", 0, 1, 0.0f, 1);
    // Junction 0.5 of 10 frames: 5 frames for the 20 of the first part (s1 = 0.25): its last 5 are played.
    EXPECT_NEAR(TimeAt(0.0, 10 * kHop, 0.5), 15 * kHop, 1e-9);
    // 12 frames: 6 of 20 (s1 = 0.3): its last 6.
    EXPECT_NEAR(TimeAt(0.0, 12 * kHop, 0.5), 14 * kHop, 1e-9);
    // A first part of 4 frames is played whole at any squeeze.
    player_.SelectTemplate("normal", 0, 3, 0.0f, 1);
    EXPECT_NEAR(TimeAt(0.0, 4 * kHop, 0.5), 0.0, 1e-9);
    EXPECT_NEAR(TimeAt(0.25, 4 * kHop, 0.5), 2 * kHop, 1e-9);
}

TEST_F(ArticulationPlayerTest, ContinuationDeltasOnlyBeyondATwentyPercentStretch)
{
    ASSERT_TRUE(db_.Add(CVoiceDB::kArticulation, "", 1, 0, Articulation(10, 10, 0.0f), 1));
    player_.SelectTemplate("normal", 0, 1, 0.0f, 1);
    TimeAt(0.33, 1.3 * 20 * kHop);
    EXPECT_TRUE(player_.IsContinuationValid());
    TimeAt(0.33, 1.1 * 20 * kHop);
    EXPECT_FALSE(player_.IsContinuationValid());
}

TEST_F(ArticulationPlayerTest, NearTheStartThePitchMovesTowardTheBeginPitch)
{
    ASSERT_TRUE(db_.Add(CVoiceDB::kArticulation, "", 1, 0, Articulation(10, 10, 100.0f), 1));
    player_.SelectTemplate("normal", 0, 1, 100.0f, 1);
    CSmsFrame out;
    CArticulationPlayer::Request request;
    request.flags = CArticulationPlayer::kMap | CArticulationPlayer::kPitch;
    request.position = 0.1; // x' = 0.1 at the recorded length
    request.duration = 20 * kHop;
    request.beginPitch = 200.0f;
    request.endPitch = 600.0f;
    request.out = &out;
    ASSERT_EQ(player_.RenderFrame(request), 0);
    // Between the two pitches (400), then 60 percent of the way toward the begin pitch: 400 - 120.
    EXPECT_NEAR(out.GetPitchInCents(), 280.0f, 1e-3);
    EXPECT_NEAR(out.GetWaveformGain(), 100.0f, 1e-4); // the template pitch
}

TEST_F(ArticulationPlayerTest, TheTwentiethSampleEvictsTheFirst)
{
    std::vector<CPhU*> added;
    for (int k = 0; k < 20; ++k) {
        // One sample per phoneme pair, so a selection brings no neighbour into the cache.
        CPhU* phu = db_.Add(CVoiceDB::kArticulation, "", 4 + k, 0, Articulation(2, 2, 100.0f), 1);
        ASSERT_TRUE(phu);
        added.push_back(phu);
    }
    for (int k = 0; k < 20; ++k) {
        const CPhU* phu = added[static_cast<size_t>(k)];
        player_.SelectTemplate("normal", 0, 4 + k, phu->key, 1);
        ASSERT_TRUE(player_.IsCached(phu));
        if (k == 18) {
            EXPECT_EQ(player_.GetCacheCount(), 19);
            EXPECT_TRUE(player_.IsCached(added[0]));
        }
    }
    EXPECT_EQ(player_.GetCacheCount(), 19);
    EXPECT_FALSE(player_.IsCached(added[0]));
    EXPECT_TRUE(player_.IsCached(added[1]));
}

TEST_F(ArticulationPlayerTest, AMissingArticulationIsReportedOncePerRendering)
{
    player_.SelectTemplate("normal", 2, 1, 0.0f, 1);
    for (int k = 0; k < 5; ++k)
        TimeAt(k / 5.0, 0.2, -1.0, 1);
    const std::string text = CArticulationPlayer::kMissingText;
    EXPECT_EQ(platform::defaultMessageSink().texts(), std::vector<std::string>{text});
    EXPECT_EQ(player_.GetMessages().GetCount(text), 5);
}
