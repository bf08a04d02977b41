// Singer-database speed: reading one region of a PhU among 2000, saving after one PhU changed (goal 20 ms)
// against a save of every PhU, and the lookups over a unit of 200 PhUs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "recognition/PhoneticDictionary.h"
#include "singerdb/NoteToNoteUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/SmallTrack.h"

namespace fs = std::filesystem;

namespace {

// The unit count doubles as the range of one-letter names, 'a' for 0 up to 'j' for 9, so raising
// it past 26 leaves the alphabet.
constexpr int kUnits = 10;
constexpr int kPhUsPerUnit = 200;

// Scans the name and value pairs of the process's I/O accounting up to "rchar:", the running total
// of bytes returned by read calls. That total also counts data served from the page cache, so a
// warm cache does not hide a read. Callers use the difference of two readings; without the entry
// both are 0.
long long BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// 2000 PhUs in 10 stationary units, each with a sound of 0.5 s and EpR and residual tracks of three
// regions (60 frames of 20 partials, 64 residual bins), saved once.
struct BenchDatabase {
    BenchDatabase()
    {
        // The process id in the name keeps two runs at the same time out of each other's folder;
        // the removal below clears what an earlier process with the same id left.
        folder = fs::temp_directory_path() / ("singerdb-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto dictionary = std::make_unique<CPhoneticDictionary>();
        for (int u = 0; u < kUnits; ++u) {
            auto unit = std::make_unique<PhoneticUnit>();
            unit->SetName(std::string(1, static_cast<char>('a' + u)));
            dictionary->AddUnit(std::move(unit));
        }
        db = std::make_unique<CSingerDB>(std::move(dictionary), folder.string(), "bench", 22050.0f, 2);
        db->EnsureStructure();
        db->MakeFolder();
        auto category = CVoiceDB::CreateCategory(CVoiceDB::kStationary);
        category->SetName("bench");
        // The plain pointer is taken before the move empties the category variable, because the
        // units are added through it further down.
        CTemplateCategory* node = category.get();
        db->GetVoiceDB()->AddCategory(CVoiceDB::kStationary, std::move(category));
        sound = std::make_unique<CSound>(nullptr);
        // 11025 samples at 22050 Hz are the 0.5 s of sound; the fill below is a repeatable ramp
        // between -2000 and 1999, for example 37 at index 21.
        std::vector<short> samples(11025);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>((i * 97) % 4000 - 2000);
        sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
        // The lengths add up to 0.6 s, which at 0.01 s per frame gives the 60 frames. Region 1,
        // selected in each PhU below, is the 0.4 s one in the middle.
        track = testsupport::MakeSmallTrack({0.1, 0.4, 0.1}, 0.01, 20, 0);
        residual = testsupport::MakeSmallTrack({0.1, 0.4, 0.1}, 0.01, 0, 64);
        for (int u = 0; u < kUnits; ++u) {
            auto unit = std::make_unique<CStationaryUnit>();
            unit->id = u;
            unit->SetName(std::string(1, static_cast<char>('a' + u)).c_str());
            for (int k = 0; k < kPhUsPerUnit; ++k) {
                auto phu = std::make_unique<CStationaryPhU>();
                // Keys rise in steps of 10 from -1200 to 790 within each unit.
                phu->key = -1200.0f + 10.0f * k;
                phu->selectedRegion = 1;
                // All 2000 PhUs are given the same sound and the same two tracks as plain
                // pointers, so this struct has to keep those objects alive while the PhUs may use
                // them.
                phu->SetSound(sound.get());
                phu->SetEpRTrack(track.get(), 0, 0);
                phu->SetResidualTrack(residual.get(), 0);
                phu->SetModified(1);
                unit->AddChild(phu.release());
            }
            unit->SetModified(1);
            // The list keeps a plain pointer for the benchmarks, taken before release hands the
            // unit to the category; it is usable only while the database lives.
            units.push_back(unit.get());
            node->AddChild(unit.release());
        }
        db->SaveFile(0);
    }
    ~BenchDatabase()
    {
        // The database goes first, while its folder and the sound and tracks its PhUs were given
        // still exist.
        db.reset();
        fs::remove_all(folder);
    }
    fs::path folder;
    std::unique_ptr<CSound> sound;
    std::unique_ptr<CSmsTrack> track;
    std::unique_ptr<CSmsTrack> residual;
    std::unique_ptr<CSingerDB> db;
    std::vector<CStationaryUnit*> units;
};

void StartUp()
{
    static CStaticInit init;
    RegisterSingerDBChunks();
}

// Built on the first call and shared from then on. Callers fetch it before their timing loop, so
// the build is not measured, and changes one benchmark makes, such as raised gains, remain for the
// next.
BenchDatabase& Database()
{
    StartUp();
    static BenchDatabase database;
    return database;
}

void BM_LoadModelRegion(benchmark::State& state)
{
    BenchDatabase& data = Database();
    // The fixed seed gives the same sequence of units and PhUs in every run, which keeps results
    // comparable.
    std::mt19937 random(1);
    long long bytes = 0;
    long long lookups = 0;
    for (auto _ : state) {
        CStationaryUnit* unit = data.units[random() % kUnits];
        CPhU* phu = unit->GetPhU(static_cast<int>(random() % kPhUsPerUnit));
        // Both counter readings lie inside the timed iteration and so are part of the reported
        // time.
        const long long before = BytesRead();
        std::unique_ptr<CSmsRegion> region = phu->LoadEpRRegion(1);
        bytes += BytesRead() - before;
        ++lookups;
        benchmark::DoNotOptimize(region.get());
    }
    // The mean bytes per lookup stand beside the size of a whole unit file, which shows how much
    // of the file one region costs.
    state.counters["bytes_read_per_lookup"] = static_cast<double>(bytes) / static_cast<double>(lookups);
    state.counters["unit_file_bytes"] = static_cast<double>(fs::file_size(data.units[0]->GetUnitFile()));
}
BENCHMARK(BM_LoadModelRegion)->Unit(benchmark::kMicrosecond);

// Takes the first number of the file, the one-minute load average, and gives 0 when it cannot be
// read.
double LoadAverage()
{
    double load = 0.0;
    std::ifstream in("/proc/loadavg");
    in >> load;
    return load;
}

// Goal: 20 ms on a loaded machine ("GoalMs" beside the mean wall time "WallMs"; "Load1" the machine's load
// during the run). The change keeps the unit file's layout, so only its changed bytes are written.
void BM_SaveAfterOnePhUChanged(benchmark::State& state)
{
    BenchDatabase& data = Database();
    int k = 0;
    double wall = 0.0;
    for (auto _ : state) {
        // Walks through the unit's PhUs in turn and wraps after 200, so successive saves change
        // different places in the file.
        CPhU* phu = data.units[3]->GetPhU(k++ % kPhUsPerUnit);
        // The gain must really differ from the saved one: marking alone would leave the save with
        // no changed bytes to write.
        phu->gain += 0.5f;
        phu->SetModified(1);
        // This clock covers the save alone, while the benchmark's own time also includes picking
        // and marking the PhU.
        const auto start = std::chrono::steady_clock::now();
        data.db->SaveFile(0);
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["WallMs"] = wall / static_cast<double>(state.iterations());
    state.counters["GoalMs"] = 20.0;
    state.counters["Load1"] = LoadAverage();
    state.counters["unit_file_MB"] = static_cast<double>(fs::file_size(data.units[3]->GetUnitFile())) / 1e6;
}
BENCHMARK(BM_SaveAfterOnePhUChanged)->Unit(benchmark::kMillisecond);

// Every PhU marked changed, none changed: the save compares every unit with its file and writes nothing.
void BM_FullSave(benchmark::State& state)
{
    BenchDatabase& data = Database();
    for (auto _ : state) {
        for (CStationaryUnit* unit : data.units)
            for (int k = 0; k < unit->GetChildCount(); ++k)
                unit->GetPhU(k)->SetModified(1);
        data.db->SaveFile(0);
    }
}
// The count is fixed at three instead of being left to the library, which otherwise repeats until
// its minimum time is reached.
BENCHMARK(BM_FullSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// Works on a lone unit in memory, with no database or file. Its keys run from -1200 to 1188 in
// steps of 12.
void BM_FindPhUsByKey(benchmark::State& state)
{
    CStationaryUnit unit;
    for (int k = 0; k < kPhUsPerUnit; ++k) {
        auto phu = std::make_unique<CStationaryPhU>();
        phu->key = -1200.0f + 12.0f * k;
        unit.AddChild(phu.release());
    }
    float wanted = -1200.0f;
    for (auto _ : state) {
        CPhU* lower = nullptr;
        CPhU* upper = nullptr;
        float frac = 0.0f, frac2 = 0.0f;
        CVoiceDB::FindPhUsByKey(&unit, wanted, &lower, &upper, &frac, &frac2);
        benchmark::DoNotOptimize(lower);
        // The step of 7.3 differs from the key spacing of 12, so lookups land at varying places
        // between neighbours. The value runs up to about 1201.7 before it wraps, so keys above the
        // last PhU's 1188 are tried too.
        wanted = wanted > 1200.0f ? -1200.0f : wanted + 7.3f;
    }
}
BENCHMARK(BM_FindPhUsByKey);

void BM_FindNoteToNote(benchmark::State& state)
{
    StartUp();
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    auto a = std::make_unique<PhoneticUnit>();
    a->SetName("a");
    dictionary->AddUnit(std::move(a));
    // The folder need not exist, since this benchmark calls neither MakeFolder nor SaveFile.
    CSingerDB db(std::move(dictionary), "/nonexistent", "n", 22050.0f, 2);
    db.EnsureStructure();
    auto category = CVoiceDB::CreateCategory(CVoiceDB::kNoteToNote);
    category->SetName("legato");
    CTemplateCategory* node = category.get();
    db.GetVoiceDB()->AddCategory(CVoiceDB::kNoteToNote, std::move(category));
    auto unit = std::make_unique<CNoteToNoteUnit>();
    unit->id = 0;
    for (int k = 0; k < kPhUsPerUnit; ++k) {
        auto phu = std::make_unique<CNoteToNotePhU>();
        phu->key = -1200.0f + 12.0f * k;
        // The interval from start to end pitch cycles through 13 values from -600 to 600. The PhU
        // with k = 9 gets 9 * 100 - 600 = 300, exactly the interval the lookup below asks for, and
        // so does every thirteenth after it.
        phu->endPitch = phu->key + static_cast<float>((k % 13) * 100 - 600);
        unit->AddChild(phu.release());
    }
    node->AddChild(unit.release());
    float from = -600.0f;
    for (auto _ : state) {
        CPhU* best = nullptr;
        CPhU* second = nullptr;
        float frac = 0.0f, frac2 = 0.0f;
        db.GetVoiceDB()->FindNoteToNote("legato", 0, from, from + 300.0f, &best, &second, &frac, &frac2);
        benchmark::DoNotOptimize(best);
        // The start pitch climbs from -600 to 609 and wraps, staying well inside the key range of
        // the PhUs.
        from = from > 600.0f ? -600.0f : from + 13.0f;
    }
}
BENCHMARK(BM_FindNoteToNote);

} // namespace
