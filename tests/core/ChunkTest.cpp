/*
 * Checks what the chunk base class promises to its subclasses: the record layout, the handling of
 * damaged lengths, the escaping of names and the building of paths. Write frames a body with a tag
 * and a length, and Read uses that length to bound the body and to find the next record. Paths
 * come from the parent chain, with each child's name escaped into it.
 */
#include <gtest/gtest.h>

#include "TestChunks.h"
#include "core/ChunkArray.h"
#include "support/TempDir.h"

using namespace chunktest;
using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

// Writes `chunk` alone into a new file and returns its bytes.
std::string writeAlone(CChunk& chunk, const TempDir& dir)
{
    const std::string path = dir.file("chunk.bin");
    auto file = CChunkFile::OpenFile(path, "wb");
    EXPECT_EQ(chunk.Write(file.get()), 0);
    // Closing comes before the read-back, so no bytes are still waiting in a buffer.
    EXPECT_EQ(file->Close(), 0);
    return readFileBytes(path);
}

} // namespace

TEST(Chunk, NewChunkDefaults)
{
    CChunk chunk(ChunkTag("RESO"));
    EXPECT_STREQ(chunk.GetName(), "default");
    EXPECT_EQ(chunk.GetStreamOffset(), -1);
    EXPECT_EQ(chunk.GetLength(), 0);
    EXPECT_EQ(chunk.GetParent(), nullptr);
    chunk.SetName(nullptr);
    EXPECT_EQ(chunk.GetName(), nullptr);
    chunk.SetName("");
    EXPECT_STREQ(chunk.GetName(), "");
}

TEST(Chunk, TagHoldsFirstCharacterInLowByte)
{
    EXPECT_EQ(ChunkTag("ARR "), 0x20525241);
}

TEST(Chunk, RecordIsTagLengthBody)
{
    TempDir dir;
    ValueChunk chunk(7, "ab");
    const std::string bytes = writeAlone(chunk, dir);
    // The length counts its own header: 4 for the tag, 4 for the length, 4 for the value, 4 for
    // the string length and 2 for "ab" make 18.
    EXPECT_EQ(bytes, std::string("RESO") + le32(18) + le32(7) + le32(2) + "ab");
    EXPECT_EQ(chunk.GetLength(), 18);
    EXPECT_EQ(chunk.GetStreamOffset(), 0);
}

TEST(Chunk, BodyReadShortIsFollowedByNextRecord)
{
    TempDir dir;
    writeFileBytes(dir.file("two.bin"), record("RESO", le32(5) + le32(3) + "xyz") + record("RESO", le32(9) + le32(0)));
    auto file = CChunkFile::OpenFile(dir.file("two.bin"), "rb");
    ShortReader first;
    EXPECT_EQ(first.Read(file.get()), 0);
    EXPECT_EQ(first.value, 5);
    // The first record is 8 + 4 + 4 + 3 = 19 bytes long. The position is 19 although the body
    // reader stopped before "xyz", so a reader that knows fewer fields still leaves the file at
    // the next record.
    EXPECT_EQ(file->GetPosition(), 19);
    ValueChunk second;
    EXPECT_EQ(second.Read(file.get()), 0);
    EXPECT_EQ(second.value, 9);
    EXPECT_EQ(second.loaded, 1);
}

TEST(Chunk, BadRecordLengthFailsTheRead)
{
    // A length below 8 cannot cover the header. In the 100-byte string case the file does hold
    // enough bytes after the record, so the limit that refuses it must be the record's end and not
    // the file's.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"length below the header", std::string("RESO") + le32(4) + le32(1)},
        {"length past the file", std::string("RESO") + le32(1 << 30) + le32(1)},
        {"negative length", std::string("RESO") + le32(-8) + le32(1)},
        {"header cut short", std::string("RES")},
        {"string longer than its record", record("RESO", le32(1) + le32(100)) + std::string(200, 'x')},
        {"string of 2^31-1 bytes", record("RESO", le32(1) + le32(0x7FFFFFFF))},
    };
    TempDir dir;
    for (const auto& c : cases) {
        writeFileBytes(dir.file("bad.bin"), c.bytes);
        auto file = CChunkFile::OpenFile(dir.file("bad.bin"), "rb");
        ValueChunk chunk;
        EXPECT_EQ(chunk.Read(file.get()), kChunkBadRecord) << c.what;
        EXPECT_TRUE(file->HasError()) << c.what;
        EXPECT_EQ(chunk.loaded, 0) << c.what;
    }
}

TEST(Chunk, ReadWithoutFileDoesNothing)
{
    CChunkFile none(nullptr, 0);
    ValueChunk chunk(3);
    // Without a file both calls report success and leave the value and the length untouched.
    EXPECT_EQ(chunk.Read(&none), 0);
    EXPECT_EQ(chunk.value, 3);
    EXPECT_EQ(chunk.Write(&none), 0);
    EXPECT_EQ(chunk.GetLength(), 0);
}

TEST(Chunk, NameEscaping)
{
    // An escaped character is its decimal code between percent signs: 'V' is 86, a space 32. Codes
    // are signed, so 0xE9 (233) appears as 233 - 256 = -23.
    const struct {
        const char* name;
        const char* escaped;
    } cases[] = {
        {"Vib 2", "%86%ib%32%%50%"}, {"default", "default"},   {"Default", "%68%efault"},
        {"caf\xE9", "caf%-23%"},     {"a/b.c", "a%47%b%46%c"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CChunk::EscapeName(c.name), c.escaped) << c.name;
        EXPECT_EQ(CChunk::UnescapeName(c.escaped), c.name) << c.escaped;
    }
}

TEST(Chunk, UnescapingKeepsPercentSignsThatEncodeNothing)
{
    EXPECT_EQ(CChunk::UnescapeName("ab%"), "ab%");
    EXPECT_EQ(CChunk::UnescapeName("a%12b"), "a%12b");
    EXPECT_EQ(CChunk::UnescapeName("%x%y"), "%x%y");
    EXPECT_EQ(CChunk::UnescapeName("%%"), "%%");
    EXPECT_EQ(CChunk::UnescapeName("%0%a"), "%0%a");
    EXPECT_EQ(CChunk::UnescapeName("%300%"), "%300%");
}

TEST(Chunk, PathOfRootChildAndRecordInsideAFile)
{
    CChunkArray root(ChunkTag("ARR "), 1, 0, 4);
    root.SetName("C:\\db\\singer");
    EXPECT_EQ(root.GetPath(), "C:/db/singer/");
    root.SetName("/tmp/db/");
    EXPECT_EQ(root.GetPath(), "/tmp/db/");

    auto* unit = new CChunkArray(ChunkTag("ARR "), 1, 0, 4);
    unit->SetName("Vib 2");
    root.AddChild(unit);
    EXPECT_EQ(unit->GetPath(), "/tmp/db/%86%ib%32%%50%/");

    auto* inside = new ValueChunk;
    unit->AddChild(inside);
    // A new chunk has the offset -1. With a real offset the chunk lives inside its parent's file,
    // so its path is that file, without a slash at the end.
    inside->SetStreamOffset(40); // read from inside the unit's file
    EXPECT_EQ(inside->GetPath(), "/tmp/db/%86%ib%32%%50%");
}
