// Copying 10 minutes of 16-bit stereo 44.1 kHz WAVE through the audio-file library, side
// by side with `sox in.wav out.wav` on the same file.
#include <benchmark/benchmark.h>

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
#include "smsmodel/SmsFrame.h"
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
