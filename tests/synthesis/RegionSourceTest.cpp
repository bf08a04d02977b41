// Moved spectral regions read with their phase steps worked out once against the same regions
// working them out bin by bin.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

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

} // namespace
