/*
 * Checks how a hidden Markov model is stored as a chunk record and how its tables are reset,
 * cloned and freed. The usual path fills a model with running numbers, writes it, reads the record
 * into a model of another shape and compares values or sizes. Bodies built by hand fix the byte
 * layout, and malformed ones check that a failed read leaves no states behind.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChunkRegistry.h"
#include "recognition/Hmm.h"
#include "recognition/RecognitionChunks.h"
#include "recognition/SmallRecognitionModels.h"
#include "smsmodel/ChunkBytes.h"
#include "smsmodel/Codebook.h"

using namespace smsmodeltest;
using recognitiontest::Number;

namespace {

TEST(HmmTest, ThreeStatesOverFiveStreamsWriteTheSpecifiedBody)
{
    const int sizes[] = {0, 16, 32, 32, 8};
    CHmm model(3, 5, sizes);
    Number(model);
    const std::string record = WriteRecord(model);
    ASSERT_EQ(record.size(), 8u + 2236u);
    std::string body = Int32(3) + Int32(5);
    for (int size : sizes)
        body += Int32(size);
    // The doubles run from 1 to 276 in body order: 9 transitions, 3 x 88 outputs, then 3 initial
    // values, 88 being the sum of the sizes. With 28 bytes of integers they make 2236 bytes.
    for (int v = 1; v <= 9 + 3 * 88 + 3; ++v)
        body += Float64(v);
    EXPECT_EQ(record, Record("HMM ", body));

    CHmm read(0, 0, nullptr);
    ASSERT_EQ(ReadRecord(record, read), 0);
    EXPECT_EQ(WriteRecord(read), record);
    EXPECT_EQ(read.Outputs(0, 0), nullptr);
    // The last output before the initial values: 9 + 48 + 96 + 96 + 16 + 8 = 273, so a wrong
    // stream or state order would show here.
    EXPECT_EQ(read.Outputs(4, 2)[7], 9.0 + 16 * 3 + 32 * 3 + 32 * 3 + 8 * 2 + 8);
}

TEST(HmmTest, ModelWithoutStatesKeepsOnlyItsCountsAndSizes)
{
    const int sizes[] = {64, 64, 128, 128, 2};
    CHmm model(0, 5, sizes);
    const std::string record = WriteRecord(model);
    ASSERT_EQ(record.size(), 8u + 28u);
    // Starts with a different shape, so the counts seen afterwards must come from the record.
    CHmm read(2, 1, sizes);
    ASSERT_EQ(ReadRecord(record, read), 0);
    EXPECT_EQ(read.GetStateCount(), 0);
    ASSERT_EQ(read.GetStreamCount(), 5);
    for (int m = 0; m < 5; ++m)
        EXPECT_EQ(read.GetStreamSize(m), sizes[m]);
}

TEST(HmmTest, ResetStartsInTheFirstStateAndCloneKeepsTheTrainedTables)
{
    CCodebook codebook;
    codebook.AllocateStream(CCodebook::Energy, 1, 64);
    codebook.AllocateStream(CCodebook::Mel, 12, 128);
    CHmm model(4, &codebook);
    ASSERT_EQ(model.GetStreamCount(), 5);
    EXPECT_EQ(model.GetStreamSize(CCodebook::Energy), 64);
    EXPECT_EQ(model.GetStreamSize(CCodebook::DeltaEnergy), 0);
    EXPECT_EQ(model.GetStreamSize(CCodebook::Mel), 128);
    EXPECT_EQ(model.Initial(0), 1.0);
    EXPECT_EQ(model.Initial(3), 0.0);
    Number(model);
    std::unique_ptr<CHmm> copy = model.Clone();
    EXPECT_EQ(copy->Transition(2, 3), model.Transition(2, 3));
    EXPECT_EQ(copy->Outputs(2, 3)[127], model.Outputs(2, 3)[127]);
    // The numbering overwrote the initial values too, yet the clone starts in state 0 again
    // instead of copying them.
    EXPECT_EQ(copy->Initial(0), 1.0);
    EXPECT_EQ(copy->Initial(1), 0.0);
    model.Reset();
    EXPECT_EQ(model.Transition(2, 3), 0.0);
    EXPECT_EQ(model.Outputs(0, 1)[5], 0.0);
    EXPECT_EQ(model.Initial(0), 1.0);
}

TEST(HmmTest, FreedStreamLeavesTheBody)
{
    const int sizes[] = {64, 0, 4, 0, 0};
    CHmm model(2, 5, sizes);
    model.FreeStream(0);
    EXPECT_EQ(model.GetStreamSize(0), 0);
    EXPECT_EQ(model.Outputs(0, 0), nullptr);
    model.FreeStream(1);  // absent: nothing
    model.FreeStream(9);  // no such stream: nothing
    model.FreeStream(-1); // likewise
    // Stream sizes stay in the body even when zero, hence 28 bytes; the doubles are 4 transitions,
    // 2 x 4 outputs of stream 2 and 2 initial values.
    EXPECT_EQ(WriteRecord(model).size(), 8u + 28u + 8 * (4 + 2 * 4 + 2));
    CHmm empty(0, 0, nullptr);
    empty.FreeStream(0);
    empty.Reset();
    empty.Free();
    EXPECT_EQ(WriteRecord(empty), Record("HMM ", Int32(0) + Int32(0)));
}

TEST(HmmTest, RegisteredFactoryReadsWithoutACodebook)
{
    RegisterRecognitionChunks();
    const int sizes[] = {3, 0, 0, 0, 2};
    CHmm model(1, 5, sizes);
    Number(model);
    std::unique_ptr<CChunk> chunk = CChunkRegistry::Create(ChunkTag("HMM "));
    ASSERT_NE(dynamic_cast<CHmm*>(chunk.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CHmm*>(chunk.get())->GetStateCount(), 0);
    ASSERT_EQ(ReadRecord(WriteRecord(model), *chunk), 0);
    // The one transition takes 1, stream 0 takes 2 to 4 and stream 4 takes 5 and 6.
    EXPECT_EQ(dynamic_cast<CHmm*>(chunk.get())->Outputs(4, 0)[1], 6.0);
}

TEST(HmmTest, CountsThatDoNotFitFailTheReadWithoutAllocating)
{
    // The 8000 bytes would hold 1000 initial values but not the million transitions; the 48 bytes
    // hold 4 transitions and 2 initial values but no outputs. The counts have to be checked
    // against the bytes left before memory is taken.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"stream count beyond the record", Int32(0) + Int32(0x40000000)},
        {"state count whose square overflows", Int32(0x7FFFFFFF) + Int32(0)},
        {"states beyond the record", Int32(1000) + Int32(0) + std::string(8000, '\0')},
        {"stream size beyond the record", Int32(2) + Int32(1) + Int32(0x7FFFFFFF) + std::string(48, '\0')},
        {"initial values cut short", Int32(1) + Int32(1) + Int32(1) + Float64(1) + Float64(1)},
        {"sizes cut short", Int32(0) + Int32(3) + Int32(1)},
        {"negative state count", Int32(-3) + Int32(0)},
    };
    for (const auto& c : cases) {
        CHmm model(0, 0, nullptr);
        EXPECT_EQ(ReadRecord(Record("HMM ", c.body), model), kChunkBadRecord) << c.name;
        EXPECT_EQ(model.GetStateCount(), 0) << c.name;
    }
}

} // namespace
