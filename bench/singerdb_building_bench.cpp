// Speed of filling a singer database: opening a database of 500 PhUs from its "singer.inf" (children load
// lazily) and adding one analysed region to it as a new PhU with its two saves. The PhUs are made of the
// demo singer's stationary templates (the folder of the test build, or LUMEROS_DEMO_SINGER). Then
// "Analyze sound..." of the voice-synthesis workspace (offscreen, through the application object) beside
// the two analyser passes it runs, on a sawtooth and on a sung vowel.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "app/shell/Lumeros2App.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "platform/qt/Harness.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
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

// Two seconds of a 220 Hz sawtooth at 44100 Hz made by sox, once; empty when sox fails.
std::string SawTone()
{
    static const std::string path = [] {
        const std::string file = (fs::temp_directory_path() / "building-bench-tone.wav").string();
        const std::string command = "sox -n -r 44100 -b 16 -c 1 " + file + " synth 2 sawtooth 220 vol 0.5";
        return std::system(command.c_str()) == 0 ? file : std::string();
    }();
    return path;
}

// 3.5 s of espeak-ng's female Spanish voice holding "a", made 44.1 kHz mono by sox, once; empty when a peer
// fails.
std::string SungVowel()
{
    static const std::string path = [] {
        const fs::path folder = fs::temp_directory_path();
        const std::string raw = (folder / "building-bench-espeak.wav").string();
        const std::string file = (folder / "building-bench-vowel.wav").string();
        const std::string speak = "espeak-ng -v es+f2 -s 80 -w " + raw + " " + std::string(33, 'a');
        const std::string convert =
            "sox " + raw + " -r 44100 -b 16 -c 1 " + file + " silence 1 0.01 0.5% trim 0 3.5";
        return std::system(speak.c_str()) == 0 && std::system(convert.c_str()) == 0 ? file : std::string();
    }();
    return path;
}

// The sound of a benchmark argument: 0 the sawtooth, 1 the sung vowel.
std::string SoundOf(int64_t which)
{
    return which == 0 ? SawTone() : SungVowel();
}

// The application offscreen with the voice-synthesis workspace and a sound loaded by "Load sound...".
struct VoiceProgram {
    VoiceProgram()
    {
        app.InitInstance({"--no-splash"});
        app.onCommand(resources::command::kOpenVoiceSynthesisWorkspace);
    }
    // False when the sound is missing.
    bool Load(const std::string& path)
    {
        if (path.empty())
            return false;
        if (path != loaded) {
            h.prompts().expect("Open sound file for timber database creation", path);
            app.onCommand(resources::command::kDBLoadSound);
            h.pump();
            loaded = path;
        }
        return true;
    }
    CWorkspace* Ws() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    // The platform is chosen before the harness and the application exist.
    struct Offscreen {
        Offscreen() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
    } offscreen;
    CStaticInit init;
    platform::testing::Harness h;
    CLumeros2App app;
    std::string loaded;
};

VoiceProgram& TheVoiceProgram()
{
    static VoiceProgram* program = new VoiceProgram;
    return *program;
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The page faults of the process (its fresh memory) per iteration.
struct FaultCounter {
    explicit FaultCounter(benchmark::State& state) : state(state), start(MinorFaults()) {}
    ~FaultCounter()
    {
        state.counters["faults"] = benchmark::Counter(static_cast<double>(MinorFaults() - start),
                                                      benchmark::Counter::kAvgIterations);
    }
    benchmark::State& state;
    long start;
};

// Argument: the sound (0 the sawtooth, 1 the sung vowel).
void BM_AnalyzeSoundInTwoPasses(benchmark::State& state)
{
    VoiceProgram& p = TheVoiceProgram();
    if (!p.Load(SoundOf(state.range(0)))) {
        state.SkipWithError("sox or espeak-ng failed");
        return;
    }
    {
        const FaultCounter faults(state);
        for (auto _ : state)
            p.app.onCommand(resources::command::kDBAnalyzeSound);
    }
    CSmsTrack* output = p.Ws()->FindTrack(p.Ws()->OutputTrack);
    if (!output)
        state.SkipWithError("no analysis");
}
BENCHMARK(BM_AnalyzeSoundInTwoPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SetConstant(CSmsAnalysisParams* params, unsigned id, float value)
{
    params->SetParameter(id, value, static_cast<float>(CEnvelope::kWholeEnvelope));
}

// The command's two analyser passes alone, with its settings and without handing their results to the views:
// the pitch, then the full analysis along the pitch curve of the first pass (made once, outside the timing);
// with first argument 1 followed by the command's hand-out of the result. Second argument: the sound.
void BM_TheTwoAnalyserPasses(benchmark::State& state)
{
    using namespace AnalysisParam;
    using HandOut = CWorkspaceManager::HandOut;
    VoiceProgram& p = TheVoiceProgram();
    if (!p.Load(SoundOf(state.range(1)))) {
        state.SkipWithError("sox or espeak-ng failed");
        return;
    }
    const bool handOut = state.range(0) != 0;
    CWorkspace* ws = p.Ws();
    CLumeros2App::ApplySingerDBAnalysisPreset(ws);
    CSmsAnalysisParams* params = ws->AnalysisParams.get();
    CWorkspaceManager& manager = p.app.GetWorkspaceManager();
    const auto firstPass = [&](std::unique_ptr<CSmsFile>* file) {
        // Every pass pair starts from the preset, as the command does.
        CLumeros2App::ApplySingerDBAnalysisPreset(ws);
        SetConstant(params, SineModel, 0.0f);
        SetConstant(params, ResModel, 0.0f);
        SetConstant(params, HarmonicSPPAnalysis, 0.0f);
        manager.AnalyzeWorkspace(ws, file, HandOut::kNone);
        SetConstant(params, HarmonicSPPAnalysis, 1.0f);
    };
    CEnvelope* defaultPitch = nullptr;
    params->GetEnvelope(DefaultPitch, &defaultPitch);
    if (!defaultPitch) {
        state.SkipWithError("no DefaultPitch");
        return;
    }
    const std::unique_ptr<CEnvelope> saved = defaultPitch->Clone();
    auto first = std::make_unique<CSmsFile>();
    firstPass(&first);
    const CSmsRegion* region = first->GetTrack(0, 0) ? first->GetTrack(0, 0)->GetRegion(0) : nullptr;
    if (!region || region->GetFrameCount() == 0) {
        state.SkipWithError("no first pass");
        return;
    }
    auto curve = std::make_unique<CEnvelope>();
    saved->CopyTo(curve.get());
    curve->Reset();
    const double duration = static_cast<double>(ws->InputSound->GetSampleCount()) / ws->InputSound->GetSampleRate();
    curve->AddPoint(0.0, region->GetFrame(0)->GetPitch());
    curve->AddPoint(1.0, region->GetFrame(region->GetFrameCount() - 1)->GetPitch());
    for (int f = 0; f < region->GetFrameCount(); ++f)
        curve->AddPoint(region->GetFrame(f)->GetTime() / duration, region->GetFrame(f)->GetPitch());
    const FaultCounter faults(state);
    for (auto _ : state) {
        auto file = std::make_unique<CSmsFile>();
        firstPass(&file);
        state.PauseTiming();
        curve->CopyTo(defaultPitch);
        state.ResumeTiming();
        SetConstant(params, TryToUseWindowTables, 0.0f);
        SetConstant(params, PitchDetection, 0.0f);
        SetConstant(params, AttackReanalysis, 0.0f);
        SetConstant(params, SineUseResidualWindow, 1.0f);
        SetConstant(params, SineModel, 1.0f);
        SetConstant(params, ResModel, 4.0f);
        manager.AnalyzeWorkspace(ws, &file, handOut ? HandOut::kAttachOnly : HandOut::kNone);
        state.PauseTiming();
        saved->CopyTo(defaultPitch);
        state.ResumeTiming();
        if (!handOut)
            continue;
        // The hand-out the command ends with: the workspace takes the object, the residual is split off, the
        // views get the tracks and are redrawn, and the object they showed before is freed.
        CSmsFile* raw = file.release();
        manager.WorkspaceCommand(manager.CurrentIndex, kSetSmsFile, &raw, 0);
        manager.SplitResidualTrack();
        manager.AttachTrackToViews(ws->FindTrack(ws->OutputTrack), ws->FindTrack(ws->LinkedTrack));
        CWorkspaceManager::ReleaseRetiredSmsFiles(*ws);
    }
}
// First argument 0: the two passes; 1: with the command's hand-out.
BENCHMARK(BM_TheTwoAnalyserPasses)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
