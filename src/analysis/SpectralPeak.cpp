#include "analysis/SpectralPeak.h"

#include <cmath>
#include <memory>

#include "core/Phase.h"
#include "core/Units.h"

namespace {

// Phase of bin k of a packed spectrum; bin 0 reads the pair at 0, 1 as it stands.
double BinPhase(const float* packed, int k)
{
    return std::atan2(packed[2 * k + 1], packed[2 * k]);
}

} // namespace

int FindSpectralPeaks(const float* packed, const float* power, int n, SpectralPeak** peaks, int* peakCount,
                      float samplingRate, int dbInterpolation, float threshold, double timeShift)
{
    if (peakCount)
        *peakCount = 0;
    if (!power || !peaks || !peakCount || n < 3)
        return 0;

    std::unique_ptr<SpectralPeak[]> allocated;
    SpectralPeak* list = *peaks;
    int found = 0;
    SpectralPeak* open = nullptr; // the last peak while its lobe is not closed
    auto closeLobe = [&](int width) {
        if (open) {
            open->lobeWidth = width;
            open = nullptr;
        }
    };
    const float floor = threshold * threshold;
    int d = 0;
    int j = 1;
    while (j < n - 1 && found < SpectralPeak::kMaxPeaks) {
        const float previous = power[j - 1], p = power[j], next = power[j + 1];
        if (p == previous && next == p) {
            closeLobe(d);
            d = 1;
            ++j;
            continue;
        }
        if (p <= previous && p <= next) {
            closeLobe(d);
            d = 0;
        }
        if (p >= previous && p >= next && p > floor) {
            if (open) {
                // No valley since the last peak: split the bins halfway between the two.
                const int b = static_cast<int>(2.0 * n * open->frequency / samplingRate);
                const int g = static_cast<int>((j - b) * 0.5);
                closeLobe(d - g);
                d = g;
            }
            float left = std::sqrt(previous), centre = std::sqrt(p), right = std::sqrt(next);
            if (dbInterpolation) {
                left = AmplitudeToDb(left);
                centre = AmplitudeToDb(centre);
                right = AmplitudeToDb(right);
            }
            const float denominator = left - 2.0f * centre + right;
            const float delta = denominator != 0.0f ? 0.5f * (left - right) / denominator : 0.0f;
            float magnitude = centre - (left - right) * delta / 4.0f;
            if (!dbInterpolation)
                magnitude = AmplitudeToDb(magnitude);
            const float frequency = static_cast<float>((j + delta) * samplingRate * 0.5 / n);

            double phase = 0.0;
            if (packed) {
                double phi1 = BinPhase(packed, delta >= 0.0f ? j : j - 1);
                double phi2 = BinPhase(packed, delta >= 0.0f ? j + 1 : j);
                if (std::fabs(phi2 - phi1) > kPi) {
                    if (phi2 > 0.0)
                        phi1 += kTwoPi;
                    else
                        phi2 += kTwoPi;
                }
                phase = phi1 + (delta >= 0.0f ? delta : delta + 1.0f) * (phi2 - phi1);
            }
            if (timeShift != 0.0) {
                phase -= kTwoPi * frequency * timeShift;
                phase -= std::trunc(phase / kTwoPi) * kTwoPi;
            }
            if (phase > kPi)
                phase -= kTwoPi;

            if (!list) {
                allocated = std::make_unique<SpectralPeak[]>(SpectralPeak::kMaxPeaks);
                list = allocated.get();
            }
            SpectralPeak& peak = list[found++];
            peak = SpectralPeak{frequency, magnitude, static_cast<float>(phase), -1, j};
            open = &peak;
            // The next bin cannot be a peak of its own.
            ++j;
            ++d;
        }
        ++d;
        ++j;
    }

    *peakCount = found;
    if (found > 0 && allocated)
        *peaks = allocated.release();
    return 0;
}
