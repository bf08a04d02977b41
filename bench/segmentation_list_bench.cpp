// The revision dialog's list filled from a tree of 1,000 recordings, each with its transcription, a
// segmentation and a marker (target: under 1 s).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "recognition/segmentation/SegmentationRevision.h"

namespace fs = std::filesystem;

namespace {

// Writes a silent 16-bit mono WAV. The numbers go out in the machine's own byte order, which
// matches the format on a little-endian host.
void WriteWave(const fs::path& path, int samples)
{
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The file size less its first 8 bytes: for 4410 samples, 36 + 8820 = 8856 in a file of 8864.
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    const std::vector<char> zeros(static_cast<size_t>(samples) * 2, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

const std::string& Tree()
{
    // Built on the first call and kept, so repeated calls of the benchmark reuse the tree. The
    // process id keeps concurrent runs apart.
    static const std::string folder = [] {
        const fs::path dir = fs::temp_directory_path() / ("lumeros-seglist-bench-" + std::to_string(::getpid()));
        for (int f = 0; f < 10; ++f) {
            const fs::path sub = dir / ("singer" + std::to_string(f));
            fs::create_directories(sub);
            for (int r = 0; r < 100; ++r) {
                const std::string base = (sub / ("take" + std::to_string(r))).string();
                WriteWave(base + ".wav", 4410);
                std::ofstream(base + ".trans") << "Sil a m a Sil\n[a m] 1\n[m a] 1\n";
                std::ofstream seg(base + ".seg");
                seg << "REVISED!\nnPhonemes 5\nphoneme\t\tBeginTime\t\tEndTime\n" << std::string(51, '=') << "\n";
                // Five segments, as the nPhonemes line says, each starting where the one before
                // ends. They reach 0.1 s, the length of 4410 samples at 44100 Hz.
                for (int i = 0; i < 5; ++i)
                    seg << "a\t\t" << i * 0.02 << "\t\t" << (i + 1) * 0.02 << "\n";
                std::ofstream(base + ".db0") << "pitch 6000.000000";
            }
        }
        return dir.string() + "/";
    }();
    return folder;
}

void BM_FillSegmentationList1000(benchmark::State& state)
{
    // Fetched before the loop, so that writing the 4,000 files is not timed.
    const std::string& folder = Tree();
    for (auto _ : state) {
        CSegmentationRevision model(folder, folder, SegmentationDatabase{}, 2);
        model.FillList(folder);
        // An incomplete list would fill faster and pass for a good time, so a wrong count is
        // reported as an error.
        if (model.GetRowCount() != 1000)
            state.SkipWithError("not 1000 rows");
    }
}
BENCHMARK(BM_FillSegmentationList1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
