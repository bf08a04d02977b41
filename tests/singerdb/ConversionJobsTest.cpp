// The singer-database conversion jobs on copies of the demo singer: each changes what it should, every
// other file stays byte-identical, reopening shows the change, a failed save stops the job without freeing
// what the tree still holds, and the re-synthesised residuals are sound files that sox and soundfile read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TimbreDB.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/TinySingerDB.h"
#include "support/TrackResynthesis.h"

namespace fs = std::filesystem;
using testsupport::ArticulationUnitOf;
using testsupport::ChangedFiles;
using testsupport::SnapshotFiles;
using testsupport::StationaryUnitOf;

namespace {

// Runs each conversion job on a private copy of a demo database and judges it by the files on
// disk. A test typically prepares tracks, saves, reopens, takes a snapshot, runs the job and
// compares the set of changed files, then reopens again to read the result. Most jobs work on the
// EpR and residual tracks of a PhU, which must keep matching region starts. A track handed to a
// PhU stays the caller's object until a save has stored it, so the order of setting, saving and
// releasing matters throughout.
const fs::path kDemo = LUMEROS_DEMO_SINGER;
// The wide flag masks below include this bit, but either track of a PhU may carry it, so the
// checks take it out of the mask or compare it between the tracks.
constexpr unsigned kBit20 = 1u << 20;

// Visits frames region by region in time order and passes the region's index, since some jobs
// treat regions differently. The frames can be changed in place.
void ForEachFrame(CSmsTrack& track, const std::function<void(int region, CSmsFrame&)>& visit)
{
    for (int r = 0; r < track.GetRegionCount(); ++r)
        for (int i = 0; i < track.GetRegion(r)->GetFrameCount(); ++i)
            visit(r, *track.GetRegion(r)->GetFrame(i));
}

// Region start times in seconds, taken as plain numbers so that they outlive a track that is
// replaced later.
std::vector<double> Starts(const CSmsTrack& track)
{
    std::vector<double> starts;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        starts.push_back(track.GetRegionStart(r));
    return starts;
}

// The region starts of two tracks agree (copied layouts are snapped to the frame grid).
void ExpectSameStarts(const CSmsTrack& a, const CSmsTrack& b)
{
    const std::vector<double> x = Starts(a), y = Starts(b);
    ASSERT_EQ(x.size(), y.size());
    for (size_t r = 0; r < x.size(); ++r)
        EXPECT_NEAR(x[r], y[r], 1e-9) << r;
}

// Gives each test its own copy of the demo database, open and ready, so tests may damage files
// freely. Objects fetched from the database belong to it and end with the next Reopen.
class ConversionJobs : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        ASSERT_TRUE(fs::is_regular_file(kDemo / "demo.dat")) << "the test build makes " << kDemo;
        info_ = testsupport::CopyDemoSinger(kDemo, dir_.path() / "dbs");
        Reopen();
    }
    void Reopen()
    {
        // The old database is let go before the new one opens, so the new one is built from the
        // files alone. Pointers to units, PhUs or models fetched earlier are dead after this and
        // must be fetched again.
        db_.reset();
        db_ = CSingerDB::Open(info_.string());
        ASSERT_TRUE(db_);
    }
    fs::path Folder() const { return info_.parent_path(); }
    std::map<std::string, std::string> Snapshot() const { return SnapshotFiles(Folder()); }
    // Builds a snapshot key. Keys start with the database folder's own name, so a caller that
    // wants a path under Folder() has to drop the leading "demo/".
    std::string UnitFile(const char* category, const char* unit) const
    {
        return "demo/voice/" + std::string(category) + "/" + unit;
    }
    // Stores the PhU's tracks as one combined track (the EpR track carrying the residual too), as older
    // databases held them, and saves.
    void MakeCombined(CPhU* phu)
    {
        std::unique_ptr<CSmsTrack> epr = phu->LoadEpRTrack(1);
        std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
        ASSERT_TRUE(epr && residual);
        // The copy below pairs frames by region and index, so the two tracks must have the same
        // layout; the totals are compared as a first check.
        ASSERT_EQ(epr->GetTotalFrameCount(), residual->GetTotalFrameCount());
        for (int r = 0; r < epr->GetRegionCount(); ++r)
            for (int i = 0; i < epr->GetRegion(r)->GetFrameCount(); ++i)
                residual->GetRegion(r)->GetFrame(i)->CopyTo(epr->GetRegion(r)->GetFrame(i), 0x930, 0);
        // The PhU now refers to the track owned by this function. The save must come before the
        // return, which frees that track.
        phu->SetEpRTrack(epr.get(), 0, 0);
        phu->SetResidualTrack(nullptr, 0);
        ASSERT_EQ(db_->SaveFile(0), 0);
    }
    // Re-cuts both tracks of the PhU into three regions (regions 1 and 2 joined) and saves.
    void MakeThreeRegions(CPhU* phu)
    {
        std::unique_ptr<CSmsTrack> epr = phu->LoadEpRTrack(1);
        std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
        ASSERT_TRUE(epr && residual);
        // The joining below counts on four regions, as the demo's articulations have them.
        ASSERT_EQ(epr->GetRegionCount(), 4);
        // Both tracks get the same cut, so their layouts still agree and the job under test sees
        // one consistent PhU.
        for (CSmsTrack* track : {epr.get(), residual.get()}) {
            const int frames = track->GetTotalFrameCount();
            track->MoveRegionBoundary(2, 1, track->GetRegionStart(2) + track->GetRegion(2)->GetDuration());
            track->MoveRegionBoundary(1, 1, track->GetRegionStart(3));
            // Region 2 goes, but its frames pass to a neighbour; the two checks after it make sure
            // that one region and no frame was lost.
            ASSERT_EQ(track->RemoveRegion(2, /*giveFramesToNeighbour=*/1), 0);
            ASSERT_EQ(track->GetRegionCount(), 3);
            ASSERT_EQ(track->GetTotalFrameCount(), frames);
        }
        phu->SetEpRTrack(epr.get(), 0, 0);
        phu->SetResidualTrack(residual.get(), 0);
        ASSERT_EQ(db_->SaveFile(0), 0);
    }

    // Members end in reverse order: the database closes first, then its folder is removed, and the
    // static set-up outlives both.
    CStaticInit init_;
    testsupport::TempDir dir_;
    fs::path info_;
    std::unique_ptr<CSingerDB> db_;
};

} // namespace

// A database without categories must let each job finish with 0, with a progress display that is
// opened and closed but never advanced, and without a message.
TEST(ConversionWalk, KindsWithoutCategoriesOpenAndCloseTheProgressWithoutSteps)
{
    CStaticInit init;
    RegisterSingerDBChunks();
    testsupport::TempDir dir;
    auto db = testsupport::MakeSingerDB(dir.path().string(), "empty", {});
    ASSERT_EQ(db->SaveFile(0), 0);
    CSmsAnalysisParams settings;
    // The jobs are kept as callables so that one loop can hold them to the same rule. They refer
    // to db and settings above, which must stay alive while the list is used.
    const std::vector<std::function<int()>> jobs = {[&] { return db->DivideVoicedArticulations(); },
                                                    [&] { return db->CopyEpRSegmentationToResidual(); },
                                                    [&] { return db->SplitTracks(); },
                                                    [&] { return db->RemoveResidualFromResModels(); },
                                                    [&] { return db->ConvertResidual(256, 2, 11); },
                                                    [&] { return db->CalculateEpRWaveformAmplitudes(); },
                                                    [&] { return db->CalculateResWaveformAmplitudes(); },
                                                    [&] { return db->ConvertToSpp(&settings); },
                                                    [&] { return db->ReanalyzeSinesWithPitch(&settings); },
                                                    [&] { return db->RemoveResidual(&settings); },
                                                    [&] { return db->ForcePitchToFundamental(); }};
    for (size_t j = 0; j < jobs.size(); ++j) {
        // The sink is shared by the whole process, so the events of the job before have to go
        // first, or the count of two would be wrong.
        platform::defaultProgressSink().clear();
        EXPECT_EQ(jobs[j](), 0) << j;
        const auto events = platform::defaultProgressSink().events();
        ASSERT_EQ(events.size(), 2u) << j;
        EXPECT_EQ(events.front().kind, platform::RecordingProgressSink::Event::Begin);
        EXPECT_EQ(events.back().kind, platform::RecordingProgressSink::Event::End);
    }
    EXPECT_EQ(db->FreeTimbreResiduals(), 0);
    EXPECT_TRUE(platform::defaultMessageSink().texts().empty());
}

TEST_F(ConversionJobs, SplitTracksSplitsCombinedPhUsOnceAndNeverVisitsUnitsBeyondTheDictionary)
{
    MakeCombined(StationaryUnitOf(*db_, "e")->GetPhU(0));
    MakeCombined(StationaryUnitOf(*db_, "a")->GetPhU(0));
    // Reopening makes the job find the combined tracks on disk, as it would in a database that
    // came that way.
    Reopen();
    // A unit whose id is not below the unit count is never visited.
    StationaryUnitOf(*db_, "a")->id = 77;
    const auto before = Snapshot();
    platform::defaultProgressSink().clear();
    ASSERT_EQ(db_->SplitTracks(), 0);
    // Only e changes. The combined PhU of a is left as it was, because its id of 77 takes it out
    // of the walk.
    EXPECT_EQ(ChangedFiles(before, Snapshot()), (std::set<std::string>{UnitFile("stationary/demo", "e")}));
    const auto events = platform::defaultProgressSink().events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().title, "Coping segmentation from EpR to Residual...");
    // The last event closes the display, so the one before it is the last step, which must have
    // reached 1.
    EXPECT_FLOAT_EQ(events[events.size() - 2].value, 1.0f);

    Reopen();
    CPhU* phu = StationaryUnitOf(*db_, "e")->GetPhU(0);
    std::unique_ptr<CSmsTrack> epr = phu->LoadEpRTrack(1);
    std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
    ASSERT_TRUE(epr && residual);
    ExpectSameStarts(*epr, *residual);
    int withBit20 = 0;
    for (int r = 0; r < epr->GetRegionCount(); ++r) {
        ASSERT_EQ(epr->GetRegion(r)->GetFrameCount(), residual->GetRegion(r)->GetFrameCount());
        for (int i = 0; i < epr->GetRegion(r)->GetFrameCount(); ++i) {
            const CSmsFrame* model = epr->GetRegion(r)->GetFrame(i);
            const CSmsFrame* rest = residual->GetRegion(r)->GetFrame(i);
            // After the split the EpR frame has none of the 0x930 parts, the ones MakeCombined had
            // copied into it.
            EXPECT_EQ(model->GetFlags() & 0x930u, 0u);
            // The residual frame in turn has none of the model's parts. Bit 20 is left out of the
            // mask because both halves keep it, as the next check shows.
            EXPECT_EQ(rest->GetFlags() & (0x7F00687u & ~kBit20), 0u);
            EXPECT_EQ(model->GetFlags() & kBit20, rest->GetFlags() & kBit20);
            withBit20 += (model->GetFlags() & kBit20) ? 1 : 0;
            EXPECT_DOUBLE_EQ(model->GetTime(), rest->GetTime());
        }
    }
    EXPECT_GT(residual->GetTotalFrameCount(), 0);
    EXPECT_FALSE(StationaryUnitOf(*db_, "a")->GetPhU(0)->LoadResidualTrack(0)) << "never visited";

    // With its own id a is split; run twice, nothing changes the second time.
    ASSERT_EQ(db_->SplitTracks(), 0);
    EXPECT_TRUE(StationaryUnitOf(*db_, "a")->GetPhU(0)->LoadResidualTrack(0));
    const auto again = Snapshot();
    ASSERT_EQ(db_->SplitTracks(), 0);
    // Tracks that are already separate must be passed over without being written, or the files
    // would change.
    EXPECT_TRUE(ChangedFiles(again, Snapshot()).empty());
}

TEST_F(ConversionJobs, DivideVoicedArticulationsSplitsTheMiddleOfThreeRegionVoicedPairsOnly)
{
    // The demo holds four-region articulations (its build ran this job); three-region ones are made here:
    // m-a is voiced to voiced, s-a begins unvoiced, and t-a's begin phoneme is moved outside the dictionary,
    // where it counts as voiced.
    MakeThreeRegions(ArticulationUnitOf(*db_, "m", "a")->GetPhU(1));
    MakeThreeRegions(ArticulationUnitOf(*db_, "s", "a")->GetPhU(1));
    MakeThreeRegions(ArticulationUnitOf(*db_, "t", "a")->GetPhU(1));
    Reopen();
    dynamic_cast<CArticulationCategory*>(testsupport::CategoryOf(*db_, CVoiceDB::kArticulation, "t"))->beginPhoneme =
        120;
    // Keeps the three-region layout from before the job, as the measure for where the new boundary
    // has to fall.
    std::unique_ptr<CSmsTrack> old = ArticulationUnitOf(*db_, "m", "a")->GetPhU(1)->LoadEpRTrack(0);
    const auto before = Snapshot();
    ASSERT_EQ(db_->DivideVoicedArticulations(), 0);
    EXPECT_EQ(ChangedFiles(before, Snapshot()),
              (std::set<std::string>{UnitFile("articulation/m", "a"), UnitFile("articulation/t", "a"),
                                     "demo/voice/articulation/t.dat"}))
        << "t.dat holds the begin phoneme set above";

    Reopen();
    CPhU* phu = ArticulationUnitOf(*db_, "m", "a")->GetPhU(1);
    std::unique_ptr<CSmsTrack> epr = phu->LoadEpRTrack(1);
    std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
    ASSERT_EQ(epr->GetRegionCount(), 4);
    ASSERT_EQ(residual->GetRegionCount(), 4);
    ExpectSameStarts(*epr, *residual);
    // The old middle region is divided in two halves (on the frame grid).
    EXPECT_DOUBLE_EQ(epr->GetRegionStart(1), old->GetRegionStart(1));
    // Half of the old middle region may fall between two frames, so the new boundary can be off by
    // up to one frame period.
    EXPECT_NEAR(epr->GetRegionStart(2), old->GetRegionStart(1) + old->GetRegion(1)->GetDuration() / 2,
                epr->GetFramePeriod());
    for (int r = 1; r <= 2; ++r) {
        const CSmsRegion* region = epr->GetRegion(r);
        ASSERT_GT(region->GetFrameCount(), 0);
        // The new boundary creates new edge frames. The first and last frame of both halves must
        // carry a stored level.
        for (const CSmsFrame* frame : {region->GetFrame(0), region->GetFrame(region->GetFrameCount() - 1)}) {
            ASSERT_NE(frame->GetFeatures(), nullptr);
            float level = 0.0f;
            frame->GetEpRWaveformLevel(&level, 0);
            // Feature value 6 is compared with a level computed afresh from the same frame, so an
            // old value that was merely carried along would show.
            EXPECT_FLOAT_EQ(frame->GetFeatures()->value[6], level);
        }
    }
    // s begins unvoiced, so this articulation keeps its three regions even though it was cut in
    // the same way.
    EXPECT_EQ(ArticulationUnitOf(*db_, "s", "a")->GetPhU(1)->LoadEpRTrack(0)->GetRegionCount(), 3);
}

TEST_F(ConversionJobs, CopyEpRSegmentationToResidualOnlyWhereTheLayoutsDiffer)
{
    // a: durations within 1e-8 s of the EpR track's; o: a boundary three frames later.
    {
        CPhU* near = StationaryUnitOf(*db_, "a")->GetPhU(0);
        std::unique_ptr<CSmsTrack> residual = near->LoadResidualTrack(1);
        std::unique_ptr<CSmsTrack> rebuilt = std::make_unique<CSmsTrack>();
        // Copying the whole track and then removing its regions leaves an empty track with the
        // source's other contents, to be filled with slightly altered regions.
        residual->CopyTimeRange(rebuilt.get(), 1, -1.0, -1.0);
        rebuilt->RemoveAllRegions();
        for (int r = 0; r < residual->GetRegionCount(); ++r) {
            auto region = std::make_unique<CSmsRegion>();
            // The sign alternates so that the errors cancel instead of adding up: the starts are
            // off by 5e-9, 0, 5e-9 and so on, within the 1e-8 that counts as equal.
            region->SetDuration(residual->GetRegion(r)->GetDuration() + (r % 2 ? -5e-9 : 5e-9));
            rebuilt->AddRegion(std::move(region), -1);
        }
        // The save comes inside the block, while the rebuilt track still exists.
        near->SetResidualTrack(rebuilt.get(), 0);
        ASSERT_EQ(db_->SaveFile(0), 0);
        CPhU* far = StationaryUnitOf(*db_, "o")->GetPhU(1);
        std::unique_ptr<CSmsTrack> moved = far->LoadResidualTrack(1);
        // Three frame periods are far beyond the tolerance, so this is the one residual that must
        // be laid out anew.
        moved->MoveRegionBoundary(1, 0, moved->GetRegionStart(1) + 3 * moved->GetFramePeriod());
        far->SetResidualTrack(moved.get(), 0);
        ASSERT_EQ(db_->SaveFile(0), 0);
    }
    Reopen();
    const auto before = Snapshot();
    ASSERT_EQ(db_->CopyEpRSegmentationToResidual(), 0);
    // a is absent from the set: a difference below the tolerance doesn't cause a rewrite.
    EXPECT_EQ(ChangedFiles(before, Snapshot()), (std::set<std::string>{UnitFile("stationary/demo", "o")}));
    Reopen();
    CPhU* phu = StationaryUnitOf(*db_, "o")->GetPhU(1);
    ExpectSameStarts(*phu->LoadEpRTrack(0), *phu->LoadResidualTrack(0));
}

TEST_F(ConversionJobs, RemoveResidualFromResModelsKeepsArticulationsWithAnUnvoicedEnd)
{
    // Both units are marked in memory alone, and the job reads the mark from there. The mark of
    // m-a reaches the disk when the job saves that unit.
    ArticulationUnitOf(*db_, "m", "a")->residualModel = 1;
    ArticulationUnitOf(*db_, "s", "a")->residualModel = 1;
    const auto before = Snapshot();
    ASSERT_EQ(db_->RemoveResidualFromResModels(), 0);
    EXPECT_EQ(ChangedFiles(before, Snapshot()), (std::set<std::string>{UnitFile("articulation/m", "a")}));
    Reopen();
    for (int k = 0; k < 5; ++k) {
        EXPECT_FALSE(ArticulationUnitOf(*db_, "m", "a")->GetPhU(k)->LoadResidualTrack(0));
        EXPECT_TRUE(ArticulationUnitOf(*db_, "m", "a")->GetPhU(k)->LoadEpRTrack(0));
        // s is unvoiced, and an articulation with an unvoiced end needs its residual, so all five
        // PhUs keep it despite the mark.
        EXPECT_TRUE(ArticulationUnitOf(*db_, "s", "a")->GetPhU(k)->LoadResidualTrack(0));
    }
    EXPECT_EQ(ArticulationUnitOf(*db_, "m", "a")->residualModel, 1);
}

TEST_F(ConversionJobs, AFailedSaveStopsTheJobAndKeepsWhatThePhUStillHolds)
{
    MakeCombined(StationaryUnitOf(*db_, "e")->GetPhU(0));
    MakeCombined(StationaryUnitOf(*db_, "i")->GetPhU(0));
    Reopen();
    // The unit file cannot be replaced: its new version's path is taken by a folder.
    const fs::path blocker = Folder() / "voice" / "stationary" / "demo" / "e.new";
    fs::create_directories(blocker);
    platform::defaultMessageSink().clear();
    // The split of e has already happened in memory when the save fails, so the job must stop and
    // report without freeing the new tracks.
    EXPECT_EQ(db_->SplitTracks(), 1);
    const std::vector<std::string> texts = platform::defaultMessageSink().texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(),
              "The job stopped: the singer database could not be saved. The PhUs treated before are saved.");
    // Stopped at e: i was not split.
    EXPECT_FALSE(StationaryUnitOf(*db_, "i")->GetPhU(0)->FindChild("RES"));
    // The objects stay attached; once the file can be written the next save stores them.
    fs::remove_all(blocker);
    // This save reads the tracks that the stopped job left attached to the PhU. Had the job
    // released them, it would work on freed memory.
    ASSERT_EQ(db_->SaveFile(0), 0);
    Reopen();
    CPhU* phu = StationaryUnitOf(*db_, "e")->GetPhU(0);
    std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
    ASSERT_TRUE(residual);
    ForEachFrame(*phu->LoadEpRTrack(1), [](int, CSmsFrame& frame) { EXPECT_EQ(frame.GetFlags() & 0x930u, 0u); });
}

TEST_F(ConversionJobs, ASaveThatFailsWhileWritingLeavesTheOpenDatabaseOnItsOldFiles)
{
    CStationaryUnit* unit = StationaryUnitOf(*db_, "e");
    ASSERT_GE(unit->GetChildCount(), 2);
    // Lists two numbers for each PhU, the EpR track's frames and then the residual's, with -1 for
    // a track that cannot be loaded. PhU k therefore sits at 2k and 2k + 1. The unit is looked up
    // through the variable on each call, so it must point to a live one.
    auto frameCounts = [&] {
        std::vector<int> counts;
        for (int k = 0; k < unit->GetChildCount(); ++k) {
            std::unique_ptr<CSmsTrack> epr = unit->GetPhU(k)->LoadEpRTrack(1);
            std::unique_ptr<CSmsTrack> residual = unit->GetPhU(k)->LoadResidualTrack(1);
            counts.push_back(epr ? epr->GetTotalFrameCount() : -1);
            counts.push_back(residual ? residual->GetTotalFrameCount() : -1);
        }
        return counts;
    };
    const std::vector<int> stored = frameCounts();
    // No -1 at the start, so one that appears later comes from the test and not from the demo.
    ASSERT_EQ(std::count(stored.begin(), stored.end(), -1), 0);
    // The first PhU loses its residual track: every later record of the unit file moves.
    CPhU* first = unit->GetPhU(0);
    std::unique_ptr<CSmsTrack> epr = first->LoadEpRTrack(1);
    ASSERT_TRUE(epr);
    first->SetEpRTrack(epr.get(), 0, 0);
    first->SetResidualTrack(nullptr, 0);
    const auto before = Snapshot();
    // The new unit file fills the device partway through.
    const fs::path unitFile = Folder() / "voice" / "stationary" / "demo" / "e";
    // Opening /dev/full works and writing to it fails with a full device. The failure thus comes
    // in the middle of the save, unlike the folder that blocks the path in the test before.
    fs::create_symlink("/dev/full", unitFile.string() + ".new");
    platform::defaultMessageSink().clear();
    EXPECT_NE(db_->SaveFile(0), 0);
    EXPECT_EQ(platform::defaultMessageSink().texts(),
              std::vector<std::string>{"Cannot save the singer database " + std::string(db_->GetName())});
    // The link itself is examined, since a plain existence test would follow it to the device and
    // say yes.
    EXPECT_FALSE(fs::is_symlink(unitFile.string() + ".new"));
    EXPECT_EQ(Snapshot(), before);
    // The open database still reads every PhU from the old file, and the first still holds its change.
    std::vector<int> expected = stored;
    expected[1] = -1; // the residual track is gone
    // The PhUs still have to be found at their old positions. Had the failed save already stored
    // the new ones, these loads would read in the wrong places of the old file.
    EXPECT_EQ(frameCounts(), expected);
    // The very same object is still attached, so the caller must keep the track alive after a
    // failed save.
    EXPECT_EQ(first->FindChild("EpR"), epr.get());
    EXPECT_FALSE(first->FindChild("RES"));
    EXPECT_TRUE(platform::defaultMessageSink().texts().size() == 1) << "no damaged record was read";
    // A later save stores the change and the rest as it was.
    ASSERT_EQ(db_->SaveFile(0), 0);
    // Now the file has been replaced and the records after the first have moved, so the open
    // database must have taken over the new positions.
    EXPECT_EQ(frameCounts(), expected);
    Reopen();
    // Reopen freed the old unit, and frameCounts reads through this variable, so it is set again
    // before the call.
    unit = StationaryUnitOf(*db_, "e");
    EXPECT_EQ(frameCounts(), expected);
}

TEST_F(ConversionJobs, PhUsOfAMissingUnitFileAreSkippedWithAMessageAndTheJobGoesOn)
{
    MakeCombined(StationaryUnitOf(*db_, "e")->GetPhU(0));
    MakeCombined(StationaryUnitOf(*db_, "i")->GetPhU(0));
    Reopen();
    // Dropping the five characters "demo/" turns the snapshot key into a path inside the database
    // folder.
    const fs::path missing = Folder() / UnitFile("stationary/demo", "e").substr(5);
    ASSERT_TRUE(fs::remove(missing));
    // The number is known from the database's own data, so it can still be read after the unit
    // file is gone.
    const int phus = StationaryUnitOf(*db_, "e")->GetChildCount();
    platform::defaultMessageSink().clear();
    // A unit file that cannot be opened isn't an error for the job: it returns 0 and gives one
    // message for the file, not one for each PhU.
    EXPECT_EQ(db_->SplitTracks(), 0);
    const std::vector<std::string> texts = platform::defaultMessageSink().texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "The singer database file " + missing.string() + " cannot be opened: its " +
                            std::to_string(phus) + " PhU(s) are skipped.");
    EXPECT_TRUE(StationaryUnitOf(*db_, "i")->GetPhU(0)->LoadResidualTrack(0)) << "the job went on";
    // Saving must not bring the file back, since its PhUs could not be loaded and a new one would
    // be without their tracks.
    EXPECT_FALSE(fs::exists(missing));
}

// The hop is compared in whole samples: the frame period times 44100, which is twice the Nyquist
// frequency, is rounded first. So 255.6 counts as 256 and is left alone, while 255.4 becomes 255
// and is converted. A different window size or type is enough by itself.
TEST(ResidualConversion, TracksWithTheWantedHopWindowAndTypeAreLeftAlone)
{
    struct Case {
        double period;
        int windowSize, windowType;
        bool converts;
    };
    CSmsTrack track;
    track.SetNyquistFrequency(22050.0f);
    for (const Case& c :
         {Case{256.0 / 44100.0, 2, 11, false}, Case{255.6 / 44100.0, 2, 11, false}, Case{255.4 / 44100.0, 2, 11, true},
          Case{256.0 / 44100.0, 4, 11, true}, Case{256.0 / 44100.0, 2, 10, true}}) {
        track.SetFramePeriod(c.period);
        // The window size is stored in the track as its residual model, a float.
        track.SetResidualModel(static_cast<float>(c.windowSize));
        track.SetWindowType(c.windowType);
        EXPECT_EQ(CSingerDB::ResidualNeedsConversion(track, 256, 2, 11), c.converts) << c.period * 44100.0;
    }
}

TEST_F(ConversionJobs, ConvertResidualSkipsMatchingTracksAndReanalysisKeepsTheLayout)
{
    CPhU* phu = StationaryUnitOf(*db_, "a")->GetPhU(2);
    std::unique_ptr<CSmsTrack> track = phu->LoadResidualTrack(1);
    ASSERT_TRUE(track);
    // The demo's own hop, window and type are read from one of its tracks, so the test doesn't
    // depend on how the demo was built.
    const int hop = static_cast<int>(std::lround(2.0 * track->GetNyquistFrequency() * track->GetFramePeriod()));
    const int window = static_cast<int>(track->GetResidualModel());
    const int type = track->GetWindowType();
    // The demo's own settings: nothing is converted, nothing written.
    const auto before = Snapshot();
    ASSERT_EQ(db_->ConvertResidual(hop, window, type), 0);
    EXPECT_TRUE(ChangedFiles(before, Snapshot()).empty());

    // Half the hop: the starts, the last region's and the track's durations stay.
    const std::vector<double> starts = Starts(*track);
    const double duration = track->GetDuration();
    const int last = track->GetRegionCount() - 1;
    const double lastDuration = track->GetRegion(last)->GetDuration();
    const int lastFrames = track->GetRegion(last)->GetFrameCount();
    ASSERT_EQ(db_->ReanalyzeResidualTrack(&track, hop / 2, window, type), 0);
    ASSERT_EQ(track->GetRegionCount(), last + 1);
    for (int r = 0; r <= last; ++r)
        EXPECT_NEAR(track->GetRegionStart(r), starts[static_cast<size_t>(r)], 1e-9) << r;
    EXPECT_DOUBLE_EQ(track->GetRegion(last)->GetDuration(), lastDuration);
    EXPECT_NEAR(track->GetDuration(), duration, 1e-9);
    EXPECT_LE(track->GetRegion(last)->GetFrameCount(), lastFrames + 1);
    // The hop is worked out from the new track's own period, which shows that its frame grid has
    // really changed.
    EXPECT_EQ(std::lround(2.0 * track->GetNyquistFrequency() * track->GetFramePeriod()), hop / 2);
    EXPECT_GT(track->GetTotalFrameCount(), 2 * (track->GetTotalFrameCount() / 3));

    // The re-analysed residual sounds: written out and read by the peers at the database's rate.
    testsupport::ResynthesisSettings settings;
    const std::vector<short> samples = testsupport::ResynthesizeTrack(*track, settings);
    ASSERT_GT(samples.size(), 1000u);
    const std::string wav = dir_.file("residual.wav");
    {
        // The block ends the sound object, and the file is closed before the outside programs open
        // it.
        CSound sound(wav.c_str());
        sound.SetSampleRate(static_cast<int>(db_->samplingRate));
        sound.SetChannels(1);
        ASSERT_EQ(sound.OpenForWriting(), 0);
        ASSERT_EQ(sound.AppendSamples(samples.data(), static_cast<int>(samples.size())), 0);
        ASSERT_EQ(sound.CloseFile(), 0);
    }
    REQUIRE_PEER("soxi");
    EXPECT_EQ(testsupport::runPeer({"soxi", "-r", wav}).out, "22050\n");
    REQUIRE_PYTHON_MODULE("soundfile");
    const testsupport::PeerResult read =
        testsupport::runPeer({testsupport::pythonWithModule("soundfile"), "-c",
                              "import soundfile, sys; d, r = soundfile.read(sys.argv[1]); print(r, len(d))", wav});
    // The number of samples must agree exactly, so nothing was lost or padded on the way to the
    // file.
    EXPECT_EQ(read.out, "22050 " + std::to_string(samples.size()) + "\n");
}

TEST_F(ConversionJobs, ConvertResidualReanalysesEveryOtherTrackOnce)
{
    // Limits the open database to two units, which keeps the re-analysis short. The files of the
    // other units stay where they are and must not change.
    testsupport::PruneVoiceDB(*db_, {"demo/o", "s/a"}, 1);
    const auto before = Snapshot();
    ASSERT_EQ(db_->ConvertResidual(64, 4, 2), 0);
    EXPECT_EQ(ChangedFiles(before, Snapshot()),
              (std::set<std::string>{UnitFile("stationary/demo", "o"), UnitFile("articulation/s", "a")}));
    Reopen();
    // The casts give both elements the type CPhU*, which the braced list needs to have one element
    // type.
    for (CPhU* phu : {static_cast<CPhU*>(StationaryUnitOf(*db_, "o")->GetPhU(0)),
                      static_cast<CPhU*>(ArticulationUnitOf(*db_, "s", "a")->GetPhU(0))}) {
        std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
        ASSERT_TRUE(residual);
        EXPECT_FALSE(CSingerDB::ResidualNeedsConversion(*residual, 64, 4, 2));
        // A new hop moves the frames, but the regions must still start where those of the EpR
        // track do.
        ExpectSameStarts(*residual, *phu->LoadEpRTrack(0));
    }
    // A second run converts nothing.
    testsupport::PruneVoiceDB(*db_, {"demo/o", "s/a"}, 1);
    const auto once = Snapshot();
    ASSERT_EQ(db_->ConvertResidual(64, 4, 2), 0);
    EXPECT_TRUE(ChangedFiles(once, Snapshot()).empty());
}

TEST_F(ConversionJobs, WaveformLevelsOfEveryArticulationFrameAndOfTheStationaryEdgesReachDisk)
{
    testsupport::PruneVoiceDB(*db_, {"demo/a", "m/a"}, 1);
    // No frame has a level to start with; the timbre frames carry a value the job must replace.
    for (CPhU* phu : {static_cast<CPhU*>(StationaryUnitOf(*db_, "a")->GetPhU(0)),
                      static_cast<CPhU*>(ArticulationUnitOf(*db_, "m", "a")->GetPhU(0))}) {
        std::unique_ptr<CSmsTrack> track = phu->LoadEpRTrack(1);
        // Without features in any frame, those found after the job can only have come from the
        // job.
        ForEachFrame(*track, [](int, CSmsFrame& frame) { frame.Clear(CSmsFrame::Features, 0); });
        phu->SetEpRTrack(track.get(), 0, 0);
        ASSERT_EQ(db_->SaveFile(0), 0);
    }
    CTimbreModel* model = db_->GetTimbreDB()->GetModelForPhoneme(db_->GetDictionary()->FindUnit("o"));
    ASSERT_NE(model, nullptr);
    // A value no frame would have by itself. If it is still there at the end, the job did not
    // reach the timbre frames.
    model->GetFrameByList(0, 0)->GetFrame()->GetFeatures()->value[6] = 12345.0f;
    // The number was changed directly in the frame, so the frame and the list that holds it are
    // marked as modified for the save to store them.
    model->GetFrameByList(0, 0)->SetModified(1);
    model->GetList("pitch")->SetModified(1);
    ASSERT_EQ(db_->SaveFile(0), 0);
    Reopen();
    testsupport::PruneVoiceDB(*db_, {"demo/a", "m/a"}, 1);
    ASSERT_EQ(db_->CalculateEpRWaveformAmplitudes(), 0);

    Reopen();
    std::unique_ptr<CSmsTrack> articulation = ArticulationUnitOf(*db_, "m", "a")->GetPhU(0)->LoadEpRTrack(1);
    ForEachFrame(*articulation, [](int r, CSmsFrame& frame) {
        // The two middle regions of an articulation must have features in all frames; the outer
        // regions are not examined.
        if (r == 1 || r == 2)
            EXPECT_NE(frame.GetFeatures(), nullptr) << r;
    });
    std::unique_ptr<CSmsTrack> stationary = StationaryUnitOf(*db_, "a")->GetPhU(0)->LoadEpRTrack(1);
    const CSmsRegion* steady = stationary->GetRegion(1);
    ASSERT_GT(steady->GetFrameCount(), 2);
    // In a stationary only the first and last frame of region 1 get a level. The frames between
    // must be without one, hence the comparison of two truth values.
    for (int i = 0; i < steady->GetFrameCount(); ++i)
        EXPECT_EQ(steady->GetFrame(i)->GetFeatures() != nullptr, i == 0 || i == steady->GetFrameCount() - 1) << i;
    // The model fetched earlier went with the old database, so it is looked up again in the
    // reopened one.
    model = db_->GetTimbreDB()->GetModelForPhoneme(db_->GetDictionary()->FindUnit("o"));
    float level = 0.0f;
    model->GetFrameByList(0, 0)->GetFrame()->GetEpRWaveformLevel(&level, 0);
    // The stored level must equal one computed afresh from the frame that was read from disk.
    EXPECT_FLOAT_EQ(model->GetFrameByList(0, 0)->GetFrame()->GetFeatures()->value[6], level);
    EXPECT_NE(level, 12345.0f);

    // The residual levels: stored, and saved in today's layout.
    testsupport::PruneVoiceDB(*db_, {"m/a"}, 1);
    const auto before = Snapshot();
    ASSERT_EQ(db_->CalculateResWaveformAmplitudes(), 0);
    EXPECT_EQ(ChangedFiles(before, Snapshot()), (std::set<std::string>{UnitFile("articulation/m", "a")}));
    Reopen();
    std::unique_ptr<CSmsTrack> residual = ArticulationUnitOf(*db_, "m", "a")->GetPhU(0)->LoadResidualTrack(1);
    ASSERT_TRUE(residual);
    EXPECT_NE(residual->GetRegion(1)->GetFrame(0)->GetFeatures(), nullptr);
}

// Maps frame b of the new track to the old frame at the same relative place. With 10 new over 5
// old, frame 3 gives 1.5 and goes to 2, while frame 9 gives 4.5, rounds to 5 and is held at 4, the
// last one. With 4 over 8, frame 3 goes to 6.
TEST(SppConversion, NewFramesTakeTheOldFrameAtTheSameTime)
{
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ(CSingerDB::SppFrameMatch(b, 10, 10), b);
    // 10 new over 5 old: round(b x 5 / 10), halves up, capped at 4.
    const int expected[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ(CSingerDB::SppFrameMatch(b, 10, 5), expected[b]) << b;
    EXPECT_EQ(CSingerDB::SppFrameMatch(3, 4, 8), 6);
}

TEST(SppConversion, ForcePitchToFundamentalFromTheFirstFifteenPartials)
{
    // Makes a frame whose partials are stored as multiples of the pitch: 1, 2, 3 and so on. The
    // stretch applies from the 16th partial up.
    auto frame = [](int count, float pitchCents, float stretch) {
        auto f = std::make_unique<CSmsFrame>();
        f->AllocateSines(count, CSmsFrame::kSineBits, 1);
        for (int i = 0; i < count; ++i)
            f->GetFrequencies()[i] = static_cast<float>(i + 1) * (i < 15 ? 1.0f : stretch);
        f->AllocatePitch(0);
        f->SetStoredPitch(pitchCents);
        // Without this flag the stored number would be taken as Hz.
        f->SetFlags(f->GetFlags() | CSmsFrame::PitchInCents);
        return f;
    };
    // Cents are counted from 440 Hz, so 200 Hz is 1200 x log2(200 / 440), about -1365.
    const float cents200 = static_cast<float>(1200.0 * std::log2(200.0 / 440.0));
    std::unique_ptr<CSmsFrame> three = frame(3, cents200, 1.0f);
    ASSERT_NEAR(three->GetPitch(), 200.0f, 1e-3);
    EXPECT_EQ(CSingerDB::ForceFramePitchToFundamental(three.get()), 1);
    EXPECT_NEAR(three->GetStoredPitch(), -1365.0f, 0.05f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(three->GetFrequencies()[i], i + 1.0f, 1e-5f);

    // Partials 16 to 20 lie 10% sharp: f0 comes from the first 15 only, but all 20 are rescaled.
    std::unique_ptr<CSmsFrame> twenty = frame(20, cents200, 1.1f);
    const float before16 = twenty->GetFrequencies()[15];
    EXPECT_EQ(CSingerDB::ForceFramePitchToFundamental(twenty.get()), 1);
    EXPECT_NEAR(twenty->GetStoredPitch(), cents200, 0.01f);
    // The 16th partial is stored as 16 x 1.1 = 17.6. Since the pitch stays at 200 Hz, the
    // rescaling factor is 1 and the value must not move.
    EXPECT_FLOAT_EQ(twenty->GetFrequencies()[15], before16);

    // Partials twice as high as the pitch says: f0 doubles, the values halve; a pitch stored in Hz stays Hz.
    auto hz = std::make_unique<CSmsFrame>();
    hz->AllocateSines(2, CSmsFrame::kSineBits, 1);
    hz->GetFrequencies()[0] = 2.0f;
    hz->GetFrequencies()[1] = 4.0f;
    hz->AllocatePitch(0);
    hz->SetStoredPitch(150.0f);
    // Multiples 2 and 4 of 150 Hz are 300 and 600 Hz, the first two partials of 300 Hz. The pitch
    // becomes 300 and the multiples 1 and 2, so the partials themselves sound where they did.
    EXPECT_EQ(CSingerDB::ForceFramePitchToFundamental(hz.get()), 1);
    EXPECT_FLOAT_EQ(hz->GetStoredPitch(), 300.0f);
    EXPECT_FLOAT_EQ(hz->GetFrequencies()[0], 1.0f);
    EXPECT_FLOAT_EQ(hz->GetFrequencies()[1], 2.0f);
    // No pitch or no partials: nothing.
    auto none = std::make_unique<CSmsFrame>();
    EXPECT_EQ(CSingerDB::ForceFramePitchToFundamental(none.get()), 0);
}

TEST_F(ConversionJobs, ConvertToSppReanalysesAlongThePitchAndDropsTheResidual)
{
    testsupport::PruneVoiceDB(*db_, {"demo/o", "m/a"}, 1);
    CSmsAnalysisParams settings;
    ApplySingerDBAnalysisPreset(&settings);
    CEnvelope* pitch = nullptr;
    ASSERT_EQ(settings.GetEnvelope(AnalysisParam::DefaultPitch, &pitch), 0);
    // The settings own this envelope, and the job uses it for the pitch guide of each track. The
    // copy shows later whether the job has put the caller's curve back.
    const std::unique_ptr<CEnvelope> kept = pitch->Clone();
    const auto before = Snapshot();
    ASSERT_EQ(db_->ConvertToSpp(&settings), 0);
    EXPECT_EQ(ChangedFiles(before, Snapshot()),
              (std::set<std::string>{UnitFile("stationary/demo", "o"), UnitFile("articulation/m", "a")}));
    // The guide is gone, the SPP settings stay.
    ASSERT_EQ(pitch->GetPointCount(), kept->GetPointCount());
    for (int i = 0; i < pitch->GetPointCount(); ++i)
        EXPECT_EQ(pitch->GetValueAt(i), kept->GetValueAt(i));
    // The caller's settings object does keep these two values after the job, so code that uses it
    // again afterwards has to reckon with them.
    EXPECT_EQ(settings.GetValue(AnalysisParam::ResModel, 0.0f), 0.0f);
    EXPECT_EQ(settings.GetValue(AnalysisParam::SineModel, 0.0f), 1.0f);

    Reopen();
    for (CPhU* phu : {static_cast<CPhU*>(StationaryUnitOf(*db_, "o")->GetPhU(0)),
                      static_cast<CPhU*>(ArticulationUnitOf(*db_, "m", "a")->GetPhU(0))}) {
        EXPECT_FALSE(phu->FindChild("RES"));
        std::unique_ptr<CSmsTrack> track = phu->LoadEpRTrack(1);
        ASSERT_TRUE(track);
        // Both kinds are counted because the checks sit in branches; the counts make sure that
        // neither branch was simply skipped.
        int pitched = 0, unpitched = 0;
        ForEachFrame(*track, [&](int, CSmsFrame& frame) {
            // -FLT_MAX is how a frame stored in cents says that it has no pitch. Such a frame must
            // have none of the model's parts, bit 20 excepted.
            if (frame.GetStoredPitch() == -FLT_MAX) {
                ++unpitched;
                EXPECT_EQ(frame.GetFlags() & (0x7F00487u & ~kBit20), 0u);
            } else if (frame.HasResonances(0)) {
                ++pitched;
            }
        });
        EXPECT_GT(pitched, 10);
        EXPECT_GT(unpitched, 0) << "the silence around the note has no pitch";
    }
}

TEST_F(ConversionJobs, ReanalyzeSinesWithPitchKeepsTheResidualAndRemoveResidualStrips)
{
    testsupport::PruneVoiceDB(*db_, {"demo/u"}, 1);
    CSmsAnalysisParams settings;
    ApplySingerDBAnalysisPreset(&settings);
    const auto before = Snapshot();
    ASSERT_EQ(db_->ReanalyzeSinesWithPitch(&settings), 0);
    EXPECT_EQ(ChangedFiles(before, Snapshot()), (std::set<std::string>{UnitFile("stationary/demo", "u")}));
    Reopen();
    CPhU* phu = StationaryUnitOf(*db_, "u")->GetPhU(0);
    // The sines are analysed anew, but the residual stays, and its regions must still start where
    // the new EpR track's do.
    EXPECT_TRUE(phu->FindChild("RES"));
    ExpectSameStarts(*phu->LoadEpRTrack(0), *phu->LoadResidualTrack(0));

    // The units differ from the one above, so this job starts from tracks that the re-analysis has
    // not touched.
    testsupport::PruneVoiceDB(*db_, {"demo/i", "n/a"}, 1);
    ASSERT_EQ(db_->RemoveResidual(&settings), 0);
    Reopen();
    int rows = 0;
    ForEachFrame(*StationaryUnitOf(*db_, "i")->GetPhU(0)->LoadEpRTrack(1), [&](int, CSmsFrame& frame) {
        // Counted over the whole track, because a single frame may rightly have no rows.
        rows += frame.HasResonances(0) ? 1 : 0;
        EXPECT_EQ(frame.GetFlags() & CSmsFrame::kSineBits, 0u);
    });
    EXPECT_GT(rows, 0) << "stationary frames keep their EpR rows";
    // The articulation is held to a stricter rule than the stationary: none of the 0x7E00000 parts
    // may be left in any of its frames.
    ForEachFrame(*ArticulationUnitOf(*db_, "n", "a")->GetPhU(0)->LoadEpRTrack(1),
                 [](int, CSmsFrame& frame) { EXPECT_EQ(frame.GetFlags() & (0x7E00000u), 0u); });
    EXPECT_FALSE(StationaryUnitOf(*db_, "i")->GetPhU(0)->FindChild("RES"));
    EXPECT_FALSE(ArticulationUnitOf(*db_, "n", "a")->GetPhU(0)->FindChild("RES"));

    // The forced pitch: stored in cents as the analysis left it.
    testsupport::PruneVoiceDB(*db_, {"l/a"}, 1);
    ASSERT_EQ(db_->ForcePitchToFundamental(), 0);
    Reopen();
    int forced = 0;
    // Counts frames that still have both a pitch and sines after the save and the reopening, so a
    // job that emptied the track would fail here.
    ForEachFrame(*ArticulationUnitOf(*db_, "l", "a")->GetPhU(0)->LoadEpRTrack(1), [&](int, CSmsFrame& frame) {
        if (frame.GetPitch() > 0.0f && frame.GetSineCount() > 0)
            ++forced;
    });
    EXPECT_GT(forced, 10);
}
