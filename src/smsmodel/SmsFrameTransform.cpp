// Frame transformations (frequency stretch and shift, harmonic balance, modulators, residual gain and
// addition, spectral tilt), the envelope blend of the frame morph and the least-squares line fits.
#include <algorithm>
#include "core/Phase.h"
#include <cmath>
#include <complex>

#include "core/Envelope.h"
#include "core/Units.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"

namespace {


// Advances a modulator phase by one frame and brings it into [0, 2 pi).
void AdvancePhase(float* phase, float rate, float frameRate)
{
    // A frame rate of zero, below zero or NaN leaves the phase as it was.
    if (!(frameRate > 0.0f))
        return;
    // A 5 Hz rate at 100 frames per second adds a twentieth of a turn, about 0.314.
    double p = *phase + kTwoPi * rate / frameRate;
    p -= std::floor(p / kTwoPi) * kTwoPi;
    *phase = static_cast<float>(p);
}

bool IsNeutral(const CEnvelope* curve)
{
    // Callers rely on this to skip a curve without reading it, null included.
    return curve == nullptr || curve->IsUntouched();
}

// Least-squares line over the points that point(i, &x, &y) accepts.
template <typename PointAt> int FitLine(int n, PointAt point, float* intercept, float* slope)
{
    // Takes two passes, first the mean of x and then the sums around it, so point is called twice
    // per index and must answer the same both times. For (1, 2) and (3, 6) the mean is 2, sxy is 4
    // and sxx is 2, giving slope 2 and intercept 0.
    double sumX = 0.0, sumY = 0.0;
    int used = 0;
    for (int i = 0; i < n; ++i) {
        double x, y;
        if (point(i, &x, &y)) {
            sumX += x;
            sumY += y;
            ++used;
        }
    }
    double b = 0.0, a = 0.0;
    // With no accepted point, both results are 0.
    if (used > 0) {
        const double meanX = sumX / used;
        double sxy = 0.0, sxx = 0.0;
        for (int i = 0; i < n; ++i) {
            double x, y;
            if (point(i, &x, &y)) {
                sxy += (x - meanX) * y;
                sxx += (x - meanX) * (x - meanX);
            }
        }
        // Fewer than two distinct x: a flat line through the mean.
        b = sxx > 0.0 ? sxy / sxx : 0.0;
        a = (sumY - b * sumX) / used;
    }
    *intercept = static_cast<float>(a);
    *slope = static_cast<float>(b);
    return 0;
}

} // namespace

// Moves each sine towards a scaled, stretched and shifted frequency. When the timbre is kept, the
// old magnitudes are first stored as a curve over frequency, then read back at the new positions;
// the curve has to be complete before the first frequency changes.
int CSmsFrame::TransformFrequencies(float base, float oddFactor, float evenFactor, float stretch, float shift,
                                    const CEnvelope* indexWeight, const CEnvelope* partialWeight, int sampleRate,
                                    int keepTimbre)
{
    if (!(flags_ & SineFrequencies))
        return 0;
    float* f = frequencies_.data();
    const bool timbre = keepTimbre && (flags_ & SineMagnitudes);
    CEnvelope envelope;
    if (timbre) {
        // The range holds dB values of either sign.
        envelope.Configure(3, 1, 1, -1000000.0f, 1000000.0f, 0.0f, 1, 0, 0);
        // Points lie at fractions of half the sample rate, the same scale as in the reading loop
        // below. Entries marked kNoPeak carry no level and would distort the curve.
        const float* m = magnitudes_.data();
        for (int i = 0; i < sineCount_; ++i)
            if (f[i] > 0.0f && m[i] != kNoPeak)
                envelope.AddPoint(f[i] * 2.0 / sampleRate, m[i]);
    }
    for (int i = 0; i < sineCount_; ++i) {
        if (!(f[i] > 0.0f))
            continue;
        // Indices count from 0, so the first sine takes evenFactor and the second oddFactor.
        const float factor = base * (i % 2 ? oddFactor : evenFactor);
        float w = 1.0f;
        // This curve is read over 0 to 1 across the sines, whereas partialWeight is read at the
        // plain index.
        if (indexWeight)
            w *= indexWeight->GetValue(static_cast<float>(i) / sineCount_);
        if (partialWeight)
            w *= partialWeight->GetValue(i);
        // The weight blends from the old frequency to the target. For 440 Hz at index 2 with
        // stretch 0.01, factor 1 and shift 10, the target is 458.8; a weight of 0.5 gives 449.4. A
        // weight of zero or less leaves the sine alone.
        if (w > 0.0f)
            f[i] += w * ((i * stretch + factor) * f[i] + shift - f[i]);
    }
    if (timbre) {
        float* m = magnitudes_.data();
        // A sine shifted to 0 Hz or below keeps its old magnitude.
        for (int i = 0; i < sineCount_; ++i)
            if (f[i] > 0.0f)
                m[i] = envelope.GetValue(f[i] * 2.0 / sampleRate);
    }
    return 0;
}

// The factors multiply the stored values directly, so they act as gains only while the magnitudes
// are linear amplitudes.
int CSmsFrame::ScaleHarmonicAmplitudes(float gain, float oddFactor, float evenFactor, const CEnvelope* frequencyCurve,
                                       const CEnvelope* indexCurve, float frequencyScale)
{
    if (!(flags_ & SineMagnitudes))
        return 0;
    const bool neutralFrequency = IsNeutral(frequencyCurve);
    const bool neutralIndex = IsNeutral(indexCurve);
    if (gain == 1.0f && oddFactor == 1.0f && evenFactor == 1.0f && neutralFrequency && neutralIndex)
        return 0;
    float* m = magnitudes_.data();
    const float* f = GetFrequencies();
    for (int i = 0; i < sineCount_; ++i) {
        // Scaling the marker would make it compare unequal to kNoPeak and turn it into a level.
        if (m[i] == kNoPeak)
            continue;
        float v = m[i] * gain * (i % 2 ? oddFactor : evenFactor);
        if (!(neutralFrequency && neutralIndex)) {
            if (indexCurve)
                v *= indexCurve->GetValue(i);
            // frequencyScale sets the unit of the curve's axis and must not be zero. A frame
            // without frequencies skips this curve.
            if (!neutralFrequency && f)
                v *= frequencyCurve->GetValue(f[i] / frequencyScale);
        }
        m[i] = v;
    }
    return 0;
}

int CSmsFrame::ScaleResidual(float gain, const CEnvelope* curve)
{
    if (!(flags_ & ResidualMagnitudes))
        return 0;
    float* r = residualMagnitudes_.data();
    // Handles the null curve as well, which the loop below would dereference.
    if (IsNeutral(curve)) {
        if (gain != 1.0f)
            for (int j = 0; j < residualSize_; ++j)
                r[j] *= gain;
        return 0;
    }
    // The curve is read by bin index, not by frequency, so it has to match the residual's bins.
    for (int j = 0; j < residualSize_; ++j)
        r[j] = gain * curve->GetValueAt(j) * r[j];
    return 0;
}

// Uses one modulator value for the whole frame. The caller owns both phases and passes them on
// from frame to frame; if the frame lacks magnitudes or frequencies, the phases do not advance.
int CSmsFrame::ApplyTremoloVibrato(float tremoloDepthPercent, float tremoloRate, float vibratoDepthPercent,
                                   float vibratoRate, float frameRate, float* tremoloPhase, float* vibratoPhase)
{
    if ((flags_ & (SineMagnitudes | SineFrequencies)) != (SineMagnitudes | SineFrequencies))
        return 0;
    // A depth of 10 percent moves the factor between 0.9 and 1.1.
    const float t = static_cast<float>(1.0 + 0.01 * tremoloDepthPercent * std::sin(*tremoloPhase));
    const float v = static_cast<float>(1.0 + 0.01 * vibratoDepthPercent * std::sin(*vibratoPhase));
    float* m = magnitudes_.data();
    float* f = frequencies_.data();
    for (int i = 0; i < sineCount_; ++i) {
        // A sine of zero amplitude also keeps its frequency unmodulated.
        if (m[i] == 0.0f)
            continue;
        m[i] *= t;
        f[i] *= v;
    }
    // Advanced after use, so the first frame is modulated with the caller's starting phase.
    AdvancePhase(tremoloPhase, tremoloRate, frameRate);
    AdvancePhase(vibratoPhase, vibratoRate, frameRate);
    return 0;
}

int CSmsFrame::ApplyResidualTremolo(float depthPercent, float rate, float frameRate, float* phase)
{
    if (!(flags_ & ResidualMagnitudes))
        return 0;
    // As with the sines, the factor swings around 1: a depth of 50 percent gives 0.5 to 1.5.
    const float t = static_cast<float>(1.0 + 0.01 * depthPercent * std::sin(*phase));
    for (int j = 0; j < residualSize_; ++j)
        residualMagnitudes_[j] *= t;
    AdvancePhase(phase, rate, frameRate);
    return 0;
}

// Adds this residual into dest, which keeps its own size; a source of another size is read at
// interpolated positions. Mode 1 adds the stored values as they are, mode 0 treats them as dB
// levels, and other modes do nothing.
int CSmsFrame::AddResidualTo(CSmsFrame* dest, char mode) const
{
    if (!dest || !(flags_ & ResidualMagnitudes) || !(dest->flags_ & ResidualMagnitudes))
        return 0;
    const int n = residualSize_;
    const int e = dest->residualSize_;
    if (n <= 0 || e <= 0 || (mode != 0 && mode != 1))
        return 0;
    // Phases take part only if both frames have them.
    const bool phases = (flags_ & ResidualPhases) && (dest->flags_ & ResidualPhases);
    // Maps the first and last bins onto each other. With 513 source and 1025 destination bins the
    // step is 0.5, so bin 3 reads halfway between source bins 1 and 2. A single destination bin
    // reads bin 0.
    const double q = e > 1 ? static_cast<double>(n - 1) / (e - 1) : 0.0;
    const float* m = residualMagnitudes_.data();
    const float* p = residualPhases_.data();
    float* dm = dest->residualMagnitudes_.data();
    float* dp = dest->residualPhases_.data();
    for (int j = 0; j < e; ++j) {
        float value;
        float phase = 0.0f;
        if (n == e) {
            value = m[j];
            if (phases)
                phase = p[j];
        } else {
            const double position = q * j;
            const int k = std::min(static_cast<int>(position), n - 1);
            const double fraction = position - k;
            value = m[k];
            // The last source bin has no neighbour above it, so its value is taken as it is.
            if (fraction > 1e-8 && k + 1 < n)
                value = static_cast<float>(m[k] + fraction * (m[k + 1] - m[k]));
            // The phase comes from the lower bin and is not interpolated.
            if (phases)
                phase = p[k];
        }
        if (mode == 1) {
            dm[j] += value;
            if (phases)
                dp[j] += phase;
        } else if (!phases) {
            // Amplitudes add without phases, so two equal levels give about 6 dB more.
            dm[j] = AmplitudeToDb(DbToAmplitude(value) + DbToAmplitude(dm[j]));
        } else {
            // With phases the bins add as vectors: equal levels in opposite phase cancel, in phase
            // they gain about 6 dB.
            const std::complex<double> z =
                std::polar<double>(DbToAmplitude(value), phase) + std::polar<double>(DbToAmplitude(dm[j]), dp[j]);
            dm[j] = AmplitudeToDb(static_cast<float>(std::abs(z)));
            dp[j] = static_cast<float>(std::atan2(z.imag(), z.real()));
        }
    }
    return 0;
}

// Tilts the spectrum around the neutral position 0.5, in the resonances if row 0 has them and
// otherwise in the residual envelope, never in both.
int CSmsFrame::ApplySpectralTilt(float position, float nyquist, float depthDb)
{
    if (std::abs(position - 0.5) <= 1e-8)
        return 0;
    // Position 0 gives -1 and position 1 gives 1, so the two halves of the control tilt in
    // opposite directions.
    const float s = std::clamp(2.0f * (position - 0.5f), -1.0f, 1.0f);
    CEnvelope tilt;
    tilt.Configure(3, 1, 1, -100.0f, 10.0f, 0.0f, 1, 0, 0);
    // The breakpoints are fixed in Hz and divided by nyquist, so the lookups below have to use the
    // same scale. They rise in order only if nyquist is above 5000.
    const double points[][2] = {{0.0, 0.0},
                                {258.0 / nyquist, 0.0},
                                {514.0 / nyquist, 8.6},
                                {1274.0 / nyquist, 12.0},
                                {3400.0 / nyquist, 24.0},
                                {5000.0 / nyquist, 0.0},
                                {1.0, 0.0}};
    for (const auto& point : points)
        tilt.AddPoint(point[0], static_cast<float>(point[1]));

    if (HasResonances(0)) {
        SmsEpRRow& row = GetEpRRow(0);
        for (int k = 0; k < row.resonanceCount; ++k) {
            CResonance& r = *row.resonances[k];
            // Each resonance shifts as a whole, by the curve's value at its own frequency.
            r.SetAmplitudeDb(r.GetAmplitudeDb() + depthDb * s * tilt.GetValue(r.GetFrequency() / nyquist));
        }
    } else if (CEnvelope* residual = GetResidualEnvelope()) {
        const int count = residual->GetCount();
        for (int k = 0; k < count; ++k) {
            // A single sample would otherwise divide by zero.
            const double x = count > 1 ? static_cast<double>(k) / (count - 1) : 0.0;
            residual->SetValueAt(k, residual->GetValueAt(k) + depthDb * s * tilt.GetValue(x));
        }
    }
    return 0;
}

// Adds a correction in dB to the residual envelope so that its local maxima follow the level of
// the EpR model. The correction is computed every 10 bins and ramped in between.
int CSmsFrame::MatchResidualEnvelopeToModel(const SmsResidualModelMatch& record)
{
    // Without a separate model the frame's own row is altered for a while, which is why gain and
    // depth are saved and put back.
    CSmsFrame* model = record.model ? record.model : this;
    CEnvelope* residual = GetResidualEnvelope();
    if ((flags_ & ResidualPhases) && residual && model->HasResonances(0) && model->HasExcitation(0)) {
        // Position 0 lowers by 35 dB and position 1 by 15 dB, or by 0 dB with fullPositionRange.
        // noLowering overrides both.
        float lowering = 35.0f - 20.0f * record.position;
        if (record.fullPositionRange)
            lowering = 35.0f - 35.0f * record.position;
        if (record.noLowering)
            lowering = 0.0f;
        SmsEpRRow& row = model->GetEpRRow(0);
        const float gain = row.excitationGain;
        const float depth = row.excitationSlopeDepth;
        row.excitationGain -= lowering;
        row.excitationSlopeDepth -= lowering;
        residualLevel_ = row.excitationGain;

        // Built after the row is lowered and used before it is restored; moving either step would
        // change the levels it is meant to be compared at.
        EpRModelSweep sweep(*model, 0, record.nyquist);
        const int count = residual->GetCount();
        float previous = 0.0f;
        bool first = true;
        // Runs past the last bin because each step only corrects up to s + 5; with 100 bins, the
        // step at 100 covers bins 95 to 99.
        for (int s = 0; s - 10 < count; s += 10) {
            const float f = count > 1 ? static_cast<float>(s) / (count - 1) * 22050.0f : 0.0f;
            const float d = sweep.LevelAt(f, nullptr);
            float e = -200.0f;
            bool found = false;
            // Takes the largest of the bins s - 3 to s + 2. They lie inside this step's own block,
            // so none has been corrected yet.
            for (int k = std::max(s - 3, 0); k < s + 3 && k < count; ++k) {
                const float v = residual->GetValueAt(k);
                if (!found || v > e)
                    e = v;
                found = true;
            }
            // The envelope is relative to residualLevel_, which now equals excitationGain, so that
            // gain is taken off. With d -40, gain -30 and e -15 the correction is 5 dB, and -30 -
            // 15 + 5 gives -40 again.
            const float l = d - row.excitationGain - e;
            // The first block has no earlier correction to ramp from, so it stays constant.
            if (first)
                previous = l;
            first = false;
            const int end = std::min(s + 5, count);
            for (int k = std::max(s - 5, 0); k < end; ++k) {
                // Starts at the previous correction and is halfway at s; the new one is reached at
                // s + 5, where the next block begins.
                const float ramp = previous + (l - previous) * static_cast<float>(k - (s - 5)) / 10.0f;
                residual->SetValueAt(k, residual->GetValueAt(k) + ramp);
            }
            previous = l;
        }
        row.excitationGain = gain;
        row.excitationSlopeDepth = depth;
    }
    // Applies even when the matching above was skipped.
    residualLevel_ += 10.0f;
    return 0;
}

// useA wins if both flags are set, and a null envelope counts as 0. Otherwise weight 0 gives a and
// weight 1 gives b; scale must not be zero.
float CSmsFrame::EnvelopeBlendAt(float x, float scale, const CEnvelope* a, const CEnvelope* b, float weight, int useA,
                                 int useB)
{
    const double v = x / scale;
    const float av = a ? a->GetValue(v) : 0.0f;
    if (useA)
        return av;
    const float bv = b ? b->GetValue(v) : 0.0f;
    if (useB)
        return bv;
    return av + (bv - av) * weight;
}

int CSmsFrame::FitLineToPoints(int n, const CEnvelope::Point* points, float* intercept, float* slope)
{
    // Points at exactly x 0 are left out along with those marked kNoPeak.
    return FitLine(
        n,
        [points](int i, double* x, double* y) {
            *x = points[i].x;
            *y = points[i].y;
            return points[i].y != kNoPeak && points[i].x != 0.0;
        },
        intercept, slope);
}

int CSmsFrame::FitLineToPointList(int n, const CEnvelope::Point* const* points, float* intercept, float* slope)
{
    // Follows the same rule as FitLineToPoints, but through pointers, none of which may be null.
    return FitLine(
        n,
        [points](int i, double* x, double* y) {
            *x = points[i]->x;
            *y = points[i]->y;
            return points[i]->y != kNoPeak && points[i]->x != 0.0;
        },
        intercept, slope);
}

int CSmsFrame::FitLineToArrays(int n, const float* x, const float* y, float* intercept, float* slope)
{
    // Here an x of 0 does count; only kNoPeak values are skipped.
    return FitLine(
        n,
        [x, y](int i, double* px, double* py) {
            *px = x[i];
            *py = y[i];
            return y[i] != kNoPeak;
        },
        intercept, slope);
}

int CSmsFrame::FitLineToIndexedValues(int n, const float* y, float* intercept, float* slope)
{
    // The index serves as x, so the intercept is the line's value at the first element, and
    // skipped values still take up their place on the axis.
    return FitLine(
        n,
        [y](int i, double* px, double* py) {
            *px = i;
            *py = y[i];
            return y[i] != kNoPeak;
        },
        intercept, slope);
}
