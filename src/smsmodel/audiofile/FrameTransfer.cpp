/*
 * Moves PCM frames between the stream and the caller's buffer, and supplies the frame counting,
 * seeking and block loops for it. A transfer checks the sample layout, seeks to the current frame,
 * converts the samples piece by piece through the handle's block, and ends in FinishRead or
 * FinishWrite, which report a shortfall and return whole frames. Position, frame count and block
 * are shared state of the handle, so transfers on one handle must not overlap. Reads advance the
 * position before the data move, writes afterwards.
 */
#include "smsmodel/audiofile/FrameTransfer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "smsmodel/audiofile/AudioFile.h"
#include "smsmodel/audiofile/AudioFileError.h"
#include "smsmodel/audiofile/StreamIo.h"

namespace {

// A block holds whole samples only: with 3-byte samples that is 21845 of them, or 65535 bytes.
constexpr std::size_t kBlockBytes = 1 << 16;

struct SampleCoding {
    int bytes; // 1 to 4
    bool big;  // big-endian
};

// How one sample is laid out in the file and in the caller's buffer.
struct SampleLayout {
    SampleCoding file;
    SampleCoding buffer; // 1, 2 or 4 bytes
    std::uint32_t flip;  // the top bit of an unsigned sample, else 0
};

// False (error 22 reported) when the sample format cannot move at the width.
bool GetLayout(const AudioFileHandle& handle, SampleLayout& layout)
{
    const int width = handle.sampleWidth;
    const int format = handle.sampleFormat;
    if (width < 1 || handle.channels < 1) {
        ReportAudioFileError(kAfErrSampleFormat);
        return false;
    }
    // Rounds up to whole bytes: 12 bits take 2 bytes and 20 bits take 3.
    const int bytes = (width + 7) / 8;
    layout.file = {bytes, handle.fileByteOrder == kByteOrderBig};
    // Samples of 3 bytes in the file take 4 in the caller's buffer, which must be sized for that.
    layout.buffer = {bytes == 3 ? 4 : bytes, handle.virtualByteOrder == kByteOrderBig};
    const bool unsignedAllowed = bytes != 3;
    if (format == kSampleTwosComplement) {
        layout.flip = 0;
    } else if (format == kSampleUnsigned && unsignedAllowed) {
        // This is 0x80 for one byte and 0x8000 for two. XOR with it maps the unsigned midpoint to
        // 0 and, applied again, maps it back, so one value serves both reading and writing.
        layout.flip = std::uint32_t{1} << (8 * bytes - 1);
    } else {
        ReportAudioFileError(kAfErrSampleFormat);
        return false;
    }
    return true;
}

// Builds the value byte by byte, so neither the host's byte order nor the alignment of `p`
// matters. Bits above `bytes` stay zero.
std::uint32_t LoadWord(const unsigned char* p, int bytes, bool big)
{
    std::uint32_t value = 0;
    if (big) {
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | p[i];
    } else {
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | p[i];
    }
    return value;
}

// Writes the lowest `bytes` bytes and drops the rest, which is how a 32-bit buffer value becomes a
// 24-bit file sample.
void StoreWord(unsigned char* p, std::uint32_t value, int bytes, bool big)
{
    if (big) {
        for (int i = bytes - 1; i >= 0; --i, value >>= 8)
            p[i] = static_cast<unsigned char>(value);
    } else {
        for (int i = 0; i < bytes; ++i, value >>= 8)
            p[i] = static_cast<unsigned char>(value);
    }
}

// Converts n samples between two codings (file to buffer or buffer to file): byte
// order, the unsigned top bit, and 24-bit samples to and from their 32-bit values.
void ConvertSamples(SampleCoding from, SampleCoding to, std::uint32_t flip, const unsigned char* in, unsigned char* out,
                    std::size_t n)
{
    // Single bytes have no byte order, so only the flip applies; a flip of 0 makes this a plain
    // copy.
    if (from.bytes == 1) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>(in[i] ^ flip);
        return;
    }
    // A raw copy is right only if width, byte order and sign coding all agree. 24-bit samples
    // never get here, as they are 3 bytes on one side and 4 on the other.
    if (from.bytes == to.bytes && from.big == to.big && flip == 0) {
        std::memcpy(out, in, n * static_cast<std::size_t>(from.bytes));
        return;
    }
    // A 16-bit sample has its top bit in the high byte, so only that byte is flipped. `hi` and
    // `outHi` are its index on each side: big-endian 12 34 comes out little-endian as 34 12.
    if (from.bytes == 2) {
        const unsigned hi = from.big ? 0 : 1;
        const unsigned outHi = to.big ? 0 : 1;
        const auto flipHigh = static_cast<unsigned char>(flip >> 8);
        for (std::size_t i = 0; i < n; ++i, in += 2, out += 2) {
            const auto high = static_cast<unsigned char>(in[hi] ^ flipHigh);
            const unsigned char low = in[1 - hi];
            out[outHi] = high;
            out[1 - outHi] = low;
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i, in += from.bytes, out += to.bytes) {
        std::uint32_t value = LoadWord(in, from.bytes, from.big) ^ flip;
        // Extends the sign of a 24-bit sample: 0x800000 becomes 0xFF800000. Without this, negative
        // samples would arrive as large positive ones.
        if (from.bytes == 3 && (value & 0x800000u))
            value |= 0xFF000000u;
        StoreWord(out, value, to.bytes, to.big);
    }
}

// Takes the layout and positions the stream at the current frame; false when nothing
// can move (samples wider than 32 bits move nothing and report nothing).
bool BeginPcmTransfer(AudioFileHandle& handle, int count, SampleLayout& layout, bool forWriting)
{
    // The order counts: the width test comes before GetLayout so that wide samples stay
    // unreported, and the stream is moved only once the layout is known to be usable.
    return count > 0 && handle.sampleWidth <= 32 && GetLayout(handle, layout) && SeekCurrentFrame(handle, forWriting);
}

} // namespace

int FileSampleBytes(const AudioFileHandle& handle)
{
    return (handle.sampleWidth + 7) / 8;
}

std::int64_t FileFrameBytes(const AudioFileHandle& handle)
{
    // With a codec, each sample takes one byte in the file, whatever sampleWidth says.
    const std::int64_t sampleBytes = handle.codec ? 1 : FileSampleBytes(handle);
    return std::int64_t{handle.channels} * sampleBytes;
}

// The most frames whose end still fits an int file position. With offset 54 and 4 bytes per frame
// this is (2147483647 - 54) / 4 = 536870898.
int MaxFrames(std::int64_t dataOffset, std::int64_t frameBytes)
{
    if (frameBytes <= 0 || dataOffset >= INT_MAX)
        return 0;
    return static_cast<int>((INT_MAX - dataOffset) / frameBytes);
}

int ReadableFrames(const AudioFileHandle& handle, int count)
{
    // Negative when the position is past the end, which the clamp turns into 0. With 100 frames,
    // position 90 and a count of 20, the result is 10.
    const int left = handle.frameCount - handle.currentFrame;
    return std::clamp(left, 0, std::max(count, 0));
}

int WritableFrames(const AudioFileHandle& handle, int count)
{
    // Measured against frameLimit and not frameCount, so a write can lengthen the data but not run
    // into a chunk behind them.
    const int left = handle.frameLimit - handle.currentFrame;
    return std::clamp(left, 0, std::max(count, 0));
}

void AdvanceFrames(AudioFileHandle& handle, int count, bool writing)
{
    // Added in 64 bits and capped, so a large count cannot overflow the position.
    handle.currentFrame = static_cast<int>(std::min<std::int64_t>(std::int64_t{handle.currentFrame} + count, INT_MAX));
    if (writing && handle.currentFrame > handle.frameCount)
        handle.frameCount = handle.currentFrame;
}

bool SeekCurrentFrame(AudioFileHandle& handle, bool forWriting)
{
    // The product is formed in 64 bits. Frame 1000 at 4 bytes per frame and offset 54 lies at byte
    // 4054.
    const std::int64_t position = handle.dataOffset + std::int64_t{handle.currentFrame} * FileFrameBytes(handle);
    if (forWriting ? SeekStreamForWriting(handle.stream.get(), position) : SeekStream(handle.stream.get(), position))
        return true;
    ReportAudioFileError(kAfErrSeek);
    return false;
}

// The stream must already stand at the first sample. `decode` receives the raw bytes, the number
// of samples in them and the number done before, from which it finds its place in the output. The
// result counts samples, not frames.
std::int64_t ReadSampleBlocks(AudioFileHandle& handle, std::int64_t samples, int fileBytes, const BlockDecoder& decode)
{
    std::FILE* stream = handle.stream.get();
    const std::int64_t perBlock = static_cast<std::int64_t>(kBlockBytes) / fileBytes;
    handle.block.resize(kBlockBytes);
    std::int64_t moved = 0;
    while (moved < samples) {
        const auto n = static_cast<std::size_t>(std::min(samples - moved, perBlock));
        // The division drops a sample cut off by the end of the file.
        const std::size_t got = ReadBytes(stream, handle.block.data(), n * fileBytes) / fileBytes;
        // Called even if nothing was read, so a decoder must accept a count of 0.
        decode(handle.block.data(), got, moved);
        moved += static_cast<std::int64_t>(got);
        if (got < n)
            break;
    }
    return moved;
}

std::int64_t WriteSampleBlocks(AudioFileHandle& handle, std::int64_t samples, int fileBytes, const BlockEncoder& encode)
{
    std::FILE* stream = handle.stream.get();
    const std::int64_t perBlock = static_cast<std::int64_t>(kBlockBytes) / fileBytes;
    handle.block.resize(kBlockBytes);
    std::int64_t moved = 0;
    while (moved < samples) {
        const auto n = static_cast<std::size_t>(std::min(samples - moved, perBlock));
        // The encoder fills the block before each write; its last argument says how many samples
        // earlier blocks took.
        encode(handle.block.data(), n, moved);
        const std::size_t put = std::fwrite(handle.block.data(), 1, n * fileBytes, stream) / fileBytes;
        moved += static_cast<std::int64_t>(put);
        if (put < n)
            break;
    }
    return moved;
}

int FinishRead(AudioFileHandle& handle, std::int64_t moved, int count)
{
    // Compared with the count asked for, not with what was available. Asking for 20 stereo frames
    // when 10 are left moves 20 of 40 samples, reports a read error and still returns 10.
    if (moved < std::int64_t{count} * handle.channels) {
        // Clears the end-of-file and error flags so that they do not carry over to later
        // operations on the stream.
        std::clearerr(handle.stream.get());
        ReportAudioFileError(kAfErrRead);
    }
    return static_cast<int>(moved / handle.channels);
}

int FinishWrite(AudioFileHandle& handle, std::int64_t moved, int count)
{
    // Even a partial write sets the flag, because the header must then be synced on close.
    if (moved > 0)
        handle.wrote = true;
    const int frames = static_cast<int>(moved / handle.channels);
    // The position moves only by the whole frames written, so after a short write it stands behind
    // the last complete one.
    AdvanceFrames(handle, frames, true);
    if (frames < count) {
        std::clearerr(handle.stream.get());
        ReportAudioFileError(kAfErrWrite);
    }
    return frames;
}

int ReadPcmFrames(AudioFileHandle& handle, void* buffer, int count)
{
    SampleLayout layout;
    if (!BeginPcmTransfer(handle, count, layout, /*forWriting=*/false))
        return 0;
    // Must be taken before AdvanceFrames, which changes the position it is computed from.
    const int available = ReadableFrames(handle, count);
    // Moves by the full count even if fewer frames are left, so a read past the end leaves the
    // position past the end. The stream itself was positioned above.
    AdvanceFrames(handle, count, false);
    auto* out = static_cast<unsigned char*>(buffer);
    const std::int64_t moved = ReadSampleBlocks(handle, std::int64_t{available} * handle.channels, layout.file.bytes,
                                                [&](const unsigned char* in, std::size_t n, std::int64_t done) {
                                                    ConvertSamples(layout.file, layout.buffer, layout.flip, in,
                                                                   out + done * layout.buffer.bytes, n);
                                                });
    return FinishRead(handle, moved, count);
}

int WritePcmFrames(AudioFileHandle& handle, const void* buffer, int count)
{
    SampleLayout layout;
    if (!BeginPcmTransfer(handle, count, layout, /*forWriting=*/true))
        return 0;
    const auto* in = static_cast<const unsigned char*>(buffer);
    // The same steps as in reading with the two codings exchanged. WritableFrames is evaluated
    // before FinishWrite moves the position, and frames beyond the limit count as a shortfall
    // there.
    const std::int64_t moved = WriteSampleBlocks(
        handle, std::int64_t{WritableFrames(handle, count)} * handle.channels, layout.file.bytes,
        [&](unsigned char* out, std::size_t n, std::int64_t done) {
            ConvertSamples(layout.buffer, layout.file, layout.flip, in + done * layout.buffer.bytes, out, n);
        });
    return FinishWrite(handle, moved, count);
}
