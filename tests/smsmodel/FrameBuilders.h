// Small frames and EpR rows for the tests of the frame operations.
#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"

namespace testframes {

inline std::vector<float> Values(const float* p, int n)
{
    return p ? std::vector<float>(p, p + n) : std::vector<float>();
}

// Frequencies (bit 1) and, when given, magnitudes (bit 0) and phases (bit 2) of as many partials as
// frequencies.
inline void SetSines(CSmsFrame& frame, const std::vector<float>& frequencies, const std::vector<float>& magnitudes = {},
                     const std::vector<float>& phases = {})
{
    const int n = static_cast<int>(frequencies.size());
    unsigned mask = CSmsFrame::SineFrequencies;
    if (!magnitudes.empty())
        mask |= CSmsFrame::SineMagnitudes;
    if (!phases.empty())
        mask |= CSmsFrame::SinePhases;
    frame.AllocateSines(n, mask, 1);
    for (int i = 0; i < n; ++i) {
        frame.GetFrequencies()[i] = frequencies[i];
        if (!magnitudes.empty())
            frame.GetMagnitudes()[i] = magnitudes[i];
        if (!phases.empty())
            frame.GetPhases()[i] = phases[i];
    }
}

// A pitch in Hz with the pitch bit.
inline void SetPitch(CSmsFrame& frame, float hz)
{
    frame.AllocatePitch(0);
    frame.SetStoredPitch(hz);
}

struct ResonanceValues {
    double frequency;
    double amplitude;
    double bandwidth;
};

// The row's resonances, in the order given.
inline void SetResonances(CSmsFrame& frame, char row, const std::vector<ResonanceValues>& values)
{
    frame.AllocateResonances(row, static_cast<int>(values.size()), 1);
    for (size_t k = 0; k < values.size(); ++k)
        frame.GetEpRRow(row).resonances[k]->Set(values[k].frequency, values[k].amplitude, values[k].bandwidth);
}

// The row's excitation curve gain + depth (e^(slope f) - 1), without an excitation resonance.
inline void SetExcitation(CSmsFrame& frame, char row, float gain, float depth, float slope)
{
    frame.AllocateExcitationResonances(row, 0, 1);
    SmsEpRRow& epr = frame.GetEpRRow(row);
    epr.excitationGain = gain;
    epr.excitationSlopeDepth = depth;
    epr.excitationSlope = slope;
}

struct Formant {
    double centre, bandwidth; // Hz
};
inline constexpr Formant kVowelA[] = {{700, 80}, {1200, 90}, {2600, 140}, {3500, 200}};

// A sung vowel (by default /a/) at pitch f0 as the analysis gives it, in compact form: the harmonics of a
// glottal source falling 12 dB per octave above 100 Hz, radiated (+6 dB per octave) through a cascade of
// the formants, each a two-pole resonance of unit gain at 0 Hz.
inline void MakeSourceFilterVoice(CSmsFrame& frame, double f0, std::span<const Formant> formants = kVowelA)
{
    std::vector<float> f, m;
    for (int k = 1; k * f0 < 22050.0f; ++k) {
        const double hz = f0 * k;
        double gain = hz / 1000 / (1 + (hz / 100) * (hz / 100));
        for (const Formant& formant : formants) {
            const double fc = formant.centre, half = formant.bandwidth / 2;
            gain *= (fc * fc + half * half) /
                    std::sqrt(((fc - hz) * (fc - hz) + half * half) * ((fc + hz) * (fc + hz) + half * half));
        }
        f.push_back(static_cast<float>(hz));
        m.push_back(static_cast<float>(20 * std::log10(gain) - 20));
    }
    SetSines(frame, f, m);
    SetPitch(frame, static_cast<float>(f0));
    frame.Normalize(0x03, 22050.0f, 0);
}

} // namespace testframes
