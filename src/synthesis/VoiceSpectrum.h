// Small spectral helpers shared by the voice renderer, the noise components and the unvoiced path
// of the voice-effect chain. Spectra span 0 .. 22050 Hz in `bins` bins (bin j at j * 22050 /
// (bins - 1) Hz); complex spectra are a real and an imaginary array with 32768 as full scale.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/SpectralWindows.h"
#include "core/Envelope.h"
#include "core/Interpolation.h"
#include "core/Phase.h"
#include "core/Units.h"
#include "synthesis/VoiceEffectState.h"

inline constexpr float kSilenceDb = -200.0f;

// trunc(x) as a bin or partial index, held within +-2^28 (far beyond any spectrum, so that index
// arithmetic around it cannot overflow); NaN gives 0.
inline int TruncToBin(double x)
{
    constexpr double kLimit = 1 << 28;
    return x != x ? 0 : static_cast<int>(std::clamp(x, -kLimit, kLimit));
}

// x brought by whole turns of 2 pi into [-pi, pi).
inline double WrapPhaseSigned(double x)
{
    return x - kTwoPi * std::floor((x + kPi) / kTwoPi);
}

// into gains from over the first bins bins (as far as both pairs reach).
inline void AddSpectrumPair(const SpectrumPair& from, SpectrumPair* into, int bins)
{
    const size_t n = std::min({static_cast<size_t>(std::max(bins, 0)), from.real.size(), from.imaginary.size(),
                               into->real.size(), into->imaginary.size()});
    for (size_t j = 0; j < n; ++j) {
        into->real[j] += from.real[j];
        into->imaginary[j] += from.imaginary[j];
    }
}

// x wrapped into [0, 2 pi), quickly when it lies within a turn of that range.
inline double WrapPhaseQuick(double x)
{
    if (x >= 0.0) {
        if (x < kTwoPi)
            return x;
        if (x < 2.0 * kTwoPi)
            return x - kTwoPi;
    } else if (x >= -kTwoPi) {
        const double y = x + kTwoPi;
        return y < kTwoPi ? y : 0.0;
    }
    return WrapPhasePositive(x);
}

// The envelope emptied into a point list of float values with the interpolation and range, default 0.
inline void ConfigurePointEnvelope(CEnvelope* envelope, signed char interpolation, float minimum, float maximum)
{
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, interpolation, minimum, maximum,
                        0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
}

// An envelope read along x, the two common shapes found once: the identity map (two points (0, 0)
// and (1, 1), linear) and a flat envelope answer without a search. Null reads as the fallback.
class EnvelopeReader {
public:
    explicit EnvelopeReader(const CEnvelope* envelope, float fallback = 0.0f);
    float At(double x) const
    {
        if (kind_ == Kind::kIdentity)
            return static_cast<float>(std::clamp(x, 0.0, 1.0));
        if (kind_ == Kind::kFlat)
            return value_;
        return envelope_->GetValue(x);
    }

private:
    enum class Kind { kGeneral, kIdentity, kFlat };
    const CEnvelope* envelope_;
    Kind kind_ = Kind::kGeneral;
    float value_ = 0.0f;
};

// The spectral region around one source harmonic as it reads at its new place: the band source's
// bins moved by shift bins, raised by gain dB and turned by offset radians. Every bin of one region
// lies at the same fraction between two source bins, so the interpolation weights are found once.
struct RegionKernel;

class RegionSource {
public:
    // magnitudes and phases: the band source's (dB, radians); splineMagnitudes: the source's, read
    // between bins. A region that does not move copies its bins (magnitudes plus the gain) unless
    // splineAtZeroShift is set, which reads them through the spline as any other shift.
    RegionSource(const float* magnitudes, const float* phases, const float* splineMagnitudes, int bins, double shift,
                 float gain, double offset, bool splineAtZeroShift = false);
    // Bin j of the moved region: magnitude (dB) and phase wrapped into [0, 2 pi); the magnitude is
    // CubicBSplineInterpolate's and the phase InterpolatePhase's at j + shift.
    void At(int j, float* magnitude, float* phase) const;
    // Bins lo .. hi - 1 of the region into magnitude[j - lo] and phase[j - lo].
    void Fill(int lo, int hi, float* magnitude, float* phase) const;
    // Bins lo .. hi - 1 of the region in one pass, as Fill, DbToAmplitudesFast and AddPolar give
    // them (within a few units in the last place in the masked vector form, MaskedVectors.h): added at leftScale into leftReal / leftImag and, when given, at rightScale into
    // rightReal / rightImag; their levels and phases written into levels and phases when given. All
    // arrays are indexed by bin.
    void AddTo(int lo, int hi, float leftScale, float* leftReal, float* leftImag, float rightScale, float* rightReal,
               float* rightImag, float* levels, float* phases) const;
    // AddTo reads the phase steps of the source (PhaseStepsOf of its phases) rather than working them out;
    // the same values.
    void UsePhaseSteps(const float* steps) { phaseSteps_ = steps; }

private:
    const float* magnitudes_;
    const float* phases_;
    const float* splineMagnitudes_;
    int bins_;
    double shift_;
    bool copy_; // the region does not move and copies its bins
    float gain_;
    double offset_;
    int base_ = 0; // floor(shift)
    double fraction_ = 0.0;
    const float* phaseSteps_ = nullptr;

    // The cubic B-spline's weights at the fraction (worked out where they are read, which is sooner
    // than loading them back).
    void Weights(double* weights) const;
    // The loop constants of the bins whose four spline neighbours lie in the spectrum.
    RegionKernel Kernel() const;
};

// steps[k] = phases[k + 1] - phases[k], phases[k + 1] first brought within pi of phases[k] by a turn, for
// k < bins - 1: the phase steps between bins that a moved region interpolates along.
void PhaseStepsOf(const float* phases, int bins, float* steps);

// Many spectrum bins at once, for the voice renderer's inner loops. The levels convert within 2e-7
// (relative) of DbToAmplitude and the phases within 1e-6 of the library's sine and cosine for phases
// of a few turns; levels of -3000 dB and below (and NaN) give 0.
// out[i] = 32768 * 10^(db[i] / 20).
void DbToAmplitudesFast(const float* db, float* out, int count);
// real[i] += scale amplitude[i] cos(phase[i]), imag[i] += scale amplitude[i] sin(phase[i]).
void AddPolar(const float* amplitude, const float* phase, int count, float* real, float* imag, float scale = 1.0f);

// Bins of a region read once and added into pairs at several scales (a choir voice's left and right
// pass). Scratch owned by its user.
class RegionBins {
public:
    // Bins lo .. hi - 1 of the region: levels (dB), phases and linear amplitudes.
    void Fill(const RegionSource& region, int lo, int hi);
    // real[lo + i] += scale * amplitude_i cos(phase_i), imag likewise, for the bins filled.
    void AddTo(double scale, float* real, float* imag);
    // The levels and phases filled, bin lo first.
    const float* Levels() const { return levels_.data(); }
    const float* Phases() const { return phases_.data(); }
    int Count() const { return count_; }

private:
    int lo_ = 0;
    int count_ = 0;
    std::vector<float> levels_;
    std::vector<float> phases_;
    std::vector<float> amplitudes_;
};

// The synthesis window's transform at a bin offset (WindowTransformAtBin(offset, 1)), from a table.
double LobeTransform(double offset);

// The main lobe of a sinusoid at real bin position q with the amplitude and phase, over the nine
// bins around it (the synthesis window's transform), folded at both ends of the spectrum: a bin
// below 0 or above bins - 1 is mirrored and conjugated, and a value landing on either end keeps twice
// its real part only. add(bin, real, imaginary) receives each folded value.
template <typename Add> void ForEachLobeBin(int bins, double q, double amplitude, double phase, Add&& add)
{
    if (bins < 2 || !(q >= 0.0) || q > bins - 1)
        return;
    const int c0 = static_cast<int>(q);
    const double delta = q - c0;
    const double c = amplitude * std::cos(phase);
    const double s = amplitude * std::sin(phase);
    const int last = bins - 1;
    for (int k = -4; k <= 4; ++k) {
        const double w = LobeTransform(k - delta);
        double u = w * c;
        double v = w * s;
        int b = c0 + k;
        if (b < 0) {
            b = -b;
            v = -v;
        } else if (b > last) {
            b = 2 * last - b;
            v = -v;
        }
        if (b < 0 || b > last)
            continue;
        if (b == 0 || b == last) {
            u *= 2.0;
            v = 0.0;
        }
        add(b, u, v);
    }
}
