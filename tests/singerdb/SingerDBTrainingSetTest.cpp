// The singer-database training material: databases added by their ".inf" files with their template
// counts (the demo singer built from espeak-ng voice, and an empty database), a folder added once,
// removed rows keeping the databases parallel, and the codebook and dictionary files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/MessageSink.h"
#include "recognition/ChunkRecordFile.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/SingerDBTrainingSet.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/TempDir.h"
#include "support/TinySingerDB.h"

namespace fs = std::filesystem;

namespace {

class SingerDBTrainingSetTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        Messages().clear();
    }
    static platform::RecordingMessageSink& Messages() { return platform::defaultMessageSink(); }
    // An empty database over two units, saved under name in the test folder; its "singer.inf".
    std::string EmptyDatabase(const std::string& name)
    {
        auto db = testsupport::MakeSingerDB(dir_.path().string(), name, {{"a"}, {"b"}});
        EXPECT_EQ(db->SaveFile(0), 0);
        return (dir_.path() / name / "singer.inf").string();
    }

    CStaticInit init_;
    testsupport::TempDir dir_;
    CSingerDBTrainingSet set_;
};

} // namespace

TEST_F(SingerDBTrainingSetTest, TheDemoSingerIsCountedAndAFolderIsAddedOnce)
{
    const fs::path info = testsupport::CopyDemoSinger(LUMEROS_DEMO_SINGER, dir_.path() / "dbs");
    ASSERT_EQ(set_.AddDatabase(info.string()), CSingerDBTrainingSet::kAdded);
    ASSERT_EQ(set_.GetCount(), 1);
    const std::string folder = info.parent_path().string();
    EXPECT_EQ(set_.GetCell(0, 0), folder);
    // Five vowels and five syllables, each sung at five pitches.
    const SingerDBTemplateCounts& counts = set_.GetCounts(0);
    EXPECT_EQ(counts.stationaries, 25);
    EXPECT_EQ(counts.articulations, 25);
    EXPECT_GT(counts.stationarySeconds, 25 * 0.1);
    EXPECT_GT(counts.articulationSeconds, 25 * 0.05);
    EXPECT_EQ(set_.GetCell(0, 3), "25");
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", counts.stationarySeconds);
    EXPECT_EQ(set_.GetCell(0, 4), text);

    // A second ".inf" of the same folder (in capitals) is reported and not added.
    const fs::path other = info.parent_path() / "OTHER.INF";
    testsupport::writeFileBytes(other, "");
    EXPECT_EQ(set_.AddDatabase(other.string()), CSingerDBTrainingSet::kAlreadyLoaded);
    EXPECT_EQ(Messages().texts(), std::vector<std::string>{"DB " + folder + " already loaded!"});
    EXPECT_EQ(set_.GetCount(), 1);
    // Another extension is passed over; a folder without its ".dat" is not added.
    EXPECT_EQ(set_.AddDatabase(dir_.file("notes.txt")), CSingerDBTrainingSet::kNotInfoFile);
    fs::create_directories(dir_.path() / "lost");
    testsupport::writeFileBytes(dir_.path() / "lost" / "singer.inf", "");
    EXPECT_EQ(set_.AddDatabase((dir_.path() / "lost" / "singer.inf").string()), CSingerDBTrainingSet::kNotLoaded);
    EXPECT_EQ(set_.GetCount(), 1);
}

TEST_F(SingerDBTrainingSetTest, RemovingRowsKeepsTheDatabasesParallelAndEmptyOnesCountZero)
{
    for (const char* name : {"one", "two", "three"})
        ASSERT_EQ(set_.AddDatabase(EmptyDatabase(name)), CSingerDBTrainingSet::kAdded) << name;
    const std::vector<std::string> cells = {set_.GetCell(1, 1), set_.GetCell(1, 2), set_.GetCell(1, 3),
                                            set_.GetCell(1, 4)};
    EXPECT_EQ(cells, (std::vector<std::string>{"0", "0.00", "0", "0.00"}));
    CSingerDB* second = set_.GetDatabase(1);
    set_.RemoveRows({2, 0});
    ASSERT_EQ(set_.GetCount(), 1);
    EXPECT_EQ(set_.GetDatabase(0), second);
    EXPECT_EQ(set_.GetPath(0), (dir_.path() / "two").string());
}

TEST_F(SingerDBTrainingSetTest, TheDictionaryIsSavedOnlyWithACodebook)
{
    EXPECT_EQ(set_.SaveDictionary(dir_.file("d.phd")), 1);
    EXPECT_EQ(Messages().texts(), std::vector<std::string>{"Load a codebook first!"});
    EXPECT_FALSE(fs::exists(dir_.path() / "d.phd"));

    Messages().clear();
    EXPECT_EQ(set_.LoadCodebook(dir_.file("missing.cdb")), 1);
    EXPECT_EQ(Messages().texts(), std::vector<std::string>{"Cannot read the codebook " + dir_.file("missing.cdb")});
    EXPECT_FALSE(set_.HasCodebook());

    CCodebook codebook;
    codebook.AllocateStream(CCodebook::Energy, 1, 4);
    ASSERT_EQ(SaveChunkRecordFile(codebook, dir_.file("levels.cdb")), 0);
    ASSERT_EQ(set_.LoadCodebook(dir_.file("levels.cdb")), 0);
    testsupport::writeFileBytes(dir_.path() / "units.txt", "nPhoneticUnits 2\n##VOICED_SECTION\na e\n");
    ASSERT_EQ(set_.LoadDescription(dir_.file("units.txt")), 0);
    ASSERT_EQ(set_.Dictionary().GetUnitCount(), 2);
    // With the codebook attached the units get models.
    EXPECT_NE(set_.Dictionary().GetUnit(0)->model, nullptr);
    ASSERT_EQ(set_.SaveDictionary(dir_.file("d.phd")), 0);

    CPhoneticDictionary read;
    ASSERT_EQ(LoadChunkRecordFile(read, dir_.file("d.phd")), 0);
    EXPECT_EQ(read.GetUnitCount(), 2);
    EXPECT_STREQ(read.GetUnitName(1), "e");
    ASSERT_NE(read.GetCodebook(), nullptr);
    EXPECT_EQ(read.GetCodebook()->GetStream(CCodebook::Energy).GetCount(), 4);
}
