// What a save that did not get through leaves for the next open: when one of two unit files a save changes
// cannot be written, neither changes; and a patch file left beside a unit file by a save that failed (the
// side file of the earlier program) does not bring back a value the user saved over afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/SyntheticSingerDB.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

CStationaryUnit* Unit(const CSingerDB& db, const char* name)
{
    return StationaryUnitOf(db, name, "normal");
}

// The patch file of the earlier saves, as they wrote it: "LPCH", version 1, the target's size, the ranges
// (offset, length, bytes), an FNV-1a hash of all that and "LEND".
std::string EarlierPatchFile(long long size, const std::vector<std::pair<long long, std::string>>& ranges)
{
    std::string out = "LPCH";
    const auto put = [&out](const auto value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(int32_t{1});
    put(static_cast<int64_t>(size));
    put(static_cast<int32_t>(ranges.size()));
    for (const auto& [offset, bytes] : ranges) {
        put(static_cast<int64_t>(offset));
        put(static_cast<int32_t>(bytes.size()));
        out += bytes;
    }
    uint64_t hash = 14695981039346656037ull;
    for (const char c : out)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    put(hash);
    return out + "LEND";
}

class SingerDBSaveLeftovers : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        for (int phoneme : {0, 0, 1, 1})
            ASSERT_TRUE(
                db_.Add(CVoiceDB::kStationary, "normal", phoneme, -1,
                        {SteadyRegion(2, 0.0f, 3), SteadyRegion(4, 100.0f * phoneme, 3), SteadyRegion(2, 0.0f, 3)}, 1));
        ASSERT_EQ(db_.db->SaveFile(0), 0);
        info_ = db_.dir.path() / "synthetic" / "singer.inf";
        db_.db.reset();
    }
    std::unique_ptr<CSingerDB> Open() const
    {
        return CSingerDB::Open(info_.string(), 0, CSingerDB::DamagedData::kRefuse);
    }

    CStaticInit init_;
    SyntheticSingerDB db_{{{"a", 0, 0}, {"e", 0, 0}, {"si", 0, 1}}};
    fs::path info_;
};

// A gain changes in unit "a" (written in place) and a PhU leaves unit "e" (a new file, which cannot be
// made): the save fails, and the database opens as it was, both units old.
TEST_F(SingerDBSaveLeftovers, TwoUnitsChangeTogetherOrNotAtAll)
{
    std::unique_ptr<CSingerDB> db = Open();
    ASSERT_TRUE(db);
    CStationaryUnit* a = Unit(*db, "a");
    CStationaryUnit* e = Unit(*db, "e");
    const float gain = a->GetPhU(0)->gain;
    const int count = e->GetChildCount();
    a->GetPhU(0)->gain = gain + 4.0f;
    a->GetPhU(0)->SetModified(1);
    CChunk* last = e->GetChildAt(count - 1);
    e->RemoveChild(count - 1);
    delete last;
    e->SetModified(1);
    fs::create_directory(e->GetUnitFile() + ".new");

    EXPECT_NE(db->SaveFile(0), 0);
    db.reset();
    std::unique_ptr<CSingerDB> back = Open();
    ASSERT_TRUE(back);
    EXPECT_EQ(Unit(*back, "a")->GetPhU(0)->gain, gain) << "one unit saved, the other not";
    EXPECT_EQ(Unit(*back, "e")->GetChildCount(), count);
}

// A save of a new gain failed after its patch file was complete; the user put the value back and saved (the
// file already held it, so nothing was written). The next open shows the value the user saved.
TEST_F(SingerDBSaveLeftovers, ALeftoverPatchDoesNotBringBackAValueSavedOver)
{
    std::unique_ptr<CSingerDB> db = Open();
    ASSERT_TRUE(db);
    const std::string unitFile = Unit(*db, "a")->GetUnitFile();
    const float gain = Unit(*db, "a")->GetPhU(0)->gain;
    const std::string saved = readFileBytes(unitFile);
    // The bytes the failed save would have written: those of the file with the new gain.
    Unit(*db, "a")->GetPhU(0)->gain = gain + 2.0f;
    Unit(*db, "a")->GetPhU(0)->SetModified(1);
    ASSERT_EQ(db->SaveFile(0), 0);
    const std::string changed = readFileBytes(unitFile);
    ASSERT_EQ(changed.size(), saved.size());
    std::vector<std::pair<long long, std::string>> ranges;
    for (size_t i = 0; i < saved.size();) {
        if (saved[i] == changed[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < saved.size() && saved[end] != changed[end])
            ++end;
        ranges.emplace_back(static_cast<long long>(i), changed.substr(i, end - i));
        i = end;
    }
    ASSERT_FALSE(ranges.empty());
    // The user's value back in the file, and the failed save's patch beside it.
    Unit(*db, "a")->GetPhU(0)->gain = gain;
    Unit(*db, "a")->GetPhU(0)->SetModified(1);
    ASSERT_EQ(db->SaveFile(0), 0);
    ASSERT_EQ(readFileBytes(unitFile), saved);
    writeFileBytes(unitFile + ".patch", EarlierPatchFile(static_cast<long long>(saved.size()), ranges));
    db.reset();

    std::unique_ptr<CSingerDB> back = Open();
    ASSERT_TRUE(back);
    EXPECT_EQ(Unit(*back, "a")->GetPhU(0)->gain, gain) << "the leftover patch brought back the undone value";
    EXPECT_FALSE(fs::exists(unitFile + ".patch"));

    // A patch that the file holds in part (a write cut short) is finished.
    writeFileBytes(unitFile, saved.substr(0, static_cast<size_t>(ranges[0].first)) + ranges[0].second.substr(0, 1) +
                                 saved.substr(static_cast<size_t>(ranges[0].first) + 1));
    writeFileBytes(unitFile + ".patch", EarlierPatchFile(static_cast<long long>(saved.size()), ranges));
    back.reset();
    back = Open();
    ASSERT_TRUE(back);
    EXPECT_EQ(Unit(*back, "a")->GetPhU(0)->gain, gain + 2.0f);
    EXPECT_EQ(readFileBytes(unitFile), changed);
}

} // namespace
