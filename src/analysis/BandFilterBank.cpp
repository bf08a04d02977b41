/*
 * Turns a spectrum into one score per band and candidate harmonic spacing. Analyze converts the
 * bands from hertz to bins, takes the log of the power, subtracts an envelope drawn through the
 * band means and keeps what rises above it. ComputeCombScores then lays combs of many spacings
 * over that processed spectrum, reading it between bins through ProcessedAt. The bands' bins and
 * the processed spectrum are shared state, so the scores are meaningful once Analyze has filled
 * both.
 */
#include "analysis/BandFilterBank.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Envelope.h"

CBandFilterBank::CBandFilterBank()
{
    // 2/3-octave bands (at least 100 Hz wide) whose centres step by 1/3 octave from 50 Hz ...
    float low = 50.0f;
    // The 100 Hz minimum rules up to a low edge of about 170 Hz: from 50 Hz the band is 50 to 150
    // with its centre at 86.6, where the next begins. From the fifth band (about 214 to 340 Hz)
    // the 2/3-octave width takes over.
    for (Band& band : bands_) {
        const float third = static_cast<float>(low * std::pow(2.0, 2.0 / 3.0));
        band.low = low;
        band.high = third > low + 100.0f ? third : low + 100.0f;
        band.centre = static_cast<float>(std::sqrt(static_cast<double>(band.low) * band.high));
        low = band.centre;
    }
    // ... with the four lowest bands set by hand.
    const float fixedLow[] = {25.0f, 65.0f, 110.0f, 145.0f};
    bands_[0].high = 125.0f;
    bands_[1].high = 175.0f;
    // Bands 2 and 3 keep their computed upper edges, about 227 and 270 Hz. The centres are derived
    // again because the low edges moved; band 0 becomes 25 to 125 Hz with its centre at 55.9.
    for (int b = 0; b < 4; ++b) {
        Band& band = bands_[static_cast<size_t>(b)];
        band.low = fixedLow[b];
        band.centre = static_cast<float>(std::sqrt(static_cast<double>(band.low) * band.high));
    }
}

void CBandFilterBank::Analyze(const float* spectrum, int count, const void* /*unused*/, int isDb)
{
    if (!spectrum || count < 2)
        return;
    binCount_ = count;
    // With 1025 values up to 22050 Hz this is 0.0464 bins per hertz, so band 0 (25 to 125 Hz)
    // covers bins 1 to 6. A count below 2 returned above, leaving earlier results as they were.
    binsPerHertz_ = (count - 1) / static_cast<double>(topFrequency_);
    for (Band& band : bands_) {
        band.lowBin = static_cast<int>(band.low * binsPerHertz_ + 0.5);
        band.centreBin = static_cast<int>(band.centre * binsPerHertz_ + 0.5);
        band.highBin = static_cast<int>(band.high * binsPerHertz_ + 0.5);
        band.width = band.highBin - band.lowBin;
        band.combScores.assign(static_cast<size_t>(band.highBin), 0.0f);
    }

    // Natural-log power (0 gives minus infinity).
    std::vector<double> logPower(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        double p = spectrum[i];
        // A level of -FLT_MAX stands for no power at all; 0 dB becomes 32768 squared.
        if (isDb)
            p = spectrum[i] > -FLT_MAX ? std::pow(32768.0 * std::pow(10.0, spectrum[i] / 20.0), 2.0) : 0.0;
        logPower[static_cast<size_t>(i)] = p > 0.0 ? std::log(p) : -HUGE_VAL;
    }
    // Mean over bins first .. last - 1; an empty range takes the value of its first bin.
    auto mean = [&](int first, int last) {
        // Keeps at least one bin in the range, so the division is by 1 or more, and holds bands
        // that reach past the spectrum's end inside it.
        first = std::clamp(first, 0, count - 1);
        last = std::clamp(last, first + 1, count);
        double sum = 0.0;
        for (int i = first; i < last; ++i)
            sum += logPower[static_cast<size_t>(i)];
        return sum / (last - first);
    };

    // The band-mean envelope over 0..1 (x = frequency / top frequency); means clamp to +-20000.
    CEnvelope envelope;
    // The finite limits matter for silent bands: a mean of minus infinity would spoil the
    // interpolation between points.
    envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -20000.0f,
                       20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    envelope.AddPoint(0.0, static_cast<float>(mean(0, bands_[0].highBin)));
    float last = 0.0f;
    for (const Band& band : bands_) {
        last = static_cast<float>(mean(band.lowBin, band.highBin));
        envelope.AddPoint(band.centre / topFrequency_, last);
    }
    // Holds the top band's mean flat up to the last bin.
    envelope.AddPoint(1.0, last);

    processed_.assign(static_cast<size_t>(count), 0.0f);
    for (int i = 0; i < count; ++i) {
        const double excess = logPower[static_cast<size_t>(i)] - envelope.GetValue(i / (count - 0.1));
        processed_[static_cast<size_t>(i)] = excess > 0.0 ? static_cast<float>(excess) : 0.0f;
    }
    for (int b = 0; b < kBandCount; ++b)
        ComputeCombScores(b);
}

double CBandFilterBank::ProcessedAt(double x) const
{
    const int last = static_cast<int>(processed_.size()) - 1;
    if (last < 0)
        return 0.0;
    const double position = std::clamp(x, 0.0, static_cast<double>(last));
    // Stops one short of the end so that i + 1 exists: x = 2.25 gives 0.75 of value 2 plus 0.25 of
    // value 3, and x past the end gives the last value.
    const int i = std::min(static_cast<int>(position), std::max(last - 1, 0));
    const double t = position - i;
    const double a = processed_[static_cast<size_t>(i)];
    const double b = processed_[static_cast<size_t>(std::min(i + 1, last))];
    return a + t * (b - a);
}

void CBandFilterBank::ComputeCombScores(int index)
{
    if (index < 0 || index >= kBandCount || processed_.empty())
        return;
    Band& band = bands_[static_cast<size_t>(index)];
    const int low = band.lowBin, high = band.highBin, width = band.width;
    // Period 3 needs a high bin of at least 4, and low is a divisor in the damping.
    if (high < 4 || low < 1)
        return;
    for (int k = 3; k < high; ++k) {
        // The more periods fit in the band, the finer the period must be tuned, since an error
        // grows from tooth to tooth. Width 120 and k = 10 give x = 2, a step of 0.125 and 8 trial
        // periods; x of 5 or more gives the finest step, 0.05.
        double x = static_cast<double>(width) / k - 10.0;
        if (x < 1.0)
            x = 1.0;
        double step = 0.25 / x;
        if (step < 0.05)
            step = 0.05;
        // Damps the shortest periods in hertz and relative to the band's position.
        const double damping =
            (1.0 - std::exp(-0.05 * k * topFrequency_ / binCount_)) * (1.0 - std::exp(-20.0 * k / low));
        float& score = band.combScores[static_cast<size_t>(k)];
        for (int p = 0; k - 0.5 + p * step < k + 0.5; ++p) {
            const double period = k - 0.5 + p * step;
            const int first = static_cast<int>(low / period - 1e-8 + 1.0); // first multiple at or above low
            // One bin below that multiple, measured from low: low 20 and period 6 give first = 4
            // and u = 3. Up to three starts from there allow for a comb slightly off the exact
            // multiples.
            const int u = static_cast<int>(first * period - low - 1.0);
            const int lastStart = static_cast<int>(std::min(u + period - 1.0, u + 2.0));
            double best = 0.0;
            for (int s = u; s <= lastStart; ++s) {
                const int shift = period <= s ? static_cast<int>(s - period) : s;
                const double base = low + shift;
                const double teeth = (width - shift) / period;
                double sum = 0.0;
                // Each tooth counts by how far it stands above the gap behind it. The gap is read
                // at 1/2 and 2/3 of the period because a comb with twice or three times the true
                // spacing has real peaks there, which cancel its score.
                for (int h = 0; h < teeth; ++h)
                    sum += ProcessedAt(base + h * period) - std::max(ProcessedAt(base + (h + 0.5) * period),
                                                                     ProcessedAt(base + (h + 2.0 / 3.0) * period));
                // Softens the advantage of many teeth: 1 tooth keeps its whole sum, 3 teeth keep
                // half of theirs. As best starts at 0, a negative sum leaves no score.
                best = std::max(best, sum * damping * (0.25 + 0.75 / std::max(teeth, 1.0)));
            }
            score = std::max(score, static_cast<float>(best));
        }
    }
}
