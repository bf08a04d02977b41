// The template tree on disk: unit and PhU bodies written and read back, placeholders and the loaders
// that read a PhU's data on demand, the rewrite of a unit's header in place, and saves that fail.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/EmptyChunk.h"
#include "platform/MessageSink.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "support/TinySingerDB.h"

namespace fs = std::filesystem;

namespace {

// Bytes this process has read from files so far (the kernel's count).
long long BytesReadByProcess()
{
    // Each line of this file is a name ending in a colon and a number, which the loop reads as
    // pairs. The rchar count also includes reads served from the cache, so an earlier access to
    // the same file does not hide any. Without the entry the result is -1.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

std::unique_ptr<CSound> MakeSound(int samples)
{
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(22050);
    std::vector<short> data(static_cast<size_t>(samples));
    // A sawtooth between -1000 and 999: sample 0 is -1000, sample 54 is 998 and sample 55 wraps to
    // -965. Sounds of different length share their beginning, so the tests tell them apart by
    // sample count.
    for (int i = 0; i < samples; ++i)
        data[static_cast<size_t>(i)] = static_cast<short>((i * 37) % 2000 - 1000);
    sound->AppendSamples(data.data(), samples);
    return sound;
}

} // namespace

// Starts each test with an unsaved database holding one stationary unit with two PhUs. The sounds
// and tracks stay the property of the fixture and are merely attached, so the tests can compare
// what was stored with the originals.
class TemplateTree : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        // The sink is shared by the whole process, so messages left by an earlier test would spoil
        // the checks on its exact contents.
        platform::defaultMessageSink().clear();
        db_ = testsupport::MakeSingerDB(dir_.path().string(), "db", {{"a"}, {"p", 0, 1}, {"e"}});
        auto category = CVoiceDB::CreateCategory(CVoiceDB::kStationary);
        category->SetName("demo");
        category_ = category.get();
        db_->GetVoiceDB()->AddCategory(CVoiceDB::kStationary, std::move(category));
        auto unit = std::make_unique<CStationaryUnit>();
        // The index of "e" in the phoneme list given above: a is 0, p is 1, e is 2.
        unit->id = 2;
        unit->residualSource = 7;
        unit->SetName("e");
        unit->SetModified(1);
        unit_ = unit.get();
        // The tree takes over units and PhUs, hence release(), and unit_ stays a mere reference
        // into it. Sounds and tracks are passed with get() below because the fixture keeps them.
        category_->AddChild(unit.release());
        for (int k = 0; k < 2; ++k) {
            auto phu = std::make_unique<CStationaryPhU>();
            phu->key = -500.0f + 300.0f * k;
            phu->gain = -12.25f;
            phu->reserved = 77;
            // Needs the precision of a double: passing through a float would change it, and the
            // exact comparison after loading would fail.
            phu->duration = 0.123456789;
            phu->selectedRegion = 1;
            phu->flags = 5;
            phu->SetName("phu");
            phu->SetModified(1);
            tracks_[k] = testsupport::MakeSmallTrack({0.05, 0.1, 0.05}, 0.01, 4, 8);
            residuals_[k] = testsupport::MakeSmallTrack({0.05, 0.1, 0.05}, 0.01, 0, 16);
            sounds_[k] = MakeSound(40000 + 1000 * k);
            phu->SetSound(sounds_[k].get());
            phu->SetEpRTrack(tracks_[k].get(), 0, 0);
            phu->SetResidualTrack(residuals_[k].get(), 0);
            unit_->AddChild(phu.release());
        }
    }

    // Reads the files into a second database beside db_, so what a test finds there comes from the
    // disk and not from the objects in memory.
    std::unique_ptr<CSingerDB> Reopen() { return CSingerDB::Open((dir_.path() / "db").string()); }

    // Null when the category or the unit is missing. The unit belongs to the database passed in
    // and must not be used after it.
    static CStationaryUnit* UnitOf(const CSingerDB& db)
    {
        auto* category = dynamic_cast<CChunkArray*>(db.GetVoiceDB()->GetStationaryList()->FindChild("demo"));
        return category ? dynamic_cast<CStationaryUnit*>(category->FindChild("e")) : nullptr;
    }

    CStaticInit init_;
    testsupport::TempDir dir_;
    std::unique_ptr<CSmsTrack> tracks_[2];
    std::unique_ptr<CSmsTrack> residuals_[2];
    std::unique_ptr<CSound> sounds_[2];
    std::unique_ptr<CSingerDB> db_; // destroyed before the objects it borrows
    CTemplateCategory* category_ = nullptr;
    CStationaryUnit* unit_ = nullptr;
};

TEST_F(TemplateTree, AUnitAndItsPhUsComeBackBitForBitWithPlaceholders)
{
    ASSERT_EQ(db_->SaveFile(0), 0);
    auto db = Reopen();
    ASSERT_TRUE(db);
    CStationaryUnit* unit = UnitOf(*db);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->id, 2);
    EXPECT_EQ(unit->residualSource, 7);
    // Not set by the fixture, so this shows the default surviving the round trip.
    EXPECT_EQ(unit->eprSource, -1);
    ASSERT_EQ(unit->GetChildCount(), 2);
    for (int k = 0; k < 2; ++k) {
        auto* phu = dynamic_cast<CStationaryPhU*>(unit->GetChildAt(k));
        ASSERT_NE(phu, nullptr);
        EXPECT_EQ(phu->key, -500.0f + 300.0f * k);
        EXPECT_EQ(phu->gain, -12.25f);
        EXPECT_EQ(phu->reserved, 77);
        EXPECT_EQ(phu->duration, 0.123456789);
        EXPECT_EQ(phu->selectedRegion, 1);
        EXPECT_EQ(phu->flags, 5);
        ASSERT_EQ(phu->GetChildCount(), 3);
        // The sound and the two tracks are present as placeholders without data. The loaders below
        // fetch each object from the unit file and hand it over to the caller.
        for (int c = 0; c < 3; ++c)
            EXPECT_NE(dynamic_cast<CEmptyChunk*>(phu->GetChildAt(c)), nullptr);

        std::unique_ptr<CSound> sound = phu->LoadSound();
        ASSERT_TRUE(sound);
        ASSERT_EQ(sound->GetSampleCount(), sounds_[k]->GetSampleCount());
        std::vector<short> a(static_cast<size_t>(sound->GetSampleCount())), b(a.size());
        sound->GetSoundData(a.data(), static_cast<int>(a.size()), 0);
        sounds_[k]->GetSoundData(b.data(), static_cast<int>(b.size()), 0);
        EXPECT_EQ(a, b);
        std::unique_ptr<CSmsTrack> track = phu->LoadEpRTrack(1);
        ASSERT_TRUE(track);
        ASSERT_EQ(track->GetRegionCount(), 3);
        EXPECT_EQ(track->GetTotalFrameCount(), tracks_[k]->GetTotalFrameCount());
        const CSmsFrame* stored = track->GetRegion(1)->GetFrame(2);
        const CSmsFrame* original = tracks_[k]->GetRegion(1)->GetFrame(2);
        // The pitch is allowed a small deviation, whereas the magnitudes must match byte for byte.
        EXPECT_NEAR(stored->GetPitch(), original->GetPitch(), 1e-3);
        EXPECT_EQ(0, std::memcmp(stored->GetMagnitudes(), original->GetMagnitudes(), 4 * sizeof(float)));
        EXPECT_EQ(track->GetRegion(1)->GetRegionFlags() & CSmsRegion::kHasFrames, 0);
    }
}

TEST_F(TemplateTree, TheSelectedRegionIsReadAloneWithItsFrames)
{
    ASSERT_EQ(db_->SaveFile(0), 0);
    // The in-memory tracks were written with their frames inline and have the flag cleared again.
    EXPECT_EQ(tracks_[0]->GetRegion(1)->GetRegionFlags() & CSmsRegion::kHasFrames, 0);
    auto db = Reopen();
    CPhU* phu = UnitOf(*db)->GetPhU(1);
    const long long fileSize = static_cast<long long>(fs::file_size(UnitOf(*db)->GetUnitFile()));
    // Taken after the database has been opened, so that the reading done by Open is not counted.
    const long long before = BytesReadByProcess();
    std::unique_ptr<CSmsRegion> region = phu->LoadEpRRegion(1);
    const long long read = BytesReadByProcess() - before;
    ASSERT_TRUE(region);
    EXPECT_EQ(region->GetFrameCount(), tracks_[1]->GetRegion(1)->GetFrameCount());
    EXPECT_NEAR(region->GetFrame(0)->GetPitch(), tracks_[1]->GetRegion(1)->GetFrame(0)->GetPitch(), 1e-3);
    // Only the track's part of the unit file is read (in stdio blocks), not the sounds.
    EXPECT_LT(read, fileSize / 8) << "read " << read << " of " << fileSize;
    std::cout << "LoadEpRRegion read " << read << " bytes of a " << fileSize << "-byte unit file\n";

    // The first argument selects the residual track here. Region 99 does not exist and is brought
    // back to the last one, index 2 of three.
    std::unique_ptr<CSmsRegion> last = phu->LoadModelRegion(1, 99, 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetFrameCount(), residuals_[1]->GetRegion(2)->GetFrameCount());
    // With no region selected, neither -1 nor -2 as the region number yields anything; both give
    // null instead of falling back to some region.
    phu->selectedRegion = -1;
    EXPECT_FALSE(phu->LoadModelRegion(0, -1, 1));
    EXPECT_FALSE(phu->LoadModelRegion(0, -2, 1));
}

TEST_F(TemplateTree, APhUNeverSavedLoadsNothing)
{
    // This PhU has its sound and tracks attached in memory, yet the loaders return null: they read
    // from the unit file, and nothing has been written yet.
    CPhU* phu = unit_->GetPhU(0);
    EXPECT_FALSE(phu->LoadSound());
    EXPECT_FALSE(phu->LoadEpRTrack(1));
    EXPECT_FALSE(phu->LoadEpRRegion(1));
    auto fresh = std::make_unique<CStationaryPhU>();
    fresh->SetSound(sounds_[0].get());
    fresh->SetEpRTrack(tracks_[0].get(), 0, 0);
    EXPECT_FALSE(fresh->LoadSound());
    EXPECT_FALSE(fresh->LoadEpRTrack(1));
    EXPECT_FALSE(fresh->LoadResidualTrack(1));
}

TEST_F(TemplateTree, AKeyRangeWithoutPhUsIsTheWidestEmptyRange)
{
    CStationaryUnit empty;
    float min = 0.0f, max = 0.0f;
    EXPECT_EQ(empty.GetKeyRange(&min, &max), 0);
    // The minimum lies above the maximum, so the first key compared with them replaces both.
    // Having no PhUs is not an error, and the call still returns 0.
    EXPECT_EQ(min, FLT_MAX);
    EXPECT_EQ(max, -FLT_MAX);
    EXPECT_EQ(unit_->GetKeyRange(&min, &max), 0);
    EXPECT_EQ(min, -500.0f);
    EXPECT_EQ(max, -200.0f);
}

// Only the header, the two flags and the unit body change (cmp -l against the old file).
TEST_F(TemplateTree, RewriteHeaderChangesOnlyTheUnitsOwnBytes)
{
    auto category = CVoiceDB::CreateCategory(CVoiceDB::kArticulation);
    auto* articulation = dynamic_cast<CArticulationUnit*>(CVoiceDB::CreateUnit(CVoiceDB::kArticulation).release());
    articulation->id = 0;
    articulation->SetName("a");
    articulation->SetModified(1);
    auto* begin = dynamic_cast<CChunkArray*>(db_->GetVoiceDB()->GetArticulationList()->FindChild("e"));
    ASSERT_NE(begin, nullptr);
    begin->AddChild(articulation);
    auto phu = CVoiceDB::CreatePhU(CVoiceDB::kArticulation);
    phu->SetSound(sounds_[0].get());
    phu->SetModified(1);
    articulation->AddChild(phu.release());
    ASSERT_EQ(db_->SaveFile(0), 0);
    const std::string path = articulation->GetUnitFile();
    const std::string before = testsupport::readFileBytes(path);
    // None of the four bytes is 00 or FF, so all of them change whether the old value was 0 or -1.
    // A value such as 1 could alter a single byte and leave the field's extent unproved.
    articulation->aliasEnd = 0x01020304;
    ASSERT_EQ(articulation->RewriteHeader(), 0);
    const std::string after = testsupport::readFileBytes(path);
    // Equal length comes first: the header is overwritten in place, and the comparison by index
    // below would make no sense if anything had moved.
    ASSERT_EQ(before.size(), after.size());
    std::vector<size_t> changed;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            changed.push_back(i);
    // aliasEnd is the last of the body: bytes 16 + 16 .. 16 + 19 (header 8, flags 8, id and three fields).
    EXPECT_EQ(changed, (std::vector<size_t>{32, 33, 34, 35}));

    // A unit that was never saved has no file to rewrite, which is reported as an error.
    auto stray = std::make_unique<CArticulationUnit>();
    EXPECT_NE(stray->RewriteHeader(), 0);
}

// A save that cannot write leaves the handed-over objects attached and theirs; destroying the database
// then frees nothing that belongs to the caller (ASan watches).
TEST_F(TemplateTree, AFailedSaveKeepsTheChildrenAttachedAndTheCallers)
{
    // A regular file where the database expects its directory. Nothing can be created beneath it,
    // whatever rights the test runs with.
    testsupport::writeFileBytes(dir_.path() / "blocked", "x");
    auto db = testsupport::MakeSingerDB((dir_.path() / "blocked").string(), "db", {{"a"}});
    auto category = CVoiceDB::CreateCategory(CVoiceDB::kStationary);
    category->SetName("c");
    CTemplateCategory* target = category.get();
    db->GetVoiceDB()->AddCategory(CVoiceDB::kStationary, std::move(category));
    auto unit = CVoiceDB::CreateUnit(CVoiceDB::kStationary);
    unit->id = 0;
    unit->SetName("a");
    CTemplateUnit* u = unit.get();
    target->AddChild(unit.release());
    auto phu = CVoiceDB::CreatePhU(CVoiceDB::kStationary);
    CPhU* p = phu.get();
    u->AddChild(phu.release());
    p->SetSound(sounds_[0].get());
    p->SetEpRTrack(tracks_[0].get(), 0, 0);
    EXPECT_NE(db->SaveFile(0), 0);
    // The very same objects are still attached, not placeholders like those a successful save
    // leaves behind.
    EXPECT_EQ(p->FindChild("SND"), sounds_[0].get());
    EXPECT_EQ(p->FindChild("EpR"), tracks_[0].get());
    db.reset();
    // Reading the objects after the database has gone shows that it did not delete them.
    EXPECT_EQ(sounds_[0]->GetSampleCount(), 40000);
    EXPECT_EQ(tracks_[0]->GetRegionCount(), 3);
}

TEST_F(TemplateTree, AfterAFailedSaveAPhUGetsItsStoredChildrenBackAndTheCallerItsObjects)
{
    // This first save puts the 40000-sample sound and the three-region track on disk. They are
    // what the PhU must fall back to after the second save fails.
    ASSERT_EQ(db_->SaveFile(0), 0);
    CPhU* phu = unit_->GetPhU(0);
    std::unique_ptr<CSound> sound = MakeSound(1000);
    std::unique_ptr<CSmsTrack> track = testsupport::MakeSmallTrack({0.1}, 0.01, 4, 8);
    phu->SetSound(sound.get());
    phu->SetEpRTrack(track.get(), 0, 0);
    phu->SetModified(1);
    unit_->SetModified(1);
    // A directory under this name keeps the save from writing its new unit file there, while the
    // existing unit file remains untouched.
    const fs::path blocker = unit_->GetUnitFile() + ".new";
    fs::create_directories(blocker);
    ASSERT_NE(db_->SaveFile(0), 0);
    // Puts the placeholders back and detaches the new objects. It has to happen before sound and
    // track are freed below, or the PhU would keep pointers to freed memory.
    phu->RestoreStoredChildren();
    EXPECT_EQ(sound->GetParent(), nullptr);
    EXPECT_EQ(track->GetParent(), nullptr);
    EXPECT_TRUE(dynamic_cast<CEmptyChunk*>(phu->FindChild("SND")));
    EXPECT_TRUE(dynamic_cast<CEmptyChunk*>(phu->FindChild("EpR")));
    // The caller may free its objects; the next save stores what was stored before.
    sound.reset();
    track.reset();
    fs::remove_all(blocker);
    ASSERT_EQ(db_->SaveFile(0), 0);
    std::unique_ptr<CSingerDB> back = Reopen();
    ASSERT_TRUE(back);
    CPhU* stored = UnitOf(*back)->GetPhU(0);
    std::unique_ptr<CSound> storedSound = stored->LoadSound();
    ASSERT_TRUE(storedSound);
    // The old length, not the 1000 samples of the failed attempt; likewise three regions below and
    // not one.
    EXPECT_EQ(storedSound->GetSampleCount(), 40000);
    std::unique_ptr<CSmsTrack> storedTrack = stored->LoadEpRTrack(0);
    ASSERT_TRUE(storedTrack);
    EXPECT_EQ(storedTrack->GetRegionCount(), 3);
}

TEST_F(TemplateTree, AnAddedRegionWhoseSaveFailsIsTakenOutAgain)
{
    ASSERT_EQ(db_->SaveFile(0), 0);
    std::unique_ptr<CSound> sound = MakeSound(30000);
    std::unique_ptr<CSmsTrack> track = testsupport::MakeSmallTrack({0.05, 0.1, 0.05}, 0.01, 4, 8);
    RegionTemplate input;
    input.kind = CVoiceDB::kStationary;
    input.category = category_;
    // Matches the id of the fixture's unit "e", so the region becomes a third PhU of that unit.
    input.phoneme = 2;
    input.sound = sound.get();
    input.track = track.get();
    input.selectedRegion = 1;
    const fs::path blocker = unit_->GetUnitFile() + ".new";
    fs::create_directories(blocker);
    platform::defaultMessageSink().clear();
    // The call saves by itself. When that fails it reports a message, returns 1, removes the PhU
    // it had added and gives the sound and the track back without a parent.
    EXPECT_EQ(AddRegionToDatabase(db_.get(), input), 1);
    EXPECT_FALSE(platform::defaultMessageSink().texts().empty());
    EXPECT_EQ(unit_->GetChildCount(), 2);
    EXPECT_EQ(sound->GetParent(), nullptr);
    EXPECT_EQ(track->GetParent(), nullptr);
    fs::remove_all(blocker);
    // With the file writable, one call stores the PhU with all its data.
    EXPECT_EQ(AddRegionToDatabase(db_.get(), input), 0);
    // Once the call has succeeded the data are in the file, so the caller may free its objects
    // before the database is opened again.
    sound.reset();
    track.reset();
    std::unique_ptr<CSingerDB> back = Reopen();
    ASSERT_TRUE(back);
    ASSERT_EQ(UnitOf(*back)->GetChildCount(), 3);
    // Counted over all PhUs, so the test does not depend on their order. The length identifies the
    // new sound, since the fixture's have 40000 and 41000 samples.
    int withThatSound = 0;
    for (int k = 0; k < 3; ++k) {
        CPhU* phu = UnitOf(*back)->GetPhU(k);
        std::unique_ptr<CSound> stored = phu->LoadSound();
        ASSERT_TRUE(stored && phu->LoadEpRTrack(0));
        withThatSound += stored->GetSampleCount() == 30000 ? 1 : 0;
    }
    EXPECT_EQ(withThatSound, 1);
}

TEST_F(TemplateTree, ResidualEdgesNeedFramesInTheFollowingRegion)
{
    // The middle region has zero length and so no frames to supply the edge requested by the
    // second argument. The call then returns 1 and posts the message.
    auto track = testsupport::MakeSmallTrack({0.05, 0.0, 0.05}, 0.01, 4, 0);
    CStationaryPhU phu;
    EXPECT_EQ(phu.SetResidualTrack(track.get(), 1), 1);
    EXPECT_EQ(platform::defaultMessageSink().texts(), std::vector<std::string>{"You need analysis PhU again !!"});
    // Detaches the track, which the test owns, before the PhU is destroyed.
    phu.SetResidualTrack(nullptr, 0);
}
