// Copying 10 minutes of 16-bit stereo 44.1 kHz WAVE through the audio-file library, side
// by side with `sox in.wav out.wav` on the same file.
#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <chrono>
#include <cstdio>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "EpRRowHash.h"
#include "analysis/SmsAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "platform/ProgressSink.h"
#include "singerdb/SingerDBBuilding.h"
#include "smsmodel/FrameList.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/audiofile/AudioFile.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrames = 10 * 60 * kRate;
constexpr int kBlockFrames = 65536; // the sound object's 131,072-sample scratch buffer

// The input file, made once in a temporary folder that is removed at exit.
class BenchFiles {
public:
    BenchFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumeros-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            dir_ = pattern;
        input = (dir_ / "in.wav").string();
        output = (dir_ / "out.wav").string();
        std::unique_ptr<AudioFileSetup> setup = afNewFileSetup();
        afInitFileFormat(setup.get(), kAudioFormatWave);
        afInitChannels(setup.get(), kAudioTrackId, kChannels);
        afInitSampleFormat(setup.get(), kAudioTrackId, kSampleTwosComplement, 16);
        afInitRate(setup.get(), kAudioTrackId, kRate);
        std::unique_ptr<AudioFileHandle> file = afOpenFile(input.c_str(), "wb+", setup.get());
        std::vector<std::int16_t> block(static_cast<std::size_t>(kBlockFrames) * kChannels);
        std::uint32_t x = 1;
        for (int done = 0; file && done < kFrames; done += kBlockFrames) {
            for (std::int16_t& s : block) {
                x = x * 1664525u + 1013904223u;
                s = static_cast<std::int16_t>(x >> 16);
            }
            afWriteFrames(file.get(), kAudioTrackId, block.data(), std::min(kBlockFrames, kFrames - done));
        }
        ok = file && afCloseFile(file) == 0;
    }
    ~BenchFiles()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool ok = false;
    std::string input;
    std::string output;

private:
    std::filesystem::path dir_;
};

BenchFiles& files()
{
    static BenchFiles instance;
    return instance;
}

// Reads the input and writes it to a new WAVE file in blocks, as the sound object does.
bool CopyWithLibrary(const std::string& from, const std::string& to)
{
    std::unique_ptr<AudioFileHandle> in = afOpenFile(from.c_str(), "rb", nullptr);
    if (!in)
        return false;
    std::unique_ptr<AudioFileSetup> setup = afNewFileSetup();
    afInitFileFormat(setup.get(), kAudioFormatWave);
    afInitChannels(setup.get(), kAudioTrackId, afGetChannels(in.get(), kAudioTrackId));
    afInitSampleFormat(setup.get(), kAudioTrackId, kSampleTwosComplement, 16);
    afInitRate(setup.get(), kAudioTrackId, afGetRate(in.get(), kAudioTrackId));
    std::unique_ptr<AudioFileHandle> out = afOpenFile(to.c_str(), "wb+", setup.get());
    if (!out)
        return false;
    std::vector<std::int16_t> block(static_cast<std::size_t>(kBlockFrames) * kChannels);
    const int frames = afGetFrameCount(in.get(), kAudioTrackId);
    for (int done = 0; done < frames; done += kBlockFrames) {
        afSeekFrame(in.get(), kAudioTrackId, done);
        const int got = afReadFrames(in.get(), kAudioTrackId, block.data(), std::min(kBlockFrames, frames - done));
        afSeekFrame(out.get(), kAudioTrackId, done);
        if (afWriteFrames(out.get(), kAudioTrackId, block.data(), got) != got)
            return false;
    }
    return afCloseFile(out) == 0 && afCloseFile(in) == 0;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a program by its argument vector; true when it ends with 0.
bool RunProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunSox(const std::string& from, const std::string& to)
{
    return RunProgram({"sox", from, to});
}

// Times copy(input, output) on the input file; `failure` is reported when it fails, and with
// `compare` the output must then hold the input's bytes.
void TimeCopies(benchmark::State& state, bool (*copy)(const std::string&, const std::string&), const char* failure,
                bool compare)
{
    BenchFiles& f = files();
    if (!f.ok) {
        state.SkipWithError("cannot make the input file");
        return;
    }
    for (auto _ : state) {
        if (!copy(f.input, f.output)) {
            state.SkipWithError(failure);
            return;
        }
    }
    if (compare && ReadAll(f.output) != ReadAll(f.input))
        state.SkipWithError("the copy differs from the input");
    state.SetBytesProcessed(state.iterations() * std::int64_t{kFrames} * kChannels * 2);
}

void BM_CopyTenMinutesWithLibrary(benchmark::State& state)
{
    TimeCopies(state, CopyWithLibrary, "copy failed", true);
}
BENCHMARK(BM_CopyTenMinutesWithLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy through two sound objects: blocks of the source handed to the new file's appends.
bool CopyWithSound(const std::string& from, const std::string& to)
{
    CSound in(from.c_str());
    if (in.Open(0) != 0)
        return false;
    CSound out(to.c_str());
    out.SetChannels(static_cast<short>(in.GetChannels()));
    out.SetSampleRate(in.GetSampleRate());
    if (out.OpenForWriting() != 0)
        return false;
    SoundSamples block;
    for (int done = 0; done < in.GetSampleCount(); done += CSound::kBlockSamples) {
        const int n = std::min(CSound::kBlockSamples, in.GetSampleCount() - done);
        const int got = in.GetSoundData(&block, n, done);
        if ((got != 0 && got != kSoundCopied) || out.AppendSamples(block.Data(), n) != 0)
            return false;
    }
    return out.CloseFile() == 0;
}

void BM_CopyTenMinutesWithSound(benchmark::State& state)
{
    TimeCopies(state, CopyWithSound, "copy failed", true);
}
BENCHMARK(BM_CopyTenMinutesWithSound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyTenMinutesWithSox(benchmark::State& state)
{
    TimeCopies(state, RunSox, "sox failed or is missing", false);
}
BENCHMARK(BM_CopyTenMinutesWithSox)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// ---- EpR resonance ----

namespace {

// One response per partial against one resonance: a table lookup, one bilinear step and one log.
void BM_ResonanceResponseDb(benchmark::State& state)
{
    CResonance resonance;
    resonance.Set(700.0, -12.0, 137.0);
    resonance.GetResponseDb(0.0); // tables built outside the timing
    double f = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resonance.GetResponseDb(f));
        f += 37.3;
        if (f > 8000.0)
            f -= 8000.0;
    }
}
BENCHMARK(BM_ResonanceResponseDb);

} // namespace

namespace {

// 10^6 time lookups on a list of 100,000 frames 5.8 ms apart, by the arithmetic path (range(0) = 1)
// or by bisection (range(0) = 0); both must stay O(1) or O(log n) per lookup.
void BM_FrameLookupByTime(benchmark::State& state)
{
    constexpr int kListFrames = 100000;
    constexpr int kLookups = 1000000;
    constexpr double kHop = 256.0 / 44100.0;
    CFrameList list;
    list.SetUniformHop(static_cast<int>(state.range(0)));
    list.SetHop(kHop);
    for (int i = 0; i < kListFrames; ++i) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(i * kHop);
        list.AddFrame(std::move(frame));
    }
    const double step = list.GetDuration() / kLookups;
    for (auto _ : state) {
        int index = 0;
        float fraction = 0.0f;
        long long sum = 0;
        for (int k = 0; k < kLookups; ++k) {
            list.GetFrameIndexAtTime(k * step, &index, &fraction);
            sum += index;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FrameLookupByTime)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

// ---- SMS files ----
// Saving and loading a 10-minute track (103,359 frames of 60 partials and a 128-bin residual) in the
// float and the compact byte forms, each iteration timed side by side with one fwrite or fread of
// the same number of bytes in the same folder (a tmpfs when there is one, so that disk write-back
// does not blur the times); and the lazy (disk-cache) load against a full load of the same file.
// The ratios compare the fastest of the iterations: "vs_fwrite" and "vs_fread" (target: 2 at
// most) and "of_full_load" (target: below 0.05). "vs_fread_fresh" compares with an fread into
// newly allocated memory, which a load has to fill as well.

#include <algorithm>
#include <limits>
#include <unistd.h>

#include "core/CoreChunks.h"

namespace {

constexpr double kTrackSeconds = 600.0;
constexpr double kTrackHop = 256.0 / 44100.0;
constexpr int kTrackPartials = 60;
constexpr int kTrackResidual = 128;
constexpr int kFileIterations = 7;

// A voiced frame: harmonic frequencies relative to the pitch, magnitudes relative to the level.
std::unique_ptr<CSmsFrame> BenchFrame(double time, int n, bool bytes)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(time);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kSineBits | CSmsFrame::kResidualBits | CSmsFrame::Pitch | CSmsFrame::Level |
                   CSmsFrame::ResidualLevel;
    request.sineCount = kTrackPartials;
    request.residualSize = kTrackResidual;
    frame->Allocate(request);
    frame->SetStoredPitch(200.0f + static_cast<float>(n % 100));
    frame->SetLevel(-20.0f);
    frame->SetResidualLevel(-50.0f);
    for (int k = 0; k < kTrackPartials; ++k) {
        frame->GetFrequencies()[k] = static_cast<float>(k + 1);
        frame->GetMagnitudes()[k] = -static_cast<float>((k * 7 + n) % 60);
        frame->GetPhases()[k] = static_cast<float>((k * 13 + n) % 628) / 100.0f - 3.14f;
    }
    for (int k = 0; k < kTrackResidual; ++k) {
        frame->GetResidualMagnitudes()[k] = -static_cast<float>((k * 3 + n) % 40);
        frame->GetResidualPhases()[k] = static_cast<float>((k * 11 + n) % 628) / 100.0f - 3.14f;
    }
    if (bytes)
        frame->SetFlags(frame->GetFlags() | CSmsFrame::SineBytes | CSmsFrame::ResidualBytes);
    return frame;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The track in both forms and their files; made once.
class TrackFiles {
public:
    TrackFiles()
    {
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        std::error_code ec;
        const std::filesystem::path shm("/dev/shm");
        const std::filesystem::path base = std::filesystem::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0
                                               ? shm
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "lumeros-track-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            dir_ = pattern;
        for (int form = 0; form < 2; ++form) {
            tracks[form] = MakeTrack(form == 1);
            paths[form] = (dir_ / (form ? "bytes.sms" : "float.sms")).string();
            CSmsFile writer;
            ok = ok && writer.SaveTrack(paths[form].c_str(), tracks[form].get(), 0x0FFFFFFF, 0, nullptr) == 0;
            sizes[form] = ok ? static_cast<long long>(std::filesystem::file_size(paths[form])) : 0;
        }
        scratch = (dir_ / "scratch.sms").string();
    }
    ~TrackFiles()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // One fwrite of `bytes` to a new file that then replaces the scratch file, as a save does.
    bool WritePlain(const std::vector<char>& bytes) const
    {
        const std::string fresh = scratch + ".plain";
        std::FILE* file = std::fopen(fresh.c_str(), "wb");
        if (!file)
            return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && written && std::rename(fresh.c_str(), scratch.c_str()) == 0;
    }
    // One fread of the whole file at `path` into `bytes`.
    static bool ReadPlain(const std::string& path, char* bytes, size_t size)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return false;
        const bool read = std::fread(bytes, 1, size, file) == size;
        return std::fclose(file) == 0 && read;
    }

    bool ok = true;
    std::unique_ptr<CSmsTrack> tracks[2];
    std::string paths[2];
    long long sizes[2] = {0, 0};
    std::string scratch;

private:
    static std::unique_ptr<CSmsTrack> MakeTrack(bool bytes)
    {
        auto track = std::make_unique<CSmsTrack>();
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(kTrackHop);
        region->SetUniformHop(1);
        track->AddRegion(std::move(region), -1);
        const int frames = static_cast<int>(kTrackSeconds / kTrackHop);
        for (int n = 0; n < frames; ++n)
            track->AddFrame(BenchFrame(n * kTrackHop, n, bytes));
        return track;
    }

    std::filesystem::path dir_;
};

TrackFiles& trackFiles()
{
    static TrackFiles instance;
    return instance;
}

// The fastest time seen of each of a benchmark's timed operations.
struct Fastest {
    double seconds[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::max()};
    void Add(int which, double s) { seconds[which] = std::min(seconds[which], s); }
};

const char* FormName(int form)
{
    return form ? "bytes" : "float";
}

// Seconds of one load of the file of `form` into memory; the loaded tree is destroyed after the timing.
double TimeFullLoad(benchmark::State& state, const TrackFiles& files, int form)
{
    const auto start = std::chrono::steady_clock::now();
    CSmsFile reader;
    if (!files.ok || reader.Load(files.paths[form].c_str(), 0, nullptr) != 0)
        state.SkipWithError("load failed");
    return SecondsSince(start);
}

void BM_SaveTenMinuteTrack(benchmark::State& state)
{
    TrackFiles& files = trackFiles();
    const int form = static_cast<int>(state.range(0));
    const std::vector<char> plain(static_cast<size_t>(files.sizes[form]), 'x');
    Fastest fastest;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CSmsFile writer;
        if (!files.ok || writer.SaveTrack(files.scratch.c_str(), files.tracks[form].get(), 0x0FFFFFFF, 0, nullptr) != 0)
            state.SkipWithError("save failed");
        const double save = SecondsSince(start);
        state.SetIterationTime(save);
        fastest.Add(0, save);
        start = std::chrono::steady_clock::now();
        if (!files.WritePlain(plain))
            state.SkipWithError("plain fwrite failed");
        fastest.Add(1, SecondsSince(start));
    }
    state.SetBytesProcessed(state.iterations() * files.sizes[form]);
    state.counters["save_ms"] = 1e3 * fastest.seconds[0];
    state.counters["fwrite_ms"] = 1e3 * fastest.seconds[1];
    state.counters["vs_fwrite"] = fastest.seconds[0] / fastest.seconds[1];
    state.SetLabel(FormName(form));
}
BENCHMARK(BM_SaveTenMinuteTrack)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kFileIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_LoadTenMinuteTrack(benchmark::State& state)
{
    TrackFiles& files = trackFiles();
    const int form = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(files.sizes[form]);
    std::vector<char> plain(size, 'x');
    Fastest fastest;
    for (auto _ : state) {
        const double load = TimeFullLoad(state, files, form);
        state.SetIterationTime(load);
        fastest.Add(0, load);
        auto start = std::chrono::steady_clock::now();
        if (!TrackFiles::ReadPlain(files.paths[form], plain.data(), size))
            state.SkipWithError("plain fread failed");
        fastest.Add(1, SecondsSince(start));
        benchmark::DoNotOptimize(plain.data());
        start = std::chrono::steady_clock::now();
        {
            std::unique_ptr<char[]> fresh(new char[size]);
            if (!TrackFiles::ReadPlain(files.paths[form], fresh.get(), size))
                state.SkipWithError("plain fread failed");
            fastest.Add(2, SecondsSince(start));
            benchmark::DoNotOptimize(fresh.get());
        }
    }
    state.SetBytesProcessed(state.iterations() * files.sizes[form]);
    state.counters["load_ms"] = 1e3 * fastest.seconds[0];
    state.counters["fread_ms"] = 1e3 * fastest.seconds[1];
    state.counters["vs_fread"] = fastest.seconds[0] / fastest.seconds[1];
    state.counters["vs_fread_fresh"] = fastest.seconds[0] / fastest.seconds[2];
    state.SetLabel(FormName(form));
}
BENCHMARK(BM_LoadTenMinuteTrack)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kFileIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Frames stay in the file as stubs; must take under 5% of a full load of the same file.
void BM_LoadTenMinuteTrackLazily(benchmark::State& state)
{
    TrackFiles& files = trackFiles();
    const int form = static_cast<int>(state.range(0));
    Fastest fastest;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            CSmsFile reader;
            std::FILE* open = nullptr;
            if (!files.ok || reader.Load(files.paths[form].c_str(), 1, &open) != 0)
                state.SkipWithError("lazy load failed");
            const double lazy = SecondsSince(start);
            state.SetIterationTime(lazy);
            fastest.Add(0, lazy);
            reader.RemoveAllGenerics();
            if (open)
                std::fclose(open);
        }
        fastest.Add(1, TimeFullLoad(state, files, form));
    }
    state.counters["lazy_ms"] = 1e3 * fastest.seconds[0];
    state.counters["load_ms"] = 1e3 * fastest.seconds[1];
    state.counters["of_full_load"] = fastest.seconds[0] / fastest.seconds[1];
    state.SetLabel(FormName(form));
}
BENCHMARK(BM_LoadTenMinuteTrackLazily)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kFileIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The EpR region operations on a 1000-frame voiced region of a real analysed voice: espeak-ng's sustained
// /a/ (22050 Hz) analysed with the singer-database preset, its voiced frames fitted with 25 resonances and
// repeated to 1000 frames. Each operation runs on a fresh copy of the region.

namespace {

constexpr int kEpRFrames = 1000;

struct EpRRegionInput {
    bool ok = false;
    float nyquist = 11025.0f;
    CSmsRegion region;
};

EpRRegionInput& eprRegion()
{
    static EpRRegionInput input;
    static const bool built = [](EpRRegionInput& in) {
        const std::string wav = (std::filesystem::temp_directory_path() / "lumeros_epr_bench.wav").string();
        if (!RunProgram({"espeak-ng", "-v", "es+f2", "-s", "90", "-p", "50", "-m", "-w", wav,
                         "<speak><prosody range=\"0\">aaa</prosody></speak>"}))
            return false;
        CSound sound(wav.c_str());
        if (sound.Open(/*loadAll=*/1) != 0)
            return false;
        CSmsAnalysisParams params;
        ApplySingerDBAnalysisPreset(&params);
        CSmsAnalyzer analyzer(static_cast<int>(sound.GetSampleRate()), &params);
        CSmsFile file;
        if (analyzer.AnalyzeSound(&sound, &file, 0, nullptr) != 0)
            return false;
        const CSmsTrack* track = file.GetTrack(-1, -1);
        if (!track)
            return false;
        in.nyquist = track->GetNyquistFrequency();
        std::vector<std::unique_ptr<CSmsFrame>> voiced;
        for (int r = 0; r < track->GetRegionCount(); ++r)
            for (int i = 0; i < track->GetRegion(r)->GetFrameCount(); ++i) {
                const CSmsFrame* frame = track->GetRegion(r)->GetFrame(i);
                if (!(frame->GetPitch() > 0.0f))
                    continue;
                auto copy = std::make_unique<CSmsFrame>();
                frame->CopyTo(copy.get(), CSmsFrame::kComponentBits, 1);
                if (!copy->GetSpectralShape())
                    copy->Normalize(3, in.nyquist, 1);
                copy->EstimateEpRModel(0, in.nyquist, in.nyquist / 25.0f);
                voiced.push_back(std::move(copy));
            }
        if (voiced.empty())
            return false;
        const double period = track->GetFramePeriod();
        for (int i = 0; i < kEpRFrames; ++i) {
            auto frame = std::make_unique<CSmsFrame>();
            voiced[static_cast<size_t>(i) % voiced.size()]->CopyTo(frame.get(), CSmsFrame::kComponentBits, 0);
            frame->SetTime(i * period);
            in.region.AddFrame(std::move(frame));
        }
        in.region.SetDuration(kEpRFrames * period);
        in.ok = true;
        return true;
    }(input);
    (void)built;
    return input;
}

template <typename Operation>
void TimeRegionOperation(benchmark::State& state, Operation operation, bool hashStoredPitch = false)
{
    platform::SilentProgressSink silent;
    platform::setProgressSink(&silent);
    EpRRegionInput& in = eprRegion();
    if (!in.ok) {
        state.SkipWithError("cannot make the analysed voice");
        platform::setProgressSink(nullptr);
        return;
    }
    // The CPU time of the whole process (the calling thread and any worker it waits for) and of the calling
    // thread alone, per call, beside the benchmark's own columns.
    auto cpuSeconds = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    double processCpu = 0.0, threadCpu = 0.0;
    for (auto _ : state) {
        // Copying the region and destroying the copy are not part of the operation (nor of the instructions
        // counted under valgrind --tool=callgrind --instr-atstart=no).
        state.PauseTiming();
        auto region = std::make_unique<CSmsRegion>();
        in.region.CopyTo(region.get(), /*withFrames=*/1);
        const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        state.ResumeTiming();
        CALLGRIND_START_INSTRUMENTATION;
        operation(*region, in.nyquist);
        CALLGRIND_STOP_INSTRUMENTATION;
        state.PauseTiming();
        processCpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
        threadCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
        region.reset();
        state.ResumeTiming();
    }
    // The label: a hash of one result, to compare builds.
    {
        CSmsRegion region;
        in.region.CopyTo(&region, /*withFrames=*/1);
        operation(region, in.nyquist);
        char label[32];
        std::snprintf(label, sizeof label, "hash %016llx", static_cast<unsigned long long>(EpRRowHash(region, hashStoredPitch)));
        state.SetLabel(label);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kEpRFrames, benchmark::Counter::kIsRate);
    state.counters["process CPU ms"] = benchmark::Counter(1e3 * processCpu, benchmark::Counter::kAvgIterations);
    state.counters["thread CPU ms"] = benchmark::Counter(1e3 * threadCpu, benchmark::Counter::kAvgIterations);
    platform::setProgressSink(nullptr);
}

} // namespace

void BM_EstimateEpRModelOverRegion(benchmark::State& state)
{
    TimeRegionOperation(state, [](CSmsRegion& r, float nyquist) { r.EstimateEpRModel(0, nyquist, 1); });
}
BENCHMARK(BM_EstimateEpRModelOverRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EstimateEpRStationaryModelOverRegion(benchmark::State& state)
{
    TimeRegionOperation(state, [](CSmsRegion& r, float nyquist) { r.EstimateEpRStationaryModel(nyquist); });
}
BENCHMARK(BM_EstimateEpRStationaryModelOverRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmoothEpRModelOverRegion(benchmark::State& state)
{
    TimeRegionOperation(state, [](CSmsRegion& r, float nyquist) { r.SmoothEpRModel(0, nyquist); });
}
BENCHMARK(BM_SmoothEpRModelOverRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmoothEpRResonancesOverRegion(benchmark::State& state)
{
    TimeRegionOperation(state, [](CSmsRegion& r, float nyquist) { r.SmoothEpRResonances(0, nyquist); });
}
BENCHMARK(BM_SmoothEpRResonancesOverRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The delta also sets the frames' stored pitch: the label's hash includes it.
void BM_ComputeEpRDeltaOverAverageOverRegion(benchmark::State& state)
{
    TimeRegionOperation(
        state, [](CSmsRegion& r, float nyquist) { r.ComputeEpRDeltaOverAverage(0, nyquist); },
        /*hashStoredPitch=*/true);
}
BENCHMARK(BM_ComputeEpRDeltaOverAverageOverRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EstimateResidualSpectralShapeOverRegion(benchmark::State& state)
{
    TimeRegionOperation(state, [](CSmsRegion& r, float nyquist) { r.EstimateResidualSpectralShape(0, nyquist); });
}
BENCHMARK(BM_EstimateResidualSpectralShapeOverRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The model level of one fitted frame of the region (25 resonances and the excitation) read point by point
// at the shape residual's 30 Hz points, with the phase, as the synthesis reads it; beside the same levels
// read in one sweep.
void BM_EpRModelLevelAtPoints(benchmark::State& state)
{
    EpRRegionInput& in = eprRegion();
    if (!in.ok) {
        state.SkipWithError("cannot make the analysed voice");
        return;
    }
    const CSmsFrame& frame = *in.region.GetFrame(0);
    std::vector<float> points;
    for (float f = 15.0f; f < in.nyquist; f += 30.0f)
        points.push_back(f);
    std::vector<float> levels(points.size()), phases(points.size());
    const bool batch = state.range(0) == 1;
    for (auto _ : state) {
        EpRModelSweep sweep(frame, 0, in.nyquist);
        if (batch) {
            sweep.LevelsAt(points.data(), static_cast<int>(points.size()), levels.data());
        } else {
            for (size_t i = 0; i < points.size(); ++i)
                levels[i] = sweep.LevelAt(points[i], &phases[i]);
        }
        benchmark::DoNotOptimize(levels.data());
        benchmark::DoNotOptimize(phases.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
    state.SetLabel(batch ? "LevelsAt" : "LevelAt with phase");
}
BENCHMARK(BM_EpRModelLevelAtPoints)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
