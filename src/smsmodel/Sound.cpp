/*
 * Keeps a sound as interleaved 16-bit samples, either in a memory block or in an open audio file,
 * and reads, appends, overwrites, mixes, copies and stores them by sample index. mode_ picks the
 * branch: memory access goes through memory_, file access seeks by whole frames and converts other
 * sample widths. Reads pass through GetSoundData, which turns positions outside the sound into
 * silence before ReadInside fetches the rest. Writes first ask RefusesWrites, then Reserve memory
 * or go to WriteToFile. sampleCount_, lastIndex_ and writable_ serve both modes, and a file-backed
 * sound must be opened before its samples can be reached.
 */
#include "smsmodel/Sound.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "core/ChunkFile.h"
#include "platform/Heap.h"
#include "platform/MessageSink.h"
#include "smsmodel/audiofile/AudioFile.h"

namespace {

constexpr long long kGrowthBytes = 1000000;
// Rough size of the buffer ReadFromFile converts through: with 8-byte frames, 262144 / 8 = 32768
// frames move per library call.
constexpr int kFileBlockBytes = 1 << 18;

// The file format a new file gets from its name: the text after the last ".", or the whole name.
int FormatForName(const std::string& name)
{
    // The last dot decides, so "take.1.WAV" gives "WAV", which matches "wav" because case is
    // ignored.
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
    const auto is = [&](const char* word) { return strcasecmp(extension.c_str(), word) == 0; };
    if (is("aif") || is("aiff"))
        return kAudioFormatAiff;
    if (is("snd") || is("au"))
        return kAudioFormatNext;
    if (is("wav") || is("wave"))
        return kAudioFormatWave;
    return kAudioFormatRaw;
}

// The library hands samples of up to 8 bits over as signed bytes, of up to 16 as 16-bit values, of
// up to 24 as sign-extended 32-bit values and of up to 32 as 32-bit values: keep their top 16 bits.
void ToSamples(const unsigned char* in, int bufferBytes, int fileBytes, short* out, std::size_t n)
{
    // Both widths are needed: 24-bit samples arrive in 4-byte cells, so bufferBytes alone cannot
    // tell them from 32-bit ones.
    switch (bufferBytes) {
    case 1:
        // Scaling by 256 moves the byte to the top half: -128 becomes -32768 and 127 becomes
        // 32512.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<short>(static_cast<signed char>(in[i]) * 256);
        break;
    case 2:
        std::memcpy(out, in, n * sizeof(short));
        break;
    case 4: {
        // A 24-bit 0x123456 shifted by 8 and a 32-bit 0x12345678 shifted by 16 both give 0x1234.
        const int shift = fileBytes == 3 ? 8 : 16;
        for (std::size_t i = 0; i < n; ++i) {
            std::int32_t value;
            // Copied bytewise because the input is a plain byte buffer, not an array of 32-bit
            // values.
            std::memcpy(&value, in + 4 * i, 4);
            out[i] = static_cast<short>(value >> shift);
        }
        break;
    }
    default: // nothing wider moves through the library
        break;
    }
}

// Nearest integer, halves away from zero, saturated to 16 bits; NaN gives 0.
short RoundToSample(double value)
{
    if (std::isnan(value))
        return 0;
    // The limits are tested before rounding so that the cast cannot wrap: 32767.4 still rounds to
    // 32767, but 32767.5 would become 32768. Infinities end here or at the lower limit too.
    if (value >= 32767.5)
        return 32767;
    if (value <= -32768.5)
        return -32768;
    return static_cast<short>(std::lround(value));
}

short SaturatedSum(short a, short b)
{
    // Added as int, so 30000 + 10000 reaches the clamp as 40000 and comes out as 32767 instead of
    // wrapping negative.
    return static_cast<short>(std::clamp(int{a} + int{b}, -32768, 32767));
}

} // namespace

// Whether a name was given, not what it says, decides the mode: a null pointer makes a memory
// sound that Open and OpenForWriting refuse.
CSound::CSound(const char* name) : CChunk(kTag), hasName_(name != nullptr), mode_(name ? kFileBacked : kInMemory)
{
    if (name)
        fileName_ = name;
}

CSound::~CSound()
{
    // The result is dropped here; a caller that must know whether the file closed properly calls
    // CloseFile itself first.
    CloseFile();
}

std::unique_ptr<CChunk> CSound::CreateSound()
{
    return std::make_unique<CSound>("");
}

// Success does not mean write access: when the update open fails, the file is opened for reading
// and writable_ stays 0 unless the samples are loaded into memory. With loadAll the file handle
// stays open, but later reads and writes use the memory copy.
int CSound::Open(int loadAll, int forWriting)
{
    if (!hasName_)
        return kSoundNoFile;
    // The old file and samples go before the new file is tried, so a failed open leaves an empty
    // sound.
    Reset();
    mode_ = kFileBacked;
    // Update access only when writing is meant: closing a handle that wrote nothing leaves the file as it was.
    int update = 0;
    if (forWriting) {
        file_ = afOpenFile(fileName_.c_str(), "rb+", nullptr);
        update = file_ != nullptr;
    }
    if (!file_)
        file_ = afOpenFile(fileName_.c_str(), "rb", nullptr);
    if (!file_)
        return kSoundNoFile;
    afGetSampleFormat(file_.get(), kAudioTrackId, &sampleFormat_, &sampleWidth_);
    const double rate = afGetRate(file_.get(), kAudioTrackId);
    const int frames = afGetFrameCount(file_.get(), kAudioTrackId);
    const int channels = afGetChannels(file_.get(), kAudioTrackId);
    // Multiplied in 64 bits, since frames times channels can exceed an int even when both factors
    // fit.
    const long long samples = static_cast<long long>(frames) * channels;
    // These limits keep the narrowing casts below in range. The rate test is written negated so
    // that NaN fails it as well.
    if (channels < 1 || channels > SHRT_MAX || frames < 0 || samples > INT_MAX || !(rate < 2147483648.0)) {
        file_.reset();
        return kSoundNoFile;
    }
    sampleRate_ = static_cast<int>(rate);
    channels_ = static_cast<short>(channels);
    sampleCount_ = static_cast<int>(samples);
    // Index of the last sample, -1 for an empty sound; MixSamples uses it to tell overlap from new
    // ground.
    lastIndex_ = sampleCount_ - 1;
    writable_ = update;
    if (!loadAll)
        return 0;
    // The memory samples are the sound's own: they may change, the file never does.
    int result = 0;
    if (sampleCount_ > 0) {
        // The read fills every sample; only a failed read leaves some to clear.
        memory_.reset(new short[static_cast<std::size_t>(sampleCount_)]);
        capacityBytes_ = 2LL * sampleCount_;
        platform::AdviseHugePages(memory_.get(), static_cast<std::size_t>(capacityBytes_));
        result = ReadFromFile(memory_.get(), 0, sampleCount_);
        // After a failed read the whole block is silenced, including samples that did arrive. The
        // sound keeps its full length and the error code is still returned.
        if (result != 0)
            std::fill_n(memory_.get(), sampleCount_, short{0});
    }
    mode_ = kInMemory;
    writable_ = 1;
    return result;
}

// Creates the file with the current channels_ and sampleRate_, so these must be set beforehand. A
// memory sound keeps its mode and samples; a file-backed one starts empty.
int CSound::OpenForWriting()
{
    if (!hasName_)
        return kSoundNoFile;
    CloseFile();
    auto setup = afNewFileSetup();
    afInitFileFormat(setup.get(), FormatForName(fileName_));
    afInitChannels(setup.get(), kAudioTrackId, channels_);
    // 16 bits whatever the file type, because WriteToFile refuses to write to a file of another
    // width.
    afInitSampleFormat(setup.get(), kAudioTrackId, kSampleTwosComplement, 16);
    afInitByteOrder(setup.get(), kAudioTrackId, kByteOrderBig);
    afInitRate(setup.get(), kAudioTrackId, sampleRate_);
    // The library refuses formats it cannot write (raw), so no sample is lost silently.
    file_ = afOpenFile(fileName_.c_str(), "wb+", setup.get());
    lastIndex_ = -1;
    if (!file_)
        return kSoundNoFile;
    afGetSampleFormat(file_.get(), kAudioTrackId, &sampleFormat_, &sampleWidth_);
    if (mode_ == kFileBacked) {
        // The new file is empty, and it is this sound's to write.
        sampleCount_ = 0;
        writable_ = 1;
    }
    return 0;
}

// Can be called repeatedly: without an open file it returns 0. The mode and sample count stay, so
// a file-backed sound answers later reads with kSoundNoFile.
int CSound::CloseFile()
{
    if (!file_)
        return 0;
    const int result = afCloseFile(file_);
    file_.reset(); // a handle that failed to close is dropped all the same
    return result != 0 ? 1 : 0;
}

// Leaves the mode, name, rate and channels alone; callers that need another mode set it
// afterwards.
int CSound::Reset()
{
    CloseFile();
    FreeMemory();
    sampleCount_ = 0;
    lastIndex_ = -1;
    writable_ = 1;
    return 0;
}

void CSound::FreeMemory()
{
    memory_.reset();
    // Cleared together with the block, otherwise Reserve would believe the room still exists and
    // return without allocating.
    capacityBytes_ = 0;
}

// One block, allocated at first use and then kept. AppendRounded and MixSamples hold it across
// calls to the read and write methods, so those must not use it themselves.
std::vector<short>& CSound::Scratch()
{
    if (scratch_.empty())
        scratch_.resize(kBlockSamples);
    return scratch_;
}

void CSound::Reserve(long long samples)
{
    const long long bytes = 2 * samples;
    if (bytes <= capacityBytes_)
        return;
    // Rounds down to a whole step and adds one, so the result is larger than asked: 6000 bytes
    // give 1000000, and exactly 1000000 give 2000000. Small appends therefore seldom reallocate.
    const long long capacity = bytes / kGrowthBytes * kGrowthBytes + kGrowthBytes;
    // Left unset: only the first sampleCount_ samples are ever read, and every write past them fills
    // the gap first, so a page of the output is touched first by the write that fills it.
    std::unique_ptr<short[]> grown(new short[static_cast<std::size_t>(capacity / 2)]);
    platform::AdviseHugePages(grown.get(), static_cast<std::size_t>(capacity));
    // sampleCount_ tells how much to carry over, so callers must raise it only after reserving and
    // filling.
    if (memory_)
        std::copy_n(memory_.get(), sampleCount_, grown.get());
    memory_ = std::move(grown);
    capacityBytes_ = capacity;
}

void CSound::ReserveSamples(long long samples)
{
    // Only a hint: for a file-backed or read-only sound it does nothing and reports nothing.
    if (mode_ == kInMemory && writable_ && samples > 0)
        Reserve(samples);
}

// The range may start before 0 or run past the end; those positions read as zero and are no error.
// The buffer must have room for count samples.
int CSound::GetSoundData(short* buffer, int count, int start)
{
    if (count <= 0)
        return 0;
    if (mode_ == kFileBacked && !file_)
        return kSoundNoFile;
    // With 10 samples, start -2 and count 15: end is 13, first 0 and last 10. Buffer positions 0-1
    // and 12-14 are zeroed, and 10 samples are read to position 2.
    const long long end = static_cast<long long>(start) + count;
    const long long first = std::max<long long>(start, 0);
    const long long last = std::min<long long>(end, sampleCount_);
    if (first >= last) {
        std::fill(buffer, buffer + count, short{0});
        return 0;
    }
    std::fill(buffer, buffer + (first - start), short{0});
    std::fill(buffer + (last - start), buffer + count, short{0});
    return ReadInside(buffer + (first - start), static_cast<int>(first), static_cast<int>(last - first));
}

// Avoids copying when the whole range lies in memory: data_ then points into the sound's own block
// and is good only until that block is replaced or freed. Otherwise the samples go to the caller's
// object and kSoundCopied is returned, which is a success code, not a failure.
int CSound::GetSoundData(SoundSamples* samples, int count, int start)
{
    samples->copied_ = false;
    samples->count_ = std::max(count, 0);
    samples->data_ = nullptr;
    if (count <= 0)
        return 0;
    if (mode_ == kInMemory && start >= 0 && static_cast<long long>(start) + count <= sampleCount_) {
        samples->data_ = memory_.get() + start;
        return 0;
    }
    samples->copy_.assign(static_cast<std::size_t>(count), 0);
    samples->data_ = samples->copy_.data();
    samples->copied_ = true;
    const int result = GetSoundData(samples->copy_.data(), count, start);
    return result != 0 ? result : kSoundCopied;
}

// Does no range checks: GetSoundData has already cut the range to existing samples and made sure
// that a file-backed sound has its file.
int CSound::ReadInside(short* out, int first, int n)
{
    if (mode_ == kInMemory) {
        std::copy_n(memory_.get() + first, n, out);
        return 0;
    }
    return ReadFromFile(out, first, n);
}

// Counts are samples; the file moves whole frames of one sample per channel.
int CSound::ReadFromFile(short* out, int first, int n)
{
    AudioFileHandle* file = file_.get();
    const int channels = afGetChannels(file, kAudioTrackId);
    const int frameBytes = static_cast<int>(afGetFrameSize(file, kAudioTrackId, 1));
    // Width of a sample in the library's buffer, not in the file: an 8-byte stereo frame gives 4,
    // even when the file stores 3 bytes per sample.
    const int bufferBytes = frameBytes / channels;
    const int firstFrame = first / channels;
    if (afSeekFrame(file, kAudioTrackId, firstFrame) < 0)
        return ReportShortRead(-1);
    // 16-bit data on frame boundaries needs no conversion or trimming, so it is read straight into
    // the caller's buffer.
    if (bufferBytes == 2 && first % channels == 0 && n % channels == 0) {
        const int frames = n / channels;
        const int got = afReadFrames(file, kAudioTrackId, out, frames);
        return got == frames ? 0 : ReportShortRead(got);
    }
    // Other widths, and ranges that start or end inside a frame, pass through the file block.
    const long long end = static_cast<long long>(first) + n;
    // The end is rounded up to a whole frame. Stereo, first 3, n 4: firstFrame is 1, end 7, and (7
    // + 1) / 2 - 1 = 3 frames cover samples 2 to 7.
    const int frameTotal = static_cast<int>((end + channels - 1) / channels) - firstFrame;
    const int perBlock = std::max(1, kFileBlockBytes / std::max(frameBytes, 1));
    fileBlock_.resize(static_cast<std::size_t>(perBlock) * frameBytes);
    const int fileBytes = (sampleWidth_ + 7) / 8;
    long long blockStart = static_cast<long long>(firstFrame) * channels; // sample index of the block
    for (int done = 0; done < frameTotal;) {
        const int frames = std::min(perBlock, frameTotal - done);
        const int got = afReadFrames(file, kAudioTrackId, fileBlock_.data(), frames);
        const long long moved = static_cast<long long>(std::max(got, 0)) * channels;
        // Trims the block to the wanted range. In the stereo case above, samples 2 to 7 arrive,
        // from is 3 and to is 7, so sample 2 is skipped and four samples land at the start of out.
        const long long from = std::max<long long>(blockStart, first);
        const long long to = std::min(blockStart + moved, end);
        if (to > from)
            ToSamples(fileBlock_.data() + (from - blockStart) * bufferBytes, bufferBytes, fileBytes,
                      out + (from - first), static_cast<std::size_t>(to - from));
        // Checked after the conversion, so the samples that did arrive are already in out when the
        // error is returned.
        if (got != frames)
            return ReportShortRead(got);
        done += frames;
        blockStart += moved;
    }
    return 0;
}

// Shows a message and returns the error code, so callers can report and leave in one statement. A
// negative got is a library error, otherwise too few frames came.
int CSound::ReportShortRead(int got)
{
    if (got < 0)
        platform::ShowFormattedMessage("GetSoundData: error");
    else
        platform::ShowFormattedMessage("GetSoundData: could not read all samples");
    return kSoundReadFailed;
}

// Whole frames at the file's position; *written receives the samples the file took.
int CSound::WriteToFile(const short* samples, int count, int* written)
{
    *written = 0;
    // The samples are 16-bit values: a file of another width would take them as something else.
    if ((sampleWidth_ + 7) / 8 != 2)
        return kSoundWriteFailed;
    // The caller has already set the file position. An incomplete last frame is not written: 5
    // stereo samples give 2 frames, *written is 4, and the call reports failure.
    const int channels = afGetChannels(file_.get(), kAudioTrackId);
    const int frames = count / channels;
    const int put = frames > 0 ? afWriteFrames(file_.get(), kAudioTrackId, samples, frames) : 0;
    *written = std::max(put, 0) * channels;
    return *written == count ? 0 : kSoundWriteFailed;
}

int CSound::RefusesWrites() const
{
    // Tested first, so a read-only sound without an open file reports kSoundReadOnly.
    if (!writable_)
        return kSoundReadOnly;
    if (mode_ == kFileBacked && !file_)
        return kSoundNoFile;
    return 0;
}

int CSound::AppendSamples(const short* samples, int count)
{
    if (const int refused = RefusesWrites())
        return refused;
    if (count <= 0)
        return 0;
    // Subtracting from INT_MAX tests the new total without overflowing it.
    if (count > INT_MAX - sampleCount_)
        return kSoundWriteFailed;
    if (mode_ == kFileBacked) {
        // The end of the data, wherever earlier reads and writes left the file's position.
        const int channels = afGetChannels(file_.get(), kAudioTrackId);
        const int endFrame = afGetFrameCount(file_.get(), kAudioTrackId);
        if (channels < 1 || endFrame < 0 || afSeekFrame(file_.get(), kAudioTrackId, endFrame) < 0)
            return kSoundWriteFailed;
        int written = 0;
        const int result = WriteToFile(samples, count, &written);
        // Taken from the file's own frame count plus what was really written, so the count stays
        // right after a partial write.
        sampleCount_ = endFrame * channels + written;
        return result;
    }
    // May replace the block, so samples must not point into this sound's own memory.
    Reserve(static_cast<long long>(sampleCount_) + count);
    std::copy_n(samples, count, memory_.get() + sampleCount_);
    sampleCount_ += count;
    return 0;
}

// Converts and appends block by block, so long input needs no full-size copy. If a block fails,
// the ones before it stay appended.
template <typename T> int CSound::AppendRounded(const T* values, int count)
{
    if (!writable_)
        return kSoundReadOnly;
    std::vector<short>& block = Scratch();
    for (int done = 0; done < count;) {
        const int n = std::min(kBlockSamples, count - done);
        std::transform(values + done, values + done + n, block.begin(), [](T v) { return RoundToSample(v); });
        if (const int result = AppendSamples(block.data(), n))
            return result;
        done += n;
    }
    return 0;
}

int CSound::AppendFloatSamples(const float* values, int count)
{
    return AppendRounded(values, count);
}

int CSound::AppendDoubleSamples(const double* values, int count)
{
    return AppendRounded(values, count);
}

// Overwrites from index on and lengthens the sound when the range passes its end. In memory, index
// may lie beyond the end; the gap becomes silence.
int CSound::WriteSamples(const short* samples, int count, int index)
{
    if (const int refused = RefusesWrites())
        return refused;
    if (count <= 0)
        return 0;
    if (index < 0 || count > INT_MAX - index)
        return kSoundWriteFailed;
    if (mode_ == kFileBacked) {
        // Whole frames only: a sample index inside a frame has no file position.
        const int channels = afGetChannels(file_.get(), kAudioTrackId);
        // In a stereo file index 6 is frame 3, while index 5 lies inside a frame and is refused.
        if (index % channels != 0 || afSeekFrame(file_.get(), kAudioTrackId, index / channels) < 0)
            return kSoundWriteFailed;
        int written = 0;
        const int result = WriteToFile(samples, count, &written);
        // Overwriting in the middle must not shorten the sound, hence the larger of the two ends.
        sampleCount_ = std::max(sampleCount_, index + written);
        return result;
    }
    Reserve(static_cast<long long>(index) + count);
    // Reserve leaves new memory unset, so the gap must be filled before sampleCount_ covers it:
    // with 100 samples and index 150, positions 100 to 149 are cleared.
    if (index > sampleCount_)
        std::fill(memory_.get() + sampleCount_, memory_.get() + index, short{0});
    std::copy_n(samples, count, memory_.get() + index);
    sampleCount_ = std::max(sampleCount_, index + count);
    return 0;
}

// Works in three steps: silence up to index if the sound ends earlier, a saturated sum where old
// and new overlap, and a plain write of the rest. With lastIndex_ 9, index 6 and count 10, samples
// 6 to 9 are summed, six more go to 10 to 15, and lastIndex_ becomes 15.
int CSound::MixSamples(const short* samples, int count, int index)
{
    if (!writable_)
        return kSoundReadOnly;
    if (count <= 0)
        return 0;
    if (index < 0) { // the part before the sound's start has nowhere to go
        // Index -3 with count 10 drops three samples and mixes seven from 0. The negation is done
        // in 64 bits because the lowest int has no positive counterpart.
        const int skipped = static_cast<int>(std::min<long long>(-static_cast<long long>(index), count));
        samples += skipped;
        count -= skipped;
        index = 0;
    }
    if (count <= 0)
        return 0;
    std::vector<short>& block = Scratch();
    int& last = lastIndex_;
    // With last at 9 and index 15, zeros go to 10 to 14 and last becomes 14, so no overlap is left
    // and everything is written as new.
    if (index > last + 1) {
        std::fill(block.begin(), block.end(), short{0});
        for (int at = last + 1; at < index;) {
            const int n = std::min(kBlockSamples, index - at);
            if (const int result = WriteSamples(block.data(), n, at))
                return result;
            at += n;
        }
        last = index - 1;
        sampleCount_ = last + 1;
    }
    int overlap = 0;
    if (last >= index) {
        overlap = static_cast<int>(std::min<long long>(static_cast<long long>(last) - index + 1, count));
        for (int done = 0; done < overlap;) {
            const int n = std::min(kBlockSamples, overlap - done);
            // Existing samples are read back, summed in the scratch block and written to the same
            // place, which works alike for memory and file. A failure leaves the earlier blocks
            // already mixed.
            if (const int result = GetSoundData(block.data(), n, index + done))
                return result;
            std::transform(block.begin(), block.begin() + n, samples + done, block.begin(), SaturatedSum);
            if (const int result = WriteSamples(block.data(), n, index + done))
                return result;
            done += n;
        }
    }
    const int rest = count - overlap;
    if (rest > 0) {
        if (const int result = WriteSamples(samples + overlap, rest, last + 1))
            return result;
        // Moved only after the write succeeded, so a failed write does not count as mixed ground.
        last += rest;
        sampleCount_ = last + 1;
    }
    return 0;
}

// Makes dest a nameless memory sound, whatever this one is backed by; without a name dest can no
// longer be opened as a file. A null dest or the sound itself is left alone and gives 0.
int CSound::CopyTo(CSound* dest)
{
    if (!dest || dest == this)
        return 0;
    dest->Reset();
    dest->fileName_.clear();
    dest->hasName_ = false;
    dest->mode_ = kInMemory;
    dest->sampleRate_ = sampleRate_;
    dest->channels_ = channels_;
    const int total = sampleCount_;
    // All the room is taken at once because the loop reads straight into dest's block, which must
    // not move or run out meanwhile.
    dest->Reserve(total);
    for (int done = 0; done < total;) {
        const int n = std::min(kBlockSamples, total - done);
        const int result = GetSoundData(dest->memory_.get() + done, n, done);
        dest->sampleCount_ = done + n;
        if (result != 0)
            return result;
        done += n;
    }
    return 0;
}

// Writes the rate, the channel count, the sample count and then the samples, the layout ReadBody
// expects.
int CSound::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    const int rate = sampleRate_;
    const short channels = channels_;
    const int count = sampleCount_;
    file->WriteInt(&rate);
    file->WriteShorts(&channels, 1);
    file->WriteInt(&count);
    SoundSamples block;
    for (int done = 0; done < count;) {
        const int n = std::min(kBlockSamples, count - done);
        const int result = GetSoundData(&block, n, done);
        // kSoundCopied only says that the block holds a copy, as it does for a file-backed sound,
        // so it must not stop the write.
        if (result != 0 && result != kSoundCopied) {
            file->SetError(); // the record would hold samples the sound does not have
            return kChunkWriteFailed;
        }
        file->WriteShorts(block.Data(), n);
        done += n;
    }
    return 0;
}

int CSound::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    // The old contents go first, so a bad record leaves the sound empty, though its former rate
    // and channels remain.
    Reset();
    int rate = 0;
    short channels = 0;
    int count = 0;
    const int header = file->ReadInt(&rate) + file->ReadShorts(&channels, 1) + file->ReadInt(&count);
    // The count comes from the file: it must fit the record before anything is allocated.
    if (header != 10 || channels < 1 || !file->CheckSize(count, 2)) {
        file->SetError();
        return kChunkBadRecord;
    }
    std::unique_ptr<short[]> samples;
    if (count > 0) {
        // Read into a local block and handed over only once complete, so a short record leaves no
        // half-filled samples in the sound.
        samples.reset(new short[static_cast<std::size_t>(count)]);
        if (file->ReadShorts(samples.get(), count) != 2 * count) {
            file->SetError();
            return kChunkBadRecord;
        }
    }
    sampleRate_ = rate;
    channels_ = channels;
    if (count > 0) {
        memory_ = std::move(samples);
        capacityBytes_ = 2LL * count;
        sampleCount_ = count;
        mode_ = kInMemory;
        lastIndex_ = count - 1;
        // Samples from a record are read-only: appending, writing and mixing return kSoundReadOnly
        // until Reset or a suitable open lifts it.
        writable_ = 0;
    }
    return 0;
}
