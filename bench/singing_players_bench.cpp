// Template-player speed on the demo singer database of the test build (LUMEROS_DEMO_SINGER, else
// build/test/testdata/demo-singer): the timbre frame of "a" served from the cache (warm) and
// interpolated between two entries (cold), a sustained "a" rendered frame by frame once its template is
// completed, and the first selection and rendering of a stationary template (load and completion).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "analysis/SpectralProcessor.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singing/StationaryPlayer.h"
#include "singing/TimbrePlayer.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/StaticInit.h"

namespace {

constexpr double kHop = 256.0 / 22050.0;

CSingerDB* Demo()
{
    static CStaticInit init;
    static std::unique_ptr<CSingerDB> db = [] {
        RegisterSingerDBChunks();
        const char* env = std::getenv("LUMEROS_DEMO_SINGER");
        const std::filesystem::path folder = env ? env : "build/test/testdata/demo-singer";
        return CSingerDB::Open((folder / "demo" / "singer.inf").string());
    }();
    return db.get();
}

CSingerDB* DemoOrSkip(benchmark::State& state)
{
    CSingerDB* db = Demo();
    if (!db)
        state.SkipWithError("no demo singer (set LUMEROS_DEMO_SINGER)");
    return db;
}

int UnitA(CSingerDB* db)
{
    return static_cast<signed char>(db->GetDictionary()->FindUnit("a"));
}

void BM_TimbreFrameWarm(benchmark::State& state)
{
    CSingerDB* db = DemoOrSkip(state);
    if (!db)
        return;
    CTimbrePlayer player;
    player.singerDB = db;
    CSmsFrame out;
    player.GetFrame(UnitA(db), -1800.0f, 0.6f, 0.5f, &out, 0, 11025.0f, 0, 1, nullptr, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            player.GetFrame(UnitA(db), -1800.0f, 0.6f, 0.5f, &out, 0, 11025.0f, 0, 1, nullptr, nullptr));
}
BENCHMARK(BM_TimbreFrameWarm)->Unit(benchmark::kMicrosecond);

// Each request misses the cache: the model between two entries is interpolated and adjusted.
void BM_TimbreFrameCold(benchmark::State& state)
{
    CSingerDB* db = DemoOrSkip(state);
    if (!db)
        return;
    CTimbrePlayer player;
    player.singerDB = db;
    CSmsFrame out;
    float pitch = -1800.0f;
    for (auto _ : state) {
        pitch = pitch == -1800.0f ? -1790.0f : -1800.0f;
        benchmark::DoNotOptimize(
            player.GetFrame(UnitA(db), pitch, 0.7f, 0.5f, &out, 0, 11025.0f, 0, 1, nullptr, nullptr));
    }
}
BENCHMARK(BM_TimbreFrameCold)->Unit(benchmark::kMicrosecond);

void BM_SustainedVowelPerFrameWarm(benchmark::State& state)
{
    CSingerDB* db = DemoOrSkip(state);
    if (!db)
        return;
    CStationaryPlayer player;
    player.singerDB = db;
    player.hop = kHop;
    CSpectralProcessor analyser(256, 11, 2.0f, 50, 0);
    player.SelectTemplate("demo", UnitA(db), -1600.0f);
    CSmsFrame out;
    float transposition = 0.0f;
    player.RenderSequence(0.0, &out, &transposition, 0.0f, &analyser);
    int n = 0;
    for (auto _ : state) {
        out.AllocatePitch(0);
        out.SetStoredPitch(-1600.0f);
        out.SetFlags(out.GetFlags() | CSmsFrame::PitchInCents);
        transposition = 0.0f;
        player.RenderSequence((n++ % 1000) * kHop, &out, &transposition, 0.0f, &analyser);
        benchmark::DoNotOptimize(transposition);
    }
}
BENCHMARK(BM_SustainedVowelPerFrameWarm)->Unit(benchmark::kMicrosecond);

// A new player each time: the PhU's region, track and recording are loaded and every frame completed.
void BM_StationaryFirstSelection(benchmark::State& state)
{
    CSingerDB* db = DemoOrSkip(state);
    if (!db)
        return;
    CSpectralProcessor analyser(256, 11, 2.0f, 50, 0);
    for (auto _ : state) {
        CStationaryPlayer player;
        player.singerDB = db;
        player.hop = kHop;
        player.SelectTemplate("demo", UnitA(db), -1600.0f);
        CSmsFrame out;
        float transposition = 0.0f;
        player.RenderSequence(0.0, &out, &transposition, 0.0f, &analyser);
        benchmark::DoNotOptimize(transposition);
    }
}
BENCHMARK(BM_StationaryFirstSelection)->Unit(benchmark::kMillisecond);

} // namespace
