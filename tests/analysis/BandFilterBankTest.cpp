/*
 * Runs filter banks over synthetic spectra and checks the band edges, the bins they map to, the
 * comb scores and the processed spectrum. A new bank already knows its band frequencies, while
 * bins, scores and processed spectrum come from Analyze, so the tests call it before reading them.
 * The last argument of Analyze is 0 for power values and 1 for dB levels. Expected values come
 * from literal tables, from properties such as a best score at the true period, or from numpy
 * working on the same input.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "analysis/BandFilterBank.h"
#include "support/Peers.h"

TEST(BandFilterBank, BandTable)
{
    // Low edge, centre and high edge in Hz. Each centre is the geometric mean of its edges, as in
    // sqrt(25 x 125) = 55.902. From band 4 on, a band's low edge is the centre of the band before
    // it, so neighbours overlap by half.
    const float table[CBandFilterBank::kBandCount][3] = {
        {25.000f, 55.902f, 125.000f},      {65.000f, 106.654f, 175.000f},     {110.000f, 158.062f, 227.123f},
        {145.000f, 197.834f, 269.919f},    {214.160f, 269.825f, 339.958f},    {269.825f, 339.958f, 428.320f},
        {339.958f, 428.320f, 539.649f},    {428.320f, 539.649f, 679.915f},    {539.649f, 679.915f, 856.640f},
        {679.915f, 856.640f, 1079.298f},   {856.640f, 1079.298f, 1359.831f},  {1079.298f, 1359.831f, 1713.280f},
        {1359.831f, 1713.280f, 2158.597f}, {1713.280f, 2158.597f, 2719.662f}, {2158.597f, 2719.662f, 3426.559f},
        {2719.662f, 3426.559f, 4317.194f}, {3426.559f, 4317.194f, 5439.324f}, {4317.194f, 5439.323f, 6853.118f},
        {5439.323f, 6853.118f, 8634.388f}};
    CBandFilterBank bank;
    ASSERT_EQ(bank.GetBandCount(), 19);
    for (int b = 0; b < CBandFilterBank::kBandCount; ++b) {
        // The table is rounded to three decimals, which alone can put a value 5e-4 off; the
        // tolerance is just above that.
        EXPECT_NEAR(bank.GetBand(b).low, table[b][0], 6e-4) << b;
        EXPECT_NEAR(bank.GetBand(b).centre, table[b][1], 6e-4) << b;
        EXPECT_NEAR(bank.GetBand(b).high, table[b][2], 6e-4) << b;
        EXPECT_TRUE(bank.GetBand(b).combScores.empty());
    }
    EXPECT_TRUE(bank.GetProcessedSpectrum().empty());
}

TEST(BandFilterBank, BinsOfA1025PointSpectrum)
{
    CBandFilterBank bank;
    const std::vector<float> flat(1025, 1.0f);
    bank.Analyze(flat.data(), 1025, nullptr, 0);
    struct Bins {
        int band, low, centre, high;
    };
    // The bins fit the band frequencies divided by 22050 / 1024 = 21.53 Hz and rounded to the
    // nearest: for band 0, 1.16 gives 1, 2.60 gives 3 and 5.81 gives 6.
    for (const Bins& b : {Bins{0, 1, 3, 6}, Bins{1, 3, 5, 8}, Bins{18, 253, 318, 401}}) {
        EXPECT_EQ(bank.GetBand(b.band).lowBin, b.low) << b.band;
        EXPECT_EQ(bank.GetBand(b.band).centreBin, b.centre) << b.band;
        EXPECT_EQ(bank.GetBand(b.band).highBin, b.high) << b.band;
        EXPECT_EQ(bank.GetBand(b.band).width, b.high - b.low);
        // Scores are indexed by comb period in bins, so they run from 0 to highBin - 1.
        EXPECT_EQ(bank.GetBand(b.band).combScores.size(), static_cast<size_t>(b.high));
    }
    for (int b = 0; b < CBandFilterBank::kBandCount; ++b)
        EXPECT_GE(bank.GetBand(b).lowBin, 1) << b;
    // A flat spectrum rises nowhere above its envelope.
    for (float v : bank.GetProcessedSpectrum())
        ASSERT_EQ(v, 0.0f);
}

TEST(BandFilterBank, NarrowBandsOfAShortSpectrumAreNotScored)
{
    CBandFilterBank bank;
    std::vector<float> spectrum(257);
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = i % 3 == 0 ? 100.0f : 1.0f;
    bank.Analyze(spectrum.data(), 257, nullptr, 0);
    // With 257 points a bin is 86.13 Hz wide, so band 3 ends at 269.9 / 86.13 = 3.13, bin 3, and
    // leaves no room for a period of 3.
    for (int b = 0; b < 4; ++b) {
        ASSERT_LT(bank.GetBand(b).highBin, 4) << b;
        for (float v : bank.GetBand(b).combScores)
            EXPECT_EQ(v, 0.0f) << b;
    }
    // The first band wide enough: 214.16 / 86.13 = 2.49 gives bin 2 and 339.96 / 86.13 = 3.95
    // gives bin 4, so period 3 is its last score.
    const CBandFilterBank::Band& band4 = bank.GetBand(4);
    EXPECT_EQ(band4.lowBin, 2);
    EXPECT_EQ(band4.highBin, 4);
    EXPECT_EQ(band4.combScores.size(), 4u);
    EXPECT_GT(band4.combScores[3], 0.0f); // a comb of period 3 fits this spectrum
}

TEST(BandFilterBank, HarmonicCombScoresBestAtItsPeriodAndRepeats)
{
    CBandFilterBank bank;
    const int count = 1025, period = 20;
    std::vector<float> spectrum(count);
    for (int i = 0; i < count; ++i) {
        // The signed distance to the nearest multiple of 20, which puts a narrow bump at bins 0,
        // 20, 40 and so on.
        const double d = std::remainder(i, static_cast<double>(period));
        spectrum[static_cast<size_t>(i)] = static_cast<float>(1.0 + 1e4 * std::exp(-d * d / 2.0));
    }
    bank.Analyze(spectrum.data(), count, nullptr, 0);
    // A copy, because the second Analyze runs on the same bank and the two results are compared.
    const std::vector<float> first = bank.GetBand(18).combScores;
    // 13 and 27 lie 7 bins to either side of the true period. After bin 0 their combs first meet
    // the centre of a bump at bins 260 and 540.
    EXPECT_GT(first[period], first[13]);
    EXPECT_GT(first[period], first[27]);
    EXPECT_GT(first[period], 0.0f);
    // Scores start from 0 on every analysis: a second run gives the same values.
    bank.Analyze(spectrum.data(), count, nullptr, 0);
    EXPECT_EQ(bank.GetBand(18).combScores, first);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(first[static_cast<size_t>(k)], 0.0f);
}

TEST(BandFilterBank, DbLevelsOfMinusTheLargestFloatArePowerZero)
{
    CBandFilterBank bank;
    std::vector<float> levels(1025, -20.0f);
    levels[500] = -FLT_MAX;
    levels[600] = 0.0f;
    bank.Analyze(levels.data(), 1025, nullptr, 1);
    EXPECT_EQ(bank.GetProcessedSpectrum()[500], 0.0f);
    EXPECT_GT(bank.GetProcessedSpectrum()[600], 0.0f);
    // The same spectrum as power values gives the same result.
    std::vector<float> power(1025);
    // The dB levels are relative to 32768: -20 becomes (32768 x 0.1)^2, about 1.07e7, and 0
    // becomes 2^30. The lowest float is mapped to 0 by hand.
    for (size_t i = 0; i < power.size(); ++i)
        power[i] =
            levels[i] > -FLT_MAX ? static_cast<float>(std::pow(32768.0 * std::pow(10.0, levels[i] / 20.0), 2.0)) : 0.0f;
    CBandFilterBank fromPower;
    fromPower.Analyze(power.data(), 1025, nullptr, 0);
    for (size_t i = 0; i < power.size(); ++i)
        ASSERT_NEAR(fromPower.GetProcessedSpectrum()[i], bank.GetProcessedSpectrum()[i], 1e-4) << i;
}

TEST(BandFilterBank, ProcessedSpectrumIsTheExcessOverTheBandMeanEnvelopeAsNumpyFindsIt)
{
    REQUIRE_NUMPY();
    const int count = 513;
    std::vector<float> power(count);
    unsigned x = 17;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps, so this gives the same sequence on every run; its upper bits
        // scale the decaying spectrum by 1 to 50.
        x = x * 1103515245u + 12345u;
        power[static_cast<size_t>(i)] = static_cast<float>(1e6 * std::exp(-i / 80.0) * (1 + (x >> 16) % 50));
    }
    CBandFilterBank bank;
    bank.Analyze(power.data(), count, nullptr, 0);
    std::vector<double> input;
    for (int b = 0; b < CBandFilterBank::kBandCount; ++b) {
        const CBandFilterBank::Band& band = bank.GetBand(b);
        // The script takes the first 57 numbers as 19 rows of low bin, high bin and centre, so
        // this order and the powers after them must match it.
        input.insert(input.end(), {static_cast<double>(band.lowBin), static_cast<double>(band.highBin), band.centre});
    }
    input.insert(input.end(), power.begin(), power.end());
    // The envelope joins the mean log powers of the bands at their centres by straight lines. Its
    // left end is the mean from bin 0 to the end of band 0, its right end the last band's mean.
    const std::vector<double> expected = testsupport::runNumpy(R"(
import sys, numpy as np
v = np.array([float(l) for l in sys.stdin if l.strip()])
bands = v[:57].reshape(19, 3); lp = np.log(v[57:]); n = len(lp)
xs = [0.0] + [c / 22050.0 for c in bands[:, 2]] + [1.0]
means = [lp[int(lo):int(hi)].mean() for lo, hi, c in bands]
ys = np.clip([lp[0:int(bands[0, 1])].mean()] + means + [means[-1]], -20000, 20000)
e = np.interp(np.arange(n) / (n - 0.1), xs, ys)
print('\n'.join(repr(float(t)) for t in np.maximum(lp - e, 0)))
)",
                                                               testsupport::formatNumbers(input));
    ASSERT_EQ(expected.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_NEAR(bank.GetProcessedSpectrum()[static_cast<size_t>(i)], expected[static_cast<size_t>(i)], 1e-4) << i;
}
