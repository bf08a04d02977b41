// HMM training and alignment: one training pass (Viterbi segmentation and counts of 10 files of 60 s,
// 100 units each of a 40-unit dictionary with the five streams, then re-estimation; target under 2 s),
// the segmentation of one 60 s file (target under 200 ms), 60 s of frame-by-frame alignment against a
// 200-unit reference with D = 5 and both timing switches (target at least 100x real time, slowest step
// under 0.5 ms), and the analysis-match-morph processor over 60 s of voice with synthesis (target at
// least 100 % real time).
// The commands on a 60 s analysed track: Segmentate by phonetic transcription (6010) whole, beside the
// one Viterbi pass it drives (its command side, merge, codeword indices and state-region collapse, is the
// difference; target under 10 % of the pass), and Align to another SMS file (6016) with a delay of 5
// frames against a 200-unit reference (target at least 10x real time). The training dialog's worker: one
// and three iterations over the training pass's ten files, against the same passes and re-estimations
// called directly (target within 1.1x; "cpu_ms" is the CPU time of all threads, which load does not stretch).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RecognitionBenchData.h"
#include "core/SynthesisParams.h"
#include "platform/ProgressSink.h"
#include "recognition/HmmAligner.h"
#include "recognition/HmmTrainer.h"
#include "recognition/MatchMorphProcessor.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/TrackAlignment.h"
#include "recognition/windows/TrainDataBaseThread.h"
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

// Random models over a codebook of one-dimensional codewords of the streams' sizes.
std::unique_ptr<CPhoneticDictionary> Dictionary(std::mt19937& rng)
{
    auto codebook = std::make_unique<CCodebook>();
    for (int m = 0; m < 5; ++m) {
        codebook->AllocateStream(static_cast<unsigned char>(m), 1, benchdata::kSymbols[m]);
        for (int k = 0; k < benchdata::kSymbols[m]; ++k)
            codebook->GetStream(m).SetCodeword(k, std::vector<double>{30.0 * k});
    }
    return benchdata::RandomDictionary(std::move(codebook), rng);
}

std::vector<unsigned char> Sequence(std::mt19937& rng, int units)
{
    return benchdata::UnitSequence(rng, units);
}

std::unique_ptr<CSmsFrame> IndexFrame(double time, std::mt19937& rng)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(time);
    frame->AllocateCodebookIndices(5, 1);
    for (int m = 0; m < 5; ++m)
        frame->GetCodebookIndices()[m] = static_cast<int>(rng() % benchdata::kSymbols[m]);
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

// Ten 60 s database files of a 100-unit transcription each, and a trainer over them.
struct TrainingMaterial {
    TrainingMaterial() : rng(1), dictionary(Dictionary(rng)), trainer(dictionary.get(), nullptr)
    {
        for (int f = 0; f < 10; ++f)
            AddFile(database, rng);
        trainer.SetDatabaseCollection(&database, nullptr);
    }
    std::mt19937 rng;
    std::unique_ptr<CPhoneticDictionary> dictionary;
    CSmsFile database;
    CHmmTrainer trainer;
};

// Each run trains range(0) iterations from fresh models, directly or in the worker (whose first
// iteration also pays for the new thread's fresh heap).
void BM_TrainingIterationsDirect(benchmark::State& state)
{
    const int iterations = static_cast<int>(state.range(0));
    double cpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        TrainingMaterial m;
        CHmmTrainer::Occupancy occupancy = m.trainer.GetOccupancy();
        for (std::vector<int>& row : occupancy)
            std::fill(row.begin(), row.end(), 0);
        state.ResumeTiming();
        const double cpu0 = benchdata::ProcessCpuSeconds();
        for (int k = 0; k < iterations; ++k) {
            benchmark::DoNotOptimize(m.trainer.TrainPass(occupancy, /*databaseOnly=*/false));
            m.trainer.ReestimateModels(occupancy);
        }
        cpu += benchdata::ProcessCpuSeconds() - cpu0;
    }
    state.counters["cpu_ms"] = 1000.0 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TrainingIterationsDirect)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The worker is stopped at its last iteration's report; the dialog's handshake is answered as the
// messages come, and the worker writes its progress texts as it does for the dialog.
void BM_TrainingIterationsInWorker(benchmark::State& state)
{
    const int iterations = static_cast<int>(state.range(0));
    double cpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        TrainingMaterial m;
        state.ResumeTiming();
        const double cpu0 = benchdata::ProcessCpuSeconds();
        platform::SilentProgressSink progress;
        CTrainDataBaseThread worker;
        worker.Start(&m.trainer, nullptr, nullptr, &m.database, nullptr, &progress,
                     [&worker, iterations](unsigned message) {
                         if (message != CTrainDataBaseThread::kIterationDone) {
                             worker.EndSeen();
                             return;
                         }
                         if (worker.GetIterationCount() >= iterations)
                             worker.SetStop();
                         worker.ClearWait();
                     });
        worker.Join();
        cpu += benchdata::ProcessCpuSeconds() - cpu0;
        if (worker.GetIterationCount() != iterations)
            state.SkipWithError("the worker stopped by itself before the asked iterations");
    }
    state.counters["cpu_ms"] = 1000.0 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TrainingIterationsInWorker)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
            o[static_cast<size_t>(m)] = static_cast<int>(rng() % benchdata::kSymbols[m]);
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
            slowest = std::max(
                slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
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
            frame->GetCodebookIndices()[m] = static_cast<int>(rng() % benchdata::kSymbols[m]);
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

// The calling thread's CPU time as a clock, so that other load on the machine does not stretch the steps.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;
    static time_point now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(static_cast<rep>(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

// A 60 s analysed file of one generic: regions of 500 feature frames, as analysis leaves them.
struct CommandMaterial {
    explicit CommandMaterial(unsigned seed) : rng(seed)
    {
        auto track = benchdata::FeatureTrack(60.0, seed);
        auto codebook = benchdata::CodebookOf(*track);
        dictionary = benchdata::RandomDictionary(std::move(codebook), rng);
        file.AddNewGeneric(-1)->AppendTrack(std::move(track));
        units = benchdata::UnitSequence(rng, 100);
    }
    std::mt19937 rng;
    CSmsFile file;
    std::unique_ptr<CPhoneticDictionary> dictionary;
    std::vector<unsigned char> units;
};

void BM_SegmentByTranscription60s(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        CommandMaterial m(5);
        state.ResumeTiming();
        if (CTrackAlignment::SegmentByTranscription(m.file, 0, m.units, *m.dictionary) != 0)
            state.SkipWithError("the trainer refused the track");
        benchmark::DoNotOptimize(m.file.GetTrack(0, 0)->GetRegionCount());
    }
}
BENCHMARK(BM_SegmentByTranscription60s)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// FNV-1a over the bytes of values, for checking that a faster path leaves every result as it was.
struct OutputHash {
    template <class T> void Add(const T& value)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes)
            hash = (hash ^ b) * 1099511628211ull;
    }
    uint64_t hash = 14695981039346656037ull;
};

// Every frame's codeword indices, in track order.
void HashIndices(const CSmsTrack& track, OutputHash& out)
{
    for (int r = 0; r < track.GetRegionCount(); ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        for (int k = 0; k < region->GetFrameCount(); ++k) {
            const CSmsFrame* frame = region->GetFrame(k);
            out.Add(frame->GetCodebookIndexCount());
            for (int i = 0; i < frame->GetCodebookIndexCount(); ++i)
                out.Add(frame->GetCodebookIndices()[i]);
        }
    }
}

// The region layout: starts, durations, labels, statistics and frame times.
void HashRegions(const CSmsTrack& track, OutputHash& out)
{
    out.Add(track.GetRegionCount());
    for (int r = 0; r < track.GetRegionCount(); ++r) {
        const CSmsRegion* region = track.GetRegion(r);
        out.Add(track.GetRegionStart(r));
        out.Add(region->GetDuration());
        out.Add(region->GetPhoneticUnit());
        out.Add(region->GetRegionFlags());
        out.Add(region->GetKind());
        out.Add(region->GetStatisticsMask());
        const CSmsRegion::Statistics& s = region->GetStatistics();
        out.Add(s.carried), out.Add(s.pitch), out.Add(s.pitchError), out.Add(s.level);
        out.Add(s.harmonicDeviation), out.Add(s.zeroCrossingRate), out.Add(s.residualRatio), out.Add(s.bandRatio);
        out.Add(s.steadyStart), out.Add(s.steadyEnd), out.Add(s.cepstrum), out.Add(s.bandEnergies), out.Add(s.scores);
        out.Add(region->GetFeatureValue(0)), out.Add(region->GetFeatureValue(1));
        out.Add(region->GetFrameCount());
        for (int k = 0; k < region->GetFrameCount(); ++k) {
            out.Add(region->GetFrame(k)->GetTime());
            out.Add(region->GetFrame(k)->GetCodebookIndexCount());
        }
    }
}

// The hash of the command's results on this material (indices after the preparation, then the regions
// after the collapse) before its steps were made faster: "OutputUnchanged" is 1 while they still match.
constexpr uint64_t kSegmentationHash = 3268350897554202822ull;

// The command's steps timed apart on the same material: the command side (merge and codeword indices
// before the pass, state-region collapse and index clearing after it) against the trainer pass.
void BM_SegmentByTranscriptionSteps60s(benchmark::State& state)
{
    using Clock = ThreadCpuClock;
    double prepare = 0.0, finish = 0.0, pass = 0.0;
    OutputHash output;
    bool hashed = false;
    for (auto _ : state) {
        state.PauseTiming();
        CommandMaterial m(5);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        CSmsTrack* track = CTrackAlignment::PrepareSegmentation(m.file, 0, m.units, *m.dictionary);
        const auto t1 = Clock::now();
        if (!hashed) {
            state.PauseTiming();
            HashIndices(*track, output);
            state.ResumeTiming();
        }
        const auto t1b = Clock::now();
        CHmmTrainer trainer(m.dictionary.get(), CTrackAlignment::kStreams);
        trainer.SetDatabaseCollection(&m.file, nullptr);
        trainer.SetSelectedDatabaseFile(0);
        trainer.Train(1);
        const auto t2 = Clock::now();
        CTrackAlignment::FinishSegmentation(*track, *m.dictionary, trainer.GetRefusals().empty());
        const auto t3 = Clock::now();
        if (!trainer.GetRefusals().empty())
            state.SkipWithError("the trainer refused the track");
        if (!hashed) {
            state.PauseTiming();
            HashRegions(*track, output);
            hashed = true;
            state.ResumeTiming();
        }
        prepare += std::chrono::duration<double, std::milli>(t1 - t0).count();
        pass += std::chrono::duration<double, std::milli>(t2 - t1b).count();
        finish += std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["PrepareMs"] = prepare / n;
    state.counters["FinishMs"] = finish / n;
    state.counters["PassMs"] = pass / n;
    state.counters["CommandSideShare"] = (prepare + finish) / pass;
    state.counters["GoalShare"] = 0.10;
    state.counters["OutputUnchanged"] = output.hash == kSegmentationHash ? 1.0 : 0.0;
    char label[48];
    std::snprintf(label, sizeof label, "output hash %llu", static_cast<unsigned long long>(output.hash));
    state.SetLabel(label);
}
BENCHMARK(BM_SegmentByTranscriptionSteps60s)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_AlignToReference60s(benchmark::State& state)
{
    std::mt19937 rng(6);
    CSmsTrack reference;
    reference.SetFramePeriod(benchdata::kFramePeriod);
    for (unsigned char u : benchdata::UnitSequence(rng, 200)) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetDuration(0.3);
        region->SetPhoneticUnit(u);
        reference.AddRegion(std::move(region), -1);
    }
    int regions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CommandMaterial m(7);
        state.ResumeTiming();
        if (CTrackAlignment::AlignToReference(*m.file.GetTrack(0, 0), reference, *m.dictionary, 5) != 0)
            state.SkipWithError("the aligner refused");
        regions = m.file.GetTrack(0, 0)->GetRegionCount();
    }
    state.counters["RealTime"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["regions"] = regions;
}
BENCHMARK(BM_AlignToReference60s)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
