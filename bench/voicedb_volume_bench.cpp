// The volume change of every PhU of a voice-database unit ("DB Change volume All PhU Pitches") over 500
// PhUs, beside its yardstick: loading each PhU's sound and tracks and storing them back with one save per
// PhU, as the change does without the scaling. The database (a unit of 500 stationary PhUs, each with a
// 0.3 s sound and EpR and residual tracks of 30 frames) is made by the database's own building path in a
// temporary folder removed when the benchmark ends.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/CoreChunks.h"
#include "platform/MenuModel.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/SmallTrack.h"

namespace fs = std::filesystem;

namespace {

// Shared by the builder, the check in Ready and the item counts, so a new value keeps the reported
// rate per PhU right.
constexpr int kPhUs = 500;

// Builds the database in an inner block, saves it, then opens it again from disk, so the
// benchmarks work on a database read from its files and not on the objects that wrote them. A
// failed step leaves made false or db null, which Ready turns into a skipped benchmark.
struct VolumeDatabase {
    VolumeDatabase()
    {
        static CStaticInit init;
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        RegisterSingerDBChunks();
        // The process id keeps two runs at the same time apart; a folder left by an earlier
        // process with the same id is cleared first.
        folder = fs::temp_directory_path() / ("voicedb-volume-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        {
            // The writing database lives in this block alone, so it is destroyed before Open reads
            // the same folder.
            auto dictionary = std::make_unique<CPhoneticDictionary>();
            auto a = std::make_unique<PhoneticUnit>();
            a->SetName("a");
            dictionary->AddUnit(std::move(a));
            CSingerDB db(std::move(dictionary), folder.string(), "volume", 22050.0f, CSingerDB::kSpanish);
            db.EnsureStructure();
            db.MakeFolder();
            auto category = CVoiceDB::CreateCategory(CVoiceDB::kStationary);
            category->SetName("bench");
            // Taken before the move below empties category; the unit is added through this pointer
            // once the voice database owns the category.
            CTemplateCategory* node = category.get();
            db.GetVoiceDB()->AddCategory(CVoiceDB::kStationary, std::move(category));
            auto sound = std::make_unique<CSound>(nullptr);
            sound->SetSampleRate(22050);
            // 0.3 s at 22050 Hz is 6615 samples.
            std::vector<short> samples(6615);
            // A sawtooth from -4000 to 3999 that climbs 97 a sample and wraps about every 82
            // samples: sample 82 is 3954, sample 83 is -3949. Doubling it stays well inside 16
            // bits.
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<short>((i * 97) % 8000 - 4000);
            sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
            // The three durations add up to 0.3 s, the length of the sound, so at a 0.01 s step
            // both tracks have 30 frames.
            const std::unique_ptr<CSmsTrack> epr = testsupport::MakeSmallTrack({0.05, 0.2, 0.05}, 0.01, 20, 0);
            const std::unique_ptr<CSmsTrack> residual = testsupport::MakeSmallTrack({0.05, 0.2, 0.05}, 0.01, 0, 64);
            auto unit = std::make_unique<CStationaryUnit>();
            unit->id = 0;
            unit->SetName("a");
            for (int k = 0; k < kPhUs; ++k) {
                auto phu = std::make_unique<CStationaryPhU>();
                // Gives each PhU a key of its own, from -2400 for k = 0 to 95 for k = 499.
                phu->key = -2400.0f + 5.0f * k;
                phu->selectedRegion = 1;
                // One sound and one pair of tracks serve all 500 PhUs; the three stay owned by
                // this block until after the save.
                phu->SetSound(sound.get());
                phu->SetEpRTrack(epr.get(), 0, 0);
                phu->SetResidualTrack(residual.get(), 0);
                // PhU, unit and category are each marked as modified before SaveFile runs.
                phu->SetModified(1);
                unit->AddChild(phu.release());
            }
            unit->SetModified(1);
            node->AddChild(unit.release());
            node->SetModified(1);
            made = db.SaveFile(0) == 0;
        }
        db = CSingerDB::Open((folder / "volume" / "singer.inf").string());
    }
    ~VolumeDatabase()
    {
        // The database goes before its folder, so no object still works on files being deleted.
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        db.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The first child of the first stationary category, or null if that child is not a
    // CTemplateUnit. It dereferences db, so db must be set, which is why Ready tests db first.
    CTemplateUnit* Unit() const
    {
        auto* category = static_cast<CTemplateCategory*>(db->GetVoiceDB()->GetStationaryList()->GetChildAt(0));
        return dynamic_cast<CTemplateUnit*>(category->GetChildAt(0));
    }
    fs::path folder;
    bool made = false;
    std::unique_ptr<CSingerDB> db;
};

VolumeDatabase& Database()
{
    // Made on the first call and shared by both benchmarks until the program ends. Ready makes
    // that call before the timed loop, so the building is not measured.
    static VolumeDatabase database;
    return database;
}

bool Ready(benchmark::State& state)
{
    // The count is read from the reopened database, so it also proves that all PhUs reached the
    // disk. On false the caller must return without entering its loop.
    VolumeDatabase& data = Database();
    if (!data.made || !data.db || !data.Unit() || data.Unit()->GetChildCount() != kPhUs) {
        state.SkipWithError("the database was not made");
        return false;
    }
    return true;
}

// The command's operation on the stationary category (menu item 4001 checked), factors 2 and 0.5 in turn.
void BM_ChangeVoiceDBVolume500PhUs(benchmark::State& state)
{
    if (!Ready(state))
        return;
    VolumeDatabase& data = Database();
    CWorkspaceManager manager;
    int index = -1;
    manager.CreateWorkspace(kSingerDatabaseWorkspace, &index, nullptr);
    manager.CurrentIndex = index;
    CWorkspace& ws = *manager.GetWorkspace(index);
    ws.Menu.append(platform::MenuItem::command(4001, "Stationary"));
    ws.Menu.check(4001, true);
    // Fetched while data.db still owns the database; once it is released below, Unit() would
    // dereference null.
    CTemplateUnit* unit = data.Unit();
    // The workspace borrows the database for the run.
    ws.SingerDB.reset(data.db.release());
    int run = 0;
    for (auto _ : state) {
        // Even runs double and odd runs halve, so each pair multiplies to 1 and the level does not
        // drift during a long loop.
        const int result = manager.ChangeVoiceDBVolume(&ws, unit, run++ % 2 == 0 ? 2.0 : 0.5);
        if (result != 0)
            state.SkipWithError("the volume change failed");
    }
    // Handed back before manager is destroyed; otherwise the database would go with the workspace
    // and the next Ready would find none.
    data.db.reset(ws.SingerDB.release());
    state.SetItemsProcessed(state.iterations() * kPhUs);
}
BENCHMARK(BM_ChangeVoiceDBVolume500PhUs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each PhU's sound and tracks loaded and stored back, one save per PhU.
void BM_LoadAndSave500PhUsOnce(benchmark::State& state)
{
    if (!Ready(state))
        return;
    VolumeDatabase& data = Database();
    CTemplateUnit* unit = data.Unit();
    for (auto _ : state) {
        for (int i = 0; i < unit->GetChildCount(); ++i) {
            // One timed iteration is a pass over all PhUs, with 500 loads and 500 saves. The
            // loaded objects are freed at the end of each inner step, after the save.
            CPhU* phu = unit->GetPhU(i);
            std::unique_ptr<CSmsTrack> epr = phu->LoadEpRTrack(1);
            std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
            std::unique_ptr<CSound> sound = phu->LoadSound();
            phu->SetSound(sound.get());
            phu->SetEpRTrack(epr.get(), 1, 0);
            phu->SetResidualTrack(residual.get(), 1);
            phu->SetModified(1);
            unit->SetModified(1);
            if (data.db->SaveFile(0) != 0)
                state.SkipWithError("the save failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kPhUs);
}
BENCHMARK(BM_LoadAndSave500PhUsOnce)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
