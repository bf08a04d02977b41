// Analyses a sound file at the default analysis parameters, as Analysis > Analyze does, and reports the
// CPU time, the heap the resulting track holds and the process's peak memory during the analysis.
//
//   lumeros_analyze <sound file> [--dump <file>] [--sms <file>] [--repeat N] [--pitch-only 1]
//
// --dump writes every frame of the track in full (each component's raw values, as held in memory), so
// that two builds can be compared byte for byte; --sms saves the track as an SMS file; --repeat runs
// the analysis N times and reports the CPU time of each; --pitch-only 1 analyses the pitch path alone
// (no sinusoids, no residual). Exit code 0 on success.
#include <malloc.h>
#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "platform/Heap.h"
#include "platform/ProgressSink.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"

namespace {

// CPU time of all the process's threads.
double CpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Bytes the allocator has handed out and not taken back.
double HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// Resident memory now, from /proc (kB).
long ResidentKb()
{
    // Both start at zero, so if /proc cannot be opened the function returns 0, and peak growth
    // computed from that is the whole peak.
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The first two fields of statm are the total and the resident size, both in pages. A
        // partial read resets the second to 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    // Pages become kB, the unit Linux uses for ru_maxrss: with 4096-byte pages, 1000 resident
    // pages give 1000 * 4 = 4000 kB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Writes values as raw bytes in host order with no names or separators, so the order of calls is
// the whole format. The FILE is borrowed: main opens it and closes it after the last frame.
class Dump {
public:
    explicit Dump(FILE* f) : f_(f) {}
    // The width written is the size of the deduced type, so changing a getter's return type
    // changes the dump even when the numbers stay equal.
    template <typename T> void Value(T v) { std::fwrite(&v, sizeof v, 1, f_); }
    template <typename T> void Array(const T* v, int n)
    {
        // The count goes first, and -1 marks a null pointer, which keeps a missing array distinct
        // from an empty one (0). Neither is followed by data.
        Value(v ? n : -1);
        if (v && n > 0)
            std::fwrite(v, sizeof(T), static_cast<size_t>(n), f_);
    }
    void Envelope(const CEnvelope* e)
    {
        // A presence flag comes first; a null envelope is just this 0.
        Value(e ? 1 : 0);
        if (!e)
            return;
        Value(e->GetStorageKind());
        Value(e->GetValueKind());
        Value(e->GetInterpolationKind());
        Value(e->GetRangeMin());
        Value(e->GetRangeMax());
        Value(e->GetDefaultValue());
        Value(e->IsUntouched());
        // The point count precedes the points, so two envelopes of different length already differ
        // here.
        Value(e->GetPointCount());
        for (int i = 0; i < e->GetPointCount(); ++i) {
            Value(e->GetPoints()[i].x);
            Value(e->GetPoints()[i].y);
        }
        Array(e->GetSamples(), e->GetSampleCount());
    }
    // The count leads because a row holds a variable number of resonances, each written as three
    // values.
    void Row(const SmsEpRRow& row)
    {
        Value(row.resonanceCount);
        for (int i = 0; i < row.resonanceCount; ++i) {
            Value(row.resonances[static_cast<size_t>(i)]->GetFrequency());
            Value(row.resonances[static_cast<size_t>(i)]->GetAmplitudeDb());
            Value(row.resonances[static_cast<size_t>(i)]->GetBandwidth());
        }
        Value(row.excitationGain);
        Value(row.excitationSlopeDepth);
        Value(row.excitationSlope);
        Value(row.excitationResonanceCount);
        Envelope(row.shapeResidual.get());
    }
    void Frame(const CSmsFrame& frame)
    {
        Value(frame.GetTime());
        Value(frame.GetFlags());
        // The three sinusoid arrays share one count, yet each writes its own, so a frame lacking
        // only phases shows -1 there and the count in the other two.
        Array(frame.GetFrequencies(), frame.GetSineCount());
        Array(frame.GetMagnitudes(), frame.GetSineCount());
        Array(frame.GetPhases(), frame.GetSineCount());
        Array(frame.GetResidualMagnitudes(), frame.GetResidualSize());
        Array(frame.GetResidualPhases(), frame.GetResidualSize());
        Array(frame.GetSamples(), frame.GetSampleCount());
        Value(frame.GetStoredPitch());
        Value(frame.GetAuxiliaryValue());
        Value(frame.GetLevel());
        Value(frame.GetResidualLevel());
        Value(frame.GetWaveformGain());
        Envelope(frame.GetSpectralShape());
        Envelope(frame.GetResidualEnvelope());
        Envelope(frame.GetZonePoints());
        const SmsFrameFeatures* features = frame.GetFeatures();
        // Without features this writes -1, converted to the type shared with mask, and the array
        // after it writes a count of -1.
        Value(features ? features->mask : -1);
        Array(features ? features->value.data() : nullptr, SmsFrameFeatures::kWordCount);
        const SmsFrameClassification* c = frame.GetClassification();
        Array(c ? c->score.data() : nullptr, 7);
        // 255 stands for a missing classification. The conditional promotes both arms, so the
        // value takes at least the size of an int even if the field is narrower.
        Value(c ? c->regionKind : 255);
        Array(frame.GetCodebookIndices(), frame.GetCodebookIndexCount());
        Value(frame.GetWindowType());
        Value(frame.GetWindowSize());
        Row(frame.GetEpRRow(0));
        Row(frame.GetEpRRow(1));
        Array(frame.GetKeptResidualMagnitudes().data(), static_cast<int>(frame.GetKeptResidualMagnitudes().size()));
        Array(frame.GetKeptResidualPhases().data(), static_cast<int>(frame.GetKeptResidualPhases().size()));
    }

private:
    FILE* f_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <sound file> [--dump <file>] [--sms <file>] [--repeat N] [--pitch-only 1]\n", argv[0]);
        return 2;
    }
    const char* dumpPath = nullptr;
    const char* smsPath = nullptr;
    // Kept at 1 or more, since atoi gives 0 for text that is no number; the loop therefore runs at
    // least once and file is set when it is used afterwards.
    int repeat = 1;
    bool pitchOnly = false;
    // Options are read in pairs, which is why --pitch-only needs its 1. An unknown option is
    // skipped with its value, and a last word without a value is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--dump"))
            dumpPath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--sms"))
            smsPath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--repeat"))
            repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--pitch-only"))
            pitchOnly = std::atoi(argv[i + 1]) != 0;
    }
    // Both heap settings come before the sound is loaded and before the first baseline, so all
    // runs are measured under the same allocator behaviour.
    platform::KeepLargeBlocksOnTheHeap();
    platform::UseHugePagesForGrownHeap();
    CStaticInit init;
    // The sink is registered by address, so it has to live as long as analyses run; here it lasts
    // until main returns.
    platform::SilentProgressSink quiet;
    platform::setProgressSink(&quiet);
    CSound sound(argv[1]);
    if (sound.Open(/*loadAll=*/1) != 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    // Declared outside the loop so that the last run's track survives for --dump and --sms.
    std::unique_ptr<CSmsFile> file;
    for (int run = 0; run < repeat; ++run) {
        const double freeStart = CpuSeconds();
        // The previous track is freed before the baselines are read. Otherwise the heap difference
        // would be the new track less the old one, close to zero for equal runs. The time is
        // printed under run - 1, the run that made the track.
        file.reset();
        const double freeing = CpuSeconds() - freeStart;
        if (run > 0)
            std::printf("run %d: the track freed in %.4f s\n", run - 1, freeing);
        const double heapBefore = HeapBytes();
        const long residentBefore = ResidentKb();
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        file = std::make_unique<CSmsFile>();
        CSmsAnalysisParams params;
        if (pitchOnly) {
            const float whole = static_cast<float>(CEnvelope::kWholeEnvelope);
            params.SetParameter(AnalysisParam::SineModel, 0.0f, whole);
            params.SetParameter(AnalysisParam::ResModel, 0.0f, whole);
        }
        const double start = CpuSeconds();
        {
            // The inner scope destroys the analyzer before the clock and heap are read: its
            // teardown counts as CPU time, but its working memory does not count as held by the
            // track.
            CSmsRegionAnalyzer analyzer(sound.GetSampleRate(), &params);
            if (analyzer.AnalyzeSound(&sound, file.get(), /*showProgress=*/0, nullptr) != 0) {
                std::fprintf(stderr, "the analysis failed\n");
                return 1;
            }
        }
        const double cpu = CpuSeconds() - start;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double held = HeapBytes() - heapBefore;
        // ru_maxrss is the highest value over the life of the process and never falls, so in later
        // runs it can stem from an earlier one. A peak of 300000 kB with 100000 kB resident before
        // gives 204800000 bytes, printed as 195.31 MB.
        const double peakGrowth = (static_cast<double>(usage.ru_maxrss) - residentBefore) * 1024.0;
        int frames = 0;
        const CSmsTrack* track = file->GetTrack(0, 0);
        for (int r = 0; track && r < track->GetRegionCount(); ++r)
            frames += track->GetRegion(r)->GetFrameCount();
        // Page faults are the minor ones of this run alone, as the difference of two running
        // totals. The ratio is printed as 0 when the heap did not grow, which avoids dividing by
        // zero.
        std::printf("run %d: cpu_s %.4f frames %d page_faults %ld track_heap_MB %.2f peak_rss_growth_MB %.2f ratio %.3f\n",
                    run, cpu, frames, usage.ru_minflt - before.ru_minflt, held / 1048576.0, peakGrowth / 1048576.0,
                    held > 0.0 ? peakGrowth / held : 0.0);
    }
    const CSmsTrack* track = file->GetTrack(0, 0);
    if (dumpPath && track) {
        FILE* f = std::fopen(dumpPath, "wb");
        if (!f)
            return 1;
        Dump dump(f);
        for (int r = 0; r < track->GetRegionCount(); ++r) {
            const CSmsRegion* region = track->GetRegion(r);
            // Each region opens with its frame count and duration, so a change in how the track is
            // cut shows up before any frame data.
            dump.Value(region->GetFrameCount());
            dump.Value(region->GetDuration());
            for (int i = 0; i < region->GetFrameCount(); ++i)
                dump.Frame(*region->GetFrame(i));
        }
        std::fclose(f);
    }
    // Saving comes after the dump, so the dump holds the track as the analysis left it, whatever
    // Save does to it.
    if (smsPath && file->Save(smsPath, 0, nullptr, 0, nullptr, /*withFrequencies=*/1, ~0u) != 0) {
        std::fprintf(stderr, "cannot save %s\n", smsPath);
        return 1;
    }
    return 0;
}
