// The timbre database: models of the voiced phonemes, their order and index, the value lists and the
// bracketing of frames, and the regions of a timbre frame's stored tracks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/StaticInit.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "support/TinySingerDB.h"

namespace {

// The hz given here is the stored pitch that the "pitch" list sorts and brackets by, so a test
// picks a frame's place in that list through this one number.
std::unique_ptr<CTimbreFrame> FrameWithPitch(float hz)
{
    return std::make_unique<CTimbreFrame>(testsupport::MakeSmsFrame(0.0, hz));
}

} // namespace

// Members are built before SetUp runs, so the temporary folder exists when a test makes its
// database. The databases are locals of the test bodies and are destroyed before dir_ and init_.
class TimbreDatabase : public testing::Test {
protected:
    // The chunk classes are registered before a database is made or opened.
    void SetUp() override { RegisterSingerDBChunks(); }
    CStaticInit init_;
    testsupport::TempDir dir_;
};

TEST_F(TimbreDatabase, ModelsForTheVoicedPhonemesAndTheirIndex)
{
    // The ids follow this order: "a" is 0, "p" is 1 and "e" is 2. "p" is unvoiced and gets no
    // model, so a model's child position and its id part ways: "e" is child 1 with id 2.
    auto db = testsupport::MakeSingerDB(dir_.path().string(), "db", {{"a"}, {"p", 0, 1}, {"e"}});
    CTimbreDB* timbre = db->GetTimbreDB();
    ASSERT_EQ(timbre->GetChildCount(), 2);
    auto* a = dynamic_cast<CTimbreModel*>(timbre->GetChildAt(0));
    auto* e = dynamic_cast<CTimbreModel*>(timbre->GetChildAt(1));
    ASSERT_TRUE(a && e);
    EXPECT_STREQ(a->GetName(), "a");
    EXPECT_EQ(a->id, 0);
    EXPECT_STREQ(e->GetName(), "e");
    EXPECT_EQ(e->id, 2);
    // modelIndex goes from phoneme id to child position, with -1 where the phoneme has no model.
    // GetModelForPhoneme(2) thus leads to child 1, and id 1 gives null.
    EXPECT_EQ(timbre->modelIndex[0], 0);
    EXPECT_EQ(timbre->modelIndex[1], -1);
    EXPECT_EQ(timbre->modelIndex[2], 1);
    EXPECT_EQ(timbre->GetModelForPhoneme(2), e);
    EXPECT_EQ(timbre->GetModelForPhoneme(1), nullptr);
    // A second call must find the models already there and add none.
    db->EnsureStructure();
    EXPECT_EQ(timbre->GetChildCount(), 2);

    // The folder lists "e" before "a" when "e" is renamed to sort first; reading sorts by id.
    ASSERT_EQ(db->SaveFile(0), 0);
    auto reopened = CSingerDB::Open((dir_.path() / "db").string());
    ASSERT_TRUE(reopened);
    CTimbreDB* read = reopened->GetTimbreDB();
    ASSERT_EQ(read->GetChildCount(), 2);
    EXPECT_STREQ(read->GetChildAt(0)->GetName(), "a");
    EXPECT_STREQ(read->GetChildAt(1)->GetName(), "e");
    EXPECT_EQ(read->modelIndex[0], 0);
    EXPECT_EQ(read->modelIndex[2], 1);
    // Three children is also what a new model without frames has, as the empty-name test below
    // shows.
    ASSERT_EQ(read->GetModelForPhoneme(0)->GetChildCount(), 3);
}

TEST_F(TimbreDatabase, ModelsReadInAnyFolderOrderComeBackSortedById)
{
    // Here id order and alphabetical order disagree, so a reader that kept the folder's order
    // would put "a" first and fail the checks below.
    auto db = testsupport::MakeSingerDB(dir_.path().string(), "db", {{"e"}, {"a"}});
    ASSERT_EQ(db->SaveFile(0), 0); // files "a" (id 1) and "e" (id 0): the folder lists a first
    auto reopened = CSingerDB::Open((dir_.path() / "db").string());
    CTimbreDB* read = reopened->GetTimbreDB();
    ASSERT_EQ(read->GetChildCount(), 2);
    EXPECT_STREQ(read->GetChildAt(0)->GetName(), "e");
    EXPECT_STREQ(read->GetChildAt(1)->GetName(), "a");
    EXPECT_EQ(read->modelIndex[0], 0);
    EXPECT_EQ(read->modelIndex[1], 1);
}

// lower and upper are positions in the sorted list, not pitches. An upper of -1 stands for an
// expected null pointer.
struct FindCase {
    float wanted;
    int lower, upper;
    float frac;
};

TEST(TimbreModelLists, FramesAreBracketedByPitch)
{
    CTimbreModel model;
    // The higher pitch goes in first, so the list must sort on insertion: 100 ends at position 0
    // and 300 at position 1.
    ASSERT_EQ(model.AddFrame(FrameWithPitch(300.0f), "pitch"), 0);
    ASSERT_EQ(model.AddFrame(FrameWithPitch(100.0f), "pitch"), 0);
    // 200 lies between both frames, and (200 - 100) / (300 - 100) gives 0.5. An exact match on the
    // first frame or a value outside the range gives one frame, a null upper and a fraction of 0.
    const FindCase cases[] = {{200.0f, 0, 1, 0.5f}, {100.0f, 0, -1, 0.0f}, {50.0f, 0, -1, 0.0f}, {400.0f, 1, -1, 0.0f}};
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.wanted);
        CTimbreFrame* lower = nullptr;
        CTimbreFrame* upper = nullptr;
        // -1 is no expected fraction, so a call that left it unset would fail.
        float frac = -1.0f;
        EXPECT_EQ(model.FindFrames("pitch", c.wanted, &lower, &upper, &frac), 0);
        EXPECT_EQ(lower, model.GetFrame("pitch", c.lower));
        EXPECT_EQ(upper, c.upper < 0 ? nullptr : model.GetFrame("pitch", c.upper));
        EXPECT_FLOAT_EQ(frac, c.frac);
    }
    float first = 0.0f, last = 0.0f;
    EXPECT_EQ(model.GetValueRange("pitch", &first, &last), 0);
    EXPECT_EQ(first, 100.0f);
    EXPECT_EQ(last, 300.0f);
    // No frame was added under "dynamics", and the range call answers 2 for it instead of 0.
    EXPECT_EQ(model.GetValueRange("dynamics", &first, &last), 2);
}

TEST(TimbreModelLists, AnEmptyNameAddsNothingAndAnotherNameMakesAnUnsortedList)
{
    CTimbreModel model;
    EXPECT_EQ(model.AddFrame(FrameWithPitch(100.0f), ""), 0);
    // The empty name counts as success, yet the model keeps the three children it starts with.
    EXPECT_EQ(model.GetChildCount(), 3);
    EXPECT_EQ(model.GetFrameCount("pitch"), 0);
    EXPECT_EQ(model.AddFrame(FrameWithPitch(300.0f), "brightness"), 0);
    EXPECT_EQ(model.AddFrame(FrameWithPitch(100.0f), "brightness"), 0);
    // The first "brightness" frame makes a fourth child and the second one joins it.
    EXPECT_EQ(model.GetChildCount(), 4);
    // The frame added first stays first; in the "pitch" list 300 would have moved behind 100.
    EXPECT_EQ(model.GetFrame("brightness", 0)->GetFrame()->GetStoredPitch(), 300.0f);
    // A null name is refused with 1, unlike the empty name above, which returns 0.
    EXPECT_EQ(model.AddFrame(FrameWithPitch(100.0f), nullptr), 1);
}

TEST_F(TimbreDatabase, ATimbreFrameReadsTheRegionsOfItsStoredTrack)
{
    auto db = testsupport::MakeSingerDB(dir_.path().string(), "db", {{"a"}});
    // Regions of 0.03 and 0.05 at a period of 0.01 have 3 and 5 frames, so the frame count tells
    // below which region was loaded.
    auto track = testsupport::MakeSmallTrack({0.03, 0.05}, 0.01, 3, 0);
    CTimbreModel* model = db->GetTimbreDB()->GetModelForPhoneme(0);
    auto frame = FrameWithPitch(220.0f);
    // The frame is given a raw pointer. track is a local of this test and so stays alive through
    // the save.
    frame->SetEpRTrack(track.get(), 0, 0);
    frame->SetModified(1);
    ASSERT_EQ(model->AddFrame(std::move(frame), "pitch"), 0);
    ASSERT_EQ(db->SaveFile(0), 0);
    auto reopened = CSingerDB::Open((dir_.path() / "db").string());
    CTimbreFrame* stored = reopened->GetTimbreDB()->GetModelForPhoneme(0)->GetFrame("pitch", 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_NEAR(stored->GetFrame()->GetPitch(), 220.0f, 1e-3);
    // The region number is treated differently at its two ends: -1 gives nothing, while 5, past
    // the two regions, gives the last one with its 5 frames.
    EXPECT_FALSE(stored->LoadModelRegion(0, -1, 1));
    std::unique_ptr<CSmsRegion> first = stored->LoadModelRegion(0, 0, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetFrameCount(), 3);
    std::unique_ptr<CSmsRegion> last = stored->LoadModelRegion(0, 5, 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetFrameCount(), 5);
    EXPECT_FALSE(stored->LoadModelRegion(1, 0, 1)); // no residual track
}
