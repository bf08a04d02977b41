/*
 * Moves frames between 16-bit samples in the caller's buffer and one-byte u-law codes in the file.
 * Each direction seeks to the current frame, limits the count to what the handle allows, and
 * converts block by block in the byte order the handle sets for the buffer. The codec record at
 * the end exposes both functions through pointers, which is how the frame writer reaches them.
 */
#include "smsmodel/audiofile/UlawCodec.h"

#include <algorithm>
#include <cstdint>

#include "smsmodel/audiofile/AudioFile.h"
#include "smsmodel/audiofile/FrameTransfer.h"
#include "smsmodel/audiofile/G711.h"
#include "smsmodel/audiofile/StreamIo.h"

namespace {

int ReadUlaw(AudioFileHandle& handle, void* buffer, int count)
{
    if (count <= 0 || handle.channels < 1 || !SeekCurrentFrame(handle, /*forWriting=*/false) || handle.sampleWidth > 16)
        return 0;
    const bool bigBuffer = handle.virtualByteOrder == kByteOrderBig;
    auto* out = static_cast<unsigned char*>(buffer);
    const std::int64_t moved = ReadSampleBlocks(handle, std::int64_t{ReadableFrames(handle, count)} * handle.channels,
                                                1, [&](const unsigned char* in, std::size_t n, std::int64_t done) {
                                                    // Each code becomes two buffer bytes, so a block
                                                    // that follows 100 samples starts at byte 200.
                                                    unsigned char* p = out + 2 * done;
                                                    for (std::size_t i = 0; i < n; ++i, p += 2) {
                                                        const auto sample =
                                                            static_cast<std::uint16_t>(UlawToLinear(in[i]));
                                                        if (bigBuffer)
                                                            PutBE16(p, sample);
                                                        else
                                                            PutLE16(p, sample);
                                                    }
                                                });
    const int frames = FinishRead(handle, moved, count);
    // A read has to advance the current frame itself, by whole frames only; in the write path
    // FinishWrite already does so, and a second advance there would skip frames.
    AdvanceFrames(handle, frames, false);
    return frames;
}

int WriteUlaw(AudioFileHandle& handle, const void* buffer, int count)
{
    if (count <= 0 || handle.channels < 1 || !SeekCurrentFrame(handle, /*forWriting=*/true) || handle.sampleWidth > 16)
        return 0;
    const bool bigBuffer = handle.virtualByteOrder == kByteOrderBig;
    const auto* in = static_cast<const unsigned char*>(buffer);
    const std::int64_t moved =
        WriteSampleBlocks(handle, std::int64_t{WritableFrames(handle, count)} * handle.channels, 1,
                          [&](unsigned char* out, std::size_t n, std::int64_t done) {
                              const unsigned char* p = in + 2 * done;
                              // The cast to a signed type restores the sign: bytes FF FF must
                              // encode as -1, giving 0x7F, and not as 65535, which would clip to
                              // 0x80.
                              for (std::size_t i = 0; i < n; ++i, p += 2)
                                  out[i] = LinearToUlaw(static_cast<std::int16_t>(bigBuffer ? GetBE16(p) : GetLE16(p)));
                          });
    return FinishWrite(handle, moved, count);
}

} // namespace

const AudioCodec UlawCodec = {kUlawCodecId, "G.711 u-law", &ReadUlaw, &WriteUlaw};
