/*
 * Compares the library's AIFF, AIFC, WAVE and NeXT files with exact bytes in both directions.
 * Tests of writing create a file, close the handle and then check the header and samples against
 * hex written out by hand. Tests of reading assemble a file image from chunk helpers, let
 * openBytes store and open it, and check the counts, offsets, markers and samples the handle
 * reports. One test does both, appending to an existing file and checking which header fields
 * changed. Each test has its own temporary directory, and openBytes reuses one file name in it, so
 * a handle is closed before the next image is opened.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "AudioFileTestSupport.h"
#include "smsmodel/audiofile/AudioFile.h"
#include "smsmodel/audiofile/ExtendedFloat.h"
#include "support/TempDir.h"

using namespace audiotest;
using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

// Creates a file of 100 stereo 16-bit frames of testSignal and returns its bytes.
std::string hundredFrames(const TempDir& dir, int format)
{
    // The format number in the name keeps the files of different formats apart in one directory.
    return readFileBytes(writeSignalFile(dir.file("f" + std::to_string(format)), format, 100));
}

// Builds the expected bytes without the library's own writer. The cast to 16 bits keeps a negative
// sample's two's complement pattern within be16's range: -2 becomes FF FE.
std::string bigEndianSamples(const std::vector<std::int16_t>& samples)
{
    std::string out;
    for (std::int16_t s : samples)
        out += be16(static_cast<std::uint16_t>(s));
    return out;
}

// The same for WAVE data, low byte first: -2 becomes FE FF.
std::string littleEndianSamples(const std::vector<std::int16_t>& samples)
{
    std::string out;
    for (std::int16_t s : samples)
        out += le16(static_cast<std::uint16_t>(s));
    return out;
}

// Returns null when the library refuses the bytes. A second call with the same directory
// overwrites the file of the first.
std::unique_ptr<AudioFileHandle> openBytes(const TempDir& dir, const std::string& bytes)
{
    writeFileBytes(dir.path() / "in", bytes);
    return afOpenFile(dir.file("in").c_str(), "rb", nullptr);
}

// The MARK and INST chunks of a new file, 42 and 28 bytes. MARK's size 0x22 is 34: a two-byte
// count and four markers of 8 bytes, each an id, a position and an empty name with its pad. The
// two loops at the end of INST name markers 1 and 2, then 3 and 4.
const std::string kMarkAndInst = "4D41524B 00000022 0004"
                                 "0001 00000000 0000  0002 00000000 0000  0003 00000000 0000  0004 00000000 0000"
                                 "494E5354 00000014 3C 00 00 7F 01 7F 0000  0000 0001 0002  0000 0003 0004";

} // namespace

TEST(SoundFileFormats, NewFilesOfHundredStereoFramesHaveTheirFormatsExactHeaders)
{
    TempDir dir;
    // The size 0x26 is 38: the 18 bytes of a plain COMM, a four-byte compression type, and a name
    // of 14 characters with its count byte, padded from 15 to 16 bytes.
    const std::string aifcComm = "434F4D4D 00000026 0002 00000064 0010 400EAC44000000000000"
                                 "4E4F4E45 0E 6E6F7420636F6D70726573736564 00";
    struct Case {
        int format;
        // Header plus 400 bytes of frames. For AIFF that is 12 + 26 + 70 + 16 = 124 before the
        // frames, so 524 in all, and the FORM size is 524 - 8 = 0x204.
        std::size_t length;
        std::string header; // everything before the frames
        bool bigEndian;
    } cases[] = {
        {kAudioFormatAiff, 524,
         "464F524D 00000204 41494646 434F4D4D 00000012 0002 00000064 0010 400EAC44000000000000" + kMarkAndInst +
             "53534E44 00000198 00000000 00000000",
         true},
        {kAudioFormatAifc, 556,
         "464F524D 00000224 41494643 46564552 00000004 A2805140" + aifcComm + kMarkAndInst +
             "53534E44 00000198 00000000 00000000",
         true},
        {kAudioFormatWave, 444,
         "52494646 B4010000 57415645 666D7420 10000000 0100 0200 44AC0000 10B10200 0400 1000 64617461 90010000", false},
        {kAudioFormatNext, 428, "2E736E64 0000001C 00000190 00000003 0000AC44 00000002 00000000", true},
    };
    for (const Case& c : cases) {
        const std::string bytes = hundredFrames(dir, c.format);
        const std::string header = hex(c.header);
        // Asserted before the comparisons because substr throws when its start lies beyond the end
        // of the string.
        ASSERT_EQ(bytes.size(), c.length) << c.format;
        EXPECT_EQ(bytes.substr(0, header.size()), header) << c.format;
        const std::vector<std::int16_t> samples = testSignal(200);
        EXPECT_EQ(bytes.substr(header.size()), c.bigEndian ? bigEndianSamples(samples) : littleEndianSamples(samples));
    }
}

// The ten bytes hold a sign bit, a 15-bit exponent biased by 16383 and a 64-bit mantissa whose top
// bit is the integer part. For 44100 the exponent is 0x400E - 16383 = 15, and the mantissa starts
// with 0xAC44, which is 44100 itself; halving the value lowers only the exponent.
TEST(SoundFileFormats, ExtendedNumbers)
{
    struct Case {
        double value;
        const char* bytes;
    } cases[] = {
        {44100.0, "400EAC44000000000000"}, {22050.0, "400DAC44000000000000"}, {0.0, "00000000000000000000"},
        {1.0, "3FFF8000000000000000"},     {-8000.5, "C00BFA04000000000000"}, {0.1, "3FFBCCCCCCCCCCCCD000"},
    };
    for (const Case& c : cases) {
        unsigned char bytes[10];
        DoubleToExtended(c.value, bytes);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 10), hex(c.bytes)) << c.value;
        // Exact equality is right even for 0.1: a double's 53 significant bits fit into the 64-bit
        // mantissa, so nothing is rounded on the way.
        EXPECT_EQ(ExtendedToDouble(bytes), c.value);
    }
    // Infinity has two forms here: the reader must accept a mantissa with its top bit set, while
    // the writer produces a mantissa of zero.
    const std::string infinity = hex("7FFF8000000000000000");
    EXPECT_TRUE(std::isinf(ExtendedToDouble(reinterpret_cast<const unsigned char*>(infinity.data()))));
    unsigned char huge[10];
    DoubleToExtended(HUGE_VAL, huge);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(huge), 10), hex("7FFF0000000000000000"));
}

TEST(SoundFileFormats, MarkerNamesAreCountedStringsOfEvenLength)
{
    TempDir dir;
    std::unique_ptr<AudioFileSetup> setup = afNewFileSetup();
    const int ids[] = {1, 2};
    afInitMarkIDs(setup.get(), kAudioTrackId, ids, 2);
    afInitMarkName(setup.get(), kAudioTrackId, 1, "ab");
    afInitMarkName(setup.get(), kAudioTrackId, 2, "abc");
    auto handle = afOpenFile(dir.file("m.aiff").c_str(), "wb+", setup.get());
    const std::int16_t frame[2] = {};
    afWriteFrames(handle.get(), kAudioTrackId, frame, 1);
    afCloseFile(handle);
    const std::string bytes = readFileBytes(dir.file("m.aiff"));
    // MARK follows the 12-byte FORM header and the 26-byte COMM, hence offset 38. "ab" takes a
    // count byte, two characters and a pad, while "abc" fills four bytes without one. The size is
    // 2 + 10 + 10 = 22 = 0x16.
    EXPECT_EQ(bytes.substr(38, 30), hex("4D41524B 00000016 0002 0001 00000000 02616200 0002 00000000 03616263"));

    handle = afOpenFile(dir.file("m.aiff").c_str(), "rb", nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_STREQ(afGetMarkName(handle.get(), kAudioTrackId, 1), "ab");
    EXPECT_STREQ(afGetMarkName(handle.get(), kAudioTrackId, 2), "abc");
    afCloseFile(handle);
}

TEST(SoundFileFormats, AiffReaderTakesMarkersInstrumentAesAndMiscChunks)
{
    TempDir dir;
    // Markers 7 and 8, at positions 1234 and 99. The second name is split after \x02 because a and
    // b are hex digits, and its explicit length of 4 keeps the zero pad byte.
    const std::string mark = be16(2) + be16(7) + be32(1234) +
                             "\x03"
                             "one" +
                             be16(8) + be32(99) +
                             std::string("\x02"
                                         "ab\0",
                                         4);
    // FB and FFF6 are the negative values, detune -5 and gain -10. The loops follow as mode, start
    // marker and end marker: 1, 7, 8 and 2, 9, 10.
    const std::string inst = hex("3E FB 10 70 05 60 FFF6 0001 0007 0008 0002 0009 000A");
    // INST and ANNO stand behind the sound data and NAME ahead of COMM, so the reader has to walk
    // the whole file and may not rely on an order of chunks.
    const std::string bytes = aiffFile(chunk("NAME", "title", true) + chunk("COMM", commBody(1, 2, 16), true) +
                                       chunk("AESD", std::string(24, '\x11'), true) + chunk("MARK", mark, true) +
                                       chunk("SSND", std::string(8, '\0') + "abcd", true) + chunk("INST", inst, true) +
                                       chunk("ANNO", "note", true));
    auto handle = openBytes(dir, bytes);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(afGetFrameCount(handle.get(), kAudioTrackId), 2);
    EXPECT_EQ(afGetMarkPosition(handle.get(), kAudioTrackId, 7), 1234);
    EXPECT_STREQ(afGetMarkName(handle.get(), kAudioTrackId, 8), "ab");
    EXPECT_EQ(afGetInstParamLong(handle.get(), kAudioInstrumentId, kInstBaseNote), 0x3E);
    EXPECT_EQ(afGetInstParamLong(handle.get(), kAudioInstrumentId, kInstDetune), -5);
    EXPECT_EQ(afGetInstParamLong(handle.get(), kAudioInstrumentId, kInstGain), -10);
    EXPECT_EQ(afGetLoopMode(handle.get(), kAudioInstrumentId, 1), 1);
    // Loop ends are marker ids, not positions: 8 is the id of the marker at frame 99. Id 9 below
    // is returned although MARK has no such marker.
    EXPECT_EQ(afGetLoopEnd(handle.get(), kAudioInstrumentId, 1), 8);
    EXPECT_EQ(afGetLoopStart(handle.get(), kAudioInstrumentId, 2), 9);
    EXPECT_EQ(handle->aesFlag, 1);
    EXPECT_EQ(handle->aesData[23], 0x11);
    ASSERT_EQ(handle->miscChunks.size(), 2u);
    EXPECT_EQ(handle->miscChunks[0].type, kMiscName);
    EXPECT_EQ(handle->miscChunks[0].size, 5);
    // The offset points at the chunk's body, after the 12-byte FORM header and the chunk's own 8
    // bytes; the size above leaves out the pad byte.
    EXPECT_EQ(handle->miscChunks[0].offset, 20);
    EXPECT_EQ(handle->miscChunks[1].type, kMiscAnnotation);
    EXPECT_EQ(handle->miscChunks[1].index, 2);
    afCloseFile(handle);
}

TEST(SoundFileFormats, OddChunksArePaddedAndTheSoundDataOffsetIsHonoured)
{
    TempDir dir;
    // A chunk of size 5, its pad byte, then COMM 14 bytes after its start.
    const std::string odd = chunk("ABCD", "12345", true);
    ASSERT_EQ(odd.size(), 14u);
    // SSND of size 416 with offset 8: 400 bytes of data 24 bytes after the chunk's start.
    const std::string data = bigEndianSamples(testSignal(200));
    const std::string ssnd = chunk("SSND", be32(8) + be32(0) + "skipped!" + data, true);
    auto handle = openBytes(dir, aiffFile(odd + chunk("COMM", commBody(2, 100, 16), true) + ssnd));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(afGetTrackBytes(handle.get(), kAudioTrackId), 400);
    // The last term is SSND's 8-byte chunk header, its offset and block size fields, and the 8
    // bytes of "skipped!" that the offset of 8 tells the reader to pass over. The data starts at
    // 76.
    EXPECT_EQ(afGetDataOffset(handle.get(), kAudioTrackId), 12 + 14 + 26 + 24);
    std::vector<std::int16_t> samples(200);
    EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, samples.data(), 100), 100);
    EXPECT_EQ(samples, testSignal(200));
    afCloseFile(handle);
}

// Encodings 1 and 2 store one byte per sample, so 1000 bytes are 1000 mono or 500 stereo frames.
// The sample format describes the decoded samples, which is why it reports 16 bits.
TEST(SoundFileFormats, NextFrameCountsFollowTheEncoding)
{
    TempDir dir;
    auto handle = openBytes(dir, nextFile(1, 1, 1000, std::string(1000, '\x55')));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(afGetFrameCount(handle.get(), kAudioTrackId), 1000);
    int format = 0, width = 0;
    afGetSampleFormat(handle.get(), kAudioTrackId, &format, &width);
    EXPECT_EQ(format, kSampleTwosComplement);
    EXPECT_EQ(width, 16);
    afCloseFile(handle);
    handle = openBytes(dir, nextFile(2, 2, 1000, std::string(1000, '\x55')));
    EXPECT_EQ(afGetFrameCount(handle.get(), kAudioTrackId), 500);
    afCloseFile(handle);
}

// Samples are signed in memory and shifted by 128 in the file: -128, 0 and 127 become 00, 80 and
// FF. The second half reads the same bytes back; the format is reported as unsigned, yet the
// frames arrive signed.
TEST(SoundFileFormats, EightBitWaveSamplesAreUnsignedInTheFile)
{
    TempDir dir;
    const std::string path = dir.file("u8.wav");
    auto handle = createFile(path, kAudioFormatWave, 1, 8);
    const signed char samples[] = {-128, 0, 127};
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, samples, 3), 3);
    afCloseFile(handle);
    EXPECT_EQ(readFileBytes(path).substr(44), hex("0080FF"));

    handle = openBytes(dir, waveFile(chunk("fmt ", fmtBody(1, 8000, 8), false) + chunk("data", hex("0080FF"), false)));
    int format = 0;
    afGetSampleFormat(handle.get(), kAudioTrackId, &format, nullptr);
    EXPECT_EQ(format, kSampleUnsigned);
    signed char back[3];
    EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, back, 3), 3);
    EXPECT_EQ(back[0], -128);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 127);
    afCloseFile(handle);
}

// A 24-bit sample takes three bytes in the file and an int32 in memory. FFFFFF has to come back as
// -1, not 16777215; -8388608 is the lowest 24-bit value. The frames start at 124, since the header
// is as long for mono as for stereo.
TEST(SoundFileFormats, TwentyFourBitSamplesAreSignExtended)
{
    TempDir dir;
    const std::string path = dir.file("a.aiff");
    auto handle = createFile(path, kAudioFormatAiff, 1, 24);
    const std::int32_t samples[] = {-1, 0x123456, -8388608};
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, samples, 3), 3);
    afCloseFile(handle);
    EXPECT_EQ(readFileBytes(path).substr(124), hex("FFFFFF 123456 800000"));

    handle = afOpenFile(path.c_str(), "rb", nullptr);
    std::int32_t back[3];
    EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, back, 3), 3);
    EXPECT_EQ(back[0], -1);
    EXPECT_EQ(back[1], 0x123456);
    EXPECT_EQ(back[2], -8388608);
    afCloseFile(handle);
}

// Such files open, but a read moves no frames: encoding 6 reports error 22, and encoding 7 returns
// 0 without an error. Clearing the recorder in between keeps the first error out of the second
// check.
TEST(SoundFileFormats, FloatAndDoubleSamplesDoNotMove)
{
    TempDir dir;
    ErrorRecorder errors;
    auto handle = openBytes(dir, nextFile(6, 1, 8, std::string(8, '\0')));
    ASSERT_NE(handle, nullptr);
    float floats[2];
    EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, floats, 2), 0);
    EXPECT_EQ(errors.codes(), std::vector<long>{22});
    afCloseFile(handle);
    errors.clear();
    handle = openBytes(dir, nextFile(7, 1, 16, std::string(16, '\0')));
    ASSERT_NE(handle, nullptr);
    double doubles[2];
    EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, doubles, 2), 0);
    EXPECT_TRUE(errors.codes().empty());
    afCloseFile(handle);
}

TEST(SoundFileFormats, AifcCompressionTypes)
{
    TempDir dir;
    auto aifc = [](const char* type, const std::string& data) {
        // Appending a C string stops at its first zero byte, so the body is 18 + 4 + 5 = 27 bytes
        // and chunk() supplies the pad.
        const std::string comm = commBody(1, 2, 16) + type + "\x04name\x00";
        return aiffFile(chunk("COMM", comm, true) + chunk("SSND", std::string(8, '\0') + data, true), "AIFC");
    };
    for (const char* type : {"NONE", "twos"}) {
        auto handle = openBytes(dir, aifc(type, hex("0102 0304")));
        std::int16_t samples[2];
        EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, samples, 2), 2);
        EXPECT_EQ(samples[0], 0x0102) << type;
        afCloseFile(handle);
    }
    // "sowt" data is little-endian, so the bytes 01 02 that gave 0x0102 above give 0x0201 here.
    auto handle = openBytes(dir, aifc("sowt", hex("0102 0304")));
    std::int16_t samples[2];
    EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, samples, 2), 2);
    EXPECT_EQ(samples[0], 0x0201);
    afCloseFile(handle);
    ErrorRecorder errors;
    EXPECT_EQ(openBytes(dir, aifc("ulaw", hex("0102"))), nullptr);
    EXPECT_EQ(errors.codes(), std::vector<long>{55});
}

TEST(SoundFileFormats, SyncOfAnAiffFileOpenedForUpdatePatchesItsOwnLayout)
{
    TempDir dir;
    // COMM after a comment chunk, as other programs write it.
    const std::string data = bigEndianSamples(testSignal(4));
    const std::string bytes = aiffFile(chunk("COMT", "comment", true) + chunk("COMM", commBody(1, 4, 16), true) +
                                       chunk("SSND", std::string(8, '\0') + data, true));
    writeFileBytes(dir.path() / "u.aiff", bytes);
    auto handle = afOpenFile(dir.file("u.aiff").c_str(), "rb+", nullptr);
    ASSERT_NE(handle, nullptr);
    const std::vector<std::int16_t> more = testSignal(10);
    // Frame 4 is the end of the sound, so the six frames are appended: 12 bytes, and 10 frames in
    // all.
    afSeekFrame(handle.get(), kAudioTrackId, 4);
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, more.data(), 6), 6);
    EXPECT_EQ(afCloseFile(handle), 0);
    const std::string after = readFileBytes(dir.file("u.aiff"));
    ASSERT_EQ(after.size(), bytes.size() + 12);
    // COMM lies behind the 12-byte FORM header and the 16 bytes of COMT (8 + 7 and a pad). A
    // header rewritten at the places of a new file would damage the comment, so only the FORM size
    // may differ before this offset.
    const std::size_t comm = 12 + 16;
    EXPECT_EQ(after.substr(0, comm),
              hex("464F524D") + be32(static_cast<std::uint32_t>(after.size() - 8)) + bytes.substr(8, comm - 8));
    EXPECT_EQ(after.substr(comm, 14), "COMM" + be32(18) + be16(1) + be32(10));
    // SSND follows the 26-byte COMM; its size covers the two fields of 8 bytes and 10 frames of 2
    // bytes.
    EXPECT_EQ(after.substr(comm + 26, 8), "SSND" + be32(8 + 20));
}
