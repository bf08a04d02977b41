/*
 * Checks the region record of the sound model: its byte layout, the statistics gathered from its
 * frames, and the ways its frames can stay in a file. Most tests build a CSmsRegion from small
 * frames made by the helpers, write it, read it into a second region and compare the written
 * bytes, so a field lost on either side shows up as a difference. Frames pass through AddFrame,
 * which feeds the running statistics; the Compute calls come after it and turn the gathered data
 * into results. The disk cache tests depend on one open FILE that the region keeps using after the
 * read or write has returned, so that file must stay open while stubs are loaded.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/ChunkRegistry.h"
#include "core/CoreChunks.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsRegion.h"
#include "support/ChunkBytes.h"

using namespace testsupport;

namespace {

// A frame with a pitch in Hz, a features record holding the waveform level and a classification record.
std::unique_ptr<CSmsFrame> MakeFrame(double t, float levelDb, float pitchHz = 0.0f)
{
    // The component parts have to exist before they are filled: Allocate provides the
    // classification record and CreateFeatures the features record that the lines below write
    // through. The score of 0.5 in slot 6 and the region kind 6 are picked up again by the mean
    // test and by the classification lookup.
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(t);
    frame->Allocate(SmsFrameAllocRequest{CSmsFrame::Pitch | CSmsFrame::Classification});
    frame->SetStoredPitch(pitchHz);
    frame->CreateFeatures(1);
    frame->GetFeatures()->mask = 0x3FF;
    frame->GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb] = levelDb;
    frame->GetClassification()->score[6] = 0.5f;
    frame->GetClassification()->regionKind = 6;
    return frame;
}

// The frame's pitch stated in cents, as every frame read from a file has it.
std::unique_ptr<CSmsFrame> InCents(std::unique_ptr<CSmsFrame> frame)
{
    // The cents value is taken before the flag is set, because the flag changes how the stored
    // number is read. With the two lines swapped, 220 Hz would be taken for 220 cents.
    frame->SetStoredPitch(frame->GetPitchInCents());
    frame->SetFlags(frame->GetFlags() | CSmsFrame::PitchInCents);
    return frame;
}

std::string Zeros(int n)
{
    // The length is given explicitly because a string built from a C literal would end at its
    // first zero byte.
    return std::string(static_cast<size_t>(n), '\0');
}

// The record of a new region: duration 0, kind 7, flags 1, the 13 statistics, envelope mask 0.
std::string NewRegionBody()
{
    // The statistics mask 0x1FFF has 13 bits set, one for each statistic. The fields add up to 331
    // bytes: 18 up to and including the Int32 after the mask, 28 zeros, two doubles of -1.0, 268
    // zeros and the envelope mask byte. A change to the defaults of a new region has to be
    // repeated here.
    return Float64(0.0) + Byte(7) + Byte(1) + Int32(0x1FFF) + Int32(0) + Zeros(7 * 4) + Float64(-1.0) + Float64(-1.0) +
           Zeros(67 * 4) + Byte(0);
}

class SmsRegionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The chunk types must be known before a record is created by its tag, as the first test
        // does with "RGN ". SetUp runs before each test, so both calls are repeated within one
        // process.
        RegisterCoreChunks();
        RegisterSmsModelChunks();
    }
};

// A file that stays open across writes and reads, closed at the end.
struct OpenFile {
    // The temporary file is opened for reading and writing in binary mode and is removed by the
    // system when it is closed. A region that keeps stubs holds this same pointer, but closing it
    // stays with this struct.
    std::FILE* file = std::tmpfile();
    ~OpenFile() { std::fclose(file); }
    std::string Bytes() const
    {
        // Buffered writes are pushed out first, then the end position gives the size. The read
        // leaves the file position at the end, so a caller that goes on using the file must seek
        // for itself.
        std::fflush(file);
        std::fseek(file, 0, SEEK_END);
        std::string bytes(static_cast<size_t>(std::ftell(file)), '\0');
        std::rewind(file);
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            bytes.clear();
        // A short read gives an empty string, so a later comparison fails instead of running over
        // the zeros the buffer was filled with.
        return bytes;
    }
};

// Pins the default record byte by byte, then reads it into a region that already has other
// content.
TEST_F(SmsRegionTest, NewRegionWritesItsDefaultRecordAndReadsItBack)
{
    CSmsRegion region;
    EXPECT_EQ(region.GetKind(), 7);
    EXPECT_EQ(region.GetUniformHop(), 1);
    const std::string bytes = WriteRecord(region);
    EXPECT_EQ(bytes, Record("RGN ", NewRegionBody()));

    CSmsRegion read;
    // The target is given another kind and a marker first, to show that reading replaces old
    // state. If the marker survived, the last WriteRecord would differ from the bytes that were
    // read.
    read.SetKind(2);
    read.AddMarker(1.0);
    ASSERT_EQ(ReadRecord(bytes, read), 0);
    EXPECT_EQ(read.GetKind(), 7);
    EXPECT_EQ(read.GetRegionFlags(), 1);
    EXPECT_EQ(read.GetStatisticsMask(), 0x1FFFu);
    EXPECT_EQ(read.GetStatistics().steadyEnd, -1.0);
    EXPECT_EQ(WriteRecord(read), bytes);

    // The dynamic cast shows that the tag leads to the region class itself. Kind 7, the kind of a
    // new region, has no name, so callers must expect a null pointer from GetKindName.
    auto created = CChunkRegistry::Create(ChunkTag("RGN "));
    ASSERT_NE(dynamic_cast<CSmsRegion*>(created.get()), nullptr);
    EXPECT_STREQ(CSmsRegion::GetKindName(1), "VOICED STEADY STATE");
    EXPECT_EQ(CSmsRegion::GetKindName(7), nullptr);
}

TEST_F(SmsRegionTest, RegionWithEveryPartRoundTripsByteForByte)
{
    CSmsRegion region;
    region.SetKind(1);
    // 0xBF sets each flag bit but 0x40. The flags decide which parts go into the record, among
    // them the path (0x08), markers (0x10), features (0x20) and frames (0x80).
    region.SetRegionFlags(0xBF);
    region.SetPhoneticUnit(52);
    region.SetLyricNoteIndex(3);
    region.SetModelSpacePath({{0.25, 0.5}, {0.75, -1.0}});
    region.AddMarker(0.01);
    region.AddMarker(0.02);
    region.GetStatistics().carried = 9;
    region.GetStatistics().steadyStart = 0.125;
    region.GetStatistics().bandEnergies[39] = -12.5f;
    region.GetEnvelope(0)->AddPoint(0.5, -30.0f);
    region.GetEnvelope(3)->Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kLinear, -10.0f,
                                     10.0f, 1.0f, 4, 0, 0);
    // The optional envelope is handed over by move, so it is filled before the call; afterwards it
    // is reached through the region.
    auto optional = std::make_unique<CEnvelope>(0);
    optional->AddPoint(0.25, 3.0f);
    region.SetOptionalEnvelope(std::move(optional));
    // Bits 0 and 3 ask for envelopes 0 and 3 to be stored. They are added to the existing mask
    // rather than replacing it; the region read back reports 0x29, which is 0x09 plus the bit 0x20
    // of the optional envelope.
    region.SetEnvelopeMask(region.GetEnvelopeMask() | 0x09);
    region.AddFrame(InCents(MakeFrame(0.0, -20.0f, 220.0f)));
    region.AddFrame(InCents(MakeFrame(0.01, -25.0f, 0.0f)));
    region.SetFeatureValue(1, 77);
    // The clone is made before the call replaces the old envelope, so the region can be given a
    // copy of its own part. The point checked after the read thus went through Clone as well as
    // through the file.
    region.SetOptionalEnvelope(region.GetOptionalEnvelope()->Clone());
    // The features flag is set but no record exists in memory. The writer still puts one out, so
    // the region that is read back does have one, and the value 77 travels beside it.
    ASSERT_EQ(region.GetRegionFeatures(), nullptr);

    const std::string bytes = WriteRecord(region);
    CSmsRegion read;
    ASSERT_EQ(ReadRecord(bytes, read), 0);
    EXPECT_EQ(read.GetKind(), 1);
    EXPECT_EQ(read.GetPhoneticUnit(), 52);
    EXPECT_EQ(read.GetLyricNoteIndex(), 3);
    ASSERT_EQ(read.GetModelSpacePath().size(), 2u);
    EXPECT_EQ(read.GetModelSpacePath()[1].y, -1.0);
    EXPECT_EQ(read.GetMarkerCount(), 2);
    EXPECT_EQ(read.GetMarker(1), 0.02);
    ASSERT_NE(read.GetRegionFeatures(), nullptr);
    EXPECT_EQ(read.GetFeatureValue(1), 77);
    EXPECT_EQ(read.GetEnvelopeMask(), 0x29);
    ASSERT_NE(read.GetOptionalEnvelope(), nullptr);
    EXPECT_FLOAT_EQ(read.GetOptionalEnvelope()->GetValue(0.25), 3.0f);
    EXPECT_EQ(read.GetEnvelope(3)->GetSampleCount(), 4);
    ASSERT_EQ(read.GetFrameCount(), 2);
    EXPECT_EQ(read.GetFrame(1)->GetTime(), 0.01);
    EXPECT_EQ(WriteRecord(read), bytes);
}

// A region keeps at most ten markers, whether they are added one by one or come from a record.
TEST_F(SmsRegionTest, MarkersStopAtTenAndSurplusStoredMarkersAreSkipped)
{
    CSmsRegion region;
    // The eleventh marker, at 1.0, is dropped without an error. Indices -1 and 10 lie just outside
    // the valid range 0 to 9, and removing them changes nothing. Once index 0 is removed the rest
    // move down, so marker 0 is then the former marker 1 at 0.1.
    for (int i = 0; i < 11; ++i)
        region.AddMarker(0.1 * i);
    EXPECT_EQ(region.GetMarkerCount(), 10);
    EXPECT_EQ(region.GetRegionFlags() & CSmsRegion::kHasMarkers, CSmsRegion::kHasMarkers);
    region.RemoveMarker(-1);
    region.RemoveMarker(10);
    EXPECT_EQ(region.GetMarkerCount(), 10);
    region.RemoveMarker(0);
    EXPECT_EQ(region.GetMarkerCount(), 9);
    EXPECT_DOUBLE_EQ(region.GetMarker(0), 0.1);

    // Twelve stored markers: ten are kept and the features after them are read intact.
    std::string body = Float64(0.5) + Byte(3) + Byte(0x30) + Int32(12);
    // The stored markers have the values 0 to 11, so the last one kept is 9.0. The reader still
    // has to step over the 16 bytes of the two surplus ones, or AvgPitch and the fields behind it
    // would be read from marker data.
    for (int i = 0; i < 12; ++i)
        body += Float64(i);
    body += Float32(1.0f) + Float32(2.0f) + Float64(3.0) + Float32(4.0f) + Float32(5.0f) + Int32(6) + Int32(7);
    body += Byte(0);
    CSmsRegion read;
    ASSERT_EQ(ReadRecord(Record("RGN ", body), read), 0);
    EXPECT_EQ(read.GetMarkerCount(), 10);
    EXPECT_EQ(read.GetMarker(9), 9.0);
    ASSERT_NE(read.GetRegionFeatures(), nullptr);
    EXPECT_EQ(read.GetRegionFeatures()->AvgPitch, 1.0f);
    EXPECT_EQ(read.GetRegionFeatures()->Duration, 3.0);
    EXPECT_EQ(read.GetRegionFeatures()->EnergySlope, 5.0f);
    EXPECT_EQ(read.GetFeatureValue(0), 6);
    EXPECT_EQ(read.GetFeatureValue(1), 7);
    EXPECT_EQ(read.GetDuration(), 0.5);
}

// The flag alone decides that the 24 bytes of the features record are written; without a record
// they are zeros. The two integer values are held apart from that record, so the 4 set here is
// stored even so.
TEST_F(SmsRegionTest, FeatureFlagWithoutARecordWritesZeros)
{
    CSmsRegion region;
    region.SetRegionFlags(CSmsRegion::kHasFeatures);
    region.SetFeatureValue(0, 4);
    EXPECT_EQ(WriteRecord(region),
              Record("RGN ", Float64(0.0) + Byte(7) + Byte(0x20) + Zeros(24) + Int32(4) + Int32(0) + Byte(0)));
}

TEST_F(SmsRegionTest, CountsThatDoNotFitTheRecordFailTheRead)
{
    const std::string start = Float64(0.0) + Byte(7);
    // These bodies hold a count that is negative or larger than the bytes behind it, or a record
    // of the wrong type. The marker case supplies eleven values, one more than a region keeps, so
    // the check must also cover the surplus that is skipped. The frame case shows the order of the
    // parts: the frame count comes after the envelope mask byte.
    const std::string cases[] = {
        start + Byte(0x08) + Int32(1 << 28) + Zeros(16),                 // path points
        start + Byte(0x08) + Int32(-1) + Byte(0),                        // negative path count
        start + Byte(0x10) + Int32(-3) + Byte(0),                        // negative marker count
        start + Byte(0x10) + Int32(100000000) + Zeros(8 * 11) + Byte(0), // markers
        start + Byte(0x80) + Byte(0) + Int32(1 << 30),                   // frames
        start + Byte(0x00) + Byte(0x01) + Record("RESO", Zeros(20)),     // envelope 0 not an envelope
    };
    // A fresh region is used for each body, so no case can profit from what an earlier one left.
    // The body size in the message tells which case failed.
    for (const std::string& body : cases) {
        CSmsRegion read;
        EXPECT_EQ(ReadRecord(Record("RGN ", body), read), kChunkBadRecord) << body.size();
        EXPECT_EQ(read.GetFrameCount(), 0);
    }
}

TEST_F(SmsRegionTest, FeatureMeansRunOverTheFramesAndUnpitchedFramesStillCount)
{
    CSmsRegion region;
    region.AddFrame(MakeFrame(0.00, -20.0f, 440.0f));
    region.AddFrame(MakeFrame(0.01, -10.0f, 0.0f));
    region.AddFrame(MakeFrame(0.02, -30.0f, 880.0f));
    // The reference stays valid while frames are added and statistics are reset, so later checks
    // through it see the current values.
    const CSmsRegion::Statistics& s = region.GetStatistics();
    // Pitch is averaged in cents relative to 440 Hz: 440 Hz gives 0 and 880 Hz gives 1200. The
    // unpitched frame adds 0 but is counted, so the mean is 1200 / 3 = 400, not 600.
    EXPECT_NEAR(s.pitch, 400.0f, 1e-3);
    EXPECT_FLOAT_EQ(s.level, -20.0f);
    EXPECT_FLOAT_EQ(s.scores[6], 0.5f);
    EXPECT_FLOAT_EQ(region.GetMaxLevel(), -10.0f);

    // A pitch in cents is taken as it stands; the no-pitch value is no pitch.
    auto cents = MakeFrame(0.03, -20.0f);
    cents->SetFlags(cents->GetFlags() | CSmsFrame::PitchInCents);
    // This frame is left out of the pitch mean. Counted as 0 it would give 1200 / 4 = 300, and
    // taken as a number it would swamp the sum.
    cents->SetStoredPitch(-FLT_MAX);
    region.AddFrame(std::move(cents));
    EXPECT_NEAR(s.pitch, 400.0f, 1e-3);

    // The reset clears the sums but not the frames. The maximum goes back to -FLT_MAX, so that
    // whatever level comes next is larger.
    region.ResetStatistics();
    EXPECT_EQ(s.pitch, 0.0f);
    EXPECT_EQ(region.GetMaxLevel(), -FLT_MAX);

    // With no statistics chosen, AddFrame stores the frame and leaves the sums alone, hence a
    // level of 0 and not -5.
    region.SetStatisticsOptions(0);
    region.AddFrame(MakeFrame(0.04, -5.0f, 440.0f));
    EXPECT_EQ(s.level, 0.0f);
}

// In the two longer regions the steady part comes out 0.08 s long, measured back from its end.
TEST_F(SmsRegionTest, SteadyPartEndsBeforeTheLastTenthOfASecond)
{
    CSmsRegion region;
    for (int i = 0; i <= 30; ++i)
        region.AddFrame(MakeFrame(0.01 * i, -20.0f));
    ASSERT_DOUBLE_EQ(region.GetDuration(), 0.3);
    // The last frame lies at 0.30; the end is expected 0.05 s before it, at 0.25, and the start at
    // 0.25 - 0.08 = 0.17.
    region.ComputeSteadyPart();
    EXPECT_NEAR(region.GetStatistics().steadyEnd, 0.25, 1e-12);
    EXPECT_NEAR(region.GetStatistics().steadyStart, 0.17, 1e-12);

    // A level drop of more than 10 dB near the end moves the end to the last loud frame.
    CSmsRegion dropping;
    // Frames 28 to 30 are 20 dB quieter, so the last loud one is frame 27 at 0.27. The start
    // follows it to 0.19.
    for (int i = 0; i <= 30; ++i)
        dropping.AddFrame(MakeFrame(0.01 * i, i < 28 ? -20.0f : -40.0f));
    dropping.ComputeSteadyPart();
    EXPECT_NEAR(dropping.GetStatistics().steadyEnd, 0.27, 1e-12);
    EXPECT_NEAR(dropping.GetStatistics().steadyStart, 0.19, 1e-12);

    // Too short: from 0 to the last frame.
    CSmsRegion short_;
    short_.AddFrame(MakeFrame(0.0, -20.0f));
    short_.AddFrame(MakeFrame(0.01, -20.0f));
    short_.ComputeSteadyPart();
    EXPECT_EQ(short_.GetStatistics().steadyStart, 0.0);
    EXPECT_EQ(short_.GetStatistics().steadyEnd, 0.01);
}

// A frame whose spectral shape holds the given points, with level 0 dB.
std::unique_ptr<CSmsFrame> ShapedFrame(double t, std::initializer_list<std::pair<double, float>> points)
{
    // The shape exists only after Allocate, which is why the points are added last. Their x runs
    // from 0 to 1 as a fraction of the Nyquist frequency.
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(t);
    frame->Allocate(SmsFrameAllocRequest{CSmsFrame::SpectralShape | CSmsFrame::Level});
    frame->SetLevel(0.0f);
    for (const auto& [x, y] : points)
        frame->GetSpectralShape()->AddPoint(x, y);
    return frame;
}

// With a Nyquist frequency of 100 Hz, x = 0.2 stands for 20 Hz, so the expected values can be
// worked out by hand.
TEST_F(SmsRegionTest, ShapeAverageTakesBandsOfSixtyHertzEveryThirty)
{
    CSmsRegion region;
    region.SetStatisticsOptions(CSmsRegion::kShapeStatistics);
    region.AddFrame(ShapedFrame(0.0, {{0.0, -10.0f}, {0.2, -20.0f}, {0.5, -30.0f}, {0.8, -40.0f}, {1.0, -60.0f}}));
    region.ComputeShapeAverage(100.0f);
    const CEnvelope* average = region.GetEnvelope(0);
    ASSERT_EQ(average->GetPointCount(), 5);
    // Each inner point is the mean of the points in its band, in x as well as in level. The points
    // at 0 and 0.2 give (0.1, -15), those at 0.2 and 0.5 give (0.35, -25), and the last three give
    // (0.767, -43.3). As neighbouring bands overlap, the point at 0.2 counts in two of them.
    const double xs[] = {0.0, 0.1, 0.35, (0.5 + 0.8 + 1.0) / 3, 1.0};
    const float ys[] = {-50.0f, -15.0f, -25.0f, -130.0f / 3, -50.0f};
    for (int i = 0; i < 5; ++i) {
        double x;
        float y;
        average->GetPoint(i, &x, &y);
        EXPECT_NEAR(x, xs[i], 1e-6) << i;
        EXPECT_NEAR(y, ys[i], 1e-4) << i;
    }
    EXPECT_EQ(region.GetEnvelopeMask() & 1, 1);
}

// Three frames with nearby maxima must give one shape peak, not three.
TEST_F(SmsRegionTest, ShapePeaksComeFromDenseMaxima)
{
    const float nyquist = 22050.0f;
    CSmsRegion region;
    region.SetStatisticsOptions(CSmsRegion::kShapePeakStatistics);
    for (double hz : {1040.0, 1045.0, 1060.0}) {
        const double x = hz / nyquist;
        const double d = 100.0 / nyquist;
        // The time is worked out from the frame count before the frame is added, so the frames lie
        // at 0, 0.01 and 0.02. Each has one maximum of -20 dB with shoulders 100 Hz to either
        // side.
        region.AddFrame(ShapedFrame(0.01 * region.GetFrameCount(),
                                    {{0.0, -60.0f}, {x - d, -40.0f}, {x, -20.0f}, {x + d, -40.0f}, {1.0, -60.0f}}));
    }
    // The accumulator is filled by AddFrame already; ComputeShapePeaks then turns it into peaks
    // and needs the Nyquist frequency to state them in Hz. The expected frequency is 3145 / 3,
    // about 1048.33 Hz.
    EXPECT_EQ(region.GetPeakAccumulator().GetPointCount(), 5);
    region.ComputeShapePeaks(nyquist);
    ASSERT_EQ(region.GetShapePeakCount(), 1);
    EXPECT_NEAR(region.GetShapePeak(0).frequency, (1040.0 + 1045.0 + 1060.0) / 3, 0.05);
    EXPECT_NEAR(region.GetShapePeak(0).level, -20.0f, 1e-3);
    EXPECT_NEAR(region.GetShapePeak(0).density, 1.0f / 3, 1e-6);
}

TEST_F(SmsRegionTest, DiskCacheWriteLeavesStubsOfTheNewFile)
{
    for (int diskCache : {0, 1}) {
        CSmsRegion region;
        // Without kHasFrames the frames would not become part of the region's record, and the
        // write would have nothing to leave stubs for.
        region.SetRegionFlags(CSmsRegion::kHasStatistics | CSmsRegion::kHasFrames);
        for (int i = 0; i < 3; ++i)
            region.AddFrame(InCents(MakeFrame(0.01 * i, -20.0f - i, 200.0f)));
        std::vector<std::string> originals;
        for (int i = 0; i < 3; ++i) {
            // The write stamps the context's track number on the frames. The reference bytes are
            // therefore made with the same number 5 that trackCounter is set to below.
            region.GetFrame(i)->SetTrackNumber(5);
            originals.push_back(WriteRecord(*region.GetFrame(i)));
        }

        OpenFile out;
        CChunkFile context(out.file, 0);
        context.diskCache = diskCache;
        context.trackCounter = 5;
        ASSERT_EQ(region.Write(&context), 0);
        const std::string bytes = out.Bytes();

        if (!diskCache) {
            EXPECT_EQ(region.GetFrameFile(), nullptr);
            EXPECT_EQ(WriteRecord(*region.GetFrame(2)), originals[2]);
            continue;
        }
        // From here on the region reads frame content from the file it has just written.
        EXPECT_EQ(region.GetFrameFile(), out.file);
        for (int i = 0; i < 3; ++i) {
            // A stub has lost its components but keeps its time and the position of its record.
            // That position counts from the start of the file, so it can index the bytes of the
            // whole file directly.
            const CSmsFrame* stub = region.GetFrame(i);
            EXPECT_EQ(stub->GetFlags() & CSmsFrame::kComponentBits, 0u);
            EXPECT_EQ(stub->GetTime(), 0.01 * i);
            const size_t offset = static_cast<size_t>(stub->GetStreamOffset());
            EXPECT_EQ(bytes.substr(offset, originals[static_cast<size_t>(i)].size()),
                      originals[static_cast<size_t>(i)]);
            CSmsFrame loaded;
            ASSERT_EQ(region.LoadStub(stub, &loaded), 0);
            EXPECT_EQ(WriteRecord(loaded), originals[static_cast<size_t>(i)]);
        }
        std::unique_ptr<SmsFrameClassification> record;
        // The frame at 0.02 is a stub, so its classification has to come from the file; 6 is the
        // kind MakeFrame gave it.
        ASSERT_EQ(region.GetClassificationAtTime(0.02, &record), 0);
        EXPECT_EQ(record->regionKind, 6);

        // A copy reads the stubs in full.
        CSmsRegion copy;
        region.CopyTo(&copy, 1);
        EXPECT_EQ(copy.GetFrameFile(), nullptr);
        ASSERT_EQ(copy.GetFrameCount(), 3);
        // The track number is set again so that the two serialisations are compared under the same
        // number.
        copy.GetFrame(1)->SetTrackNumber(5);
        EXPECT_EQ(WriteRecord(*copy.GetFrame(1)), originals[1]);
    }
}

// Writes a region of `count` frames 10 ms apart, its frames inside its record, at the file's start.
void WriteRegionWithFrames(std::FILE* file, int count)
{
    // The ASSERT macros return from the function they stand in without a value, so this helper
    // must return void. Frame i has level -20 - i and pitch 300 + 10i, which lets the tests tell
    // frames apart by content.
    CSmsRegion region;
    region.SetRegionFlags(CSmsRegion::kHasStatistics | CSmsRegion::kHasFrames);
    for (int i = 0; i < count; ++i)
        region.AddFrame(MakeFrame(0.01 * i, -20.0f - i, 300.0f + 10 * i));
    CChunkFile context(file, 0);
    ASSERT_EQ(region.Write(&context), 0);
}

// Reads the region at the file's start; with diskCache its frames stay in the file as stubs.
int ReadRegion(std::FILE* file, CSmsRegion* region, int diskCache)
{
    // The context ends with this function while the region lives on. What a cached region keeps is
    // the FILE pointer, so the caller must leave that open.
    CChunkFile context(file, 0);
    context.diskCache = diskCache;
    return region->Read(&context);
}

TEST_F(SmsRegionTest, FramesReadThroughTheDiskCacheStayInTheFile)
{
    OpenFile file;
    WriteRegionWithFrames(file.file, 4);
    CSmsRegion inMemory;
    ASSERT_EQ(ReadRegion(file.file, &inMemory, 0), 0);
    EXPECT_EQ(inMemory.GetFrameFile(), nullptr);

    CSmsRegion cached;
    ASSERT_EQ(ReadRegion(file.file, &cached, 1), 0);
    ASSERT_EQ(cached.GetFrameCount(), 4);
    EXPECT_EQ(cached.GetFrameFile(), file.file);
    // The statistics are part of the region's record, so they are there although no frame content
    // was loaded.
    EXPECT_EQ(cached.GetStatistics().pitch, inMemory.GetStatistics().pitch);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cached.GetFrame(i)->GetFlags() & CSmsFrame::kComponentBits, 0u);
        CSmsFrame loaded;
        ASSERT_EQ(cached.LoadStub(cached.GetFrame(i), &loaded), 0);
        EXPECT_EQ(WriteRecord(loaded), WriteRecord(*inMemory.GetFrame(i)));
    }
    // Frames at a time come from the file alike.
    for (double t : {0.01, 0.015, 0.5}) {
        CSmsFrame fromFile, fromMemory;
        ASSERT_EQ(cached.GetFrameAtTime(t, &fromFile, CSmsFrame::kComponentBits, nullptr, 127, 44100, 1.0f, nullptr, 1),
                  0);
        ASSERT_EQ(
            inMemory.GetFrameAtTime(t, &fromMemory, CSmsFrame::kComponentBits, nullptr, 127, 44100, 1.0f, nullptr, 1),
            0);
        EXPECT_EQ(WriteRecord(fromFile), WriteRecord(fromMemory)) << t;
    }
    // Brought into memory, the frames are those of the region read in full, and the file is let go.
    ASSERT_EQ(cached.LoadFramesIntoMemory(), 0);
    EXPECT_EQ(cached.GetFrameFile(), nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cached.GetFrame(i)->GetTrackNumber(), inMemory.GetFrame(i)->GetTrackNumber());
        EXPECT_EQ(WriteRecord(*cached.GetFrame(i)), WriteRecord(*inMemory.GetFrame(i)));
    }
}

// Writing a region of stubs reads each stub's content from the frame file, but a frame that holds its
// content in memory (read into it and edited, or added since) is written as it stands.
TEST_F(SmsRegionTest, WritingKeepsFramesThatHoldTheirContent)
{
    OpenFile file;
    WriteRegionWithFrames(file.file, 4);
    CSmsRegion cached;
    ASSERT_EQ(ReadRegion(file.file, &cached, 1), 0);
    CSmsFrame* edited = cached.GetFrame(1);
    // Source and target are the same frame: the stub is filled in place and thereby becomes a
    // frame that holds its content.
    ASSERT_EQ(cached.LoadStub(edited, edited), 0);
    edited->GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb] = -5.0f;
    // The new frame comes after the last stub at 0.03, so it takes index 4.
    cached.AddFrame(MakeFrame(0.035, -7.0f, 500.0f));

    OpenFile copy;
    {
        CChunkFile out(copy.file, 0);
        ASSERT_EQ(cached.Write(&out), 0);
    }
    // Writing without the disk cache ends the region's tie to the file it was read from.
    EXPECT_EQ(cached.GetFrameFile(), nullptr);
    CSmsRegion read;
    ASSERT_EQ(ReadRegion(copy.file, &read, 0), 0);
    ASSERT_EQ(read.GetFrameCount(), 5);
    // Frames 0, 2 and 3 have their levels from the source file, -20 - i. Frame 1 has the edited
    // -5, where a reload from the file would give -21, and frame 4 has the added -7.
    const float levels[] = {-20.0f, -5.0f, -22.0f, -23.0f, -7.0f};
    for (int i = 0; i < 5; ++i) {
        const SmsFrameFeatures* features = read.GetFrame(i)->GetFeatures();
        ASSERT_NE(features, nullptr) << i;
        EXPECT_EQ(features->value[SmsFrameFeatures::kWaveformLevelDb], levels[i]) << i;
    }
}

TEST_F(SmsRegionTest, FramesLeftInTheFileAreReadOnDemand)
{
    OpenFile file;
    WriteRegionWithFrames(file.file, 3);
    CSmsRegion read;
    CChunkFile context(file.file, 0);
    // The read skips the frames, so the region reports none. The calls below fetch them through
    // the same context, which therefore has to outlive them.
    context.readFrames = 0;
    ASSERT_EQ(read.Read(&context), 0);
    EXPECT_EQ(read.GetFrameCount(), 0);
    EXPECT_EQ(read.ReadFrameCount(&context), 3);

    CSmsFrame last;
    // The index -2 asks for the last frame: the one at 0.02 with level -20 - 2 = -22.
    read.ReadFrameFromFile(&context, -2, &last);
    EXPECT_EQ(last.GetTime(), 0.02);
    EXPECT_EQ(last.GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb], -22.0f);

    std::unique_ptr<CSmsFrame> before, after;
    float fraction = -1.0f;
    // 0.015 lies between the frames at 0.01 and 0.02, so the fraction is 0.005 / 0.01 = 0.5. Past
    // the last frame both results hold that frame and the fraction is 0, so a caller can
    // interpolate without a special case.
    ASSERT_EQ(read.ReadFramesAroundTime(&context, 0.015, &before, &after, &fraction), 0);
    EXPECT_EQ(before->GetTime(), 0.01);
    EXPECT_EQ(after->GetTime(), 0.02);
    EXPECT_NEAR(fraction, 0.5f, 1e-6);
    ASSERT_EQ(read.ReadFramesAroundTime(&context, 0.5, &before, &after, &fraction), 0);
    EXPECT_EQ(before->GetTime(), 0.02);
    EXPECT_EQ(after->GetTime(), 0.02);
    EXPECT_EQ(fraction, 0.0f);
}

TEST_F(SmsRegionTest, CopiesAndAppendsCarryTheirParts)
{
    CSmsRegion region;
    region.SetKind(3);
    region.SetLyricNoteIndex(2);
    region.SetHop(0.01);
    region.AddMarker(0.5);
    region.AddFrame(MakeFrame(0.0, -20.0f, 200.0f));
    region.AddFrame(MakeFrame(0.01, -20.0f, 200.0f));

    CSmsRegion copy;
    // With 0 the frames stay behind, and kind and lyric note index are back at their defaults 7
    // and -1. Markers, hop and duration are copied, so the copy has a length of 0.01 without
    // holding a frame.
    region.CopyTo(&copy, 0);
    EXPECT_EQ(copy.GetFrameCount(), 0);
    EXPECT_EQ(copy.GetKind(), 7);
    EXPECT_EQ(copy.GetLyricNoteIndex(), -1);
    EXPECT_EQ(copy.GetMarkerCount(), 1);
    EXPECT_EQ(copy.GetHop(), 0.01);
    EXPECT_EQ(copy.GetDuration(), 0.01);

    CSmsRegion other;
    other.AddFrame(MakeFrame(0.0, -20.0f));
    other.AddFrame(MakeFrame(0.01, -20.0f));
    // The last argument chooses between copying (1) and moving (0), which empties the source.
    // Appended frames are shifted by the duration so far: 0.01 for the first pair, then 0.02 for
    // the second, so the last frame lands at 0.03.
    region.AppendFramesFrom(&other, 1);
    EXPECT_EQ(other.GetFrameCount(), 2);
    region.AppendFramesFrom(&other, 0);
    EXPECT_EQ(other.GetFrameCount(), 0);
    ASSERT_EQ(region.GetFrameCount(), 6);
    EXPECT_NEAR(region.GetFrame(3)->GetTime(), 0.02, 1e-12);
    EXPECT_NEAR(region.GetFrame(5)->GetTime(), 0.03, 1e-12);
    EXPECT_NEAR(region.GetDuration(), 0.03, 1e-12);
}

TEST_F(SmsRegionTest, EveryFrameGetsItsCodebookIndicesAndDropsTheRest)
{
    CSmsRegion region;
    region.AddFrame(MakeFrame(0.0, -20.0f, 200.0f));
    region.AddFrame(MakeFrame(0.01, -20.0f, 200.0f));
    // Without a codebook the call leaves the frames as they are, features included.
    region.ComputeVQIndices(nullptr);
    EXPECT_NE(region.GetFrame(0)->GetFeatures(), nullptr);

    CCodebook codebook;
    codebook.AllocateStream(CCodebook::Energy, 1, 2);
    codebook.GetStream(CCodebook::Energy).SetVariances({1.0});
    // Codeword 0 alone gets a value while index 1 is the expected answer, so an index that was
    // merely left at 0 would be noticed. No stream but Energy is allocated, and the second index
    // is accordingly -1.
    codebook.GetStream(CCodebook::Energy).SetCodeword(0, {5.0});
    region.ComputeVQIndices(&codebook);
    for (int i = 0; i < 2; ++i) {
        const CSmsFrame* frame = region.GetFrame(i);
        EXPECT_EQ(frame->GetFlags() & CSmsFrame::kComponentBits, CSmsFrame::CodebookIndices);
        ASSERT_EQ(frame->GetCodebookIndexCount(), 5);
        EXPECT_EQ(frame->GetCodebookIndices()[0], 1);
        EXPECT_EQ(frame->GetCodebookIndices()[1], -1);
    }
}

TEST_F(SmsRegionTest, InnerFramesTakeInterpolatedResonanceBandwidths)
{
    CSmsRegion region;
    // The first and last rows are the anchors. The 900s in between must disappear: bandwidth 0
    // runs from 100 to 400 over three steps, giving 200 and 300.
    const double bandwidths[4][2] = {{100, 200}, {900, 900}, {900, 900}, {400, 500}};
    for (int i = 0; i < 4; ++i) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(0.01 * i);
        // Frame 2 has one resonance more than the others, to check that interpolation covers the
        // entries common to the frames.
        frame->AllocateResonances(0, i == 2 ? 3 : 2, 1);
        frame->AllocateExcitationResonances(0, 1, 1);
        for (int k = 0; k < 2; ++k)
            frame->GetEpRRow(0).resonances[static_cast<size_t>(k)]->Set(1000.0 * (k + 1), -10.0, bandwidths[i][k]);
        // The values 50, 60, 90 and 140 do not lie on a line, so the interpolated 80 and 110 for
        // the inner frames differ from what was stored.
        frame->GetEpRRow(0).excitationResonances[0]->Set(150.0, -5.0, 50.0 + 10 * i * i);
        region.AddFrame(std::move(frame));
    }
    region.InterpolateResonanceBandwidths(0, 22050.0f);
    for (int j = 1; j <= 2; ++j) {
        const SmsEpRRow& row = region.GetFrame(j)->GetEpRRow(0);
        EXPECT_NEAR(row.resonances[0]->GetBandwidth(), 100.0 + j * 100.0, 1e-4);
        EXPECT_NEAR(row.resonances[1]->GetBandwidth(), 200.0 + j * 100.0, 1e-4);
        EXPECT_EQ(row.resonances[1]->GetFrequency(), 2000.0);
        EXPECT_NEAR(row.excitationResonances[0]->GetBandwidth(), 50.0 + j * 30.0, 1e-4);
        // Changed frames are marked with ShapeResidual0; the first frame, an anchor, must stay
        // unmarked.
        EXPECT_NE(region.GetFrame(j)->GetFlags() & CSmsFrame::ShapeResidual0, 0u);
    }
    EXPECT_EQ(region.GetFrame(2)->GetEpRRow(0).resonances[2]->GetBandwidth(), 200.0); // beyond the shortest list
    EXPECT_EQ(region.GetFrame(0)->GetFlags() & CSmsFrame::ShapeResidual0, 0u);
    EXPECT_EQ(region.GetFrame(3)->GetEpRRow(0).resonances[0]->GetBandwidth(), 400.0);
}

} // namespace
