/*
 * Exercises CChunkFile, a binary reader and writer that tracks its own position over a stdio file,
 * by comparing return values, positions and raw file bytes. A typical test writes through one
 * context, closes it so that buffered bytes reach the disk, then checks the file directly or
 * reopens it for reading. Failures surface in two ways: as a return value from a call, or as an
 * error state that HasError reports. Records nest through RecordScope, which narrows what counts
 * as bytes left, and UseWindow puts a memory buffer between the calls and the file without
 * changing the resulting bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestChunks.h"
#include "support/TempDir.h"

using namespace chunktest;
using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

// The starting position is taken from the constructor as given, even with no file behind it.
TEST(ChunkFile, SettingsDefaults)
{
    CChunkFile file(nullptr, 12);
    EXPECT_EQ(file.GetPosition(), 12);
    EXPECT_EQ(file.readFrames, 1);
    EXPECT_EQ(file.diskCache, 0);
    EXPECT_EQ(file.componentMask, 0x0FFFFFFFu);
    EXPECT_EQ(file.oldFormat, 0);
    EXPECT_EQ(file.containerTag, ChunkTag("SMS2"));
    EXPECT_EQ(file.legacyLayout, 0);
    EXPECT_EQ(file.trackCounter, 0);
    EXPECT_EQ(file.ownerFile, nullptr);
}

// With a null file each transfer returns 0 and the position stays put. Numeric targets keep their
// old value, so i is still 5, but ReadString clears its optional, so a caller can't mistake the
// earlier "x" for something read.
TEST(ChunkFile, WithoutFileEveryPrimitiveMovesNothing)
{
    CChunkFile file(nullptr, 0);
    int i = 5;
    double d = 1.5;
    short s[2] = {1, 2};
    char buffer[16] = {};
    EXPECT_EQ(file.IsOpen(), 0);
    EXPECT_EQ(file.WriteInt(&i), 0);
    EXPECT_EQ(file.ReadInt(&i), 0);
    EXPECT_EQ(file.WriteDouble(&d), 0);
    EXPECT_EQ(file.ReadShorts(s, 2), 0);
    EXPECT_EQ(file.ReadRecords16(buffer, 1), 0);
    EXPECT_EQ(file.WriteString("abc"), 0);
    std::optional<std::string> text = "x";
    EXPECT_EQ(file.ReadString(&text), 0);
    EXPECT_FALSE(text);
    EXPECT_EQ(file.SkipChunk(), 0);
    EXPECT_EQ(file.GetPosition(), 0);
    EXPECT_EQ(i, 5);
}

TEST(ChunkFile, PrimitivesRoundTripAndCountBytes)
{
    TempDir dir;
    {
        auto file = CChunkFile::OpenFile(dir.file("p.bin"), "wb");
        const int i = -2;
        const float f = 0.1f;
        const double d = 1.0 / 3.0;
        const short shorts[3] = {-1, 2, 3};
        // The 16-byte records are pairs of doubles here, so four values make two records and 32
        // bytes.
        const double records[4] = {1, 2, 3, 4};
        EXPECT_EQ(file->WriteInt(&i), 4);
        EXPECT_EQ(file->WriteFloat(&f), 4);
        EXPECT_EQ(file->WriteDouble(&d), 8);
        EXPECT_EQ(file->WriteShorts(shorts, 3), 6);
        EXPECT_EQ(file->WriteRecords16(records, 2), 32);
        EXPECT_EQ(file->WriteString("name"), 8);
        // The position is the sum of the returned counts: 4 + 4 + 8 + 6 + 32 + 8 = 62. There is no
        // padding and no type marker between values.
        EXPECT_EQ(file->GetPosition(), 62);
        EXPECT_EQ(file->Close(), 0);
    }
    const std::string bytes = readFileBytes(dir.file("p.bin"));
    EXPECT_EQ(bytes.substr(0, 4), le32(-2));
    // A string is stored as a 4-byte length followed by its characters, with no terminator. It
    // takes the last 8 of the 62 bytes and so starts at 54.
    EXPECT_EQ(bytes.substr(54), le32(4) + "name");

    auto file = CChunkFile::OpenFile(dir.file("p.bin"), "rb");
    int i = 0;
    float f = 0;
    double d = 0;
    short shorts[3] = {};
    double records[4] = {};
    std::string name;
    // Reads must repeat the order and sizes of the writes, because nothing in the bytes tells one
    // type from another.
    file->ReadInt(&i);
    file->ReadFloat(&f);
    file->ReadDouble(&d);
    file->ReadShorts(shorts, 3);
    file->ReadRecords16(records, 2);
    EXPECT_EQ(file->ReadString(&name), 8);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(d, 1.0 / 3.0);
    EXPECT_EQ(shorts[0], -1);
    EXPECT_EQ(records[3], 4.0);
    EXPECT_EQ(name, "name");
    // A read past the end moves only what was there.
    EXPECT_EQ(file->ReadInt(&i), 0);
    EXPECT_EQ(file->GetPosition(), 62);
}

// An empty string and a null pointer both become a bare zero length, so the difference between
// them is lost on disk. Reading either consumes 4 bytes and resets the optional, and this is not
// an error.
TEST(ChunkFile, EmptyStringReadsBackAsNoString)
{
    TempDir dir;
    auto out = CChunkFile::OpenFile(dir.file("s.bin"), "wb");
    EXPECT_EQ(out->WriteString(""), 4);
    EXPECT_EQ(out->WriteString(nullptr), 4);
    out->Close();
    EXPECT_EQ(readFileBytes(dir.file("s.bin")), std::string(8, '\0'));
    auto in = CChunkFile::OpenFile(dir.file("s.bin"), "rb");
    std::optional<std::string> text = "x";
    EXPECT_EQ(in->ReadString(&text), 4);
    EXPECT_FALSE(text);
    EXPECT_FALSE(in->HasError());
}

TEST(ChunkFile, StringLengthBeyondBytesLeftAllocatesNothing)
{
    TempDir dir;
    // Four characters follow the length. A length of 5 is the smallest that overruns them, and
    // 0x7FFFFFFF would ask for about 2 GB if the length were used before being compared with the
    // bytes left.
    for (const int length : {5, 0x7FFFFFFF}) {
        writeFileBytes(dir.file("s.bin"), le32(length) + "abcd");
        auto in = CChunkFile::OpenFile(dir.file("s.bin"), "rb");
        std::optional<std::string> text;
        in->ReadString(&text);
        EXPECT_FALSE(text) << length;
        EXPECT_TRUE(in->HasError()) << length;
    }
    // A negative length yields no string but, unlike one that is too long, leaves the error state
    // clear.
    writeFileBytes(dir.file("s.bin"), le32(-7) + "abcd");
    auto in = CChunkFile::OpenFile(dir.file("s.bin"), "rb");
    std::optional<std::string> text;
    in->ReadString(&text);
    EXPECT_FALSE(text);
    EXPECT_FALSE(in->HasError());
}

// The scopes take a start and a length: the outer record covers 10 to 60, the inner one 20 to 30.
// The innermost record that holds the position sets the limit. At 40 that is the outer one,
// leaving 60 - 40 = 20; at 80 neither applies and the file's end leaves 100 - 80 = 20; past the
// end the answer is 0, not a negative number.
TEST(ChunkFile, BytesLeftStopAtTheRecordHoldingThePosition)
{
    TempDir dir;
    writeFileBytes(dir.file("b.bin"), std::string(100, 'x'));
    auto file = CChunkFile::OpenFile(dir.file("b.bin"), "rb");
    EXPECT_EQ(file->GetBytesLeft(), 100);
    file->Seek(10);
    {
        CChunkFile::RecordScope outer(*file, 10, 50);
        EXPECT_EQ(file->GetBytesLeft(), 50);
        file->Seek(20);
        CChunkFile::RecordScope inner(*file, 20, 10);
        EXPECT_EQ(file->GetBytesLeft(), 10);
        EXPECT_TRUE(file->CheckSize(5, 2));
        EXPECT_FALSE(file->HasError());
        file->Seek(40); // past the inner record, still inside the outer one
        EXPECT_EQ(file->GetBytesLeft(), 20);
        file->Seek(80); // elsewhere in the file
        EXPECT_EQ(file->GetBytesLeft(), 20);
        file->Seek(200);
        EXPECT_EQ(file->GetBytesLeft(), 0);
        file->Seek(20);
        // Eleven bytes exceed the ten left in the inner record, although the outer record and the
        // file both have room. A failed check also sets the error state, so callers may test it
        // later.
        EXPECT_FALSE(file->CheckSize(11, 1));
        EXPECT_TRUE(file->HasError());
    }
    // Once both scopes are gone, the whole file counts again.
    file->Seek(0);
    EXPECT_EQ(file->GetBytesLeft(), 100);
}

TEST(ChunkFile, CheckSizeRejectsNegativeAndOverflowingCounts)
{
    TempDir dir;
    writeFileBytes(dir.file("b.bin"), std::string(64, 'x'));
    // The file holds 64 bytes, so 16 x 4 fits exactly and 17 x 4 does not. The count 1 << 62 with
    // size 8 gives 2^65, which wraps to 0 in 64 bits, so a check on the plain product would
    // wrongly accept it.
    const struct {
        long long count;
        long long size;
        bool fits;
    } cases[] = {
        {16, 4, true}, {17, 4, false}, {0, 8, true}, {-1, 4, false}, {1LL << 62, 8, false}, {8, 8, true},
    };
    for (const auto& c : cases) {
        // A fresh context for each case keeps the error set by one from showing up in the next.
        auto file = CChunkFile::OpenFile(dir.file("b.bin"), "rb");
        EXPECT_EQ(file->CheckSize(c.count, c.size), c.fits) << c.count << " x " << c.size;
        EXPECT_EQ(file->HasError() != 0, !c.fits);
    }
}

// The skipped bytes 0 to 9 read back as zeros, giving a file of 10 + 4 = 14 bytes.
TEST(ChunkFile, SeekPastTheEndThenWriteExtendsTheFile)
{
    TempDir dir;
    auto file = CChunkFile::OpenFile(dir.file("e.bin"), "wb");
    file->Seek(10);
    const int v = 1;
    EXPECT_EQ(file->WriteInt(&v), 4);
    file->Close();
    EXPECT_EQ(readFileBytes(dir.file("e.bin")), std::string(10, '\0') + le32(1));
}

TEST(ChunkFile, CopyChunkCopiesAnUnregisteredRecord)
{
    TempDir dir;
    // The explicit length 5 keeps the zero byte and the 0xFF after it; a plain literal would end
    // at the zero. Copying must rely on the record's stored length, not on its content.
    const std::string unknown = record("XYZW", std::string("\x01\x02\x03\x00\xFF", 5));
    writeFileBytes(dir.file("in.bin"), le32(99) + unknown + "tail");
    auto in = CChunkFile::OpenFile(dir.file("in.bin"), "rb");
    in->Seek(4);
    auto out = CChunkFile::OpenFile(dir.file("out.bin"), "wb");
    EXPECT_EQ(out->CopyChunk(in.get()), 0);
    EXPECT_EQ(in->GetPosition(), 4 + static_cast<int>(unknown.size()));
    out->Close();
    EXPECT_EQ(readFileBytes(dir.file("out.bin")), unknown);
}

// The header promises 1000 bytes but only 3 follow. The length is checked before anything is
// written, so the output stays empty and doesn't even receive the header.
TEST(ChunkFile, CopyChunkOfARecordLongerThanItsFileFails)
{
    TempDir dir;
    writeFileBytes(dir.file("in.bin"), std::string("XYZW") + le32(1000) + "abc");
    auto in = CChunkFile::OpenFile(dir.file("in.bin"), "rb");
    auto out = CChunkFile::OpenFile(dir.file("out.bin"), "wb");
    EXPECT_EQ(out->CopyChunk(in.get()), kChunkBadRecord);
    out->Close();
    EXPECT_EQ(readFileBytes(dir.file("out.bin")), "");
}

// Records copied between two contexts come out byte for byte, whichever way the bytes travel: in the
// kernel between plain files, through memory when the destination holds a window or appends, after
// output still buffered in stdio, and for records larger than the copy buffer; both positions end after
// the record and the writer goes on after it.
TEST(ChunkFile, CopyChunkGivesTheSameBytesWhicheverWayItCopies)
{
    // The i / 251 term shifts the pattern as it goes, so it doesn't simply repeat every 256 bytes:
    // index 0 gives 0, while index 256 gives 1792 + 1, whose low byte is 1. A block copied from
    // the wrong offset therefore shows up in the comparison.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    const std::string first = record("BIGR", big), second = record("XYZW", "abcdefg");
    struct Case {
        const char* name;
        const char* mode;
        bool window;
    };
    for (const Case& c : {Case{"plain", "wb", false}, Case{"windowed", "wb", true}, Case{"appending", "ab", false},
                          Case{"read and write", "w+b", false}}) {
        SCOPED_TRACE(c.name);
        // The directory is made anew for each case, since append mode would otherwise add to an
        // earlier case's output.
        TempDir dir;
        writeFileBytes(dir.file("in.bin"), "head" + first + second + "tail");
        auto in = CChunkFile::OpenFile(dir.file("in.bin"), "rb");
        in->Seek(4);
        auto out = CChunkFile::OpenFile(dir.file("out.bin"), c.mode);
        if (c.window)
            out->UseWindow(4096);
        const int lead = 12345;
        out->WriteInt(&lead); // still in the stdio buffer or the window
        ASSERT_EQ(out->CopyChunk(in.get()), 0);
        EXPECT_EQ(in->GetPosition(), 4 + static_cast<int>(first.size()));
        ASSERT_EQ(out->CopyChunk(in.get()), 0);
        EXPECT_EQ(in->GetPosition(), 4 + static_cast<int>(first.size() + second.size()));
        // Both positions match because the 4 bytes of lead in the output stand where "head" stands
        // in the input.
        EXPECT_EQ(out->GetPosition(), 4 + static_cast<int>(first.size() + second.size()));
        // Reading on after the copies proves that the input's real file offset agrees with the
        // position it reports.
        char tail[4] = {};
        EXPECT_EQ(in->ReadBuffer(tail, 4), 4);
        EXPECT_EQ(std::string(tail, 4), "tail");
        out->WriteString("end");
        EXPECT_EQ(out->Close(), 0);
        EXPECT_EQ(readFileBytes(dir.file("out.bin")), le32(lead) + first + second + le32(3) + "end");
    }
}

TEST(ChunkFile, SkipChunkChecksTheLength)
{
    TempDir dir;
    // The first record is complete in 4 + 4 + 4 = 12 bytes. The second claims 3 bytes of content
    // with none behind it, so skipping it must fail instead of moving past the end.
    writeFileBytes(dir.file("k.bin"), record("XYZW", "abcd") + std::string("XYZW") + le32(3));
    auto in = CChunkFile::OpenFile(dir.file("k.bin"), "rb");
    EXPECT_EQ(in->SkipChunk(), 0);
    EXPECT_EQ(in->GetPosition(), 12);
    EXPECT_EQ(in->SkipChunk(), kChunkBadRecord);
}

TEST(ChunkFile, FailedWriteIsReported)
{
    // On Linux /dev/full opens normally, but writes to it fail with a no-space error.
    auto file = CChunkFile::OpenFile("/dev/full", "wb");
    ASSERT_TRUE(file);
    ValueChunk chunk(1, std::string(70000, 'x')); // more than the stdio buffer
    EXPECT_NE(chunk.Write(file.get()), 0);
    EXPECT_EQ(file->Close(), 1);
}

// Writes and reads through a small window give the same file as direct ones: patches behind the
// window, gaps past the end, blocks larger than the window, and reads that straddle its edge.
TEST(ChunkFile, WindowedFileMatchesDirectOne)
{
    TempDir dir;
    auto write = [](CChunkFile* file) {
        // The hundred ints fill bytes 0 to 399, each value i at offset 4 * i. The later steps
        // patch value 2 at offset 8 and value 99 at offset 396, and leave 400 to 499 unwritten.
        for (int i = 0; i < 100; ++i)
            file->WriteInt(&i);
        file->Seek(8); // behind the window by now
        const int patch = -7;
        file->WriteInt(&patch);
        file->Seek(500); // a gap of zeros past the end
        const std::string block(40, 'b');
        file->WriteBuffer(block.data(), 40); // larger than half the window
        file->Seek(396);
        const int last = 99999;
        file->WriteInt(&last);
        // Return to the end, so that the final position is 540 and not the 400 left by the last
        // patch.
        file->Seek(540);
    };
    {
        auto direct = CChunkFile::OpenFile(dir.file("direct.bin"), "wb+");
        write(direct.get());
        EXPECT_EQ(direct->Close(), 0);
        auto windowed = CChunkFile::OpenFile(dir.file("windowed.bin"), "wb+");
        windowed->UseWindow(64);
        write(windowed.get());
        EXPECT_EQ(windowed->GetPosition(), 540);
        EXPECT_EQ(windowed->Close(), 0);
    }
    const std::string bytes = readFileBytes(dir.file("direct.bin"));
    ASSERT_EQ(bytes.size(), 540u);
    EXPECT_EQ(readFileBytes(dir.file("windowed.bin")), bytes);
    EXPECT_EQ(bytes.substr(8, 4), le32(-7));
    EXPECT_EQ(bytes.substr(400, 100), std::string(100, '\0'));

    UniqueStdioFile in(std::fopen(dir.file("windowed.bin").c_str(), "rb"));
    {
        // The context starts at 4 although the stream itself is at 0, so the first values read are
        // 1, the patched -7, and 3.
        CChunkFile file(in.get(), 4);
        file.UseWindow(64);
        int values[3] = {};
        EXPECT_EQ(file.ReadInts(values, 3), 12);
        EXPECT_EQ(values[0], 1);
        EXPECT_EQ(values[1], -7);
        EXPECT_EQ(values[2], 3);
        file.Seek(60); // straddles the edge of the window read so far
        EXPECT_EQ(file.ReadInts(values, 2), 8);
        EXPECT_EQ(values[0], 15);
        EXPECT_EQ(values[1], 16);
        std::string block(40, '\0');
        file.Seek(500);
        EXPECT_EQ(file.ReadBuffer(block.data(), 40), 40);
        EXPECT_EQ(block, std::string(40, 'b'));
        // Only 4 of the 8 requested bytes lie before the end at 540, and the count returned says
        // so.
        file.Seek(536);
        EXPECT_EQ(file.ReadInts(values, 2), 4); // short at the end of the file
        // No read follows this seek, so the stream offset checked below can only be right if the
        // context applies its position when it goes away. The stream must outlive the context for
        // that.
        file.Seek(20);
    }
    // The context leaves the file at its own position.
    EXPECT_EQ(std::ftell(in.get()), 20);
}

// The 70000 bytes fit in the window of 131072, so the write reports full success and no error yet.
// The failure appears only when Flush hands the bytes to the file, and Close reports it again, so
// a caller must check one of those two before trusting the output.
TEST(ChunkFile, WindowedWriteFailureIsReportedAtFlush)
{
    auto file = CChunkFile::OpenFile("/dev/full", "wb");
    ASSERT_TRUE(file);
    file->UseWindow(1 << 17);
    const std::string bytes(70000, 'x'); // more than the stdio buffer
    EXPECT_EQ(file->WriteBuffer(bytes.data(), 70000), 70000);
    EXPECT_EQ(file->HasError(), 0);
    EXPECT_EQ(file->Flush(), 1);
    EXPECT_EQ(file->HasError(), 1);
    EXPECT_EQ(file->Close(), 1);
}
