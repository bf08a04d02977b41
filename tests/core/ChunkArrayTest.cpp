#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "TestChunks.h"
#include "core/ChunkArray.h"
#include "core/ChunkSaveJournal.h"
#include "core/ChunkWritePlan.h"
#include "core/EmptyChunk.h"
#include "platform/FileWrites.h"
#include "support/TempDir.h"

using namespace chunktest;
using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;
namespace fs = std::filesystem;

namespace {

constexpr int kArrayTag = ChunkTag("ARR ");

std::unique_ptr<CChunkArray> newArray()
{
    return std::make_unique<CChunkArray>(kArrayTag, 1, 0, 4);
}

ValueChunk* addValue(CChunkArray& array, const char* name, int value, std::string text = {})
{
    auto* child = new ValueChunk(value, std::move(text));
    child->SetName(name);
    array.AddChild(child);
    return child;
}

int writeTo(CChunk& chunk, const std::string& path, CChunkFile* source = nullptr)
{
    auto file = CChunkFile::OpenFile(path, "wb");
    chunk.SetSourceFile(source);
    const int result = chunk.Write(file.get());
    chunk.SetSourceFile(nullptr);
    EXPECT_EQ(file->Close(), 0);
    return result;
}

std::unique_ptr<CChunkArray> readFrom(const std::string& path, int* result = nullptr)
{
    auto file = CChunkFile::OpenFile(path, "rb");
    auto array = newArray();
    const int read = array->Read(file.get());
    if (result)
        *result = read;
    else
        EXPECT_EQ(read, 0);
    return array;
}

std::vector<std::string> childNames(const CChunkArray& array)
{
    std::vector<std::string> names;
    for (int i = 0; i < array.GetChildCount(); ++i)
        names.push_back(array.GetChildAt(i)->GetName() ? array.GetChildAt(i)->GetName() : "<none>");
    return names;
}

std::string arrayRecord(int lazy, int count, const std::string& children)
{
    return record("ARR ", le32(0) + le32(lazy) + le32(count) + children);
}

class ChunkArrayTest : public testing::Test {
protected:
    void SetUp() override { registerTestChunks(); }
    TempDir dir;
};

} // namespace

TEST_F(ChunkArrayTest, AddRemoveFind)
{
    CChunkArray array(kArrayTag, 1, 2, 4);
    ValueChunk* a = addValue(array, "a", 1);
    ValueChunk* b1 = addValue(array, "b", 2);
    addValue(array, "b", 3);
    EXPECT_EQ(a->GetParent(), &array);
    EXPECT_EQ(array.FindChild("b"), b1);
    EXPECT_EQ(array.FindChild("B"), nullptr);
    EXPECT_EQ(array.FindChild(nullptr), nullptr);
    EXPECT_EQ(array.IndexOfChild(b1), 1);
    EXPECT_EQ(array.AddChild(nullptr), -1);
    EXPECT_EQ(array.RemoveChild(3), 2);
    EXPECT_EQ(array.RemoveChild(-1), 2);
    EXPECT_EQ(array.RemoveChild(0), 0);
    EXPECT_EQ(array.GetChildAt(0), b1);
    EXPECT_EQ(array.GetChildAt(2), nullptr);
    delete a; // handed back by RemoveChild
}

TEST_F(ChunkArrayTest, InlineRecordLayoutAndRoundTrip)
{
    auto array = newArray();
    addValue(*array, "ab", 7, "x");
    auto* nested = newArray().release();
    nested->SetName("Inner");
    array->AddChild(nested);
    addValue(*nested, "deep", 9);
    array->SetModified(1);
    EXPECT_EQ(writeTo(*array, dir.file("a.bin")), 0);
    EXPECT_EQ(array->IsModified(), 0);

    const std::string value = record("RESO", le32(7) + le32(1) + "x");
    const std::string inner = arrayRecord(0, 1, le32(4) + "deep" + record("RESO", le32(9) + le32(0)));
    const std::string expected = arrayRecord(0, 2, le32(2) + "ab" + value + le32(5) + "Inner" + inner);
    EXPECT_EQ(readFileBytes(dir.file("a.bin")), expected);

    auto back = readFrom(dir.file("a.bin"));
    EXPECT_EQ(childNames(*back), (std::vector<std::string>{"ab", "Inner"}));
    EXPECT_EQ(asValue(back->FindChild("ab"))->text, "x");
    auto* backInner = dynamic_cast<CChunkArray*>(back->FindChild("Inner"));
    ASSERT_TRUE(backInner);
    EXPECT_EQ(asValue(backInner->FindChild("deep"))->value, 9);
    EXPECT_EQ(asValue(backInner->FindChild("deep"))->loaded, 1);
}

TEST_F(ChunkArrayTest, DeletedChildIsNotWrittenInline)
{
    auto array = newArray();
    addValue(*array, "keep", 1);
    addValue(*array, "drop", 2)->SetDeletedFlag(1);
    EXPECT_EQ(array->IsDeleted(), 1);
    EXPECT_EQ(writeTo(*array, dir.file("a.bin")), 0);
    EXPECT_EQ(array->GetChildCount(), 2);
    EXPECT_EQ(childNames(*readFrom(dir.file("a.bin"))), std::vector<std::string>{"keep"});
}

TEST_F(ChunkArrayTest, NameOfLengthZeroReadsAsNoName)
{
    auto array = newArray();
    addValue(*array, nullptr, 1);
    addValue(*array, "", 2);
    writeTo(*array, dir.file("a.bin"));
    auto back = readFrom(dir.file("a.bin"));
    ASSERT_EQ(back->GetChildCount(), 2);
    EXPECT_EQ(back->GetChildAt(0)->GetName(), nullptr);
    EXPECT_EQ(back->GetChildAt(1)->GetName(), nullptr);
    EXPECT_EQ(back->FindChild(""), nullptr);
}

TEST_F(ChunkArrayTest, UnregisteredInlineTagIsSkipped)
{
    const std::string children = le32(1) + "a" + record("RESO", le32(1) + le32(0)) + le32(1) + "u" +
                                 record("SND ", "whatever") + le32(1) + "b" + record("RESO", le32(2) + le32(0));
    writeFileBytes(dir.file("a.bin"), arrayRecord(0, 3, children));
    auto back = readFrom(dir.file("a.bin"));
    EXPECT_EQ(childNames(*back), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(asValue(back->FindChild("b"))->value, 2);
}

TEST_F(ChunkArrayTest, CountBeyondTheRecordStopsAtItsEnd)
{
    const std::string children = le32(1) + "a" + record("RESO", le32(1) + le32(0));
    writeFileBytes(dir.file("a.bin"), arrayRecord(0, 1000000, children) + record("RESO", le32(5) + le32(0)));
    auto file = CChunkFile::OpenFile(dir.file("a.bin"), "rb");
    auto array = newArray();
    EXPECT_EQ(array->Read(file.get()), 0);
    EXPECT_EQ(array->GetChildCount(), 1);
    ValueChunk next;
    EXPECT_EQ(next.Read(file.get()), 0);
    EXPECT_EQ(next.value, 5);
}

TEST_F(ChunkArrayTest, BadSizesInsideTheArrayFailTheRead)
{
    const std::string good = le32(1) + "a" + record("RESO", le32(1) + le32(0));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"name longer than the record", arrayRecord(0, 2, good + le32(0x7FFFFFF0) + "b")},
        {"child record past the array's end",
         arrayRecord(0, 2, good + le32(1) + "b" + std::string("RESO") + le32(64)) + std::string(64, 'x')},
        {"lazy child record past the array's end",
         arrayRecord(1, 2, good + le32(1) + "b" + std::string("XXXX") + le32(64)) + std::string(64, 'x')},
        {"child record below its header", arrayRecord(0, 2, good + le32(1) + "b" + std::string("RESO") + le32(0))},
    };
    for (const auto& c : cases) {
        writeFileBytes(dir.file("a.bin"), c.bytes);
        int result = 0;
        auto array = readFrom(dir.file("a.bin"), &result);
        EXPECT_EQ(result, kChunkBadRecord) << c.what;
        EXPECT_EQ(array->GetChildCount(), 1) << c.what;
    }
}

TEST_F(ChunkArrayTest, LazyChildrenAreCopiedByteForByteWithoutLoading)
{
    // Stored by another writer: an unregistered child and bodies with trailing bytes.
    const std::string children = le32(3) + "one" + record("RESO", le32(1) + le32(0) + "trailing") + le32(3) + "two" +
                                 record("XYZW", std::string("\x00\x01\x02", 3)) + le32(5) + "three" +
                                 record("RESO", le32(3) + le32(2) + "hi");
    const std::string stored = arrayRecord(1, 3, children);
    writeFileBytes(dir.file("lazy.bin"), std::string(6, 'p') + stored);

    auto source = CChunkFile::OpenFile(dir.file("lazy.bin"), "rb");
    source->Seek(6);
    auto array = newArray();
    ASSERT_EQ(array->Read(source.get()), 0);
    ASSERT_EQ(array->GetChildCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(dynamic_cast<CEmptyChunk*>(array->GetChildAt(i)));
    EXPECT_EQ(array->GetChildAt(0)->GetStreamOffset(), 6 + 24 + 3);
    EXPECT_EQ(childNames(*array), (std::vector<std::string>{"one", "two", "three"}));

    EXPECT_EQ(writeTo(*array, dir.file("copy.bin"), source.get()), 0);
    EXPECT_EQ(readFileBytes(dir.file("copy.bin")), stored);
    EXPECT_EQ(array->GetChildAt(0)->GetStreamOffset(), 24 + 3);
}

TEST_F(ChunkArrayTest, PlaceholderWithoutSourceFailsTheWrite)
{
    writeFileBytes(dir.file("lazy.bin"), arrayRecord(1, 1, le32(1) + "a" + record("RESO", le32(1) + le32(0))));
    auto array = readFrom(dir.file("lazy.bin"));
    EXPECT_EQ(writeTo(*array, dir.file("out.bin")), kChunkWriteFailed);
}

TEST_F(ChunkArrayTest, LazyArrayWritesARealChildAndKeepsAPlaceholder)
{
    auto array = newArray();
    array->SetLazy(1);
    ValueChunk loaded(42, "real");
    loaded.SetName("data");
    array->AddChild(&loaded);
    ASSERT_EQ(writeTo(*array, dir.file("lazy.bin")), 0);

    auto* placeholder = dynamic_cast<CEmptyChunk*>(array->GetChildAt(0));
    ASSERT_TRUE(placeholder);
    EXPECT_STREQ(placeholder->GetName(), "data");
    EXPECT_EQ(placeholder->GetStreamOffset(), loaded.GetStreamOffset());
    EXPECT_EQ(loaded.value, 42); // not destroyed: it stays with the caller

    // An owner reads the placeholder's object on demand from the file that holds the array.
    auto back = readFrom(dir.file("lazy.bin"));
    auto file = CChunkFile::OpenFile(dir.file("lazy.bin"), "rb");
    file->Seek(back->GetChildAt(0)->GetStreamOffset());
    ValueChunk demand;
    EXPECT_EQ(demand.Read(file.get()), 0);
    EXPECT_EQ(demand.value, 42);
    EXPECT_EQ(demand.text, "real");
}

// Folder mode ----------------------------------------------------------------------------

namespace {

class FolderTest : public ChunkArrayTest {
protected:
    std::string root() const { return dir.file("db"); }

    std::unique_ptr<CChunkArray> newRoot()
    {
        auto array = newArray();
        array->SetName(root().c_str());
        array->SetFolderMode(1);
        return array;
    }

    std::unique_ptr<CChunkArray> load(int* result = nullptr)
    {
        auto array = newRoot();
        auto file = array->OpenDatFile();
        EXPECT_TRUE(file);
        const int read = array->Read(file.get());
        if (result)
            *result = read;
        else
            EXPECT_EQ(read, 0);
        return array;
    }

    // Four value children and a folder-mode child holding one value.
    std::unique_ptr<CChunkArray> saved()
    {
        auto array = newRoot();
        addValue(*array, "Vib 2", 1);
        addValue(*array, "default", 2);
        addValue(*array, "Default", 3);
        addValue(*array, "caf\xE9", 4);
        auto* sub = newArray().release();
        sub->SetName("Sub");
        sub->SetFolderMode(1);
        array->AddChild(sub);
        addValue(*sub, "x", 5)->SetModified(1);
        sub->SetModified(1);
        array->SetModified(1);
        for (int i = 0; i < 4; ++i)
            array->GetChildAt(i)->SetModified(1);
        EXPECT_EQ(array->SaveFile(0), 0);
        return array;
    }
};

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(FolderTest, ChildrenAreFilesUnderTheirEscapedNames)
{
    auto array = saved();
    EXPECT_EQ(array->NeedsSave(), 0);
    EXPECT_EQ(filesIn(dir.path().string()), (std::vector<std::string>{"db.dat", "db/"}));
    EXPECT_EQ(filesIn(root()), (std::vector<std::string>{"%68%efault", "%83%ub.dat", "%83%ub/", "%86%ib%32%%50%",
                                                         "caf%-23%", "default"}));
    EXPECT_EQ(filesIn(root() + "/%83%ub"), std::vector<std::string>{"x"});
    // A child's file holds exactly its record; the array's own file its header, flags and body.
    EXPECT_EQ(readFileBytes(root() + "/default"), record("RESO", le32(2) + le32(0)));
    EXPECT_EQ(readFileBytes(root() + ".dat"), record("ARR ", le32(1) + le32(0)));
}

// Only the names the system gives children are read: the settings, text files, ".new" copies, names
// that are not escaped as the system escapes them, other extensions and entries that are neither files
// nor folders are passed over.
TEST_F(FolderTest, ReadBackInNaturalOrderSkippingOtherEntries)
{
    saved();
    writeFileBytes(root() + "/singer.inf", "Name=x\n");
    writeFileBytes(root() + "/notes.TXT", "text");
    writeFileBytes(root() + "/default.new", record("RESO", le32(0) + le32(0)));
    writeFileBytes(root() + "/%100%efault", record("RESO", le32(0) + le32(0))); // "default" escaped otherwise
    writeFileBytes(root() + "/Thumbs.db", record("XYZW", "data"));
    fs::create_directory(root() + "/Folder");
    fs::create_directory(root() + "/.hidden");
    ASSERT_EQ(::mkfifo((root() + "/pipe").c_str(), 0600), 0); // would block a reader

    auto back = load();
    EXPECT_EQ(childNames(*back), (std::vector<std::string>{"Default", "Sub", "Vib 2", "caf\xE9", "default"}));
    EXPECT_EQ(asValue(back->FindChild("caf\xE9"))->value, 4);
    EXPECT_EQ(asValue(back->FindChild("Default"))->value, 3);
    auto* sub = dynamic_cast<CChunkArray*>(back->FindChild("Sub"));
    ASSERT_TRUE(sub);
    EXPECT_EQ(asValue(sub->FindChild("x"))->value, 5);
}

TEST_F(FolderTest, DeletedChildLosesItsFileAndFolderTree)
{
    auto array = saved();
    array->FindChild("Sub")->SetDeletedFlag(1);
    array->FindChild("default")->SetDeletedFlag(1);
    EXPECT_EQ(array->NeedsSave(), 1);
    EXPECT_EQ(array->SaveFile(0), 0);
    EXPECT_EQ(array->GetChildCount(), 3);
    EXPECT_EQ(filesIn(root()), (std::vector<std::string>{"%68%efault", "%86%ib%32%%50%", "caf%-23%"}));
    EXPECT_EQ(childNames(*load()), (std::vector<std::string>{"Default", "Vib 2", "caf\xE9"}));
}

TEST_F(FolderTest, ModifiedChildReplacesItsFileWholly)
{
    auto array = saved();
    auto* child = asValue(array->FindChild("Vib 2"));
    child->value = 77;
    child->SetModified(1);
    EXPECT_EQ(array->SaveFile(0), 0);
    EXPECT_EQ(child->IsModified(), 0);
    EXPECT_EQ(readFileBytes(root() + "/%86%ib%32%%50%"), record("RESO", le32(77) + le32(0)));
    EXPECT_FALSE(fs::exists(root() + "/%86%ib%32%%50%.new"));
}

// A save is all or nothing: when one child's file cannot be written (its new file cannot be created), no
// file changes, and every child keeps its modified flag.
TEST_F(FolderTest, ChildFileStaysWhenItsReplacementCannotBeCreated)
{
    auto array = saved();
    const std::string file = root() + "/%86%ib%32%%50%";
    const std::string before = readFileBytes(file);
    const std::string otherBefore = readFileBytes(root() + "/default");
    // Blocks the new file that a growing child goes through.
    fs::create_directory(file + ".new");
    auto* child = asValue(array->FindChild("Vib 2"));
    child->text = std::string(9, 'x'); // the record grows: a whole new file
    child->SetModified(1);
    asValue(array->FindChild("default"))->value = 88;
    array->FindChild("default")->SetModified(1);

    EXPECT_EQ(array->SaveFile(0), 1);
    EXPECT_EQ(readFileBytes(file), before);
    EXPECT_EQ(child->IsModified(), 1);
    EXPECT_EQ(array->NeedsSave(), 1);
    EXPECT_EQ(readFileBytes(root() + "/default"), otherBefore);
    EXPECT_EQ(array->FindChild("default")->IsModified(), 1);
    EXPECT_FALSE(fs::exists(CChunkSaveJournal::PathFor(array.get())));
}

// Without its journal no save changes a file: one whose journal cannot be written leaves every file as it was.
TEST_F(FolderTest, DatFileStaysWhenItsReplacementCannotBeCreated)
{
    auto array = saved();
    const std::string before = readFileBytes(root() + ".dat");
    const std::string child = readFileBytes(root() + "/default");
    fs::create_directory(CChunkSaveJournal::PathFor(array.get()));
    array->SetLazy(1); // a change the record must take
    array->SetModified(1);
    asValue(array->FindChild("default"))->value = 88;
    array->FindChild("default")->SetModified(1);
    EXPECT_EQ(array->SaveFile(0), 1);
    EXPECT_EQ(readFileBytes(root() + ".dat"), before);
    EXPECT_EQ(readFileBytes(root() + "/default"), child);
    EXPECT_EQ(array->NeedsSave(), 1);
}

struct FileIdentity {
    ino_t inode;
    timespec modified;
    bool operator==(const FileIdentity& o) const
    {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileIdentity identityOf(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return {status.st_ino, status.st_mtim};
}

// A change that keeps every record's size is written into the child's file in place: its bytes are those
// of a full save, and no other file (the ".dat" records, the other children) is written at all.
TEST_F(FolderTest, AChangeOfOneChildWritesOnlyItsChangedBytes)
{
    auto array = saved();
    std::map<std::string, FileIdentity> before;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            before[entry.path().string()] = identityOf(entry.path().string());
    const std::string file = root() + "/%86%ib%32%%50%";
    const std::string old = readFileBytes(file);
    asValue(array->FindChild("Vib 2"))->value = 77;
    array->FindChild("Vib 2")->SetModified(1);
    usleep(20000); // a rewritten file would carry a later time
    ASSERT_EQ(array->SaveFile(0), 0);

    EXPECT_EQ(readFileBytes(file), record("RESO", le32(77) + le32(0)));
    EXPECT_EQ(identityOf(file).inode, before[file].inode); // the same file, not a replacement
    EXPECT_EQ(array->NeedsSave(), 0);
    for (const auto& [path, identity] : before)
        if (path != file)
            EXPECT_TRUE(identityOf(path) == identity) << path;
    EXPECT_FALSE(fs::exists(file + ".patch"));
    EXPECT_EQ(asValue(load()->FindChild("Vib 2"))->value, 77);
}

// A save cut short once its journal is complete (the write into the file fails) leaves the old bytes in the
// file; the next open finishes the change. A journal cut short (the save stopped while writing it) is dropped
// and the old bytes are read.
TEST_F(FolderTest, AnInterruptedChangeInPlaceIsFinishedOrDroppedOnTheNextOpen)
{
    const std::string file = root() + "/%86%ib%32%%50%";
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "journal cut" : "journal complete");
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        auto array = saved();
        const std::string old = readFileBytes(file);
        asValue(array->FindChild("Vib 2"))->value = 77;
        array->FindChild("Vib 2")->SetModified(1);
        platform::files::SetFaultOn(platform::files::Fault::Fail, "open " + file);
        EXPECT_EQ(array->SaveFile(0), 1);
        platform::files::SetFault(platform::files::Fault::None, 0);
        EXPECT_EQ(readFileBytes(file), old);
        const std::string journal = CChunkSaveJournal::PathFor(array.get());
        ASSERT_TRUE(fs::exists(journal));
        if (cut)
            fs::resize_file(journal, fs::file_size(journal) - 1);
        auto back = load();
        EXPECT_EQ(asValue(back->FindChild("Vib 2"))->value, cut ? 1 : 77);
        EXPECT_EQ(readFileBytes(file), cut ? old : record("RESO", le32(77) + le32(0)));
        EXPECT_FALSE(fs::exists(journal));
    }
}

// What a save puts on the disk, in order: a staged new file flushed before the journal names it, the journal
// flushed (with its folder) before any file of the tree changes, each changed file flushed, and the folders
// of renamed files flushed before the journal goes.
TEST_F(FolderTest, ASaveFlushesEachStepBeforeTheOneThatDependsOnIt)
{
    auto array = saved();
    const std::string inPlace = root() + "/%86%ib%32%%50%";
    asValue(array->FindChild("Vib 2"))->value = 77;
    array->FindChild("Vib 2")->SetModified(1);
    const std::string grown = root() + "/default";
    asValue(array->FindChild("default"))->text = "longer";
    array->FindChild("default")->SetModified(1);
    std::vector<std::string> calls;
    platform::files::LogCalls(&calls);
    ASSERT_EQ(array->SaveFile(0), 0);
    platform::files::LogCalls(nullptr);
    const std::string journal = CChunkSaveJournal::PathFor(array.get());
    const auto at = [&](const std::string& call) {
        const auto found = std::find(calls.begin(), calls.end(), call);
        EXPECT_NE(found, calls.end()) << call;
        return found - calls.begin();
    };
    EXPECT_LT(at("fsync " + grown + ".new"), at("open " + journal));
    EXPECT_LT(at("fsyncdir " + root()), at("open " + journal));
    EXPECT_LT(at("write " + journal), at("fsyncdir " + dir.path().string()));
    EXPECT_LT(at("fsync " + journal), at("open " + inPlace));
    EXPECT_LT(at("fsyncdir " + dir.path().string()), at("open " + inPlace));
    EXPECT_LT(at("fsyncdir " + dir.path().string()), at("rename " + grown + ".new " + grown));
    EXPECT_LT(at("write " + inPlace), at("fsync " + inPlace));
    EXPECT_LT(at("fsync " + inPlace), at("remove " + journal));
    EXPECT_LT(at("rename " + grown + ".new " + grown), calls.size() - 2);
    EXPECT_EQ(calls[calls.size() - 2], "fsyncdir " + root());
    EXPECT_EQ(calls.back(), "remove " + journal);
    EXPECT_EQ(asValue(load()->FindChild("default"))->text, "longer");
}

// A child that changes size cannot stay in place: a whole new file replaces its old one.
TEST_F(FolderTest, AChildThatGrowsIsWrittenAsANewFile)
{
    auto array = saved();
    auto* sub = static_cast<CChunkArray*>(array->FindChild("Sub"));
    addValue(*sub, "y", 6)->SetModified(1);
    sub->SetModified(1);
    ASSERT_EQ(array->SaveFile(0), 0);
    EXPECT_FALSE(fs::exists(root() + "/Sub.dat.patch"));
    EXPECT_FALSE(fs::exists(root() + "/Sub.dat.new"));
    auto back = load();
    EXPECT_EQ(childNames(*static_cast<CChunkArray*>(back->FindChild("Sub"))), (std::vector<std::string>{"x", "y"}));
}

TEST_F(FolderTest, DamagedChildFileIsPassedOverAndReported)
{
    saved();
    writeFileBytes(root() + "/default", std::string("RESO") + le32(1 << 28) + "x");
    int result = 0;
    auto back = load(&result);
    EXPECT_EQ(result, kChunkBadRecord);
    EXPECT_EQ(childNames(*back), (std::vector<std::string>{"Default", "Sub", "Vib 2", "caf\xE9"}));
}

// A child's files imply each other: a folder without its ".dat" record, a ".dat" record without its folder,
// a child file holding no record of a registered class or one stored in the other mode. Each fails the read
// and is noted by its path, the first one found; the other children are read all the same.
// A folder without its record that holds no database file (what a save cut short before its commit leaves
// of a new folder-mode child: the folder, perhaps with staged ".new" files) is no child and no damage.
TEST_F(FolderTest, AFolderHoldingNoDatabaseFileIsNoChild)
{
    saved();
    fs::create_directories(root() + "/extra/deeper");
    writeFileBytes(root() + "/extra/x.new", record("RESO", le32(1) + le32(0)));
    int result = -1;
    auto back = load(&result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(childNames(*back), (std::vector<std::string>{"Default", "Sub", "Vib 2", "caf\xE9", "default"}));
}

TEST_F(FolderTest, AChildWhoseFilesDoNotMatchFailsTheReadNamingTheFile)
{
    const struct {
        const char* name;
        std::function<void()> damage;
        std::string noted;
        int result;
    } cases[] = {
        {"record of a folder removed", [&] { fs::remove(root() + "/%83%ub.dat"); }, "/%83%ub.dat", kChunkMissingFile},
        {"folder of a record removed", [&] { fs::remove_all(root() + "/%83%ub"); }, "/%83%ub/", kChunkMissingFile},
        {"folder that is no child",
         [&] {
             fs::create_directory(root() + "/extra");
             writeFileBytes(root() + "/extra/x", record("RESO", le32(1) + le32(0)));
         },
         "/extra.dat", kChunkMissingFile},
        {"file of no registered class", [&] { writeFileBytes(root() + "/default", record("XYZW", "data")); },
         "/default", kChunkBadRecord},
        {"file shorter than a header", [&] { writeFileBytes(root() + "/default", "RE"); }, "/default", kChunkBadRecord},
        {"folder-mode record in a plain file",
         [&] { fs::copy_file(root() + "/%83%ub.dat", root() + "/default", fs::copy_options::overwrite_existing); },
         "/default", kChunkBadRecord},
        {"plain record in a .dat file",
         [&] { fs::copy_file(root() + "/default", root() + "/%83%ub.dat", fs::copy_options::overwrite_existing); },
         "/%83%ub.dat", kChunkBadRecord},
        {"a child deeper down", [&] { writeFileBytes(root() + "/%83%ub/x", "RE"); }, "/%83%ub/x", kChunkBadRecord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        saved();
        c.damage();
        auto array = newRoot();
        auto file = array->OpenDatFile();
        ASSERT_TRUE(file);
        EXPECT_EQ(array->Read(file.get()), c.result);
        EXPECT_EQ(file->GetDamagedFile(), root() + c.noted);
        EXPECT_EQ(file->IsDamagedFileMissing(), c.result == kChunkMissingFile);
        EXPECT_NE(array->FindChild("Vib 2"), nullptr);
    }
    // The array's own folder missing.
    fs::remove_all(root());
    auto array = newRoot();
    auto file = array->OpenDatFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(array->Read(file.get()), kChunkMissingFile);
    EXPECT_EQ(file->GetDamagedFile(), root() + "/");
}

// A root without a real base folder would put its children (and its ".dat" file) at the file-system
// root or in the current folder: saving and deleting are refused, and nothing is created anywhere.
TEST_F(FolderTest, SavingNeedsARealBaseFolder)
{
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const char* unique = "lumerosnobasefolder";
    for (const char* base : {static_cast<const char*>(nullptr), "", "/", "//", "\\"}) {
        SCOPED_TRACE(base ? base : "<none>");
        auto array = newArray();
        array->SetName(base);
        array->SetFolderMode(1);
        addValue(*array, unique, 1)->SetModified(1);
        addValue(*array, "gone", 2)->SetDeletedFlag(1);
        auto* sub = newArray().release();
        sub->SetName("lumerosnobasesub");
        sub->SetFolderMode(1);
        array->AddChild(sub);
        addValue(*sub, unique, 3)->SetModified(1);
        array->SetModified(1);
        EXPECT_EQ(sub->SaveFile(0), kChunkWriteFailed);
        EXPECT_EQ(array->SaveFile(0), kChunkWriteFailed);
        EXPECT_EQ(writeTo(*array, dir.file("record.bin")), kChunkWriteFailed);
        EXPECT_EQ(array->GetChildCount(), 3); // the deleted child waits for a save that can be done
        EXPECT_EQ(array->NeedsSave(), 1);
        EXPECT_FALSE(fs::exists(std::string("/") + unique));
        EXPECT_FALSE(fs::exists("/lumerosnobasesub"));
        EXPECT_FALSE(fs::exists("/lumerosnobasesub.dat"));
        EXPECT_FALSE(fs::exists(".dat"));
    }
    fs::current_path(before);
}

TEST_F(FolderTest, OpenDatFileNeedsFolderMode)
{
    auto array = newRoot();
    array->SetFolderMode(0);
    EXPECT_FALSE(array->OpenDatFile());
    array->SetFolderMode(1);
    EXPECT_FALSE(array->OpenDatFile()); // not saved yet
}

TEST_F(ChunkArrayTest, NestingBeyondTheDepthLimitFailsTheRead)
{
    std::string nested = record("RESO", le32(1) + le32(0));
    for (int level = 0; level < kMaxChunkDepth + 10; ++level)
        nested = arrayRecord(0, 1, le32(0) + nested);
    writeFileBytes(dir.file("deep.bin"), nested);
    int result = 0;
    readFrom(dir.file("deep.bin"), &result);
    EXPECT_EQ(result, kChunkBadRecord);
}

TEST_F(FolderTest, FolderThatLinksBackToItsParentEnds)
{
    auto array = newRoot();
    auto* child = newArray().release();
    child->SetName("a");
    child->SetFolderMode(1);
    array->AddChild(child);
    child->SetModified(1);
    ASSERT_EQ(array->SaveFile(0), 0);
    fs::remove_all(root() + "/a");
    fs::create_directory_symlink(".", root() + "/a"); // db/a is db again
    int result = 0;
    auto back = load(&result);
    EXPECT_NE(result, 0);
    int depth = 0;
    for (CChunkArray* a = back.get(); a && a->GetChildCount(); a = dynamic_cast<CChunkArray*>(a->GetChildAt(0)))
        ++depth;
    EXPECT_LE(depth, kMaxChunkDepth / 2);
}
