// The sound object: sample blocks with zero fill, copy or pointer hand-out, appends, writes and
// overlap-add in memory and in files, its "SND " record, and files that reading leaves untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numeric>
#include <vector>

#include "audiofile/AudioFileTestSupport.h"
#include "core/ChunkRegistry.h"
#include "platform/MessageSink.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/Sound.h"
#include "support/ChunkBytes.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using testsupport::readFileBytes;
using testsupport::runPeer;
using testsupport::TempDir;

namespace {

// The step of 7 keeps neighbouring samples different, so a shift by one sample or one channel
// shows up in a comparison. Long ramps wrap in the narrowing cast: Ramp(10000, -30000) passes
// 32767 at index 8967, where 32769 becomes -32767, so such tests cover both signs and the full
// range.
std::vector<short> Ramp(int count, int from = 1)
{
    std::vector<short> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[i] = static_cast<short>(from + i * 7);
    return v;
}

// An in-memory sound holding the samples.
std::unique_ptr<CSound> MemorySound(const std::vector<short>& samples)
{
    // The null name is what selects the in-memory mode; a sound given a name would need an open
    // file before it could take samples.
    auto sound = std::make_unique<CSound>(nullptr);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one. On failure the caller still receives the sound.
    EXPECT_EQ(sound->AppendSamples(samples.data(), static_cast<int>(samples.size())), 0);
    return sound;
}

// A file written through a sound: `channels` interleaved channels at 22050 Hz.
void WriteSoundFile(const std::string& path, const std::vector<short>& samples, short channels)
{
    CSound sound(path.c_str());
    // Channels and rate are set before the file is opened, so that the created file carries them;
    // the tests that read it back expect these values and not the defaults of 44100 Hz and one
    // channel.
    sound.SetChannels(channels);
    sound.SetSampleRate(22050);
    ASSERT_EQ(sound.OpenForWriting(), 0);
    // The number of samples must be a multiple of `channels`, since a file takes whole frames. A
    // failed ASSERT leaves this helper only and the calling test goes on, so the first error
    // reported is the one to look at.
    ASSERT_EQ(sound.AppendSamples(samples.data(), static_cast<int>(samples.size())), 0);
    ASSERT_EQ(sound.CloseFile(), 0);
}

std::vector<short> AllSamples(CSound& sound)
{
    // The count covers every channel, so a stereo sound of 5000 frames gives 10000 values. The
    // buffer is sized to it because GetSoundData fills as many samples as it is asked for.
    std::vector<short> out(static_cast<std::size_t>(sound.GetSampleCount()));
    EXPECT_EQ(sound.GetSoundData(out.data(), sound.GetSampleCount(), 0), 0);
    return out;
}

} // namespace

// No file is created here: the mode, the defaults and the write permission are known from
// construction alone.
TEST(Sound, DefaultsAndModesFollowTheName)
{
    CSound file("take.wav");
    EXPECT_EQ(file.GetMode(), CSound::kFileBacked);
    EXPECT_EQ(file.GetSampleRate(), 44100);
    EXPECT_EQ(file.GetChannels(), 1);
    // The last index is the sample count minus one, so an empty sound reports -1 and not 0.
    EXPECT_EQ(file.GetLastIndex(), -1);
    EXPECT_TRUE(file.IsWritable());
    EXPECT_EQ(CSound("").GetMode(), CSound::kFileBacked);
    CSound memory(nullptr);
    EXPECT_EQ(memory.GetMode(), CSound::kInMemory);
    // Open and OpenForWriting make no sense without a name and answer with an error code, leaving
    // the choice of mode to the constructor.
    EXPECT_EQ(memory.Open(0), kSoundNoFile);
    EXPECT_EQ(memory.OpenForWriting(), kSoundNoFile);
}

// A range may lie partly or wholly outside the sound and the call still returns 0. Buffers start
// as -1, so a position that was skipped instead of zeroed would be noticed.
TEST(Sound, ReadingBeforeTheStartAndPastTheEndGivesZeros)
{
    const std::vector<short> samples = Ramp(300);
    auto sound = MemorySound(samples);
    std::vector<short> out(200, -1);
    // 200 samples from -100 cover positions -100 to 99: the first 100 are zeros and the other 100
    // are samples 0 to 99.
    ASSERT_EQ(sound->GetSoundData(out.data(), 200, -100), 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[i], 0) << i;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[100 + i], samples[i]) << i;

    std::vector<short> tail(50, -1);
    // Of the 50 samples from 280 the sound holds 20, namely 280 to 299; the remaining 30 are
    // zeros.
    ASSERT_EQ(sound->GetSoundData(tail.data(), 50, 280), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(tail[i], samples[280 + i]);
    for (int i = 20; i < 50; ++i)
        EXPECT_EQ(tail[i], 0);
    std::vector<short> outside(10, -1);
    ASSERT_EQ(sound->GetSoundData(outside.data(), 10, 1000), 0);
    EXPECT_EQ(outside, std::vector<short>(10, 0));
}

// The SoundSamples form of GetSoundData avoids copying when the whole range lies in memory. The
// return value tells the cases apart: 0 for a pointer into the sound, kSoundCopied for a separate
// block. The latter is a success too, so callers must not treat every nonzero result as a failure.
TEST(Sound, RangesInsideMemoryArePointersAndOthersAreCopies)
{
    const std::vector<short> samples = Ramp(1000);
    auto sound = MemorySound(samples);
    SoundSamples inside, again, crossing;
    ASSERT_EQ(sound->GetSoundData(&inside, 100, 10), 0);
    EXPECT_FALSE(inside.IsCopy());
    ASSERT_EQ(sound->GetSoundData(&again, 50, 20), 0);
    EXPECT_EQ(again.Data(), inside.Data() + 10); // both point into the sound
    EXPECT_EQ(inside.Data()[0], samples[10]);

    // Positions 950 to 1049 run past the last sample at 999. Zeros cannot be appended to the
    // sound's own memory for a read, so the result is a copy with 50 samples and 50 zeros.
    ASSERT_EQ(sound->GetSoundData(&crossing, 100, 950), kSoundCopied);
    EXPECT_TRUE(crossing.IsCopy());
    ASSERT_EQ(crossing.Count(), 100);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(crossing.Data()[i], samples[950 + i]);
    for (int i = 50; i < 100; ++i)
        EXPECT_EQ(crossing.Data()[i], 0);
}

// Reserving raises the capacity, which is counted in bytes, and leaves the sample count alone. It
// follows the same rounding to whole millions as ordinary growth: 2,400,000 bytes become
// 3,000,000.
TEST(Sound, ReservedRoomKeepsTheSamplesAndTheGrowthRule)
{
    CSound sound(nullptr);
    const std::vector<short> block = Ramp(600000);
    sound.ReserveSamples(1200000); // 2,400,000 bytes
    EXPECT_EQ(sound.GetMemoryCapacity(), 3000000);
    EXPECT_EQ(sound.GetSampleCount(), 0);
    ASSERT_EQ(sound.MixSamples(block.data(), 600000, 0), 0);
    // The second block starts exactly where the first ends, so nothing is summed. Together they
    // take 1,100,000 samples or 2,200,000 bytes, which fits the reserved room.
    ASSERT_EQ(sound.MixSamples(block.data(), 500000, 600000), 0);
    EXPECT_EQ(sound.GetMemoryCapacity(), 3000000); // no growth on the way
    EXPECT_EQ(sound.GetSampleCount(), 1100000);
    std::vector<short> out(3);
    // Three samples across the join show that the last sample of the first block and the first two
    // of the second sit side by side.
    sound.GetSoundData(out.data(), 3, 599999);
    EXPECT_EQ(out, (std::vector<short>{block[599999], block[0], block[1]}));
    sound.ReserveSamples(10); // never shrinks
    EXPECT_EQ(sound.GetMemoryCapacity(), 3000000);
}

TEST(Sound, MemoryGrowsInStepsOfAMillionBytes)
{
    CSound sound(nullptr);
    const std::vector<short> block = Ramp(600000);
    // 600,000 samples take 1,200,000 bytes, which rounds up to a capacity of 2,000,000. The second
    // append needs 2,400,000 and moves it to 3,000,000.
    ASSERT_EQ(sound.AppendSamples(block.data(), 600000), 0);
    EXPECT_EQ(sound.GetMemoryCapacity(), 2000000);
    ASSERT_EQ(sound.AppendSamples(block.data(), 600000), 0); // 2,400,000 bytes
    EXPECT_EQ(sound.GetMemoryCapacity(), 3000000);
    EXPECT_EQ(sound.GetSampleCount(), 1200000);
    std::vector<short> out(4);
    // The range spans the join of the two appends, so it checks that growing kept the old samples
    // and that the new ones follow without a gap.
    sound.GetSoundData(out.data(), 4, 599998);
    EXPECT_EQ(out, (std::vector<short>{block[599998], block[599999], block[0], block[1]}));
}

// Writing may start beyond the end, even in an empty sound. The count becomes start plus length,
// here 1000 + 10, and the skipped positions read as zeros.
TEST(Sound, WritingPastTheEndFillsTheGapWithZeros)
{
    CSound sound(nullptr);
    const std::vector<short> ten = Ramp(10, 100);
    ASSERT_EQ(sound.WriteSamples(ten.data(), 10, 1000), 0);
    ASSERT_EQ(sound.GetSampleCount(), 1010);
    const std::vector<short> all = AllSamples(sound);
    EXPECT_TRUE(std::all_of(all.begin(), all.begin() + 1000, [](short s) { return s == 0; }));
    EXPECT_TRUE(std::equal(ten.begin(), ten.end(), all.begin() + 1000));
    // A negative start is refused as a whole. This differs from MixSamples, which drops the part
    // before the start, and from reading, which gives zeros there.
    EXPECT_EQ(sound.WriteSamples(ten.data(), 10, -5), kSoundWriteFailed);
}

// Each mix changes the result of the previous ones, so the expected lists build on each other and
// the order of the steps matters.
TEST(Sound, MixingAddsWithSaturationAndExtendsTheEnd)
{
    CSound sound(nullptr);
    const std::vector<short> frame = {20000, -20000, 100, -100};
    ASSERT_EQ(sound.MixSamples(frame.data(), 4, 0), 0);
    // The second pass gives 20000 + 20000 = 40000, which is held at 32767, and -40000 is held at
    // -32768. The limited value is what gets stored, so later mixes add to 32767 and not to 40000.
    ASSERT_EQ(sound.MixSamples(frame.data(), 4, 0), 0);
    EXPECT_EQ(AllSamples(sound), (std::vector<short>{32767, -32768, 200, -200}));
    EXPECT_EQ(sound.GetLastIndex(), 3);

    // Overlap-add with a hop: the overlapped part adds, the rest extends the sound.
    ASSERT_EQ(sound.MixSamples(frame.data(), 4, 2), 0);
    EXPECT_EQ(AllSamples(sound), (std::vector<short>{32767, -32768, 20200, -20200, 100, -100}));
    EXPECT_EQ(sound.GetLastIndex(), 5);
    // A frame after a gap: zeros in between.
    ASSERT_EQ(sound.MixSamples(frame.data(), 2, 8), 0);
    EXPECT_EQ(AllSamples(sound), (std::vector<short>{32767, -32768, 20200, -20200, 100, -100, 0, 0, 20000, -20000}));
    // The part of a frame before the start is dropped.
    ASSERT_EQ(sound.MixSamples(frame.data(), 4, -3), 0);
    EXPECT_EQ(AllSamples(sound)[0], 32767 - 100);
}

// Floating-point input goes through rounding first and limiting second: 32767.5 rounds to 32768
// and then becomes 32767. NaN has no nearest sample and is stored as 0.
TEST(Sound, FloatAndDoubleAppendsRoundHalvesAwayAndSaturate)
{
    struct Case {
        double value;
        short expected;
    };
    const Case cases[] = {{2.5, 3},           {-2.5, -3},       {2.4999, 2},       {-0.5, -1},
                          {32767.4, 32767},   {32767.5, 32767}, {40000.0, 32767},  {-32768.4, -32768},
                          {-32768.6, -32768}, {-1e9, -32768},   {std::nan(""), 0}, {1e300, 32767}};
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<short> expected, floatExpected;
    for (const Case& c : cases) {
        doubles.push_back(c.value);
        expected.push_back(c.expected);
        // 1e300 is left out because converting a double beyond the range of float is undefined.
        // The test is written as a negated comparison so that NaN, for which every comparison is
        // false, stays in the list.
        if (!(std::fabs(c.value) > 1e30)) { // every other value is a float as well
            floats.push_back(static_cast<float>(c.value));
            floatExpected.push_back(c.expected);
        }
    }
    // Two separate sounds, because both append functions add at the end and the results would
    // otherwise run together.
    CSound d(nullptr), f(nullptr);
    ASSERT_EQ(d.AppendDoubleSamples(doubles.data(), static_cast<int>(doubles.size())), 0);
    EXPECT_EQ(AllSamples(d), expected);
    ASSERT_EQ(f.AppendFloatSamples(floats.data(), static_cast<int>(floats.size())), 0);
    EXPECT_EQ(AllSamples(f), floatExpected);
}

// Fixes the stored layout byte for byte and then reads the same bytes back. The record holds the
// rate, a two-byte channel count, the number of samples over all channels, and the samples
// themselves.
TEST(Sound, ChunkRecordRoundTripsAndReadsBackReadOnly)
{
    // Registration must come before CChunkRegistry::Create below, which finds the class through
    // its tag.
    RegisterSmsModelChunks();
    CSound sound(nullptr);
    sound.SetSampleRate(22050);
    sound.SetChannels(2);
    const std::vector<short> samples = {1, -2, 300, -32768, 32767, 0};
    sound.AppendSamples(samples.data(), 6);
    const std::string bytes = testsupport::WriteRecord(sound);
    // The expected bytes are taken straight from memory, so six samples give 12 bytes in the
    // host's byte order. The comparison therefore assumes that this order is the stored one.
    std::string samplesBytes(reinterpret_cast<const char*>(samples.data()), 12);
    // The explicit length of 2 is needed because the channel count contains a zero byte, at which
    // a plain literal would end.
    EXPECT_EQ(bytes, testsupport::Record("SND ", testsupport::Int32(22050) + std::string("\x02\x00", 2) +
                                                     testsupport::Int32(6) + samplesBytes));

    std::unique_ptr<CChunk> chunk = CChunkRegistry::Create(CSound::kTag);
    ASSERT_NE(chunk, nullptr);
    // `chunk` keeps the ownership; `read` is a typed view of the same object and must not outlive
    // it.
    auto* read = dynamic_cast<CSound*>(chunk.get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(testsupport::ReadRecord(bytes, *read), 0);
    EXPECT_EQ(read->GetMode(), CSound::kInMemory);
    EXPECT_FALSE(read->IsWritable());
    EXPECT_EQ(read->GetSampleRate(), 22050);
    EXPECT_EQ(read->GetChannels(), 2);
    EXPECT_EQ(read->GetLastIndex(), 5);
    EXPECT_EQ(AllSamples(*read), samples);
    // A sound read from a chunk refuses every write and keeps its samples.
    EXPECT_EQ(read->AppendSamples(samples.data(), 6), kSoundReadOnly);
    EXPECT_EQ(read->WriteSamples(samples.data(), 6, 0), kSoundReadOnly);
    EXPECT_EQ(read->MixSamples(samples.data(), 6, 0), kSoundReadOnly);
    // Even an append of nothing, with a null pointer, reports kSoundReadOnly: the permission is
    // checked before the count is looked at.
    EXPECT_EQ(read->AppendFloatSamples(nullptr, 0), kSoundReadOnly);
    EXPECT_EQ(AllSamples(*read), samples);
}

// Each record breaks one rule of the layout, and each must be refused without leaving samples
// behind in the sound.
TEST(Sound, DamagedRecordsAreRefused)
{
    using testsupport::Int32;
    const std::string two("\x02\x00", 2);
    const std::string zero("\x00\x00", 2);
    // The first record announces 100 samples, or 200 bytes, but holds 20 bytes. With a count of
    // 0x7FFFFFFF, a byte size computed in 32 signed bits would wrap to -2, so a size check has to
    // work in a wider type or compare sample counts.
    const std::string records[] = {
        testsupport::Record("SND ", Int32(44100) + two + Int32(100) + std::string(20, '\1')), // count overruns
        testsupport::Record("SND ", Int32(44100) + two + Int32(-4)),                          // negative count
        testsupport::Record("SND ", Int32(44100) + two + Int32(0x7FFFFFFF)),                  // huge count
        testsupport::Record("SND ", Int32(44100) + zero + Int32(1) + std::string(2, '\1')),   // no channel
        testsupport::Record("SND ", Int32(44100) + two),                                      // truncated
    };
    for (const std::string& record : records) {
        // A fresh sound for every record, so that the zero count belongs to this record and not to
        // an earlier one.
        CSound sound(nullptr);
        EXPECT_EQ(testsupport::ReadRecord(record, sound), kChunkBadRecord);
        EXPECT_EQ(sound.GetSampleCount(), 0);
    }
}

// The name's ending alone chooses the format for a new file, in upper or lower case. An unknown or
// missing ending makes OpenForWriting fail without creating a file, and AIFF-C counts among these
// although such files can be read.
TEST(Sound, ExtensionPicksTheFileFormat)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* magic; // the file's first bytes, null when creation must fail
    };
    const Case cases[] = {{"a.WAV", "RIFF"},   {"b.wave", "RIFF"}, {"c.aif", "FORM"},
                          {"d.AIFF", "FORM"},  {"e.snd", ".snd"},  {"f.Au", ".snd"},
                          {"g.aifc", nullptr}, {"h.raw", nullptr}, {"noextension", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        audiotest::ErrorRecorder errors;
        CSound sound(path.c_str());
        const short one[] = {1, 2};
        if (!c.magic) {
            EXPECT_EQ(sound.OpenForWriting(), kSoundNoFile);
            EXPECT_FALSE(errors.codes().empty()); // the library says why
            // After the failed open the sound is still file-backed but has no file, so the append
            // fails instead of falling back to memory.
            EXPECT_EQ(sound.AppendSamples(one, 2), kSoundNoFile);
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        ASSERT_EQ(sound.OpenForWriting(), 0);
        EXPECT_EQ(sound.AppendSamples(one, 2), 0);
        EXPECT_EQ(sound.CloseFile(), 0);
        EXPECT_EQ(readFileBytes(path).substr(0, 4), c.magic);
    }
}

TEST(Sound, FilesRoundTripWithCountsInSamples)
{
    TempDir dir;
    for (const char* name : {"s.wav", "s.aiff", "s.au"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        // 5000 stereo frames make 10000 samples. All counts and positions of CSound below are
        // samples, not frames.
        const std::vector<short> samples = Ramp(2 * 5000, -30000);
        WriteSoundFile(path, samples, 2);

        CSound sound(path.c_str());
        ASSERT_EQ(sound.Open(0), 0);
        EXPECT_EQ(sound.GetMode(), CSound::kFileBacked);
        EXPECT_EQ(sound.GetSampleCount(), 10000);
        EXPECT_EQ(sound.GetLastIndex(), 9999);
        EXPECT_EQ(sound.GetChannels(), 2);
        EXPECT_EQ(sound.GetSampleRate(), 22050);
        EXPECT_EQ(sound.GetSampleWidth(), 16);
        EXPECT_EQ(AllSamples(sound), samples);
        // Starts and ends inside a frame, and ranges over both ends: counts are samples.
        for (int start : {-3, 0, 3, 4, 9995}) {
            std::vector<short> out(7, -1);
            ASSERT_EQ(sound.GetSoundData(out.data(), 7, start), 0);
            for (int i = 0; i < 7; ++i) {
                const int at = start + i;
                EXPECT_EQ(out[i], at >= 0 && at < 10000 ? samples[at] : 0) << start << "+" << i;
            }
        }
    }
}

// Opening with loadAll turns a named sound into an in-memory one. It is writable although
// forWriting was not asked for, and the file stays open alongside.
TEST(Sound, LoadAllMovesTheSamplesIntoMemory)
{
    TempDir dir;
    const std::string path = dir.file("s.wav");
    const std::vector<short> samples = Ramp(3000);
    WriteSoundFile(path, samples, 1);
    CSound sound(path.c_str());
    ASSERT_EQ(sound.Open(1), 0);
    EXPECT_EQ(sound.GetMode(), CSound::kInMemory);
    // 3000 samples of two bytes each: loading allocates the exact size and does not round up to a
    // million bytes as appending does.
    EXPECT_EQ(sound.GetMemoryCapacity(), 6000); // exactly the sound
    EXPECT_TRUE(sound.IsFileOpen());
    EXPECT_TRUE(sound.IsWritable());
    SoundSamples block;
    // The range ends on the very last sample and still returns 0, so it is a pointer into memory
    // and not a copy.
    ASSERT_EQ(sound.GetSoundData(&block, 3000, 0), 0);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), block.Data()));
}

TEST(Sound, CopyToMakesAWritableMemoryCopy)
{
    TempDir dir;
    const std::string path = dir.file("s.aiff");
    const std::vector<short> samples = Ramp(2 * 70000, -20000); // more than one block
    WriteSoundFile(path, samples, 2);
    CSound source(path.c_str());
    ASSERT_EQ(source.Open(0), 0);
    // The target starts as a file-backed sound under a name of its own, to show that CopyTo
    // replaces its mode, name, channels and rate. The source is open for reading only, and the
    // copy is writable all the same.
    CSound dest("other.wav");
    ASSERT_EQ(source.CopyTo(&dest), 0);
    EXPECT_EQ(dest.GetMode(), CSound::kInMemory);
    EXPECT_TRUE(dest.IsWritable());
    EXPECT_TRUE(dest.GetFileName().empty());
    EXPECT_EQ(dest.GetChannels(), 2);
    EXPECT_EQ(dest.GetSampleRate(), 22050);
    EXPECT_EQ(AllSamples(dest), samples);
}

// Mixing in a file has to read back what is already stored, add to it and write the sum. After the
// mixes at 0, 2 and 8 the file holds 1000, 2000, 4000, 6000, 3000, 4000, two zeros and the frame
// again, 12 samples in all.
TEST(Sound, FileBackedWritesAndMixesLandInTheFile)
{
    TempDir dir;
    const std::string path = dir.file("mix.wav");
    {
        CSound sound(path.c_str());
        ASSERT_EQ(sound.OpenForWriting(), 0);
        const std::vector<short> frame = {1000, 2000, 3000, 4000};
        ASSERT_EQ(sound.MixSamples(frame.data(), 4, 0), 0);
        ASSERT_EQ(sound.MixSamples(frame.data(), 4, 2), 0);
        ASSERT_EQ(sound.MixSamples(frame.data(), 4, 8), 0);
        const short one = 7;
        // A write replaces where a mix would add: sample 1 goes from 2000 to 7, and the count
        // stays at 12.
        ASSERT_EQ(sound.WriteSamples(&one, 1, 1), 0);
        EXPECT_EQ(sound.GetSampleCount(), 12);
    } // the destructor closes and syncs
    CSound back(path.c_str());
    ASSERT_EQ(back.Open(0), 0);
    EXPECT_EQ(AllSamples(back), (std::vector<short>{1000, 7, 4000, 6000, 3000, 4000, 0, 0, 1000, 2000, 3000, 4000}));
}

// Hops written one after another, with overlapping mixes, gaps and reads between them, give a file
// of every writable format the samples the same steps give in memory.
TEST(Sound, FileBackedHopsMatchTheSameStepsInMemory)
{
    TempDir dir;
    for (const char* name : {"hops.wav", "hops.aiff", "hops.snd"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        CSound memory(nullptr);
        std::vector<short> readInFile, readInMemory;
        {
            CSound file(path.c_str());
            ASSERT_EQ(file.OpenForWriting(), 0);
            // Runs one step on the file and on the memory sound, which serves as the reference. A
            // failed ASSERT leaves just this lambda, so the loop goes on after a failure.
            auto both = [&](auto step) {
                ASSERT_EQ(step(file), 0);
                ASSERT_EQ(step(memory), 0);
            };
            const std::vector<short> hop = Ramp(300, -900);
            for (int k = 0; k < 40; ++k) {
                // Hop 24 covers 7200 to 7499, and its extra mix reaches 7549. Hop 25 starts at
                // 8500, so the positions from 7550 to 8499 must come out as zeros.
                const int at = 300 * k + (k >= 25 ? 1000 : 0); // a gap after hop 24
                both([&](CSound& s) { return s.MixSamples(hop.data(), 300, at); });
                // 150 samples from at + 200 add to the last 100 of the hop just written and extend
                // the sound by 50. Where there is no gap, the next hop is then mixed onto those
                // 50.
                if (k % 7 == 3) // an overlap-add reaching back into the last hop
                    both([&](CSound& s) { return s.MixSamples(hop.data(), 150, at + 200); });
                // The 120 samples lie inside the hop just written. In round 31 the extra mix has
                // run as well, and the read sees 20 samples of its sum, so writes still waiting in
                // a buffer must be visible to reads.
                if (k % 5 == 1) { // a read of the last written samples between two writes
                    std::vector<short> fromFile(120), fromMemory(120);
                    ASSERT_EQ(file.GetSoundData(fromFile.data(), 120, at + 100), 0);
                    ASSERT_EQ(memory.GetSoundData(fromMemory.data(), 120, at + 100), 0);
                    readInFile.insert(readInFile.end(), fromFile.begin(), fromFile.end());
                    readInMemory.insert(readInMemory.end(), fromMemory.begin(), fromMemory.end());
                }
            }
        }
        // Compared apart from the final contents: a read could return stale samples although the
        // finished file is right.
        EXPECT_EQ(readInFile, readInMemory);
        CSound back(path.c_str());
        ASSERT_EQ(back.Open(0), 0);
        EXPECT_EQ(AllSamples(back), AllSamples(memory));
    }
}

// In a file a write must start on a frame and consist of whole frames; with two channels, start
// and count must both be even.
TEST(Sound, FileWritesTakeWholeFramesOf16BitSamples)
{
    TempDir dir;
    const std::string path = dir.file("stereo.wav");
    CSound sound(path.c_str());
    sound.SetChannels(2);
    ASSERT_EQ(sound.OpenForWriting(), 0);
    const std::vector<short> four = {1, 2, 3, 4};
    ASSERT_EQ(sound.AppendSamples(four.data(), 4), 0);
    EXPECT_EQ(sound.WriteSamples(four.data(), 2, 1), kSoundWriteFailed); // inside a frame
    // Three samples are one frame and a half. The whole frame is written before the call reports
    // failure, so the count goes from 4 to 6; a failed append does not mean that nothing was
    // added.
    EXPECT_EQ(sound.AppendSamples(four.data(), 3), kSoundWriteFailed);   // half a frame left over
    EXPECT_EQ(sound.GetSampleCount(), 6);
}

// The sample width is not checked when opening: the file opens for writing and reports itself
// writable, and the append is what fails.
TEST(SoundPeers, AFileOfAnotherWidthIsNotWrittenWith16BitSamples)
{
    REQUIRE_PEER("sox");
    TempDir dir;
    const std::string path = dir.file("s24.wav");
    ASSERT_EQ(runPeer({"sox", "-V1", "-n", "-r", "8000", "-b", "24", path, "synth", "0.01", "sine", "300"}).exitCode,
              0);
    const std::string before = readFileBytes(path);
    {
        CSound sound(path.c_str());
        ASSERT_EQ(sound.Open(0, 1), 0);
        EXPECT_TRUE(sound.IsWritable());
        const short s[] = {1, 2};
        EXPECT_EQ(sound.AppendSamples(s, 2), kSoundWriteFailed);
    }
    // Compared after the sound is gone, so that closing a file opened for writing is covered too.
    EXPECT_EQ(readFileBytes(path), before);
}

// A file that ends early is an error, unlike a range past the sound's own end, which gives zeros.
// The sound keeps the count it found when opening, so it still expects 100000 samples.
TEST(Sound, ShortReadsShowTheMessageAndFail)
{
    TempDir dir;
    const std::string path = dir.file("short.wav");
    const std::vector<short> samples = Ramp(100000);
    WriteSoundFile(path, samples, 1);
    CSound sound(path.c_str());
    ASSERT_EQ(sound.Open(0), 0);
    // 44 bytes of WAV header and 60000 samples of two bytes remain. A read of 1000 from 59500
    // therefore finds 500 samples, the last of them at out[499].
    std::filesystem::resize_file(path, 44 + 2 * 60000); // the file loses samples while open
    // Emptied first, because the sink is shared by the whole process and the comparison below
    // expects exactly one message.
    platform::defaultMessageSink().clear();
    audiotest::ErrorRecorder errors;
    std::vector<short> out(1000, -1);
    EXPECT_EQ(sound.GetSoundData(out.data(), 1000, 59500), kSoundReadFailed);
    EXPECT_EQ(platform::defaultMessageSink().texts(),
              std::vector<std::string>{"GetSoundData: could not read all samples"});
    EXPECT_EQ(out[499], samples[59999]);
    EXPECT_EQ(out[500], -1); // missing samples keep the buffer's contents
    SoundSamples copy;
    EXPECT_EQ(sound.GetSoundData(&copy, 1000, 59500), kSoundReadFailed);
    CSound closed(path.c_str());
    // This sound was never opened; reading fails instead of opening the file on demand.
    EXPECT_EQ(closed.GetSoundData(out.data(), 10, 0), kSoundNoFile);
}

// Neither opening nor closing may rewrite the header, even when the file was opened for writing,
// as long as no sample is written. The modification time is compared as well, since rewriting
// identical bytes would leave the contents equal.
TEST(Sound, OpeningToReadLeavesTheFileUntouched)
{
    TempDir dir;
    for (const char* name : {"r.wav", "r.aiff", "r.snd"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        WriteSoundFile(path, Ramp(4000), 2);
        const std::string before = readFileBytes(path);
        const auto time = std::filesystem::last_write_time(path);
        for (int loadAll : {0, 1}) {
            for (int forWriting : {0, 1}) {
                CSound sound(path.c_str());
                ASSERT_EQ(sound.Open(loadAll, forWriting), 0);
                // Either flag is enough: loadAll because the samples then live in memory,
                // forWriting because the file accepts changes.
                EXPECT_EQ(sound.IsWritable(), loadAll || forWriting);
                AllSamples(sound);
                EXPECT_EQ(sound.CloseFile(), 0);
            }
        }
        {
            CSound sound(path.c_str());
            ASSERT_EQ(sound.Open(0), 0);
            const short s[] = {1, 2};
            // Each refused write must leave no trace either, not even when the destructor closes
            // the file afterwards.
            EXPECT_EQ(sound.AppendSamples(s, 2), kSoundReadOnly);
            EXPECT_EQ(sound.WriteSamples(s, 2, 0), kSoundReadOnly);
            EXPECT_EQ(sound.MixSamples(s, 2, 0), kSoundReadOnly);
        } // dropped with the file still open
        EXPECT_EQ(readFileBytes(path), before);
        EXPECT_EQ(std::filesystem::last_write_time(path), time);
    }
}

// The record holds the samples themselves and not the file's name, so the reading side gets an
// in-memory sound that needs no file. The source must be open while it is written.
TEST(Sound, FileBackedSoundsStoreTheirSamplesInRecords)
{
    TempDir dir;
    const std::string path = dir.file("rec.wav");
    const std::vector<short> samples = Ramp(200);
    WriteSoundFile(path, samples, 1);
    CSound sound(path.c_str());
    ASSERT_EQ(sound.Open(0), 0);
    CSound read(nullptr);
    ASSERT_EQ(testsupport::ReadRecord(testsupport::WriteRecord(sound), read), 0);
    EXPECT_EQ(AllSamples(read), samples);
    EXPECT_EQ(read.GetSampleRate(), 22050);
}

// Against sox: files written here read the same there, and sox's files of every width read here as
// the top 16 bits of each sample.
TEST(SoundPeers, SoxReadsTheSamplesWrittenHere)
{
    REQUIRE_PEER("sox");
    TempDir dir;
    for (const char* name : {"p.wav", "p.aiff", "p.au"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const std::vector<short> samples = Ramp(2 * 3000, -21000);
        WriteSoundFile(path, samples, 2);
        // sox works with 32-bit samples and places a 16-bit value in the upper half, so 1 appears
        // as 65536 and each sample is compared after multiplying by that.
        const std::vector<std::int32_t> peer = audiotest::soxSamples(path);
        ASSERT_EQ(peer.size(), samples.size());
        for (std::size_t i = 0; i < peer.size(); ++i)
            ASSERT_EQ(peer[i], static_cast<std::int32_t>(samples[i]) * 65536) << i;
        const audiotest::PeerInfo info = audiotest::soxInfo(path);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.rate, 22050);
    }
}

// Appends go to the end of the data whatever a read or a write did to the file's position before;
// sox checks every sample of the result, also after the file is opened again.
TEST(SoundPeers, AppendsAfterReadsAndWritesGoToTheEnd)
{
    REQUIRE_PEER("sox");
    TempDir dir;
    for (const char* name : {"a.wav", "a.aiff", "a.au"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const std::vector<short> first = Ramp(2 * 500, -9000), second = Ramp(2 * 300, 100), third = Ramp(2 * 200, 7);
        const std::vector<short> patch = {-1, -2, -3, -4};
        // The expected result is built by hand: 1000 samples of `first` with four replaced at 10,
        // then 600 and 400 more, 2000 in all. The patch overwrites and so does not change the
        // length.
        std::vector<short> expected = first;
        std::copy(patch.begin(), patch.end(), expected.begin() + 10);
        expected.insert(expected.end(), second.begin(), second.end());
        expected.insert(expected.end(), third.begin(), third.end());
        {
            CSound sound(path.c_str());
            sound.SetChannels(2);
            ASSERT_EQ(sound.OpenForWriting(), 0);
            ASSERT_EQ(sound.AppendSamples(first.data(), static_cast<int>(first.size())), 0);
            std::vector<short> some(20);
            // 20 stereo samples are 10 frames. An append that wrote at the current position would
            // overwrite `first` from there on.
            ASSERT_EQ(sound.GetSoundData(some.data(), 20, 0), 0); // the file now stands at frame 10
            ASSERT_EQ(sound.AppendSamples(second.data(), static_cast<int>(second.size())), 0);
            ASSERT_EQ(sound.WriteSamples(patch.data(), 4, 10), 0); // and now at frame 7
            ASSERT_EQ(sound.AppendSamples(third.data(), static_cast<int>(third.size())), 0);
            EXPECT_EQ(sound.GetSampleCount(), static_cast<int>(expected.size()));
            EXPECT_EQ(AllSamples(sound), expected);
            ASSERT_EQ(sound.CloseFile(), 0);
        }
        // Reads the file by its path from a separate process, so the sound has to be closed before
        // each call; otherwise data or header sizes may not have reached the file.
        auto expectSoxReads = [&path](const std::vector<short>& samples) {
            const std::vector<std::int32_t> peer = audiotest::soxSamples(path);
            ASSERT_EQ(peer.size(), samples.size());
            for (std::size_t i = 0; i < peer.size(); ++i)
                ASSERT_EQ(peer[i], samples[i] * 65536) << i;
        };
        expectSoxReads(expected);

        // Opened again: a read first, then an append.
        CSound again(path.c_str());
        ASSERT_EQ(again.Open(/*loadAll=*/0, /*forWriting=*/1), 0);
        std::vector<short> head(6);
        ASSERT_EQ(again.GetSoundData(head.data(), 6, 0), 0);
        // Eight samples are four whole frames. The channel count was not set on this sound and
        // comes from the file.
        ASSERT_EQ(again.AppendSamples(first.data(), 8), 0);
        ASSERT_EQ(again.CloseFile(), 0);
        expected.insert(expected.end(), first.begin(), first.begin() + 8);
        expectSoxReads(expected);
    }
}

// Wider samples lose their low bits without rounding, and 8-bit and u-law ones are expanded first.
// The expected values come from sox's reading of the finished file, so the random noise channel
// may differ from run to run.
TEST(SoundPeers, FilesOfEveryWidthMadeBySoxReadAsTheirTop16Bits)
{
    REQUIRE_PEER("sox");
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"u8.wav", {"-e", "unsigned", "-b", "8"}},
        {"s16.wav", {"-b", "16"}},
        {"s24.wav", {"-b", "24"}},
        {"s32.wav", {"-b", "32"}},
        {"s8.aiff", {"-b", "8"}},
        {"s24.aiff", {"-b", "24"}},
        {"s32.aiff", {"-b", "32"}},
        {"s24.au", {"-b", "24"}},
        {"ulaw.au", {"-e", "u-law"}},
        {"s8.au", {"-b", "8"}},
        {"none.aifc", {"-b", "16", "-e", "signed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // -D turns off dithering. The format options stand between the null input and the output
        // name, because sox applies them to the file that follows.
        std::vector<std::string> argv = {"sox", "-V1", "-D", "-n", "-r", "16000", "-c", "3"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {path, "synth", "0.05", "sine", "440", "sine", "1234", "noise", "vol", "0.9"});
        ASSERT_EQ(runPeer(argv).exitCode, 0);
        const std::vector<std::int32_t> peer = audiotest::soxSamples(path);
        ASSERT_FALSE(peer.empty());
        CSound sound(path.c_str());
        ASSERT_EQ(sound.Open(0), 0);
        ASSERT_EQ(sound.GetSampleCount(), static_cast<int>(peer.size()));
        EXPECT_EQ(sound.GetChannels(), 3);
        std::vector<short> expected;
        // The shift keeps the upper half and rounds down: 0x12345600 gives 0x1234, and -1 stays -1
        // instead of becoming 0.
        for (std::int32_t v : peer)
            expected.push_back(static_cast<short>(v >> 16));
        EXPECT_EQ(AllSamples(sound), expected);
        // A range that starts inside a frame goes through the same conversion.
        std::vector<short> part(10);
        // With three channels, sample 5 is the last channel of frame 1, so the first frame read
        // has two samples to skip.
        ASSERT_EQ(sound.GetSoundData(part.data(), 10, 5), 0);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + 5));
    }
}
