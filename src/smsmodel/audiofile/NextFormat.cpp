// NeXT/Sun .snd: a fixed big-endian header of six 32-bit words, the frames at its data
// offset. The header is written whole before the first frames, after writes and at sync.
#include <cstring>

#include "smsmodel/audiofile/AudioFile.h"
#include "smsmodel/audiofile/AudioFileError.h"
#include "smsmodel/audiofile/FrameTransfer.h"
#include "smsmodel/audiofile/SoundFileFormats.h"
#include "smsmodel/audiofile/StreamIo.h"
#include "smsmodel/audiofile/UlawCodec.h"

namespace {

constexpr int kNextHeaderBytes = 24;
constexpr int kNextDataOffset = 28;

struct NextEncoding {
    std::uint32_t encoding;
    int width;
    int sampleFormat;
};
constexpr NextEncoding kEncodings[] = {
    {1, 16, kSampleTwosComplement}, // G.711 u-law
    {2, 8, kSampleTwosComplement},  {3, 16, kSampleTwosComplement}, {4, 24, kSampleTwosComplement},
    {5, 32, kSampleTwosComplement}, {6, 32, kSampleFloat},          {7, 64, kSampleDouble},
};

// The encoding that stores samples of this format and width without a codec, 0 for none.
std::uint32_t LinearEncoding(int sampleFormat, int width)
{
    for (const NextEncoding& e : kEncodings) {
        if (e.encoding != 1 && e.width == width && e.sampleFormat == sampleFormat)
            return e.encoding;
    }
    return 0;
}

// The encoding of the handle's samples, 0 for none.
std::uint32_t EncodingOf(const AudioFileHandle& handle)
{
    return handle.codec ? 1 : LinearEncoding(handle.sampleFormat, handle.sampleWidth);
}

bool WriteNextHeader(AudioFileHandle& handle)
{
    unsigned char header[kNextHeaderBytes];
    std::memcpy(header, ".snd", 4);
    PutBE32(header + 4, static_cast<std::uint32_t>(handle.dataOffset));
    PutBE32(header + 8, static_cast<std::uint32_t>(std::int64_t{handle.frameCount} * FileFrameBytes(handle)));
    PutBE32(header + 12, EncodingOf(handle));
    PutBE32(header + 16, static_cast<std::uint32_t>(handle.sampleRate));
    PutBE32(header + 20, static_cast<std::uint32_t>(handle.channels));
    return PatchBytes(handle, 0, header, kNextHeaderBytes);
}

} // namespace

bool IsNextSampleLayout(int sampleFormat, int width)
{
    return LinearEncoding(sampleFormat, width) != 0;
}

bool ReadNextHeader(AudioFileHandle& handle, std::int64_t fileLength)
{
    std::FILE* stream = handle.stream.get();
    unsigned char header[kNextHeaderBytes];
    if (!SeekStream(stream, 0) || ReadBytes(stream, header, kNextHeaderBytes) != kNextHeaderBytes) {
        ReportAudioFileError(kAfErrHeader);
        return false;
    }
    const std::uint32_t dataOffset = GetBE32(header + 4);
    const std::uint32_t dataSize = GetBE32(header + 8);
    const std::uint32_t encoding = GetBE32(header + 12);
    const std::uint32_t rate = GetBE32(header + 16);
    const std::uint32_t channels = GetBE32(header + 20);
    const NextEncoding* known = nullptr;
    for (const NextEncoding& e : kEncodings) {
        if (e.encoding == encoding)
            known = &e;
    }
    if (!known || channels < 1 || channels > 65535 || !IsValidRate(rate) || dataOffset < kNextHeaderBytes ||
        dataOffset > fileLength) {
        ReportAudioFileError(kAfErrHeader);
        return false;
    }
    handle.channels = static_cast<int>(channels);
    handle.sampleRate = rate;
    handle.sampleWidth = known->width;
    handle.sampleFormat = known->sampleFormat;
    handle.codec = encoding == 1 ? &UlawCodec : nullptr;
    // The data run to the end of the file, so they may grow; the size is cut to the bytes there.
    const std::int64_t bytes = std::min<std::int64_t>(dataSize, fileLength - dataOffset);
    if (!SetDataRegion(handle, dataOffset, bytes, true, handle.frameCount)) {
        ReportAudioFileError(kAfErrHeader);
        return false;
    }
    return true;
}

int WriteNextFrames(AudioFileHandle& handle, const void* buffer, int count)
{
    if (handle.dataOffset == 0) {
        PlaceNewData(handle, kNextDataOffset);
        if (!WriteNextHeader(handle)) {
            handle.dataOffset = 0;
            return 0;
        }
    }
    const int before = handle.frameCount;
    const int frames = WriteFramesAt(handle, buffer, count);
    if (frames > 0 && handle.frameCount != before)
        WriteNextHeader(handle);
    return frames;
}

int SyncNext(AudioFileHandle& handle)
{
    if (!WriteNextHeader(handle))
        return -1;
    return FlushStream(handle);
}
