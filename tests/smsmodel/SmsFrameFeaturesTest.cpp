/*
 * Tests how a frame's feature record is filled and encoded: single words become weights on
 * neighbouring break points, a power spectrum becomes mel band energies, and the record is reduced
 * to codebook indices. Words and membership entries are addressed by fixed numbers, so these tests
 * pin down both layouts. The encoders work on a record made by CreateFeatures, while
 * ComputeMelBandEnergies makes one itself.
 */
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "smsmodel/Codebook.h"
#include "support/Peers.h"

namespace {

using testframes::SetPitch;
using testframes::SetSines;

// Runs one encoder, passed as a member pointer, on a record in which a single word is set. The
// vector starts at zero, so a non-zero entry in the result was written by that encoder.
std::vector<float> Membership(int (CSmsFrame::*encode)(float*) const, int word, float value)
{
    CSmsFrame frame;
    frame.CreateFeatures(0);
    frame.GetFeatures()->value[word] = value;
    std::vector<float> vector(CSmsFrame::kMembershipCount, 0.0f);
    (frame.*encode)(vector.data());
    return vector;
}

TEST(SmsFrameFeaturesTest, MembershipSplitsBetweenNeighbouringBreakPoints)
{
    struct Case {
        float value;
        std::vector<std::pair<int, float>> entries; // the non-zero entries
    };
    // The two weights add up to 1 and follow the distance to the break points: -50 lies halfway
    // between -60 and -40, so each side gets 0.5. A value below the first point, such as -70, puts
    // full weight on entry 0.
    const Case cases[] = {
        {-50.0f, {{0, 0.5f}, {1, 0.5f}}},
        {-70.0f, {{0, 1.0f}}},
        {0.0f, {{3, 1.0f}}},
        {-40.0f, {{1, 1.0f}}}, // on a break point: the segment above it
    };
    for (const Case& c : cases) {
        std::vector<float> expected(CSmsFrame::kMembershipCount, 0.0f);
        for (const auto& [index, v] : c.entries)
            expected[index] = v;
        EXPECT_EQ(Membership(&CSmsFrame::FuzzifyWaveformLevel, 6, c.value), expected) << c.value;
    }
    // Each encoder writes its own group.
    EXPECT_FLOAT_EQ(Membership(&CSmsFrame::FuzzifyWord10, 10, 3.0f)[25], 0.5f);
    EXPECT_FLOAT_EQ(Membership(&CSmsFrame::FuzzifyWord5, 5, 0.35f)[16], 0.5f);
    EXPECT_FLOAT_EQ(Membership(&CSmsFrame::FuzzifyWord7, 7, 1.0f)[15], 1.0f);
    EXPECT_FLOAT_EQ(Membership(&CSmsFrame::FuzzifyWord9, 9, -1.0f)[10], 1.0f);
    EXPECT_FLOAT_EQ(Membership(&CSmsFrame::FuzzifyZeroCrossingRate, 1, 0.2f)[5], 1.0f);
}

TEST(SmsFrameFeaturesTest, CrossingProductTakesThePitchConstantOff)
{
    struct Case {
        float pitch;
        float c;
    };
    for (const Case& k : {Case{170.0f, 1.0f / 128}, Case{85.0f, 0.0f}, Case{0.0f, 0.0f}}) {
        CSmsFrame frame;
        frame.CreateFeatures(0);
        frame.SetStoredPitch(k.pitch);
        // Both words carry the constant c, which must be subtracted before they are multiplied:
        // 0.01 * 0.02 = 0.0002. At pitch 170 the raw words would give about 0.0005, past the break
        // point at 0.0004, and so other weights.
        frame.GetFeatures()->value[1] = k.c + 0.01f;
        frame.GetFeatures()->value[2] = k.c + 0.02f;
        std::vector<float> vector(CSmsFrame::kMembershipCount, 0.0f);
        frame.FuzzifyCrossingProduct(vector.data());
        // Product 0.0002 lies a fifth of the way from 0.00015 to 0.0004.
        EXPECT_NEAR(vector[7], 0.8f, 1e-3) << k.pitch;
        EXPECT_NEAR(vector[8], 0.2f, 1e-3) << k.pitch;
    }
}

TEST(SmsFrameFeaturesTest, HarmonicDeviation)
{
    CSmsFrame unvoiced;
    unvoiced.CreateFeatures(0);
    std::vector<float> vector(CSmsFrame::kMembershipCount, 0.0f);
    unvoiced.FuzzifyHarmonicity(vector.data(), 22050.0f);
    EXPECT_EQ(unvoiced.GetFeatures()->value[8], 1.0f);
    EXPECT_EQ(vector[20], 1.0f);
    EXPECT_EQ(vector[21], 0.0f);

    CSmsFrame voiced;
    voiced.CreateFeatures(0);
    SetSines(voiced, {100.0f, 0.0f, 205.0f, 290.0f});
    SetPitch(voiced, 100.0f);
    std::fill(vector.begin(), vector.end(), 0.0f);
    voiced.FuzzifyHarmonicity(vector.data(), 22050.0f);
    // Deviation is the distance to the nearest harmonic as a fraction of the pitch: 205 is 0.05
    // off and 290 is 0.1 off. Four entries are set but the divisor is 3; counting all four would
    // give 0.0375 instead of 0.05.
    EXPECT_NEAR(voiced.GetFeatures()->value[8], (0.0f + 0.05f + 0.1f) / 3, 1e-6);
    EXPECT_EQ(vector[19], 1.0f);
}

// Edges of 41 triangular bands on a mel scale up to 11025 Hz.
std::vector<float> MelEdges()
{
    std::vector<float> edges;
    const double top = 2595.0 * std::log10(1.0 + 11025.0 / 700.0);
    // Edges are equally spaced in mel and converted back to hertz, so k = 41 returns 11025 Hz.
    // Filter k spans edges k to k + 2, which makes 40 filters from 42 edges.
    for (int k = 0; k < CSmsFrame::kMelBandEdgeCount; ++k)
        edges.push_back(static_cast<float>(700.0 * (std::pow(10.0, top * k / 41 / 2595.0) - 1.0)));
    return edges;
}

TEST(SmsFrameFeaturesTest, BandEnergiesMatchANumpyFilterBank)
{
    REQUIRE_NUMPY();
    const int bins = 512;
    std::vector<float> power(bins);
    for (int i = 0; i < bins; ++i)
        power[i] = 1.0f + 0.5f * std::sin(0.1f * i) + 0.01f * i;
    const std::vector<float> edges = MelEdges();
    CSmsFrame frame;
    frame.ComputeMelBandEnergies(power.data(), bins, 22050.0f, edges.data());
    ASSERT_NE(frame.GetFeatures(), nullptr);

    std::vector<double> input(edges.begin(), edges.end());
    input.insert(input.end(), power.begin(), power.end());
    // The script splits its input after 42 numbers, so the edges must go in before the powers. It
    // leaves out bin 0, stops at the first bin above the last edge, and compares strictly, so a
    // bin on an edge has no weight. The grid is computed in float32 so that those comparisons use
    // single-precision frequencies. A filter without energy gives -100 dB.
    const std::vector<double> peer = testsupport::runNumpy(
        "import sys, numpy as np\n"
        "d = np.array(sys.stdin.read().split(), float)\n"
        "edges = d[:42].astype(np.float32); p = d[42:]; n = len(p)\n"
        "g = np.float32(22050) * np.arange(1, n, dtype=np.float32) / np.float32(n)\n"
        "keep = np.cumsum(g > edges[41]) == 0\n"
        "g = g[keep].astype(float); p = p[1:][keep]; e = edges.astype(float)\n"
        "H = np.zeros((40, len(g)))\n"
        "for k in range(40):\n"
        "    up = (g > e[k]) & (g < e[k + 1]); down = (g > e[k + 1]) & (g < e[k + 2])\n"
        "    H[k, up] = (g[up] - e[k]) / (e[k + 1] - e[k])\n"
        "    H[k, down] = (e[k + 2] - g[down]) / (e[k + 2] - e[k + 1])\n"
        "E = H @ p\n"
        "print(' '.join(repr(v) for v in np.where(E > 0, 10 * np.log10(np.where(E > 0, E, 1)), -100.0)))\n",
        testsupport::formatNumbers(input));
    ASSERT_EQ(peer.size(), 40u);
    for (int k = 0; k < 40; ++k)
        EXPECT_NEAR(frame.GetFeatures()->value[11 + k], peer[k], 1e-4) << k;
}

TEST(SmsFrameFeaturesTest, BinOnABandEdgeCountsNowhere)
{
    // Bins every 100 Hz; edges on every bin but one.
    std::vector<float> edges;
    for (int k = 0; k < CSmsFrame::kMelBandEdgeCount; ++k)
        edges.push_back(100.0f * k);
    edges[5] = 450.0f;
    const std::vector<float> power(64, 1.0f);
    CSmsFrame frame;
    frame.ComputeMelBandEnergies(power.data(), 64, 6400.0f, edges.data());
    const float* word = frame.GetFeatures()->value.data();
    // Only bin 5 (500 Hz) lies off an edge, between edges 5 (450 Hz) and 6 (600 Hz).
    EXPECT_NEAR(word[11 + 4], 10 * std::log10((600.0f - 500.0f) / 150.0f), 1e-5); // falling side of band 4
    EXPECT_NEAR(word[11 + 5], 10 * std::log10((500.0f - 450.0f) / 150.0f), 1e-5); // rising side of band 5
    for (int k = 0; k < 40; ++k) {
        if (k != 4 && k != 5) {
            EXPECT_EQ(word[11 + k], -100.0f) << k;
        }
    }
}

TEST(SmsFrameFeaturesTest, BandMaximumStaysInsideItsEdges)
{
    std::vector<float> values(101);
    for (int i = 0; i <= 100; ++i)
        values[i] = static_cast<float>(i);
    const float edges[] = {0.0f, 1000.0f, 2000.0f, 3000.0f};
    // The upper end is left out: band 0 gives 9 and not 10, and the last band gives 99 although
    // the values run to 100. With no values at all the result is -FLT_MAX.
    EXPECT_EQ(FindBandMaximum(values.data(), 101, 10000.0f, 0, edges, 4), 9.0f);
    EXPECT_EQ(FindBandMaximum(values.data(), 101, 10000.0f, 2, edges, 4), 29.0f);
    EXPECT_EQ(FindBandMaximum(values.data(), 101, 10000.0f, 3, edges, 4), 99.0f); // no upper edge: to the end
    EXPECT_EQ(FindBandMaximum(values.data(), 0, 10000.0f, 1, edges, 4), -FLT_MAX);
}

TEST(SmsFrameFeaturesTest, VectorQuantisationPicksTheWeightedNearestCodeword)
{
    CCodebook codebook;
    // Mel: the variances make the second dimension count a hundredth.
    codebook.AllocateStream(CCodebook::Mel, 2, 2);
    CodebookStream& mel = codebook.GetStream(CCodebook::Mel);
    // With codeword 0 at zeros, the words 0.6 and 3 lie 0.36 + 9 / 100 = 0.45 from it and 1.96
    // from codeword 1, so 0 wins. Without the variances it would be 9.36 against 1.96 and 1 would
    // win.
    mel.SetVariances({1.0, 100.0});
    mel.SetCodeword(1, {2.0, 3.0});
    // Energy: two equal codewords, the first wins.
    codebook.AllocateStream(CCodebook::Energy, 1, 3);
    codebook.GetStream(CCodebook::Energy).SetVariances({1.0});
    codebook.GetStream(CCodebook::Energy).SetCodeword(0, {5.0});
    codebook.GetStream(CCodebook::Energy).SetCodeword(1, {-1.0});
    codebook.GetStream(CCodebook::Energy).SetCodeword(2, {-1.0});
    // Voiceness reads words 1 and 9.
    codebook.AllocateStream(CCodebook::Voiceness, 2, 2);
    codebook.GetStream(CCodebook::Voiceness).SetVariances({1.0, 1.0});
    codebook.GetStream(CCodebook::Voiceness).SetCodeword(1, {0.3, 2.0});
    // Delta mel longer than the record holds.
    codebook.AllocateStream(CCodebook::DeltaMel, 30, 1);
    codebook.GetStream(CCodebook::DeltaMel).SetVariances(std::vector<double>(30, 1.0));

    CSmsFrame frame;
    frame.CreateFeatures(0);
    float* word = frame.GetFeatures()->value.data();
    word[91] = -1.0f;
    word[92] = 0.6f;
    word[93] = 3.0f;
    word[1] = 0.25f;
    word[9] = 1.5f;
    EXPECT_EQ(frame.ComputeVQIndices(&codebook, CSmsFrame::Features), 0);
    ASSERT_EQ(frame.GetCodebookIndexCount(), 5);
    // Energy and voiceness choose codeword 1 and mel chooses 0. The two -1 entries belong to the
    // stream that was not allocated and to delta mel, whose 30 dimensions do not fit in the
    // record.
    EXPECT_EQ(std::vector<int>(frame.GetCodebookIndices(), frame.GetCodebookIndices() + 5),
              (std::vector<int>{1, -1, 0, -1, 1}));
    EXPECT_EQ(frame.GetFeatures(), nullptr); // cleared by the mask

    CSmsFrame untouched;
    untouched.CreateFeatures(0);
    untouched.ComputeVQIndices(nullptr, 0);
    EXPECT_EQ(untouched.GetCodebookIndices(), nullptr);
}

} // namespace
