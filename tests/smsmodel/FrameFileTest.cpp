/*
 * Saves a small frame to disk, loads it into another and compares the two, then feeds the loader
 * damaged files and bad paths. MakeFrame supplies the frame in each test, and GoodRecord turns one
 * into valid file bytes that a damaged case cuts short. The tests share no state, since each works
 * in its own temporary folder.
 */
#include "smsmodel/FrameFile.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "smsmodel/ResonanceFile.h"
#include "support/RecordBytes.h"
#include "support/TempDir.h"

namespace {

// Row 0 gets a resonance and row 1 stays empty, so a load into a frame that has row 1 shows
// whether old rows are dropped.
void MakeFrame(CSmsFrame& frame, double time)
{
    frame.SetTime(time);
    testframes::SetSines(frame, {100.0f, 200.0f}, {-10.0f, -20.0f}, {0.5f, 1.5f});
    testframes::SetPitch(frame, 100.0f);
    testframes::SetResonances(frame, 0, {{700.0, -6.0, 80.0}});
}

TEST(FrameFile, SaveAndLoadKeepTheFramesOwnTime)
{
    testsupport::TempDir dir;
    CSmsFrame saved;
    MakeFrame(saved, 1.25);
    ASSERT_EQ(framefile::Save(saved, dir.file("f.sms")), framefile::kOk);
    EXPECT_EQ(saved.GetTime(), 1.25);
    const std::string bytes = testsupport::readFileBytes(dir.file("f.sms"));
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 4), "FRM ");

    // The target differs from the file in time and in row 1. A load replaces the contents, so row
    // 1 must go, but the target keeps its own time of 0.5 and does not take 1.25.
    CSmsFrame target;
    target.SetTime(0.5);
    testframes::SetResonances(target, 1, {{900.0, -9.0, 90.0}});
    ASSERT_EQ(framefile::Load(dir.file("f.sms"), &target), framefile::kOk);
    EXPECT_EQ(target.GetTime(), 0.5);
    EXPECT_EQ(target.GetSineCount(), 2);
    EXPECT_FLOAT_EQ(target.GetFrequencies()[1], 200.0f);
    EXPECT_FALSE(target.HasResonances(1));
    EXPECT_EQ(resonancefile::Encode(target), resonancefile::Encode(saved));
}

// One bad file and the code Load must return for it; the name becomes the test's suffix.
struct Damaged {
    const char* name;
    std::string bytes;
    int result;
};

class FrameFileRefusal : public ::testing::TestWithParam<Damaged> {};

TEST_P(FrameFileRefusal, LeavesTheFrameAsItWas)
{
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir.file("bad.sms"), GetParam().bytes);
    CSmsFrame frame;
    // The frame is filled before the load, so a reader that clears or half-fills it before finding
    // the damage fails the checks below.
    MakeFrame(frame, 0.3);
    EXPECT_EQ(framefile::Load(dir.file("bad.sms"), &frame), GetParam().result);
    EXPECT_FALSE(framefile::Message(GetParam().result).empty());
    EXPECT_EQ(frame.GetSineCount(), 2);
    EXPECT_FLOAT_EQ(frame.GetFrequencies()[0], 100.0f);
    EXPECT_TRUE(frame.HasResonances(0));
    EXPECT_EQ(frame.GetTime(), 0.3);
}

// Runs while the parameter list is being built, outside a test body, so it returns the bytes by
// value and its folder is no longer needed afterwards.
std::string GoodRecord()
{
    testsupport::TempDir dir;
    CSmsFrame frame;
    MakeFrame(frame, 0.0);
    framefile::Save(frame, dir.file("g.sms"));
    return testsupport::readFileBytes(dir.file("g.sms"));
}

// kNotAFrame covers a missing or wrong tag and a length that does not fit the file; kBadRecord is
// for a record with the right tag whose body cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Files, FrameFileRefusal,
    ::testing::Values(Damaged{"Empty", "", framefile::kNotAFrame},
                      Damaged{"AnotherTag", testsupport::record("ENV ", std::string(16, '\0')), framefile::kNotAFrame},
                      Damaged{"LengthPastTheFile", GoodRecord().substr(0, GoodRecord().size() - 4),
                              framefile::kNotAFrame},
                      Damaged{"ShortLength", "FRM " + testsupport::le32(4), framefile::kNotAFrame},
                      Damaged{"BadBody", testsupport::record("FRM ", testsupport::le32(0x7) + std::string(9, '\xff')),
                              framefile::kBadRecord}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameFile, AMissingFileOrFolderSaysSoAndWritesNothing)
{
    testsupport::TempDir dir;
    CSmsFrame frame;
    MakeFrame(frame, 0.0);
    EXPECT_EQ(framefile::Save(frame, dir.file("none/f.sms")), framefile::kCannotOpen);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
    EXPECT_EQ(framefile::Load(dir.file("missing.sms"), &frame), framefile::kCannotOpen);
}

} // namespace
