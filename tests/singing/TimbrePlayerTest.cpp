// The timbre player on the demo singer database: the timbre of a vowel at its analysed pitches and
// between them, the cache, the fallback for a unit without a timbre model, and the dynamics adjustments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <memory>

#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "singing/TimbrePlayer.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/StaticInit.h"

#include "ShapeRegion.h"

namespace fs = std::filesystem;

using singingtest::FillShapeRegion;

namespace {

// Checks what CTimbrePlayer::GetFrame writes into a frame against entries read straight from the
// singer database, so the expected values follow the data. The fixture opens the database, looks
// up the model of "a" and hands the database to player_. In the dynamics tests a request with
// adjustments off supplies the baseline, and a fresh player repeats it with them on. gtest builds
// a new fixture for each test, so a changed singer name or sampling rate stays within its test.
const fs::path kDemo = LUMEROS_DEMO_SINGER;

// Row-0 resonance k of a frame.
const CResonance& Res(const CSmsFrame& frame, int k)
{
    // Nothing checks k here, so it must be below the row's resonanceCount; the reference is good
    // only while the frame lives.
    return *frame.GetEpRRow(0).resonances[static_cast<size_t>(k)];
}

} // namespace

// Members are destroyed in reverse order, so player_ goes before the database it points to and
// init_ goes last. model_ is a plain pointer obtained through db_, so a test that replaces db_
// must look it up again.
class TimbrePlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        db_ = CSingerDB::Open((kDemo / "demo" / "singer.inf").string());
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use db_
        // and model_ without checking them again.
        ASSERT_TRUE(db_);
        unitA_ = db_->GetDictionary()->FindUnit("a");
        model_ = db_->GetTimbreDB()->GetModelForPhoneme(unitA_);
        ASSERT_TRUE(model_);
        ASSERT_GE(model_->GetFrameCount("pitch"), 2);
        player_.singerDB = db_.get();
    }
    // The stored pitch of entry i of the "pitch" list and its frame.
    float EntryPitch(int i) const
    {
        float value = 0.0f;
        model_->GetFrameValue("pitch", i, &value);
        return value;
    }
    const CSmsFrame& Entry(int i) const { return *model_->GetFrame("pitch", i)->GetFrame(); }
    // A plain request as the plot windows make it.
    int Plain(CTimbrePlayer& player, int unit, float pitch, CSmsFrame* out, float dynamics = 0.5f)
    {
        // The ninth argument, 0 here, switches the adjustments; tests that want them pass 1 there
        // and call GetFrame directly. The tenth takes the soft region.
        return player.GetFrame(unit, pitch, dynamics, 0.5f, out, 0, 22050.0f, 0, 0, nullptr, nullptr);
    }

    CStaticInit init_;
    std::unique_ptr<CSingerDB> db_;
    int unitA_ = -1;
    CTimbreModel* model_ = nullptr;
    CTimbrePlayer player_;
};

TEST_F(TimbrePlayerTest, AnEntrysPitchGivesThatEntrysModelAndBelowTheFirstTheFirst)
{
    for (int i : {0, 1}) {
        CSmsFrame out;
        out.SetTime(7.0);
        ASSERT_EQ(Plain(player_, unitA_, EntryPitch(i), &out), 0);
        const CSmsFrame& entry = Entry(i);
        ASSERT_GT(entry.GetEpRRow(0).resonanceCount, 0);
        ASSERT_EQ(out.GetEpRRow(0).resonanceCount, entry.GetEpRRow(0).resonanceCount);
        for (int k = 0; k < entry.GetEpRRow(0).resonanceCount; ++k)
            EXPECT_DOUBLE_EQ(Res(out, k).GetFrequency(), Res(entry, k).GetFrequency());
        EXPECT_FLOAT_EQ(out.GetEpRRow(0).excitationGain, entry.GetEpRRow(0).excitationGain);
        EXPECT_TRUE(out.GetFlags() & CSmsFrame::PitchInCents);
        EXPECT_FLOAT_EQ(out.GetPitchInCents(), EntryPitch(i));
        EXPECT_DOUBLE_EQ(out.GetTime(), 7.0) << "the time is not changed";
    }
    CSmsFrame low;
    // 900 cents under the first entry the model is held, not extrapolated: resonance 0 keeps entry
    // 0's frequency while the pitch still reads as requested.
    Plain(player_, unitA_, EntryPitch(0) - 900.0f, &low);
    EXPECT_DOUBLE_EQ(Res(low, 0).GetFrequency(), Res(Entry(0), 0).GetFrequency());
    EXPECT_FLOAT_EQ(low.GetPitchInCents(), EntryPitch(0) - 900.0f);
}

TEST_F(TimbrePlayerTest, BetweenTwoEntriesTheModelIsInterpolated)
{
    const float middle = 0.5f * (EntryPitch(0) + EntryPitch(1));
    CSmsFrame out;
    ASSERT_EQ(Plain(player_, unitA_, middle, &out), 0);
    const double a = Res(Entry(0), 0).GetAmplitudeDb();
    const double b = Res(Entry(1), 0).GetAmplitudeDb();
    EXPECT_NEAR(out.GetEpRRow(0).excitationGain,
                0.5 * (Entry(0).GetEpRRow(0).excitationGain + Entry(1).GetEpRRow(0).excitationGain), 1e-3);
    EXPECT_NEAR(Res(out, 0).GetAmplitudeDb(), 0.5 * (a + b), 1e-3 + 0.01 * std::fabs(a - b));
}

TEST_F(TimbrePlayerTest, RequestsWithin1e8AreServedByTheCache)
{
    CSmsFrame out;
    // The test needs a pitch of 0, where floats are dense. Near 100 they lie about 7.6e-6 apart,
    // so adding 1e-9 or 1e-7 would not change the value.
    ASSERT_EQ(Plain(player_, unitA_, 0.0f, &out), 0);
    player_.singerDB = nullptr; // a recomputed request would find no model now
    CSmsFrame cached;
    EXPECT_EQ(Plain(player_, unitA_, 1e-9f, &cached), 0);
    EXPECT_EQ(cached.GetEpRRow(0).resonanceCount, out.GetEpRRow(0).resonanceCount);
    CSmsFrame recomputed;
    // 1e-7 lies outside the cache's limit, so this request is computed anew and returns 1 for want
    // of a database, while 1e-9 still returned 0.
    EXPECT_EQ(Plain(player_, unitA_, 1e-7f, &recomputed), 1);
}

TEST_F(TimbrePlayerTest, AUnitWithoutATimbreModelGetsTheFallbackGain)
{
    struct Case {
        int unit;
        float dynamics;
        float gain;
    };
    const int unvoiced = db_->GetDictionary()->FindUnit("s");
    // From dynamics 0.6 to 1.0 the gain climbs 12 dB, or 30 per unit. The same line would give -17
    // dB at 0.1, so the -45 expected there pins a steeper fall at the soft end.
    for (const Case& c : {Case{unvoiced, 0.6f, -2.0f}, Case{255, 0.1f, -45.0f}, Case{-1, 1.0f, 10.0f}}) {
        CTimbrePlayer player;
        player.singerDB = db_.get();
        CSmsFrame out;
        // Filling the frame with the vowel first puts resonances in it, so the flag check below
        // shows that the fallback removes old content.
        Plain(player, unitA_, EntryPitch(0), &out);
        ASSERT_TRUE(out.GetFlags() & CSmsFrame::Resonances0);
        for (int repeat = 0; repeat < 2; ++repeat) {
            EXPECT_EQ(player.GetFrame(c.unit, 100.0f, c.dynamics, 0.5f, &out, 0, 22050.0f, 0, 1, nullptr, nullptr), 1);
            EXPECT_NEAR(out.GetEpRRow(0).excitationGain, c.gain, 1e-4);
            EXPECT_FALSE(out.GetFlags() & (CSmsFrame::Resonances0 | CSmsFrame::Pitch | CSmsFrame::Features));
        }
    }
}

TEST_F(TimbrePlayerTest, RuleDynamicsLoudAndNeutral)
{
    const float pitch = EntryPitch(0);
    CSmsFrame plain;
    Plain(player_, unitA_, pitch, &plain, 1.0f);
    ASSERT_GE(plain.GetEpRRow(0).resonanceCount, 2);

    CTimbrePlayer loud;
    loud.singerDB = db_.get();
    CSmsFrame out;
    loud.GetFrame(unitA_, pitch, 1.0f, 0.5f, &out, 0, 22050.0f, 0, 1, nullptr, nullptr);
    // Dynamics 1.0 is 0.4 above the neutral 0.6, and 0.4 / 0.27 = 1.48 is not capped at 1:
    // resonance 1 drops by 74.1 Hz and resonance 0 gains 7.4 dB. The excitation resonance gains 5
    // dB, not scaled by d.
    const double d = 0.4 / 0.27;
    EXPECT_NEAR(Res(out, 1).GetFrequency(), Res(plain, 1).GetFrequency() - 50.0 * d, 1e-3);
    EXPECT_NEAR(Res(out, 0).GetAmplitudeDb(), Res(plain, 0).GetAmplitudeDb() + 5.0 * d, 1e-3);
    ASSERT_GT(plain.GetEpRRow(0).excitationResonanceCount, 0);
    EXPECT_NEAR(out.GetEpRRow(0).excitationResonances[0]->GetAmplitudeDb(),
                plain.GetEpRRow(0).excitationResonances[0]->GetAmplitudeDb() + 5.0, 1e-4);

    CTimbrePlayer neutral;
    neutral.singerDB = db_.get();
    neutral.GetFrame(unitA_, pitch, 0.6f, 0.5f, &out, 0, 22050.0f, 0, 1, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(Res(out, 1).GetFrequency(), Res(plain, 1).GetFrequency());
    EXPECT_NEAR(Res(out, 1).GetAmplitudeDb(), Res(plain, 1).GetAmplitudeDb(), 1e-9);
    EXPECT_GE(out.GetEpRRow(0).excitationResonances[0]->GetBandwidth(), 120.0);
}

TEST_F(TimbrePlayerTest, OnlyTheSingerDaboGetsThreeDecibelsAndOnlyWithAdjust)
{
    struct Case {
        const char* name;
        int adjust;
        float offset;
    };
    CSmsFrame plain;
    Plain(player_, unitA_, EntryPitch(0), &plain, 0.6f);
    for (const Case& c :
         {Case{"Dabo", 1, 3.0f}, Case{"Dabo", 0, 0.0f}, Case{"dabo", 1, 0.0f}, Case{"Dabo2", 1, 0.0f}}) {
        db_->singerName = c.name;
        // A player kept across the cases would see the same unit, pitch and dynamics again and
        // could answer from its cache with the previous name's gain.
        CTimbrePlayer player;
        player.singerDB = db_.get();
        CSmsFrame out;
        player.GetFrame(unitA_, EntryPitch(0), 0.6f, 0.5f, &out, 0, 22050.0f, 0, c.adjust, nullptr, nullptr);
        EXPECT_NEAR(out.GetEpRRow(0).excitationGain, plain.GetEpRRow(0).excitationGain + c.offset, 1e-4) << c.name;
    }
}

TEST_F(TimbrePlayerTest, SoftSideRegionLiftsByItsShapeLessTheSoftCorrection)
{
    // A soft region of two frames whose spectral shapes are flat at -40 dB.
    CSmsRegion soft;
    FillShapeRegion(&soft, -40.0f, -40.0f);
    CSmsFrame plain;
    Plain(player_, unitA_, EntryPitch(0), &plain, 0.0f);
    CTimbrePlayer player;
    player.singerDB = db_.get();
    CSmsFrame out;
    player.GetFrame(unitA_, EntryPitch(0), 0.0f, 0.5f, &out, 0, 22050.0f, 0, 1, &soft, nullptr);
    // d = 1: shape -40 + 50, less (1 - 0.5) x 10 for resonances.
    for (int k = 0; k < plain.GetEpRRow(0).resonanceCount; ++k)
        EXPECT_NEAR(Res(out, k).GetAmplitudeDb(), Res(plain, k).GetAmplitudeDb() + 5.0, 1e-3);
    ASSERT_GT(plain.GetEpRRow(0).excitationResonanceCount, 0);
    // Of the 10 dB lift the excitation keeps 2, a correction of 8 where the resonances lose 5.
    EXPECT_NEAR(out.GetEpRRow(0).excitationResonances[0]->GetAmplitudeDb(),
                plain.GetEpRRow(0).excitationResonances[0]->GetAmplitudeDb() + 2.0, 1e-3);
}

// The soft template's shape spans 0 to the Nyquist frequency of the database's analysis: a resonance at f
// Hz is lifted by the shape at f / (rate / 2) (a 22050 Hz singer read over 0..22050 Hz instead got its
// resonances lifted by the shape at half their frequency).
TEST_F(TimbrePlayerTest, TheSoftTemplatesShapeIsReadOverTheDatabasesNyquistRange)
{
    CSmsRegion soft;
    FillShapeRegion(&soft, -60.0f, -20.0f);
    CSmsFrame plain;
    Plain(player_, unitA_, EntryPitch(0), &plain, 0.0f);
    ASSERT_GT(plain.GetEpRRow(0).resonanceCount, 2);
    for (const float rate : {22050.0f, 44100.0f}) {
        db_->samplingRate = rate;
        CTimbrePlayer player;
        player.singerDB = db_.get();
        CSmsFrame out;
        player.GetFrame(unitA_, EntryPitch(0), 0.0f, 0.5f, &out, 0, 22050.0f, 0, 1, &soft, nullptr);
        // d = 1: shape + 50, less (1 - 0.5) x 10 for resonances.
        for (int k = 0; k < plain.GetEpRRow(0).resonanceCount; ++k) {
            const double f = Res(plain, k).GetFrequency();
            // A resonance at 2756.25 Hz is read at 0.25 with rate 22050, giving a shape of -50 and
            // a lift of -5 dB; with rate 44100 it is read at 0.125, giving -55 and -10 dB. Above
            // half the rate the end value of -20 holds.
            const double shape = -60.0 + 40.0 * std::min(f / (rate / 2.0), 1.0);
            EXPECT_NEAR(Res(out, k).GetAmplitudeDb(), Res(plain, k).GetAmplitudeDb() + shape + 45.0, 1e-3)
                << rate << " Hz, resonance " << k << " at " << f << " Hz";
        }
    }
}
