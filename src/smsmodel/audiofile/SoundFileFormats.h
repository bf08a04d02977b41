// The four sound-file formats behind afOpenFile, afWriteFrames and afSyncFile: a header
// reader, a frame writer that places the sample data on a new file's first write, and a
// sync step that patches the header's sizes. AIFF and AIFF-C share one set.
#pragma once

#include <cstdint>

struct AudioFileHandle;

// Parse the header of an identified file into the handle; false, with the error
// reported, for a header the library refuses.
bool ReadAiffHeader(AudioFileHandle& handle, std::int64_t fileLength);
bool ReadWaveHeader(AudioFileHandle& handle, std::int64_t fileLength);
bool ReadNextHeader(AudioFileHandle& handle, std::int64_t fileLength);

// Writes a new AIFF or AIFF-C file's header (everything before the sound data).
bool WriteAiffHeader(AudioFileHandle& handle);

// The whole frames written, errors reported.
int WriteAiffFrames(AudioFileHandle& handle, const void* buffer, int count);
int WriteWaveFrames(AudioFileHandle& handle, const void* buffer, int count);
int WriteNextFrames(AudioFileHandle& handle, const void* buffer, int count);

// 0, or -1 with the error reported.
int SyncAiff(AudioFileHandle& handle);
int SyncWave(AudioFileHandle& handle);
int SyncNext(AudioFileHandle& handle);

// Shared by the formats.

// A sample rate a header may carry: finite, above 0 and below 2^31.
bool IsValidRate(double rate);
// Records where the sample data lies ([dataStart, dataStart + bytes), cut to the bytes
// an int can address) and how far it may grow; false when it lies out of reach.
// Channels, width and codec must be set. The frames the data holds go to `frames`.
bool SetDataRegion(AudioFileHandle& handle, std::int64_t dataStart, std::int64_t bytes, bool endsFile, int& frames);
// A new file's first write: the data starts at `dataStart` and may grow without limit.
void PlaceNewData(AudioFileHandle& handle, std::int64_t dataStart);
// Writes frames at the current frame through the codec or the PCM transfer.
int WriteFramesAt(AudioFileHandle& handle, const void* buffer, int count);
// Writes bytes at a position; false with error 6 reported.
bool PatchBytes(AudioFileHandle& handle, std::int64_t position, const unsigned char* bytes, int count);
// Writes a 32-bit field at a position, big- or little-endian; false with error 6 reported.
bool PatchField32(AudioFileHandle& handle, std::int64_t position, std::uint32_t value, bool bigEndian);
// Writes the container's size (the file's length less 8) at byte 4; false with error 7 (length
// unknown) or 6 reported.
bool PatchContainerSize(AudioFileHandle& handle, bool bigEndian);
// Flushes the stream; 0, or -1 with error 6 reported.
int FlushStream(AudioFileHandle& handle);
// A sample format and width a NeXT file can store (linear, float or double).
bool IsNextSampleLayout(int sampleFormat, int width);
