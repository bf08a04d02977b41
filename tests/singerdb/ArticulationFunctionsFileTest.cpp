// The five-envelope articulation-functions file: the round trip, the extension check, and damaged
// files that must leave all five envelopes as they were.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Envelope.h"
#include "singerdb/ArticulationFunctionsFile.h"
#include "support/DiskFull.h"
#include "support/TempDir.h"

namespace {

// Saves five envelopes to one file and loads them into another set, comparing the two as text. The
// struct owns the envelopes and hands out pointers to them in a fixed order, which is also their
// order in the file. Loading is checked as all or nothing, since a target keeps its own points
// when any record turns out bad. Saving is checked the same way, with the old file as what must
// survive.
struct Functions {
    Functions()
    {
        const float ranges[5][3] = {{0, 1, 0}, {-100, 0, -20}, {0.5f, 2, 1}, {0, 1, 0}, {-40, 20, 0}};
        for (int i = 0; i < 5; ++i) {
            e[i].Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear,
                           ranges[i][0], ranges[i][1], ranges[i][2], /*count=*/1, /*uniformSpacing=*/0,
                           /*floorGuard=*/0);
        }
    }
    // The pointers lead into this object, so it has to outlive the Save or Load call that gets
    // them.
    CArticulationFunctionsFile::Envelopes All() { return {&e[0], &e[1], &e[2], &e[3], &e[4]}; }
    std::array<CEnvelope, 5> e;
};

// Writes each point as "x:y " with six decimals, in stored order, so one string comparison covers
// the number of points, their order and their values.
std::string Points(const CEnvelope& e)
{
    std::string s;
    double x = 0;
    float y = 0;
    for (int i = 0; i < e.GetCount(); ++i) {
        e.GetPoint(i, &x, &y);
        s += std::to_string(x) + ":" + std::to_string(y) + " ";
    }
    return s;
}

class ArticulationFunctionsFileTest : public testing::Test {
protected:
    testsupport::TempDir dir_;
};

TEST_F(ArticulationFunctionsFileTest, SavedFunctionsLoadBackWithRangesDefaultsAndPoints)
{
    Functions saved;
    saved.e[0].AddPoint(0.3, 0.4f);
    saved.e[2].AddPoint(0.5, 2.0f);
    saved.e[4].AddPoint(0.7, -30.0f);
    const std::string path = dir_.file("f.SMS");
    ASSERT_EQ(CArticulationFunctionsFile::Save(path, saved.All()), CArticulationFunctionsFile::kOk);
    Functions loaded;
    // Envelope 1 starts with a range of 5 to 6, which cannot hold the saved -20. The load must
    // therefore bring the range along with the points.
    loaded.e[1].Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 5, 6, 5, 1,
                          0, 0);
    ASSERT_EQ(CArticulationFunctionsFile::Load(path, loaded.All()), CArticulationFunctionsFile::kOk);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Points(loaded.e[i]), Points(saved.e[i]));
        EXPECT_EQ(loaded.e[i].GetValue(0.5), saved.e[i].GetValue(0.5));
    }
    // Envelope 1 was saved without added points, so its default of -20 shows at any x.
    EXPECT_FLOAT_EQ(loaded.e[1].GetValue(0.2), -20.0f);
}

TEST_F(ArticulationFunctionsFileTest, OnlyTheSmsExtensionIsAccepted)
{
    EXPECT_TRUE(CArticulationFunctionsFile::HasSmsExtension("a/b.SMS"));
    EXPECT_TRUE(CArticulationFunctionsFile::HasSmsExtension("b.sms"));
    Functions f;
    // No file b.env exists, yet the answer is the bad extension and not a failed open: the name is
    // checked before the disk is touched.
    EXPECT_EQ(CArticulationFunctionsFile::Load(dir_.file("b.env"), f.All()), CArticulationFunctionsFile::kBadExtension);
    EXPECT_EQ(CArticulationFunctionsFile::Message(CArticulationFunctionsFile::kBadExtension, ""), "Bad extension");
}

TEST_F(ArticulationFunctionsFileTest, ADamagedFileChangesNoFunction)
{
    Functions saved;
    saved.e[0].AddPoint(0.5, 1.0f);
    const std::string good = dir_.file("good.sms");
    ASSERT_EQ(CArticulationFunctionsFile::Save(good, saved.All()), 0);
    const std::string bytes = testsupport::readFileBytes(good);
    std::string wrongTag = bytes;
    // The search from the back finds the tag of the last record, so the four records before it are
    // still readable when the error shows up.
    wrongTag.replace(bytes.rfind("ENV "), 4, "XXXX");
    std::string bigLength = bytes;
    // Byte 4 is the first byte of the length that follows the four-character tag.
    bigLength[4] = '\x7f';
    const std::pair<const char*, std::string> cases[] = {
        {"four records", bytes.substr(0, bytes.rfind("ENV "))},
        {"cut in the last record", bytes.substr(0, bytes.size() - 3)},
        {"a record of another kind", wrongTag},
        {"a length past the end", bigLength},
        {"empty", ""},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir_.file("bad.sms");
        testsupport::writeFileBytes(path, content);
        Functions target;
        // The target differs from the saved set in envelopes 0 and 3. A load that applied records
        // as it read them would replace these points before it met the damage.
        target.e[3].AddPoint(0.25, 0.75f);
        const std::string before = Points(target.e[0]) + Points(target.e[3]);
        EXPECT_EQ(CArticulationFunctionsFile::Load(path, target.All()), CArticulationFunctionsFile::kDamaged);
        EXPECT_EQ(Points(target.e[0]) + Points(target.e[3]), before);
    }
    Functions target;
    // A file that isn't there has its own code, apart from damaged contents.
    EXPECT_EQ(CArticulationFunctionsFile::Load(dir_.file("missing.sms"), target.All()),
              CArticulationFunctionsFile::kCannotOpen);
}

// A save that runs out of room leaves the file it was to replace as it was, and no partial file.
TEST_F(ArticulationFunctionsFileTest, AFailedSaveKeepsTheOldFile)
{
    Functions old;
    old.e[1].AddPoint(0.5, -10.0f);
    const std::string path = dir_.file("functions.sms");
    ASSERT_EQ(CArticulationFunctionsFile::Save(path, old.All()), CArticulationFunctionsFile::kOk);
    const std::string before = testsupport::readFileBytes(path);
    Functions longer;
    // The 399 added points need far more than the 256 bytes granted below, so the save must fail
    // partway.
    for (int i = 1; i < 400; ++i)
        longer.e[0].AddPoint(i / 400.0, 0.5f);
    {
        // The shortage lasts for this block only; the checks after it read the disk under normal
        // conditions.
        testsupport::DiskFull full(256);
        EXPECT_EQ(CArticulationFunctionsFile::Save(path, longer.All()), CArticulationFunctionsFile::kWriteFailed);
    }
    EXPECT_EQ(testsupport::readFileBytes(path), before);
    // One directory entry means that only functions.sms is there and no half-written file stayed
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()),
              1);
}

TEST_F(ArticulationFunctionsFileTest, AReadOnlyFileLoads)
{
    Functions saved;
    const std::string path = dir_.file("ro.sms");
    ASSERT_EQ(CArticulationFunctionsFile::Save(path, saved.All()), 0);
    // Write permission is taken away, so a Load that opened the file for reading and writing would
    // be refused.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    Functions loaded;
    EXPECT_EQ(CArticulationFunctionsFile::Load(path, loaded.All()), CArticulationFunctionsFile::kOk);
}

} // namespace
