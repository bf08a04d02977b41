// Template lengths: on a small database made by the builder with known region lengths (the fraction
// threshold of attacks and releases, the transition's first part) and on the demo singer, whose
// articulation keys and selected regions the independent Python reader of the unit files reads (the
// thresholds of length and onset, the region after the selected one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "singerdb/ArticulationUnit.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/VoiceDB.h"
#include "singing/PerformanceModel.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "support/TinySingerDB.h"

namespace fs = std::filesystem;

namespace {

constexpr double kHop = 0.01;

// A track of regions of the given durations whose frames all sing `cents`.
std::unique_ptr<CSmsTrack> Track(const std::vector<double>& durations, float cents)
{
    std::unique_ptr<CSmsTrack> track = testsupport::MakeSmallTrack(durations, kHop);
    for (int r = 0; r < track->GetRegionCount(); ++r)
        for (int f = 0; f < track->GetRegion(r)->GetFrameCount(); ++f)
            track->GetRegion(r)->GetFrame(f)->SetStoredPitch(static_cast<float>(440.0 * std::exp2(cents / 1200.0)));
    return track;
}

CTemplateCategory* Category(CVoiceDB* voice, int kind, const char* name)
{
    if (auto* found = dynamic_cast<CTemplateCategory*>(voice->GetKindList(kind)->FindChild(name)))
        return found;
    std::unique_ptr<CTemplateCategory> category = CVoiceDB::CreateCategory(kind);
    CTemplateCategory* made = category.get();
    category->SetName(name);
    voice->AddCategory(kind, std::move(category));
    return made;
}

} // namespace

class SmallDatabase : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        db_ = testsupport::MakeSingerDB(dir_.path().string(), "small", {{"a"}, {"m"}, {"s", 0, 1}});
        ASSERT_EQ(db_->SaveFile(0), 0);
        model_.dictionary = db_->GetDictionary();
        model_.singerDB = db_.get();
    }
    void Add(int kind, const char* category, int phoneme, const std::vector<double>& durations, float cents,
             int selected)
    {
        std::unique_ptr<CSmsTrack> track = Track(durations, cents);
        RegionTemplate input;
        input.kind = kind;
        input.category = Category(db_->GetVoiceDB(), kind, category);
        input.phoneme = phoneme;
        input.track = track.get();
        input.selectedRegion = selected;
        ASSERT_EQ(AddRegionToDatabase(db_.get(), input), 0);
        tracks_.push_back(std::move(track));
    }

    CStaticInit init_;
    testsupport::TempDir dir_;
    std::unique_ptr<CSingerDB> db_;
    std::vector<std::unique_ptr<CSmsTrack>> tracks_;
    CPerformanceModel model_;
};

TEST_F(SmallDatabase, AttackAndReleaseTakeTheNearerTemplateAtHalfway)
{
    // "half": keys -100 and +100 cents (fraction 0.5 at pitch 0: the upper); "quarter": -100 and +300 (0.25:
    // the lower); "one": a single template.
    Add(CVoiceDB::kNoteAttack, "half", 0, {0.31}, -100.0f, 0);
    Add(CVoiceDB::kNoteAttack, "half", 0, {0.47}, 100.0f, 0);
    Add(CVoiceDB::kNoteAttack, "quarter", 0, {0.22}, -100.0f, 0);
    Add(CVoiceDB::kNoteAttack, "quarter", 0, {0.58}, 300.0f, 0);
    Add(CVoiceDB::kNoteAttack, "one", 0, {0.1, 0.36}, 500.0f, 1);
    Add(CVoiceDB::kNoteRelease, "half", 0, {0.12}, -100.0f, 0);
    Add(CVoiceDB::kNoteRelease, "half", 0, {0.19}, 100.0f, 0);
    EXPECT_NEAR(model_.GetAttackTemplateLength("half"), 0.47, 1e-9);
    EXPECT_NEAR(model_.GetAttackTemplateLength("quarter"), 0.22, 1e-9);
    EXPECT_NEAR(model_.GetAttackTemplateLength("one"), 0.36, 1e-9);
    EXPECT_NEAR(model_.GetReleaseTemplateLength("half"), 0.19, 1e-9);
    EXPECT_EQ(model_.GetAttackTemplateLength("missing"), 0.0);
    EXPECT_EQ(model_.GetReleaseTemplateLength("quarter"), 0.0);
    EXPECT_EQ(model_.GetAttackTemplateLength(nullptr), 0.0);
}

TEST_F(SmallDatabase, TransitionLengthIsTheBestTemplatesRegionsOneAndTwo)
{
    // The flat template at 0 cents fits pitches 0 -> 0 best.
    Add(CVoiceDB::kNoteToNote, "legato", 0, {0.05, 0.1, 0.155}, 0.0f, 0);
    Add(CVoiceDB::kNoteToNote, "legato", 0, {0.05, 0.3, 0.4}, 1200.0f, 0);
    double fraction = -1.0;
    EXPECT_NEAR(model_.GetTransitionTemplateLength("legato", &fraction), 0.255, 1e-9);
    // 10 frames in region 1, 16 in region 2: a / (a + b - 1).
    EXPECT_DOUBLE_EQ(fraction, 10.0 / 25.0);
    EXPECT_EQ(model_.GetTransitionTemplateLength("staccato", &fraction), 0.0);
}

TEST_F(SmallDatabase, ArticulationLengthGoesOnIntoTheVowelButNotIntoTheTrailingSilence)
{
    // m -> a at two keys (two candidates): three regions (silence, the whole sound, silence) at -1200 cents,
    // four (silence, consonant part, vowel part, silence) at 0 cents.
    const int m = model_.dictionary->FindUnit("m");
    const int a = model_.dictionary->FindUnit("a");
    const std::vector<std::vector<double>> layouts = {{0.05, 0.4, 0.1}, {0.05, 0.15, 0.3, 0.1}};
    const float keys[] = {-1200.0f, 0.0f};
    for (int k = 0; k < 2; ++k) {
        std::unique_ptr<CSmsTrack> track = Track(layouts[k], keys[k]);
        track->GetRegion(0)->SetKind(CSmsRegion::kSilence);
        track->GetRegion(track->GetRegionCount() - 1)->SetKind(CSmsRegion::kSilence);
        RegionTemplate input;
        input.kind = CVoiceDB::kArticulation;
        input.category = Category(db_->GetVoiceDB(), CVoiceDB::kArticulation, "m");
        input.beginPhoneme = m;
        input.phoneme = a;
        input.track = track.get();
        input.selectedRegion = 1;
        ASSERT_EQ(AddRegionToDatabase(db_.get(), input), 0);
        tracks_.push_back(std::move(track));
    }
    // Near each key its own template: the three-region one is all onset, the four-region one has a tail.
    // The voiced m is entered late enough to open the vowel at most 60 ms after it starts: 0.09 s of its
    // 0.15 s onset are left out (the all-onset template has no vowel to open).
    const double lead = CPerformanceModel::kLongestVoicedConsonantLead;
    EXPECT_NEAR(model_.GetArticulationLength(m, a, -1150.0f), 0.4, 1e-9);
    EXPECT_NEAR(model_.GetArticulationTail(m, a, -1150.0f), 0.0, 1e-9);
    EXPECT_NEAR(model_.GetArticulationLength(m, a, -50.0f), 0.45 - (0.15 - lead), 1e-9);
    EXPECT_NEAR(model_.GetArticulationOnset(m, a, -50.0f), lead, 1e-9);
    EXPECT_NEAR(model_.GetArticulationTail(m, a, -50.0f), 0.3, 1e-9);
    // Above the highest key the one candidate alone.
    EXPECT_NEAR(model_.GetArticulationLength(m, a, 600.0f), 0.45 - (0.15 - lead), 1e-9);
    EXPECT_NEAR(model_.GetArticulationLength(m, a, -1800.0f), 0.4, 1e-9);
}

TEST(DemoSingerTemplates, ArticulationLengthsAreTheDemosOwnRegions)
{
    REQUIRE_PEER("python3");
    CStaticInit init;
    RegisterSingerDBChunks();
    const fs::path demo = LUMEROS_DEMO_SINGER;
    std::unique_ptr<CSingerDB> db = CSingerDB::Open((demo / "demo" / "singer.inf").string());
    ASSERT_TRUE(db);
    CPerformanceModel model;
    model.dictionary = db->GetDictionary();
    model.singerDB = db.get();
    const int a = db->GetDictionary()->FindUnit("a");
    for (const char* consonant : {"m", "s"}) {
        SCOPED_TRACE(consonant);
        // Keys and selected regions of the unit's templates as the Python reader reads them.
        const testsupport::PeerResult read =
            testsupport::runPeer({"python3", (testsupport::sourceDir() / "tests/support/singerdb_bodies.py").string(),
                                  "read", (demo / "demo/voice/articulation" / consonant / "a").string()});
        ASSERT_EQ(read.exitCode, 0);
        std::map<std::string, std::string> fields;
        std::istringstream lines(read.out);
        std::string name, value;
        while (lines >> name && std::getline(lines, value))
            fields[name] = value.substr(1);
        std::vector<float> keys;
        for (int k = 0; fields.count("phu" + std::to_string(k) + ".key"); ++k) {
            const unsigned bits =
                static_cast<unsigned>(std::stoul(fields["phu" + std::to_string(k) + ".key"], nullptr, 16));
            const unsigned le = (bits >> 24) | ((bits >> 8) & 0xFF00) | ((bits << 8) & 0xFF0000) | (bits << 24);
            float key = 0.0f;
            std::memcpy(&key, &le, 4);
            keys.push_back(key);
            EXPECT_EQ(fields["phu" + std::to_string(k) + ".selectedRegion"], "1");
        }
        ASSERT_EQ(keys.size(), 5u);
        ASSERT_LT(keys[1], keys[2]);

        auto* unit = dynamic_cast<CArticulationUnit*>(
            dynamic_cast<CChunkArray*>(db->GetVoiceDB()->GetArticulationList()->FindChild(consonant))->FindChild("a"));
        ASSERT_NE(unit, nullptr);
        auto regions = [&](int k) {
            std::unique_ptr<CSmsTrack> track = unit->GetPhU(k)->LoadEpRTrack(0);
            std::vector<double> durations;
            for (int r = 0; track && r < track->GetRegionCount(); ++r)
                durations.push_back(track->GetRegion(r)->GetDuration());
            return durations;
        };
        const std::vector<double> lower = regions(1), upper = regions(2);
        ASSERT_GE(lower.size(), 3u);
        ASSERT_GE(upper.size(), 3u);
        // At fraction 0.6 between templates 1 and 2: the length takes the lower, the onset the upper.
        const float pitch = keys[1] + 0.6f * (keys[2] - keys[1]);
        const int begin = db->GetDictionary()->FindUnit(consonant);
        // Four regions, voiced or not: the length goes on after the onset into the vowel's region. The
        // voiced m is entered late enough to open the vowel at most 60 ms after it starts.
        ASSERT_EQ(lower.size(), 4u);
        const bool voiced = std::string(consonant) == "m";
        const auto late = [&](double onset) {
            return voiced ? std::max(onset - CPerformanceModel::kLongestVoicedConsonantLead, 0.0) : 0.0;
        };
        EXPECT_NEAR(model.GetArticulationLength(begin, a, pitch), lower[1] + lower[2] - late(upper[1]), 1e-9);
        EXPECT_NEAR(model.GetArticulationOnset(begin, a, pitch), upper[1] - late(upper[1]), 1e-9);
        EXPECT_NEAR(model.GetArticulationTail(begin, a, pitch), lower[1] + lower[2] - upper[1], 1e-9);
        if (voiced)
            EXPECT_GT(late(upper[1]), 0.0) << "the demo's m is longer than that";
        // Above the highest key: the highest template alone, with the region after its selected one.
        const std::vector<double> highest = regions(4);
        EXPECT_NEAR(model.GetArticulationLength(begin, a, keys[4] + 500.0f), highest[1] + highest[2] - late(highest[1]),
                    1e-9);
    }
    EXPECT_EQ(model.GetArticulationLength(-1, a, 0.0f), 0.0);
    EXPECT_EQ(model.GetArticulationOnset(a, -1, 0.0f), 0.0);
    EXPECT_EQ(model.GetArticulationLength(a, db->GetDictionary()->FindUnit("t"), 0.0f), 0.0) << "no such pair";
    // The demo has no note templates.
    EXPECT_EQ(model.GetAttackTemplateLength("normal"), 0.0);
    double fraction = 0.0;
    EXPECT_EQ(model.GetTransitionTemplateLength("normal", &fraction), 0.0);
}
