/*
 * Drives the audio file library through its public calls and checks return values, recorded error
 * codes and the bytes left on disk. Tests usually make their files in a TempDir, through
 * createFile or makeWave, and reopen them when reading or updating is the point. An ErrorRecorder
 * replaces the library's error handler for as long as it lives, so where it is declared, or last
 * cleared, decides which codes a check sees; the codes are compared in the order reported. A
 * successful afCloseFile empties the caller's handle, so later checks read the file itself. WAVE
 * offsets assume a 44-byte header and, for stereo 16-bit sound, 4 bytes a frame.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "AudioFileTestSupport.h"
#include "smsmodel/audiofile/AudioFile.h"
#include "support/TempDir.h"

using audiotest::createFile;
using audiotest::ErrorRecorder;
using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

// Asks the C stream for its byte offset, bypassing afTellFrame, so a test can tell the library's
// frame position from where the stream really stands.
std::int64_t streamPosition(AudioFileHandle* handle)
{
    return ftello(handle->stream.get());
}

// A stereo 16-bit WAVE file with `frames` frames of testSignal.
std::string makeWave(const TempDir& dir, const std::string& name, int frames)
{
    return audiotest::writeSignalFile(dir.file(name), kAudioFormatWave, frames);
}

} // namespace

// Relies on the default handler being installed, so no ErrorRecorder may be alive here. The full
// text is compared, prefix, code and newline included.
TEST(AudioFile, DefaultHandlerWritesTheErrorLineToStandardError)
{
    TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_EQ(afOpenFile(dir.file("missing.wav").c_str(), "rb", nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio File Library: error 3: Unix open failed\n");
}

// afSetErrorHandler returns the handler it replaces. The null returned by the second call
// therefore shows that null really was installed, and passing original back keeps the later tests
// from running silenced.
TEST(AudioFile, NullHandlerSilencesTheLibraryUntilTheDefaultIsBack)
{
    TempDir dir;
    const AudioErrorHandler original = afSetErrorHandler(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(afOpenFile(dir.file("missing.wav").c_str(), "rb", nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(afSetErrorHandler(original), nullptr);
    // Reading the captured text ended the first capture, so the second message needs a new one.
    testing::internal::CaptureStderr();
    afGetChannels(nullptr, kAudioTrackId);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio File Library: error 1: tried to use invalid filehandle\n");
}

// An unrecognised file gives null without a report, unlike a missing file, which gives null and
// error 3. A caller can't rely on the handler alone to learn that an open failed.
TEST(AudioFile, FilesThatAreNoSoundFilesOpenAsNullWithoutAnError)
{
    TempDir dir;
    ErrorRecorder errors;
    // Covers twelve zero bytes, a header cut short, an empty file, and a RIFX tag in place of
    // RIFF. The explicit 12 is needed for the last: built from the bare literal, the string would
    // stop at its first zero byte after four characters.
    for (const std::string& bytes :
         {std::string(12, '\0'), std::string("RIF"), std::string(), std::string("RIFX\0\0\0\0WAVE", 12)}) {
        writeFileBytes(dir.path() / "x.wav", bytes);
        EXPECT_EQ(afOpenFile(dir.file("x.wav").c_str(), "rb", nullptr), nullptr);
    }
    EXPECT_TRUE(errors.codes().empty());
}

TEST(AudioFile, NewFilesClosedWithoutWritesHoldOnlyWhatTheirFormatWritesAtOnce)
{
    TempDir dir;
    // Bytes expected on disk after an open and a close with no frames between. WAVE leaves an
    // empty file because its header waits for a write, while the other formats leave a complete
    // header.
    struct Case {
        int format;
        std::size_t length;
    } cases[] = {{kAudioFormatWave, 0}, {kAudioFormatNext, 24}, {kAudioFormatAiff, 108}, {kAudioFormatAifc, 140}};
    for (const Case& c : cases) {
        const std::string path = dir.file("empty" + std::to_string(c.format));
        auto handle = createFile(path, c.format, 2, 16);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(afCloseFile(handle), 0);
        EXPECT_EQ(handle, nullptr);
        const std::string bytes = readFileBytes(path);
        EXPECT_EQ(bytes.size(), c.length) << c.format;
        if (c.format == kAudioFormatNext) { // data offset 0 and data size 0
            EXPECT_EQ(bytes.substr(4, 8), std::string(8, '\0'));
        }
        if (c.format == kAudioFormatAiff) { // FORM size 0, no sound-data chunk
            EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
        }
    }
}

// Frames 10 to 29 lie inside the first 100, so the count stays and the position becomes 10 + 20 =
// 30. Seeking to 150 leaves a gap of 50 frames that counts as sound once something is written
// after it: 150 + 10 = 160 frames, or 44 + 160 * 4 = 684 bytes.
TEST(AudioFile, WritingOverEarlierFramesKeepsTheCountAndAppendingRaisesIt)
{
    TempDir dir;
    auto handle = createFile(dir.file("a.wav"), kAudioFormatWave, 2, 16);
    const std::vector<std::int16_t> samples = audiotest::testSignal(400);
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, samples.data(), 100), 100);
    EXPECT_EQ(afSeekFrame(handle.get(), kAudioTrackId, 10), 10);
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, samples.data(), 20), 20);
    EXPECT_EQ(afGetFrameCount(handle.get(), kAudioTrackId), 100);
    EXPECT_EQ(afTellFrame(handle.get(), kAudioTrackId), 30);
    EXPECT_EQ(afSeekFrame(handle.get(), kAudioTrackId, 150), 150);
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, samples.data(), 10), 10);
    EXPECT_EQ(afGetFrameCount(handle.get(), kAudioTrackId), 160);
    EXPECT_EQ(afCloseFile(handle), 0);
    EXPECT_EQ(readFileBytes(dir.file("a.wav")).size(), 44u + 160 * 4);
}

// From frame 40 of 50 a request for 100 delivers 10 frames and reports error 5, yet the position
// becomes 40 + 100 = 140. Code that reads on after a short read has to seek first.
TEST(AudioFile, AReadPastTheEndReturnsTheFramesThereAndStillAdvancesByTheFullCount)
{
    TempDir dir;
    const std::string path = makeWave(dir, "a.wav", 50);
    ErrorRecorder errors;
    auto handle = afOpenFile(path.c_str(), "rb", nullptr);
    ASSERT_NE(handle, nullptr);
    std::vector<std::int16_t> buffer(2 * 100);
    afSeekFrame(handle.get(), kAudioTrackId, 40);
    EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, buffer.data(), 100), 10);
    EXPECT_EQ(errors.codes(), std::vector<long>{5});
    EXPECT_EQ(afTellFrame(handle.get(), kAudioTrackId), 140);
    const std::vector<std::int16_t> expected = audiotest::testSignal(100);
    // The 10 stereo frames are 20 samples, and frame 40 starts at sample 40 * 2 = 80.
    // testSignal(100) gives the very samples makeWave wrote for 50 frames.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 20, expected.begin() + 80));
    EXPECT_EQ(afCloseFile(handle), 0);
}

TEST(AudioFile, SeekingToMinusOneReportsTheCurrentFrameWithoutMovingAndOtherNegativeFramesAreRefused)
{
    TempDir dir;
    auto handle = afOpenFile(makeWave(dir, "a.wav", 50).c_str(), "rb", nullptr);
    EXPECT_EQ(afSeekFrame(handle.get(), kAudioTrackId, 7), 7);
    const std::int64_t position = streamPosition(handle.get());
    EXPECT_EQ(position, 44 + 7 * 4);
    // Moves the stream behind the library's back. If seeking to -1 touched the stream, it would no
    // longer stand at byte 3 afterwards; the answer 7 must come from the handle's own record.
    std::fseek(handle->stream.get(), 3, SEEK_SET);
    EXPECT_EQ(afSeekFrame(handle.get(), kAudioTrackId, -1), 7);
    EXPECT_EQ(streamPosition(handle.get()), 3);
    ErrorRecorder errors;
    EXPECT_EQ(afSeekFrame(handle.get(), kAudioTrackId, -5), -1);
    EXPECT_EQ(errors.codes(), std::vector<long>{63});
    EXPECT_EQ(afTellFrame(handle.get(), kAudioTrackId), 7);
    afCloseFile(handle);
}

// The last argument of afGetFrameSize chooses between packed and expanded samples. They differ
// here only at 24 bits, where a sample takes 3 bytes packed and 4 expanded: 2 * 3 = 6 against 2 *
// 4 = 8 for stereo. Twelve-bit samples fill 2 whole bytes either way.
TEST(AudioFile, FrameSizeInTheCallersBuffer)
{
    TempDir dir;
    struct Case {
        int width, channels;
        float packed, expanded;
    } cases[] = {{8, 1, 1, 1}, {12, 2, 4, 4}, {16, 2, 4, 4}, {24, 2, 6, 8}, {32, 3, 12, 12}};
    for (const Case& c : cases) {
        auto handle = createFile(dir.file("f.aiff"), kAudioFormatAiff, c.channels, c.width);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(afGetFrameSize(handle.get(), kAudioTrackId, 0), c.packed) << c.width;
        EXPECT_EQ(afGetFrameSize(handle.get(), kAudioTrackId, 1), c.expanded) << c.width;
        afCloseFile(handle);
    }
}

TEST(AudioFile, VirtualByteOrderIsCheckedAndDecidesTheBufferOrder)
{
    TempDir dir;
    const std::string path = dir.file("a.aiff");
    auto handle = createFile(path, kAudioFormatAiff, 1, 16);
    // Both values have two different bytes, so a missing or doubled swap shows. 0x0102 is stored
    // big-endian as 01 02, and -2, which is 0xFFFE, as FF FE.
    const std::int16_t samples[] = {0x0102, -2};
    afWriteFrames(handle.get(), kAudioTrackId, samples, 2);
    afCloseFile(handle);

    handle = afOpenFile(path.c_str(), "rb", nullptr);
    // The virtual order describes the caller's buffer and the plain one the file. A reopened AIFF
    // file starts with a little-endian buffer over big-endian data, so the first read has to swap.
    EXPECT_EQ(afGetVirtualByteOrder(handle.get(), kAudioTrackId), kByteOrderLittle);
    EXPECT_EQ(afGetByteOrder(handle.get(), kAudioTrackId), kByteOrderBig);
    unsigned char bytes[4];
    afReadFrames(handle.get(), kAudioTrackId, bytes, 2);
    EXPECT_EQ(std::memcmp(bytes, "\x02\x01\xFE\xFF", 4), 0);

    ErrorRecorder errors;
    // The refusals are an unknown track, an order that is neither big nor little, and a null
    // handle, in the order of the codes 24, 53 and 1. The handle keeps its earlier order until the
    // valid call below.
    EXPECT_EQ(afSetVirtualByteOrder(handle.get(), 1000, kByteOrderLittle), -1);
    EXPECT_EQ(afSetVirtualByteOrder(handle.get(), kAudioTrackId, 503), -1);
    EXPECT_EQ(afSetVirtualByteOrder(nullptr, kAudioTrackId, kByteOrderBig), -1);
    EXPECT_EQ(errors.codes(), (std::vector<long>{24, 53, 1}));
    EXPECT_EQ(afSetVirtualByteOrder(handle.get(), kAudioTrackId, kByteOrderBig), 0);
    // Goes back to frame 0 so that the second read delivers the same two frames and differs only
    // by the new buffer order.
    afSeekFrame(handle.get(), kAudioTrackId, 0);
    afReadFrames(handle.get(), kAudioTrackId, bytes, 2);
    EXPECT_EQ(std::memcmp(bytes, "\x01\x02\xFF\xFE", 4), 0);
    afCloseFile(handle);
}

TEST(AudioFile, WaveSamplesReachTheBufferAsStored)
{
    TempDir dir;
    const std::string path = makeWave(dir, "a.wav", 10);
    auto handle = afOpenFile(path.c_str(), "rb", nullptr);
    unsigned char bytes[40];
    EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, bytes, 10), 10);
    // Compares the buffer with the raw file from byte 44 on, so a swap between disk and buffer
    // would show; 10 frames of 4 bytes make the 40.
    EXPECT_EQ(std::memcmp(bytes, readFileBytes(path).data() + 44, 40), 0);
    afCloseFile(handle);
}

TEST(AudioFile, InstrumentParametersAreRangeChecked)
{
    TempDir dir;
    auto handle = createFile(dir.file("a.aiff"), kAudioFormatAiff, 1, 16);
    ErrorRecorder errors;
    // A note above the range, a velocity below it and an unknown parameter share code 52; an
    // unknown instrument has its own, 28. The reads that follow show that the refused values left
    // the defaults 60 and 1 in place.
    afSetInstParamLong(handle.get(), kAudioInstrumentId, kInstBaseNote, 128);
    afSetInstParamLong(handle.get(), kAudioInstrumentId, kInstLowVelocity, 0);
    afSetInstParamLong(handle.get(), kAudioInstrumentId, 310, 1);
    afSetInstParamLong(handle.get(), 2002, kInstBaseNote, 1);
    EXPECT_EQ(errors.codes(), (std::vector<long>{52, 52, 52, 28}));
    EXPECT_EQ(afGetInstParamLong(handle.get(), kAudioInstrumentId, kInstBaseNote), 60);
    EXPECT_EQ(afGetInstParamLong(handle.get(), kAudioInstrumentId, kInstLowVelocity), 1);
    // Negative detune and gain are legal values and must come back with their sign. The sustain
    // loop number is stored as given: 7 is accepted here.
    afSetInstParamLong(handle.get(), kAudioInstrumentId, kInstDetune, -5);
    afSetInstParamLong(handle.get(), kAudioInstrumentId, kInstGain, -300);
    afSetInstParamLong(handle.get(), kAudioInstrumentId, kInstSustainLoop, 7);
    EXPECT_EQ(afGetInstParamLong(handle.get(), kAudioInstrumentId, kInstDetune), -5);
    EXPECT_EQ(afGetInstParamLong(handle.get(), kAudioInstrumentId, kInstGain), -300);
    EXPECT_EQ(afGetInstParamLong(handle.get(), kAudioInstrumentId, kInstSustainLoop), 7);
    // A read that fails gives 0, which is also a possible value for some parameters, so the result
    // alone doesn't tell the two apart.
    EXPECT_EQ(afGetInstParamLong(handle.get(), 2002, kInstBaseNote), 0);
    int ids[1] = {};
    // With a null array the call just counts, which lets a caller size the array before asking for
    // the ids.
    EXPECT_EQ(afGetInstIDs(handle.get(), nullptr), 1);
    EXPECT_EQ(afGetInstIDs(handle.get(), ids), 1);
    EXPECT_EQ(ids[0], kAudioInstrumentId);
    afCloseFile(handle);
}

// One list carries good and bad items together. A bad item is passed over and the rest still
// applied, and the return value is 3 in spite of it, so failures show in the error codes and not
// in the count.
TEST(AudioFile, InstrumentParametersMoveInBulkThroughParameterValueLists)
{
    TempDir dir;
    auto handle = createFile(dir.file("a.aiff"), kAudioFormatAiff, 1, 16);
    EXPECT_EQ(AUpvnew(0), nullptr);
    std::unique_ptr<ParamValueList> list = AUpvnew(3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(AUpvgetmaxitems(list.get()), 3);
    int note = 64, wrong = 1;
    double real = 2.5;
    AUpvsetparam(list.get(), 0, kInstBaseNote);
    AUpvsetval(list.get(), 0, &note);
    // Parameter 400 doesn't exist and accounts for the single error 52.
    AUpvsetparam(list.get(), 1, 400);
    AUpvsetval(list.get(), 1, &wrong);
    AUpvsetparam(list.get(), 2, kInstHighNote);
    // Value type 2 marks the item as a double. The note is an integer parameter, so the 2.5 isn't
    // taken: the high note stays at 127, and no error is reported for it.
    AUpvsetvaltype(list.get(), 2, 2);
    AUpvsetval(list.get(), 2, &real);
    ErrorRecorder errors;
    EXPECT_EQ(afSetInstParams(handle.get(), kAudioInstrumentId, list.get(), 3), 3);
    EXPECT_EQ(errors.codes(), std::vector<long>{52});
    EXPECT_EQ(afGetInstParamLong(handle.get(), kAudioInstrumentId, kInstBaseNote), 64);
    EXPECT_EQ(afGetInstParamLong(handle.get(), kAudioInstrumentId, kInstHighNote), 127);

    // Replaces the unknown parameter so that all three items can be read back through the same
    // list. Reading also resets the item's type: item 2 went in as a double, type 2, and comes out
    // as an integer, type 1.
    AUpvsetparam(list.get(), 1, kInstGain);
    EXPECT_EQ(afGetInstParams(handle.get(), kAudioInstrumentId, list.get(), 3), 3);
    int type = 0, value = 0;
    AUpvgetvaltype(list.get(), 2, &type);
    AUpvgetval(list.get(), 2, &value);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(value, 127);
    AUpvgetval(list.get(), 0, &value);
    EXPECT_EQ(value, 64);
    // The list is handed over by move, so it must not be used after this call.
    EXPECT_EQ(AUpvfree(std::move(list)), 0);
    afCloseFile(handle);
}

TEST(AudioFile, MarkersAndLoopsOfAnOpenHandle)
{
    TempDir dir;
    // A new setup already holds markers 1 to 4 and loops 1 and 2. That is why naming marker 9
    // gives error 31 while naming marker 3 works and carries over to the opened handle.
    std::unique_ptr<AudioFileSetup> setup = afNewFileSetup();
    ErrorRecorder errors;
    afInitMarkName(setup.get(), kAudioTrackId, 9, "x");
    EXPECT_EQ(errors.codes(), std::vector<long>{31});
    afInitMarkName(setup.get(), kAudioTrackId, 3, "three");
    auto handle = afOpenFile(dir.file("a.aiff").c_str(), "wb+", setup.get());
    // Sized for the four markers, and reused below for the two loops.
    int ids[4];
    EXPECT_EQ(afGetMarkIDs(handle.get(), kAudioTrackId, nullptr), 4);
    EXPECT_EQ(afGetMarkIDs(handle.get(), kAudioTrackId, ids), 4);
    EXPECT_EQ(ids[3], 4);
    EXPECT_STREQ(afGetMarkName(handle.get(), kAudioTrackId, 3), "three");

    EXPECT_EQ(afGetLoopIDs(handle.get(), kAudioInstrumentId, ids), 2);
    EXPECT_EQ(ids[1], 2);
    // A loop holds marker ids rather than frames, so setting its end frame moves the marker
    // itself, and another loop using that marker would move with it.
    EXPECT_EQ(afSetLoopEndFrame(handle.get(), kAudioInstrumentId, 2, 500), 0); // loop 2 ends at marker 4
    EXPECT_EQ(afGetMarkPosition(handle.get(), kAudioTrackId, 4), 500);
    EXPECT_EQ(afGetLoopEndFrame(handle.get(), kAudioInstrumentId, 2), 500);
    // Points loop 1 at marker 0, which doesn't exist. The id is stored all the same, and the
    // trouble surfaces when a frame is set through it on the next line.
    afSetLoopStart(handle.get(), kAudioInstrumentId, 1, 0);
    EXPECT_EQ(afSetLoopStartFrame(handle.get(), kAudioInstrumentId, 1, 5), -1);
    EXPECT_EQ(afSetLoopCount(handle.get(), kAudioInstrumentId, 1, 3), 0);
    EXPECT_EQ(afGetLoopCount(handle.get(), kAudioInstrumentId, 1), 3);
    EXPECT_EQ(afGetLoopTrack(handle.get(), kAudioInstrumentId, 1), kAudioTrackId);

    // Drops the codes gathered so far. For the missing loop 9, reading the count or start and
    // setting the end fail silently, while the mode, setting the count and the start frame report
    // 21 each. The missing marker 9 then reports 31 twice.
    errors.clear();
    EXPECT_EQ(afGetLoopCount(handle.get(), kAudioInstrumentId, 9), -1);
    EXPECT_EQ(afGetLoopStart(handle.get(), kAudioInstrumentId, 9), -1);
    afSetLoopEnd(handle.get(), kAudioInstrumentId, 9, 1);
    EXPECT_TRUE(errors.codes().empty());
    EXPECT_EQ(afGetLoopMode(handle.get(), kAudioInstrumentId, 9), -1);
    EXPECT_EQ(afSetLoopCount(handle.get(), kAudioInstrumentId, 9, 1), -1);
    EXPECT_EQ(afGetLoopStartFrame(handle.get(), kAudioInstrumentId, 9), -1);
    EXPECT_EQ(afGetMarkPosition(handle.get(), kAudioTrackId, 9), -1);
    EXPECT_EQ(afGetMarkName(handle.get(), kAudioTrackId, 9), nullptr);
    EXPECT_EQ(errors.codes(), (std::vector<long>{21, 21, 21, 31, 31}));
    afCloseFile(handle);
}

// Opening with w+ through stdio would empty an existing file, so the unchanged bytes show that the
// mode is refused before the file is touched.
TEST(AudioFile, OnlyReadingModesOpenExistingFiles)
{
    TempDir dir;
    const std::string path = makeWave(dir, "a.wav", 10);
    const std::string before = readFileBytes(path);
    ErrorRecorder errors;
    for (const char* mode : {"w+", "a", "ab+", "x"})
        EXPECT_EQ(afOpenFile(path.c_str(), mode, nullptr), nullptr) << mode;
    EXPECT_EQ(errors.codes(), (std::vector<long>{10, 10, 10, 10}));
    EXPECT_EQ(readFileBytes(path), before);
}

TEST(AudioFile, SetupsTheLibraryCannotWriteAreRefusedBeforeAnyFileIsMade)
{
    TempDir dir;
    // Each row spoils a single value of an otherwise writable setup. The codes tell the cause
    // apart: 13 for the format, 15 for the channels, 17 for an impossible width, 14 for the rate,
    // and 22 for a sample format or width this container can't hold. Twelve bits, refused here for
    // NeXT, are accepted for AIFF in the frame size test.
    struct Case {
        int format, channels, sampleFormat, width;
        double rate;
        long error;
    } cases[] = {
        {kAudioFormatRaw, 1, kSampleTwosComplement, 16, 44100, 13},
        {7, 1, kSampleTwosComplement, 16, 44100, 13},
        {kAudioFormatWave, 0, kSampleTwosComplement, 16, 44100, 15},
        {kAudioFormatAiff, 1, kSampleTwosComplement, 0, 44100, 17},
        {kAudioFormatWave, 1, kSampleTwosComplement, 48, 44100, 17},
        {kAudioFormatNext, 1, kSampleTwosComplement, 16, 0, 14},
        {kAudioFormatNext, 1, kSampleTwosComplement, 16, 1e12, 14},
        {kAudioFormatNext, 1, kSampleUnsigned, 16, 44100, 22},
        {kAudioFormatNext, 1, kSampleTwosComplement, 12, 44100, 22},
    };
    for (const Case& c : cases) {
        std::unique_ptr<AudioFileSetup> setup = afNewFileSetup();
        afInitFileFormat(setup.get(), c.format);
        afInitChannels(setup.get(), kAudioTrackId, c.channels);
        afInitSampleFormat(setup.get(), kAudioTrackId, c.sampleFormat, c.width);
        afInitRate(setup.get(), kAudioTrackId, c.rate);
        // Made after the setup calls and anew for each case, so the list holds just what
        // afOpenFile reports.
        ErrorRecorder errors;
        EXPECT_EQ(afOpenFile(dir.file("new").c_str(), "wb+", setup.get()), nullptr);
        EXPECT_EQ(errors.codes(), std::vector<long>{c.error});
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
    }
}

TEST(AudioFile, WritesToAHandleOpenedReadOnlyFailAndLeaveTheFileAsItWas)
{
    TempDir dir;
    const std::string path = makeWave(dir, "a.wav", 10);
    const std::string before = readFileBytes(path);
    auto handle = afOpenFile(path.c_str(), "rb", nullptr);
    ErrorRecorder errors;
    const std::vector<std::int16_t> samples(40, 7);
    // A refused write returns 0 frames, not -1, and leaves the position at 0, whereas a short read
    // advances by the full request.
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, samples.data(), 20), 0);
    EXPECT_EQ(errors.codes(), std::vector<long>{6});
    EXPECT_EQ(afGetFrameCount(handle.get(), kAudioTrackId), 10);
    EXPECT_EQ(afTellFrame(handle.get(), kAudioTrackId), 0);
    EXPECT_EQ(afCloseFile(handle), 0);
    EXPECT_EQ(readFileBytes(path), before);
}

TEST(AudioFile, AHandleOpenedForUpdateIsSyncedOnlyAfterItWrote)
{
    TempDir dir;
    const std::string path = makeWave(dir, "a.wav", 10);
    // A streamed file's header, whose sizes a sync would rewrite.
    std::string bytes = readFileBytes(path);
    // Overwrites the RIFF size at byte 4 and the data size at byte 40 with all ones. The library
    // still finds 10 frames, so it goes by the real file length. If a sync or close rewrote the
    // header without a prior write, the true sizes would replace these bytes.
    bytes.replace(4, 4, std::string(4, '\xFF'));
    bytes.replace(40, 4, std::string(4, '\xFF'));
    writeFileBytes(path, bytes);
    auto handle = afOpenFile(path.c_str(), "rb+", nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(afGetFrameCount(handle.get(), kAudioTrackId), 10);
    std::vector<std::int16_t> buffer(20);
    EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, buffer.data(), 10), 10);
    EXPECT_EQ(afSyncFile(handle.get()), 0);
    EXPECT_EQ(afCloseFile(handle), 0);
    EXPECT_EQ(readFileBytes(path), bytes);

    const std::string good = readFileBytes(makeWave(dir, "b.wav", 10));
    handle = afOpenFile(dir.file("b.wav").c_str(), "rb+", nullptr);
    const std::vector<std::int16_t> samples(20, 7);
    // Frame 10 is the end of the file, so the write appends 10 * 4 = 40 bytes and both header
    // sizes have to grow.
    afSeekFrame(handle.get(), kAudioTrackId, 10);
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, samples.data(), 10), 10);
    EXPECT_EQ(afCloseFile(handle), 0);
    const std::string grown = readFileBytes(dir.file("b.wav"));
    ASSERT_EQ(grown.size(), good.size() + 40);
    EXPECT_EQ(grown.substr(4, 4), std::string("\x74\x00\x00\x00", 4));  // RIFF size 44 + 80 - 8
    EXPECT_EQ(grown.substr(40, 4), std::string("\x50\x00\x00\x00", 4)); // data size 80
}

TEST(AudioFile, WritingIntoAFileStopsWhereTheDataChunkMeetsTheNextChunk)
{
    TempDir dir;
    const std::string path = makeWave(dir, "a.wav", 10);
    std::string bytes = readFileBytes(path);
    // The literal is split before abcd because those letters are hex digits and would be read as
    // part of the last \x escape. The length 12 keeps the zero bytes: 4 for the id, 4 for the
    // little-endian size and 4 of content.
    bytes += std::string("LIST\x04\x00\x00\x00"
                         "abcd",
                         12);
    // Lets the RIFF size cover the new chunk. The low byte goes from 44 + 40 - 8 = 76 to 88, so
    // nothing carries into the next byte.
    bytes[4] = static_cast<char>(bytes[4] + 12);
    writeFileBytes(path, bytes);

    auto handle = afOpenFile(path.c_str(), "rb+", nullptr);
    ASSERT_NE(handle, nullptr);
    ErrorRecorder errors;
    std::vector<std::int16_t> samples(40, 7);
    afSeekFrame(handle.get(), kAudioTrackId, 5);
    EXPECT_EQ(afReadFrames(handle.get(), kAudioTrackId, samples.data(), 20), 5); // not the LIST chunk
    EXPECT_EQ(errors.codes(), std::vector<long>{5});
    errors.clear();
    // The read replaced the first ten samples, so the buffer is refilled before it is written.
    samples.assign(40, 7);
    afSeekFrame(handle.get(), kAudioTrackId, 5);
    // Frames 5 to 9 fit before the LIST chunk, so 5 of the 20 are written and error 6 is reported.
    // Writing on would destroy that chunk.
    EXPECT_EQ(afWriteFrames(handle.get(), kAudioTrackId, samples.data(), 20), 5);
    EXPECT_EQ(errors.codes(), std::vector<long>{6});
    EXPECT_EQ(afCloseFile(handle), 0);
    const std::string after = readFileBytes(path);
    EXPECT_EQ(after.size(), bytes.size());
    // The last 12 bytes are the LIST chunk. The check below covers the header and frames 0 to 4,
    // which are 5 * 4 = 20 bytes; between the two lie the frames just overwritten.
    EXPECT_EQ(after.substr(after.size() - 12), bytes.substr(bytes.size() - 12));
    EXPECT_EQ(after.substr(0, 44 + 20), bytes.substr(0, 44 + 20));
}

// On Linux, /dev/full can be opened but fails writes for lack of space, which stands in for a full
// disk.
TEST(AudioFile, WriteFailuresOnAFullDiskAreReported)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ErrorRecorder errors;
    EXPECT_EQ(createFile("/dev/full", kAudioFormatAiff, 1, 16), nullptr); // its header is written at once
    EXPECT_EQ(errors.codes(), std::vector<long>{6});
    for (int format : {kAudioFormatWave, kAudioFormatNext}) {
        auto handle = createFile("/dev/full", format, 1, 16);
        ASSERT_NE(handle, nullptr);
        const std::vector<std::int16_t> samples(10, 1);
        // Twenty bytes are few enough for stdio to hold back, so the failure may not show until
        // the stream is flushed. The result is left unchecked and the codes are cleared, so that
        // the last check counts errors from the close alone.
        afWriteFrames(handle.get(), kAudioTrackId, samples.data(), 10);
        errors.clear();
        EXPECT_EQ(afCloseFile(handle), -1) << format;
        EXPECT_NE(handle, nullptr); // kept; dropping it closes the stream
        EXPECT_FALSE(errors.codes().empty());
    }
}
