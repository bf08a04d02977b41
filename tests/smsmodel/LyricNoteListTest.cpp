/*
 * Pins the byte layout of a lyric note and of a list of notes by comparing written records with
 * bytes assembled by hand, then reads them back. WriteRecord and ReadRecord carry whole records,
 * header included, while the closed-file test calls the body methods directly. A list body is a
 * count followed by complete note records, so the list tests rest on the note layout fixed first.
 * Damaged bodies must give kChunkBadRecord.
 */
#include <gtest/gtest.h>

#include "core/ChunkFile.h"
#include "smsmodel/LyricNoteList.h"
#include "support/ChunkBytes.h"

namespace {

using testsupport::Float32;
using testsupport::Float64;
using testsupport::Int32;
using testsupport::ReadRecord;
using testsupport::Record;
using testsupport::WriteRecord;

TEST(LyricNoteTest, RecordIsByteExact)
{
    // The body takes 4 bytes for the text length, 2 for "la", 8 for each time and 4 for the value,
    // 26 in all. GetLength also counts 8 bytes outside the body, hence 34.
    CLyricNote note("la", 1.5, 2.0, 60.0f);
    const std::string bytes = WriteRecord(note);
    const std::string body = Int32(2) + "la" + Float64(1.5) + Float64(2.0) + Float32(60.0f);
    ASSERT_EQ(body.size(), 26u);
    EXPECT_EQ(bytes, Record("SCNT", body));
    EXPECT_EQ(note.GetLength(), 34);

    CLyricNote back;
    // Old text in the target shows that a read replaces it.
    back.SetText("old");
    ASSERT_EQ(ReadRecord(bytes, back), 0);
    EXPECT_EQ(back.GetText(), "la");
    EXPECT_EQ(back.GetBegin(), 1.5);
    EXPECT_EQ(back.GetEnd(), 2.0);
    EXPECT_EQ(back.GetValue(), 60.0f);
}

TEST(LyricNoteTest, NoteWithoutTextStoresLengthZero)
{
    CLyricNote note;
    EXPECT_EQ(WriteRecord(note), Record("SCNT", Int32(0) + Float64(0) + Float64(0) + Float32(0)));
}

TEST(LyricNoteTest, TextLongerThanTheRecordFailsTheRead)
{
    // The length claims 1000 bytes of text, but just 22 follow it.
    const std::string body = Int32(1000) + "la" + Float64(1.5) + Float64(2.0) + Float32(60.0f);
    CLyricNote note;
    EXPECT_EQ(ReadRecord(Record("SCNT", body), note), kChunkBadRecord);
}

TEST(LyricNoteTest, ClosedFileMovesNothing)
{
    // On a closed file both calls return 0, the same result as a successful read, so 0 alone does
    // not prove that data moved.
    CChunkFile closed(nullptr, 0);
    CLyricNote note("ka", 1, 2, 3);
    EXPECT_EQ(note.WriteBody(&closed), 0);
    EXPECT_EQ(note.ReadBody(&closed), 0);
    EXPECT_EQ(note.GetText(), "ka");
    EXPECT_EQ(closed.GetPosition(), 0);
}

TEST(LyricNoteListTest, EmptyListHasAFourByteBody)
{
    CLyricNoteList list;
    EXPECT_EQ(WriteRecord(list), Record("SCNA", Int32(0)));
}

TEST(LyricNoteListTest, NotesRoundTripInOrder)
{
    CLyricNoteList list;
    list.Append(std::make_unique<CLyricNote>("ka", 0.0, 0.5, 60.0f));
    list.Append(std::make_unique<CLyricNote>("_", 0.5, 0.6, 0.0f));
    list.Append(std::make_unique<CLyricNote>("sa", 0.6, 1.2, 62.0f));
    const std::string bytes = WriteRecord(list);
    EXPECT_EQ(bytes, Record("SCNA", Int32(3) + WriteRecord(*list.GetNote(0)) + WriteRecord(*list.GetNote(1)) +
                                        WriteRecord(*list.GetNote(2))));

    CLyricNoteList back;
    ASSERT_EQ(ReadRecord(bytes, back), 0);
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.GetNote(0)->GetText(), "ka");
    EXPECT_EQ(back.GetNote(1)->GetText(), "_");
    EXPECT_EQ(back.GetNote(2)->GetText(), "sa");
    EXPECT_EQ(back.GetNote(2)->GetValue(), 62.0f);
    // An index equal to the count gives null.
    EXPECT_EQ(back.GetNote(3), nullptr);
}

// Counts that the bytes left cannot hold, and records of another kind, fail without allocating.
TEST(LyricNoteListTest, BadBodiesFailTheRead)
{
    const std::string note = WriteRecord(*std::make_unique<CLyricNote>("la", 1, 2, 3));
    // The RESO body is 24 zero bytes, exactly the body of a note without text, so its record kind
    // is what must cause the refusal.
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"huge count", Int32(0x7FFFFFFF) + note},
        {"negative count", Int32(-1) + note},
        {"count above the notes", Int32(2) + note},
        {"not a note record", Int32(1) + Record("RESO", std::string(24, '\0'))},
        {"truncated count", std::string(2, '\0')},
    };
    for (const auto& c : cases) {
        CLyricNoteList list;
        EXPECT_EQ(ReadRecord(Record("SCNA", c.body), list), kChunkBadRecord) << c.what;
    }
}

} // namespace
