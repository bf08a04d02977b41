/*
 * Measures, frame by frame, how much the spectral phase of a contour p changes over time in five
 * overlapping modulation bands, and reports the smallest change. Compute first has BandPhaseSums
 * reduce the window around each frame to one phase sum per band, then compares those sums across
 * frames. The scratch buffers and the engine belong to the object and are overwritten for each
 * frame, so one object must not serve two threads at once.
 */
#include "app/KaraokePhaseFlatness.h"

#include <algorithm>
#include <cmath>

#include "core/Units.h"

namespace {
constexpr double kTwoPi = 2.0 * M_PI;
} // namespace

// The frames in 0.33 s, made odd so that a window has a middle frame: a period of 0.02 gives 16.5,
// cut to 16 and raised to 17.
int CKaraokePhaseFlatness::WindowFrames(double period)
{
    const int d = static_cast<int>(0.33 / period);
    return d % 2 == 0 ? d + 1 : d;
}

CKaraokePhaseFlatness::CKaraokePhaseFlatness(double period, int d)
    : period_(period), rate_(static_cast<float>(1.0 / period)), d_(d), engine_(1, 10, static_cast<float>(d), 50, 0),
      segment_(static_cast<size_t>(d)), power_(CSpectralProcessor::kFftBufferSize),
      packed_(CSpectralProcessor::kFftBufferSize), peaks_(SpectralPeak::kMaxPeaks)
{
}

std::vector<float> CKaraokePhaseFlatness::Compute(const std::vector<float>& p)
{
    const int F = static_cast<int>(p.size());
    std::vector<std::array<double, kBands>> sums(static_cast<size_t>(F));
    for (int x = 0; x < F; ++x)
        sums[x] = BandPhaseSums(p, x);
    std::vector<float> flatness(static_cast<size_t>(F), 0.0f);
    for (int x = 0; x < F; ++x) {
        const int start = std::max(0, static_cast<int>(x - 0.4 * d_));
        const int stop = std::min({F - 1, static_cast<int>(x + 0.4 * d_), start + d_ - 1});
        double smallest = 1e20;
        for (int b = 0; b < kBands; ++b) {
            double total = 0.0;
            // The difference reaches two frames to either side, hence the bounds 2 and F - 3. With
            // fewer than five frames the loop is empty and the flatness is 0.
            for (int j = std::max(start, 2); j <= std::min(stop, F - 3); ++j)
                total += std::fabs(sums[j - 2][b] + sums[j - 1][b] - sums[j + 1][b] - sums[j + 2][b]);
            smallest = std::min(smallest, total);
        }
        flatness[x] = static_cast<float>(0.1 * smallest);
    }
    return flatness;
}

std::array<double, CKaraokePhaseFlatness::kBands> CKaraokePhaseFlatness::BandPhaseSums(const std::vector<float>& p,
                                                                                       int x)
{
    const int F = static_cast<int>(p.size());
    const int h = std::max(0, static_cast<int>(x - d_ / 2.0));
    // The third bound keeps the range within segment_: for d_ = 17 and x = 100, h is 91 and x +
    // 8.5 gives 108, but h + 16 stops at 107.
    const int e = std::min({F - 1, static_cast<int>(x + d_ / 2.0), h + d_ - 1});
    std::fill(segment_.begin(), segment_.end(), 0.0f);
    for (int j = h; j <= e; ++j)
        segment_[j - h] = p[j];
    double sum = 0.0;
    int valid = 0;
    for (float value : segment_)
        if (value > kNoValue) {
            sum += value;
            ++valid;
        }
    // Frames without a value do not count towards the mean and are then set to 0, which is the
    // mean level.
    const float mean = valid > 0 ? static_cast<float>(sum / valid) : 0.0f;
    for (float& value : segment_)
        value = value > kNoValue ? value - mean : 0.0f;

    // Slow movement (peaks up to 1.5 Hz) out.
    int bins = Spectrum();
    int peakCount = 0;
    SpectralPeak* peaks = peaks_.data();
    FindSpectralPeaks(packed_.data(), power_.data(), bins, &peaks, &peakCount, rate_, /*dbInterpolation=*/1,
                      /*threshold=*/0.0f, 0.0);
    // Stops at the first peak above 1.5 Hz, so it relies on peaks in ascending order of frequency.
    for (int q = 0; q < peakCount && peaks_[q].frequency <= 1.5f; ++q) {
        const double f = peaks_[q].frequency;
        const double amplitude = 32768.0 * std::pow(10.0, peaks_[q].magnitude / 20.0);
        // Moves the phase from the middle of the window, (d_ - 1) / 2 frames in, back to its first
        // frame, where m = 0.
        const double phase = peaks_[q].phase - f * (d_ - 1) * period_ * M_PI;
        for (int m = 0; m < d_; ++m)
            segment_[m] -= static_cast<float>(amplitude * std::cos(phase + kTwoPi * f * period_ * m));
    }

    // The phase steps between neighbouring bins inside each modulation band.
    bins = Spectrum();
    const int fftSize = 2 * bins;
    constexpr double kBandEdges[kBands][2] = {{3, 8}, {4, 9}, {5, 10}, {6, 11}, {7, 12}};
    std::array<double, kBands> sums{};
    // The purely real first and last bins share the first two floats of packed_, so their phase is
    // 0 or pi by sign alone.
    auto phaseOf = [&](int k) {
        if (k == 0)
            return packed_[0] < 0.0f ? M_PI : 0.0;
        if (k == bins)
            return packed_[1] < 0.0f ? M_PI : 0.0;
        return std::atan2(static_cast<double>(packed_[2 * k + 1]), static_cast<double>(packed_[2 * k]));
    };
    for (int b = 0; b < kBands; ++b)
        for (int k = 0; k < bins; ++k) {
            const double frequency = static_cast<double>(k) * rate_ / fftSize;
            if (!(frequency > kBandEdges[b][0] && frequency < kBandEdges[b][1]))
                continue;
            // Wraps the step into -pi to pi: from 3.0 to -3.0 the raw -6.0 becomes 0.283.
            sums[b] += std::remainder(phaseOf(k + 1) - phaseOf(k), kTwoPi);
        }
    return sums;
}

int CKaraokePhaseFlatness::Spectrum()
{
    float* power = power_.data();
    float* packed = packed_.data();
    int bins = 0;
    engine_.ComputeSpectrum(segment_.data(), d_, 10, -200.0f, &power, nullptr, &bins, 2, &packed,
                            /*zeroPadding=*/1.0f, /*useTables=*/0, 0);
    return bins;
}
