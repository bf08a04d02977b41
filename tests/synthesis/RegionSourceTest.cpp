// Moved spectral regions read with their phase steps worked out once against the same regions
// working them out bin by bin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/MaskedVectors.h"
#include "core/Phase.h"
#include "synthesis/VoiceSpectrum.h"

namespace {

// Whole spectra of levels and phases (phases of every range a source holds: wrapped, signed, and
// steps across the turn), moved by shifts across the spectrum, into both buses and the level arrays.
TEST(RegionSource, PhaseStepsGiveTheSameBinsAsStepsWorkedOutPerBin)
{
    constexpr int kBins = 300;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-90.0f, -10.0f);
    std::uniform_real_distribution<float> turn(-3.2f, 6.4f);
    std::vector<float> magnitudes(kBins), phases(kBins), steps(kBins);
    for (int j = 0; j < kBins; ++j) {
        magnitudes[j] = level(random);
        phases[j] = j % 17 == 0 ? static_cast<float>(kTwoPi) - 1e-6f : turn(random);
    }
    PhaseStepsOf(phases.data(), kBins, steps.data());
    for (const double shift : {-40.25, -3.5, 0.0, 0.125, 7.75, 61.0, 250.5}) {
        for (const double offset : {0.0, 2.5, 6.2}) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << " offset " << offset);
            std::vector<float> out[2][6];
            for (int s = 0; s < 2; ++s) {
                for (std::vector<float>& v : out[s])
                    v.assign(kBins, 0.0f);
                RegionSource region(magnitudes.data(), phases.data(), magnitudes.data(), kBins, shift, 3.0f, offset,
                                    /*splineAtZeroShift=*/true);
                if (s == 1)
                    region.UsePhaseSteps(steps.data());
                for (int lo = 0; lo < kBins; lo += 23)
                    region.AddTo(lo, std::min(lo + 19 + lo % 40, kBins), 0.7f, out[s][0].data(), out[s][1].data(),
                                 0.3f, out[s][2].data(), out[s][3].data(), out[s][4].data(), out[s][5].data());
            }
            for (int k = 0; k < 6; ++k)
                ASSERT_EQ(out[0][k], out[1][k]) << k;
            double sum = 0.0;
            for (float value : out[1][0])
                sum += std::fabs(value);
            EXPECT_GT(sum, 0.0);
        }
    }
}

// Random regions (widths of 1 to 40 bins, shifts across the spectrum and off both ends) through every
// vector form: the levels, the phases (modulo a turn) and the sums in both buses agree with the plain
// form's within a few units in the last place.
TEST(RegionSource, EveryVectorFormGivesThePlainFormsBins)
{
    constexpr int kBins = 600;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-90.0f, -10.0f);
    std::uniform_real_distribution<float> turn(-3.2f, 6.4f);
    std::uniform_real_distribution<double> shift(-30.0, 30.0);
    std::uniform_real_distribution<double> offset(-1.0, 7.0);
    std::uniform_int_distribution<int> start(0, kBins - 2);
    std::uniform_int_distribution<int> width(1, 40);
    std::vector<float> magnitudes(kBins), phases(kBins), steps(kBins);
    for (int j = 0; j < kBins; ++j) {
        magnitudes[j] = j % 29 == 0 ? -3000.0f : level(random);
        phases[j] = turn(random);
    }
    PhaseStepsOf(phases.data(), kBins, steps.data());
    struct Region {
        double shift, offset;
        int lo, hi;
        bool steps;
    };
    std::vector<Region> regions(400);
    for (Region& r : regions) {
        r.shift = shift(random);
        r.offset = offset(random);
        r.lo = start(random);
        r.hi = std::min(r.lo + width(random), kBins);
        r.steps = r.lo % 2 == 0;
    }
    auto render = [&](int form) {
        std::vector<std::vector<float>> out(6, std::vector<float>(kBins, 0.0f));
        EXPECT_EQ(LimitMaskedVectors(form), form);
        for (const Region& r : regions) {
            RegionSource source(magnitudes.data(), phases.data(), magnitudes.data(), kBins, r.shift, 3.0f, r.offset,
                                /*splineAtZeroShift=*/true);
            if (r.steps)
                source.UsePhaseSteps(steps.data());
            source.AddTo(r.lo, r.hi, 0.7f, out[0].data(), out[1].data(), 0.3f, out[2].data(), out[3].data(),
                         out[4].data(), out[5].data());
        }
        LimitMaskedVectors(2);
        return out;
    };
    const std::vector<std::vector<float>> plain = render(0);
    for (const int form : {1, 2}) {
        if (LimitMaskedVectors(form) != form)
            continue;
        SCOPED_TRACE(testing::Message() << "form " << form);
        const std::vector<std::vector<float>> out = render(form);
        for (int k = 0; k < 4; ++k) {
            float peak = 0.0f;
            for (float value : plain[k])
                peak = std::max(peak, std::fabs(value));
            EXPECT_GT(peak, 1000.0f);
            for (int j = 0; j < kBins; ++j)
                ASSERT_NEAR(out[k][j], plain[k][j], 1e-5f * peak) << k << " bin " << j;
        }
        for (int j = 0; j < kBins; ++j) {
            ASSERT_NEAR(out[4][j], plain[4][j], 1e-3f) << "level, bin " << j;
            ASSERT_NEAR(std::remainder(out[5][j] - plain[5][j], kTwoPi), 0.0, 1e-5) << "phase, bin " << j;
            ASSERT_GE(out[5][j], 0.0f);
            ASSERT_LT(out[5][j], static_cast<float>(kTwoPi));
        }
    }
}

} // namespace
