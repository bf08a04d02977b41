// Small frames and EpR rows for the tests of the frame operations.
#pragma once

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

} // namespace testframes
