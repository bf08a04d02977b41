/*
 * Checks the tag table behind object creation: the stored tags and their search order, which tags
 * yield an object, and how a record's tag picks the class to read it. Creation works only for a
 * tag that is in the table and has a factory set, so the tests register their chunk classes first.
 * ReadChunk makes the object but consumes nothing; the object's own Read then takes the whole
 * record.
 */
#include <gtest/gtest.h>

#include <set>

#include "TestChunks.h"
#include "core/ChunkArray.h"
#include "support/TempDir.h"

using namespace chunktest;
using testsupport::TempDir;
using testsupport::writeFileBytes;

TEST(ChunkRegistry, TableHoldsTheStoredTagsInSearchOrder)
{
    const char* expected[] = {"MS2D", "ARR ", "CODB", "TDB ", "TMF ", "TMM ", "ART ", "ARTu", "ARTp", "NAT ",
                              "NATu", "NATp", "NRL ", "NRLu", "NRLp", "NTN ", "NTNu", "NTNp", "DBV ", "STA ",
                              "STAu", "STAp", "VIB ", "VIBu", "VIBp", "VIs ", "ENV ", "TEM ", "PMOD", "HMM ",
                              "PHDC", "RESO", "SMS2", "FRM ", "GEN ", "GTRK", "RGN ", "SND "};
    static_assert(std::size(expected) == CChunkRegistry::kTagCount);
    for (int i = 0; i < CChunkRegistry::kTagCount; ++i) {
        const int tag = CChunkRegistry::GetTagAt(i);
        // The first character sits in the low byte, so on a little-endian machine the int's bytes
        // in memory spell the tag.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tag), 4), expected[i]) << i;
    }
    EXPECT_EQ(CChunkRegistry::GetTagAt(CChunkRegistry::kTagCount), 0);
}

TEST(ChunkRegistry, OnlyFilledTagsOfTheTableMakeObjects)
{
    registerTestChunks();
    auto array = CChunkRegistry::Create(ChunkTag("ARR "));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->GetTag(), ChunkTag("ARR "));
    EXPECT_TRUE(dynamic_cast<CChunkArray*>(array.get()));
    EXPECT_TRUE(CChunkRegistry::Find(ChunkTag("ARR ")));

    // In the table but not filled by any library linked here.
    EXPECT_FALSE(CChunkRegistry::Find(ChunkTag("SND ")));
    EXPECT_FALSE(CChunkRegistry::Create(ChunkTag("SND ")));
    // Outside the table.
    EXPECT_FALSE(CChunkRegistry::Create(ChunkTag("EMPT")));
    // 0 is what GetTagAt gives past the table's end, so it must not create anything.
    EXPECT_FALSE(CChunkRegistry::Create(0));
    EXPECT_EQ(CChunkRegistry::SetFactory(ChunkTag("EMPT"), &ValueChunk::CreateObject), 1);
    EXPECT_FALSE(CChunkRegistry::Create(ChunkTag("EMPT")));
}

TEST(ChunkRegistry, ReadChunkPeeksAndLeavesTheFileAtTheRecord)
{
    registerTestChunks();
    TempDir dir;
    writeFileBytes(dir.file("r.bin"), record("XYZW", "ab") + record("RESO", le32(4) + le32(0)));
    auto file = CChunkFile::OpenFile(dir.file("r.bin"), "rb");
    EXPECT_FALSE(CChunkRegistry::ReadChunk(file.get()));
    EXPECT_EQ(file->GetPosition(), 0);
    EXPECT_FALSE(file->HasError());
    // An unknown tag leaves the position at 0, so the caller has to skip that 10-byte record (8
    // header bytes and "ab") itself.
    file->SkipChunk();
    auto chunk = CChunkRegistry::ReadChunk(file.get());
    ASSERT_TRUE(asValue(chunk.get()));
    EXPECT_EQ(file->GetPosition(), 10);
    EXPECT_EQ(chunk->Read(file.get()), 0);
    EXPECT_EQ(asValue(chunk.get())->value, 4);
}
