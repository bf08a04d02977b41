/*
 * Blends one frame toward another in place, part by part: pitch, level and shape, then partials,
 * residual, gain and samples. Compact forms that both frames hold are blended as they are and
 * noted in a mask; where only one frame holds a form, both are converted back first. The noted
 * forms of the first frame are converted back in a single call near the end, after the samples
 * have been cross-faded. The spectral tilt comes last because it works on the restored partial
 * magnitudes and frequencies.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Envelope.h"
#include "smsmodel/SmsFrame.h"

namespace {

// Kinds of the envelopes a morph creates.
constexpr int kSpectralShapeKind = 0;
constexpr int kResidualEnvelopeKind = 3;

// Bits that say a frame holds a compact form: shape, residual envelope aside, pitch, level, relative
// frequencies and the EpR rows.
constexpr unsigned kCompactBits = 0x80 | 0x200 | 0x400 | 0x100000 | 0x7E00000;

// A's envelope blended toward B's into a new envelope of the given kind: per position through the
// blend of the two weight curves when both are given, else at one weight.
std::unique_ptr<CEnvelope> BlendEnvelopes(const CEnvelope& a, const CEnvelope& b, float weight, const CEnvelope* curve1,
                                          const CEnvelope* curve2, int kind)
{
    auto blended = std::make_unique<CEnvelope>(kind);
    if (curve1 && curve2) {
        CEnvelope curve;
        // The weight is used up here, in mixing the two curves. The blend below therefore gets 0
        // and takes its weights from the mixed curve.
        curve1->Interpolate(curve2, &curve, weight, nullptr);
        a.Interpolate(&b, blended.get(), 0.0f, &curve);
    } else {
        a.Interpolate(&b, blended.get(), weight, nullptr);
    }
    return blended;
}

// Value k of an array of n entries read as if it had `total` entries.
float ResampledByIndex(const float* values, int n, int k, int total)
{
    // Stretches by index without interpolating: 3 entries read as 5 give the indices 0, 0, 1, 1,
    // 2, so first and last entries coincide. The product is 64 bits wide so that it cannot
    // overflow, and a total of 1 would divide by zero. n must be at least 1.
    return total > 1 ? values[static_cast<int>(static_cast<long long>(k) * (n - 1) / (total - 1))] : values[0];
}

} // namespace

// Both pointers must be valid. The weights in params run from 0 for this frame to 1 for other.
// other is not read-only: its compact forms may be converted back on the way. The result is always
// 0.
int CSmsFrame::Morph(CSmsFrame* other, const SmsMorphParams* params)
{
    CSmsFrame& a = *this;
    CSmsFrame& b = *other;
    const SmsMorphParams& p = *params;
    auto convert = [&p](CSmsFrame& frame, unsigned set) {
        frame.Denormalize(set, p.residualSizeMinusOne, p.harmonicSnap, p.fill, p.topFrequency, p.limitFrequency,
                          p.shiftHz, p.warp, p.shiftPitch, p.nearestPoint, 1, 1);
    };
    auto convertBoth = [&](unsigned set) {
        convert(a, set);
        convert(b, set);
    };
    auto both = [&](unsigned bit) { return (a.flags_ & bit) && (b.flags_ & bit); };
    auto either = [&](unsigned bit) { return ((a.flags_ | b.flags_) & bit) != 0; };

    // Set bits for Denormalize, gathered while blending: 0x01 shape, 0x02 level, 0x04 pitch, 0x08
    // residual envelope, 0x10 residual level, 0x20 waveform gain.
    unsigned pending = 0;
    float levelDifference = 0.0f;

    // Compact forms held by both frames are blended in that form; any other is converted back first.
    [&] {
        // The lambda is called on the spot, so a return in it ends this stage and not the whole
        // morph.
        if (!(a.flags_ & b.flags_ & kCompactBits)) {
            convertBoth(0x07);
            return;
        }
        if (both(Pitch) && a.pitch_ > 0 && b.pitch_ > 0) {
            float pa = a.pitch_, pb = b.pitch_;
            // Pitches more than a factor of 1.5 apart are taken as an octave error. With pa = 200
            // and pb = 100, mode 1 doubles pb, so the blend stays at 200 instead of passing
            // through 150; any other nonzero mode halves pa and the blend stays at 100.
            if (p.octaveCorrection && (pa > 1.5f * pb || pb > 1.5f * pa)) {
                if (p.octaveCorrection == 1)
                    pb = pa > 1.5f * pb ? pb * 2 : pb / 2;
                else
                    pa = pb > 1.5f * pa ? pa * 2 : pa / 2;
            }
            a.pitch_ = pa + (pb - pa) * p.sinePitch;
            pending |= 0x04;
        } else if (either(Pitch)) {
            convertBoth(0x07);
            return;
        }
        if (both(Level)) {
            // Taken before level_ changes, as the tilt at the end needs the full difference. It
            // stays 0 when the levels were not blended here.
            levelDifference = b.level_ - a.level_;
            a.level_ += levelDifference * p.sineAmp;
            pending |= 0x02;
        } else if (either(Level)) {
            // Level and shape are converted back together; a pitch blended above stays pending.
            convertBoth(0x03);
            return;
        }
        if (both(SpectralShape)) {
            if (both(ZonePoints)) {
                CSmsFrame work;
                a.Interpolate(&b, &work, SpectralShape, p.sineShape, 3, 44100, 0x80, 1.0f, 0, 0);
                // If the interpolation yields no shape, A keeps its own.
                if (work.spectralShape_)
                    a.spectralShape_ = std::move(work.spectralShape_);
            } else {
                a.spectralShape_ = BlendEnvelopes(*a.spectralShape_, *b.spectralShape_, p.sineShape, p.sineWeight1,
                                                  p.sineWeight2, kSpectralShapeKind);
            }
            pending |= 0x01;
        } else if (either(SpectralShape)) {
            convertBoth(0x01);
        }
    }();

    // Partials.
    if (a.flags_ & b.flags_ & kSineBits) {
        // Copied before A may grow: later steps use the old counts to tell which frame a partial
        // comes from.
        const int na = a.sineCount_, nb = b.sineCount_;
        const int longest = std::max(na, nb), shortest = std::min(na, nb);
        const unsigned blended = a.flags_ & b.flags_ & kSineBits;
        if (nb > na) {
            // A grows to B's count; arrays B lacks get empty partials at the new entries.
            const unsigned held = a.flags_ & kSineBits;
            a.AllocateSines(longest, held, 0);
            if ((held & SineMagnitudes) && !(blended & SineMagnitudes))
                std::fill(a.magnitudes_.begin() + na, a.magnitudes_.begin() + longest, kNoPeak);
        }
        const CSmsFrame& longer = na >= nb ? a : b;
        const bool fromA = na >= nb;

        if (blended & SineFrequencies) {
            const float x = p.sineFreq;
            float* fa = a.frequencies_.data();
            const float* fb = b.frequencies_.data();
            // With a pitch the frequencies are handled as multiples of it, partial k belonging
            // near k + 1.
            if (a.flags_ & Pitch) {
                auto onlyA = [x](float f, int k) { return f - (k + 1 - f) * x; };
                // A partial that only B has starts on its harmonic and reaches its own value at x
                // = 1: 2.1 at k = 1 and x = 0.25 gives 2.1 - 0.1 * 0.75 = 2.025.
                auto onlyB = [x](float f, int k) { return f + (k + 1 - f) * (1 - x); };
                for (int k = 0; k < longest; ++k) {
                    if (k < shortest) {
                        const bool liveA = fa[k] > 0, liveB = fb[k] > 0;
                        fa[k] = liveA && liveB ? fa[k] + (fb[k] - fa[k]) * x
                                : liveA        ? onlyA(fa[k], k)
                                : liveB        ? onlyB(fb[k], k)
                                               : 0.0f;
                    } else {
                        const float f = longer.frequencies_[k];
                        fa[k] = f > 0 ? (fromA ? onlyA(f, k) : onlyB(f, k)) : 0.0f;
                    }
                }
            } else {
                for (int k = 0; k < longest; ++k) {
                    // Without a pitch there is no harmonic to aim at, so a partial live in one
                    // frame keeps its frequency.
                    if (k < shortest)
                        fa[k] = fa[k] > 0 && fb[k] > 0 ? fa[k] + (fb[k] - fa[k]) * x : fa[k] > 0 ? fa[k] : fb[k];
                    else
                        fa[k] = longer.frequencies_[k];
                }
            }
        }

        if (blended & SineMagnitudes) {
            const bool curves = p.sineWeight1 && p.sineWeight2;
            // The frequency a partial has now, for the weight curves.
            auto frequency = [&](int k) {
                // The frequencies were blended above, so the weight curves are read where the
                // partial ends up. Swapping the two blocks would read them at A's old frequencies.
                if (a.flags_ & SineFrequencies)
                    return a.frequencies_[k];
                return (b.flags_ & SineFrequencies) && k < nb ? b.frequencies_[k] : 0.0f;
            };
            float* ma = a.magnitudes_.data();
            const float* mb = b.magnitudes_.data();
            const bool relative = (a.flags_ & Level) != 0;
            for (int k = 0; k < longest; ++k) {
                const float w = curves ? EnvelopeBlendAt(frequency(k), p.topFrequency, p.sineWeight1, p.sineWeight2,
                                                         p.sineShape, p.sineShape <= 0, p.sineShape >= 1)
                                       : p.sineAmp;
                auto onlyA = [&](float m) { return relative ? (1 - w) * m : m - 40 * w; };
                auto onlyB = [&](float m) { return relative ? w * m : m - 40 * (1 - w); };
                if (k < shortest) {
                    // kNoPeak is a marker and not a level, so it must not enter a linear blend.
                    const bool peakA = ma[k] != kNoPeak, peakB = mb[k] != kNoPeak;
                    ma[k] = peakA && peakB ? ma[k] + (mb[k] - ma[k]) * w
                            : peakA        ? onlyA(ma[k])
                            : peakB        ? onlyB(mb[k])
                                           : kNoPeak;
                } else {
                    const float m = longer.magnitudes_[k];
                    ma[k] = m == kNoPeak ? kNoPeak : fromA ? onlyA(m) : onlyB(m);
                }
            }
        }

        if (blended & SinePhases) {
            float* pa = a.phases_.data();
            const float* pb = b.phases_.data();
            // Phases follow the frequency weight; past the shorter frame the longer one's are
            // taken unchanged.
            for (int k = 0; k < longest; ++k)
                pa[k] = k < shortest ? pa[k] + (pb[k] - pa[k]) * p.sineFreq : longer.phases_[k];
        }
    }

    // Residual level and residual envelope.
    auto blendResidualEnvelope = [&] {
        // Dereferences both envelopes, so it may be called only after both(ResidualEnvelope) has
        // held.
        a.residualEnvelope_ = BlendEnvelopes(*a.residualEnvelope_, *b.residualEnvelope_, p.resShape, p.resWeight1,
                                             p.resWeight2, kResidualEnvelopeKind);
        pending |= 0x08;
    };
    if (both(ResidualLevel)) {
        a.residualLevel_ += (b.residualLevel_ - a.residualLevel_) * p.resAmp;
        pending |= 0x10;
        if (both(ResidualEnvelope))
            blendResidualEnvelope();
        else if (either(ResidualEnvelope))
            convertBoth(0x08);
    } else if (either(ResidualLevel)) {
        convertBoth(0x18);
    } else if (both(ResidualEnvelope)) {
        blendResidualEnvelope();
    } else {
        convertBoth(0x18);
    }

    // Residual magnitudes and phases; the shorter residual is read by index.
    if ((a.flags_ & b.flags_ & kResidualBits) && a.residualSize_ > 0 && b.residualSize_ > 0) {
        const int na = a.residualSize_, nb = b.residualSize_;
        const int total = std::max(na, nb);
        const unsigned blended = a.flags_ & b.flags_ & kResidualBits;
        // The old values are copied because the loop writes in place. A shorter residual is read
        // at indices at or below k, which would already hold blended values: with 3 entries read
        // as 5, k = 3 reads entry 1.
        const std::vector<float> oldMagnitudes =
            (blended & ResidualMagnitudes) ? a.residualMagnitudes_ : std::vector<float>();
        const std::vector<float> oldPhases = (blended & ResidualPhases) ? a.residualPhases_ : std::vector<float>();
        if (nb > na)
            a.AllocateResidual(total, a.flags_ & kResidualBits, 0);
        if (blended & ResidualMagnitudes) {
            const bool curves = p.resWeight1 && p.resWeight2;
            const float* mb = b.residualMagnitudes_.data();
            for (int k = 0; k < total; ++k) {
                const float y = curves ? EnvelopeBlendAt(static_cast<float>(k), static_cast<float>(total), p.resWeight1,
                                                         p.resWeight2, p.resShape, p.resShape <= 0, p.resShape >= 1)
                                       : p.resAmp;
                const float va = na < total ? ResampledByIndex(oldMagnitudes.data(), na, k, total) : oldMagnitudes[k];
                const float vb = nb < total ? ResampledByIndex(mb, nb, k, total) : mb[k];
                a.residualMagnitudes_[k] = va + (vb - va) * y;
            }
        }
        if (blended & ResidualPhases) {
            // Phases are not mixed but taken whole from one frame, B from a weight of 0.5 on.
            const bool takeA = p.resPhase < 0.5f;
            const float* source = takeA ? oldPhases.data() : b.residualPhases_.data();
            const int n = takeA ? na : nb;
            for (int k = 0; k < total; ++k)
                a.residualPhases_[k] = n < total ? ResampledByIndex(source, n, k, total) : source[k];
        }
    }

    // Gain.
    if (both(WaveformGain)) {
        if (p.hoarseness < 0) {
            // Target mean sample magnitude, hoarseness dB below the level. Level -20 and
            // hoarseness -20 give 32768 * 0.01 = 327.68; with a measured gain of 655.36 the factor
            // becomes 0.5. From here on waveformGain_ holds a factor instead of a mean.
            const float sum = a.level_ + p.hoarseness;
            const float target = sum <= -FLT_MAX ? 0.0f : 32768 * std::pow(10.0f, sum / 20);
            // Silent samples stay silent whatever their gain.
            a.waveformGain_ = a.waveformGain_ != 0 ? target / a.waveformGain_ : 0.0f;
            pending |= 0x20;
        } else {
            const float ga = a.waveformGain_, gb = b.waveformGain_;
            const float g = ga + (gb - ga) * p.waveAmp;
            a.waveformGain_ = g;
            if (p.waveform != 0) {
                // z is the gain expected from the cross-fade below, g the one wanted. Half of the
                // correction is applied: g / z = 1.5 gives a factor of 1.25.
                const float z = ga + (gb - ga) * p.waveform;
                if (g != z && z != 0) {
                    a.waveformGain_ = (g / z - 1) * 0.5f + 1;
                    pending |= 0x20;
                }
            } else if (g != ga && ga != 0) {
                // Without a cross-fade the whole ratio applies: gains 100 and 200 at waveAmp 0.5
                // give 150 / 100 = 1.5.
                a.waveformGain_ = g / ga;
                pending |= 0x20;
            }
        }
    }

    // Samples cross-faded.
    if (std::max(a.sampleCount_, b.sampleCount_) > 0 && p.waveform > 0) {
        const double w = p.waveform;
        const bool samplesA = (a.flags_ & Waveform) && a.sampleCount_ > 0;
        const bool samplesB = (b.flags_ & Waveform) && b.sampleCount_ > 0;
        auto grow = [&a](int count) {
            SmsFrameAllocRequest request;
            request.mask = Waveform;
            request.sampleCount = count;
            return a.Allocate(request) == 0 && a.sampleCount_ >= count;
        };
        if (!samplesA) {
            // Dropping the count first leaves A without samples if B has none either.
            a.sampleCount_ = 0;
            if (samplesB && grow(b.sampleCount_))
                for (int i = 0; i < b.sampleCount_; ++i)
                    a.samples_[i] = SaturatedSample(b.samples_[i] * w);
        } else if (!samplesB) {
            for (int i = 0; i < a.sampleCount_; ++i)
                a.samples_[i] = SaturatedSample(a.samples_[i] * (1 - w));
        } else {
            const int na = a.sampleCount_, nb = b.sampleCount_;
            // Growing must keep A's old samples, which the overlap still blends; the entries past
            // na are filled from B.
            if (nb <= na || grow(nb)) {
                for (int i = 0; i < std::max(na, nb); ++i) {
                    if (i < std::min(na, nb))
                        a.samples_[i] = SaturatedSample(a.samples_[i] + (b.samples_[i] - a.samples_[i]) * w);
                    else if (i < na)
                        a.samples_[i] = SaturatedSample(a.samples_[i] * (1 - w));
                    else
                        a.samples_[i] = SaturatedSample(b.samples_[i] * w);
                }
            }
        }
    }

    if (pending) {
        // Has to precede the conversion, which would otherwise use the blended residual level.
        if (p.hoarseness < 0 && (a.flags_ & Level) && (a.flags_ & ResidualLevel))
            a.residualLevel_ = a.level_ + p.hoarseness;
        convert(a, pending);
    }

    // Spectral tilt: the level change between the frames is partly given back along the partials.
    if (p.tiltCorrection && levelDifference != 0 && (a.flags_ & SineMagnitudes) && (a.flags_ & SineFrequencies)) {
        const int n = a.sineCount_;
        const float* f = a.frequencies_.data();
        float* m = a.magnitudes_.data();
        float o = n > 0 ? f[0] : 0.0f;
        if (n >= 2) {
            o = 0.0f;
            for (int k = 1; k < n; ++k)
                if (m[k] < m[k - 1]) {
                    // The corner is the partial just before the magnitudes first fall: -20, -10,
                    // -15 at 200, 400, 600 give 400. If they never fall it stays 0 and is raised
                    // to 250 by the limits below.
                    o = f[k - 1];
                    break;
                }
        }
        o = o <= 250 ? 250.0f : o > 800 ? 800.0f : o;
        // Half the level difference times the share of the blend. A difference of 12 with sineAmp
        // 0.25 gives t = 1.5, or -4.5 when sineShape is at least 0.5.
        const float t = 0.5f * levelDifference * (p.sineShape >= 0.5f ? p.sineAmp - 1 : p.sineAmp);
        // Scales the logarithm so that the change runs from -t at o to 0 at 6 * o. For positive s
        // it then returns to -t at 11 * o, where (12 * o - f) / o is 1, and stays there; otherwise
        // partials from 6 * o up are left alone. The pieces meet without a step.
        const float s = t / std::log10(6.0f);
        for (int k = 0; k < n; ++k) {
            if (m[k] == kNoPeak)
                continue;
            if (f[k] < o)
                m[k] -= t;
            else if (f[k] < 6 * o)
                m[k] += -t + s * std::log10(f[k] / o);
            else if (f[k] < 11 * o && s > 0)
                m[k] += -t + s * std::log10((12 * o - f[k]) / o);
            else if (s > 0)
                m[k] -= t;
        }
    }
    return 0;
}
