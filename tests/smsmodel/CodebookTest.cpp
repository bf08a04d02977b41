/*
 * Checks the codebook of five vector-quantisation streams: how it is allocated, sorted, stored as
 * a record and searched for the nearest codeword. The search tests compare FindNearest, for one
 * vector and for a batch, with a plain loop over the codewords, and repeat this for several
 * vector-instruction limits set through a static call. Codebooks are filled from seeded
 * generators, so a failing trial comes back on the next run. A last test sends the same vectors to
 * numpy and compares its answers with the indices stored in the frames. Indices refer to the
 * stored codeword order, which writing a one-dimensional stream changes.
 */
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChunkRegistry.h"
#include "core/CoreChunks.h"
#include "core/VectorLimit.h"
#include "smsmodel/Codebook.h"
#include "smsmodel/SmsByteForm.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsModelChunks.h"
#include "support/ChunkBytes.h"
#include "support/Peers.h"

using namespace testsupport;

namespace {

// Copies the codeword so that it can be compared by value; a null pointer, which GetCodeword gives
// for an index out of range, becomes an empty vector.
std::vector<double> Codeword(const CodebookStream& stream, int j)
{
    const double* c = stream.GetCodeword(j);
    return c ? std::vector<double>(c, c + stream.GetDimension()) : std::vector<double>{};
}

// The defining search, written out: every codeword, strict <, from 3e38.
int Exhaustive(const CodebookStream& stream, const std::vector<double>& x)
{
    // The start value doubles as the acceptance limit. A sum of 3e38 or more, an infinite sum or a
    // NaN sum fails the < below, so index stays -1 when no codeword qualifies.
    double best = 3e38;
    int index = -1;
    for (int j = 0; j < stream.GetCount(); ++j) {
        const double* c = stream.GetCodeword(j);
        double sum = 0.0;
        for (int d = 0; d < stream.GetDimension(); ++d)
            sum += (x[d] - c[d]) * (x[d] - c[d]) / stream.GetVariances()[d];
        // Strict < keeps the lowest index among equal sums; with <= the last of them would win and
        // the expected answers for ties would change.
        if (sum < best) {
            best = sum;
            index = j;
        }
    }
    return index;
}

// Gives the stream random variances and codewords. The variances are at least 0.2, so the division
// in the distance never meets zero. The caller's generator moves on with each draw, so adding or
// reordering calls changes the data of everything filled later.
void Fill(CodebookStream& stream, std::mt19937& random, double spread)
{
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> variances(stream.GetDimension());
    for (double& v : variances)
        v = 0.2 + std::fabs(normal(random));
    stream.SetVariances(variances);
    for (int j = 0; j < stream.GetCount(); ++j) {
        std::vector<double> c(stream.GetDimension());
        for (double& v : c)
            v = spread * normal(random);
        stream.SetCodeword(j, c);
    }
}

// Allocation returns 0 on success and 1 for stream 5, since the valid indices are 0 to 4.
// FreeStreams takes a mask with one bit per stream. The reference taken before the free is read
// again afterwards, so freeing must empty the stream object in place and not replace it.
TEST(CodebookTest, StreamsAreAllocatedAndFreedByBit)
{
    CCodebook codebook;
    EXPECT_EQ(codebook.GetTag(), ChunkTag("CODB"));
    EXPECT_EQ(codebook.AllocateStream(5, 1, 1), 1);
    EXPECT_EQ(codebook.AllocateStream(CCodebook::Mel, 12, 128), 0);
    const CodebookStream& mel = codebook.GetStream(CCodebook::Mel);
    EXPECT_EQ(mel.GetDimension(), 12);
    EXPECT_EQ(mel.GetVariances(), std::vector<double>(12, 0.0));
    EXPECT_EQ(mel.GetCount(), 128);
    EXPECT_EQ(Codeword(mel, 127), std::vector<double>(12, 0.0));
    // One past the last of 128 codewords: the answer must be null, not a pointer behind the
    // storage.
    EXPECT_EQ(mel.GetCodeword(128), nullptr);
    EXPECT_EQ(codebook.FreeStreams(1u << CCodebook::Mel), 0);
    EXPECT_EQ(mel.GetDimension(), 0);
    EXPECT_EQ(mel.GetCount(), 0);
    EXPECT_EQ(mel.GetCodeword(0), nullptr);
}

// Pins the record layout byte for byte. Each stream is its dimension, its variances, its count and
// then its codewords, and an empty stream is just two zero integers.
TEST(CodebookTest, BodyFollowsTheStreamLayoutAndSortsOneDimensionalCodewords)
{
    CCodebook codebook;
    codebook.AllocateStream(CCodebook::Energy, 1, 3);
    CodebookStream& energy = codebook.GetStream(CCodebook::Energy);
    energy.SetVariances({0.5});
    energy.SetCodeword(0, {3.0});
    energy.SetCodeword(1, {1.0});
    energy.SetCodeword(2, {2.0});
    codebook.AllocateStream(CCodebook::Mel, 2, 2);
    CodebookStream& mel = codebook.GetStream(CCodebook::Mel);
    mel.SetVariances({4.0, 5.0});
    mel.SetCodeword(0, {9.0, -9.0});
    mel.SetCodeword(1, {-1.0, 1.0});

    // An unallocated stream still takes 8 bytes, which keeps the five streams at fixed positions
    // in the sequence.
    const std::string empty = Int32(0) + Int32(0);
    const std::string body = Int32(1) + Float64(0.5) + Int32(3) + Float64(1.0) + Float64(2.0) + Float64(3.0) + empty +
                             Int32(2) + Float64(4.0) + Float64(5.0) + Int32(2) + Float64(9.0) + Float64(-9.0) +
                             Float64(-1.0) + Float64(1.0) + empty + empty;
    // Energy takes 4 + 8 + 4 + 24 = 40 bytes, Mel 4 + 16 + 4 + 32 = 56, and the three empty
    // streams 8 each, which makes 120.
    ASSERT_EQ(body.size(), 120u);
    // The energy codewords were set as 3, 1, 2 but the expected body holds 1, 2, 3, so this passes
    // only if the write sorts one-dimensional streams.
    EXPECT_EQ(WriteRecord(codebook), Record("CODB", body));
    // The write also reordered the codebook in memory; the mel codewords keep their order.
    EXPECT_EQ(Codeword(energy, 0), std::vector<double>{1.0});
    EXPECT_EQ(Codeword(energy, 2), std::vector<double>{3.0});
    EXPECT_EQ(Codeword(mel, 0), (std::vector<double>{9.0, -9.0}));

    CCodebook read;
    // Puts contents into a stream that the record holds as empty; the dimension of 0 checked below
    // shows that a read replaces what was there instead of merging with it.
    read.AllocateStream(CCodebook::Voiceness, 2, 2);
    ASSERT_EQ(ReadRecord(Record("CODB", body), read), 0);
    EXPECT_EQ(WriteRecord(read), Record("CODB", body));
    EXPECT_EQ(read.GetStream(CCodebook::Voiceness).GetDimension(), 0);
    EXPECT_EQ(read.GetStream(CCodebook::Mel).GetVariances(), (std::vector<double>{4.0, 5.0}));
}

// Compares SortOneDimensional with a hand-written bubble sort. Every comparison with NaN is false,
// so the NaN stays at index 2 and the values on its two sides are sorted apart: 5, -0, NaN, 2, 0,
// -3 becomes -0, 5, NaN, -3, 0, 2. An ordinary sort would not promise this, because NaN breaks the
// ordering it relies on.
TEST(CodebookTest, OneDimensionalSortKeepsEqualValuesInOrderAndNeverMovesPastNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CCodebook codebook;
    codebook.AllocateStream(CCodebook::DeltaEnergy, 1, 6);
    CodebookStream& stream = codebook.GetStream(CCodebook::DeltaEnergy);
    const std::vector<double> values = {5.0, -0.0, nan, 2.0, 0.0, -3.0};
    for (int j = 0; j < 6; ++j)
        stream.SetCodeword(j, {values[j]});
    stream.SortOneDimensional();
    // K passes of exchanging adjacent pairs whose first value is strictly greater, done by hand.
    std::vector<double> bubble = values;
    for (size_t pass = 0; pass < bubble.size(); ++pass)
        for (size_t i = 0; i + 1 < bubble.size(); ++i)
            if (bubble[i] > bubble[i + 1])
                std::swap(bubble[i], bubble[i + 1]);
    for (int j = 0; j < 6; ++j) {
        const double v = Codeword(stream, j)[0];
        // NaN is unequal to itself, so it needs its own check.
        if (std::isnan(bubble[j])) {
            EXPECT_TRUE(std::isnan(v)) << j;
        } else {
            EXPECT_EQ(v, bubble[j]) << j;
            // -0.0 == 0.0 is true, so only the sign bit tells whether the two zeros ended up in
            // the right places.
            EXPECT_EQ(std::signbit(v), std::signbit(bubble[j])) << j;
        }
    }
}

TEST(CodebookTest, RoundTripKeepsEveryValue)
{
    std::mt19937 random(7);
    CCodebook codebook;
    // Stream 1 has a dimension and a variance but no codewords, a shape that must survive the
    // round trip just like the full ones.
    const int dimensions[] = {1, 1, 12, 12, 2};
    const int counts[] = {64, 0, 128, 16, 2};
    for (int s = 0; s < 5; ++s) {
        codebook.AllocateStream(static_cast<unsigned char>(s), dimensions[s], counts[s]);
        Fill(codebook.GetStream(s), random, 10.0);
    }
    // The write has to come before the comparison: it sorts stream 0 in memory, and the codewords
    // read back are in that sorted order.
    const std::string bytes = WriteRecord(codebook);
    CCodebook read;
    ASSERT_EQ(ReadRecord(bytes, read), 0);
    for (int s = 0; s < 5; ++s) {
        const CodebookStream& a = codebook.GetStream(s);
        const CodebookStream& b = read.GetStream(s);
        ASSERT_EQ(b.GetDimension(), a.GetDimension());
        ASSERT_EQ(b.GetCount(), a.GetCount());
        EXPECT_EQ(b.GetVariances(), a.GetVariances());
        for (int j = 0; j < a.GetCount(); ++j)
            EXPECT_EQ(Codeword(b, j), Codeword(a, j));
    }
    // Writing the copy again must give identical bytes, which also shows that sorting an already
    // sorted stream changes nothing.
    EXPECT_EQ(WriteRecord(read), bytes);
}

// Sizes in a record must be checked against the bytes that are left before anything is allocated
// or read from them. A failed read returns kChunkBadRecord and leaves all five streams empty,
// including those that were already read in full.
TEST(CodebookTest, CountsThatDoNotFitFailTheReadAndLeaveItEmpty)
{
    const std::string empty = Int32(0) + Int32(0);
    const std::string tail = empty + empty + empty + empty;
    // The second case asks for 0x10000000 codewords of 2 doubles, which is 2^32 bytes and wraps to
    // 0 in 32 bits. The third supplies its 256 variances in full (0x800 bytes), so the failure has
    // to come from the count. The last one completes streams 0 and 1 and leaves a single byte for
    // the next dimension.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"dimension beyond the record", Int32(0x7FFFFFFF) + tail},
        {"count beyond the record", Int32(2) + Float64(1) + Float64(1) + Int32(0x10000000) + tail},
        {"count times dimension overflowing", Int32(0x100) + std::string(0x800, '\0') + Int32(0x7FFFFFFF) + tail},
        {"codewords cut short", Int32(1) + Float64(1) + Int32(3) + Float64(1) + Float64(2)},
        {"record ends inside a count", Int32(1) + Float64(1) + Int32(1) + Float64(1) + Int32(0) + Int32(0) + "\1"},
    };
    for (const auto& c : cases) {
        CCodebook codebook;
        // Earlier contents make the check stronger: a read that failed but left the old 3 by 3
        // stream in place would be caught.
        codebook.AllocateStream(CCodebook::Mel, 3, 3);
        EXPECT_EQ(ReadRecord(Record("CODB", c.body), codebook), kChunkBadRecord) << c.name;
        for (int s = 0; s < 5; ++s) {
            EXPECT_EQ(codebook.GetStream(s).GetDimension(), 0) << c.name;
            EXPECT_EQ(codebook.GetStream(s).GetCount(), 0) << c.name;
        }
    }
    // Negative dimensions and counts carry no values and read back as they were written.
    CCodebook odd;
    // Stream 0 has dimension -4 and count 7, stream 1 has dimension 3 with its variances and count
    // -2; neither is followed by codewords. A size computed from the raw numbers would be negative
    // here, so such values must count as nothing to read.
    const std::string body = Int32(-4) + Int32(7) + Int32(3) + Float64(1) + Float64(1) + Float64(1) + Int32(-2) + tail;
    // The tail holds four empty streams but only three are needed after the two above, so the last
    // 8 bytes are cut off.
    ASSERT_EQ(ReadRecord(Record("CODB", body.substr(0, body.size() - 8)), odd), 0);
    EXPECT_EQ(odd.GetStream(0).GetCount(), 7);
    EXPECT_EQ(odd.GetStream(1).GetCount(), -2);
    EXPECT_EQ(WriteRecord(odd), Record("CODB", body.substr(0, body.size() - 8)));
}

// The registry must know the tag after registration and give back the concrete class, not just
// some chunk. The chunk pointer keeps ownership; codebook only looks at the same object.
TEST(CodebookTest, RegisteredFactoryMakesAnEmptyCodebook)
{
    RegisterCoreChunks();
    RegisterSmsModelChunks();
    std::unique_ptr<CChunk> chunk = CChunkRegistry::Create(ChunkTag("CODB"));
    auto* codebook = dynamic_cast<CCodebook*>(chunk.get());
    ASSERT_NE(codebook, nullptr);
    EXPECT_EQ(codebook->GetStream(CCodebook::Mel).GetCount(), 0);
}

// Runs each search test once per vector limit. The limit is static state shared by all codebooks,
// so TearDown sets it back to the 512-bit level; otherwise the last limit would leak into the
// tests that follow.
class NearestCodewordTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override { CCodebook::LimitVectors(GetParam()); }
    void TearDown() override { CCodebook::LimitVectors(VectorLimit::k512BitVectors); }
};

INSTANTIATE_TEST_SUITE_P(VectorCode, NearestCodewordTest, testing::Values(SmsByteForm::kSse2, SmsByteForm::kAvx2, VectorLimit::k512BitVectors));

TEST_P(NearestCodewordTest, IsTheExhaustiveSearchsAnswer)
{
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    // The dimensions and counts include small, odd and large ones, such as 5 by 13 and 70 by 5, so
    // that the search also meets sizes that do not divide evenly into vector registers.
    const struct {
        int dimension;
        int count;
        double spread;
    } shapes[] = {{1, 64, 30.0}, {2, 2, 1.0}, {12, 128, 3.0}, {5, 13, 1000.0}, {64, 9, 1.0}, {70, 5, 1.0}};
    for (const auto& shape : shapes) {
        CCodebook codebook;
        codebook.AllocateStream(CCodebook::Mel, shape.dimension, shape.count);
        CodebookStream& stream = codebook.GetStream(CCodebook::Mel);
        Fill(stream, random, shape.spread);
        std::vector<double> all;
        std::vector<int> expected;
        for (int trial = 0; trial < 3000; ++trial) {
            std::vector<double> x(shape.dimension);
            // The trials take turns: exactly on a codeword (sum 0), close to one, and anywhere
            // within the spread. The first two have a clear winner, the third can put several
            // codewords at similar distances.
            const int near = trial % shape.count;
            for (int d = 0; d < shape.dimension; ++d)
                x[d] = trial % 3 == 0   ? stream.GetCodeword(near)[d] // exactly on a codeword
                       : trial % 3 == 1 ? stream.GetCodeword(near)[d] + 0.01 * normal(random)
                                        : shape.spread * normal(random);
            expected.push_back(Exhaustive(stream, x));
            ASSERT_EQ(stream.FindNearest(x.data()), expected.back())
                << shape.dimension << "x" << shape.count << " trial " << trial;
            all.insert(all.end(), x.begin(), x.end());
        }
        // The same vectors searched together (an odd count: pairs and a last one alone).
        std::vector<int> found(expected.size() - 1, -2);
        stream.FindNearest(all.data(), static_cast<int>(found.size()), found.data());
        for (size_t i = 0; i < found.size(); ++i)
            ASSERT_EQ(found[i], expected[i]) << shape.dimension << "x" << shape.count << " together, trial " << i;
    }
}

// One-dimensional streams large enough for the sorted search: repeated values, neighbours a rounding
// apart and runs of sums that round equal, against the exhaustive search, alone and together.
TEST_P(NearestCodewordTest, OneDimensionalRunsOfEqualSumsGiveTheFirstCodeword)
{
    std::mt19937 random(5);
    for (const double variance : {1.0, 3.0, 1e-9, 7e5}) {
        CCodebook codebook;
        codebook.AllocateStream(CCodebook::Energy, 1, 64);
        CodebookStream& stream = codebook.GetStream(CCodebook::Energy);
        stream.SetVariances({variance});
        for (int j = 0; j < 64; ++j) {
            // Nine base values with up to two rounding steps upwards give at most 27 different
            // values for 64 codewords, so repeats are certain. They are not set in order, yet the
            // answer must be the lowest stored index.
            double v = static_cast<double>(static_cast<int>(random() % 9)) - 4.0;
            for (int k = static_cast<int>(random() % 3); k > 0; --k)
                v = std::nextafter(v, 1e300);
            stream.SetCodeword(j, {v * 1e-3});
        }
        std::vector<double> xs;
        std::vector<int> expected;
        for (int trial = 0; trial < 2000; ++trial) {
            // The grid is half as wide as that of the codewords, so every other x lies midway
            // between two base values. A draw of 11 gives 0.0005, between 0 and 0.001, where the
            // distances tie or differ only by rounding.
            double x = (static_cast<double>(static_cast<int>(random() % 21)) - 10.0) * 0.5e-3;
            // Up to four rounding steps, upwards on odd trials and downwards on even ones, move x
            // slightly to either side of the tie.
            for (int k = static_cast<int>(random() % 5); k > 0; --k)
                x = std::nextafter(x, trial % 2 ? 1e300 : -1e300);
            if (trial % 5 == 0)
                x = stream.GetCodeword(trial % 64)[0];
            expected.push_back(Exhaustive(stream, {x}));
            ASSERT_EQ(stream.FindNearest(&x), expected.back()) << variance << " trial " << trial << " x " << x;
            xs.push_back(x);
        }
        std::vector<int> found(xs.size(), -2);
        stream.FindNearest(xs.data(), static_cast<int>(xs.size()), found.data());
        EXPECT_EQ(found, expected) << variance;
    }
}

// Each row fixes one rule of the search, and each expected index is checked three ways: by the
// single search, by the exhaustive loop and by a batch of two.
TEST_P(NearestCodewordTest, TiesAndValuesOutsideTheFastRangeKeepTheDefiningRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With 2 and -2 around 0 both sums are 4 and index 0 wins, so "lower" means the index, not the
    // value. 1e200 squared overflows to infinity, while -1e15 gives 1e30 and is accepted. With a
    // zero variance the first codeword gives 0/0, a NaN, and the second 1/0, an infinity, so
    // neither passes and the answer is -1.
    const struct {
        const char* name;
        std::vector<double> variances;
        std::vector<std::vector<double>> codewords;
        std::vector<double> x;
        int expected;
    } cases[] = {
        {"equal codewords: the first", {1, 1}, {{5, 5}, {1, 1}, {1, 1}}, {0, 0}, 1},
        {"equal distance on both sides: the lower", {1}, {{2}, {-2}}, {0}, 0},
        {"distances equal after rounding", {3}, {{1e-9}, {-1e-9}, {0.5}}, {0}, 0},
        {"huge codewords", {1}, {{1e200}, {-1e15}}, {0}, 1},
        {"all sums at or beyond 3e38", {1e-300}, {{1e10}, {-1e10}}, {0}, -1},
        {"zero variance: no sum below 3e38", {0, 1}, {{0, 5}, {1, 0}}, {0, 0}, -1},
        {"NaN in the vector", {1}, {{1}, {2}}, {nan}, -1},
        {"infinite vector value", {1, 1}, {{1, 1}, {2, 2}}, {inf, 0}, -1},
        {"tiny values", {1e-12}, {{3e-20}, {1e-20}, {2e-20}}, {1.1e-20}, 1},
    };
    for (const auto& c : cases) {
        CCodebook codebook;
        const int n = static_cast<int>(c.variances.size());
        codebook.AllocateStream(CCodebook::Mel, n, static_cast<int>(c.codewords.size()));
        CodebookStream& stream = codebook.GetStream(CCodebook::Mel);
        stream.SetVariances(c.variances);
        for (size_t j = 0; j < c.codewords.size(); ++j)
            stream.SetCodeword(static_cast<int>(j), c.codewords[j]);
        EXPECT_EQ(stream.FindNearest(c.x.data()), c.expected) << c.name;
        // Holds the reference loop to the same table, so the random tests that rely on it rest on
        // the same rules.
        EXPECT_EQ(Exhaustive(stream, c.x), c.expected) << c.name;
        // The same vector twice in a row, so both places of a pair searched together must give the
        // answer of the single search.
        std::vector<double> twice = c.x;
        twice.insert(twice.end(), c.x.begin(), c.x.end());
        int found[2] = {-2, -2};
        stream.FindNearest(twice.data(), 2, found);
        EXPECT_EQ(found[0], c.expected) << c.name;
        EXPECT_EQ(found[1], c.expected) << c.name;
    }
}

// Whatever the search derives from the codewords must follow each change without a further call
// from the user. At first codeword 1 wins with 0.04 + 0.01 = 0.05.
TEST(CodebookTest, ChangingACodewordAfterASearchChangesTheNextAnswer)
{
    CCodebook codebook;
    codebook.AllocateStream(CCodebook::Mel, 2, 3);
    CodebookStream& stream = codebook.GetStream(CCodebook::Mel);
    stream.SetVariances({1, 1});
    stream.SetCodeword(0, {1, 1});
    stream.SetCodeword(1, {4, 4});
    stream.SetCodeword(2, {9, 9});
    const double x[] = {4.2, 3.9};
    EXPECT_EQ(stream.FindNearest(x), 1);
    // Codeword 2 is moved onto x one value at a time. Its sum becomes 0 and beats the 0.05, so an
    // answer of 1 would come from outdated data.
    stream.SetCodewordValue(2, 0, 4.2);
    stream.SetCodewordValue(2, 1, 3.9);
    EXPECT_EQ(stream.FindNearest(x), 2);
    // Dividing by 1e-30 lifts codeword 1 to about 4e28, while the exact match stays at 0 and keeps
    // winning.
    stream.SetVariances({1e-30, 1});
    EXPECT_EQ(stream.FindNearest(x), 2);
    // 0x1F sets the bits of all five streams; searching the emptied stream must give -1 and not
    // read the old codewords.
    codebook.FreeStreams(0x1F);
    EXPECT_EQ(stream.FindNearest(x), -1);
}

// Frames quantised by the frame code against a numpy brute-force search over the same feature words:
// sums in dimension order, the first smallest sum below 3e38, -1 for an empty stream.
TEST(CodebookTest, FrameQuantisationMatchesNumpy)
{
    REQUIRE_NUMPY();
    std::mt19937 random(11);
    std::normal_distribution<double> normal(0.0, 1.0);
    CCodebook codebook;
    const int dimensions[] = {1, 0, 12, 12, 2};
    const int counts[] = {64, 0, 128, 128, 2};
    const double spreads[] = {300.0, 1.0, 40.0, 20.0, 1.0};
    for (int s = 0; s < 5; ++s) {
        codebook.AllocateStream(static_cast<unsigned char>(s), dimensions[s], counts[s]);
        Fill(codebook.GetStream(s), random, spreads[s]);
    }
    constexpr int kFrames = 1000;
    std::vector<CSmsFrame> frames(kFrames);
    std::vector<double> input;
    // The script reads a flat list of numbers, so the order here is a contract with its take
    // calls: dimension, count, variances, codewords, stream by stream, and after that the vectors
    // frame by frame.
    for (int s = 0; s < 5; ++s) {
        const CodebookStream& stream = codebook.GetStream(s);
        input.insert(input.end(), {static_cast<double>(stream.GetDimension()), static_cast<double>(stream.GetCount())});
        input.insert(input.end(), stream.GetVariances().begin(), stream.GetVariances().end());
        for (int j = 0; j < stream.GetCount(); ++j) {
            const std::vector<double> c = Codeword(stream, j);
            input.insert(input.end(), c.begin(), c.end());
        }
    }
    for (CSmsFrame& frame : frames) {
        frame.CreateFeatures(0);
        for (float& v : frame.GetFeatures()->value)
            v = static_cast<float>(30.0 * normal(random));
        frame.GetFeatures()->value[1] = static_cast<float>(std::fabs(normal(random)));
        for (int s = 0; s < 5; ++s) {
            // At least one element, so that data() points at real storage even for the stream of
            // dimension 0; only the first dimensions[s] values are passed on.
            std::vector<double> x(static_cast<size_t>(std::max(dimensions[s], 1)));
            // Numpy gets the vector that the codebook itself extracts from the features, so this
            // test compares the search and the stored indices, not the extraction.
            CCodebook::GetStreamVector(*frame.GetFeatures(), s, dimensions[s], x.data());
            input.insert(input.end(), x.begin(), x.begin() + dimensions[s]);
        }
        frame.ComputeVQIndices(&codebook, 0);
    }
    // Each stream's sums are built up one dimension at a time, as in Exhaustive, so that rounding
    // agrees. argmin returns the first of equal minima, which matches the strict < there, and the
    // 3e38 limit is applied afterwards.
    const std::string script = R"(
import sys, numpy as np
v = np.array(sys.stdin.read().split(), dtype=np.float64); p = 0
def take(n):
    global p; r = v[p:p + n]; p += n; return r
streams = []
for s in range(5):
    d, k = int(take(1)[0]), int(take(1)[0])
    var = take(d); c = take(d * k).reshape(k, d) if d > 0 else None
    streams.append((d, k, var, c))
for f in range(1000):
    for d, k, var, c in streams:
        x = take(d)
        if d <= 0 or k <= 0:
            print(-1); continue
        s = np.zeros(k)
        for i in range(d):
            s = s + (x[i] - c[:, i]) ** 2 / var[i]
        j = int(np.argmin(s))
        print(j if s[j] < 3e38 else -1)
)";
    const std::vector<double> expected = testsupport::runNumpy(script, testsupport::formatNumbers(input));
    // Has to hold before the loop, which reads expected at f * 5 + s; frame 2, stream 3 is entry
    // 13.
    ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames * 5));
    int differences = 0;
    for (int f = 0; f < kFrames; ++f) {
        ASSERT_EQ(frames[f].GetCodebookIndexCount(), 5);
        for (int s = 0; s < 5; ++s)
            differences += frames[f].GetCodebookIndices()[s] != static_cast<int>(expected[f * 5 + s]);
    }
    EXPECT_EQ(differences, 0);
    // Stream 1 has neither dimension nor codewords, so its index is -1 whatever the features are.
    EXPECT_EQ(frames[0].GetCodebookIndices()[1], -1);
}

} // namespace
