// Opening, creating, syncing and closing sound files; frame transfer and queries.
#include "smsmodel/audiofile/AudioFile.h"

#include <cstring>
#include <new>

#include "smsmodel/audiofile/AudioFileError.h"
#include "smsmodel/audiofile/FrameTransfer.h"
#include "smsmodel/audiofile/SoundFileFormats.h"
#include "smsmodel/audiofile/StreamIo.h"
#include "smsmodel/audiofile/UlawCodec.h"

namespace {

// The match is exact. A mode such as "w+" is not accepted here and is then refused by the
// first-letter test in afOpenFile, so it does not reach fopen.
bool IsCreateMode(const char* mode)
{
    return std::strcmp(mode, "w") == 0 || std::strcmp(mode, "wb") == 0 || std::strcmp(mode, "wb+") == 0;
}

// The error that refuses a setup, 0 when the file can be created from it.
long SetupError(const AudioFileSetup& setup)
{
    // The checks run in order and the first failure decides the code returned.
    const int format = setup.fileFormat;
    if (format != kAudioFormatAifc && format != kAudioFormatAiff && format != kAudioFormatNext &&
        format != kAudioFormatWave)
        return kAfErrFileFormat; // a raw file would lose every sample written to it
    // The AIFF header stores the channel count in 16 bits, hence the upper limit.
    if (setup.channels < 1 || setup.channels > 65535)
        return kAfErrChannels;
    if (setup.sampleWidth < 1 || setup.sampleWidth > 32)
        return kAfErrWidth;
    if (!IsValidRate(setup.sampleRate))
        return kAfErrRate;
    // Only NeXT keeps the setup's sample format; CreateFile replaces it for the other formats, so
    // there is nothing to check for them.
    if (format == kAudioFormatNext && !IsNextSampleLayout(setup.sampleFormat, setup.sampleWidth))
        return kAfErrSampleFormat;
    return 0;
}

// The setup is checked in full before fopen, because opening with a create mode empties an
// existing file; a refused setup therefore leaves that file as it was.
std::unique_ptr<AudioFileHandle> CreateFile(const char* path, const char* mode, const AudioFileSetup* setup)
{
    if (!setup) {
        ReportAudioFileError(kAfErrSetup);
        return nullptr;
    }
    if (const long error = SetupError(*setup)) {
        ReportAudioFileError(error);
        return nullptr;
    }
    std::unique_ptr<AudioFileHandle> handle(new (std::nothrow) AudioFileHandle);
    if (!handle)
        return nullptr;
    handle->stream.reset(std::fopen(path, mode));
    if (!handle->stream)
        return nullptr;
    handle->created = true;
    handle->fileFormat = setup->fileFormat;
    handle->channels = setup->channels;
    handle->sampleWidth = setup->sampleWidth;
    handle->sampleFormat = setup->sampleFormat;
    handle->fileByteOrder = setup->byteOrder;
    handle->sampleRate = setup->sampleRate;
    handle->aesFlag = setup->aesFlag;
    handle->aesData = setup->aesData;
    handle->miscChunks = setup->miscChunks;
    handle->codec = setup->codec;
    // The format overrides parts of the setup: the byte order is fixed for each one, and the
    // sample format for AIFF and WAVE. Markers, loops and instruments are taken over only for AIFF
    // and AIFF-C, whose header is also the only one written at this point.
    switch (setup->fileFormat) {
    case kAudioFormatAifc:
    case kAudioFormatAiff:
        handle->fileByteOrder = kByteOrderBig;
        handle->sampleFormat = kSampleTwosComplement;
        handle->markers = setup->markers;
        handle->loops = setup->loops;
        handle->instruments = setup->instruments;
        if (!WriteAiffHeader(*handle) || FlushStream(*handle) != 0) // on disk before the handle is handed out
            return nullptr;
        break;
    case kAudioFormatNext:
        handle->fileByteOrder = kByteOrderBig;
        break;
    case kAudioFormatWave:
        // WAVE stores samples of up to 8 bits unsigned and wider ones signed.
        handle->fileByteOrder = kByteOrderLittle;
        handle->sampleFormat = handle->sampleWidth <= 8 ? kSampleUnsigned : kSampleTwosComplement;
        break;
    }
    return handle;
}

} // namespace

// Create modes go to CreateFile, and only they use the setup. For reading, the first 12 bytes
// choose the format, defaults are set, and that format's reader fills in the rest. Since the
// handle is owned by a unique_ptr, each early return also closes the stream.
std::unique_ptr<AudioFileHandle> afOpenFile(const char* path, const char* mode, const AudioFileSetup* setup)
{
    if (!path || !mode) {
        ReportAudioFileError(kAfErrOpen);
        return nullptr;
    }
    if (IsCreateMode(mode))
        return CreateFile(path, mode, setup);
    // Only reading modes: a mode such as "w+" or "a" would create or truncate the file.
    if (mode[0] != 'r') {
        ReportAudioFileError(kAfErrAccessMode);
        return nullptr;
    }
    AudioStream stream(std::fopen(path, mode));
    if (!stream) {
        ReportAudioFileError(kAfErrOpen);
        return nullptr;
    }
    std::unique_ptr<AudioFileHandle> handle(new (std::nothrow) AudioFileHandle);
    if (!handle) {
        ReportAudioFileError(kAfErrNoHandle);
        return nullptr;
    }
    handle->stream = std::move(stream);
    std::FILE* file = handle->stream.get();
    // Zeroed because a file shorter than 12 bytes fills only part of it; the remaining zeros match
    // no format id.
    unsigned char head[12] = {};
    ReadBytes(file, head, sizeof head);
    // A short read leaves the end-of-file state set on the stream; it is cleared before the stream
    // is used further.
    std::clearerr(file);
    const std::int64_t length = StreamLength(file);
    if (length < 0)
        return nullptr;

    const bool form = std::memcmp(head, "FORM", 4) == 0;
    bool parsed;
    if (form && std::memcmp(head + 8, "AIFC", 4) == 0) {
        handle->fileFormat = kAudioFormatAifc;
    } else if (form && std::memcmp(head + 8, "AIFF", 4) == 0) {
        handle->fileFormat = kAudioFormatAiff;
    } else if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        handle->fileFormat = kAudioFormatWave;
    } else if (std::memcmp(head, ".snd", 4) == 0) {
        handle->fileFormat = kAudioFormatNext;
    } else {
        return nullptr; // not a sound file: no error
    }
    // The defaults must be set before the reader runs, since it may override them: ReadAiffHeader
    // changes the byte order for "sowt" and otherwise leaves it alone.
    switch (handle->fileFormat) {
    case kAudioFormatWave:
        handle->sampleFormat = kSampleTwosComplement;
        handle->fileByteOrder = kByteOrderLittle;
        parsed = ReadWaveHeader(*handle, length);
        break;
    case kAudioFormatNext:
        handle->fileByteOrder = kByteOrderBig;
        parsed = ReadNextHeader(*handle, length);
        break;
    default:
        handle->sampleFormat = kSampleTwosComplement;
        handle->fileByteOrder = kByteOrderBig;
        parsed = ReadAiffHeader(*handle, length);
        break;
    }
    if (!parsed)
        return nullptr; // the reader reported why
    if (!SeekStream(file, 0)) {
        ReportAudioFileError(kAfErrSeek);
        return nullptr;
    }
    return handle;
}

// Passes the handle to its format's sync function, which patches sizes and flushes. Raw files are
// refused as a bad handle.
int afSyncFile(AudioFileHandle* handle)
{
    if (!handle || !handle->stream || handle->fileFormat == kAudioFormatRaw) {
        ReportAudioFileError(kAfErrBadHandle);
        return -1;
    }
    // A file opened for reading keeps its bytes unless something was written to it.
    if (!handle->created && !handle->wrote)
        return 0;
    switch (handle->fileFormat) {
    case kAudioFormatAifc:
    case kAudioFormatAiff:
        return SyncAiff(*handle);
    case kAudioFormatNext:
        return SyncNext(*handle);
    case kAudioFormatWave:
        return SyncWave(*handle);
    }
    return 0;
}

// Takes the pointer by reference so that it can be reset on success and kept on failure. A failed
// sync returns with the stream still open, so the call can be repeated.
int afCloseFile(std::unique_ptr<AudioFileHandle>& handle)
{
    if (!handle) {
        ReportAudioFileError(kAfErrBadHandle);
        return -1;
    }
    // The stream is missing only after an earlier fclose, which a failed close leaves behind; then
    // just the handle remains to be freed.
    if (handle->stream) {
        if (const int result = afSyncFile(handle.get()))
            return result;
        // The stream is gone after fclose, failed or not; a second close frees the handle.
        const int closed = std::fclose(handle->stream.release());
        if (closed != 0) {
            ReportAudioFileError(kAfErrClose);
            return closed;
        }
    }
    handle.reset();
    return 0;
}

int afReadFrames(AudioFileHandle* handle, int track, void* buffer, int count)
{
    if (!handle || !handle->stream) {
        ReportAudioFileError(kAfErrBadHandle);
        return -1;
    }
    // A null buffer reads nothing and reports no error, unlike a missing handle or stream.
    if (!buffer)
        return 0;
    // A codec takes over the whole transfer, including the handling of `count`; without one the
    // samples are read as plain PCM.
    if (handle->codec)
        return handle->codec->read(*handle, buffer, count);
    return ReadPcmFrames(*handle, buffer, count);
}

int afWriteFrames(AudioFileHandle* handle, int track, const void* buffer, int count)
{
    if (!handle || !handle->stream) {
        ReportAudioFileError(kAfErrBadHandle);
        return -1;
    }
    if (!buffer || count <= 0)
        return 0;
    // A new file places its sample data on the first write; an opened file without any
    // has nowhere to put frames.
    if (handle->dataOffset == 0 && !handle->created) {
        ReportAudioFileError(kAfErrDataOffset);
        return 0;
    }
    // Each writer places its own sample data if needed. A format without a writer, such as raw,
    // ends at -1.
    switch (handle->fileFormat) {
    case kAudioFormatAifc:
    case kAudioFormatAiff:
        return WriteAiffFrames(*handle, buffer, count);
    case kAudioFormatNext:
        return WriteNextFrames(*handle, buffer, count);
    case kAudioFormatWave:
        return WriteWaveFrames(*handle, buffer, count);
    }
    return -1;
}

int afSeekFrame(AudioFileHandle* handle, int track, int frame)
{
    if (!handle || !handle->stream) {
        ReportAudioFileError(kAfErrBadHandle);
        return -1;
    }
    // This is a query: neither the stream nor the current frame changes.
    if (frame == -1)
        return handle->currentFrame;
    if (frame < 0) {
        ReportAudioFileError(kAfErrFrameNumber);
        return -1;
    }
    // Set before the seek, which takes its target from the handle. If the seek fails, -1 is
    // returned but the new frame number stays.
    handle->currentFrame = frame;
    // Every read and write positions the stream again, so a stream left where its last write ended
    // need not move.
    return SeekCurrentFrame(*handle, /*forWriting=*/true) ? frame : -1;
}

int afTellFrame(AudioFileHandle* handle, int track)
{
    return handle ? handle->currentFrame : -1;
}

int afGetChannels(AudioFileHandle* handle, int track)
{
    if (!handle) {
        ReportAudioFileError(kAfErrBadHandle);
        return -1;
    }
    return handle->channels;
}

int afGetFrameCount(AudioFileHandle* handle, int track)
{
    if (!handle) {
        ReportAudioFileError(kAfErrBadHandle);
        return -1;
    }
    return handle->frameCount;
}

// Either output may be null when the caller does not want it; a null handle leaves both untouched.
void afGetSampleFormat(AudioFileHandle* handle, int track, int* format, int* width)
{
    if (!handle)
        return;
    if (format)
        *format = handle->sampleFormat;
    if (width)
        *width = handle->sampleWidth;
}

double afGetRate(AudioFileHandle* handle, int track)
{
    return handle ? handle->sampleRate : 0.0;
}

// A result of 0 can mean a null handle as well as a file whose sample data has not been placed
// yet.
int afGetDataOffset(AudioFileHandle* handle, int track)
{
    return handle ? handle->dataOffset : 0;
}

int afGetTrackBytes(AudioFileHandle* handle, int track)
{
    return handle ? handle->dataBytes : 0;
}

// Rounds the width up to the size a sample takes in memory, then multiplies by the channels:
// 12-bit stereo gives 4 bytes, and 24-bit stereo gives 8 with expand3to4 and 6 without.
float afGetFrameSize(AudioFileHandle* handle, int track, int expand3to4)
{
    if (!handle)
        return 0.0f;
    const int width = handle->sampleWidth;
    const int channels = handle->channels;
    int bytes;
    if (width <= 8)
        bytes = 1;
    else if (width <= 16)
        bytes = 2;
    else if (width <= 24)
        bytes = expand3to4 ? 4 : 3;
    else if (width <= 32)
        bytes = 4;
    else
        bytes = (width + 7) / 8;
    return static_cast<float>(bytes * channels);
}

int afGetByteOrder(AudioFileHandle* handle, int track)
{
    return handle ? handle->fileByteOrder : -1;
}

int afGetVirtualByteOrder(AudioFileHandle* handle, int track)
{
    return handle ? handle->virtualByteOrder : -1;
}

// Changes only how samples appear in the caller's buffer; fileByteOrder stays as it is. An unknown
// track or order is reported and leaves the old setting in place.
int afSetVirtualByteOrder(AudioFileHandle* handle, int track, int order)
{
    if (!handle) {
        ReportAudioFileError(kAfErrBadHandle);
        return -1;
    }
    if (track != kAudioTrackId) {
        ReportAudioFileError(kAfErrBadTrackId);
        return -1;
    }
    if (order != kByteOrderBig && order != kByteOrderLittle) {
        ReportAudioFileError(kAfErrByteOrder);
        return -1;
    }
    handle->virtualByteOrder = order;
    return 0;
}

int afGetFileFormat(AudioFileHandle* handle, int* version)
{
    if (!handle)
        return -1;
    // `version` is written for AIFF-C alone, so for other formats the caller's variable keeps its
    // value.
    if (handle->fileFormat == kAudioFormatAifc && version)
        *version = static_cast<int>(kAifcVersion);
    return handle->fileFormat;
}
