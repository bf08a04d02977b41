/*
 * Checks the analysis windows, the Bessel function the Kaiser ones rest on, the stored window
 * tables and the window's transform, against hand-worked values and numbers computed by numpy and
 * scipy. Window wraps MakeWindow for windows that should succeed, so every such result is scaled
 * to sum 2; refusals call MakeWindow directly. The numpy checks send their inputs as text where
 * they have any and get back one flat list, which is compared only after its size matches, since
 * it is indexed in the order the inputs were written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "analysis/SpectralProcessor.h"
#include "analysis/SpectralWindows.h"
#include "support/Peers.h"

namespace {

// Builds a window in storage owned here and returns it. A nonzero result is recorded as a failure
// but does not stop the test, so the caller still gets a vector of the full length. With useTables
// at 0 the window is computed rather than read from the tables.
std::vector<float> Window(int count, int type, int useTables = 0)
{
    // Filled with -1 so that an entry MakeWindow leaves unwritten stands out from a real zero at a
    // window's end.
    std::vector<float> w(static_cast<size_t>(count), -1.0f);
    float* p = w.data();
    EXPECT_EQ(CSpectralProcessor::MakeWindow(count, static_cast<int8_t>(type), &p, useTables), 0);
    return w;
}

// scipy's windows (the Kaiser with this system's abscissa 2i/n) scaled to sum 2, for each "type n".
const char* kScipyWindows = R"(
import sys, numpy as np
from scipy.signal import windows as W
from scipy.special import i0
def kaiser(n, alpha):
    b = np.pi * alpha; h = n // 2; w = np.zeros(n)
    for i in range(h + 1 if n % 2 else h):
        w[h + i] = i0(b * np.sqrt(1 - (2.0 * i / n) ** 2)) / i0(b)
    for i in range(h):
        w[i] = w[n - 1 - i]
    return w
alphas = [1.7, 1.8, 1.9, 2.0, 2.5, 3.0, 3.5]
cos = {8: [0.44959, 0.49364, 0.05677], 9: [0.42323, 0.49755, 0.07922],
       10: [0.47, 0.45, -0.01, 0.01], 11: [0.35875, 0.48829, 0.14128, 0.01168]}
out = []
for line in sys.stdin:
    if not line.strip(): continue
    t, n = (int(v) for v in line.split())
    if t == 0: w = W.hamming(n)
    elif t <= 7: w = kaiser(n, alphas[t - 1])
    elif t == 12: w = W.bartlett(n)
    else: w = W.general_cosine(n, cos[t])
    out.extend(2.0 * w / w.sum())
print('\n'.join(repr(float(v)) for v in out))
)";

} // namespace

TEST(SpectralWindows, EveryTypeAgreesWithScipy)
{
    REQUIRE_NUMPY();
    // Three is the shortest length that works for every type, as the triangular window of two
    // points is refused. Odd and even lengths take different paths in the Kaiser window.
    const int counts[] = {3, 4, 5, 64, 257, 1025};
    std::string input;
    std::vector<float> ours;
    for (int type = 0; type <= 12; ++type)
        for (int n : counts) {
            input += std::to_string(type) + " " + std::to_string(n) + "\n";
            const std::vector<float> w = Window(n, type);
            ours.insert(ours.end(), w.begin(), w.end());
        }
    const std::vector<double> expected = testsupport::runNumpy(kScipyWindows, input);
    ASSERT_EQ(expected.size(), ours.size());
    // Relative to each window's peak: the coefficients are single-precision constants.
    size_t start = 0;
    // The loops must nest as those that built the input, because start finds each window only by
    // adding up the lengths before it.
    for (int type = 0; type <= 12; ++type)
        for (int n : counts) {
            // Entries shrink as the window grows while the sum stays 2: the triangular window
            // peaks at 1 for 5 points but at 2/512, about 0.0039, for 1025, so a fixed tolerance
            // would be far looser there.
            const double peak = *std::max_element(expected.begin() + start, expected.begin() + start + n);
            for (size_t i = start; i < start + n; ++i)
                ASSERT_NEAR(ours[i], expected[i], 1e-6 * peak) << "type " << type << " n " << n << " i " << i - start;
            start += n;
        }
}

TEST(SpectralWindows, SmallWindowsOfTheEdgeCases)
{
    EXPECT_EQ(Window(5, kTriangularWindow), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f, 0.0f}));
    // Raw values 0, 2/3, 2/3, 0 sum to 4/3, so the scale is 1.5 and the middle pair becomes 1.
    EXPECT_EQ(Window(4, kTriangularWindow), (std::vector<float>{0.0f, 1.0f, 1.0f, 0.0f}));
    const std::vector<float> hamming = Window(3, kHammingWindow);
    // The raw points are 0.08, 1, 0.08 with sum 1.16, which gives a scale of about 1.724.
    const double scale = 2.0 / (2 * (0.54 - 0.46) + 1.0);
    EXPECT_NEAR(hamming[0], 0.08 * scale, 1e-6);
    EXPECT_NEAR(hamming[1], 1.0 * scale, 1e-6);
    EXPECT_EQ(Window(2, 3), (std::vector<float>{1.0f, 1.0f})); // Kaiser of two points
    // An even Kaiser window has its peak at index n/2 and mirrors the upper half down, so the two
    // middle points are equal.
    const std::vector<float> kaiser4 = Window(4, 5);
    EXPECT_EQ(kaiser4[1], kaiser4[2]);
    // Types past the list are the 62 dB Blackman-Harris window.
    EXPECT_EQ(Window(64, 13), Window(64, kBlackmanHarris62Window));
}

TEST(SpectralWindows, RefusedWindows)
{
    std::vector<float> w(4, 7.0f);
    float* p = w.data();
    EXPECT_NE(CSpectralProcessor::MakeWindow(1, kHammingWindow, &p, 0), 0);
    EXPECT_NE(CSpectralProcessor::MakeWindow(2, kTriangularWindow, &p, 0), 0); // raw values sum to 0
    // Here the address passed is valid but the buffer pointer it holds is null.
    float* none = nullptr;
    EXPECT_NE(CSpectralProcessor::MakeWindow(4, kHammingWindow, &none, 0), 0);
}

TEST(SpectralWindows, BesselI0AgreesWithScipy)
{
    REQUIRE_NUMPY();
    // The largest argument the Kaiser types need is 3.5 pi, just under 11. The tolerance is
    // relative because the function grows to about 8e11 at 30.
    const std::vector<double> xs = {0.0, 0.5, 1.0, 3.0 * M_PI, 11.0, 30.0};
    const std::vector<double> expected =
        testsupport::runNumpy("import sys\nfrom scipy.special import i0\n"
                              "print('\\n'.join(repr(float(i0(float(l)))) for l in sys.stdin if l.strip()))\n",
                              testsupport::formatNumbers(xs));
    ASSERT_EQ(expected.size(), xs.size());
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR(BesselI0(xs[i]), expected[i], 1e-12 * expected[i]) << xs[i];
}

TEST(SpectralWindows, TableRowsComeBackExactlyAtTheirOwnLength)
{
    for (int type = 0; type < kWindowTableTypes; ++type) {
        const float* row = WindowTableRow(type);
        // Rounded table entries need not sum to exactly 2, so the row is rescaled by its own sum,
        // added up in double for the exact comparison below.
        const double sum = std::accumulate(row, row + kWindowTableLength, 0.0);
        const std::vector<float> w = Window(kWindowTableLength, type, 1);
        for (int i = 0; i < kWindowTableLength; ++i)
            ASSERT_EQ(w[static_cast<size_t>(i)], static_cast<float>(row[i] * (2.0 / sum))) << type << " " << i;
    }
    // One point more and the window is computed.
    EXPECT_EQ(Window(kWindowTableLength + 1, kHammingWindow, 1), Window(kWindowTableLength + 1, kHammingWindow, 0));
    // Types outside the tables are computed too.
    EXPECT_EQ(Window(101, kTriangularWindow, 1), Window(101, kTriangularWindow, 0));
}

TEST(SpectralWindows, ShortWindowsTakeTheNearestTableEntries)
{
    const float* row = WindowTableRow(kBlackmanHarris92Window);
    const std::vector<float> w = Window(5, kBlackmanHarris92Window, 1);
    // Five points spread over entries 0 to 10000 fall 10000 / 4 = 2500 apart. The picked values
    // are then scaled by their own sum, not the row's.
    const double picked[] = {row[0], row[2500], row[5000], row[7500], row[10000]};
    const double sum = picked[0] + picked[1] + picked[2] + picked[3] + picked[4];
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(w[static_cast<size_t>(i)], static_cast<float>(picked[i] * 2.0 / sum));
}

TEST(SpectralWindows, TableRowsAreTheWindowsRoundedToSixDecimals)
{
    REQUIRE_NUMPY();
    const std::vector<double> expected = testsupport::runNumpy(R"(
import numpy as np
from scipy.signal import windows as W
n = 10001
rows = [W.hamming(n), W.general_cosine(n, [0.40217, 0.49703, 0.09892, 0.00183]),
        W.general_cosine(n, [0.35875, 0.48829, 0.14128, 0.01168])]
print('\n'.join(repr(float(v)) for r in rows for v in np.round(2.0 * r / r.sum(), 6)))
)");
    ASSERT_EQ(expected.size(), 3u * kWindowTableLength);
    // Same order as the rows in the script, since r selects both the table row and its stretch of
    // the expected list.
    const int types[] = {kHammingWindow, kBlackmanHarris74Window, kBlackmanHarris92Window};
    for (int r = 0; r < 3; ++r) {
        const float* row = WindowTableRow(types[r]);
        // The tolerance is one unit of the sixth decimal plus a little for float storage. It is
        // absolute: the Hamming row peaks near 0.00037, only some 370 such units.
        for (int i = 0; i < kWindowTableLength; ++i)
            ASSERT_NEAR(row[i], expected[static_cast<size_t>(r * kWindowTableLength + i)], 1.01e-6) << r << " " << i;
    }
}

TEST(SpectralWindows, WindowTransformAtBinIsTheDftOfTheWindow)
{
    REQUIRE_NUMPY();
    // The 512-point periodic 74 dB window's transform with its linear phase taken out, over its value at 0.
    const std::vector<double> offsets = {0.0, 0.25, 0.5, 1.0, 1.5, 2.0, 2.75, 3.5, 4.0, 5.0};
    const std::vector<double> expected = testsupport::runNumpy(R"(
import sys, numpy as np
i = np.arange(512)
w = 0.47 - 0.45 * np.cos(2 * np.pi * i / 512) - 0.01 * np.cos(4 * np.pi * i / 512) - 0.01 * np.cos(6 * np.pi * i / 512)
for l in sys.stdin:
    if not l.strip(): continue
    x = float(l)
    v = np.sum(w * np.exp(-2j * np.pi * x * (i - 255.5) / 512))
    print(repr(float(v.real / np.sum(w))))
)",
                                                               testsupport::formatNumbers(offsets));
    ASSERT_EQ(expected.size(), offsets.size());
    for (size_t k = 0; k < offsets.size(); ++k) {
        EXPECT_NEAR(WindowTransformAtBin(static_cast<float>(offsets[k]), 1.0f), expected[k], 2e-3) << offsets[k];
        EXPECT_EQ(WindowTransformAtBin(static_cast<float>(-offsets[k]), 1.0f),
                  WindowTransformAtBin(static_cast<float>(offsets[k]), 1.0f));
    }
    EXPECT_FLOAT_EQ(WindowTransformAtBin(0.0f, 1.0f), 1.0f);
    // The window holds no cosine above the third harmonic, so its transform vanishes four bins
    // out.
    EXPECT_NEAR(WindowTransformAtBin(4.0f, 1.0f), 0.0f, 1e-5);
    // Zero padding widens the lobe.
    EXPECT_FLOAT_EQ(WindowTransformAtBin(2.0f, 2.0f), WindowTransformAtBin(1.0f, 1.0f));
}
