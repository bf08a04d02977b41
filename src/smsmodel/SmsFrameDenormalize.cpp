// CSmsFrame::Denormalize, the way back from the compact forms to absolute values (through the spectral
// shape or the EpR model of row 0), and the spectral-shape helpers built on it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/Envelope.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"

namespace {

// The frequency at which a partial at q reads the source shape when a band of the shape is moved;
// anchors a0 and a1 bound the scaled regions below and above the band.
float WarpFrequency(const SmsShapeWarp* warp, float q, float a0, float a1)
{
    if (!warp)
        return q;
    const float newLow = warp->newCentre - warp->newRange / 2;
    const float newHigh = warp->newCentre + warp->newRange / 2;
    const float oldLow = warp->oldCentre - warp->oldRange / 2;
    const float oldHigh = warp->oldCentre + warp->oldRange / 2;
    if (q < newLow) {
        // The low anchor is tested before moveDown, so a partial at or below a0 stays put in both
        // modes. Above the band the order is reversed: moveUp shifts partials even beyond a1.
        if (!(q > a0))
            return q;
        if (warp->moveDown)
            return q - newLow + oldLow;
        const float below = newLow - a0;
        // Stretches a0..newLow onto a0..oldLow so that both ends meet their neighbours. With a0 =
        // 0, newLow = 800 and oldLow = 1300 the ratio is 1.625, and q = 400 reads at 650. An empty
        // region falls back to ratio 1, which also avoids a division by zero.
        const float rLow = (oldLow - a0 > 0.0f && below > 0.0f) ? (oldLow - a0) / below : 1.0f;
        return (q - newLow) * rLow + oldLow;
    }
    if (q > newHigh) {
        if (warp->moveUp)
            return q - newHigh + oldHigh;
        if (!(q < a1))
            return q;
        const float above = a1 - newHigh;
        const float rHigh = (a1 - oldHigh > 0.0f && above > 0.0f) ? (a1 - oldHigh) / above : 1.0f;
        return (q - newHigh) * rHigh + oldHigh;
    }
    // Position runs from 0 to 1 across the new band, and the optional mapping bends it before it
    // is spread over the old band. A band of no width reads at oldLow.
    const float position = warp->newRange > 0.0f ? (q - newLow) / warp->newRange : 0.0f;
    return oldLow + warp->oldRange * (warp->mapping ? warp->mapping->GetValue(position) : position);
}

// The frequency a partial reads its magnitude at: warped, then shifted.
float ShiftedFrequency(const SmsShapeWarp* warp, float q, float a0, float a1, float shiftHz, float shiftPitch,
                       float pitch)
{
    q = WarpFrequency(warp, q, a0, a1);
    // q is where the source is read, so subtracting a positive shift moves the shape upwards. The
    // result can be zero or negative, and callers must test it again.
    q -= shiftHz;
    if (shiftPitch != 0.0f && pitch > 0.0f)
        q -= shiftPitch * pitch;
    return q;
}

} // namespace

// Denormalize asks this first: when it holds, the model supplies the magnitudes and the spectral
// shape is dropped unread.
bool CSmsFrame::TakesMagnitudesFromEpRModel() const
{
    return (flags_ & SineFrequencies) && (flags_ & (Resonances0 | Excitation0));
}

// Each bit of set enables one step: 0x20 samples, 0x08 residual envelope, 0x10 residual level,
// 0x04 frequencies, 0x01 magnitudes, 0x02 level. Order matters, as levels need their magnitudes
// and magnitudes need their frequencies. Steps that apply a gain, level or pitch then drop its
// flag, so a second call does not apply it twice.
int CSmsFrame::Denormalize(unsigned set, int residualSizeMinusOne, float harmonicSnap, const SmsHarmonicFill* fill,
                           float topFrequency, float limitFrequency, float shiftHz, const SmsShapeWarp* warp,
                           float shiftPitch, int nearestPoint, int keepMemory, int phaseMode)
{
    // 1. Samples scaled by the gain.
    if ((set & 0x20) && (flags_ & Waveform) && (flags_ & WaveformGain)) {
        for (int k = 0; k < sampleCount_; ++k)
            samples_[k] = SaturatedSample(samples_[k] * waveformGain_);
        flags_ &= ~WaveformGain;
    }

    // 2. Residual magnitudes from the residual envelope.
    if ((set & 0x08) && (flags_ & ResidualEnvelope)) {
        // Existing phases fix the size, so both residual arrays keep the same length. Otherwise a
        // parameter of 512 gives 513 bins.
        const int n = (flags_ & ResidualPhases) ? residualSize_ : residualSizeMinusOne + 1;
        // If the allocation fails, the envelope and its flag stay as they were.
        if (n > 0 && AllocateResidual(n, ResidualMagnitudes, 0) == 0) {
            const CEnvelope& envelope = *residualEnvelope_;
            float* r = residualMagnitudes_.data();
            const int m = envelope.GetCount();
            // With one point per bin the y values are taken as they are, without interpolation and
            // without regard to x.
            if (m == n && envelope.IsPointList()) {
                const CEnvelope::Point* points = envelope.GetPoints();
                for (int k = 0; k < n; ++k)
                    r[k] = points[k].y;
            } else if (m == n) {
                std::copy_n(envelope.GetSamples(), n, r);
            } else {
                std::vector<double> at(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) {
                    const double position = n > 1 ? static_cast<double>(k) / (n - 1) : 0.0;
                    // Sample arrays are addressed by index, other envelopes by a position from 0
                    // to 1. With n = 5 and m = 9, bin 2 has position 0.5 and reads sample 4.
                    at[static_cast<size_t>(k)] = envelope.IsSampleArray() ? position * (m - 1) : position;
                }
                envelope.GetValues(at.data(), r, n);
            }
            // This must follow the last read, because envelope refers to the frame's own object.
            Clear(ResidualEnvelope, keepMemory);
        }
    }

    // 3. Residual level added back.
    if ((set & 0x10) && (flags_ & ResidualMagnitudes) && (flags_ & ResidualLevel)) {
        for (int k = 0; k < residualSize_; ++k)
            residualMagnitudes_[k] += residualLevel_;
        flags_ &= ~ResidualLevel;
    }

    // 4. Frequencies from multiples of the pitch, and harmonics filled in.
    const float pitch = GetPitch();
    if ((set & 0x04) && (flags_ & Pitch) && pitch > 0.0f) {
        // Without a fill count no empty slot is filled, and no frequency array is created from the
        // pitch alone.
        const int fillCount = fill ? fill->count : 0;
        // The division is cut to a whole number: a limit of 5000 Hz and a pitch of 220 Hz allow at
        // most 22 harmonics.
        const int harmonics = fillCount > 0 ? std::min(fillCount, static_cast<int>(limitFrequency / pitch)) : 0;
        if (flags_ & SineFrequencies) {
            float* f = frequencies_.data();
            // As floats both bounds round to 1, so only a snap of exactly 1 takes effect. Slot 2
            // then becomes harmonic 3, and slots holding 0 stay empty.
            if (harmonicSnap >= 0.99999999f && harmonicSnap <= 1.00000001f)
                for (int k = 0; k < sineCount_; ++k)
                    if (f[k] != 0.0f)
                        f[k] = static_cast<float>(k + 1);
            // Frequencies already in Hz must not be multiplied by the pitch again.
            if (FrequenciesLookNormalized())
                for (int k = 0; k < sineCount_; ++k)
                    f[k] *= pitch;
            // Step 5 goes on using the local pitch after this flag is gone.
            flags_ &= ~Pitch;
            if (fillCount > 0) {
                const bool grow = harmonics > sineCount_;
                // All sine arrays present are requested together, so they keep one common length.
                if (grow)
                    AllocateSines(harmonics, flags_ & kSineBits, 0);
                // Growing can move the array, so the earlier pointer must not be used again.
                f = frequencies_.data();
                // At a pitch of 200 Hz an empty slot 4 gets 1000 Hz. The bound on sineCount_ keeps
                // the loop inside the array if it did not grow.
                for (int k = 0; k < std::min(harmonics, sineCount_); ++k)
                    if (!(f[k] > 0.0f))
                        f[k] = (k + 1) * pitch;
                // The added slots have no phases of their own, so the phases are dropped as a
                // whole.
                if (grow)
                    Clear(SinePhases, keepMemory);
            }
        } else if (fillCount > 0) {
            int count = harmonics;
            if (flags_ & kSineBits) {
                // Other sine arrays already exist, so the count may shrink to the harmonics but
                // not exceed their length: 40 slots and 22 harmonics leave 22.
                count = std::min(harmonics, sineCount_);
                sineCount_ = count;
            }
            // The pitch flag is dropped only once the frequencies have a place to go.
            if (AllocateSines(count, SineFrequencies, 0) == 0) {
                flags_ &= ~Pitch;
                for (int k = 0; k < sineCount_; ++k)
                    frequencies_[k] = (k + 1) * pitch;
            }
        }
    }

    // 5. Magnitudes from the EpR model of row 0, or from the spectral shape.
    if ((set & 0x01) && TakesMagnitudesFromEpRModel()) {
        // The model replaces magnitudes that are already there, unlike the spectral shape below,
        // which is read only when there are none.
        Clear(SineMagnitudes, 1);
        AllocateSines(sineCount_, SineMagnitudes | SinePhases, 1);
        Clear(SpectralShape, keepMemory);
        EpRModelSweep sweep(*this, 0, topFrequency);
        const float* f = frequencies_.data();
        float* m = magnitudes_.data();
        float* p = phases_.data();
        const bool relative = FrequenciesRelativeToPitch(pitch);
        for (int k = 0; k < sineCount_; ++k) {
            // Each slot starts out empty, so every skip below leaves it without a peak.
            m[k] = kNoPeak;
            float q = relative ? f[k] * pitch : f[k];
            if (!(q > 0.0f))
                continue;
            q = ShiftedFrequency(warp, q, 0.0f, topFrequency, shiftHz, shiftPitch, pitch);
            // The limit applies to the shifted reading frequency, not to the partial's own.
            if (!(q > 0.0f) || q >= limitFrequency)
                continue;
            // Phases are written only in phase mode 2.
            m[k] = sweep.LevelAt(q, phaseMode == 2 ? &p[k] : nullptr);
        }
        // Leaving here means that step 6 is not reached for magnitudes from the model.
        return 0;
    }
    const CEnvelope* shape = GetSpectralShape();
    if ((set & 0x01) && (flags_ & SineFrequencies) && !(flags_ & SineMagnitudes) && shape && shape->GetCount() >= 1) {
        AllocateSines(sineCount_, SineMagnitudes, 0);
        const int points = shape->GetCount();
        // With more than two points the outer ones are left out, as BuildSpectralShape makes them
        // copies of their neighbours: 31 points give 1 and 29. One or two points give 0 for both.
        const int low = points > 2 ? 1 : 0;
        const int high = std::max(points - 2, 0);
        double xLow, xHigh;
        float yLow, yHigh;
        shape->GetPoint(low, &xLow, &yLow);
        shape->GetPoint(high, &xHigh, &yHigh);
        const float fLow = static_cast<float>(topFrequency * xLow);
        const float fHigh = static_cast<float>(topFrequency * xHigh);
        const float* f = frequencies_.data();
        float* m = magnitudes_.data();
        const bool relative = FrequenciesRelativeToPitch(pitch);
        // Readings of the shape are gathered and taken in one walk along its points (harmonics rise).
        static thread_local std::vector<double> readAt;
        static thread_local std::vector<int> readInto;
        static thread_local std::vector<float> readValues;
        // A partial queues at most one reading, so sineCount_ entries are enough and the raw
        // pointers below stay valid.
        readAt.resize(static_cast<size_t>(sineCount_));
        readInto.resize(static_cast<size_t>(sineCount_));
        double* at = readAt.data();
        int* into = readInto.data();
        int reads = 0;
        auto shapeAt = [&](int k, float q) {
            const double x = q / topFrequency;
            // Nearest-point readings are stored at once; interpolated ones are queued with their
            // slot number and written back after the loop.
            if (nearestPoint) {
                m[k] = shape->GetValueAt(shape->FindNearestPoint(x));
                return;
            }
            at[reads] = x;
            into[reads++] = k;
        };
        // Without a warp or shift a partial reads the shape at its own frequency (a positive one stays).
        const bool moved = warp || shiftHz != 0.0f || (shiftPitch != 0.0f && pitch > 0.0f);
        for (int k = 0; k < sineCount_; ++k) {
            m[k] = kNoPeak;
            if (!(f[k] > 0.0f))
                continue;
            float q = relative ? f[k] * pitch : f[k];
            if (moved)
                q = ShiftedFrequency(warp, q, fLow, fHigh, shiftHz, shiftPitch, pitch);
            if (!(q > 0.0f))
                continue;
            // Below the first usable point the level falls in a straight line, by 15 dB at 0 Hz:
            // with fLow = 200, q = 100 lies 7.5 dB under yLow. From fHigh upwards fill continues
            // the line with its slope per Hz plus its offset; without fill the shape itself is
            // read.
            if (fLow > 0.0f && q < fLow)
                m[k] = yLow - (fLow - q) / fLow * 15.0f;
            else if (q < fHigh)
                shapeAt(k, q);
            else if (fill)
                m[k] = yHigh + (q - fHigh) * fill->slope + fill->offset;
            else
                shapeAt(k, q);
        }
        if (reads > 0) {
            readValues.resize(static_cast<size_t>(reads));
            shape->GetValues(at, readValues.data(), reads);
            for (int i = 0; i < reads; ++i)
                m[into[i]] = readValues[static_cast<size_t>(i)];
        }
        // The shape pointer leads into the frame, so the shape is cleared only after the queued
        // readings are done.
        Clear(SpectralShape, keepMemory);
    }

    // 6. Level added back.
    if ((set & 0x02) && (flags_ & SineMagnitudes) && (flags_ & Level)) {
        // The empty slots add 0 (kNoPeak stays exact), so that the loop runs in vectors.
        float* m = magnitudes_.data();
        const float level = level_;
        for (int k = 0; k < sineCount_; ++k)
            m[k] += m[k] != kNoPeak ? level : 0.0f;
        flags_ &= ~Level;
    }
    return 0;
}

// Slides 31 adjoining windows up the spectrum and adds one point for each, the mean of at most
// three held candidates, then levels the ends and lifts weak low points. If frequencies or
// magnitudes are missing, the caller's envelope is left untouched.
void CSmsFrame::BuildSpectralShape(CEnvelope* shape, float topFrequency) const
{
    if (!shape || sineCount_ <= 0 || !(flags_ & SineFrequencies) || !(flags_ & SineMagnitudes))
        return;
    const float pitch = GetPitch();
    const float* frequencies = frequencies_.data();
    const float* m = magnitudes_.data();
    const bool relative = FrequenciesRelativeToPitch(pitch);
    auto frequency = [&](int i) { return relative ? frequencies[i] * pitch : frequencies[i]; };
    // Empty slots (no peak, dead track) take no part.
    auto live = [&](int i) { return m[i] != kNoPeak && frequencies[i] > 0.0f; };

    shape->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f,
                     20000.0f, 0.0f, 1, 0, 0);
    const float base = std::clamp(1.5f * pitch_, 250.0f, 700.0f);
    float centre = 0.0f;
    for (int k = 0; k <= 30; ++k) {
        // Windows widen from base at 500 Hz to 700 Hz at 1700 Hz. With base 250, a centre of 1100
        // gives 475.
        float width = 700.0f;
        if (centre <= 500.0f)
            width = base;
        else if (centre <= 1700.0f)
            width = base + (700.0f - base) * (centre - 500.0f) / 1200.0f;
        // The three loudest candidates, each lowered by up to 30 dB with its distance from the window.
        float loudest[3];
        int held = 0;
        for (int i = 0; i < sineCount_; ++i) {
            const float f = frequency(i);
            if (!live(i) || f < centre - 2 * width)
                continue;
            // Nothing is taken off between centre - width and centre. With centre 1000 and width
            // 400, partials at 500 and 1100 both get d = 0.25 and lose 7.5 dB. Those above 1400
            // remain candidates at the full 30 dB loss.
            float d = 0.0f;
            if (f < centre - width)
                d = (centre - width - f) / width;
            else if (f > centre)
                d = (f - centre) / width;
            d = std::clamp(d, 0.0f, 1.0f);
            const float candidate = m[i] - 30.0f * d;
            if (held > 0 && !(candidate > loudest[held - 1]))
                continue;
            if (held < 3)
                loudest[held++] = candidate;
            else
                loudest[2] = candidate;
            std::sort(loudest, loudest + held, [](float a, float b) { return a > b; });
        }
        float value = -100.0f;
        if (held > 0) {
            float sum = 0.0f;
            for (int j = 0; j < held; ++j)
                sum += loudest[j];
            value = sum / held;
        }
        // The point sits in the middle of the window, as a fraction of topFrequency. The first
        // window has centre 0, so its x is negative.
        shape->AddPoint((centre - width / 2) / topFrequency, value);
        centre += width;
    }
    const int n = shape->GetCount();
    // The outer points take the levels of their neighbours, so the shape is flat at both ends.
    shape->SetValueAt(0, shape->GetValueAt(1));
    shape->SetValueAt(n - 1, shape->GetValueAt(n - 2));

    // Points below 3500 Hz are held at most 13 dB under the loudest partial between 2000 and 3500 Hz.
    float loudest = -200.0f;
    for (int i = 0; i < sineCount_; ++i) {
        const float f = frequency(i);
        // Stopping here relies on rising frequencies; empty slots at 0 Hz do not end the loop.
        if (f > 3500.0f)
            break;
        if (live(i) && f >= 2000.0f)
            loudest = std::max(loudest, m[i]);
    }
    // A loudest partial of -20 dB lifts a point at -50 to -33. If no partial lies in the range,
    // the floor is -213 dB. Points 0 and 1 keep their common level.
    for (int j = 2; j < n; ++j) {
        double x;
        float y;
        shape->GetPoint(j, &x, &y);
        if (x > 3500.0 / topFrequency)
            break;
        if (y < loudest - 13.0f)
            shape->SetValueAt(j, loudest - 13.0f);
    }
}

// Needs frequencies that are still multiples of the pitch, so it has to run before Denormalize
// turns them into Hz. All valleys are found in a first pass, because the second one changes the
// residual they are read from. Missing inputs leave the frame unchanged.
int CSmsFrame::ApplyTimbreEnvelope(const CEnvelope* timbre, float ratio, const CEnvelope* warp)
{
    const int n = residualSize_;
    const float pitch = GetPitch();
    if (!timbre || !(flags_ & ResidualMagnitudes) || n <= 0 || !(pitch > 0.0f) || !(flags_ & SineFrequencies) ||
        !(flags_ & SineMagnitudes))
        return 0;
    const float* f = frequencies_.data();
    float* m = magnitudes_.data();
    float* r = residualMagnitudes_.data();
    constexpr float kTop = 22050.0f;
    // The residual's n bins span 0 to 22050 Hz; with n = 513, 1000 Hz falls on bin 23.
    auto bin = [n](float hz) { return static_cast<int>(std::lround(hz * (n - 1) / kTop)); };

    // A valley of the residual between each partial and the next.
    std::vector<int> valley(sineCount_, -1);
    for (int k = 0; k < sineCount_; ++k) {
        if (!(f[k] > 0.0f))
            continue;
        const float fk = pitch * f[k];
        int next = k + 1;
        while (next < sineCount_ && !(f[next] > 0.0f))
            ++next;
        // The last live partial has no neighbour to search towards, so its stretch ends three bins
        // above it. This may pass the array's end and is capped in the second pass.
        if (next >= sineCount_) {
            valley[k] = bin(fk) + 3;
            continue;
        }
        const float fj = pitch * f[next];
        // The midpoint stands unless a local minimum turns up. For partials at bins 20 and 30,
        // bins 21 to 28 are searched, and the loop bounds keep both neighbours of b inside the
        // array.
        valley[k] = bin((fk + fj) / 2);
        float deepest = 1000.0f;
        for (int b = std::max(bin(fk) + 1, 1); b <= bin(fj) - 2 && b + 1 < n; ++b) {
            if (r[b] < r[b - 1] && r[b] < r[b + 1] && r[b] < deepest) {
                deepest = r[b];
                valley[k] = b;
            }
        }
    }

    // Each partial takes the timbre's magnitude and moves the residual up to its valley with it.
    int previousValley = -1;
    bool first = true;
    for (int k = 0; k < sineCount_; ++k) {
        if (!(f[k] > 0.0f))
            continue;
        const float fk = pitch * f[k];
        if (fk > kTop)
            break;
        float target;
        // The timbre is read in Hz: a ratio of 2 sends a partial at 1000 Hz to 500 Hz. The warp
        // works on fractions of kTop, and its result is rounded to whole Hz.
        if (warp)
            target = timbre->GetValue(std::round(warp->GetValue(fk / kTop) * kTop / ratio));
        else
            target = timbre->GetValue(fk / ratio);
        const float delta = target - m[k];
        m[k] = target;
        int from = previousValley;
        if (from < 0)
            from = first ? 0 : std::clamp(static_cast<int>(fk * (n - 1) / kTop), 0, n - 1);
        int to = std::min(valley[k], n);
        // Stretches leave out their end bin so that neighbours do not overlap; a valley on the
        // last bin is extended, or that bin would never move.
        if (valley[k] == n - 1)
            to = n;
        from = std::max(from, 0);
        float highest = -FLT_MAX;
        for (int b = from; b < to; ++b) {
            r[b] += delta;
            highest = std::max(highest, r[b]);
        }
        // A stretch whose loudest bin is more than 1 dB above the partial is lowered until the two
        // match: with a target of -24 and a highest of -20, each bin drops by 4 dB.
        if (from < to && highest - target > 1.0f)
            for (int b = from; b < to; ++b)
                r[b] -= highest - target;
        previousValley = valley[k];
        first = false;
    }
    return 0;
}

// Borrows the sine arrays: one partial per bin is set up, Denormalize evaluates the model at them,
// and the results are swapped into the residual. The frame's earlier partials and residual are
// lost, even if an allocation then fails.
int CSmsFrame::RenderEpRModelAsResidual(int binCount, float topFrequency, int residualSizeMinusOne)
{
    const int n = binCount;
    if (n <= 0)
        return 0;
    // Fresh arrays of exactly n entries, so the partial and residual arrays can change places.
    Clear(kSineBits | kResidualBits, 0);
    if (AllocateSines(n, SineFrequencies, 1) != 0 || AllocateResidual(n, kResidualBits, 1) != 0)
        return 0;
    AllocatePitch(0);
    const float pitch = topFrequency / n;
    // The spacing is stored in the unit that the frame's flag calls for.
    pitch_ = (flags_ & PitchInCents) ? HzToCents(pitch) : pitch;
    for (int k = 0; k < n; ++k)
        frequencies_[k] = static_cast<float>(k);

    // 0x07 runs the frequency, magnitude and level steps. The snap of 1 turns the multiple k into
    // k + 1, except for the 0 in slot 0. With 441 bins up to 22050 Hz, slot 1 reads at 100 Hz and
    // the last one lands on the limit, so both end slots stay empty. Phase mode 1 takes no phases
    // from the model.
    Denormalize(0x07, residualSizeMinusOne, 1.0f, nullptr, topFrequency, topFrequency, 0.0f, nullptr, 0.0f, 0, 1, 1);

    // The first and last bins have no peak of their own.
    auto copyEnds = [n](std::vector<float>& v) {
        if (n >= 2) {
            v[0] = v[1];
            v[n - 1] = v[n - 2];
        }
    };
    if (flags_ & SineMagnitudes)
        copyEnds(magnitudes_);
    if (flags_ & SinePhases)
        copyEnds(phases_);
    // Both arrays have n entries, so swapping is enough; the old residual contents go out with the
    // sine arrays below.
    if ((flags_ & ResidualMagnitudes) && (flags_ & SineMagnitudes))
        residualMagnitudes_.swap(magnitudes_);
    if ((flags_ & ResidualPhases) && (flags_ & SinePhases))
        residualPhases_.swap(phases_);
    Clear(kSineBits, 1);

    // The excitation gain comes out of the rendered model.
    const SmsEpRRow& row = GetEpRRow(0);
    // A gain of -10 dB turns a bin at -40 into -30. kNoPeak stands for no gain and must not enter
    // the subtraction.
    if ((flags_ & ResidualMagnitudes) && HasExcitation(0) && row.excitationGain != kNoPeak)
        for (int k = 0; k < residualSize_; ++k)
            residualMagnitudes_[k] -= row.excitationGain;
    return 0;
}
