// Moving frames between a handle's file and the caller's buffer: the PCM transfer and
// the bookkeeping it shares with the u-law codec. Samples move in blocks through the
// handle's block buffer; the bytes are those of moving them one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct AudioFileHandle;

// Bytes of one sample in the file: (width + 7) / 8.
int FileSampleBytes(const AudioFileHandle& handle);
// Bytes of one frame in the file (one byte per sample with the u-law codec).
std::int64_t FileFrameBytes(const AudioFileHandle& handle);
// The most frames a file with this data offset and frame size may hold.
int MaxFrames(std::int64_t dataOffset, std::int64_t frameBytes);

// Of `count` frames from the current frame, those inside the frame count.
int ReadableFrames(const AudioFileHandle& handle, int count);
// Of `count` frames from the current frame, those the data may take.
int WritableFrames(const AudioFileHandle& handle, int count);
// Moves the current frame on by `count`, raising the frame count when writing.
void AdvanceFrames(AudioFileHandle& handle, int count, bool writing);
// Positions the stream at the current frame; false with error 7 reported. Before a write, or where
// every following transfer positions the stream again (afSeekFrame), forWriting leaves a stream
// whose last write ended there as it is.
bool SeekCurrentFrame(AudioFileHandle& handle, bool forWriting);

// Reads `samples` samples of `fileBytes` bytes each from the stream's position in blocks,
// handing each block to `decode` with the number of samples done before it; returns the
// whole samples read.
using BlockDecoder = std::function<void(const unsigned char* in, std::size_t n, std::int64_t done)>;
std::int64_t ReadSampleBlocks(AudioFileHandle& handle, std::int64_t samples, int fileBytes, const BlockDecoder& decode);
// Writes `samples` samples in blocks that `encode` fills; returns the whole samples written.
using BlockEncoder = std::function<void(unsigned char* out, std::size_t n, std::int64_t done)>;
std::int64_t WriteSampleBlocks(AudioFileHandle& handle, std::int64_t samples, int fileBytes,
                               const BlockEncoder& encode);
// The frames in `moved` samples; error 5 when they are fewer than `count`.
int FinishRead(AudioFileHandle& handle, std::int64_t moved, int count);
// The frames in `moved` samples, which the current frame and the frame count take on;
// error 6 when they are fewer than `count`.
int FinishWrite(AudioFileHandle& handle, std::int64_t moved, int count);

// The PCM transfer: whole frames moved, errors reported.
int ReadPcmFrames(AudioFileHandle& handle, void* buffer, int count);
int WritePcmFrames(AudioFileHandle& handle, const void* buffer, int count);
