// Damaged and hostile headers: a clean refusal or a handle whose sizes stay inside the
// file, never a crash, a hang or a huge allocation. Run under the sanitizers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "AudioFileTestSupport.h"
#include "smsmodel/audiofile/AudioFile.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace audiotest;
using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

// The corpus in tests/smsmodel/fixtures/damaged and the error that refuses each file.
const std::map<std::string, long> kCorpus = {
    {"wave-zero-channels.wav", 62},
    {"wave-zero-width.wav", 62},
    {"wave-zero-rate.wav", 62},
    {"wave-data-before-fmt.wav", 62},
    {"wave-no-fmt.wav", 62},
    {"wave-short-fmt.wav", 62},
    {"wave-float.wav", 62},
    {"wave-fmt-overruns-file.wav", 62},
    {"wave-chunk-size-wraps.wav", 62},
    {"wave-truncated-in-fmt.wav", 62},
    {"wave-truncated-header.wav", 62},
    {"aiff-no-comm.aiff", 112},
    {"aiff-zero-channels.aiff", 112},
    {"aiff-zero-width.aiff", 112},
    {"aiff-infinite-rate.aiff", 112},
    {"aiff-short-comm.aiff", 112},
    {"aiff-ssnd-offset-overruns.aiff", 110},
    {"aiff-chunk-size-wraps.aiff", 112},
    {"aiff-truncated-in-comm.aiff", 112},
    {"aifc-ulaw-compressed.aifc", 55},
    {"next-encoding-0.snd", 62},
    {"next-encoding-27.snd", 62},
    {"next-zero-channels.snd", 62},
    {"next-zero-rate.snd", 62},
    {"next-offset-past-end.snd", 62},
    {"next-offset-inside-header.snd", 62},
    {"next-truncated-header.snd", 62},
};

// Bytes one frame takes in the file: the sample width rounded up to whole bytes, or one byte per
// sample when the handle has a codec. Stereo 16-bit gives 2 * ((16 + 7) / 8) = 4. The 64-bit
// result keeps the product with a frame count from overflowing int.
std::int64_t fileFrameBytes(const AudioFileHandle& handle)
{
    return std::int64_t{handle.channels} * (handle.codec ? 1 : (handle.sampleWidth + 7) / 8);
}

// Opens the bytes and, when a handle comes back, checks that its sizes stay inside the
// file and reads every frame in small steps.
void openAndReadEverything(const TempDir& dir, const std::string& bytes, const char* mode = "rb")
{
    writeFileBytes(dir.path() / "x", bytes);
    auto handle = afOpenFile(dir.file("x").c_str(), mode, nullptr);
    // A refusal is an allowed outcome, so null ends the helper without a failure; a test that
    // needs a handle must assert that itself.
    if (!handle)
        return;
    const int frames = afGetFrameCount(handle.get(), kAudioTrackId);
    // A failed ASSERT returns from this helper only, so a caller that wants to stop has to ask
    // HasFatalFailure.
    ASSERT_GE(frames, 0);
    ASSERT_GE(afGetChannels(handle.get(), kAudioTrackId), 1);
    ASSERT_LE(afGetDataOffset(handle.get(), kAudioTrackId) + frames * fileFrameBytes(*handle),
              static_cast<std::int64_t>(bytes.size()));
    const auto frameSize = static_cast<std::size_t>(afGetFrameSize(handle.get(), kAudioTrackId, 1));
    std::vector<unsigned char> buffer(7 * frameSize);
    afSeekFrame(handle.get(), kAudioTrackId, 0);
    // Runs past the end on purpose. With 20 frames the reads start at 0, 7, 14 and 21: the third
    // crosses the end and the fourth lies wholly beyond it. With no frames there is still one
    // read.
    for (int done = 0; done < frames + 7; done += 7)
        afReadFrames(handle.get(), kAudioTrackId, buffer.data(), 7);
    EXPECT_EQ(afCloseFile(handle), 0);
}

// Small valid files of each format, as written here and with chunks other programs add.
std::vector<std::string> validFiles(const TempDir& dir)
{
    std::vector<std::string> files;
    for (int format : {kAudioFormatAiff, kAudioFormatAifc, kAudioFormatWave, kAudioFormatNext})
        files.push_back(readFileBytes(writeSignalFile(dir.file("valid" + std::to_string(format)), format, 20)));
    // Nine bytes, so chunk() adds a pad byte that the reader must step over to find "junk"; the
    // three-byte LIST body does the same ahead of "fmt ".
    std::string data8(9, '\x40');
    const std::string waveChunks = chunk("LIST", "odd", false) + chunk("fmt ", fmtBody(1, 8000, 8), false) +
                                   chunk("data", data8, false) + chunk("junk", "tail", false);
    files.push_back(waveFile(waveChunks));
    // One marker: id 1, position 5, name "abc" behind its count byte. The literal is split because
    // \x03abc would be read as a single hex escape.
    const std::string mark = be16(1) + be16(1) + be32(5) +
                             std::string("\x03"
                                         "abc",
                                         4);
    // The SSND body starts with eight zero bytes for offset and block size; the 16 bytes after
    // them are the 8 mono 16-bit frames COMM announces.
    const std::string aiffChunks = chunk("COMM", commBody(1, 8, 16), true) + chunk("MARK", mark, true) +
                                   chunk("INST", std::string(20, '\x01'), true) +
                                   chunk("SSND", std::string(8, '\0') + std::string(16, '\x22'), true);
    files.push_back(aiffFile(aiffChunks));
    files.push_back(nextFile(1, 1, 16, std::string(16, '\x33')));
    return files;
}

} // namespace

// Checks the directory and the table against each other: a fixture missing from the table fails
// the lookup, and an entry without a fixture makes the final count differ.
TEST(DamagedSoundFile, EveryFileOfTheCorpusIsRefusedWithItsError)
{
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixturePath("damaged"))) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const auto expected = kCorpus.find(name);
        ASSERT_NE(expected, kCorpus.end()) << "a fixture without an expected error";
        ++seen;
        for (const char* mode : {"rb", "rb+"}) {
            const std::string before = readFileBytes(entry.path());
            // A fresh recorder for each mode, so the list must hold exactly one code: a refusal
            // that reports twice fails too.
            ErrorRecorder errors;
            EXPECT_EQ(afOpenFile(entry.path().c_str(), mode, nullptr), nullptr);
            EXPECT_EQ(errors.codes(), std::vector<long>{expected->second});
            EXPECT_EQ(readFileBytes(entry.path()), before);
        }
    }
    EXPECT_EQ(seen, kCorpus.size());
}

TEST(DamagedSoundFile, SizesThatOverrunTheFileAreCutToTheBytesThere)
{
    TempDir dir;
    const std::string data(16, '\x11'); // eight 16-bit mono frames
    const std::string ssnd = "SSND" + be32(0xFFFFFFF0u) + be32(0) + be32(0) + data;
    // The expected count is the smaller of what the header claims and what the bytes hold. Sixteen
    // bytes make 8 mono 16-bit frames, but COMM's 5 wins in the third case. In the last, data
    // offset 28 skips 4 of the 16 bytes, and the remaining 12 make 4 frames of three one-byte
    // samples.
    const std::pair<std::string, int> cases[] = {
        {"RIFF" + le32(0xFFFFFFFFu) + "WAVE" + chunk("fmt ", fmtBody(1, 8000, 16), false) + "data" + le32(0xFFFFFF00u) +
             data,
         8},
        {"FORM" + be32(0xFFFFFFFFu) + "AIFF" + chunk("COMM", commBody(1, 1000000000, 16), true) + ssnd, 8},
        {"FORM" + be32(0x7FFFFFFFu) + "AIFF" + chunk("COMM", commBody(1, 5, 16), true) + ssnd, 5},
        {".snd" + be32(24) + be32(0xFFFFFFFFu) + be32(3) + be32(8000) + be32(1) + data, 8},
        {".snd" + be32(28) + be32(0xFFFFFFFFu) + be32(1) + be32(8000) + be32(3) + data, 4},
    };
    for (const auto& [bytes, frames] : cases) {
        writeFileBytes(dir.path() / "x", bytes);
        ErrorRecorder errors;
        auto handle = afOpenFile(dir.file("x").c_str(), "rb", nullptr);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(afGetFrameCount(handle.get(), kAudioTrackId), frames);
        EXPECT_TRUE(errors.codes().empty());
        // The helper accepts a refusal silently, so the assertion on the handle above is what
        // proves that these bytes open.
        openAndReadEverything(dir, bytes);
        afCloseFile(handle);
    }
}

TEST(DamagedSoundFile, EveryTruncationAndEveryChangedHeaderByteGivesACleanResult)
{
    TempDir dir;
    // The handler in place is kept so that both ways out of the test can put it back.
    const AudioErrorHandler original = afSetErrorHandler(nullptr);
    for (const std::string& valid : validFiles(dir)) {
        for (std::size_t length = 0; length < valid.size(); ++length)
            openAndReadEverything(dir, valid.substr(0, length));
        // Starts after the four-byte file id and stops at byte 96, which limits the work to 92
        // positions with six values each, 552 variants per file.
        for (std::size_t at = 4; at < std::min<std::size_t>(valid.size(), 96); ++at) {
            for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
                std::string changed = valid;
                changed[at] = static_cast<char>(value);
                openAndReadEverything(dir, changed);
                // FAIL leaves the test at once, so the handler has to be restored before it.
                if (::testing::Test::HasFatalFailure()) {
                    afSetErrorHandler(original);
                    FAIL() << "changed byte " << at << " to " << int(value);
                }
            }
        }
    }
    afSetErrorHandler(original);
}

TEST(DamagedSoundFile, OpeningToReadLeavesEveryByteOfTheFileAsItWas)
{
    TempDir dir;
    std::vector<std::string> files = validFiles(dir);
    // Files from sox only widen the set; without sox the test still runs on the files made above.
    if (testsupport::havePeer("sox")) {
        for (const char* name : {"s.wav", "s.aiff", "s.aifc", "s.au"}) {
            const std::string path = dir.file(name);
            testsupport::runPeer({"sox", "-V1", "-n", "-r", "8000", "-c", "2", path, "synth", "0.05", "sine", "440"});
            files.push_back(readFileBytes(path));
        }
    }
    for (const std::string& bytes : files) {
        for (const char* mode : {"rb", "rb+"}) {
            // The helper rewrites "x" before opening it, so the second mode does not depend on
            // what the first left behind.
            openAndReadEverything(dir, bytes, mode);
            EXPECT_EQ(readFileBytes(dir.path() / "x"), bytes) << mode;
        }
    }
}
