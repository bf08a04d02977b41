// The singer-database root: its folder layout, "singer.inf", languages, names, phoneme classes, the
// failing save, and the list of roots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/MessageSink.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/PhoneticGroups.h"
#include "singerdb/ArticulationUnit.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/SingerDBList.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "support/DemoSingerCopy.h"
#include "support/TempDir.h"
#include "support/TinySingerDB.h"

namespace fs = std::filesystem;
using testsupport::MakeSingerDB;

// Each test gets its own chunk set-up and temporary folder. The databases are locals of the test
// bodies, so they are gone before dir_ and then init_ are destroyed; a database kept as a member
// would have to be declared after both.
class SingerDBRoot : public testing::Test {
protected:
    void SetUp() override
    {
        // The chunk classes are registered before a test makes or opens a database, because
        // reading a chunk file needs a factory for each tag.
        RegisterSingerDBChunks();
        // The sink is shared by the whole process, so messages of an earlier test would otherwise
        // turn up in the exact comparisons below.
        platform::defaultMessageSink().clear();
    }
    CStaticInit init_;
    testsupport::TempDir dir_;
};

TEST_F(SingerDBRoot, ANewDatabaseWritesItsSettingsAndRootFile)
{
    auto db = MakeSingerDB(dir_.path().string(), "alto1", {{"a"}, {"p", 0, 1}}, 22050.0f, CSingerDB::kJapanese);
    ASSERT_EQ(db->SaveFile(0), 0);
    // The whole text is compared, so the order of the lines, the six decimals and the last newline
    // all count. "Undefined" shows that the folder name "alto1" is not taken as the singer's name.
    EXPECT_EQ(testsupport::readFileBytes(dir_.path() / "alto1" / "singer.inf"),
              "Name = \"Undefined\"\nSamplingRate = 22050.000000\nLanguage = \"japanese\"\n");
    // The root file lies beside the folder of the same name, while the records of its two parts
    // lie inside that folder.
    EXPECT_TRUE(fs::is_regular_file(dir_.path() / "alto1.dat"));
    EXPECT_TRUE(fs::is_regular_file(dir_.path() / "alto1" / "timbre.dat"));
    EXPECT_TRUE(fs::is_regular_file(dir_.path() / "alto1" / "voice.dat"));
    EXPECT_TRUE(fs::is_directory(dir_.path() / "alto1" / "voice" / "note" / "notetonote"));
}

TEST_F(SingerDBRoot, AFolderWithOrWithoutItsSeparatorNamesTheSameRoot)
{
    // Only the joined name is looked at and neither object is saved, so "/db" does not have to
    // exist.
    CSingerDB plain(nullptr, "/db", "alto1", 44100.0f, 1);
    CSingerDB slash(nullptr, "/db/", "alto1", 44100.0f, 1);
    EXPECT_STREQ(plain.GetName(), "/db/alto1");
    EXPECT_STREQ(slash.GetName(), "/db/alto1");
}

TEST_F(SingerDBRoot, AnUnknownLanguageOpensAsSpanishAndIsWrittenSo)
{
    {
        // The inner block destroys this database before its singer.inf is replaced and opened
        // again.
        auto db = MakeSingerDB(dir_.path().string(), "s", {{"a"}});
        ASSERT_EQ(db->SaveFile(0), 0);
    }
    const fs::path inf = dir_.path() / "s" / "singer.inf";
    // Only the language is unknown here. The name and the rate are valid and differ from the
    // defaults, so the checks below show that the fallback to Spanish leaves the other two
    // settings as read.
    testsupport::writeFileBytes(inf, "Name = \"Ana\"\nSamplingRate = 22050.000000\nLanguage = \"French\"\n");
    auto db = CSingerDB::Open(inf.string());
    ASSERT_TRUE(db);
    EXPECT_EQ(db->language, CSingerDB::kSpanish);
    EXPECT_EQ(db->languageName, "spanish");
    EXPECT_EQ(db->singerName, "Ana");
    EXPECT_FLOAT_EQ(db->samplingRate, 22050.0f);
    // No field is edited after the open, so the root is marked changed by hand to give the save a
    // reason to write its settings.
    db->SetModified(1);
    ASSERT_EQ(db->SaveFile(0), 0);
    EXPECT_NE(testsupport::readFileBytes(inf).find("Language = \"spanish\""), std::string::npos);
}

// A category name with characters outside a..z lives in an escaped file name inside its list's folder
// and comes back unchanged, so a name cannot lead out of the folder.
TEST_F(SingerDBRoot, NamesOutsideTheSafeSetAreEscapedAndComeBack)
{
    // Used as a path without escaping, this name would lead from voice/stationary through ".." to
    // voice/Up, which is the place checked below. It also holds a capital, a slash and a space.
    const std::string name = "../Up/x y";
    {
        auto db = MakeSingerDB(dir_.path().string(), "n", {{"a"}});
        auto category = CVoiceDB::CreateCategory(CVoiceDB::kStationary);
        category->SetName(name.c_str());
        // The category is moved into the voice database, so its name has to be set before this and
        // the local pointer must not be used after it.
        db->GetVoiceDB()->AddCategory(CVoiceDB::kStationary, std::move(category));
        ASSERT_EQ(db->SaveFile(0), 0);
    }
    const fs::path list = dir_.path() / "n" / "voice" / "stationary";
    // The expected file name comes from EscapeName itself, so this checks that the save uses that
    // mapping inside the list's folder, not how an escaped name is spelled.
    EXPECT_TRUE(fs::is_regular_file(list / (CChunk::EscapeName(name) + ".dat")));
    EXPECT_FALSE(fs::exists(dir_.path() / "n" / "voice" / "Up"));
    // Open takes the database folder here and the path of singer.inf in other tests; both forms
    // lead to the same root.
    auto db = CSingerDB::Open((dir_.path() / "n").string());
    ASSERT_TRUE(db);
    EXPECT_NE(db->GetVoiceDB()->GetStationaryList()->FindChild(name.c_str()), nullptr);
}

TEST_F(SingerDBRoot, ThePhonemeClassesAreAddedOnTheFirstSaveOnly)
{
    // The order of the units matters below, since group members refer to them by position: "aI1"
    // is 0, "U@2" is 1 and "m" is 2.
    auto db = MakeSingerDB(dir_.path().string(), "en", {{"aI1"}, {"U@2"}, {"m"}}, 44100.0f, CSingerDB::kEnglish);
    ASSERT_EQ(db->SaveFile(0), 0);
    // The pointer is kept so that the second save can be shown to leave the same groups object in
    // place, neither rebuilt nor extended.
    const CPhoneticGroups* groups = db->GetDictionary()->GetGroups();
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->GetGroupCount(), 13);
    const int dominant = groups->FindGroup("DiphthongsDominant");
    // This has to stop the test, because a negative result would go on into GetGroup as an index.
    ASSERT_GE(dominant, 0);
    const PhoneticGroup& group = groups->GetGroup(dominant);
    EXPECT_EQ(*group.memberNames.back(), "U@2");
    // "U@2" is the second unit of the dictionary, so its index is 1, whatever its place in the
    // group.
    EXPECT_EQ(group.memberIndices.back(), 1);
    EXPECT_EQ(group.memberIndices[1], -1); // "OI1" is no unit of this dictionary
    ASSERT_EQ(db->SaveFile(0), 0);
    EXPECT_EQ(db->GetDictionary()->GetGroups(), groups);
    EXPECT_EQ(groups->GetGroupCount(), 13);

    // Read back from the root file: the classes are stored with the dictionary.
    auto reopened = CSingerDB::Open((dir_.path() / "en").string());
    ASSERT_TRUE(reopened && reopened->GetDictionary()->GetGroups());
    EXPECT_EQ(reopened->GetDictionary()->GetGroups()->GetGroupCount(), 13);

    // A second language has its own set of classes. Only the presence of one group is checked, by
    // the exact name given here.
    auto japanese = MakeSingerDB(dir_.path().string(), "ja", {{"a"}}, 44100.0f, CSingerDB::kJapanese);
    ASSERT_EQ(japanese->SaveFile(0), 0);
    EXPECT_GE(japanese->GetDictionary()->GetGroups()->FindGroup("Bresathings"), 0);
}

// The folder's parent is a regular file: nothing can be created there.
TEST_F(SingerDBRoot, ASaveThatCannotWriteReportsIt)
{
    // A path below a regular file cannot be created by any user, so the failure does not depend on
    // permissions, which a privileged account would pass.
    testsupport::writeFileBytes(dir_.path() / "file", "x");
    auto db = MakeSingerDB((dir_.path() / "file").string(), "db", {{"a"}});
    EXPECT_NE(db->SaveFile(0), 0);
    EXPECT_FALSE(platform::defaultMessageSink().texts().empty());
}

TEST_F(SingerDBRoot, TheListOfRootsGrowsBeyondItsFirstCapacity)
{
    // The list starts with room for one root, so the second AddDB has to make it grow while the
    // first root stays counted. AddDB returns 0 when the root was added, and lastIndex then holds
    // the position of the newest one.
    CSingerDBList list(1, 1);
    EXPECT_EQ(list.AddDB("/a", "one"), 0);
    EXPECT_EQ(list.AddDB("/a", "two"), 0);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.lastIndex, 1);
    EXPECT_STREQ(list.GetDB(1)->GetName(), "/a/two");
    // A list made without a capacity takes no roots, and AddDB reports that with 1.
    CSingerDBList inactive;
    EXPECT_EQ(inactive.AddDB("/a", "x"), 1);
}

// Every singer-database tag gets its factory at start-up, so a chunk file of them reads back as them.
TEST(SingerDBStartUp, EveryTagOfTheDatabaseClassesIsRegistered)
{
    // This test does without the fixture: the classes reach CStaticInit through its slots and not
    // through RegisterSingerDBChunks.
    CStaticInit::Slots slots;
    for (const CChunkRegistration& entry : SingerDBChunkClasses())
        slots.chunkClasses.push_back(entry);
    // The slots are moved from here and not used again. The init object stays in scope for all the
    // lookups below.
    CStaticInit init(std::move(slots));
    for (const char* tag :
         {"TDB ", "TMF ", "TMM ", "ART ", "ARTu", "ARTp", "NAT ", "NATu", "NATp", "NRL ", "NRLu", "NRLp",
          "NTN ", "NTNu", "NTNp", "DBV ", "STA ", "STAu", "STAp", "VIB ", "VIBu", "VIBp", "VIs "}) {
        SCOPED_TRACE(tag);
        // A tag is packed with its first character in the lowest byte, so "TDB " (54 44 42 20 in
        // hex) becomes 0x20424454. The casts to unsigned char prevent sign extension, and the last
        // byte is made unsigned before its shift by 24 so that it cannot overflow a signed int.
        const int code = static_cast<int>(static_cast<unsigned char>(tag[0]) | static_cast<unsigned char>(tag[1]) << 8 |
                                          static_cast<unsigned char>(tag[2]) << 16 |
                                          static_cast<unsigned>(static_cast<unsigned char>(tag[3])) << 24);
        std::unique_ptr<CChunk> made = CChunkRegistry::Create(code);
        ASSERT_TRUE(made);
        // A factory registered under the wrong tag would still make an object; comparing the tag
        // of that object finds it.
        EXPECT_EQ(made->GetTag(), code);
    }
    // The temporary pointer lives until the end of the full expression, so the cast works on a
    // live object. It checks the concrete class, which a matching tag alone does not prove.
    EXPECT_TRUE(dynamic_cast<CArticulationUnit*>(CChunkRegistry::Create(CArticulationUnit::kTag).get()));
}

// A root file cut anywhere (empty included) is damaged: kept, the parts read are shown with a message;
// refused, nothing comes back but the message. The whole file opens either way without one.
TEST_F(SingerDBRoot, ACutRootFileIsKeptOrRefusedAsAsked)
{
    {
        auto db = MakeSingerDB(dir_.path().string(), "cut", {{"a"}, {"o"}, {"s", 0, 1}});
        ASSERT_EQ(db->SaveFile(0), 0);
    }
    const fs::path data = dir_.path() / "cut.dat";
    const std::string whole = testsupport::readFileBytes(data);
    const fs::path folder = dir_.path() / "cut";
    // The whole file is opened first in both modes without a message, so the messages in the loop
    // below can only come from the cuts.
    for (CSingerDB::DamagedData mode : {CSingerDB::DamagedData::kKeepReadParts, CSingerDB::DamagedData::kRefuse}) {
        platform::defaultMessageSink().clear();
        ASSERT_TRUE(CSingerDB::Open(folder.string(), 0, mode));
        EXPECT_TRUE(platform::defaultMessageSink().texts().empty());
    }
    // The lengths run from an empty file to one byte short of the whole. The elements are written
    // as size_t so that the list has a single type, which its deduction needs.
    for (size_t cut : {size_t{0}, size_t{4}, size_t{12}, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        // Each cut is taken from the bytes kept in memory, so the cuts do not build on one
        // another.
        testsupport::writeFileBytes(data, whole.substr(0, cut));
        platform::defaultMessageSink().clear();
        EXPECT_TRUE(CSingerDB::Open(folder.string(), 0, CSingerDB::DamagedData::kKeepReadParts));
        // Comparing the whole list also requires that there is exactly one message.
        EXPECT_EQ(platform::defaultMessageSink().texts(),
                  std::vector<std::string>{"The singer database " + folder.generic_string() + " is damaged: the file " +
                                           data.generic_string() +
                                           " is damaged. The parts that could be read are shown; the database "
                                           "cannot be saved."});
        platform::defaultMessageSink().clear();
        EXPECT_FALSE(CSingerDB::Open(folder.string(), 0, CSingerDB::DamagedData::kRefuse));
        EXPECT_EQ(platform::defaultMessageSink().texts(),
                  std::vector<std::string>{"The singer database " + folder.generic_string() +
                                           " is damaged and cannot be opened: the file " + data.generic_string() +
                                           " is damaged."});
    }
}

namespace {

// Size and time of the last write of every file below the folder (and beside it, its ".dat"): a save
// that replaces or adds a file changes it.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> FileStamps(const fs::path& folder)
{
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> stamps;
    // Folders are entered too, with size 0 because file_size is only meant for files. Their write
    // time changes when an entry is added or removed, so even a temporary file made and deleted
    // again can show.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        stamps[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
    // The suffix is added to the string, since joining it as a path would look inside the folder.
    // The root file must exist: file_size throws when it does not.
    const fs::path dat = folder.string() + ".dat";
    stamps[dat.string()] = {fs::file_size(dat), fs::last_write_time(dat)};
    return stamps;
}

} // namespace

// The demo singer with one of its files or folders removed, cut or patched: the database is refused with a
// message naming that file; kept for browsing, it says so and refuses every save, so that nothing it could
// not read (and nothing else) is replaced on disk, also where completing the structure put empty
// stand-ins in memory.
TEST_F(SingerDBRoot, TheDemoSingerMissingACutOrPatchedFileIsRefusedNamingIt)
{
    const fs::path demo = LUMEROS_DEMO_SINGER;
    // All damage is done to this copy; the demo singer itself is only read, here and when a case
    // is restored.
    const fs::path info = testsupport::CopyDemoSinger(demo, dir_.path());
    const fs::path db = dir_.path() / "demo";
    const auto patch = [&](const char* file, size_t at, const std::string& bytes) {
        std::string content = testsupport::readFileBytes(db / file);
        // Overwrites bytes in place, so the file keeps its size as long as the patch ends within
        // it. An offset beyond the end throws.
        content.replace(at, bytes.size(), bytes);
        testsupport::writeFileBytes(db / file, content);
    };
    // The touched paths are relative to the database folder and must cover everything the damage
    // removes or changes, or the next case would start from a damaged database. The damage
    // functions hold references to db and patch, which both outlive the table.
    const struct {
        const char* name;
        std::vector<const char*> touched; // restored from the demo after the case
        std::function<void()> damage;
        std::string noted;
        bool missing;
    } cases[] = {
        {"list record",
         {"voice/articulation.dat"},
         [&] { fs::remove(db / "voice/articulation.dat"); },
         "the file " + (db / "voice/articulation.dat").generic_string(),
         true},
        {"category record",
         {"voice/articulation/n.dat"},
         [&] { fs::remove(db / "voice/articulation/n.dat"); },
         "the file " + (db / "voice/articulation/n.dat").generic_string(),
         true},
        {"timbre model record",
         {"timbre/a.dat"},
         [&] { fs::remove(db / "timbre/a.dat"); },
         "the file " + (db / "timbre/a.dat").generic_string(),
         true},
        {"category folder",
         {"voice/articulation/m"},
         [&] { fs::remove_all(db / "voice/articulation/m"); },
         "the folder " + (db / "voice/articulation/m").generic_string(),
         true},
        {"voice database",
         {"voice", "voice.dat"},
         [&] {
             // The folder and its record both go, yet only the record is expected in the message.
             // Both are listed as touched, so both come back.
             fs::remove_all(db / "voice");
             fs::remove(db / "voice.dat");
         },
         "the file " + (db / "voice.dat").generic_string(),
         true},
        {"unit cut",
         {"voice/articulation/m/a"},
         [&] { fs::resize_file(db / "voice/articulation/m/a", fs::file_size(db / "voice/articulation/m/a") / 2); },
         "the file " + (db / "voice/articulation/m/a").generic_string(),
         false},
        {"unit tag patched",
         {"voice/stationary/demo/e"},
         [&] { patch("voice/stationary/demo/e", 0, "XXXX"); },
         "the file " + (db / "voice/stationary/demo/e").generic_string(),
         false},
        {"timbre list",
         {"timbre/e/opening"},
         [&] { fs::remove(db / "timbre/e/opening"); },
         "the file " + (db / "timbre/e/opening").generic_string(),
         true},
        {"timbre list cut",
         {"timbre/o/pitch"},
         [&] { fs::resize_file(db / "timbre/o/pitch", 100); },
         "the file " + (db / "timbre/o/pitch").generic_string(),
         false},
        {"category stored as a unit",
         {"voice/articulation/l.dat"},
         [&] { patch("voice/articulation/l.dat", 8, std::string(1, '\0')); },
         "the file " + (db / "voice/articulation/l.dat").generic_string(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        const std::string what = c.noted + (c.missing ? " is missing" : " is damaged");
        platform::defaultMessageSink().clear();
        EXPECT_FALSE(CSingerDB::Open(info.string(), 0, CSingerDB::DamagedData::kRefuse));
        EXPECT_EQ(platform::defaultMessageSink().texts(),
                  std::vector<std::string>{"The singer database " + db.generic_string() +
                                           " is damaged and cannot be opened: " + what + "."});

        // Taken after the damage but before the second open, so the final comparison covers that
        // open as well as the refused saves.
        const auto before = FileStamps(db);
        platform::defaultMessageSink().clear();
        std::unique_ptr<CSingerDB> kept = CSingerDB::Open(info.string(), 0, CSingerDB::DamagedData::kKeepReadParts);
        ASSERT_TRUE(kept);
        EXPECT_EQ(platform::defaultMessageSink().texts(),
                  std::vector<std::string>{"The singer database " + db.generic_string() + " is damaged: " + what +
                                           ". The parts that could be read are shown; the database cannot be saved."});
        EXPECT_TRUE(kept->WasOpenedDamaged());
        // Both parts are marked changed, so a save that writes nothing does so because it is
        // refused and not because it had nothing to do.
        kept->SetModified(1);
        kept->GetVoiceDB()->SetModified(1);
        EXPECT_NE(kept->SaveFile(0), 0);
        // The root file and the voice database can also be written on their own, so each of these
        // ways has to refuse as well as the full save.
        EXPECT_NE(kept->WriteDataFile(), 0);
        EXPECT_NE(kept->GetVoiceDB()->SaveFile(0), 0);
        EXPECT_EQ(FileStamps(db), before);

        for (const char* touched : c.touched) {
            // The path may be a file or a folder and may already be gone; remove_all accepts all
            // three. It has to come first, because copying without an overwrite option fails on a
            // file that still exists.
            fs::remove_all(db / touched);
            fs::copy(demo / "demo" / touched, db / touched, fs::copy_options::recursive);
        }
    }
    platform::defaultMessageSink().clear();
    // A clean open in the strict mode shows that every case was restored in full, so no case was
    // reported because of the one before it.
    EXPECT_TRUE(CSingerDB::Open(info.string(), 0, CSingerDB::DamagedData::kRefuse));
    EXPECT_TRUE(platform::defaultMessageSink().texts().empty());
}

// A template file removed or cut after the database was opened (the sounds and model tracks of the
// templates are read on demand): the read that finds it says so naming the file, once, and the database
// is damaged from then on: it saves nothing, so no file is rewritten from the damaged one.
TEST_F(SingerDBRoot, ATemplateFileRemovedOrCutAfterOpenIsNamedAndTheDatabaseIsNotSaved)
{
    const fs::path demo = LUMEROS_DEMO_SINGER;
    struct Case {
        const char* name;
        const char* unit; // "begin/end" of an articulation, or the vowel of a stationary unit
        bool missing;
    };
    for (const Case& c : {Case{"stationary unit removed", "a", true}, Case{"articulation unit cut", "m/a", false}}) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so the file removed in the first is still there for the
        // second.
        const fs::path folder = dir_.path() / (c.missing ? "removed" : "cut");
        const fs::path info = testsupport::LinkDemoSinger(demo, folder);
        std::unique_ptr<CSingerDB> db = CSingerDB::Open(info.string(), 0, CSingerDB::DamagedData::kRefuse);
        ASSERT_TRUE(db);
        const std::string unitName = c.unit;
        // A one-letter name is a stationary unit; "m/a" is split around its slash into "m" and
        // "a". The cast gives both branches the same pointer type.
        CTemplateUnit* unit =
            unitName.size() == 1
                ? static_cast<CTemplateUnit*>(testsupport::StationaryUnitOf(*db, c.unit))
                : testsupport::ArticulationUnitOf(*db, unitName.substr(0, 1).c_str(), unitName.substr(2).c_str());
        ASSERT_TRUE(unit);
        // At least two templates are needed so that the first and the last are different objects.
        ASSERT_GE(unit->GetChildCount(), 2);
        auto* first = dynamic_cast<CPhU*>(unit->GetChildAt(0));
        auto* last = dynamic_cast<CPhU*>(unit->GetChildAt(unit->GetChildCount() - 1));
        ASSERT_TRUE(first && last);
        const std::string file = last->GetStorageFile();
        ASSERT_FALSE(file.empty());
        platform::defaultMessageSink().clear();
        // Both reads succeed before the damage, so the failure below comes from the damage. It
        // also shows that a sound loaded once is read from the file again the next time.
        ASSERT_TRUE(last->LoadEpRRegion(1));
        ASSERT_TRUE(last->LoadSound());
        ASSERT_TRUE(platform::defaultMessageSink().texts().empty());

        std::string message;
        if (c.missing) {
            fs::remove(file);
            message = "The singer database file " + file + " is missing.";
        } else {
            // Cut inside the last template's sound record.
            const int offset = last->FindChild(CPhU::kSoundChild)->GetStreamOffset();
            // The folder was filled with links, and shortening a file through a link would shorten
            // the demo singer's file too, so the file gets its own copy first. Removing a link in
            // the other case does not touch the demo.
            testsupport::OwnCopy(file);
            fs::resize_file(file, static_cast<uintmax_t>(offset) + 16);
            message =
                "The singer database file " + file + " is damaged (record at byte " + std::to_string(offset) + ").";
        }
        // Taken after the damage, so only what the failed reads and the refused saves do to the
        // files would show.
        const auto before = FileStamps(folder / "demo");
        EXPECT_FALSE(last->LoadSound());
        EXPECT_EQ(platform::defaultMessageSink().texts(), std::vector<std::string>{message});
        EXPECT_EQ(db->GetDamagedReadFile(), file);
        EXPECT_EQ(db->DamagedReadText(), "the file " + file + (c.missing ? " is missing" : " is damaged"));
        EXPECT_TRUE(db->IsDamaged());
        // Found once: later reads of the file fail without another message.
        if (c.missing)
            EXPECT_FALSE(first->LoadEpRRegion(1));
        EXPECT_FALSE(last->LoadSound());
        // The sink has not been cleared since before the first failed read, so a count of one
        // means that the later reads added nothing.
        EXPECT_EQ(platform::defaultMessageSink().texts().size(), 1u);

        platform::defaultMessageSink().clear();
        db->SetModified(1);
        db->GetVoiceDB()->SetModified(1);
        // The unit whose file is damaged is marked too, since a save that went ahead would write
        // that file again from what could be read.
        unit->SetModified(1);
        EXPECT_NE(db->SaveFile(0), 0);
        EXPECT_EQ(platform::defaultMessageSink().texts(),
                  std::vector<std::string>{"The singer database " + (folder / "demo").generic_string() +
                                           " is damaged (" + db->DamagedReadText() + ") and cannot be saved."});
        EXPECT_NE(db->WriteDataFile(), 0);
        EXPECT_NE(db->GetVoiceDB()->SaveFile(0), 0);
        EXPECT_EQ(FileStamps(folder / "demo"), before);
    }
}
