/*
 * Supports the audio file tests: it records the library's error codes, writes repeatable test
 * sound, reads files through the library or through sox and sndfile-info, and builds sound files
 * byte by byte. soxSamples and readAll32 both scale samples to the full 32-bit range, so their
 * results can be compared directly. The builders nest: commBody or fmtBody makes a body, chunk
 * frames it, and aiffFile or waveFile wraps the joined chunks.
 */
#include "AudioFileTestSupport.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "support/Peers.h"

namespace audiotest {

namespace {

// The handler is a plain function without a context argument, so the codes go to one static list
// that all recorders share.
std::vector<long>& recorded()
{
    static std::vector<long> codes;
    return codes;
}

void recordError(long code, const char*)
{
    recorded().push_back(code);
}

// The number after "key" and a colon on the line that starts with key.
std::string valueAfter(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        if (line.rfind(key, 0) != 0)
            continue;
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            return line.substr(colon + 1);
    }
    return {};
}

std::string trimmed(const std::string& s)
{
    const std::size_t begin = s.find_first_not_of(" \t");
    const std::size_t end = s.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : s.substr(begin, end - begin + 1);
}

} // namespace

// Recorders restore handlers correctly when nested, but an inner one also empties the codes of the
// outer.
ErrorRecorder::ErrorRecorder() : previous_(afSetErrorHandler(&recordError))
{
    recorded().clear();
}

ErrorRecorder::~ErrorRecorder()
{
    afSetErrorHandler(previous_);
}

// Refers to the live list, so later errors show up in it; copy it to keep a state.
const std::vector<long>& ErrorRecorder::codes() const
{
    return recorded();
}

void ErrorRecorder::clear()
{
    recorded().clear();
}

// Asks for big-endian data whatever the format. Returns null if the open fails, as tests of
// refused files expect.
std::unique_ptr<AudioFileHandle> createFile(const std::string& path, int format, int channels, int width, double rate)
{
    std::unique_ptr<AudioFileSetup> setup = afNewFileSetup();
    afInitFileFormat(setup.get(), format);
    afInitChannels(setup.get(), kAudioTrackId, channels);
    afInitSampleFormat(setup.get(), kAudioTrackId, kSampleTwosComplement, width);
    afInitByteOrder(setup.get(), kAudioTrackId, kByteOrderBig);
    afInitRate(setup.get(), kAudioTrackId, rate);
    return afOpenFile(path.c_str(), "wb+", setup.get());
}

// A linear congruential generator with a fixed seed, relying on unsigned wraparound; the upper 16
// bits are used because the low ones repeat quickly. Above two samples, a shorter signal is the
// beginning of a longer one, and the first two are the 16-bit extremes.
std::vector<std::int16_t> testSignal(int count)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    std::uint32_t x = 12345;
    for (int i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(x >> 16);
    }
    if (count > 2) {
        samples[0] = -32768;
        samples[1] = 32767;
    }
    return samples;
}

// Uses EXPECT because the ASSERT macros can't be used in a function that returns a value.
std::string writeSignalFile(const std::string& path, int format, int frames)
{
    auto handle = createFile(path, format, 2, 16);
    const std::vector<std::int16_t> samples = testSignal(2 * frames);
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, samples.data(), frames), frames);
    EXPECT_EQ(afCloseFile(handle), 0);
    return path;
}

std::vector<std::int32_t> soxSamples(const std::string& path)
{
    const testsupport::PeerResult r =
        testsupport::runPeer({"sox", "-V1", path, "-t", "raw", "-e", "signed", "-b", "32", "-L", "-"});
    // No output from sox gives an empty vector, and trailing bytes short of a sample are dropped.
    std::vector<std::int32_t> samples(r.out.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(r.out.data() + 4 * i);
        samples[i] = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24));
    }
    return samples;
}

PeerInfo soxInfo(const std::string& path)
{
    PeerInfo info;
    auto ask = [&](const char* option) { return trimmed(testsupport::runPeer({"sox", "--i", option, path}).out); };
    info.rate = std::atof(ask("-r").c_str());
    info.channels = std::atoi(ask("-c").c_str());
    info.width = std::atoi(ask("-b").c_str());
    const std::string frames = ask("-s");
    // -1 marks a missing answer, which atoll would turn into a believable 0.
    info.frames = frames.empty() ? -1 : std::atoll(frames.c_str());
    info.raw = testsupport::runPeer({"sox", "--i", path}).out;
    return info;
}

PeerInfo sndfileInfo(const std::string& path)
{
    PeerInfo info;
    info.raw = testsupport::runPeer({"sndfile-info", path}).out;
    info.rate = std::atof(valueAfter(info.raw, "Sample Rate").c_str());
    info.channels = std::atoi(valueAfter(info.raw, "Channels").c_str());
    const std::string frames = trimmed(valueAfter(info.raw, "Frames"));
    info.frames = frames.empty() ? -1 : std::atoll(frames.c_str());
    // The sub-type in the low 16 bits of "Format": 1 signed 8, 2 16, 3 24, 4 32, 5 unsigned 8, 0x10 u-law.
    const unsigned long format = std::strtoul(trimmed(valueAfter(info.raw, "Format")).c_str(), nullptr, 16);
    switch (format & 0xFFFF) {
    case 0x01:
    case 0x05:
        info.width = 8;
        break;
    case 0x02:
    // U-law stores 8 bits a sample but decodes to 16, and the decoded width is the one given.
    case 0x10:
        info.width = 16;
        break;
    case 0x03:
        info.width = 24;
        break;
    case 0x04:
        info.width = 32;
        break;
    }
    return info;
}

// Expects the handle's buffer order to be little-endian, and leaves the handle positioned after
// the frames it read.
std::vector<std::int32_t> readAll32(AudioFileHandle* handle)
{
    int width = 0;
    afGetSampleFormat(handle, kAudioTrackId, nullptr, &width);
    const int channels = afGetChannels(handle, kAudioTrackId);
    const int frames = afGetFrameCount(handle, kAudioTrackId);
    // Expanded size per sample, so 24-bit sound takes 4 bytes here.
    const int bufferBytes = static_cast<int>(afGetFrameSize(handle, kAudioTrackId, 1)) / channels;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(frames) * channels * bufferBytes);
    afSeekFrame(handle, kAudioTrackId, 0);
    const int got = afReadFrames(handle, kAudioTrackId, bytes.data(), frames);
    std::vector<std::int32_t> samples(static_cast<std::size_t>(got) * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const unsigned char* p = bytes.data() + i * bufferBytes;
        if (bufferBytes == 1) {
            samples[i] = static_cast<std::int32_t>(std::uint32_t{p[0]} << 24);
        } else if (bufferBytes == 2) {
            samples[i] = static_cast<std::int32_t>(std::uint32_t(p[0] | (p[1] << 8)) << 16);
        } else {
            const auto value =
                static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24));
            // A 24-bit sample sits in the low three bytes; the shift drops the sign copy on top,
            // so 0xFF800000 becomes 0x80000000.
            samples[i] = static_cast<std::int32_t>(width <= 24 ? value << 8 : value);
        }
    }
    return samples;
}

std::string be16(unsigned v)
{
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string be32(std::uint32_t v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// The size leaves out the pad byte: a 3-byte body is stored with size 3 but fills 8 + 3 + 1 = 12
// bytes.
std::string chunk(const std::string& id, const std::string& body, bool bigEndian)
{
    const auto size = static_cast<std::uint32_t>(body.size());
    std::string out = id + (bigEndian ? be32(size) : le32(size)) + body;
    if (body.size() % 2)
        out += '\0';
    return out;
}

// The 4 counts the type; the id and the size field itself stay outside the size.
std::string aiffFile(const std::string& chunks, const char* type)
{
    return "FORM" + be32(static_cast<std::uint32_t>(4 + chunks.size())) + type + chunks;
}

std::string waveFile(const std::string& chunks)
{
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// dataSize is separate from data, so a header can state a size that doesn't match. The 24 is the
// header's own length, six 4-byte fields.
std::string nextFile(std::uint32_t encoding, std::uint32_t channels, std::uint32_t dataSize, const std::string& data)
{
    return ".snd" + be32(24) + be32(dataSize) + be32(encoding) + be32(8000) + be32(channels) + data;
}

// Blanks may fall anywhere, even inside a pair; a single digit left at the end is dropped.
std::string hex(const std::string& digits)
{
    std::string out;
    std::string pair;
    for (char c : digits) {
        if (c == ' ' || c == '\n')
            continue;
        pair += c;
        if (pair.size() == 2) {
            out += static_cast<char>(std::stoi(pair, nullptr, 16));
            pair.clear();
        }
    }
    return out;
}

// The sample rate is fixed, in AIFF's 10-byte float form, so the body has 2 + 4 + 2 + 10 = 18
// bytes.
std::string commBody(unsigned channels, std::uint32_t frames, unsigned width)
{
    return be16(channels) + be32(frames) + be16(width) + hex("400EAC44000000000000");
}

std::string fmtBody(unsigned channels, std::uint32_t rate, unsigned width, unsigned tag)
{
    // Widths round up to whole bytes: 12-bit stereo gives 2 * ((12 + 7) / 8) = 4.
    const unsigned align = channels * ((width + 7) / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(width);
}

// Starts from the source tree, so tests find fixtures from any working directory.
std::string fixturePath(const std::string& name)
{
    return (testsupport::sourceDir() / "tests" / "smsmodel" / "fixtures" / name).string();
}

} // namespace audiotest
