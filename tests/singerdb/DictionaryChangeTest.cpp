// The dictionary change on a copy of the demo singer: the copy lands in "<name>_NEW" beside it under the
// new dictionary, merged phonemes share their units and timbre lists, unmapped phonemes are left out and
// named, and bad paths and maps are refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageSink.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ArticulationUnitOf;
using testsupport::StationaryUnitOf;

namespace {

const fs::path kDemo = LUMEROS_DEMO_SINGER;

// The demo's dictionary without "e" and "u": a i o m n l (voiced), s t (unvoiced).
std::unique_ptr<CPhoneticDictionary> NewDictionary(const testsupport::TempDir& dir)
{
    const std::string path = dir.file("new.txt");
    std::ofstream(path) << "nPhoneticUnits 8\n##VOICED_SECTION\na i o m n l\n##UNVOICED_SECTION\ns t\n";
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    EXPECT_EQ(dictionary->ReadDescription(path.c_str()), 0);
    return dictionary;
}

// Old unit -> new unit by name; e joins a, and the names in `unmapped` map to -1.
std::vector<int> MapByName(const CPhoneticDictionary& old, const CPhoneticDictionary& fresh,
                           const std::vector<std::string>& unmapped)
{
    std::vector<int> map(static_cast<size_t>(old.GetUnitCount()), -1);
    for (int u = 0; u < old.GetUnitCount(); ++u) {
        std::string name = old.GetUnitName(u);
        if (std::find(unmapped.begin(), unmapped.end(), name) != unmapped.end())
            continue;
        if (name == "e")
            name = "a";
        const unsigned char found = fresh.FindUnit(name.c_str());
        map[static_cast<size_t>(u)] = found == CPhoneticDictionary::kNoUnit ? -1 : found;
    }
    return map;
}

} // namespace

TEST(DictionaryChange, CopiesIntoNameNewUnderTheNewDictionary)
{
    CStaticInit init;
    RegisterSingerDBChunks();
    testsupport::TempDir dir;
    const fs::path info = testsupport::CopyDemoSinger(kDemo, dir.path() / "dbs");
    std::unique_ptr<CSingerDB> db = CSingerDB::Open(info.string());
    ASSERT_TRUE(db);
    // Only a few templates are copied: the stationary a, e and o, and the articulations m-a and t-a.
    testsupport::PruneVoiceDB(*db, {"demo/a", "demo/e", "demo/o", "m/a", "t/a"});
    for (const char* vowel : {"i", "o", "u"}) {
        CTimbreModel* model = db->GetTimbreDB()->GetModelForPhoneme(db->GetDictionary()->FindUnit(vowel));
        while (model->GetFrameCountByList(0) > 0)
            model->RemoveFrame("pitch", 0);
    }
    const auto before = testsupport::SnapshotFiles(info.parent_path());
    StationaryUnitOf(*db, "o")->eprSource = 2;      // old i
    StationaryUnitOf(*db, "o")->residualSource = 5; // old m
    std::unique_ptr<CPhoneticDictionary> fresh = NewDictionary(dir);
    const std::vector<int> map = MapByName(*db->GetDictionary(), *fresh, {"l"});
    platform::defaultMessageSink().clear();
    ASSERT_EQ(db->ChangeDictionary(std::move(fresh), map), 0);
    EXPECT_EQ(platform::defaultMessageSink().texts(),
              std::vector<std::string>{"These phonemes have no unit in the new dictionary and were not copied: u, l"});
    // The old database is unchanged.
    EXPECT_TRUE(testsupport::ChangedFiles(before, testsupport::SnapshotFiles(info.parent_path())).empty());

    ASSERT_TRUE(fs::is_regular_file(dir.path() / "dbs" / "demo_NEW.dat"));
    std::unique_ptr<CSingerDB> copy = CSingerDB::Open((dir.path() / "dbs" / "demo_NEW" / "singer.inf").string());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->samplingRate, db->samplingRate);
    EXPECT_EQ(copy->language, db->language);
    EXPECT_EQ(copy->GetDictionary()->GetUnitCount(), 8);
    const int a = copy->GetDictionary()->FindUnit("a");

    // e and a share the new unit a: ten PhUs by key, and ten timbre frames sorted by pitch.
    CStationaryUnit* vowel = StationaryUnitOf(*copy, "a");
    ASSERT_NE(vowel, nullptr);
    EXPECT_EQ(vowel->id, a);
    ASSERT_EQ(vowel->GetChildCount(), 10);
    for (int k = 1; k < 10; ++k)
        EXPECT_LE(vowel->GetPhU(k - 1)->key, vowel->GetPhU(k)->key);
    EXPECT_FALSE(vowel->GetPhU(3)->LoadEpRTrack(0) == nullptr);
    EXPECT_FALSE(vowel->GetPhU(3)->LoadResidualTrack(0) == nullptr);
    EXPECT_FALSE(vowel->GetPhU(3)->LoadSound() == nullptr);
    EXPECT_EQ(vowel->eprSource, -1);
    EXPECT_EQ(vowel->residualSource, -1);
    CTimbreModel* model = copy->GetTimbreDB()->GetModelForPhoneme(a);
    ASSERT_EQ(model->GetFrameCountByList(0), 10);
    for (int k = 1; k < 10; ++k) {
        float low = 0.0f, high = 0.0f;
        model->GetFrameValueByList(0, k - 1, &low);
        model->GetFrameValueByList(0, k, &high);
        EXPECT_LE(low, high);
    }
    EXPECT_TRUE(model->GetFrameByList(0, 0)->LoadEpRTrack(0));
    // Sources through the map; -1 stays.
    CStationaryUnit* o = StationaryUnitOf(*copy, "o");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->eprSource, copy->GetDictionary()->FindUnit("i"));
    EXPECT_EQ(o->residualSource, copy->GetDictionary()->FindUnit("m"));
    EXPECT_EQ(StationaryUnitOf(*copy, "e"), nullptr);

    // m-a once with its five PhUs; t's category sits at position 8 of the old list (read back in name order),
    // not below the new unit count, and is not copied.
    CArticulationUnit* ma = ArticulationUnitOf(*copy, "m", "a");
    ASSERT_NE(ma, nullptr);
    EXPECT_EQ(ma->GetChildCount(), 5);
    EXPECT_EQ(ma->id, a);
    int units = 0;
    auto* m = dynamic_cast<CChunkArray*>(copy->GetVoiceDB()->GetArticulationList()->FindChild("m"));
    for (int c = 0; c < m->GetChildCount(); ++c)
        units += std::string(m->GetChildAt(c)->GetName()) == "a" ? 1 : 0;
    EXPECT_EQ(units, 1);
    EXPECT_EQ(ArticulationUnitOf(*copy, "t", "a"), nullptr);
    // No note or vibrato templates.
    for (int kind : {CVoiceDB::kNoteAttack, CVoiceDB::kNoteToNote, CVoiceDB::kNoteRelease, CVoiceDB::kVibrato})
        EXPECT_EQ(copy->GetVoiceDB()->GetKindList(kind)->GetChildCount(), 0) << kind;

    // A second change finds the folder there and writes nothing.
    platform::defaultMessageSink().clear();
    EXPECT_EQ(db->ChangeDictionary(NewDictionary(dir), map), 1);
    ASSERT_EQ(platform::defaultMessageSink().texts().size(), 1u);
}

TEST(DictionaryChange, BadPathsAndMapsAreRefusedBeforeAnythingIsWritten)
{
    CStaticInit init;
    RegisterSingerDBChunks();
    testsupport::TempDir dir;
    auto tenor = std::make_unique<CSingerDB>(nullptr, "", "tenor", 44100.0f, CSingerDB::kSpanish);
    tenor->EnsureStructure();
    platform::defaultMessageSink().clear();
    EXPECT_EQ(tenor->ChangeDictionary(NewDictionary(dir), {}), 1);
    EXPECT_EQ(platform::defaultMessageSink().texts(), std::vector<std::string>{"Problems with database path!"});

    const fs::path info = testsupport::CopyDemoSinger(kDemo, dir.path() / "dbs");
    std::unique_ptr<CSingerDB> db = CSingerDB::Open(info.string());
    ASSERT_TRUE(db);
    std::vector<int> map(10, 0);
    map[3] = 8; // the new dictionary has units 0..7
    platform::defaultMessageSink().clear();
    EXPECT_EQ(db->ChangeDictionary(NewDictionary(dir), map), 1);
    EXPECT_EQ(platform::defaultMessageSink().texts().size(), 1u);
    EXPECT_FALSE(fs::exists(dir.path() / "dbs" / "demo_NEW"));
    EXPECT_EQ(db->ChangeDictionary(NewDictionary(dir), std::vector<int>(8, 0)), 1) << "one entry per old unit";
    EXPECT_FALSE(fs::exists(dir.path() / "dbs" / "demo_NEW.dat"));
}

TEST(DictionaryChange, UnitsWhoseFileIsMissingAreSkippedWithAMessageAndTheCopyGoesOn)
{
    CStaticInit init;
    RegisterSingerDBChunks();
    testsupport::TempDir dir;
    const fs::path info = testsupport::CopyDemoSinger(kDemo, dir.path() / "dbs");
    std::unique_ptr<CSingerDB> db = CSingerDB::Open(info.string());
    ASSERT_TRUE(db);
    testsupport::PruneVoiceDB(*db, {"demo/a", "demo/o", "m/a", "n/a"}, 2);
    const fs::path voice = info.parent_path() / "voice";
    const fs::path missingVowel = voice / "stationary" / "demo" / "o";
    const fs::path missingSyllable = voice / "articulation" / "m" / "a";
    ASSERT_TRUE(fs::remove(missingVowel));
    ASSERT_TRUE(fs::remove(missingSyllable));
    std::unique_ptr<CPhoneticDictionary> fresh = NewDictionary(dir);
    const std::vector<int> map = MapByName(*db->GetDictionary(), *fresh, {});
    platform::defaultMessageSink().clear();
    ASSERT_EQ(db->ChangeDictionary(std::move(fresh), map), 0);
    EXPECT_EQ(platform::defaultMessageSink().texts(),
              (std::vector<std::string>{
                  "The singer database file " + missingSyllable.string() + " cannot be opened: its 2 PhU(s) are skipped.",
                  "The singer database file " + missingVowel.string() + " cannot be opened: its 2 PhU(s) are skipped.",
                  "These phonemes have no unit in the new dictionary and were not copied: u"}));

    std::unique_ptr<CSingerDB> copy = CSingerDB::Open((dir.path() / "dbs" / "demo_NEW" / "singer.inf").string());
    ASSERT_TRUE(copy);
    EXPECT_EQ(StationaryUnitOf(*copy, "o"), nullptr);
    EXPECT_EQ(ArticulationUnitOf(*copy, "m", "a"), nullptr);
    for (CTemplateUnit* unit : {static_cast<CTemplateUnit*>(StationaryUnitOf(*copy, "a")),
                                static_cast<CTemplateUnit*>(ArticulationUnitOf(*copy, "n", "a"))}) {
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->GetChildCount(), 2);
        for (int k = 0; k < 2; ++k)
            EXPECT_TRUE(unit->GetPhU(k)->LoadEpRTrack(0)) << unit->GetName() << " " << k;
    }
}
