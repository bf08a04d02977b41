// Speed of filling a singer database: opening a database of 500 PhUs from its "singer.inf" (children load
// lazily) and adding one analysed region to it as a new PhU with its two saves. The PhUs are made of the
// demo singer's stationary templates (the folder of the test build, or LUMEROS_DEMO_SINGER).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCategories = 5;
constexpr int kPhUsPerUnit = 10; // 5 categories x 10 units x 10 PhUs

fs::path DemoFolder()
{
    const char* given = std::getenv("LUMEROS_DEMO_SINGER");
    return given ? fs::path(given) : fs::path("build/test/testdata/demo-singer");
}

// The database (about 1 GB) is removed when the benchmark ends.
struct WorkFolderOwner {
    fs::path folder = fs::temp_directory_path() / ("building-bench-" + std::to_string(::getpid()));
    ~WorkFolderOwner()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

fs::path WorkFolder()
{
    static const WorkFolderOwner owner;
    return owner.folder;
}

struct Material {
    std::unique_ptr<CSound> sound;
    std::unique_ptr<CSmsTrack> epr, residual;
};

// The 500-PhU database "big" in the work folder; its material stays in *material.
bool MakeDatabase(std::vector<Material>* material)
{
    static CStaticInit init;
    RegisterSingerDBChunks();
    std::unique_ptr<CSingerDB> demo = CSingerDB::Open((DemoFolder() / "demo" / "singer.inf").string());
    if (!demo)
        return false;
    for (const char* vowel : {"a", "e", "i", "o", "u"}) {
        CPhU* phu = testsupport::StationaryUnitOf(*demo, vowel)->GetPhU(0);
        material->push_back({phu->LoadSound(), phu->LoadEpRTrack(1), phu->LoadResidualTrack(1)});
    }
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    dictionary->ReadDescription((DemoFolder() / "dictionary.txt").string().c_str());
    fs::remove_all(WorkFolder());
    CSingerDB db(std::move(dictionary), WorkFolder().string(), "big", 22050.0f, CSingerDB::kSpanish);
    db.EnsureStructure();
    db.MakeFolder();
    const int units = db.GetDictionary()->GetUnitCount();
    for (int c = 0; c < kCategories; ++c) {
        std::unique_ptr<CTemplateCategory> category = CVoiceDB::CreateCategory(CVoiceDB::kStationary);
        category->SetName(("id" + std::to_string(c)).c_str());
        CTemplateCategory* node = category.get();
        db.GetVoiceDB()->AddCategory(CVoiceDB::kStationary, std::move(category));
        for (int u = 0; u < units; ++u) {
            auto unit = std::make_unique<CStationaryUnit>();
            unit->id = u;
            unit->SetName(db.GetDictionary()->GetUnitName(u));
            for (int k = 0; k < kPhUsPerUnit; ++k) {
                const Material& m = (*material)[static_cast<size_t>(u + k) % material->size()];
                auto phu = std::make_unique<CStationaryPhU>();
                phu->selectedRegion = 1;
                phu->SetSound(m.sound.get());
                phu->SetEpRTrack(m.epr.get(), 0, 0);
                phu->SetResidualTrack(m.residual.get(), 0);
                phu->SetModified(1);
                unit->AddChild(phu.release());
            }
            unit->SetModified(1);
            node->AddChild(unit.release());
            node->SetModified(1);
            db.SaveFile(0);
        }
    }
    return true;
}

std::vector<Material>& SharedMaterial()
{
    static std::vector<Material> material;
    static const bool made = MakeDatabase(&material);
    (void)made;
    return material;
}

void BM_OpenDatabaseOf500PhUs(benchmark::State& state)
{
    if (SharedMaterial().empty()) {
        state.SkipWithError("the demo singer is missing");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<CSingerDB> db = CSingerDB::Open((WorkFolder() / "big" / "singer.inf").string());
        benchmark::DoNotOptimize(db.get());
    }
}
BENCHMARK(BM_OpenDatabaseOf500PhUs)->Unit(benchmark::kMillisecond);

void BM_AddOnePhUWithItsSave(benchmark::State& state)
{
    std::vector<Material>& material = SharedMaterial();
    if (material.empty()) {
        state.SkipWithError("the demo singer is missing");
        return;
    }
    std::unique_ptr<CSingerDB> db = CSingerDB::Open((WorkFolder() / "big" / "singer.inf").string());
    auto* category = static_cast<CTemplateCategory*>(db->GetVoiceDB()->GetStationaryList()->GetChildAt(0));
    RegionTemplate input;
    input.kind = CVoiceDB::kStationary;
    input.category = category;
    input.phoneme = 0;
    input.sound = material[0].sound.get();
    input.track = material[0].epr.get();
    input.residual = material[0].residual.get();
    input.selectedRegion = 1;
    auto* unit = dynamic_cast<CTemplateUnit*>(FindChildById(category, 0));
    std::vector<CPhU*> before;
    for (int k = 0; k < unit->GetChildCount(); ++k)
        before.push_back(unit->GetPhU(k));
    uintmax_t written = 0;
    for (auto _ : state) {
        AddRegionToDatabase(db.get(), input);
        // The database goes back to its 500 PhUs (not timed): the new PhU is the one not there before.
        state.PauseTiming();
        written = fs::file_size(unit->GetUnitFile());
        for (int k = 0; k < unit->GetChildCount(); ++k) {
            CPhU* phu = unit->GetPhU(k);
            if (std::find(before.begin(), before.end(), phu) == before.end()) {
                unit->RemoveChild(k);
                delete phu;
                break;
            }
        }
        unit->SetModified(1);
        db->SaveFile(0);
        state.ResumeTiming();
    }
    // The size of the unit file each add writes.
    state.counters["unitMB"] = static_cast<double>(written) / (1 << 20);
}
BENCHMARK(BM_AddOnePhUWithItsSave)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
