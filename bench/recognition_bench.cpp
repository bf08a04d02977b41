// Phonetic recognition: quantising a 60 s track against a codebook of the generation dialog's default
// sizes (target: under 5 ms), one training pass of 128-codeword trainers over 100,000 frames of the
// five streams, and the codebook generation dialog's job on 100,000 frames kept on disk: five streams
// at once (target within 1.5x the slowest stream trained alone) against each stream alone, and against
// TrainCodebookStream called directly on the same collection (target within 1.2x: the same passes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <memory>
#include <random>
#include <vector>

#include "RecognitionBenchData.h"
#include "recognition/CodebookGeneration.h"
#include "recognition/CodebookGenerationJob.h"
#include "recognition/CodebookTrainer.h"
#include "core/VectorLimit.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsByteForm.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

using benchdata::CodebookOf;
using benchdata::FeatureTrack;
using benchdata::kDimensions;
using benchdata::kFramePeriod;

void QuantiseTrack(benchmark::State& state)
{
    const int level = CCodebook::LimitVectors(static_cast<int>(state.range(0)));
    const std::unique_ptr<CSmsTrack> track = FeatureTrack(60.0, 1);
    const std::unique_ptr<CCodebook> codebook = CodebookOf(*track);
    int frames = 0;
    for (auto _ : state) {
        frames = 0;
        for (int r = 0; r < track->GetRegionCount(); ++r) {
            const CSmsRegion* region = track->GetRegion(r);
            for (int i = 0; i < region->GetFrameCount(); ++i, ++frames)
                region->GetFrame(i)->ComputeVQIndices(codebook.get(), 0);
        }
    }
    state.counters["frames"] = frames;
    state.counters["level"] = level;
    CCodebook::LimitVectors(VectorLimit::k512BitVectors);
}
BENCHMARK(QuantiseTrack)
    ->Arg(SmsByteForm::kSse2)
    ->Arg(SmsByteForm::kAvx2)
    ->Arg(VectorLimit::k512BitVectors)
    ->Unit(benchmark::kMillisecond);

// One assignment pass with update and split of a trainer per stream, each holding 128 active codewords,
// over the frames of a 100,000-frame collection.
void TrainingPass(benchmark::State& state)
{
    CSmsFile collection;
    auto generic = std::make_unique<CSmsGeneric>();
    generic->SetLayoutCode(1);
    generic->AppendTrack(FeatureTrack(100000 * kFramePeriod + kFramePeriod / 2, 2));
    collection.AppendGeneric(std::move(generic));
    constexpr int kCodewords = 128;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<CCodebookTrainer>> trainers;
        for (int s = 0; s < CCodebook::kStreamCount; ++s) {
            auto trainer = std::make_unique<CCodebookTrainer>(kDimensions[s], kCodewords, 0.01f, 0);
            ForEachTrainingVector(collection, s, kDimensions[s], [&](const double* x) {
                trainer->AddMeanSample(x);
                return trainer->GetMeanSamples() < 1000.0;
            });
            trainer->InitFromMean();
            while (trainer->GetActiveCount() < kCodewords)
                trainer->SplitCodewords();
            trainers.push_back(std::move(trainer));
        }
        state.ResumeTiming();
        for (int s = 0; s < CCodebook::kStreamCount; ++s) {
            CCodebookTrainer& trainer = *trainers[static_cast<size_t>(s)];
            ForEachTrainingVector(collection, s, kDimensions[s], [&](const double* x) {
                trainer.AssignVector(x);
                return true;
            });
            benchmark::DoNotOptimize(trainer.IsConverged());
            trainer.UpdateCodewords();
            trainer.SplitCodewords();
            trainer.ResetAccumulators();
        }
    }
    state.counters["frames"] = ForEachTrainingVector(collection, 0, 1, [](const double*) { return true; });
}
BENCHMARK(TrainingPass)->Unit(benchmark::kMillisecond)->Iterations(3);

// The job's positions (Mel, Delta Energy, Delta Mel, Voiceness, Energy), their streams and sizes.
constexpr int kJobStreams[5] = {CCodebook::Mel, CCodebook::DeltaEnergy, CCodebook::DeltaMel, CCodebook::Voiceness,
                                CCodebook::Energy};
constexpr int kJobDimensions[5] = {12, 1, 12, 2, 1};
constexpr int kJobSymbols[5] = {32, 32, 32, 32, 2};

// A 100,000-frame collection saved once per run.
const std::string& CollectionPath()
{
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "lumeros_codebook_bench.sms").string();
        CSmsFile collection;
        auto generic = std::make_unique<CSmsGeneric>();
        generic->SetLayoutCode(1);
        generic->AppendTrack(FeatureTrack(100000 * kFramePeriod + kFramePeriod / 2, 3));
        collection.AppendGeneric(std::move(generic));
        collection.Save(p.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF);
        return p;
    }();
    return path;
}

// range(0): the one position trained, or -1 for all five. "cpu_ms": CPU time of all threads per run, which
// the machine's load does not stretch (wall time is the target's figure).
void CodebookJobOnDisk(benchmark::State& state)
{
    const int only = static_cast<int>(state.range(0));
    double cpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        CCodebookGenerationJob job;
        if (!job.AddFile(CollectionPath(), /*loadInMemory=*/false))
            state.SkipWithError("cannot read the collection");
        for (int p = 0; p < 5; ++p) {
            const bool on = only < 0 || only == p;
            const bool mel = kJobStreams[p] == CCodebook::Mel || kJobStreams[p] == CCodebook::DeltaMel;
            job.Settings()[static_cast<size_t>(p)] = {on, kJobSymbols[p], mel && on ? kJobDimensions[p] : 0};
        }
        state.ResumeTiming();
        const double cpu0 = benchdata::ProcessCpuSeconds();
        job.Start();
        while (job.IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cpu += benchdata::ProcessCpuSeconds() - cpu0;
    }
    state.counters["cpu_ms"] = 1000.0 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(CodebookJobOnDisk)->DenseRange(-1, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void TrainCodebookStreamDirect(benchmark::State& state)
{
    const int p = static_cast<int>(state.range(0));
    CSmsFile collection;
    std::FILE* open = nullptr;
    if (collection.Load(CollectionPath().c_str(), /*diskCache=*/1, &open) != 0)
        state.SkipWithError("cannot read the collection");
    int passes = 0;
    for (auto _ : state) {
        CCodebookTrainer trainer(kJobDimensions[p], kJobSymbols[p], 0.01f, 0);
        TrainCodebookStream(collection, kJobStreams[p], trainer);
        passes = trainer.GetPassCount();
    }
    state.counters["passes"] = passes;
    if (open)
        std::fclose(open);
}
BENCHMARK(TrainCodebookStreamDirect)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
