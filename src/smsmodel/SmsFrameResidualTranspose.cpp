/*
 * Moves the residual of one frame along the frequency axis, magnitudes and phases together, by a
 * piecewise linear map. TransposeResidualByCents builds the map in the shared state and stores the
 * map's upper edge as the work value; TransposeResidual then reads both, so they have to be set
 * before it runs. The envelope is cut at its local maxima, each peak is carried to its mapped bin,
 * and neighbouring peaks are joined by a short fade. Phase offsets accumulate in the state from
 * call to call, so consecutive frames need the same state object.
 */
#include <algorithm>
#include "core/Phase.h"
#include <cfloat>
#include <cmath>

#include "core/Envelope.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"

namespace {


// Widens an envelope's range while it holds linear amplitudes and gives the old range back afterwards;
// the values stored meanwhile stay as they are.
class WideRange {
public:
    // The old range is read before it is replaced. The envelope is dereferenced at once, so it
    // must not be null, and it must outlive this object.
    explicit WideRange(CEnvelope* envelope)
        : envelope_(envelope), min_(envelope->GetRangeMin()), max_(envelope->GetRangeMax())
    {
        envelope_->SetRange(-FLT_MAX, FLT_MAX);
    }
    ~WideRange() { envelope_->SetRange(min_, max_); }
    // A copy would put the old range back a second time, possibly while the envelope still holds
    // linear values.
    WideRange(const WideRange&) = delete;
    WideRange& operator=(const WideRange&) = delete;

private:
    CEnvelope* envelope_;
    float min_;
    float max_;
};

// A sampled scratch envelope of count samples over the whole float range.
void ConfigureScratch(CEnvelope* envelope, int count)
{
    envelope->Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kLinear, -FLT_MAX, FLT_MAX,
                        0.0f, count, 0, 0);
}

// Samples [0, end) of an envelope of dB values relative to level become linear amplitudes, or back.
void ToLinear(CEnvelope* envelope, int end, float level)
{
    for (int i = 0; i < end; ++i)
        envelope->SetValueAt(i, DbToAmplitude(level + envelope->GetValueAt(i)));
}

// Undoes ToLinear only when given the same level; samples from end upward are left in whatever
// unit they had.
void ToDb(CEnvelope* envelope, int end, float level)
{
    for (int i = 0; i < end; ++i)
        envelope->SetValueAt(i, AmplitudeToDb(envelope->GetValueAt(i)) - level);
}

} // namespace

int CSmsFrame::TransposeResidualByCents(float cents, ResidualTransposeState* state)
{
    const float nyquist = state->sampleRate / 2;
    // 1200 cents make an octave: 1200 gives 2, -1200 gives 0.5.
    const float b = std::exp2(cents * 0.00083333335f);
    CEnvelope& map = state->frequencyMap;
    map.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -FLT_MAX, FLT_MAX,
                  0.0f, 1, 0, 0);
    // Up to 2500 / b Hz the map multiplies by b, from x2 up it changes nothing, and the 1000 Hz
    // between join the two. For 300 cents b is about 1.19, so 2102 Hz goes to 2500 Hz and 3102 Hz
    // stays where it is.
    const float x2 = (2500 / b + 1000) / nyquist;
    map.AddPoint(0.0, 0.0f);
    map.AddPoint(2500 / (b * nyquist), 2500 / nyquist);
    map.AddPoint(x2, x2);
    map.AddPoint(1.0, 1.0f);
    // Tells TransposeResidual, as a fraction of nyquist, where the map stops changing anything.
    SetWorkValue(x2);
    return TransposeResidual(state);
}

// Returns 0 on the early exits too, so the result does not tell whether anything was moved.
int CSmsFrame::TransposeResidual(ResidualTransposeState* state)
{
    const float nyquist = state->sampleRate / 2;
    CEnvelope& offsets = state->phaseOffsets;
    // Without a pitch the accumulated offsets are cleared, so the next pitched frame starts from
    // zero. The negated test also catches NaN.
    if (!(GetPitch() > 0)) {
        for (int i = 0; i < offsets.GetCount(); ++i)
            offsets.SetValueAt(i, 0.0f);
        return 0;
    }
    CEnvelope* envelope = residualEnvelope_.get();
    if (offsets.GetSampleCount() != residualSize_) {
        const int count = envelope ? envelope->GetCount() : residualSize_;
        // Offsets are wrapped to between 0 and 2 pi below, which fits inside -10 to 10.
        offsets.Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kLinear, -10.0f, 10.0f, 0.0f,
                          count, 0, 0);
    }
    if (!(flags_ & ResidualEnvelope) || !(flags_ & ResidualPhases) || !envelope)
        return 0;
    // One envelope sample per residual bin is expected; more samples than phases could not be moved.
    const int n = envelope->GetSampleCount();
    if (n <= 0 || n > residualSize_)
        return 0;
    const CEnvelope& map = state->frequencyMap;
    const double upper = n * GetWorkValue();
    // h counts the low bins the map changes; limit reaches 100 bins further. With 1025 samples and
    // a work value of 0.1407, h is 144 and limit is 244.
    const int h = static_cast<int>(upper);
    const int limit = static_cast<int>(upper + 100);

    // Running phase offsets: each bin turns as fast as the frequency it is moved to.
    const int c = offsets.GetSampleCount();
    // A single sample is excluded because c - 1 is a divisor below.
    for (int i = 0; i < std::min(c, limit) && c > 1; ++i) {
        const double x = static_cast<double>(i) / (c - 1);
        const double f = x * nyquist;
        const int k = static_cast<int>(map.GetValue(x) * (c - 1) + 0.5);
        // The target is rounded to a whole bin k, then the frequency difference is turned into
        // radians for one frame step. With a frameStep of 0.005, a move up by 100 Hz adds half a
        // turn.
        double offset =
            offsets.GetValueAt(i) + state->frameStep * (static_cast<double>(k) / (c - 1) * nyquist - f) * kTwoPi;
        // Using floor brings negative offsets into range as well: -1 becomes about 5.28.
        offset -= std::floor(offset / kTwoPi) * kTwoPi;
        offsets.SetValueAt(i, static_cast<float>(offset));
    }

    // Stretch ends: position 0, the local maxima of the envelope (at most 998), then n.
    float* peaks = state->peakPositions.data();
    int count = 0;
    peaks[count++] = 0.0f;
    int stop = -1;
    // The comparisons are strict, so a flat top gives no peak. The count test keeps one slot free
    // for the closing n.
    for (int j = 2; j <= n - 3 && count < ResidualTransposeState::kMaxPeaks - 1; ++j) {
        const float v = envelope->GetValueAt(j);
        if (v > envelope->GetValueAt(j - 1) && v > envelope->GetValueAt(j + 1)) {
            peaks[count++] = static_cast<float>(j);
            // stop bounds the conversions and the stretches below. Taking the first maximum past
            // limit lets the stretch that crosses limit be linear right up to its closing peak.
            if (stop < 0 && j > limit)
                stop = j;
        }
    }
    peaks[count++] = static_cast<float>(n);
    state->peakCount = count;
    if (stop < 0)
        stop = limit;

    float* phases = residualPhases_.data();
    // Only the two ends were stored, so there is no peak to move: the magnitudes stay and just the
    // phases below h turn.
    if (count == 2) {
        for (int i = 0; i < std::min(residualSize_, h); ++i)
            phases[i] += offsets.GetValue(i);
        return 0;
    }

    // Taken while the envelope is still intact, since the stretches read from this copy as the
    // envelope is cleared and rebuilt.
    CEnvelope& copy = state->envelopeCopy;
    envelope->CopyTo(&copy);
    copy.SetRange(-FLT_MAX, FLT_MAX);
    // Stays in scope until the function returns, so the old range comes back only after the last
    // ToDb.
    const WideRange wide(envelope);
    const float level = residualLevel_;
    float* gains = state->peakGains.data();
    // Peaks from stop upward get no timbre gain, yet the last stretch may read the gain of its
    // upper end, so all entries need a value.
    for (int k = 0; k < count; ++k)
        gains[k] = 1.0f;

    // Each peak is scaled by the energy ratio between the place it lands on and the place it comes
    // from. If the landing band is 6 dB weaker, the gain is about 0.5.
    if (state->keepTimbre) {
        ToLinear(envelope, std::min(stop, n), level);
        // About 125 Hz in bins, for instance 5 for 1025 samples and a nyquist of 22050. It must be
        // at least 1, as it is both a divisor and the loop's stride.
        const int step = std::max(static_cast<int>(125 / nyquist * (n - 1)), 1);
        const int bands = n / step;
        CEnvelope& source = state->sourceBandEnergies;
        CEnvelope& mapped = state->mappedBandEnergies;
        if (source.GetSampleCount() != bands)
            ConfigureScratch(&source, bands);
        ConfigureScratch(&mapped, bands);
        // Band k of energies starts at bin k step and is 125 Hz wide at 0 Hz, wider above, one-sided at
        // 0 Hz and centred from 1000 Hz up: the sum of valueAt(j) over its bins. widthRounding is added
        // before the width is truncated.
        auto bandEnergies = [&](CEnvelope& energies, double widthRounding, auto valueAt) {
            for (int k = 0, q = 0; q < n && q < stop; ++k, q = k * step) {
                const double x = static_cast<double>(q) / (n - 1);
                const int width = static_cast<int>((n - 1) * (125 + 1875 * x * x) / nyquist + widthRounding);
                // The share of the width below q grows up to 1000 Hz: at 500 Hz a is -0.25, so a
                // quarter lies below q and three quarters above.
                const double a = -0.5 * std::min(x * nyquist / 1000, 1.0);
                const int lo = static_cast<int>(std::max(0.0, q + a * width));
                const int hi = static_cast<int>(std::min(static_cast<double>(n - 1), q + (1 + a) * width));
                float sum = 0.0f;
                for (int j = lo; j <= hi; ++j)
                    sum += valueAt(j);
                energies.SetValueAt(k, sum);
            }
        };
        bandEnergies(source, 0.5, [envelope](int j) { return envelope->GetValueAt(j); });
        // The envelope read through the map, n samples.
        CEnvelope& read = state->mappedEnvelope;
        if (read.GetSampleCount() != n)
            ConfigureScratch(&read, n);
        const int m = read.GetSampleCount();
        for (int k = 0; k < n && k < stop; ++k)
            read.SetValueAt(k, envelope->GetValue(map.GetValue(static_cast<double>(k) / (m - 1)) * (m - 1)));
        bandEnergies(mapped, 0.0, [&read](int j) { return read.GetSampleAt(j, j); });
        for (int k = 0; k < count && peaks[k] < stop; ++k) {
            const double x = peaks[k] / (n - 1);
            const double at = x * (bands - 1);
            float d = AmplitudeToDb(mapped.GetValue(at)) - AmplitudeToDb(source.GetValue(at));
            // Fades the correction out towards 0 Hz by the square of the frequency: at 250 Hz a
            // quarter of d remains.
            if (x * nyquist < 500)
                d *= static_cast<float>((x * nyquist * 0.002) * (x * nyquist * 0.002));
            const float gain = std::pow(10.0f, d / 20);
            // A band without energy on one side only would give an infinite gain.
            gains[k] = std::isfinite(gain) ? gain : 1.0f;
        }
        // Bins between moved and stop are not rebuilt below, so they have to be in dB again here.
        ToDb(envelope, std::min(stop, n), level);
    }

    // phases is overwritten in place while later bins still need the old values, so these are read
    // from the work frame.
    CopyTo(&state->workFrame, ResidualPhases, 1);
    const float* work = state->workFrame.GetResidualPhases();
    const int copyCount = copy.GetSampleCount();
    ToLinear(&copy, std::min(stop, copyCount), level);
    // Only these bins are cleared, because the stretches add into them; the bins above keep their
    // dB values.
    const int moved = std::min(n, h);
    for (int i = 0; i < moved; ++i)
        envelope->SetValueAt(i, 0.0f);

    auto source = [&](int i) { return copy.GetValueAt(i); };
    auto workPhase = [&](int i) { return i >= 0 && i < residualSize_ ? work[i] : 0.0f; };
    auto destination = [&](float position) {
        return static_cast<int>(map.GetValue(position / (copyCount - 1)) * (copyCount - 1) + 0.5);
    };
    for (int k = 0; k < count - 1 && peaks[k] < stop; ++k) {
        const int srcLo = static_cast<int>(std::max(peaks[k], 0.0f));
        const int srcHi = static_cast<int>(std::min(peaks[k + 1], static_cast<float>(copyCount - 1)));
        const int dstLo = destination(peaks[k]);
        const int dstHi = destination(peaks[k + 1]);
        // Distance from a destination bin back to its source, one for each end. A peak moved from
        // bin 40 to 46 gives -6.
        const int dLo = srcLo - dstLo;
        const int dHi = srcHi - dstHi;
        const int mid = (dstLo + dstHi + 1) / 2;
        // The fade covers about a tenth of the stretch, around its middle. For destinations 100
        // and 200, mid is 150, e1 is 145 and e2 is 155. The last term in each list keeps the
        // source index within the array.
        const int e1 = static_cast<int>(
            std::max({static_cast<double>(dstLo + 1), 0.1 * dstLo + 0.9 * mid + 0.5, static_cast<double>(-dHi)}));
        const int e2 = static_cast<int>(std::min(
            {static_cast<double>(dstHi - 1), 0.1 * dstHi + 0.9 * mid + 0.5, static_cast<double>(n - dLo - 1)}));
        const float g0 = gains[k];
        const float g1 = gains[k + 1];
        // One offset serves all bins that follow a peak, so they turn together and keep their
        // phases relative to each other.
        const float o0 = offsets.GetValueAt(srcLo);
        const float o1 = offsets.GetValueAt(srcHi);
        for (int l = std::max(dstLo, 0); l < std::min(n - 1, dstHi) && l < h; ++l) {
            if (l < e1 || l + dHi < 0) {
                envelope->SetValueAt(l, envelope->GetValueAt(l) + source(l + dLo) * g0);
                phases[l] = workPhase(l + dLo) + o0;
            } else if (l > e2 || l + dLo >= n) {
                envelope->SetValueAt(l, envelope->GetValueAt(l) + source(l + dHi) * g1);
                phases[l] = workPhase(l + dHi) + o1;
            } else if (e2 == e1) {
                // The fade is a single bin here; dividing by e2 - e1 would divide by zero.
                envelope->SetValueAt(l, envelope->GetValueAt(l) + source(l + dLo) * g0);
                phases[l] = workPhase(l + dLo) + o0;
            } else {
                // The magnitude runs straight between the values at the two fade ends, while the
                // phase blends both sources bin by bin.
                const float t = static_cast<float>(l - e1) / static_cast<float>(e2 - e1);
                const float a0 = source(e1 + dLo) * g0;
                const float a1 = source(e2 + dHi) * g1;
                envelope->SetValueAt(l, a0 + t * (a1 - a0));
                const float p0 = workPhase(l + dLo) + o0;
                const float p1 = workPhase(l + dHi) + o1;
                phases[l] = p0 + t * (p1 - p0);
            }
        }
        // This stretch already reached the end of the array.
        if (dstHi > n - 1)
            break;
    }
    ToDb(envelope, moved, level);
    return 0;
}
