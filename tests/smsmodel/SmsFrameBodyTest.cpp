/*
 * Checks the bytes of single frame records and the values they give when read back. A test fills a
 * CSmsFrame or spells out a record with Header, Bytes and the number helpers, then passes it
 * through WriteRecord or ReadRecord and looks at flags, arrays and counts. The flag word decides
 * which parts follow the 16-byte header and whether magnitudes and phases are floats or bytes, so
 * most expected bodies begin with it. Bodies with bad counts must fail, leave the frame empty and
 * end at the next record.
 */
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/Envelope.h"
#include "core/Phase.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "support/ChunkBytes.h"

using namespace testsupport;

namespace {

std::string Header(int track, double time, unsigned flags)
{
    // Four bytes of track number, eight of time and four of flags. The cast only changes the type,
    // so flag bits up to the topmost arrive in the file unchanged.
    return Int32(track) + Float64(time) + Int32(static_cast<int>(flags));
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// A frame body read back from its own record.
std::unique_ptr<CSmsFrame> RoundTrip(CSmsFrame& frame)
{
    // The frame is taken by non-const reference because writing can alter it, for instance the
    // file precision of its envelopes. The check is an EXPECT, as an ASSERT cannot be used in a
    // function that returns a value.
    auto read = std::make_unique<CSmsFrame>();
    EXPECT_EQ(ReadRecord(WriteRecord(frame), *read), 0);
    return read;
}

TEST(SmsFrameBodyTest, EmptyFrameWritesSixteenBytes)
{
    CSmsFrame frame;
    frame.SetTrackNumber(2);
    frame.SetTime(0.25);
    EXPECT_EQ(WriteRecord(frame), Record("FRM ", Header(2, 0.25, 0)));
}

TEST(SmsFrameBodyTest, ComponentMaskAndByteFormsShapeTheBody)
{
    CSmsFrame frame;
    // Bits 0x1, 0x2 and 0x4 are magnitudes, frequencies and phases, and 0x40000000 asks for the
    // byte form. The pitch adds 0x200, which gives the 0x40000207 checked below.
    frame.AllocateSines(3, 0x40000007, 1);
    frame.AllocatePitch(1);
    frame.SetStoredPitch(100);
    float* m = frame.GetMagnitudes();
    m[0] = -100;
    m[1] = -0.5f;
    m[2] = 10000;
    float* p = frame.GetPhases();
    p[0] = -kPi / 2;
    p[1] = 0;
    p[2] = 6.2f;
    ASSERT_EQ(frame.GetFlags(), 0x40000207u);

    // Frequencies left out by the mask; magnitudes and phases as bytes.
    const std::string body =
        Header(0, 0, 0x40000205) + Int32(3) + Bytes({0, 252, 255}) + Bytes({191, 0, 251}) + Float32(100);
    EXPECT_EQ(WriteRecord(frame, 0x0FFFFFFD), Record("FRM ", body));

    // Without the pitch the byte form is dropped: floats.
    frame.Clear(0x200, 0);
    const std::string floats = Header(0, 0, 0x5) + Int32(3) + Float32(-100) + Float32(-0.5f) + Float32(10000) +
                               Float32(-kPi / 2) + Float32(0) + Float32(6.2f);
    EXPECT_EQ(WriteRecord(frame, 0x0FFFFFFD), Record("FRM ", floats));
}

TEST(SmsFrameBodyTest, ByteFormsReadBackToTheirSteps)
{
    CSmsFrame frame;
    frame.AllocateSines(4, 0x40000007 | 0x100000, 1);
    frame.AllocatePitch(1);
    float* f = frame.GetFrequencies();
    float* m = frame.GetMagnitudes();
    float* p = frame.GetPhases();
    // Each value lies between its index and its index plus 2, the span a frequency byte can cover:
    // its 255 steps of 2/255 count from the partial's index.
    const float frequencies[] = {0.5f, 1.2f, 3.02f, 3.9f};
    const float magnitudes[] = {-100, -0.5f, 3.0f, 10000};
    const float phases[] = {-kPi / 2, 0.1f, 3.0f, 6.2f};
    for (int i = 0; i < 4; ++i) {
        f[i] = frequencies[i];
        m[i] = magnitudes[i];
        p[i] = phases[i];
    }
    auto read = RoundTrip(frame);
    // For partial 2 the byte is (3.02 - 2) / 0.0078431 = 130.05, so 130, which reads back as 2 +
    // 130 * 0.0078431 = 3.0196.
    EXPECT_NEAR(read->GetFrequencies()[2], 3.0196f, 1e-4);
    EXPECT_NEAR(read->GetFrequencies()[0], 0.0f + 63 * 0.00784313725490196, 1e-6);
    EXPECT_EQ(read->GetMagnitudes()[0], -100.0f);
    // -0.5 was stored as 252, and 252 * 100/254 - 100 is -0.7874. Rounding down can thus lower a
    // magnitude by almost a whole step.
    EXPECT_NEAR(read->GetMagnitudes()[1], -0.7874f, 1e-4);
    EXPECT_EQ(read->GetMagnitudes()[2], -100.0f); // +3 dB is out of range without the level bit
    EXPECT_EQ(read->GetMagnitudes()[3], 10000.0f);
    // A negative phase comes back as the same angle one turn higher: 191 steps of 2 pi / 255 are
    // 4.7062, where -pi/2 went in.
    EXPECT_NEAR(read->GetPhases()[0], 4.7062f, 1e-4);

    // With the level taken out, magnitudes cover -100..100 dB.
    frame.AllocateScalars(0x400, 1);
    m[2] = 100;
    read = RoundTrip(frame);
    EXPECT_NEAR(read->GetMagnitudes()[2], 100.0f, 1e-5);
}

TEST(SmsFrameBodyTest, ResidualBytesNeedThePhases)
{
    CSmsFrame frame;
    // The byte-form bit 0x20000000 stays in the written flags although the values go out as
    // floats. A reader must therefore also look for the phase bit 0x20 before it expects bytes.
    frame.AllocateResidual(2, 0x20000010, 1);
    frame.GetResidualMagnitudes()[0] = -40;
    std::string body = Header(0, 0, 0x20000010) + Int32(2) + Float32(-40) + Float32(0);
    EXPECT_EQ(WriteRecord(frame), Record("FRM ", body));
    // Adding the phases keeps the magnitude set before. -40 dB is 60 / 0.3937 = 152.4, so 152, and
    // 0 dB is 254; a phase of 1 is 255 / 6.2832 = 40.6, so 40.
    frame.AllocateResidual(2, 0x20, 1);
    frame.GetResidualPhases()[1] = 1.0f;
    body = Header(0, 0, 0x20000030) + Int32(2) + Bytes({152, 254}) + Bytes({0, 40});
    EXPECT_EQ(WriteRecord(frame), Record("FRM ", body));
}

TEST(SmsFrameBodyTest, PitchIsReadInCents)
{
    const struct {
        float hz;
        float cents;
    } cases[] = {{440, 0}, {880, 1200}, {0, -FLT_MAX}};
    for (const auto& c : cases) {
        CSmsFrame read;
        ASSERT_EQ(ReadRecord(Record("FRM ", Header(0, 0, 0x200) + Float32(c.hz)), read), 0);
        // Reading adds 0x80000000 to mark the stored pitch as cents.
        EXPECT_EQ(read.GetFlags(), 0x80000200u);
        EXPECT_NEAR(read.GetStoredPitch(), c.cents, 1e-3) << c.hz;
    }
}

TEST(SmsFrameBodyTest, ZeroSineCountDropsTheSineBits)
{
    CSmsFrame read;
    // The count of 0 is still read from the body, so the level behind it is found at the right
    // place. Keeping the sine bits would promise arrays the frame does not have.
    ASSERT_EQ(ReadRecord(Record("FRM ", Header(0, 0, 0x407) + Int32(0) + Float32(-3)), read), 0);
    EXPECT_EQ(read.GetFlags(), 0x400u);
    EXPECT_EQ(read.GetLevel(), -3.0f);
}

TEST(SmsFrameBodyTest, OlderContainersHaveNoSlopeDepth)
{
    // Here the resonance count follows after two floats. The current form has a third one, the
    // slope depth, in between, so the container tag passed to ReadRecord decides how the body is
    // cut up.
    const std::string excitation =
        Float32(-6) + Float32(-0.002f) + Int32(1) + Float64(300) + Float64(-2) + Float64(5); // bandwidth clamped to 20
    CSmsFrame read;
    ASSERT_EQ(ReadRecord(Record("FRM ", Header(0, 0, 0x400000) + excitation), read, ChunkTag("SMS ")), 0);
    const SmsEpRRow& row = read.GetEpRRow(0);
    EXPECT_EQ(row.excitationGain, -6.0f);
    // Not in the older body, so it is filled with this fixed value.
    EXPECT_EQ(row.excitationSlopeDepth, 10000.0f);
    EXPECT_EQ(row.excitationSlope, -0.002f);
    ASSERT_EQ(row.excitationResonanceCount, 1);
    EXPECT_EQ(row.excitationResonances[0]->GetFrequency(), 300.0);
    EXPECT_EQ(row.excitationResonances[0]->GetBandwidth(), 20.0);
}

TEST(SmsFrameBodyTest, ShapeResidualValuesAreBroughtIntoRange)
{
    CEnvelope stored;
    // The stored range is wider than the model's, so the points at 250 and -150 can be written as
    // they are and are corrected on reading.
    stored.Configure(3, 1, 1, -300.0f, 300.0f, 0.0f, 1, 0, 0);
    stored.AddPoint(0.3, 250);
    stored.AddPoint(0.6, -150);
    CSmsFrame read;
    ASSERT_EQ(ReadRecord(Record("FRM ", Header(0, 0, 0x4000000) + WriteRecord(stored)), read), 0);
    const CEnvelope* residual = read.GetEpRRow(1).shapeResidual.get();
    ASSERT_NE(residual, nullptr);
    EXPECT_EQ(residual->GetRangeMin(), -100.0f);
    EXPECT_EQ(residual->GetRangeMax(), 200.0f);
    // The two sides are treated differently: the 250 above the range becomes 10 and not the upper
    // limit of 200, while -150 becomes the lower limit of -100.
    EXPECT_EQ(residual->GetValueAt(1), 10.0f);
    EXPECT_EQ(residual->GetValueAt(2), -100.0f);
}

TEST(SmsFrameBodyTest, EveryComponentRoundTrips)
{
    CSmsFrame frame;
    frame.SetTrackNumber(3);
    frame.SetTime(1.25);
    // Storage is zero-filled throughout, so parts the test does not set have known contents and
    // value[2] can be checked against 0 at the end.
    frame.AllocateSines(2, 0x7, 1);
    frame.GetFrequencies()[1] = 440;
    frame.GetMagnitudes()[0] = -12;
    frame.GetPhases()[1] = 2;
    frame.AllocateResidual(3, 0x10000030, 1);
    frame.GetResidualPhases()[2] = 1.5f;
    SmsFrameAllocRequest request;
    request.mask =
        0x40 | 0x200 | 0x100000 | 0x400 | 0x800 | 0x1000 | 0x4000 | 0x8000000 | 0xC0000 | 0x80 | 0x100 | 0x20000;
    request.sampleCount = 3;
    request.zeroFill = 1;
    frame.Allocate(request);
    frame.GetSamples()[2] = -123;
    frame.SetStoredPitch(330);
    frame.SetAuxiliaryValue(2.5f);
    frame.SetLevel(-8);
    frame.SetResidualLevel(-30);
    frame.SetWaveformGain(1000);
    frame.GetClassification()->score[6] = 0.75f;
    frame.GetClassification()->regionKind = 6;
    frame.GetExpressionBlocks()->values[92] = 4;
    frame.GetExpressionBlocks()->words[18] = -9;
    frame.SetWindowType(2);
    frame.SetWindowSize(2048);
    frame.GetSpectralShape()->AddPoint(0.5, -20);
    frame.GetResidualEnvelope()->AddPoint(4, -50);
    frame.GetZonePoints()->Configure(3, 1, 1, 0, 100, 0, 1, 0, 0);
    frame.CreateFeatures(1);
    SmsFrameFeatures* features = frame.GetFeatures();
    // A mask bit is not the index of a value: with only these three bits set, value[1], value[50]
    // and value[137] are all stored, while value[2] is not.
    features->mask = (1 << 0) | (1 << 10) | (1 << 19);
    features->value[1] = 0.3f;
    features->value[50] = -7;
    features->value[137] = 11;
    features->value[2] = 99; // not in the mask: not stored
    frame.AllocateCodebookIndices(2, 1);
    frame.GetCodebookIndices()[1] = 17;
    // The two rows are filled with different parts, so data read into the wrong row would be
    // noticed.
    frame.AllocateResonances(0, 2, 1);
    frame.GetEpRRow(0).resonances[1]->Set(2500, -3, 150);
    frame.AllocateExcitationResonances(1, 1, 1);
    frame.GetEpRRow(1).excitationSlopeDepth = 12;
    frame.AllocateSpectralShapeResidual(0, 1);
    frame.GetEpRRow(0).shapeResidual->AddPoint(0.5, 30);

    auto read = RoundTrip(frame);
    // The read frame has one flag more, because its pitch is now held in cents. That is also why
    // the pitch below is compared with a tolerance and the other values exactly.
    EXPECT_EQ(read->GetFlags(), frame.GetFlags() | CSmsFrame::PitchInCents);
    EXPECT_EQ(read->GetTrackNumber(), 3);
    EXPECT_EQ(read->GetTime(), 1.25);
    EXPECT_EQ(read->GetFrequencies()[1], 440.0f);
    EXPECT_EQ(read->GetMagnitudes()[0], -12.0f);
    EXPECT_EQ(read->GetPhases()[1], 2.0f);
    EXPECT_EQ(read->GetResidualPhases()[2], 1.5f);
    EXPECT_EQ(read->GetSamples()[2], -123);
    EXPECT_NEAR(read->GetPitch(), 330.0f, 1e-3);
    EXPECT_EQ(read->GetAuxiliaryValue(), 2.5f);
    EXPECT_EQ(read->GetLevel(), -8.0f);
    EXPECT_EQ(read->GetResidualLevel(), -30.0f);
    EXPECT_EQ(read->GetWaveformGain(), 1000.0f);
    EXPECT_EQ(read->GetClassification()->score[6], 0.75f);
    EXPECT_EQ(read->GetClassification()->regionKind, 6);
    EXPECT_EQ(read->GetExpressionBlocks()->values[92], 4.0f);
    EXPECT_EQ(read->GetExpressionBlocks()->words[18], -9);
    EXPECT_EQ(read->GetWindowType(), 2);
    EXPECT_EQ(read->GetWindowSize(), 2048);
    EXPECT_EQ(read->GetSpectralShape()->GetValue(0.5), -20.0f);
    EXPECT_EQ(read->GetResidualEnvelope()->GetValueAt(4), -50.0f);
    EXPECT_EQ(read->GetFeatures()->mask, features->mask);
    EXPECT_EQ(read->GetFeatures()->value[1], 0.3f);
    EXPECT_EQ(read->GetFeatures()->value[50], -7.0f);
    EXPECT_EQ(read->GetFeatures()->value[137], 11.0f);
    EXPECT_EQ(read->GetFeatures()->value[2], 0.0f);
    EXPECT_EQ(read->GetCodebookIndices()[1], 17);
    EXPECT_EQ(read->GetEpRRow(0).resonances[1]->GetFrequency(), 2500.0);
    EXPECT_EQ(read->GetEpRRow(1).excitationSlopeDepth, 12.0f);
    EXPECT_EQ(read->GetEpRRow(1).excitationResonanceCount, 1);
    EXPECT_EQ(read->GetEpRRow(0).shapeResidual->GetValue(0.5), 30.0f);
}

TEST(SmsFrameBodyTest, CompactFramesWriteTheirEnvelopesWithByteValues)
{
    CSmsFrame frame;
    // Sines and residual both meet the conditions for bytes: the sines have a pitch beside them
    // and the residual has its phases.
    frame.AllocateSines(1, 0x40000007, 1);
    frame.AllocatePitch(1);
    frame.AllocateScalars(0x80, 1);
    frame.AllocateResidual(1, 0x20000030, 1);
    frame.AllocateResidualScalars(0x100, 1);
    // The returned bytes are not needed. The point is what writing leaves in the envelopes, where
    // a precision of 1 stands for byte values.
    WriteRecord(frame);
    EXPECT_EQ(frame.GetSpectralShape()->GetFilePrecision(), 1);
    EXPECT_EQ(frame.GetResidualEnvelope()->GetFilePrecision(), 1);
}

// Bodies whose counts do not fit the record or the model fail the read and leave the frame empty;
// the record after a bad one still reads.
TEST(SmsFrameBodyTest, BadCountsFailTheReadWithoutOverrun)
{
    // One resonance takes 24 bytes. The 26 written below are all complete, so that case can fail
    // only because of the limit of 25 and not for lack of data. The same holds for the case with
    // two complete excitation resonances.
    const std::string resonance = Float64(500) + Float64(-10) + Float64(100);
    std::string manyResonances = Int32(26);
    for (int j = 0; j < 26; ++j)
        manyResonances += resonance;
    const std::string cases[] = {
        Header(0, 0, 0x1) + Int32(1000) + Float32(1),            // sines beyond the record
        Header(0, 0, 0x1) + Int32(0x7FFFFFFF),                   // huge sine count
        Header(0, 0, 0x30) + Int32(-1),                          // negative residual size
        Header(0, 0, 0x30) + Int32(3) + Float32(1) + Float32(2), // residual beyond the record
        Header(0, 0, 0x40) + Int32(5) + Int32(0),                // samples beyond the record
        Header(0, 0, 0x10000) + Int32(1 << 28),                  // codebook indices
        Header(0, 0, 0x200000) + manyResonances,                 // more than 25 resonances
        Header(0, 0, 0x200000) + Int32(-2),                      // negative resonance count
        Header(0, 0, 0x1000000) + Int32(2) + resonance,          // resonances beyond the record
        Header(0, 0, 0x400000) + Float32(0) + Float32(0) + Float32(0) + Int32(2) + resonance + resonance,
        Header(0, 0, 0x200) + Bytes({1, 2}),                 // truncated pitch
        Header(0, 0, 0x2000) + Int32(0x7FFFF) + Bytes({0}),  // features beyond the record
        Header(0, 0, 0x80) + Record("ENV ", Int32(1 << 30)), // broken envelope record
        Header(0, 0, 0x80) + Record("RESO", ""),             // not an envelope
        Int32(0) + Float64(0) + Bytes({1}),                  // truncated header
        Header(0, 0, 0x7) + Int32(1107296260) + Float32(1),  // the sine count a damaged file held
        Header(0, 0, 0x11) + Int32(1) + Float32(-3) + Int32(40) + Float32(1), // sines, then a short residual
        Header(0, 0, 0x10040) + Int32(1) + testsupport::le16(3) + Int32(9), // waveform, then short indices
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string bad = Record("FRM ", cases[k]);
        CSmsFrame good;
        good.SetTime(2.5);
        const std::string next = WriteRecord(good);
        CSmsFrame read;
        // The frame is filled before the read, so flags of 0 afterwards show that the old contents
        // went as well, not just what had been read of the bad body.
        read.AllocateSines(2, 0x7, 1);
        int end = 0;
        EXPECT_EQ(ReadRecord(bad + next, read, ChunkTag("SMS2"), &end), kChunkBadRecord) << "case " << k;
        EXPECT_EQ(read.GetFlags(), 0u) << "case " << k;
        // No count outlives its storage.
        EXPECT_EQ(read.GetSineCount(), 0) << "case " << k;
        EXPECT_EQ(read.GetResidualSize(), 0) << "case " << k;
        EXPECT_EQ(read.GetSampleCount(), 0) << "case " << k;
        EXPECT_EQ(read.GetCodebookIndexCount(), 0) << "case " << k;
        for (char row : {0, 1}) {
            EXPECT_EQ(read.GetEpRRow(row).resonanceCount, 0) << "case " << k;
            EXPECT_EQ(read.GetEpRRow(row).excitationResonanceCount, 0) << "case " << k;
        }
        // However much of the body was used, the position ends up right behind the bad record,
        // where the next one begins.
        EXPECT_EQ(end, static_cast<int>(bad.size())) << "case " << k;
    }
}

TEST(SmsFrameBodyTest, ReadingWithoutAFileChangesNothing)
{
    CSmsFrame frame;
    frame.AllocateSines(2, 0x7, 1);
    // A CChunkFile with no handle behind it. Both calls give up before they touch the frame,
    // whereas a bad record empties it.
    CChunkFile none(nullptr, 0);
    EXPECT_EQ(frame.ReadBody(&none), 6);
    EXPECT_EQ(frame.WriteBody(&none), 6);
    EXPECT_EQ(frame.GetFlags(), 0x7u);
}

} // namespace
