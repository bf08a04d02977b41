// Copying 10 minutes of 16-bit stereo 44.1 kHz WAVE through the audio-file library, side
// by side with `sox in.wav out.wav` on the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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

bool RunSox(const std::string& from, const std::string& to)
{
    const char* argv[] = {"sox", from.c_str(), to.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CopyTenMinutesWithLibrary(benchmark::State& state)
{
    BenchFiles& f = files();
    if (!f.ok) {
        state.SkipWithError("cannot make the input file");
        return;
    }
    for (auto _ : state) {
        if (!CopyWithLibrary(f.input, f.output)) {
            state.SkipWithError("copy failed");
            return;
        }
    }
    if (ReadAll(f.output) != ReadAll(f.input))
        state.SkipWithError("the copy differs from the input");
    state.SetBytesProcessed(state.iterations() * std::int64_t{kFrames} * kChannels * 2);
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
    BenchFiles& f = files();
    if (!f.ok) {
        state.SkipWithError("cannot make the input file");
        return;
    }
    for (auto _ : state) {
        if (!CopyWithSound(f.input, f.output)) {
            state.SkipWithError("copy failed");
            return;
        }
    }
    if (ReadAll(f.output) != ReadAll(f.input))
        state.SkipWithError("the copy differs from the input");
    state.SetBytesProcessed(state.iterations() * std::int64_t{kFrames} * kChannels * 2);
}
BENCHMARK(BM_CopyTenMinutesWithSound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyTenMinutesWithSox(benchmark::State& state)
{
    BenchFiles& f = files();
    if (!f.ok) {
        state.SkipWithError("cannot make the input file");
        return;
    }
    for (auto _ : state) {
        if (!RunSox(f.input, f.output)) {
            state.SkipWithError("sox failed or is missing");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kFrames} * kChannels * 2);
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
// float and the compact byte forms, side by side with one fwrite or fread of the same number of bytes;
// and the lazy (disk-cache) load, reported as a fraction of a full load in "of_full_load".

#include "core/CoreChunks.h"

namespace {

constexpr double kTrackSeconds = 600.0;
constexpr double kTrackHop = 256.0 / 44100.0;
constexpr int kTrackPartials = 60;
constexpr int kTrackResidual = 128;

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

// The track in both forms, their files, and the timing of one full load of each; made once.
class TrackFiles {
public:
    TrackFiles()
    {
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        std::string pattern = (std::filesystem::temp_directory_path() / "lumeros-track-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            dir_ = pattern;
        for (int form = 0; form < 2; ++form) {
            tracks[form] = MakeTrack(form == 1);
            paths[form] = (dir_ / (form ? "bytes.sms" : "float.sms")).string();
            CSmsFile writer;
            ok = ok && writer.SaveTrack(paths[form].c_str(), tracks[form].get(), 0x0FFFFFFF, 0, nullptr) == 0;
            sizes[form] = ok ? static_cast<long long>(std::filesystem::file_size(paths[form])) : 0;
            const auto start = std::chrono::steady_clock::now();
            CSmsFile reader;
            ok = ok && reader.Load(paths[form].c_str(), 0, nullptr) == 0;
            fullLoadSeconds[form] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        scratch = (dir_ / "scratch.bin").string();
    }
    ~TrackFiles()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool ok = true;
    std::unique_ptr<CSmsTrack> tracks[2];
    std::string paths[2];
    long long sizes[2] = {0, 0};
    double fullLoadSeconds[2] = {0, 0};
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

void BM_SaveTenMinuteTrack(benchmark::State& state)
{
    TrackFiles& files = trackFiles();
    const int form = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CSmsFile writer;
        if (!files.ok || writer.SaveTrack(files.scratch.c_str(), files.tracks[form].get(), 0x0FFFFFFF, 0, nullptr) != 0)
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * files.sizes[form]);
    state.SetLabel(form ? "bytes" : "float");
}
BENCHMARK(BM_SaveTenMinuteTrack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadTenMinuteTrack(benchmark::State& state)
{
    TrackFiles& files = trackFiles();
    const int form = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CSmsFile reader;
        if (!files.ok || reader.Load(files.paths[form].c_str(), 0, nullptr) != 0)
            state.SkipWithError("load failed");
        state.PauseTiming(); // destroying the loaded tree is not part of the load
        reader.RemoveAllGenerics();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * files.sizes[form]);
    state.SetLabel(form ? "bytes" : "float");
}
BENCHMARK(BM_LoadTenMinuteTrack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames stay in the file as stubs; must take under 5% of a full load.
void BM_LoadTenMinuteTrackLazily(benchmark::State& state)
{
    TrackFiles& files = trackFiles();
    const int form = static_cast<int>(state.range(0));
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CSmsFile reader;
        std::FILE* open = nullptr;
        if (!files.ok || reader.Load(files.paths[form].c_str(), 1, &open) != 0)
            state.SkipWithError("load failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        reader.RemoveAllGenerics();
        if (open)
            std::fclose(open);
        state.ResumeTiming();
    }
    state.counters["of_full_load"] = seconds / static_cast<double>(state.iterations()) / files.fullLoadSeconds[form];
    state.SetLabel(form ? "bytes" : "float");
}
BENCHMARK(BM_LoadTenMinuteTrackLazily)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One fwrite (range(1) = 1) or fread of as many bytes as the track's file in that form.
void BM_PlainFileOfTheSameBytes(benchmark::State& state)
{
    TrackFiles& files = trackFiles();
    const int form = static_cast<int>(state.range(0));
    const bool write = state.range(1) == 1;
    std::vector<char> buffer(static_cast<size_t>(files.sizes[form]), 'x');
    // A written file gets a new name and replaces the old one, as a save does.
    const std::string fresh = files.scratch + ".new";
    for (auto _ : state) {
        std::FILE* file = std::fopen(write ? fresh.c_str() : files.paths[form].c_str(), write ? "wb" : "rb");
        const size_t moved = !file ? 0
                             : write ? std::fwrite(buffer.data(), 1, buffer.size(), file)
                                     : std::fread(buffer.data(), 1, buffer.size(), file);
        if (!file || moved != buffer.size() || std::fclose(file) != 0 ||
            (write && std::rename(fresh.c_str(), files.scratch.c_str()) != 0))
            state.SkipWithError("plain file failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * files.sizes[form]);
    state.SetLabel(std::string(form ? "bytes" : "float") + (write ? " fwrite" : " fread"));
}
BENCHMARK(BM_PlainFileOfTheSameBytes)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
