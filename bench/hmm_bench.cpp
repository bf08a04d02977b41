// HMM training and alignment: one training pass (Viterbi segmentation and counts of 10 files of 60 s,
// 100 units each of a 40-unit dictionary with the five streams, then re-estimation; target under 2 s),
// the segmentation of one 60 s file (target under 200 ms), 60 s of frame-by-frame alignment against a
// 200-unit reference with D = 5 and both timing switches (target at least 100x real time, slowest step
// under 0.5 ms), and the analysis-match-morph processor over 60 s of voice with synthesis (target at
// least 100 % real time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/SynthesisParams.h"
#include "recognition/HmmAligner.h"
#include "recognition/HmmTrainer.h"
#include "recognition/MatchMorphProcessor.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/SmallTrack.h"

namespace {

constexpr double kPeriod = 1.0 / 172.27;
constexpr int kFrames = 10336; // 60 s
constexpr int kSizes[5] = {64, 64, 128, 128, 2};

// SILENCE and ASPIRATION (2 states) and 38 units of 3 states, random left-to-right models.
std::unique_ptr<CPhoneticDictionary> Dictionary(std::mt19937& rng)
{
    auto codebook = std::make_unique<CCodebook>();
    for (int m = 0; m < 5; ++m) {
        codebook->AllocateStream(static_cast<unsigned char>(m), 1, kSizes[m]);
        for (int k = 0; k < kSizes[m]; ++k)
            codebook->GetStream(m).SetCodeword(k, std::vector<double>{30.0 * k});
    }
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    const CCodebook* book = codebook.get();
    dictionary->SetCodebook(std::move(codebook));
    std::uniform_real_distribution<double> uniform(0.05, 1.0);
    for (int u = 0; u < 40; ++u) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(u == 0 ? "SILENCE" : u == 1 ? "ASPIRATION" : "u" + std::to_string(u));
        const int states = u < 2 ? 2 : 3;
        unit->model = std::make_unique<CHmm>(states, book);
        CHmm& model = *unit->model;
        for (int i = 0; i < states; ++i) {
            model.Transition(i, i) = 0.9;
            if (i + 1 < states)
                model.Transition(i, i + 1) = 0.1;
            for (int m = 0; m < 5; ++m) {
                double sum = 0.0;
                for (int s = 0; s < kSizes[m]; ++s)
                    sum += model.Outputs(m, i)[s] = uniform(rng);
                for (int s = 0; s < kSizes[m]; ++s)
                    model.Outputs(m, i)[s] /= sum;
            }
        }
        dictionary->AddUnit(std::move(unit));
    }
    return dictionary;
}

std::vector<unsigned char> Sequence(std::mt19937& rng, int units)
{
    std::vector<unsigned char> sequence;
    for (int k = 0; k < units; ++k)
        sequence.push_back(static_cast<unsigned char>(2 + rng() % 38));
    return sequence;
}

std::unique_ptr<CSmsFrame> IndexFrame(double time, std::mt19937& rng)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(time);
    frame->AllocateCodebookIndices(5, 1);
    for (int m = 0; m < 5; ++m)
        frame->GetCodebookIndices()[m] = static_cast<int>(rng() % kSizes[m]);
    return frame;
}

// A 60 s file: one region of index frames, a 100-unit transcription.
void AddFile(CSmsFile& file, std::mt19937& rng)
{
    CSmsTrack* track = file.AddNewGeneric(-1)->AddNewTrack(-1);
    track->SetFramePeriod(kPeriod);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(kPeriod);
    for (int k = 0; k < kFrames; ++k)
        region->AddFrameLarge(IndexFrame(k * kPeriod, rng));
    region->SetDuration(kFrames * kPeriod);
    track->AddRegion(std::move(region), -1);
    const std::vector<unsigned char> sequence = Sequence(rng, 100);
    track->SetTranscription(std::make_unique<std::vector<uint8_t>>(sequence.begin(), sequence.end()));
}

void BM_TrainingPass(benchmark::State& state)
{
    std::mt19937 rng(1);
    auto dictionary = Dictionary(rng);
    CSmsFile database;
    for (int f = 0; f < 10; ++f)
        AddFile(database, rng);
    CHmmTrainer trainer(dictionary.get(), nullptr);
    trainer.SetDatabaseCollection(&database, nullptr);
    for (auto _ : state) {
        for (int f = 0; f < 10; ++f) {
            trainer.BuildCompositeModel(*database.GetTrack(f, 0)->GetTranscription());
            trainer.SegmentAndReestimate(f, trainer.GetOccupancy(), 0, nullptr, nullptr);
        }
        trainer.ReestimateModels(trainer.GetOccupancy());
    }
    state.counters["RealTime"] = benchmark::Counter(600.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrainingPass)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_SegmentOneFile(benchmark::State& state)
{
    std::mt19937 rng(2);
    auto dictionary = Dictionary(rng);
    CSmsFile database;
    AddFile(database, rng);
    CHmmTrainer trainer(dictionary.get(), nullptr);
    trainer.SetDatabaseCollection(&database, nullptr);
    trainer.BuildCompositeModel(*database.GetTrack(0, 0)->GetTranscription());
    for (auto _ : state)
        trainer.SegmentAndReestimate(0, trainer.GetOccupancy(), 0, nullptr, nullptr);
}
BENCHMARK(BM_SegmentOneFile)->Unit(benchmark::kMillisecond);

void BM_Align60s(benchmark::State& state)
{
    std::mt19937 rng(3);
    auto dictionary = Dictionary(rng);
    CSmsTrack reference;
    reference.SetFramePeriod(kPeriod);
    for (unsigned char u : Sequence(rng, 200)) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetDuration(0.3);
        region->SetPhoneticUnit(u);
        reference.AddRegion(std::move(region), -1);
    }
    std::vector<std::array<int, 5>> input(kFrames);
    for (auto& o : input)
        for (int m = 0; m < 5; ++m)
            o[static_cast<size_t>(m)] = static_cast<int>(rng() % kSizes[m]);
    CSynthesisParams params;
    params.AlignmentPhUBeginTimeSynchronization = 1;
    params.AlignmentPhUDurationSynchronization = 1;
    double slowest = 0.0;
    for (auto _ : state) {
        CHmmAligner aligner(&params, &reference, dictionary.get(), nullptr, 5);
        aligner.StartIndices(input[0].data());
        for (int f = 1; f < kFrames; ++f) {
            const auto begin = std::chrono::steady_clock::now();
            aligner.ProcessIndices(input[static_cast<size_t>(f)].data());
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                                            .count());
        }
        aligner.FreeModels();
    }
    state.counters["RealTime"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["SlowestStepMs"] = slowest;
}
BENCHMARK(BM_Align60s)->Unit(benchmark::kMillisecond);

void BM_MatchMorph60s(benchmark::State& state)
{
    std::mt19937 rng(4);
    auto dictionary = Dictionary(rng);
    // The model recording: 100 units of 0.3 s with harmonic frames.
    CSmsTrack reference;
    const double hop = 128.0 / 22050.0;
    reference.SetFramePeriod(hop);
    for (unsigned char u : Sequence(rng, 100)) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(hop);
        for (int k = 0; k * hop < 0.3; ++k)
            region->AddFrameLarge(testsupport::MakeSmsFrame(k * hop, 180.0f, 40));
        region->SetDuration(0.3);
        region->SetPhoneticUnit(u);
        reference.AddRegion(std::move(region), -1);
    }
    const int frames = static_cast<int>(60.0 / hop);
    std::vector<std::unique_ptr<CSmsFrame>> input;
    for (int f = 0; f < frames; ++f) {
        std::unique_ptr<CSmsFrame> frame = testsupport::MakeSmsFrame(f * hop, 200.0f, 40);
        frame->AllocateCodebookIndices(5, 1);
        for (int m = 0; m < 5; ++m)
            frame->GetCodebookIndices()[m] = static_cast<int>(rng() % kSizes[m]);
        input.push_back(std::move(frame));
    }
    for (auto _ : state) {
        CSynthesisParams params;
        params.SamplingRate = 22050;
        params.SetParameter(245, 128.0f, 0.0); // FrameSize: the processor's hop
        params.SynthesisOutput = CSmsSynthesizer::kSoundOutput;
        params.Hybridize = 1;
        std::unique_ptr<CSound> sound;
        CMatchMorphProcessor processor(&params, &reference, dictionary.get(), nullptr, 1, nullptr, nullptr, &sound);
        for (const auto& frame : input) {
            CSmsFrame copy;
            frame->CopyTo(&copy, CSmsFrame::kComponentBits, 1);
            processor.ProcessFrame(&copy);
        }
    }
    state.counters["RealTime"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MatchMorph60s)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
