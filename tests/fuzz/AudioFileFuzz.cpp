// Sound files through the audio-file library: identified, their headers parsed, every query asked,
// frames read in blocks from the start and from the middle, then closed (which syncs the header).
// A file that opens is also written again by the library (its format, layout, rate, samples, markers,
// instrument, loops, AES bytes and misc chunks) and read back. The first copy may differ from the input
// only where the writer's form is fixed: an AIFF copy always has an instrument with two loops, a misc
// chunk keeps its type and size but not its bytes (the library writes none), and the data stops where the
// input's frames could be read. From the first copy on, a copy reads back field by field as the one it
// was made from, and a second copy has the bytes of the first.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "FuzzSupport.h"
#include "RoundTripChecks.h"
#include "smsmodel/audiofile/AudioFile.h"

namespace {

// Everything a sound file of the library holds for its reader.
struct Described {
    int format = 0, channels = 0, sampleFormat = 0, width = 0;
    double rate = 0.0;
    const AudioCodec* codec = nullptr;
    int frameSize = 0;
    std::vector<unsigned char> samples; // every frame the file gives, in the caller's layout
    std::vector<AudioMarker> markers;
    std::vector<AudioLoop> loops;
    std::vector<AudioInstrument> instruments;
    std::vector<AudioMiscChunk> misc;
    int aesFlag = 0;
    std::array<unsigned char, 24> aes{};
};

constexpr std::size_t kMostSampleBytes = 1 << 22;

// The file read whole through the library; nothing when it does not open or is too big to copy.
std::optional<Described> Describe(const std::string& path)
{
    std::unique_ptr<AudioFileHandle> file = afOpenFile(path.c_str(), "rb", nullptr);
    if (!file)
        return std::nullopt;
    AudioFileHandle* handle = file.get();
    Described d;
    d.format = afGetFileFormat(handle, nullptr);
    d.channels = afGetChannels(handle, kAudioTrackId);
    afGetSampleFormat(handle, kAudioTrackId, &d.sampleFormat, &d.width);
    d.rate = afGetRate(handle, kAudioTrackId);
    d.codec = handle->codec;
    d.frameSize = static_cast<int>(afGetFrameSize(handle, kAudioTrackId, 1));
    const int frames = afGetFrameCount(handle, kAudioTrackId);
    if (d.frameSize <= 0 || frames < 0 ||
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(d.frameSize) > kMostSampleBytes) {
        afCloseFile(file);
        return std::nullopt;
    }
    d.samples.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(d.frameSize));
    const int read = frames > 0 ? afReadFrames(handle, kAudioTrackId, d.samples.data(), frames) : 0;
    d.samples.resize(static_cast<std::size_t>(std::max(read, 0)) * static_cast<std::size_t>(d.frameSize));
    d.markers = handle->markers;
    d.loops = handle->loops;
    d.instruments = handle->instruments;
    d.misc = handle->miscChunks;
    d.aesFlag = handle->aesFlag;
    d.aes = handle->aesData;
    if (afCloseFile(file) != 0)
        std::abort(); // a file opened for reading closes
    return d;
}

// Writes what was read as a new file of its format at path; false when the library refuses the layout.
bool WriteCopy(const Described& d, const std::string& path)
{
    std::unique_ptr<AudioFileSetup> setup = afNewFileSetup();
    afInitFileFormat(setup.get(), d.format);
    afInitChannels(setup.get(), kAudioTrackId, d.channels);
    afInitSampleFormat(setup.get(), kAudioTrackId, d.sampleFormat, d.width);
    afInitRate(setup.get(), kAudioTrackId, d.rate);
    setup->codec = d.codec;
    setup->markers = d.markers;
    setup->loops = d.loops;
    setup->instruments = d.instruments;
    setup->miscChunks = d.misc;
    setup->aesFlag = d.aesFlag;
    setup->aesData = d.aes;
    std::remove(path.c_str());
    std::unique_ptr<AudioFileHandle> file = afOpenFile(path.c_str(), "wb", setup.get());
    if (!file)
        return false;
    const int frames = static_cast<int>(d.samples.size() / static_cast<std::size_t>(d.frameSize));
    if (frames > 0 && afWriteFrames(file.get(), kAudioTrackId, d.samples.data(), frames) != frames)
        std::abort(); // a new file takes every frame
    if (afCloseFile(file) != 0)
        std::abort();
    return true;
}

bool SameMarker(const AudioMarker& a, const AudioMarker& b)
{
    return a.id == b.id && a.position == b.position && a.name == b.name;
}

bool SameLoop(const AudioLoop& a, const AudioLoop& b)
{
    return a.id == b.id && a.mode == b.mode && a.startMarker == b.startMarker && a.endMarker == b.endMarker;
}

bool SameInstrument(const AudioInstrument& a, const AudioInstrument& b)
{
    return a.id == b.id && a.baseNote == b.baseNote && a.detune == b.detune && a.lowNote == b.lowNote &&
           a.highNote == b.highNote && a.lowVelocity == b.lowVelocity && a.highVelocity == b.highVelocity &&
           a.gain == b.gain;
}

// A misc chunk keeps its place, type and size (its bytes are not the library's to write).
bool SameMisc(const AudioMiscChunk& a, const AudioMiscChunk& b)
{
    return a.index == b.index && a.type == b.type && a.size == b.size;
}

template <typename T> bool SameLists(const std::vector<T>& a, const std::vector<T>& b, bool (*same)(const T&, const T&))
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

// The copy `b` reads as `a`, field by field. Only AIFF and AIFF-C keep markers, an instrument, loops,
// AES bytes and misc chunks; `fromInput` allows what the first copy may add (an instrument and its loops).
bool SameFile(const Described& a, const Described& b, bool fromInput)
{
    if (a.format != b.format || a.channels != b.channels || a.sampleFormat != b.sampleFormat || a.width != b.width ||
        a.rate != b.rate || a.codec != b.codec || a.frameSize != b.frameSize || a.samples != b.samples)
        return false;
    if (a.format != kAudioFormatAiff && a.format != kAudioFormatAifc)
        return true;
    const bool instrumentAdded = fromInput && a.instruments.empty();
    return SameLists(a.markers, b.markers, SameMarker) && SameLists(a.misc, b.misc, SameMisc) &&
           a.aesFlag == b.aesFlag && (!a.aesFlag || a.aes == b.aes) &&
           (instrumentAdded ||
            (SameLists(a.instruments, b.instruments, SameInstrument) && SameLists(a.loops, b.loops, SameLoop)));
}

void CheckRoundTrip(const std::string& input)
{
    // A new file closed without frames holds only what its format writes at once, which its reader
    // does not take: only copies with frames are read back.
    const std::optional<Described> read = Describe(input);
    if (!read || read->samples.empty())
        return;
    const std::string& first = fuzzsupport::ScratchFile(".first");
    const std::string& second = fuzzsupport::ScratchFile(".second");
    if (!WriteCopy(*read, first))
        return;
    const std::optional<Described> once = Describe(first);
    if (!once || !SameFile(*read, *once, true))
        std::abort(); // the copy does not read back as what was written
    if (!WriteCopy(*once, second))
        std::abort(); // the library refuses a layout it wrote
    const std::optional<Described> twice = Describe(second);
    if (!twice || !SameFile(*once, *twice, false) || fuzzsupport::BytesOf(second) != fuzzsupport::BytesOf(first))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    const char* mode = size > 0 && (data[size - 1] & 1) ? "rb+" : "rb";
    const std::string& input = fuzzsupport::InputFile(data, size);
    CheckRoundTrip(input);
    std::unique_ptr<AudioFileHandle> file = afOpenFile(input.c_str(), mode, nullptr);
    if (!file)
        return 0;
    AudioFileHandle* handle = file.get();
    const int track = 1001;
    const int channels = afGetChannels(handle, track);
    const int frames = afGetFrameCount(handle, track);
    int format = 0, width = 0;
    afGetSampleFormat(handle, track, &format, &width);
    afGetRate(handle, track);
    afGetDataOffset(handle, track);
    afGetTrackBytes(handle, track);
    afGetFileFormat(handle, nullptr);
    const float frameSize = afGetFrameSize(handle, track, 1);
    for (int k = 0, n = afGetMarkIDs(handle, track, nullptr); k < n && k < 64; ++k) {
        std::vector<int> ids(static_cast<std::size_t>(n));
        afGetMarkIDs(handle, track, ids.data());
        afGetMarkName(handle, track, ids[static_cast<std::size_t>(k)]);
        afGetMarkPosition(handle, track, ids[static_cast<std::size_t>(k)]);
    }
    const int loops = afGetLoopIDs(handle, 2001, nullptr);
    for (int id = 0; id < loops + 2 && id < 64; ++id) {
        afGetLoopMode(handle, 2001, id);
        afGetLoopStartFrame(handle, 2001, id);
        afGetLoopEndFrame(handle, 2001, id);
    }
    for (int parameter = 301; parameter <= 309; ++parameter)
        afGetInstParamLong(handle, 2001, parameter);
    if (channels > 0 && frameSize > 0 && frameSize < 1024) {
        const int block = 256;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(frameSize * block) + 8);
        int read = 0;
        for (int k = 0; k < 64 && afReadFrames(handle, track, buffer.data(), block) > 0; ++k)
            ++read;
        if (frames > 0) {
            afSeekFrame(handle, track, frames / 2);
            afReadFrames(handle, track, buffer.data(), block);
        }
    }
    if (afCloseFile(file) != 0)
        file.reset(); // a close that failed keeps the handle; the stream goes with it
    return 0;
}
