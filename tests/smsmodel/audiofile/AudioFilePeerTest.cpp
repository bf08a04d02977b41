// The library against two independent implementations: sox and libsndfile's sndfile-info.
#include <gtest/gtest.h>

#include <cstring>

#include "AudioFileTestSupport.h"
#include "smsmodel/audiofile/AudioFile.h"
#include "smsmodel/audiofile/G711.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace audiotest;
using testsupport::readFileBytes;
using testsupport::runPeer;
using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

// Frames per written file; the test also divides the buffer size by it to get the bytes of one
// frame.
constexpr int kFrames = 1000;

// Samples of full scale for a width, in the caller's buffer layout, and the same values
// as sox hands them over (shifted to the top of 32 bits).
struct Signal {
    std::vector<unsigned char> buffer;
    std::vector<std::int32_t> expected;
};

// `samples` counts single samples, so callers pass frames times channels. The values come from a
// fixed seed and wrapping unsigned arithmetic, which makes them the same on each run.
Signal makeSignal(int width, int samples)
{
    Signal s;
    // 24-bit samples sit in four-byte slots in the caller's buffer, although the file stores three
    // bytes for them.
    const int bytes = width <= 8 ? 1 : width <= 16 ? 2 : 4;
    s.buffer.resize(static_cast<std::size_t>(samples) * bytes);
    std::uint32_t x = 987654321u;
    for (int i = 0; i < samples; ++i) {
        x = x * 1664525u + 1013904223u;
        std::uint32_t top = i == 0 ? 0x80000000u : i == 1 ? 0x7FFFFFFFu : x; // both extremes first
        // For width 16 the mask is 0xFFFF0000, so 0x7FFFFFFF becomes 0x7FFF0000. The cleared low
        // bits match what a 16-bit file can return once widened to 32 bits.
        top &= ~((width >= 32 ? 0u : (1u << (32 - width))) - 1u);            // keep `width` bits
        s.expected.push_back(static_cast<std::int32_t>(top));
        // Moves the sample down to the low end of its slot: by 24 for 8 bits, 16 for 16 bits and 8
        // for 24 bits.
        const std::uint32_t value = top >> (32 - (bytes == 4 ? (width <= 24 ? 24 : 32) : 8 * bytes));
        // Copies the first `bytes` bytes of the integer, which are its low ones only on a
        // little-endian host.
        std::memcpy(&s.buffer[static_cast<std::size_t>(i) * bytes], &value, static_cast<std::size_t>(bytes));
        // The shift above is unsigned and fills with zeros: 0x80000000 becomes 0x00800000, a
        // positive number. Setting the top byte turns it into 0xFF800000, which is -8388608, the
        // lowest 24-bit value.
        if (bytes == 4 && width <= 24 && (top & 0x80000000u)) { // 24-bit values are sign-extended
            s.buffer[static_cast<std::size_t>(i) * 4 + 3] = 0xFF;
        }
    }
    return s;
}

struct Layout {
    int format;
    const char* extension;
    int channels;
    int width;
};

// Channels, width and extension form the file name, such as 2x16.wav, so no two rows may share all
// three, or one file would replace another in the same directory.
const Layout kWrittenHere[] = {
    {kAudioFormatWave, "wav", 1, 8},   {kAudioFormatWave, "wav", 2, 16},  {kAudioFormatWave, "wav", 1, 24},
    {kAudioFormatWave, "wav", 2, 32},  {kAudioFormatWave, "wav", 3, 16},  {kAudioFormatAiff, "aiff", 1, 8},
    {kAudioFormatAiff, "aiff", 2, 16}, {kAudioFormatAiff, "aiff", 2, 24}, {kAudioFormatAiff, "aiff", 1, 32},
    {kAudioFormatAifc, "aifc", 2, 16}, {kAudioFormatAifc, "aifc", 1, 24}, {kAudioFormatNext, "snd", 1, 8},
    {kAudioFormatNext, "au", 2, 16},   {kAudioFormatNext, "snd", 1, 24},  {kAudioFormatNext, "au", 2, 32},
};

} // namespace

TEST(AudioFilePeers, FilesWrittenHereReadTheSameInSoxAndLibsndfile)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("sndfile-info");
    TempDir dir;
    for (const Layout& l : kWrittenHere) {
        const std::string name = std::to_string(l.channels) + "x" + std::to_string(l.width) + "." + l.extension;
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const Signal signal = makeSignal(l.width, kFrames * l.channels);
        auto handle = createFile(path, l.format, l.channels, l.width, 22050);
        ASSERT_NE(handle, nullptr);
        // Two writes with a seek back between them, as the sound object writes.
        EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, signal.buffer.data(), kFrames), kFrames);
        // The second write puts frames 10 to 14 back with their own data. The file must therefore
        // still hold 1000 frames with unchanged samples; a seek that was ignored would give 1005.
        afSeekFrame(handle.get(), kAudioTrackId, 10);
        // Size in the buffer, not in the file: 24-bit stereo takes 8 bytes here but 6 on disk.
        const std::size_t frameBytes = signal.buffer.size() / kFrames;
        EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, signal.buffer.data() + 10 * frameBytes, 5), 5);
        // The file must be closed before the peers open it by path, and a failed close stops the
        // test here instead of showing up as odd peer results.
        ASSERT_EQ(afCloseFile(handle), 0);

        const PeerInfo sox = soxInfo(path);
        EXPECT_EQ(sox.rate, 22050);
        EXPECT_EQ(sox.channels, l.channels);
        EXPECT_EQ(sox.width, l.width);
        EXPECT_EQ(sox.frames, kFrames);
        const PeerInfo sndfile = sndfileInfo(path);
        EXPECT_EQ(sndfile.rate, 22050);
        EXPECT_EQ(sndfile.channels, l.channels);
        EXPECT_EQ(sndfile.width, l.width);
        EXPECT_EQ(sndfile.frames, kFrames);
        // Matches both "Warning" and "warning".
        EXPECT_EQ(sndfile.raw.find("arning"), std::string::npos) << sndfile.raw;
        EXPECT_EQ(soxSamples(path), signal.expected);
    }
}

TEST(AudioFilePeers, FilesMadeBySoxReadHereAsTheSameSamples)
{
    REQUIRE_PEER("sox");
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int format;
    } cases[] = {
        {"u8.wav", {"-b", "8", "-e", "unsigned"}, kAudioFormatWave},
        {"s16.wav", {"-b", "16"}, kAudioFormatWave},
        {"s24.wav", {"-b", "24"}, kAudioFormatWave}, // the extensible form
        {"s32.wav", {"-b", "32"}, kAudioFormatWave},
        {"c3.wav", {"-b", "16", "-c", "3"}, kAudioFormatWave},
        {"s8.aiff", {"-b", "8"}, kAudioFormatAiff},
        {"s16.aiff", {"-b", "16"}, kAudioFormatAiff},
        {"s24.aiff", {"-b", "24"}, kAudioFormatAiff},
        {"s32.aiff", {"-b", "32"}, kAudioFormatAiff},
        {"s16.aifc", {"-b", "16"}, kAudioFormatAifc},
        {"s24.aifc", {"-b", "24"}, kAudioFormatAifc},
        {"ulaw.au", {"-e", "u-law"}, kAudioFormatNext},
        {"s8.au", {"-b", "8"}, kAudioFormatNext},
        {"s16.snd", {"-b", "16", "-t", "au"}, kAudioFormatNext},
        {"s24.au", {"-b", "24"}, kAudioFormatNext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // Options after -n, sox's empty input, describe the output file. The case's own options
        // come later and win over these defaults, which is how c3.wav gets three channels despite
        // the "-c 2".
        std::vector<std::string> argv = {"sox", "-V1", "-n", "-r", "16000", "-c", "2"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        // 0.1 s at 16000 Hz makes 1600 frames.
        argv.insert(argv.end(), {path, "synth", "0.1", "sine", "300", "sine", "1234", "vol", "0.9"});
        ASSERT_EQ(runPeer(argv).exitCode, 0);

        const PeerInfo sox = soxInfo(path);
        auto handle = afOpenFile(path.c_str(), "rb", nullptr);
        ASSERT_NE(handle, nullptr);
        // The format is found from the file's contents, as no setup is passed in. The u-law file
        // counts as kAudioFormatNext too, since the container decides and not the encoding.
        EXPECT_EQ(afGetFileFormat(handle.get(), nullptr), c.format);
        EXPECT_EQ(afGetRate(handle.get(), kAudioTrackId), sox.rate);
        EXPECT_EQ(afGetChannels(handle.get(), kAudioTrackId), sox.channels);
        EXPECT_EQ(afGetFrameCount(handle.get(), kAudioTrackId), sox.frames);
        const std::vector<std::int32_t> samples = readAll32(handle.get());
        // Both sides widen samples to the top of 32 bits, so a single comparison serves all widths
        // and also the decoded u-law.
        EXPECT_EQ(samples, soxSamples(path));
        // Compares with the frame count that soxInfo reports, a separate source from the sample
        // dump above.
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(sox.frames * sox.channels));
        afCloseFile(handle);
    }
}

TEST(AudioFilePeers, OddSizedChunksAndChunksBeforeTheDataReadAsSoxReadsThem)
{
    REQUIRE_PEER("sox");
    TempDir dir;
    std::string data8; // seven unsigned 8-bit samples: an odd-sized data chunk
    // Unsigned 8-bit silence is 128, so the values 0 to 240 lie on both sides of it.
    for (int i = 0; i < 7; ++i)
        data8 += static_cast<char>(i * 40);
    // An odd-sized chunk is followed by a pad byte that its size field leaves out. A reader that
    // forgets it after the 3-byte LIST would look for "fmt " one byte too early and lose its
    // place.
    const std::string waveChunks = chunk("LIST", "odd", false) + chunk("fmt ", fmtBody(1, 8000, 8), false) +
                                   chunk("junk", std::string(5, 'j'), false) + chunk("data", data8, false);
    std::string data16;
    // From i = 5 the product passes 32767, so these samples read as negative: 35005 becomes
    // -30531.
    for (int i = 0; i < 9; ++i)
        data16 += be16(static_cast<unsigned>(i * 7001));
    // The eight zero bytes are the SSND chunk's offset and block size fields, which come before
    // the samples. The 9 in the COMM chunk must match the nine samples in data16.
    const std::string aiffChunks = chunk("APPL", "odd", true) + chunk("COMM", commBody(1, 9, 16), true) +
                                   chunk("NAME", "x", true) + chunk("SSND", std::string(8, '\0') + data16, true) +
                                   chunk("ANNO", "tail", true);
    const std::pair<const char*, std::string> files[] = {
        {"odd.wav", waveFile(waveChunks)},
        {"odd.aiff", aiffFile(aiffChunks)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        writeFileBytes(dir.path() / name, bytes);
        auto handle = afOpenFile(dir.file(name).c_str(), "rb", nullptr);
        ASSERT_NE(handle, nullptr);
        const std::vector<std::int32_t> samples = readAll32(handle.get());
        // Fixed counts, so a pad byte taken for an eighth sample fails even if both readers were
        // to agree on it.
        EXPECT_EQ(samples.size(), std::string(name) == "odd.wav" ? 7u : 9u);
        EXPECT_EQ(samples, soxSamples(dir.file(name)));
        afCloseFile(handle);
    }
}

TEST(AudioFilePeers, UlawFramesWrittenThroughTheCodecDecodeInSoxAsG711Says)
{
    REQUIRE_PEER("sox");
    TempDir dir;
    const std::string path = dir.file("u.au");
    ASSERT_EQ(runPeer({"sox", "-V1", "-n", "-r", "8000", "-c", "1", "-e", "u-law", path, "synth", "0.1", "sine", "440"})
                  .exitCode,
              0);
    // Opened for update: writing starts at frame 0 and may run past the present end. sox made 0.1
    // s at 8000 Hz, 800 frames, so the 900 written replace them all and add 100.
    auto handle = afOpenFile(path.c_str(), "rb+", nullptr);
    ASSERT_NE(handle, nullptr);
    const int frames = afGetFrameCount(handle.get(), kAudioTrackId);
    const std::vector<std::int16_t> signal = testSignal(frames + 100); // overwrite all, then append
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, signal.data(), frames + 100), frames + 100);
    EXPECT_EQ(afCloseFile(handle), 0);

    std::vector<std::int32_t> expected;
    // u-law is lossy, so the signal goes through encoding and decoding before the comparison,
    // while sox decodes the file on its own. The shift is done unsigned because shifting a
    // negative value left was undefined before C++20.
    for (std::int16_t s : signal)
        expected.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(UlawToLinear(LinearToUlaw(s))) << 16));
    EXPECT_EQ(soxSamples(path), expected);
    // The header's length must have grown along with the data.
    EXPECT_EQ(soxInfo(path).frames, frames + 100);
}
