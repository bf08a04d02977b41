/*
 * Checks the rebuilding of a frame's spectral shape from 20 cepstral coefficients against an
 * independent numpy calculation. MakeTestRegion supplies the frames; RebuildShape reads the
 * coefficients from value[91] onwards and leaves the band levels in the features and the envelope
 * in the spectral shape. A frame with nothing to rebuild, or a null one, must pass through
 * unchanged.
 */
#include "smsmodel/MelShape.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "support/Peers.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

TEST(MelShapeTest, TestRegionFramesCarryTheVoicedCepstrum)
{
    auto region = MelShape::MakeTestRegion();
    ASSERT_GT(region->GetFrameCount(), 300);
    EXPECT_GE(region->GetDuration(), 2.0);
    const CSmsFrame* f = region->GetFrame(5);
    // The mask lets other flags be set as well.
    EXPECT_EQ(f->GetFlags() & 0x2680u, 0x2680u);
    // Comparing bits demands this exact float, where EXPECT_FLOAT_EQ would allow a few units in
    // the last place.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f->GetFeatures()->value[91]), 0xC5303829u);
    EXPECT_FLOAT_EQ(f->GetFeatures()->value[94], -37.3409f);
    EXPECT_EQ(f->GetPitch(), 220.0f);
    EXPECT_EQ(f->GetLevel(), -50.0f);
    EXPECT_NEAR(f->GetTime(), 5 * 128.0 / 22050.0, 1e-12);
}

TEST(MelShapeTest, RebuiltShapeMatchesTheCosineSumsOverMelBands)
{
    REQUIRE_NUMPY();
    auto region = MelShape::MakeTestRegion();
    CSmsFrame* f = region->GetFrame(0);
    // Some energy in c7 .. c19 too, so every coefficient counts.
    for (int n = 7; n < 20; ++n)
        f->GetFeatures()->value[91 + n] = static_cast<float>(n * 3 - 20);
    MelShape::RebuildShape(f);
    const CEnvelope* shape = f->GetSpectralShape();
    // One point at 0, 40 band points and two closing points at 5500 and 11025 Hz.
    ASSERT_EQ(shape->GetPointCount(), 43);
    // Holds x and y in turn, so point i lies at 2i and 2i + 1, matching the order the script
    // prints.
    std::vector<double> mine;
    for (int i = 0; i < 43; ++i) {
        double x;
        float y;
        shape->GetPoint(i, &x, &y);
        mine.push_back(x);
        mine.push_back(y);
    }
    std::vector<double> c;
    for (int n = 0; n < 20; ++n)
        c.push_back(f->GetFeatures()->value[91 + n]);
    // Each band height is half the band level plus a constant: a level of 0 gives 10 *
    // log10(32768) - 20 * log10(32768) + 100, about 54.85. The cast to float32 and back imitates
    // bands stored as floats.
    const auto expected = testsupport::runNumpy(R"(
import sys, numpy as np
c = np.array([float(v) for v in sys.stdin.read().split()], dtype=np.float64)
j = np.arange(40)[:, None]; n = np.arange(20)[None, :]
B = (c[None, :] * np.cos(j * (n + 0.5) * np.pi / 40)).sum(axis=1) / 80
B = B.astype(np.float32).astype(np.float64)
lo = 1127.01048 * np.log(1.0571428537368774); hi = 1127.01048 * np.log(8.142857551574707)
F = 700 * (np.exp((lo + np.arange(42) * (hi - lo) / 41) / 1127.01048) - 1)
pts = [(0.0, -80.0)]
for i in range(1, 41):
    a = 32768 * 10 ** (B[i - 1] / 20)
    pts.append((F[i] / 11025, 20 * np.log10(np.sqrt(a) / 32768) + 100))
pts += [(5500 / 11025, -80.0), (1.0, -80.0)]
print(F[0], F[41])
for x, y in pts: print(x, y)
)",
                                                testsupport::formatNumbers(c));
    // Two outer band edges come first, then 43 pairs, so point i starts at 2 + 2i.
    ASSERT_EQ(expected.size(), 2 + 86u);
    EXPECT_NEAR(expected[0], 40.0, 1e-3);
    EXPECT_NEAR(expected[1], 5000.0, 1e-2);
    for (int i = 0; i < 43; ++i) {
        EXPECT_NEAR(mine[2 * i], expected[2 + 2 * i], 1e-9) << i;
        EXPECT_NEAR(mine[2 * i + 1], expected[3 + 2 * i], 2e-3) << i;
    }
    // The last band point lies at edge 40 and carries band 39.
    EXPECT_NEAR(mine[2 * 40], MelShape::BandEdges()[40] / 11025.0, 1e-12);
    // Uses the band level stored in value[50], so this also fails if the rebuild leaves the bands
    // stale after the coefficients changed.
    EXPECT_NEAR(mine[2 * 40 + 1], 10.0 * std::log10(32768.0 * std::pow(10.0, f->GetFeatures()->value[11 + 39] / 20.0)) -
                                      10.0 * std::log10(32768.0 * 32768.0) + 100.0, 1e-3);
}

TEST(MelShapeTest, FrameWithoutFeaturesOrShapeIsLeftAlone)
{
    // The flags staying 0 shows that no shape was allocated on the way.
    CSmsFrame frame;
    MelShape::RebuildShape(&frame);
    MelShape::RebuildShape(nullptr);
    EXPECT_EQ(frame.GetFlags(), 0u);
}
