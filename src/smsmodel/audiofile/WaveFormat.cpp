// WAVE: little-endian RIFF chunks; 16-byte PCM "fmt " (or the extensible form with a PCM
// sub-format when reading), then "data".
#include <cstring>

#include "smsmodel/audiofile/AudioFile.h"
#include "smsmodel/audiofile/AudioFileError.h"
#include "smsmodel/audiofile/ChunkWalk.h"
#include "smsmodel/audiofile/FrameTransfer.h"
#include "smsmodel/audiofile/SoundFileFormats.h"
#include "smsmodel/audiofile/StreamIo.h"

namespace {

// The header WriteWaveFrames writes: 12 bytes of RIFF and WAVE ids, 24 of "fmt " chunk (8 + 16)
// and 8 of "data" id and size. 12 + 24 + 8 = 44, so new samples start at byte 44.
constexpr int kWaveHeaderBytes = 44;
constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// The PCM sub-format GUID of the extensible form, after its leading 16-bit tag.
constexpr unsigned char kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Fills the handle's sample layout from the chunk. The fields are stored before the last check, so
// after a false result the handle may hold refused values.
bool ParseFormat(const std::vector<unsigned char>& fmt, AudioFileHandle& handle)
{
    if (fmt.size() < 16)
        return false;
    const std::uint16_t tag = GetLE16(fmt.data());
    if (tag == kTagExtensible) {
        // The sub-format starts at byte 24: a 2-byte tag, then the 14-byte tail from byte 26,
        // ending at 40. A shorter chunk cannot hold it.
        if (fmt.size() < 40 || GetLE16(fmt.data() + 24) != kTagPcm ||
            std::memcmp(fmt.data() + 26, kPcmGuidTail, sizeof kPcmGuidTail) != 0)
            return false;
    } else if (tag != kTagPcm) {
        return false;
    }
    handle.channels = GetLE16(fmt.data() + 2);
    handle.sampleRate = GetLE32(fmt.data() + 4);
    handle.sampleWidth = GetLE16(fmt.data() + 14);
    // WAVE stores samples of up to 8 bits unsigned and wider ones as two's complement.
    handle.sampleFormat = handle.sampleWidth <= 8 ? kSampleUnsigned : kSampleTwosComplement;
    return handle.channels >= 1 && handle.sampleWidth >= 1 && handle.sampleWidth <= 32 &&
           IsValidRate(handle.sampleRate);
}

} // namespace

bool ReadWaveHeader(AudioFileHandle& handle, std::int64_t fileLength)
{
    std::FILE* stream = handle.stream.get();
    unsigned char riff[12];
    if (!SeekStream(stream, 0) || ReadBytes(stream, riff, 12) != 12) {
        ReportAudioFileError(kAfErrHeader);
        return false;
    }
    bool formatRead = false;
    bool damaged = false;
    // The RIFF size counts from byte 8, hence the 8 added to find the end of the container.
    WalkChunks(stream, 12, 8 + std::int64_t{GetLE32(riff + 4)}, fileLength, false, [&](const FileChunk& chunk) {
        // A chunk running past the end of the file stops the walk, except "data", whose available
        // bytes can still be used.
        if (chunk.overrunsFile && !chunk.Is("data"))
            return false;
        if (chunk.Is("fmt ") && !formatRead) {
            formatRead = true;
            damaged = !ParseFormat(ReadChunkData(stream, chunk, 64), handle);
            return !damaged;
        }
        if (!chunk.Is("data"))
            return true;
        int frames = 0;
        // "fmt " must come before "data", since the frame count follows from the sample layout.
        if (!formatRead || !SetDataRegion(handle, chunk.dataStart, chunk.available, chunk.endsFile, frames)) {
            damaged = true;
            return false;
        }
        handle.frameCount = frames;
        // The size field follows the 4-byte chunk id. SyncWave writes the final size there.
        handle.dataSizePos = chunk.start + 4;
        return false; // all that matters is known
    });
    if (damaged || !formatRead) {
        ReportAudioFileError(kAfErrHeader);
        return false;
    }
    return true;
}

int WriteWaveFrames(AudioFileHandle& handle, const void* buffer, int count)
{
    // The header goes out with the first write, while the data offset is still 0. Later calls go
    // straight to the frames.
    if (handle.dataOffset == 0) {
        const int sampleBytes = FileSampleBytes(handle);
        const double byteRate = static_cast<double>(sampleBytes * handle.channels) * handle.sampleRate;
        unsigned char header[kWaveHeaderBytes];
        std::memcpy(header, "RIFF", 4);
        // The container size stays 0 here; SyncWave has it filled in.
        PutLE32(header + 4, 0);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        PutLE32(header + 16, 16);
        PutLE16(header + 20, kTagPcm);
        PutLE16(header + 22, static_cast<std::uint16_t>(handle.channels));
        PutLE32(header + 24, static_cast<std::uint32_t>(handle.sampleRate));
        // Going through 64 bits keeps the conversion defined when the rate exceeds 32 bits. 16-bit
        // stereo at 44100 Hz gives 4 x 44100 = 176400.
        PutLE32(header + 28, static_cast<std::uint32_t>(static_cast<std::uint64_t>(byteRate)));
        PutLE16(header + 32, static_cast<std::uint16_t>(sampleBytes * handle.channels));
        PutLE16(header + 34, static_cast<std::uint16_t>(handle.sampleWidth));
        std::memcpy(header + 36, "data", 4);
        PutLE32(header + 40, static_cast<std::uint32_t>(std::int64_t{handle.frameCount} * FileFrameBytes(handle)));
        if (!PatchBytes(handle, 0, header, kWaveHeaderBytes))
            return 0;
        PlaceNewData(handle, kWaveHeaderBytes);
        handle.dataSizePos = 40;
    }
    return WriteFramesAt(handle, buffer, count);
}

int SyncWave(AudioFileHandle& handle)
{
    // Before the first write there is no header to patch, and the call is just a flush.
    if (handle.dataOffset != 0) {
        const std::int64_t dataSize = std::int64_t{handle.frameCount} * FileFrameBytes(handle);
        if (!PatchField32(handle, handle.dataSizePos, static_cast<std::uint32_t>(dataSize), false) ||
            !PatchContainerSize(handle, false))
            return -1;
    }
    return FlushStream(handle);
}
