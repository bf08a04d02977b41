#include "synthesis/VoiceSpectrum.h"

#include <vector>

EnvelopeReader::EnvelopeReader(const CEnvelope* envelope, float fallback) : envelope_(envelope)
{
    if (!envelope) {
        kind_ = Kind::kFlat;
        value_ = fallback;
        return;
    }
    if (!envelope->IsPointList() || envelope->GetPointCount() < 1)
        return;
    const int n = envelope->GetPointCount();
    double x0 = 0.0, x1 = 0.0;
    float y0 = 0.0f, y1 = 0.0f;
    envelope->GetPoint(0, &x0, &y0);
    envelope->GetPoint(n - 1, &x1, &y1);
    if (n == 2 && envelope->GetInterpolationKind() == CEnvelope::kLinear && x0 == 0.0 && y0 == 0.0f && x1 == 1.0 &&
        y1 == 1.0f) {
        kind_ = Kind::kIdentity;
        return;
    }
    for (int i = 0; i < n; ++i)
        if (envelope->GetValueAt(i) != y0)
            return;
    kind_ = Kind::kFlat;
    value_ = y0;
}

RegionSource::RegionSource(const float* magnitudes, const float* phases, const float* splineMagnitudes, int bins,
                           double shift, float gain, double offset)
    : magnitudes_(magnitudes), phases_(phases), splineMagnitudes_(splineMagnitudes), bins_(bins), shift_(shift),
      gain_(gain), offset_(WrapPhasePositive(offset))
{
    const double base = std::floor(shift);
    base_ = static_cast<int>(std::clamp(base, -2.0 * bins, 2.0 * bins));
    fraction_ = shift - base;
    const double d = fraction_;
    const double e = 1.0 - d;
    weights_[0] = e * e * e / 6.0;
    weights_[1] = 2.0 / 3.0 - d * d + d * d * d / 2.0;
    weights_[2] = 2.0 / 3.0 - e * e + e * e * e / 2.0;
    weights_[3] = d * d * d / 6.0;
}

void RegionSource::At(int j, float* magnitude, float* phase) const
{
    if (shift_ == 0.0) {
        *magnitude = magnitudes_[j] + gain_;
        *phase = static_cast<float>(WrapPhaseQuick(phases_[j] + offset_));
        return;
    }
    const double q = j + shift_;
    const int last = bins_ - 1;
    double interpolated = 0.0;
    if (q < 0.0) {
        *magnitude = kSilenceDb;
        interpolated = phases_[0];
    } else if (q > last) {
        *magnitude = kSilenceDb;
        interpolated = phases_[last];
    } else {
        const int i = j + base_;
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += weights_[k] * splineMagnitudes_[std::clamp(i - 1 + k, 0, last)];
        *magnitude = static_cast<float>(sum + gain_);
        const double a = phases_[i];
        double b = phases_[std::min(i + 1, last)];
        if (b > a + kPi)
            b -= kTwoPi;
        else if (b < a - kPi)
            b += kTwoPi;
        interpolated = WrapPhaseQuick(a + (b - a) * fraction_);
    }
    *phase = static_cast<float>(WrapPhaseQuick(interpolated + offset_));
}

double LobeTransform(double offset)
{
    // Offsets -5 .. 5 bins in steps of 1/512 bin, read linearly: within 1e-5 of the transform.
    constexpr int kPerBin = 512;
    constexpr int kHalf = 5 * kPerBin;
    static const std::vector<float> table = [] {
        std::vector<float> values(2 * kHalf + 2);
        for (int i = 0; i <= 2 * kHalf + 1; ++i)
            values[static_cast<size_t>(i)] =
                WindowTransformAtBin(static_cast<float>(static_cast<double>(i - kHalf) / kPerBin), 1.0f);
        return values;
    }();
    const double position = (offset + 5.0) * kPerBin;
    if (!(position >= 0.0) || position >= 2.0 * kHalf)
        return WindowTransformAtBin(static_cast<float>(offset), 1.0f);
    const int i = static_cast<int>(position);
    const double d = position - i;
    return table[static_cast<size_t>(i)] + (table[static_cast<size_t>(i) + 1] - table[static_cast<size_t>(i)]) * d;
}
