// Phonetic recognition: quantising a 60 s track against a codebook of the generation dialog's default
// sizes (target: under 5 ms), and one training pass of 128-codeword trainers over 100,000 frames of the
// five streams.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "recognition/CodebookGeneration.h"
#include "recognition/CodebookTrainer.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsByteForm.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr double kFramePeriod = 256.0 / 44100.0; // the analysis default of 172 frames a second
constexpr int kDimensions[CCodebook::kStreamCount] = {1, 1, 12, 12, 2};
constexpr int kSymbols[CCodebook::kStreamCount] = {64, 64, 128, 128, 2};

// A track of `seconds` whose frames carry features: a cepstrum (word 91 near 100 dB, the others spread
// like mel cepstra), its deltas, zero crossings and pitch errors.
std::unique_ptr<CSmsTrack> FeatureTrack(double seconds, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(kFramePeriod);
    const int frames = static_cast<int>(seconds / kFramePeriod);
    constexpr int kRegionFrames = 500;
    for (int first = 0; first < frames; first += kRegionFrames) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(kFramePeriod);
        for (int i = 0; i < kRegionFrames && first + i < frames; ++i) {
            auto frame = std::make_unique<CSmsFrame>();
            frame->SetTime(i * kFramePeriod);
            frame->CreateFeatures(1);
            float* word = frame->GetFeatures()->value.data();
            word[1] = std::abs(0.2f * normal(random));
            word[9] = std::abs(2.0f * normal(random));
            word[91] = 100.0f + 20.0f * normal(random);
            for (int k = 92; k < 131; ++k)
                word[k] = 15.0f * normal(random);
            region->AddFrameLarge(std::move(frame));
        }
        region->SetDuration(kRegionFrames * kFramePeriod);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

// Codewords taken from the track's own frames, variances from the spread of those frames.
std::unique_ptr<CCodebook> CodebookOf(const CSmsTrack& track)
{
    auto codebook = std::make_unique<CCodebook>();
    const CSmsRegion* region = track.GetRegion(0);
    for (int s = 0; s < CCodebook::kStreamCount; ++s) {
        codebook->AllocateStream(static_cast<unsigned char>(s), kDimensions[s], kSymbols[s]);
        CodebookStream& stream = codebook->GetStream(s);
        std::vector<double> x(static_cast<size_t>(kDimensions[s]));
        std::vector<double> variances(x.size(), 0.0);
        for (int j = 0; j < kSymbols[s]; ++j) {
            CCodebook::GetStreamVector(*region->GetFrame(j * 3)->GetFeatures(), s, kDimensions[s], x.data());
            stream.SetCodeword(j, x);
            for (size_t d = 0; d < x.size(); ++d)
                variances[d] += x[d] * x[d] / kSymbols[s];
        }
        stream.SetVariances(variances);
    }
    return codebook;
}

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
    CCodebook::LimitVectors(SmsByteForm::kAvx2);
}
BENCHMARK(QuantiseTrack)->Arg(SmsByteForm::kSse2)->Arg(SmsByteForm::kAvx2)->Unit(benchmark::kMillisecond);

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

} // namespace
