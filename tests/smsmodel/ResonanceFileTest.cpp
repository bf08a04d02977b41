/*
 * Tests the file format that stores a frame's resonances and excitation in up to two rows. Encode
 * turns a frame into bytes and Decode applies bytes to a frame; Save and Load do the same through
 * a file. Encoded bytes also serve as the measure of equality between frames, which is why the
 * layout is first checked against Python's struct module. The remaining tests cover replacement of
 * old content, bandwidth limits, and refusals that must leave the target frame untouched.
 */
#include "smsmodel/ResonanceFile.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "support/Peers.h"
#include "support/RecordBytes.h"
#include "support/TempDir.h"

namespace {

using testframes::SetExcitation;
using testframes::SetResonances;
using testsupport::f64;
using testsupport::le32;

// Row 0 with an excitation (one excitation resonance) and three resonances, row 1 with two
// resonances and no excitation.
void MakeTwoRowFrame(CSmsFrame& frame)
{
    // Must come before the Set below, which dereferences the resonance allocated here.
    frame.AllocateExcitationResonances(0, 1, 1);
    SmsEpRRow& row0 = frame.GetEpRRow(0);
    row0.excitationGain = -12.5f;
    row0.excitationSlopeDepth = 20.25f;
    row0.excitationSlope = -0.0015f;
    row0.excitationResonances[0]->Set(310.0, -3.5, 300.0);
    SetResonances(frame, 0, {{700.0, -6.0, 80.0}, {1200.0, -9.25, 90.0}, {2600.0, -20.0, 140.0}});
    SetResonances(frame, 1, {{500.0, -30.0, 400.0}, {3000.0, -40.5, 600.0}});
}

TEST(ResonanceFile, BytesMatchTheLayoutPythonStructBuilds)
{
    REQUIRE_PEER("python3");
    CSmsFrame frame;
    MakeTwoRowFrame(frame);
    // The "<" in each format means little-endian without padding. The file starts with a mask of
    // three bits: row 0's excitation and the resonance lists of both rows. Row 0 then has three
    // floats, a count and one excitation resonance before its own list; row 1 goes straight to its
    // list. That makes 4 + 12 + 4 + 24 + 4 + 72 + 4 + 48 = 172 bytes.
    const std::string script = R"(
import struct, sys
out = struct.pack('<I', 0x00600000 | 0x01000000)
out += struct.pack('<fffi', -12.5, 20.25, -0.0015, 1) + struct.pack('<ddd', 310.0, -3.5, 300.0)
out += struct.pack('<i', 3)
for r in [(700.0, -6.0, 80.0), (1200.0, -9.25, 90.0), (2600.0, -20.0, 140.0)]:
    out += struct.pack('<ddd', *r)
out += struct.pack('<i', 2)
for r in [(500.0, -30.0, 400.0), (3000.0, -40.5, 600.0)]:
    out += struct.pack('<ddd', *r)
sys.stdout.write(out.hex())
)";
    const testsupport::PeerResult peer = testsupport::runPeer({"python3", "-c", script});
    ASSERT_EQ(peer.exitCode, 0);
    std::string hex;
    // The unsigned type keeps the shift from giving a negative index for bytes of 0x80 and above:
    // 0xC1 gives digits 12 and 1, "c1". Lower case matches Python's hex().
    for (unsigned char c : resonancefile::Encode(frame)) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_EQ(hex, peer.out);
}

TEST(ResonanceFile, SaveAndLoadGiveTheSameModel)
{
    testsupport::TempDir dir;
    CSmsFrame frame;
    MakeTwoRowFrame(frame);
    ASSERT_EQ(resonancefile::Save(frame, dir.file("r.sms")), resonancefile::kOk);
    CSmsFrame loaded;
    ASSERT_EQ(resonancefile::Load(dir.file("r.sms"), &loaded), resonancefile::kOk);
    EXPECT_EQ(resonancefile::Encode(loaded), resonancefile::Encode(frame));
    EXPECT_EQ(loaded.GetFlags() & resonancefile::kMaskBits, 0x01600000u);
    // A finished save must leave no file with the .new suffix behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.sms.new")));
}

TEST(ResonanceFile, AVoicedRowFileRemovesTheUnvoicedRowAndReplacesTheExcitationList)
{
    CSmsFrame voiced;
    // The gain of -1 is not set again after the Clear and the new allocation, yet the decoded
    // target is expected to have it, so both calls must preserve it.
    SetExcitation(voiced, 0, -1.0f, 2.0f, -0.001f);
    voiced.Clear(CSmsFrame::Excitation0, 0);
    voiced.AllocateExcitationResonances(0, 1, 1);
    voiced.GetEpRRow(0).excitationResonances[0]->Set(400.0, -2.0, 250.0);
    SetResonances(voiced, 0, {{800.0, -5.0, 100.0}});
    const std::string bytes = resonancefile::Encode(voiced);

    // The target differs from the file in both rows: row 0 lacks the excitation resonance, and row
    // 1 is filled although the file has no row 1. Decoding must therefore replace the model, not
    // merge into it.
    CSmsFrame target;
    SetExcitation(target, 0, 0.0f, 0.0f, 0.0f); // no excitation resonance yet
    SetExcitation(target, 1, -7.0f, 3.0f, -0.002f);
    SetResonances(target, 1, {{1500.0, -3.0, 120.0}});
    ASSERT_EQ(resonancefile::Decode(bytes, &target), resonancefile::kOk);
    EXPECT_EQ(target.GetFlags() & resonancefile::kMaskBits, CSmsFrame::Resonances0 | CSmsFrame::Excitation0);
    EXPECT_FALSE(target.HasExcitation(1));
    EXPECT_FALSE(target.HasResonances(1));
    ASSERT_EQ(target.GetEpRRow(0).excitationResonanceCount, 1);
    EXPECT_DOUBLE_EQ(target.GetEpRRow(0).excitationResonances[0]->GetFrequency(), 400.0);
    EXPECT_FLOAT_EQ(target.GetEpRRow(0).excitationGain, -1.0f);
}

TEST(ResonanceFile, LoadedBandwidthsAreLimitedLikeSet)
{
    // Each resonance is stored as frequency, amplitude, bandwidth. The bandwidths 5000 and 3 lie
    // outside the range and must come back as 1500 and 20.
    const std::string bytes =
        le32(CSmsFrame::Resonances0) + le32(2) + f64(900) + f64(-4) + f64(5000) + f64(1800) + f64(-8) + f64(3);
    CSmsFrame frame;
    ASSERT_EQ(resonancefile::Decode(bytes, &frame), resonancefile::kOk);
    EXPECT_DOUBLE_EQ(frame.GetEpRRow(0).resonances[0]->GetBandwidth(), 1500.0);
    EXPECT_DOUBLE_EQ(frame.GetEpRRow(0).resonances[1]->GetBandwidth(), 20.0);
}

struct BadFile {
    // Becomes the suffix of the test's name, so it may hold just letters and digits.
    const char* name;
    std::string bytes;
    int result;
};

class ResonanceFileRefusal : public ::testing::TestWithParam<BadFile> {};

TEST_P(ResonanceFileRefusal, LeavesTheFrameAsItWas)
{
    CSmsFrame frame;
    MakeTwoRowFrame(frame);
    // Taken before the decode, because a refusal found late in the bytes must not leave earlier
    // rows already changed.
    const std::string before = resonancefile::Encode(frame);
    const unsigned flags = frame.GetFlags();
    resonancefile::Problem problem;
    EXPECT_EQ(resonancefile::Decode(GetParam().bytes, &frame, &problem), GetParam().result);
    EXPECT_EQ(problem.result, GetParam().result);
    EXPECT_FALSE(problem.Message().empty());
    EXPECT_EQ(resonancefile::Encode(frame), before);
    // Compares all the flags, where the encoding covers just the model's own.
    EXPECT_EQ(frame.GetFlags(), flags);
}

std::string Good()
{
    CSmsFrame frame;
    MakeTwoRowFrame(frame);
    return resonancefile::Encode(frame);
}

// A missing fixed field gives kTruncated; a list count that is out of range or needs more bytes
// than remain gives kBadCount. Cutting 5 bytes leaves 43 for the last two resonances, which need
// 48, so that is a bad count. The cases with 26 resonances and with two excitation resonances
// supply all the bytes they claim, so the count itself is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Damaged, ResonanceFileRefusal,
    ::testing::Values(
        BadFile{"Empty", "", resonancefile::kTruncated},
        BadFile{"HalfMask", std::string(2, '\0'), resonancefile::kTruncated},
        BadFile{"CutInTheLastRecord", Good().substr(0, Good().size() - 5), resonancefile::kBadCount},
        BadFile{"CutBeforeACount", Good().substr(0, 4 + 12), resonancefile::kTruncated},
        BadFile{"TwentySixResonances", le32(CSmsFrame::Resonances0) + le32(26) + std::string(26 * 24, '\0'),
                resonancefile::kBadCount},
        BadFile{"NegativeCount", le32(CSmsFrame::Resonances1) + le32(0xFFFFFFFF), resonancefile::kBadCount},
        BadFile{"CountBeyondTheBytes", le32(CSmsFrame::Resonances0) + le32(3) + std::string(48, '\0'),
                resonancefile::kBadCount},
        BadFile{"TwoExcitationResonances",
                le32(CSmsFrame::Excitation0) + std::string(12, '\0') + le32(2) + std::string(48, '\0'),
                resonancefile::kBadCount},
        BadFile{"NotANumber", le32(CSmsFrame::Resonances0) + le32(1) + f64(NAN) + f64(0) + f64(100),
                resonancefile::kBadValue}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResonanceFile, EveryCutOfAGoodFileIsRefused)
{
    const std::string good = Good();
    // Covers each length from 0 to one byte short of the whole, with a fresh frame each time so
    // that anything left by a failed decode shows in its mask bits.
    for (std::size_t n = 0; n < good.size(); ++n) {
        CSmsFrame frame;
        EXPECT_NE(resonancefile::Decode(good.substr(0, n), &frame), resonancefile::kOk) << n;
        EXPECT_EQ(frame.GetFlags() & resonancefile::kMaskBits, 0u) << n;
    }
}

TEST(ResonanceFile, TheExtensionIsSmsInAnyCase)
{
    EXPECT_TRUE(resonancefile::HasResonanceExtension("/tmp/a.sms"));
    EXPECT_TRUE(resonancefile::HasResonanceExtension("/tmp/a.SMS"));
    EXPECT_FALSE(resonancefile::HasResonanceExtension("/tmp/a.res"));
    // Without a dot the name has no extension.
    EXPECT_FALSE(resonancefile::HasResonanceExtension("sms"));
}

TEST(ResonanceFile, AFailedSaveOrLoadSaysSoAndWritesNothing)
{
    testsupport::TempDir dir;
    CSmsFrame frame;
    MakeTwoRowFrame(frame);
    // The directory does not exist, and Save must fail without creating it.
    const std::string path = dir.file("missing/r.sms");
    EXPECT_EQ(resonancefile::Save(frame, path), resonancefile::kCannotOpen);
    EXPECT_FALSE(std::filesystem::exists(path));
    resonancefile::Problem problem;
    EXPECT_EQ(resonancefile::Load(path, &frame, &problem), resonancefile::kCannotOpen);
    EXPECT_EQ(problem.Message(), "The resonance file cannot be opened!");
}

} // namespace
