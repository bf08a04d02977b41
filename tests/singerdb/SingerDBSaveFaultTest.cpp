// A save of a singer database that changes two unit files (a PhU's gain in one, written in place; a PhU
// removed from the other, a whole new file) and the settings file, interrupted at every write-side call of
// the save: the process ended just before the call, ended halfway through a write, or the call failing
// with EIO; and killed at random moments of saves in a row. Opened again, the database is exactly as
// before the save or exactly as after it (never a mix, never refused: every cut-short save is finished or
// dropped). And a patch left by a save that failed never brings back a value the user saved over.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ChunkSaveJournal.h"
#include "platform/FileWrites.h"
#include "platform/MessageSink.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/SyntheticSingerDB.h"

namespace fs = std::filesystem;
namespace files = platform::files;
using namespace testsupport;

namespace {

// A stationary unit of the synthetic database ("normal") or of the demo singer ("demo").
CStationaryUnit* Unit(const CSingerDB& db, const char* name)
{
    CStationaryUnit* unit = StationaryUnitOf(db, name, "normal");
    return unit ? unit : StationaryUnitOf(db, name, "demo");
}

// What the test compares: the settings' singer name and, for the units "a" and "e", every PhU's key and
// gain and the sizes of its stored sound and tracks (read from the unit file).
std::string State(CSingerDB& db)
{
    std::string state = db.singerName + "|";
    for (const char* name : {"a", "e"}) {
        CStationaryUnit* unit = Unit(db, name);
        if (!unit)
            return state + "no unit " + name;
        state += std::string(name) + ":";
        for (int k = 0; k < unit->GetChildCount(); ++k) {
            CPhU* phu = unit->GetPhU(k);
            state += std::to_string(phu->key) + "/" + std::to_string(phu->gain);
            // The stored data of the first and the last PhU (their places move when the file is rewritten).
            if (k == 0 || k == unit->GetChildCount() - 1) {
                std::unique_ptr<CSound> sound = phu->LoadSound();
                std::unique_ptr<CSmsTrack> epr = phu->LoadEpRTrack(1);
                state += "/" + std::to_string(sound ? sound->GetSampleCount() : -1) + "/" +
                         std::to_string(epr ? epr->GetTotalFrameCount() : -1);
            }
            state += ";";
        }
        state += "|";
    }
    return state;
}

// The change the save writes: a gain in unit "a" (in place), the last PhU of unit "e" removed (a new
// file), and the singer's name (the settings file).
void Change(CSingerDB& db)
{
    CStationaryUnit* a = Unit(db, "a");
    a->GetPhU(0)->gain += 3.0f;
    a->GetPhU(0)->SetModified(1);
    CStationaryUnit* e = Unit(db, "e");
    CChunk* last = e->GetChildAt(e->GetChildCount() - 1);
    e->RemoveChild(e->GetChildCount() - 1);
    delete last;
    e->SetModified(1);
    db.singerName = "Changed";
    db.SetModified(1);
}

enum class Outcome { Old, New, Refused, Mixed, OpenedDamaged };

class SingerDBSaveFault : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterSingerDBChunks();
        pristine_ = new SyntheticSingerDB({{"a", 0, 0}, {"e", 0, 0}, {"si", 0, 1}});
        for (int phoneme : {0, 0, 1, 1})
            ASSERT_TRUE(pristine_->Add(
                CVoiceDB::kStationary, "normal", phoneme, -1,
                {SteadyRegion(2, 0.0f, 4), SteadyRegion(120, 100.0f * phoneme, 4), SteadyRegion(2, 0.0f, 4)}, 1));
        ASSERT_EQ(pristine_->db->SaveFile(0), 0);
    }
    static void TearDownTestSuite()
    {
        delete pristine_;
        pristine_ = nullptr;
    }

    void SetUp() override
    {
        platform::defaultMessageSink().clear();
        old_ = State(*Open(Copy()));
        const fs::path info = Copy();
        std::unique_ptr<CSingerDB> db = Open(info);
        Change(*db);
        ASSERT_EQ(db->SaveFile(0), 0);
        db.reset();
        new_ = State(*Open(info));
        ASSERT_NE(old_, new_);
        if (!demo_) {
            oldFiles_ = Files(Copy());
            newFiles_ = Files(info);
        }
    }

    // The bytes of every file of the database but the staged ".new" files a save cut short leaves.
    static std::map<std::string, std::string> Files(const fs::path& info)
    {
        std::map<std::string, std::string> files = SnapshotFiles(info.parent_path());
        std::erase_if(files, [](const auto& file) { return file.first.ends_with(".new"); });
        return files;
    }

    // A fresh copy of the database; its "singer.inf". The demo singer is linked, but for the files a save may
    // write in place.
    fs::path Copy()
    {
        const fs::path folder = dir_.path() / ("copy" + std::to_string(copies_++));
        fs::create_directories(folder);
        if (demo_) {
            const fs::path info = LinkDemoSinger(LUMEROS_DEMO_SINGER, folder);
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file() && (entry.path().extension() == ".dat" || entry.path().filename() == "a" ||
                                                entry.path().filename() == "e"))
                    OwnCopy(entry.path());
            return info;
        }
        const fs::path source = pristine_->dir.path();
        fs::copy(source / "synthetic.dat", folder / "synthetic.dat");
        fs::copy(source / "synthetic", folder / "synthetic", fs::copy_options::recursive);
        return folder / "synthetic" / "singer.inf";
    }

    static std::unique_ptr<CSingerDB> Open(const fs::path& info)
    {
        return CSingerDB::Open(info.string(), 0, CSingerDB::DamagedData::kRefuse);
    }

    // Opens the database after an interrupted save and tells what it holds.
    Outcome Judge(const fs::path& info, std::string* detail)
    {
        platform::defaultMessageSink().clear();
        std::unique_ptr<CSingerDB> db = Open(info);
        const std::vector<std::string> texts = platform::defaultMessageSink().texts();
        if (!db) {
            // The refusal names a file or folder of this copy.
            const std::string folder = info.parent_path().parent_path().string();
            *detail = texts.empty() ? "refused without a message" : texts.back();
            return !texts.empty() && texts.back().find(folder) != std::string::npos ? Outcome::Refused
                                                                                    : Outcome::OpenedDamaged;
        }
        if (!texts.empty() || db->IsDamaged()) {
            *detail = texts.empty() ? "damaged" : texts.back();
            return Outcome::OpenedDamaged;
        }
        const std::string state = State(*db);
        *detail = state;
        return state == old_ ? Outcome::Old : state == new_ ? Outcome::New : Outcome::Mixed;
    }

    // Runs the change and its save in a child process under the fault; true when the child ended.
    static bool SaveInChild(const fs::path& info, files::Fault fault, long long call)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            std::unique_ptr<CSingerDB> db = Open(info);
            if (!db || !Unit(*db, "a") || !Unit(*db, "e"))
                ::_exit(3);
            Change(*db);
            files::ResetCalls();
            files::SetFault(fault, call);
            db->SaveFile(0);
            ::_exit(0);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status);
    }

    // The figures of the check of every call, printed and kept as the test's property.
    void CheckEveryCall();

    static SyntheticSingerDB* pristine_;
    bool demo_ = false;
    CStaticInit init_;
    TempDir dir_;
    int copies_ = 0;
    std::string old_;
    std::string new_;
    std::map<std::string, std::string> oldFiles_;
    std::map<std::string, std::string> newFiles_;
};

SyntheticSingerDB* SingerDBSaveFault::pristine_ = nullptr;

const char* Name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Old:
        return "old";
    case Outcome::New:
        return "new";
    case Outcome::Refused:
        return "refused";
    case Outcome::Mixed:
        return "MIXED";
    case Outcome::OpenedDamaged:
        return "OPENED DAMAGED";
    }
    return "";
}

void SingerDBSaveFault::CheckEveryCall()
{
    // The calls of an uninterrupted save.
    std::vector<std::string> calls;
    {
        const fs::path info = Copy();
        std::unique_ptr<CSingerDB> db = Open(info);
        Change(*db);
        files::ResetCalls();
        files::LogCalls(&calls);
        ASSERT_EQ(db->SaveFile(0), 0);
        files::LogCalls(nullptr);
    }
    ASSERT_GT(calls.size(), 10u);
    std::map<std::string, int> tally;
    for (const files::Fault fault : {files::Fault::Exit, files::Fault::HalfWriteExit, files::Fault::Fail}) {
        for (long long n = 1; n <= static_cast<long long>(calls.size()); ++n) {
            const fs::path info = Copy();
            ASSERT_TRUE(SaveInChild(info, fault, n));
            std::string detail;
            const Outcome outcome = Judge(info, &detail);
            // Byte for byte, too (the demo singer's megabytes are compared by what they read as).
            if (!demo_) {
                const std::map<std::string, std::string> files = Files(info);
                EXPECT_TRUE(files == oldFiles_ || files == newFiles_)
                    << "fault " << static_cast<int>(fault) << " at call " << n << " (" << calls[n - 1] << ")";
            }
            ++tally[std::to_string(static_cast<int>(fault)) + " " + Name(outcome)];
            // A refusal naming the file would be safe, but a save this program cut short is always finished
            // or dropped: every outcome is the old or the new database.
            EXPECT_TRUE(outcome == Outcome::Old || outcome == Outcome::New)
                << "fault " << static_cast<int>(fault) << " at call " << n << " (" << calls[n - 1]
                << "): " << Name(outcome) << ": " << detail;
        }
    }
    std::string summary = std::to_string(calls.size()) + " calls;";
    for (const auto& [what, count] : tally)
        summary += " [" + what + "] " + std::to_string(count);
    RecordProperty("outcomes", summary);
    std::printf("%s\n", summary.c_str());
}

// Every write-side call of the save, in each of the three ways of cutting it short.
TEST_F(SingerDBSaveFault, EveryCallCutShortLeavesTheOldOrTheNewDatabase)
{
    CheckEveryCall();
}

// The same on the demo singer: real units of many PhUs, files of megabytes.
// About a minute under the sanitizers: run when LUMEROS_FAULT_DEMO is set, as
//   LUMEROS_FAULT_DEMO=1 build/test/tests/singerdb/singerdb_tests --gtest_filter='SingerDBSaveFaultDemo.*'
class SingerDBSaveFaultDemo : public SingerDBSaveFault {
protected:
    void SetUp() override
    {
        if (!std::getenv("LUMEROS_FAULT_DEMO"))
            GTEST_SKIP() << "set LUMEROS_FAULT_DEMO to run the check on the demo singer";
        demo_ = true;
        SingerDBSaveFault::SetUp();
    }
};

TEST_F(SingerDBSaveFaultDemo, EveryCallCutShortLeavesTheOldOrTheNewDatabase)
{
    CheckEveryCall();
}

// kill -9 at random moments while a process saves the database over and over, between the old and the new
// state of the two units and the settings.
TEST_F(SingerDBSaveFault, KilledAtRandomMomentsTheDatabaseIsOldOrNew)
{
    std::mt19937 random(103);
    int olds = 0, news = 0;
    for (int trial = 0; trial < 20; ++trial) {
        const fs::path info = Copy();
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            std::unique_ptr<CSingerDB> db = Open(info);
            CStationaryUnit* a = Unit(*db, "a");
            CStationaryUnit* e = Unit(*db, "e");
            const float gainA = a->GetPhU(0)->gain, gainE = e->GetPhU(0)->gain;
            ::close(ready[0]);
            const char go = 1;
            [[maybe_unused]] const ssize_t told = ::write(ready[1], &go, 1);
            for (int k = 0;; ++k) {
                a->GetPhU(0)->gain = k % 2 ? gainA : gainA + 3.0f;
                e->GetPhU(0)->gain = k % 2 ? gainE : gainE - 3.0f;
                a->GetPhU(0)->SetModified(1);
                e->GetPhU(0)->SetModified(1);
                db->singerName = k % 2 ? "Undefined" : "Changed";
                db->SetModified(1);
                db->SaveFile(0);
            }
        }
        ::close(ready[1]);
        char go = 0;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        platform::defaultMessageSink().clear();
        std::unique_ptr<CSingerDB> db = Open(info);
        ASSERT_TRUE(db) << "trial " << trial;
        EXPECT_TRUE(platform::defaultMessageSink().texts().empty()) << "trial " << trial;
        CStationaryUnit* a = Unit(*db, "a");
        CStationaryUnit* e = Unit(*db, "e");
        std::unique_ptr<CSingerDB> before = Open(Copy());
        const float gainA = Unit(*before, "a")->GetPhU(0)->gain, gainE = Unit(*before, "e")->GetPhU(0)->gain;
        const bool isOld = a->GetPhU(0)->gain == gainA && e->GetPhU(0)->gain == gainE && db->singerName == "Undefined";
        const bool isNew =
            a->GetPhU(0)->gain == gainA + 3.0f && e->GetPhU(0)->gain == gainE - 3.0f && db->singerName == "Changed";
        EXPECT_TRUE(isOld || isNew) << "trial " << trial << ": " << a->GetPhU(0)->gain << " " << e->GetPhU(0)->gain
                                    << " " << db->singerName;
        olds += isOld;
        news += isNew;
    }
    std::printf("random kills: %d old, %d new\n", olds, news);
}

// A save whose write into the unit file fails once its journal is complete: the user puts the value back and
// saves again; the database shows the value saved last.
TEST_F(SingerDBSaveFault, AValuePutBackAfterAFailedSaveIsTheOneThatShows)
{
    for (const bool failAfterCommit : {true, false}) {
        SCOPED_TRACE(failAfterCommit ? "unit file write fails" : "journal write fails");
        const fs::path info = Copy();
        std::unique_ptr<CSingerDB> db = Open(info);
        CStationaryUnit* a = Unit(*db, "a");
        const std::string unitFile = a->GetUnitFile();
        const float gain = a->GetPhU(0)->gain;
        a->GetPhU(0)->gain = gain + 2.0f;
        a->GetPhU(0)->SetModified(1);
        files::SetFaultOn(files::Fault::Fail,
                          failAfterCommit ? "open " + unitFile : "open " + CChunkSaveJournal::PathFor(db.get()));
        EXPECT_NE(db->SaveFile(0), 0);
        files::SetFault(files::Fault::None, 0);
        a->GetPhU(0)->gain = gain;
        a->GetPhU(0)->SetModified(1);
        EXPECT_EQ(db->SaveFile(0), 0);
        db.reset();
        std::unique_ptr<CSingerDB> back = Open(info);
        ASSERT_TRUE(back);
        EXPECT_EQ(Unit(*back, "a")->GetPhU(0)->gain, gain);
        EXPECT_FALSE(fs::exists(CChunkSaveJournal::PathFor(back.get())));
        EXPECT_FALSE(fs::exists(unitFile + ".patch"));
    }
}

} // namespace
