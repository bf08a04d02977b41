/*
 * Gives the format readers and writers their common steps: recording where sample data lies,
 * writing frames through the codec or as PCM, and patching header fields in place. Patches go
 * through one seek-and-write routine that moves the stream, so frame transfers must position it
 * again afterwards. Writes may sit in the stdio buffer until the flush, which can therefore be the
 * first to report a failure.
 */
#include "smsmodel/audiofile/SoundFileFormats.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "smsmodel/audiofile/AudioFile.h"
#include "smsmodel/audiofile/AudioFileError.h"
#include "smsmodel/audiofile/FrameTransfer.h"
#include "smsmodel/audiofile/StreamIo.h"
#include "smsmodel/audiofile/UlawCodec.h"

bool IsValidRate(double rate)
{
    return std::isfinite(rate) && rate > 0 && rate < 2147483648.0;
}

bool SetDataRegion(AudioFileHandle& handle, std::int64_t dataStart, std::int64_t bytes, bool endsFile, int& frames)
{
    const std::int64_t frameBytes = FileFrameBytes(handle);
    if (dataStart < 0 || dataStart >= INT_MAX || frameBytes <= 0)
        return false;
    // Capping the size keeps the end of the data within an int as well as its start.
    bytes = std::clamp<std::int64_t>(bytes, 0, INT_MAX - dataStart);
    handle.dataOffset = static_cast<int>(dataStart);
    handle.dataBytes = static_cast<int>(bytes);
    // A trailing partial frame is not counted: 1001 bytes at 4 per frame give 250 frames, while
    // dataBytes stays 1001.
    frames = static_cast<int>(bytes / frameBytes);
    // Data that do not end the file may not grow, or new frames would overwrite what follows them.
    handle.frameLimit = endsFile ? MaxFrames(dataStart, frameBytes) : frames;
    return true;
}

void PlaceNewData(AudioFileHandle& handle, std::int64_t dataStart)
{
    handle.dataOffset = static_cast<int>(dataStart);
    handle.frameLimit = MaxFrames(dataStart, FileFrameBytes(handle));
}

int WriteFramesAt(AudioFileHandle& handle, const void* buffer, int count)
{
    if (handle.codec)
        return handle.codec->write(handle, buffer, count);
    return WritePcmFrames(handle, buffer, count);
}

bool PatchBytes(AudioFileHandle& handle, std::int64_t position, const unsigned char* bytes, int count)
{
    if (SeekStream(handle.stream.get(), position) &&
        WriteBytes(handle.stream.get(), bytes, static_cast<std::size_t>(count)))
        return true;
    // The stream's error flag is sticky, so it is cleared once the failure is reported.
    std::clearerr(handle.stream.get());
    ReportAudioFileError(kAfErrWrite);
    return false;
}

bool PatchField32(AudioFileHandle& handle, std::int64_t position, std::uint32_t value, bool bigEndian)
{
    unsigned char field[4];
    if (bigEndian)
        PutBE32(field, value);
    else
        PutLE32(field, value);
    return PatchBytes(handle, position, field, 4);
}

bool PatchContainerSize(AudioFileHandle& handle, bool bigEndian)
{
    const std::int64_t length = StreamLength(handle.stream.get());
    if (length < 0) {
        ReportAudioFileError(kAfErrSeek);
        return false;
    }
    // The 8 bytes left out are those before and including this field: a file of 1044 bytes stores
    // 1036.
    return PatchField32(handle, 4, static_cast<std::uint32_t>(length - 8), bigEndian);
}

int FlushStream(AudioFileHandle& handle)
{
    if (std::fflush(handle.stream.get()) == 0)
        return 0;
    std::clearerr(handle.stream.get());
    ReportAudioFileError(kAfErrWrite);
    return -1;
}
