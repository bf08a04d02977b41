// Saving an opened singer database after a few PhUs changed: only the changed bytes of their unit files are
// written, the files read back the same, and a save cut short leaves the old file or is finished on the
// next open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/ChunkSaveJournal.h"
#include "platform/FileWrites.h"
#include "platform/MessageSink.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Inode and modification time of every file of the database: a file written in any way changes them.
std::map<std::string, std::pair<ino_t, long long>> FileIdentities(const fs::path& folder)
{
    std::map<std::string, std::pair<ino_t, long long>> ids;
    const auto add = [&](const fs::path& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        ids[path.string()] = {status.st_ino, status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
    };
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            add(entry.path());
    add(folder.string() + ".dat");
    return ids;
}

// The fields and the stored data of every PhU of the unit.
std::string UnitContent(CTemplateUnit* unit)
{
    std::string content;
    for (int k = 0; k < unit->GetChildCount(); ++k) {
        CPhU* phu = unit->GetPhU(k);
        content += std::to_string(phu->key) + " " + std::to_string(phu->gain) + " " + std::to_string(phu->duration) +
                   " " + std::to_string(phu->selectedRegion) + ";";
        std::unique_ptr<CSound> sound = phu->LoadSound();
        std::unique_ptr<CSmsTrack> epr = phu->LoadEpRTrack(1);
        std::unique_ptr<CSmsTrack> residual = phu->LoadResidualTrack(1);
        content += std::to_string(sound ? sound->GetSampleCount() : -1) + " " +
                   std::to_string(epr ? epr->GetTotalFrameCount() : -1) + " " +
                   std::to_string(residual ? residual->GetTotalFrameCount() : -1) + ";";
    }
    return content;
}

class SingerDBSave : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSingerDBChunks();
        platform::defaultMessageSink().clear();
        info_ = CopyDemoSinger(LUMEROS_DEMO_SINGER, dir_.path());
        db_ = CSingerDB::Open(info_.string(), 0, CSingerDB::DamagedData::kRefuse);
        ASSERT_TRUE(db_);
    }
    std::unique_ptr<CSingerDB> Reopen()
    {
        db_.reset();
        return CSingerDB::Open(info_.string(), 0, CSingerDB::DamagedData::kRefuse);
    }
    fs::path Folder() const { return dir_.path() / "demo"; }

    CStaticInit init_;
    TempDir dir_;
    fs::path info_;
    std::unique_ptr<CSingerDB> db_;
};

// One PhU's gain changes: its unit file takes those four bytes in place (the same file), no other file of
// the database is written, and the database reads back the same but for that gain.
TEST_F(SingerDBSave, AOnePhUChangeWritesOnlyItsBytesAndReadsBackTheSame)
{
    CStationaryUnit* unit = StationaryUnitOf(*db_, "e");
    ASSERT_TRUE(unit);
    ASSERT_GE(unit->GetChildCount(), 1);
    const std::string path = unit->GetUnitFile();
    const auto identities = FileIdentities(Folder());
    const auto bytes = SnapshotFiles(Folder());
    unit->GetPhU(0)->gain += 1.5f;
    unit->GetPhU(0)->SetModified(1);
    const std::string expected = UnitContent(unit);

    ASSERT_EQ(db_->SaveFile(0), 0);
    const auto after = SnapshotFiles(Folder());
    EXPECT_EQ(ChangedFiles(bytes, after), (std::set<std::string>{fs::relative(path, dir_.path()).generic_string()}));
    const std::string& old = bytes.at(fs::relative(path, dir_.path()).generic_string());
    const std::string& now = after.at(fs::relative(path, dir_.path()).generic_string());
    ASSERT_EQ(old.size(), now.size());
    size_t changed = 0;
    for (size_t i = 0; i < old.size(); ++i)
        changed += old[i] != now[i];
    EXPECT_LE(changed, 4u);
    for (const auto& [file, identity] : FileIdentities(Folder()))
        if (file != path)
            EXPECT_EQ(identity, identities.at(file)) << file << " was written";
    EXPECT_EQ(FileIdentities(Folder()).at(path).first, identities.at(path).first) << "the unit file was replaced";

    std::unique_ptr<CSingerDB> back = Reopen();
    ASSERT_TRUE(back);
    EXPECT_EQ(UnitContent(StationaryUnitOf(*back, "e")), expected);
}

// Every PhU of every unit marked changed but none changed: a full save writes the bytes the files hold, so
// no file is written.
TEST_F(SingerDBSave, AFullSaveOfAnOpenedDatabaseGivesTheStoredBytes)
{
    const auto identities = FileIdentities(Folder());
    for (int kind = 0; kind < 6; ++kind) {
        CChunkArray* list = db_->GetVoiceDB()->GetKindList(kind);
        for (int c = 0; list && c < list->GetChildCount(); ++c) {
            auto* category = dynamic_cast<CChunkArray*>(list->GetChildAt(c));
            for (int u = 0; category && u < category->GetChildCount(); ++u) {
                auto* unit = dynamic_cast<CChunkArray*>(category->GetChildAt(u));
                for (int k = 0; unit && k < unit->GetChildCount(); ++k)
                    unit->GetChildAt(k)->SetModified(1);
                category->GetChildAt(u)->SetModified(1);
            }
        }
    }
    ASSERT_EQ(db_->SaveFile(0), 0);
    EXPECT_EQ(FileIdentities(Folder()), identities);
}

// A save cut short after its journal was complete (the write into the unit file fails) leaves the old unit
// file; the next open finishes the change. One cut while the journal was being written leaves the old file
// for good.
TEST_F(SingerDBSave, AnInterruptedSaveLeavesTheOldFileOrIsFinishedOnOpen)
{
    for (const bool journalComplete : {true, false}) {
        SCOPED_TRACE(journalComplete ? "journal complete" : "journal cut");
        if (!db_)
            db_ = Reopen();
        CStationaryUnit* unit = StationaryUnitOf(*db_, "a");
        ASSERT_TRUE(unit);
        const std::string path = unit->GetUnitFile();
        const std::string old = readFileBytes(path);
        const float gain = unit->GetPhU(0)->gain;
        unit->GetPhU(0)->gain = gain + 2.0f;
        unit->GetPhU(0)->SetModified(1);
        platform::files::SetFaultOn(platform::files::Fault::Fail, "open " + path);
        EXPECT_NE(db_->SaveFile(0), 0);
        platform::files::SetFault(platform::files::Fault::None, 0);
        EXPECT_EQ(readFileBytes(path), old);
        const std::string journal = CChunkSaveJournal::PathFor(db_.get());
        ASSERT_TRUE(fs::exists(journal));
        if (!journalComplete)
            fs::resize_file(journal, fs::file_size(journal) / 2);
        std::unique_ptr<CSingerDB> back = Reopen();
        ASSERT_TRUE(back);
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(StationaryUnitOf(*back, "a")->GetPhU(0)->gain, journalComplete ? gain + 2.0f : gain);
        if (!journalComplete)
            EXPECT_EQ(readFileBytes(path), old);
        db_ = std::move(back);
    }
}

} // namespace
