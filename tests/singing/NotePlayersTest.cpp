// The note attack, release and note-to-note players over templates of known gains and pitches: the
// gain moves measured against the anchor frame, the note-to-note pitch mapping onto the wanted interval
// (inside, overshoot, preparation dip, opposite directions) and the changes that a zero denominator
// skips.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "singerdb/SingerDBChunks.h"
#include "singerdb/VoiceDB.h"
#include "singing/NoteAttackPlayer.h"
#include "singing/NoteReleasePlayer.h"
#include "singing/NoteToNotePlayer.h"
#include "smsmodel/StaticInit.h"
#include "support/SyntheticSingerDB.h"

using testsupport::FrameSpec;
using testsupport::RegionSpec;
using testsupport::SyntheticSingerDB;

namespace {

// One region with one frame per gain in dB, in list order. All frames share one pitch, so a player
// reading this region sees movement in gain alone.
RegionSpec Gains(const std::vector<float>& gains, float pitch = 0.0f)
{
    RegionSpec region;
    for (float g : gains) {
        FrameSpec frame;
        frame.pitch = pitch;
        frame.gain = g;
        region.frames.push_back(frame);
    }
    return region;
}

// The counterpart for pitch: one frame per value in cents, with the gain left at the FrameSpec
// default.
RegionSpec Pitches(const std::vector<float>& pitches)
{
    RegionSpec region;
    for (float p : pitches) {
        FrameSpec frame;
        frame.pitch = p;
        region.frames.push_back(frame);
    }
    return region;
}

// An output frame with an excitation of gain 0 dB, slope -0.001 and depth 5, at a pitch (cents).
std::unique_ptr<CSmsFrame> Out(float pitch)
{
    auto out = std::make_unique<CSmsFrame>();
    out->AllocateExcitationResonances(0, 0, 1);
    out->GetEpRRow(0).excitationGain = 0.0f;
    out->GetEpRRow(0).excitationSlope = -0.001f;
    out->GetEpRRow(0).excitationSlopeDepth = 5.0f;
    out->AllocatePitch(0);
    out->SetStoredPitch(pitch);
    // The flag is added to those already set, so the stored pitch counts as cents without clearing
    // other bits.
    out->SetFlags(out->GetFlags() | CSmsFrame::PitchInCents);
    return out;
}

class NotePlayers : public testing::Test {
protected:
    // Runs after the members are built and before each test body, so the chunk types are
    // registered before a test adds its first template.
    void SetUp() override { RegisterSingerDBChunks(); }
    CStaticInit init_;
    // Declared after init_, so it is built after it and destroyed before it. The players hold raw
    // pointers into this database, and as locals of a test body they are gone before the fixture
    // is.
    SyntheticSingerDB db_{{{"a", 0, 0}, {"s", 0, 1}}};
};

} // namespace

// The gain moves by the distance from the anchor frame divided by the span of the whole template,
// not by the decibels themselves. The attack is anchored at its last frame and the release at its
// first, both -5 dB here, so frame 3 gives (-12.5 + 5) / 15 = -0.5 in either case.
TEST_F(NotePlayers, AttackAndReleaseMoveTheGainByTheShareOfTheTemplateMovement)
{
    // -20 .. -5 dB in 2.5 dB steps: frame 3 holds -12.5 dB.
    const std::vector<float> rising = {-20.0f, -17.5f, -15.0f, -12.5f, -10.0f, -7.5f, -5.0f};
    // The mirrored list keeps -12.5 dB at frame 3, so one position serves both players.
    const std::vector<float> falling(rising.rbegin(), rising.rend());
    ASSERT_TRUE(db_.Add(CVoiceDB::kNoteAttack, "normal", 0, -1, {Gains(rising)}, 0));
    ASSERT_TRUE(db_.Add(CVoiceDB::kNoteRelease, "normal", 0, -1, {Gains(falling)}, 0));
    // The position counts in sevenths, one per frame. The tiny addition keeps rounding from
    // leaving the product just under 3, which would point at frame 2.
    const double x = 3.0 / 7.0 + 1e-9;

    CNoteAttackPlayer attack;
    attack.singerDB = db_.db.get();
    attack.SelectTemplate("normal", 0, 0.0f);
    ASSERT_NE(attack.GetLowerEpRRegion(), nullptr);
    auto out = Out(0.0f);
    float gainChange = 0.0f, pitchChange = 1.0f;
    attack.RenderFrame(CNoteAttackPlayer::kGain, x, 1.0, out.get(), nullptr, 11025.0f, &gainChange, &pitchChange,
                       nullptr);
    EXPECT_NEAR(out->GetEpRRow(0).excitationGain, -0.5f, 1e-4);
    // The reported change is last frame minus first, -5 + 20 = 15 dB. It keeps its sign, so the
    // falling release below reports -15.
    EXPECT_FLOAT_EQ(gainChange, 15.0f);

    CNoteReleasePlayer release;
    release.singerDB = db_.db.get();
    release.SelectTemplate("normal", 0, 0.0f);
    auto out2 = Out(0.0f);
    gainChange = 0.0f;
    release.RenderFrame(CNoteReleasePlayer::kGain, x, 1.0, out2.get(), out2.get(), 11025.0f, &gainChange, nullptr);
    EXPECT_NEAR(out2->GetEpRRow(0).excitationGain, -0.5f, 1e-4);
    EXPECT_FLOAT_EQ(gainChange, -15.0f);
}

// With equal first and last gains the span is 0 and the share of it would be a division by zero.
// The players must then leave the output gain at its starting 0 dB.
TEST_F(NotePlayers, ZeroDenominatorsSkipTheirChange)
{
    ASSERT_TRUE(db_.Add(CVoiceDB::kNoteAttack, "flat", 0, -1, {Gains({-10.0f, -10.0f, -10.0f})}, 0));
    CNoteAttackPlayer attack;
    attack.singerDB = db_.db.get();
    attack.SelectTemplate("flat", 0, 0.0f);
    auto out = Out(0.0f);
    // Starts at 1 so that the 0 expected below proves the player wrote the value.
    float gainChange = 1.0f;
    attack.RenderFrame(CNoteAttackPlayer::kGain, 0.5, 1.0, out.get(), nullptr, 11025.0f, &gainChange, nullptr, nullptr);
    EXPECT_EQ(out->GetEpRRow(0).excitationGain, 0.0f);
    EXPECT_EQ(gainChange, 0.0f);
    // A flat gain template also has no gain range for the note-to-note player.
    ASSERT_TRUE(db_.Add(CVoiceDB::kNoteToNote, "flat", 0, -1,
                        {Gains({-10.0f}), Gains({-10.0f, -10.0f, -10.0f}), Gains({-10.0f, -10.0f})}, 1));
    CNoteToNotePlayer transition;
    transition.singerDB = db_.db.get();
    transition.SelectTemplate("flat", 0, 0.0f, 0.0f);
    auto out2 = Out(0.0f);
    // Only the gain is requested, so the start frame, the end frame and the accumulator can all be
    // null.
    transition.RenderFrame(CNoteToNotePlayer::kGain, 0.5, 1.0, out2.get(), nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(transition.GetGainRange(), 0.0f);
    EXPECT_EQ(out2->GetEpRRow(0).excitationGain, 0.0f);
}

// Between the template's start and end pitch the movement is scaled to the wanted interval.
// Outside that range the excess in cents is added unscaled to the nearer end, so dips and
// overshoots keep their size whatever the interval.
TEST_F(NotePlayers, NoteToNoteMapsTheTemplateMovementOntoTheWantedInterval)
{
    // Regions 1 and 2 joined: pitches 0, -20, 50, 100, 150 | 230, 215, 205, 200, 200 (a 200-cent rise).
    ASSERT_TRUE(db_.Add(CVoiceDB::kNoteToNote, "normal", 0, -1,
                        {Pitches({0.0f}), Pitches({0.0f, -20.0f, 50.0f, 100.0f, 150.0f}),
                         Pitches({230.0f, 215.0f, 205.0f, 200.0f, 200.0f})},
                        1));
    CNoteToNotePlayer player;
    player.singerDB = db_.db.get();
    player.SelectTemplate("normal", 0, 1000.0f, 1100.0f);
    ASSERT_NE(player.GetLowerEpRRegion(), nullptr);
    // Five frames from each of regions 1 and 2; the single frame of region 0 is not counted.
    ASSERT_EQ(player.GetLowerEpRRegion()->GetFrameCount(), 10);
    const auto start = Out(1000.0f);
    auto end = Out(1100.0f);
    struct Case {
        int frame;
        float endPitch;
        float expected; // wanted pitch; the accumulator gets it less out's pitch (500)
    };
    // Frame 3 has covered 100 of the template's 200 cents, half of the wanted 100, hence 1050.
    // Frame 5 at 230 lies 30 past the template's end and frame 1 lies 20 below its start. In the
    // last case the expected 500 is the output's own pitch, so the accumulator must stay at 0.
    const Case cases[] = {
        {3, 1100.0f, 1050.0f}, // half way: S + 50
        {5, 1100.0f, 1130.0f}, // overshoot: E + 30
        {1, 1100.0f, 980.0f},  // preparation dip: S - 20
        {3, 900.0f, 500.0f},   // template rising, wanted falling: left as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " end " << c.endPitch);
        end = Out(c.endPitch);
        // A new output frame and a zeroed accumulator for each case keep one result from leaking
        // into the next.
        auto out = Out(500.0f);
        float accumulator = 0.0f;
        // Ten joined frames span nine steps, so frame k sits at k / 9. The accumulator receives a
        // difference: for frame 3 it is 1050 - 500 = 550.
        player.RenderFrame(CNoteToNotePlayer::kPitch, c.frame / 9.0 + 1e-9, 1.0, out.get(), start.get(), end.get(), 0,
                           &accumulator);
        EXPECT_NEAR(accumulator, c.expected - 500.0f, 1e-3);
    }
}

TEST_F(NotePlayers, WithoutATemplateNothingChanges)
{
    CNoteAttackPlayer attack;
    attack.singerDB = db_.db.get();
    attack.SelectTemplate("missing", 0, 0.0f);
    auto out = Out(100.0f);
    float accumulator = 0.0f;
    // All nine low flag bits are set, yet with no template selected the call must return 0 and
    // touch neither the gain nor the accumulator, even with null pointers for both change outputs.
    EXPECT_EQ(attack.RenderFrame(0x1FF, 0.5, 1.0, out.get(), nullptr, 11025.0f, nullptr, nullptr, &accumulator), 0);
    EXPECT_EQ(out->GetEpRRow(0).excitationGain, 0.0f);
    EXPECT_EQ(accumulator, 0.0f);
}

TEST_F(NotePlayers, ReleaseFeaturesAndPitchFollowTheTemplate)
{
    RegionSpec region = Pitches({100.0f, 90.0f, 80.0f, 70.0f});
    // Each frame gets its own feature value, 0.1 per index, so the value read back tells which
    // frame was used.
    for (size_t k = 0; k < region.frames.size(); ++k)
        region.frames[k].feature136 = 0.1f * static_cast<float>(k);
    ASSERT_TRUE(db_.Add(CVoiceDB::kNoteRelease, "normal", 0, -1, {region}, 0));
    CNoteReleasePlayer release;
    release.singerDB = db_.db.get();
    release.SelectTemplate("normal", 0, 0.0f);
    auto out = Out(0.0f);
    float accumulator = 0.0f;
    // Half way through four frames is frame 2. The pitch is measured from the first frame, and the
    // same frame serves as input and output.
    release.RenderFrame(0x181, 0.5, 1.0, out.get(), out.get(), 11025.0f, nullptr, &accumulator);
    EXPECT_NEAR(accumulator, -20.0f, 1e-3); // frame 2: 80 - 100
    // Out() allocates no features, so the block has to come from the render call. The assertion
    // stops the test before a null pointer is read.
    ASSERT_NE(out->GetFeatures(), nullptr);
    EXPECT_NEAR(out->GetFeatures()->value[136], 0.2f, 1e-5);
}
