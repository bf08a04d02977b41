// Speed of the singer-database conversion jobs on 2000 PhUs made from the demo singer's templates (the
// folder of the test build, or LUMEROS_DEMO_SINGER): 1000 PhUs stored with one combined track (the work of
// SplitTracks) and 1000 whose residual track is cut one frame apart from the EpR track (the work of
// CopyEpRSegmentationToResidual), ten PhUs per unit file. The other jobs run on a copy of the demo itself
// (50 PhUs); the residual re-analysis is timed per second of residual. Each figure is per treated PhU.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/SmsAnalysisParams.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"

namespace fs = std::filesystem;

namespace {

// Writes a generated database to disk, then times whole-database jobs on it and on a copy of the
// demo. MakeBigDatabase loads the templates, saves units built from them and returns the database
// reopened from its files, which the jobs then change. Seconds wraps just the job call and the
// results go out as counters, so the time the benchmark library prints by itself also covers the
// loading and setup inside the loop. Generated and copied files share one folder per process,
// which a benchmark deletes when it finishes, so the benchmarks must not overlap.
constexpr int kPhUsPerUnit = 10;
constexpr int kUnitsPerHalf = 100; // 100 units x 10 PhUs = 1000 PhUs per half

// The fallback path is relative, so it resolves against the directory the benchmark is started
// from.
fs::path DemoFolder()
{
    const char* given = std::getenv("LUMEROS_DEMO_SINGER");
    return given ? fs::path(given) : fs::path("build/test/testdata/demo-singer");
}

// The process id keeps two simultaneous runs apart, and the static makes every call return the
// same path, which the final remove_all relies on.
fs::path WorkFolder()
{
    static const fs::path folder = fs::temp_directory_path() / ("conversion-bench-" + std::to_string(::getpid()));
    return folder;
}

// Each benchmark calls this first, because a filter may run any one of them alone. The static
// object is constructed on the first call and lives until the program exits.
void StartUp()
{
    static CStaticInit init;
    RegisterSingerDBChunks();
}

// The templates the generated PhUs are made of: sound, EpR track and residual track of every stationary PhU of
// the demo, loaded once.
struct Material {
    std::unique_ptr<CSound> sound;
    std::unique_ptr<CSmsTrack> epr, residual;
};

// Wall time in seconds from a clock that never steps back. Whatever the caller does before
// building the lambda, such as opening a database, stays out of the figure.
double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds the 2000-PhU database in folder "big" and returns it open.
std::unique_ptr<CSingerDB> MakeBigDatabase(std::vector<Material>* material)
{
    // On failure the null result reaches the benchmark, which reports the run as skipped; material
    // is still empty then.
    std::unique_ptr<CSingerDB> demo = CSingerDB::Open((DemoFolder() / "demo" / "singer.inf").string());
    if (!demo)
        return nullptr;
    // Five vowels with five PhUs each give 25 templates. The caller's vector owns them, and they
    // are used below through plain pointers.
    for (const char* vowel : {"a", "e", "i", "o", "u"})
        for (int k = 0; k < 5; ++k) {
            CPhU* phu = testsupport::StationaryUnitOf(*demo, vowel)->GetPhU(k);
            material->push_back({phu->LoadSound(), phu->LoadEpRTrack(1), phu->LoadResidualTrack(1)});
        }
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    dictionary->ReadDescription((DemoFolder() / "dictionary.txt").string().c_str());
    fs::remove_all(WorkFolder());
    auto db =
        std::make_unique<CSingerDB>(std::move(dictionary), WorkFolder().string(), "big", 22050.0f, CSingerDB::kSpanish);
    db->EnsureStructure();
    db->MakeFolder();
    db->SaveFile(0);
    // Combined tracks and moved residual layouts, made once per template.
    std::vector<std::unique_ptr<CSmsTrack>> combined, moved;
    for (Material& m : *material) {
        // Starts from a copy of the EpR track and adds the residual's data to its frames, so one
        // track carries both. The loop stops at the shorter region, since the two tracks may
        // differ in frame count.
        auto whole = std::make_unique<CSmsTrack>();
        m.epr->CopyTimeRange(whole.get(), 1, -1.0, -1.0);
        for (int r = 0; r < whole->GetRegionCount(); ++r)
            for (int i = 0; i < whole->GetRegion(r)->GetFrameCount() && i < m.residual->GetRegion(r)->GetFrameCount();
                 ++i)
                m.residual->GetRegion(r)->GetFrame(i)->CopyTo(whole->GetRegion(r)->GetFrame(i), 0x930, 0);
        combined.push_back(std::move(whole));
        auto shifted = std::make_unique<CSmsTrack>();
        m.residual->CopyTimeRange(shifted.get(), 1, -1.0, -1.0);
        // Puts the start of region 1 one frame period later than in the EpR track, so that the
        // segmentation copy has a boundary to correct in every PhU of the second half.
        shifted->MoveRegionBoundary(1, 0, shifted->GetRegionStart(1) + shifted->GetFramePeriod());
        moved.push_back(std::move(shifted));
    }
    const int units = db->GetDictionary()->GetUnitCount();
    for (int half = 0; half < 2; ++half) {
        // The unit count must divide 100 evenly, because the reported figures assume 1000 PhUs per
        // half. With 5 units, 100 / 5 = 20 categories of 5 units and 10 PhUs each make 1000.
        for (int c = 0; c < kUnitsPerHalf / units; ++c) {
            std::unique_ptr<CTemplateCategory> category = CVoiceDB::CreateCategory(CVoiceDB::kStationary);
            category->SetName(((half ? "moved" : "combined") + std::to_string(c)).c_str());
            // Taken before the move below, after which the voice database owns the category and
            // the unique_ptr is empty.
            CTemplateCategory* node = category.get();
            db->GetVoiceDB()->AddCategory(CVoiceDB::kStationary, std::move(category));
            for (int u = 0; u < units; ++u) {
                auto unit = std::make_unique<CStationaryUnit>();
                unit->id = u;
                unit->SetName(db->GetDictionary()->GetUnitName(u));
                for (int k = 0; k < kPhUsPerUnit; ++k) {
                    // Walks through the templates and wraps around: with 25 of them, unit 2 and k
                    // = 7 give 27 % 25 = 2.
                    const size_t t = static_cast<size_t>(u * kPhUsPerUnit + k) % material->size();
                    auto phu = std::make_unique<CStationaryPhU>();
                    phu->selectedRegion = 1;
                    // One template serves many PhUs, so get() only lends the pointers; material,
                    // combined and moved must stay alive until db is closed.
                    phu->SetSound((*material)[t].sound.get());
                    // The first half gets the combined track and no separate residual, which is
                    // the input SplitTracks works on. The second half gets the plain EpR track
                    // plus the shifted residual.
                    phu->SetEpRTrack(half ? (*material)[t].epr.get() : combined[t].get(), 0, 0);
                    if (half)
                        phu->SetResidualTrack(moved[t].get(), 0);
                    phu->SetModified(1);
                    unit->AddChild(phu.release());
                }
                unit->SetModified(1);
                node->AddChild(unit.release());
                node->SetModified(1);
                // Saves after every unit, once the new PhUs, the unit and its category are marked
                // as modified.
                db->SaveFile(0);
            }
        }
    }
    // Closes the database while the lent tracks still exist, and before the same files are opened
    // again for the caller.
    db.reset();
    return CSingerDB::Open((WorkFolder() / "big" / "singer.inf").string());
}

void BM_SplitTracksAndCopySegmentationOn2000PhUs(benchmark::State& state)
{
    StartUp();
    for (auto _ : state) {
        std::vector<Material> material;
        std::unique_ptr<CSingerDB> db = MakeBigDatabase(&material);
        if (!db) {
            state.SkipWithError("the demo singer is missing");
            return;
        }
        // The order matters: the last call repeats SplitTracks after the first has done its work,
        // so it measures the bare walk over the database.
        const double split = Seconds([&] { db->SplitTracks(); });
        const double copy = Seconds([&] { db->CopyEpRSegmentationToResidual(); });
        const double idle = Seconds([&] { db->SplitTracks(); });
        state.counters["SplitTracks_ms_per_PhU"] = 1000.0 * split / (kUnitsPerHalf * kPhUsPerUnit);
        state.counters["CopySegmentation_ms_per_PhU"] = 1000.0 * copy / (kUnitsPerHalf * kPhUsPerUnit);
        // The walk passes both halves, hence the divisor 2000 where the two jobs above use 1000:
        // an idle pass of 1 s would give 0.5 ms per PhU.
        state.counters["walk_without_work_ms_per_PhU"] = 1000.0 * idle / (2 * kUnitsPerHalf * kPhUsPerUnit);
        // The database is closed before its folder is deleted.
        db.reset();
        fs::remove_all(WorkFolder());
    }
}
BENCHMARK(BM_SplitTracksAndCopySegmentationOn2000PhUs)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ReanalyzeResidualPerSecond(benchmark::State& state)
{
    StartUp();
    std::unique_ptr<CSingerDB> demo = CSingerDB::Open((DemoFolder() / "demo" / "singer.inf").string());
    if (!demo) {
        state.SkipWithError("the demo singer is missing");
        return;
    }
    // Both sums run over all iterations, three vowels in each, so the counter is a ratio of totals
    // and longer tracks weigh more.
    double seconds = 0.0, spent = 0.0;
    for (auto _ : state) {
        for (const char* vowel : {"a", "o", "u"}) {
            std::unique_ptr<CSmsTrack> track =
                testsupport::StationaryUnitOf(*demo, vowel)->GetPhU(2)->LoadResidualTrack(1);
            // The duration is read before the call, which receives the address of the owning
            // pointer and so can put another track in its place.
            seconds += track->GetDuration();
            spent += Seconds([&] { demo->ReanalyzeResidualTrack(&track, 64, 4, 2); });
        }
    }
    state.counters["ms_per_residual_second"] = 1000.0 * spent / seconds;
}
BENCHMARK(BM_ReanalyzeResidualPerSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every other job on a fresh copy of the demo (50 PhUs, 25 timbre frames).
void BM_JobsOnTheDemo(benchmark::State& state)
{
    StartUp();
    const fs::path info = testsupport::CopyDemoSinger(DemoFolder(), WorkFolder() / "demo");
    // Each call reopens the same copied folder, so whatever a job writes there is what the next
    // one starts from.
    auto open = [&] { return CSingerDB::Open(info.string()); };
    if (!open()) {
        state.SkipWithError("the demo singer is missing");
        return;
    }
    CSmsAnalysisParams settings;
    ApplySingerDBAnalysisPreset(&settings);
    struct Job {
        const char* name;
        std::function<int(CSingerDB&)> run;
    };
    // The lambdas that capture by reference use settings, which must therefore outlive this table.
    // The int a job returns is ignored.
    const Job jobs[] = {
        {"DivideVoicedArticulations", [](CSingerDB& db) { return db.DivideVoicedArticulations(); }},
        {"RemoveResidualFromResModels", [](CSingerDB& db) { return db.RemoveResidualFromResModels(); }},
        {"FreeTimbreResiduals", [](CSingerDB& db) { return db.FreeTimbreResiduals(); }},
        {"CalculateEpRWaveformAmplitudes", [](CSingerDB& db) { return db.CalculateEpRWaveformAmplitudes(); }},
        {"CalculateResWaveformAmplitudes", [](CSingerDB& db) { return db.CalculateResWaveformAmplitudes(); }},
        {"ConvertResidual", [](CSingerDB& db) { return db.ConvertResidual(64, 4, 2); }},
        {"ForcePitchToFundamental", [](CSingerDB& db) { return db.ForcePitchToFundamental(); }},
        {"ReanalyzeSinesWithPitch", [&](CSingerDB& db) { return db.ReanalyzeSinesWithPitch(&settings); }},
        {"ConvertToSpp", [&](CSingerDB& db) { return db.ConvertToSpp(&settings); }},
        {"RemoveResidual", [&](CSingerDB& db) { return db.RemoveResidual(&settings); }},
    };
    for (auto _ : state) {
        for (const Job& job : jobs) {
            // Opening and closing the database happen outside Seconds, so only the job itself is
            // counted.
            std::unique_ptr<CSingerDB> db = open();
            state.counters[std::string(job.name) + "_ms_per_PhU"] = 1000.0 * Seconds([&] { job.run(*db); }) / 50.0;
        }
        std::unique_ptr<CSingerDB> db = open();
        // An identity map, {0, 1, 2} for three units, so every unit keeps its number and the job's
        // own work is what gets timed.
        std::vector<int> map(static_cast<size_t>(db->GetDictionary()->GetUnitCount()));
        for (size_t u = 0; u < map.size(); ++u)
            map[u] = static_cast<int>(u);
        auto dictionary = std::make_unique<CPhoneticDictionary>();
        dictionary->ReadDescription((DemoFolder() / "dictionary.txt").string().c_str());
        // The lambda moves the dictionary away, so it can run only once; reading the description
        // has already happened outside the timing.
        state.counters["ChangeDictionary_ms_per_PhU"] =
            1000.0 * Seconds([&] { db->ChangeDictionary(std::move(dictionary), map); }) / 50.0;
    }
    fs::remove_all(WorkFolder());
}
BENCHMARK(BM_JobsOnTheDemo)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
