/*
 * Checks how FindSpectralPeaks turns a power spectrum into peaks, each with a bin, an interpolated
 * frequency, level and phase, and a lobe width. Pick runs the finder on a hand-made spectrum with
 * a preset list and returns the filled part, while PackedWithPhase supplies phases. The expected
 * values come from a parabola through the square roots of the powers at a peak and its two
 * neighbours, whose vertex lies delta bins from the peak. The long-list and random tests work that
 * rule out again in plain loops, so the finder and these loops must change together. One test
 * starts from samples and takes its spectrum from CSpectralProcessor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "analysis/SpectralPeak.h"
#include "analysis/SpectralProcessor.h"
#include "core/Units.h"

namespace {

constexpr float kRate = 44100.0f;

struct Found {
    std::vector<SpectralPeak> peaks;
};

// Calls the finder once and copies out the first count peaks. A null packed pointer means no
// phases are available, and the peaks then report phase 0.
Found Pick(const std::vector<float>& power, const std::vector<float>* packed = nullptr, float threshold = 0.0f,
           int db = 0, double timeShift = 0.0)
{
    // The list has the full kMaxPeaks entries because the finder writes into a list it is given;
    // the later check on p proves that it did not swap in another one.
    std::vector<SpectralPeak> list(SpectralPeak::kMaxPeaks);
    SpectralPeak* p = list.data();
    int count = -1;
    // A spectrum of n bins has n + 1 power values, so the 17-value spectra below mean n = 16 and a
    // bin spacing of kRate / 32, about 1378 Hz.
    const int n = static_cast<int>(power.size()) - 1;
    EXPECT_EQ(FindSpectralPeaks(packed ? packed->data() : nullptr, power.data(), n, &p, &count, kRate, db, threshold,
                                timeShift),
              0);
    EXPECT_EQ(p, list.data());
    Found f;
    f.peaks.assign(list.begin(), list.begin() + count);
    return f;
}

// A packed spectrum of n bins whose every bin has phase phi.
std::vector<float> PackedWithPhase(int n, double phi)
{
    std::vector<float> packed(static_cast<size_t>(2 * n));
    // The first two slots stay zero: they hold the real values of bins 0 and n, which have no
    // imaginary part, so the pairs start at bin 1.
    for (int k = 1; k < n; ++k) {
        packed[static_cast<size_t>(2 * k)] = static_cast<float>(std::cos(phi));
        packed[static_cast<size_t>(2 * k + 1)] = static_cast<float>(std::sin(phi));
    }
    return packed;
}

} // namespace

TEST(SpectralPeak, SingleBinWithEqualNeighbours)
{
    std::vector<float> power(17, 1.0f);
    power[5] = 4.0f;
    // Equal neighbours put the vertex on the bin itself (delta = 0), so the frequency is exactly
    // that of bin 5 and the level is that of amplitude sqrt(4) = 2. Both values of db must give
    // the same result.
    power[4] = power[6] = 2.0f;
    for (int db : {0, 1}) {
        const Found f = Pick(power, nullptr, 0.0f, db);
        ASSERT_EQ(f.peaks.size(), 1u);
        EXPECT_EQ(f.peaks[0].bin, 5);
        EXPECT_FLOAT_EQ(f.peaks[0].frequency, 5 * kRate / 32);
        EXPECT_FLOAT_EQ(f.peaks[0].magnitude, AmplitudeToDb(2.0f));
        EXPECT_EQ(f.peaks[0].phase, 0.0f);
    }
}

TEST(SpectralPeak, PlateauGivesOnePeakHalfwayBetweenItsBins)
{
    std::vector<float> power(17, 1.0f);
    // Bins 7 and 8 both pass the test of not being below a neighbour, but 8 directly follows a
    // peak and is dropped. From bin 7 the amplitudes are 1, 3, 3, so delta = 0.5 * (1 - 3) / (1 -
    // 6 + 3) = 0.5, which gives position 7.5.
    power[7] = power[8] = 9.0f;
    const Found f = Pick(power);
    ASSERT_EQ(f.peaks.size(), 1u);
    EXPECT_EQ(f.peaks[0].bin, 7);
    EXPECT_FLOAT_EQ(f.peaks[0].frequency, 7.5f * kRate / 32);
}

TEST(SpectralPeak, PowerEqualToTheSquaredThresholdIsNoPeak)
{
    std::vector<float> power(17, 1.0f);
    // The threshold is an amplitude and is squared before it meets the powers: 10 becomes 100. The
    // comparison is strict, so 100 fails and 100.5 passes.
    power[5] = 100.0f;
    power[10] = 100.5f;
    const Found f = Pick(power, nullptr, 10.0f);
    ASSERT_EQ(f.peaks.size(), 1u);
    EXPECT_EQ(f.peaks[0].bin, 10);
}

TEST(SpectralPeak, LobeWidthsAreSplitBetweenPeaksWithoutAValley)
{
    // Bins 3 and 6 are valleys, but each is skipped as the bin after a peak.
    const std::vector<float> power = {0.5f, 1, 2, 1, 3, 10, 8, 9, 4, 2, 3, 1, 1, 1, 1, 1, 1};
    // Each lobe starts where the one before it ended, so the widths chain: the first runs from bin
    // 1 to 4, the second from 4 to 6, the third from 6 to 9 and the last from 9 to 12. An error in
    // one edge therefore changes two widths.
    const Found f = Pick(power);
    ASSERT_EQ(f.peaks.size(), 4u);
    EXPECT_EQ(f.peaks[0].bin, 2);
    EXPECT_EQ(f.peaks[0].lobeWidth, 3); // closed at bin 5: split at (5 - 2) / 2 bins before it
    EXPECT_EQ(f.peaks[1].bin, 5);
    EXPECT_EQ(f.peaks[1].lobeWidth, 2); // its position 5.31 truncates to 5: split one bin before 7
    EXPECT_EQ(f.peaks[2].bin, 7);
    EXPECT_EQ(f.peaks[2].lobeWidth, 3); // closed at the valley at bin 9
    EXPECT_EQ(f.peaks[3].bin, 10);
    EXPECT_EQ(f.peaks[3].lobeWidth, 3); // closed by the flat stretch at bin 12
}

TEST(SpectralPeak, PhaseMovedBackByTheTimeShift)
{
    std::vector<float> power(17, 1.0f);
    power[5] = 4.0f;
    power[4] = power[6] = 2.0f;
    // Every bin has the same phase, so interpolation gives 1.0 wherever the vertex lies and the
    // checks below see the time shift alone.
    const std::vector<float> packed = PackedWithPhase(16, 1.0);
    const Found plain = Pick(power, &packed);
    ASSERT_EQ(plain.peaks.size(), 1u);
    EXPECT_NEAR(plain.peaks[0].phase, 1.0, 1e-6);
    // A shift of one period of the peak takes a full 2 pi off the phase. The result, about -5.28,
    // is expected as it is, without being wrapped back into (-pi, pi].
    const Found shifted = Pick(power, &packed, 0.0f, 0, 1.0 / plain.peaks[0].frequency);
    EXPECT_NEAR(shifted.peaks[0].phase, 1.0 - 2 * M_PI, 1e-5);
    // Half a period brings the phase into (-pi, pi].
    const Found half = Pick(power, &packed, 0.0f, 0, 0.5 / plain.peaks[0].frequency);
    EXPECT_NEAR(half.peaks[0].phase, 1.0 - M_PI, 1e-5);
}

TEST(SpectralPeak, PhasesInterpolateTheShortWayRound)
{
    std::vector<float> power(17, 1.0f);
    power[4] = 2.0f;
    power[5] = 16.0f;
    power[6] = 8.0f;
    std::vector<float> packed = PackedWithPhase(16, 0.0);
    // Bin k keeps its real part at 2k and its imaginary part at 2k + 1, so slots 10 to 13 give bin
    // 5 the phase 3 and bin 6 the phase -3.
    packed[10] = static_cast<float>(std::cos(3.0));
    packed[11] = static_cast<float>(std::sin(3.0));
    packed[12] = static_cast<float>(std::cos(-3.0));
    packed[13] = static_cast<float>(std::sin(-3.0));
    const Found f = Pick(power, &packed);
    ASSERT_EQ(f.peaks.size(), 1u);
    const double l = std::sqrt(2.0), c = 4.0, r = std::sqrt(8.0);
    // The amplitudes 1.41, 4 and 2.83 give delta of about 0.188, towards bin 6. The short way from
    // 3 to -3 is up by 0.283 through pi, giving about 3.053; the long way would give about 1.87.
    const double delta = 0.5 * (l - r) / (l - 2 * c + r);
    ASSERT_GT(delta, 0.0);
    double expected = 3.0 + delta * (2 * M_PI - 6.0); // from 3 towards -3 + 2 pi
    if (expected > M_PI)
        expected -= 2 * M_PI;
    EXPECT_NEAR(f.peaks[0].phase, expected, 1e-5);
}

// Many peaks in one call, in both directions of the offset and with the wrap both ways, each as the
// single-peak rule gives it.
TEST(SpectralPeak, EveryPeakOfALongListInterpolatesItsOwnPhases)
{
    struct Case {
        double before, at, after; // bin phases around the peak
        bool leaning;             // the louder neighbour is the one after
    };
    const std::vector<Case> cases = {
        {0.1, 0.2, 0.4, true},  {0.1, 0.2, 0.4, false}, {3.0, 3.0, -3.0, true},  {-3.0, -3.0, 3.0, true},
        {3.0, -3.0, 0.0, false}, {-3.0, 3.0, 0.0, false}, {-1.0, 2.5, -2.9, true}, {2.9, -2.9, 1.0, false},
        {0.0, -0.5, 1.5, true},  {1.0, 3.1, -3.1, true},  {-3.1, 3.1, 0.2, false}, {0.3, -0.3, 0.0, true},
        {2.0, 1.0, 0.5, false},
    };
    // Each case has its own 8 bins with the peak at offset 4, and 8 more bins follow, so 13 cases
    // make n = 112. The spacing keeps the neighbours of one peak clear of the next.
    const int n = 8 * static_cast<int>(cases.size()) + 8;
    std::vector<float> power(static_cast<size_t>(n) + 1, 1.0f);
    std::vector<float> packed(static_cast<size_t>(2 * n), 0.0f);
    auto setPhase = [&](int bin, double phi) {
        packed[static_cast<size_t>(2 * bin)] = static_cast<float>(std::cos(phi));
        packed[static_cast<size_t>(2 * bin + 1)] = static_cast<float>(std::sin(phi));
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const int j = 8 * static_cast<int>(i) + 4;
        power[static_cast<size_t>(j)] = 16.0f;
        // The powers 2 and 8 around 16 put delta at about +0.188 when the louder neighbour comes
        // after the peak, and at about -0.188 when it comes before.
        power[static_cast<size_t>(j - 1)] = cases[i].leaning ? 2.0f : 8.0f;
        power[static_cast<size_t>(j + 1)] = cases[i].leaning ? 8.0f : 2.0f;
        setPhase(j - 1, cases[i].before);
        setPhase(j, cases[i].at);
        setPhase(j + 1, cases[i].after);
    }
    const Found f = Pick(power, &packed);
    ASSERT_EQ(f.peaks.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const double l = std::sqrt(c.leaning ? 2.0 : 8.0), m = 4.0, r = std::sqrt(c.leaning ? 8.0 : 2.0);
        const double delta = 0.5 * (l - r) / (l - 2 * m + r);
        // A negative delta interpolates from the bin before up to the peak, so its weight becomes
        // delta + 1, here about 0.812.
        double phi1 = delta >= 0.0 ? c.at : c.before;
        double phi2 = delta >= 0.0 ? c.after : c.at;
        // Phases more than pi apart have opposite signs, and the negative one is raised by 2 pi.
        // With -3 before and 3 at the peak, phi1 becomes 3.283 and the result is 3.283 - 0.812 *
        // 0.283, about 3.053.
        if (std::fabs(phi2 - phi1) > M_PI)
            (phi2 > 0.0 ? phi1 : phi2) += 2 * M_PI;
        double expected = phi1 + (delta >= 0.0 ? delta : delta + 1.0) * (phi2 - phi1);
        if (expected > M_PI)
            expected -= 2 * M_PI;
        EXPECT_NEAR(f.peaks[i].phase, expected, 1e-5) << "case " << i;
    }
}

TEST(SpectralPeak, EveryPeakOfALongListInterpolatesItsOwnFrequencyAndLevel)
{
    // Neighbour powers around a centre power of 16, one peak per 8 bins; more peaks than one vector
    // holds and a tail, in spectra of a power-of-two bin count and of another.
    const std::vector<std::pair<float, float>> neighbours = {
        {2.0f, 8.0f}, {8.0f, 2.0f}, {4.0f, 4.0f}, {1.0f, 15.0f}, {15.0f, 1.0f}, {0.5f, 3.0f},  {9.0f, 0.25f},
        {15.5f, 0.0f}, {0.0f, 15.9f}, {3.0f, 3.5f}, {12.0f, 11.0f}, {0.01f, 0.02f}, {6.0f, 7.0f},
    };
    for (const int n : {128, 8 * static_cast<int>(neighbours.size()) + 8}) {
        // The background is zero, so the bins between peaks are flat and not above the zero
        // threshold, and a neighbour of power 0 can be tested too.
        std::vector<float> power(static_cast<size_t>(n) + 1, 0.0f);
        for (size_t i = 0; i < neighbours.size(); ++i) {
            const size_t j = 8 * i + 4;
            power[j - 1] = neighbours[i].first;
            power[j] = 16.0f;
            power[j + 1] = neighbours[i].second;
        }
        const Found f = Pick(power);
        ASSERT_EQ(f.peaks.size(), neighbours.size()) << "n " << n;
        for (size_t i = 0; i < neighbours.size(); ++i) {
            const double l = std::sqrt(neighbours[i].first), m = 4.0, r = std::sqrt(neighbours[i].second);
            const double delta = 0.5 * (l - r) / (l - 2 * m + r);
            const int j = 8 * static_cast<int>(i) + 4;
            EXPECT_EQ(f.peaks[i].bin, j);
            const double frequency = (j + delta) * kRate / (2.0 * n);
            EXPECT_NEAR(f.peaks[i].frequency, frequency, 1e-6 * frequency) << "n " << n << " peak " << i;
            // The level is the height of the parabola at its vertex. For neighbour powers 2 and 8
            // it is 4 + 1.414 * 0.188 / 4, about 4.067, a little above the amplitude 4 of the bin.
            EXPECT_NEAR(f.peaks[i].magnitude, AmplitudeToDb(static_cast<float>(m - (l - r) * delta / 4.0)), 1e-4)
                << "n " << n << " peak " << i;
        }
    }
}

TEST(SpectralPeak, EmptyResultLeavesANullListNull)
{
    const std::vector<float> flat(65, 1.0f);
    SpectralPeak* peaks = nullptr;
    int count = -1;
    FindSpectralPeaks(nullptr, flat.data(), 64, &peaks, &count, kRate, 0, 0.0f, 0.0);
    EXPECT_EQ(peaks, nullptr);
    EXPECT_EQ(count, 0);
    // Fewer than three bins give no peaks.
    const std::vector<float> tiny = {1.0f, 5.0f, 1.0f};
    // With n = 2 the candidate bins 1 to n - 2 are an empty range, so even the clear maximum at
    // bin 1 is not reported.
    FindSpectralPeaks(nullptr, tiny.data(), 2, &peaks, &count, kRate, 0, 0.0f, 0.0);
    EXPECT_EQ(count, 0);
}

TEST(SpectralPeak, ANullListIsAllocatedWhenPeaksAreFound)
{
    std::vector<float> power(17, 1.0f);
    power[9] = 5.0f;
    SpectralPeak* peaks = nullptr;
    int count = 0;
    FindSpectralPeaks(nullptr, power.data(), 16, &peaks, &count, kRate, 1, 0.0f, 0.0);
    ASSERT_NE(peaks, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(peaks[0].bin, 9);
    // The finder allocated this array and the caller owns it, so it must be released with the
    // array form of delete.
    delete[] peaks;
}

TEST(SpectralPeak, StopsAtTheListSize)
{
    // Every odd bin is a peak, and bins 1 to 3997 hold 1999 of them, so kMaxPeaks must be smaller
    // for the limit to be reached. Peak i lies at bin 2i + 1, which puts the last one kept at 2 *
    // kMaxPeaks - 1.
    std::vector<float> power(4001);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = k % 2 ? 2.0f : 1.0f;
    const Found f = Pick(power);
    EXPECT_EQ(f.peaks.size(), static_cast<size_t>(SpectralPeak::kMaxPeaks));
    EXPECT_EQ(f.peaks.back().bin, 2 * SpectralPeak::kMaxPeaks - 1);
}

TEST(SpectralPeak, SinusoidsOfAnalysedSpectrumAreFoundWithTheirFrequencyLevelAndPhase)
{
    struct Partial {
        double frequency, db, phase;
    };
    const Partial partials[] = {{220.5, -6.0, 0.4}, {1234.0, -20.0, -2.0}, {5000.3, -35.0, 2.9}};
    // Sample 512 is the middle of the 1025 and serves as time zero: the spectrum measures phase
    // from the centre of the window, so each partial must be given its phase there.
    const int count = 1025, c = 512;
    std::vector<float> x(count, 0.0f);
    for (const Partial& p : partials)
        for (int i = 0; i < count; ++i)
            x[static_cast<size_t>(i)] += static_cast<float>(
                DbToAmplitude(static_cast<float>(p.db)) * std::cos(2 * M_PI * p.frequency * (i - c) / kRate + p.phase));
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    float* power = nullptr;
    float* packed = nullptr;
    int bins = 0;
    ASSERT_EQ(engine.ComputeSpectrum(x.data(), count, kBlackmanHarris92Window, -200.0f, &power, nullptr, &bins, 2,
                                     &packed, 4.0f, 0, 0),
              0);
    SpectralPeak* peaks = nullptr;
    int found = 0;
    // The floor of -80 dB is well below the faintest partial at -35 dB, yet above the side lobes
    // of the window, which would otherwise add peaks to the count.
    FindSpectralPeaks(packed, power, bins, &peaks, &found, kRate, 1, DbToAmplitude(-80.0f), 0.0);
    // Ownership is taken at once, so the list is released even when the assertion on the count
    // leaves the test early.
    std::unique_ptr<SpectralPeak[]> owned(peaks);
    delete[] power;
    delete[] packed;
    ASSERT_EQ(found, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(peaks[i].frequency, partials[i].frequency, 0.5) << i;
        EXPECT_NEAR(peaks[i].magnitude, partials[i].db, 0.05) << i;
        EXPECT_NEAR(peaks[i].phase, partials[i].phase, 0.02) << i;
        EXPECT_GT(peaks[i].lobeWidth, 0) << i;
    }
}

TEST(SpectralPeak, PeaksOfRandomSpectraWithFlatStretchesAreTheBinsNotBelowEitherNeighbour)
{
    // Random levels from a few values (so that equal neighbours and flat stretches are common), of
    // sizes around the widths the bins are looked at in. A peak is a bin of 1..n-2 not below either
    // neighbour, above the floor, not equal to both, and not the bin right after a peak.
    std::mt19937 random(5);
    // The generator's sequence is fixed by the standard, but the way a distribution maps it to
    // levels is not, so the spectra may differ between standard libraries. The expectations are
    // computed from the data and hold for any outcome.
    std::uniform_int_distribution<int> level(0, 5);
    for (int size : {4, 10, 17, 18, 19, 33, 34, 100, 1025}) {
        std::vector<float> power(static_cast<size_t>(size));
        for (float& p : power)
            p = static_cast<float>(level(random));
        const int n = size - 1;
        std::vector<int> expected;
        for (int j = 1; j < n - 1; ++j) {
            const float previous = power[static_cast<size_t>(j - 1)], p = power[static_cast<size_t>(j)],
                        next = power[static_cast<size_t>(j + 1)];
            const bool flat = p == previous && p == next;
            // Looking at expected.back() makes the skip depend on accepted peaks: on a two-bin
            // plateau the first bin is taken and the second is refused.
            if (p >= previous && p >= next && p > 1.0f && !flat && (expected.empty() || expected.back() != j - 1))
                expected.push_back(j);
        }
        // A lobe ends at the first valley or flat bin after its peak (not the bin right after it), else
        // halfway to the next peak (from this one's frequency), else stays open; it starts where the
        // lobe before it ended, or at the last such bin before it, or at bin 1.
        auto closes = [&](int j) {
            const float p = power[static_cast<size_t>(j)];
            return p <= power[static_cast<size_t>(j - 1)] && p <= power[static_cast<size_t>(j + 1)];
        };
        for (const int db : {1, 0}) {
            const Found f = Pick(power, nullptr, /*threshold=*/1.0f, db);
            std::vector<int> bins;
            for (const SpectralPeak& peak : f.peaks)
                bins.push_back(peak.bin);
            ASSERT_EQ(bins, expected) << size;
            // The first lobe starts at the last closing bin before the first peak, or at bin 1 if
            // there is none.
            int left = 1;
            for (int j = 1; j < (bins.empty() ? 1 : bins[0]); ++j)
                left = closes(j) ? j : left;
            for (size_t k = 0; k < bins.size(); ++k) {
                const int next = k + 1 < bins.size() ? bins[k + 1] : n - 1;
                int right = -1;
                // The search starts two bins after the peak because the bin right after a peak is
                // never examined, even when it is a valley.
                for (int j = bins[k] + 2; j < next && right < 0; ++j)
                    right = closes(j) ? j : -1;
                bool split = false;
                if (right < 0 && k + 1 < bins.size()) {
                    // The split uses the interpolated position, truncated to a bin, and truncates
                    // the half distance again. A peak at 5.31 with the next at 7 gives b = 5 and
                    // right = 7 - 1 = 6.
                    const int b = static_cast<int>(2.0 * n * f.peaks[k].frequency / kRate);
                    right = next - static_cast<int>((next - b) * 0.5);
                    split = true;
                }
                // A lobe width of -1 marks a lobe left open, which happens only to the last peak,
                // when no closing bin follows it.
                EXPECT_EQ(f.peaks[k].lobeWidth, right < 0 ? -1 : right - left) << size << " db " << db << " peak " << k;
                if (!split) {
                    left = right < 0 ? left : right;
                    // Closing bins between the end of this lobe and the next peak move the start
                    // of the next lobe forward. After a split there are none, so the split point
                    // itself is the start.
                    for (int j = std::max(left, bins[k] + 2); j < next; ++j)
                        left = closes(j) ? j : left;
                } else {
                    left = right;
                }
            }
        }
    }
}
