// Builders for the synthesis tests: parameter sets, tracks of exactly known partials (frequency,
// magnitude and phase at every frame time, as an ideal analysis would give them) and sound samples.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SynthesisParamIds.h"

namespace synthtest {

// A set at the rate with the hop and the outputs (SynthesisOutput bits).
inline std::unique_ptr<CSynthesisParams> MakeParams(int rate, int hop, int outputs)
{
    auto params = std::make_unique<CSynthesisParams>();
    params->SetParameter(SynthesisParam::SamplingRate, static_cast<float>(rate), 0.0);
    params->SetParameter(SynthesisParam::FrameSize, static_cast<float>(hop), 0.0);
    params->SetParameter(SynthesisParam::SynthesisOutput, static_cast<float>(outputs), 0.0);
    return params;
}

struct ToneSpec {
    int rate = 44100;
    int hop = 256;
    double seconds = 0.5;
    double f0 = 220.0;
    int harmonics = 10;
    float firstDb = -12.0f; // harmonic k is 3 (k - 1) dB below
    bool voiced = true;     // false: no pitch (the partials stay)
    int residualBins = 0;   // residual magnitudes (-90 dB) and phases (0) when above 0
    double vibratoRate = 0.0;
    double vibratoCents = 0.0;
};

// The fundamental's frequency and its phase (cosine phase, radians) at time t.
inline void ToneAt(const ToneSpec& spec, double t, double* f, double* phase)
{
    const double depth = spec.vibratoCents / 1200.0 * std::log(2.0);
    if (spec.vibratoRate > 0.0) {
        // f(t) = f0 (1 + depth sin(2 pi r t)) to first order; its integral in closed form.
        *f = spec.f0 * (1.0 + depth * std::sin(kTwoPi * spec.vibratoRate * t));
        *phase = kTwoPi * spec.f0 * (t + depth * (1.0 - std::cos(kTwoPi * spec.vibratoRate * t)) /
                                              (kTwoPi * spec.vibratoRate));
    } else {
        *f = spec.f0;
        *phase = kTwoPi * spec.f0 * t;
    }
}

// The first count samples an ideal synthesis of the tone gives (16-bit full scale 32768), with the
// fundamental's phase moved by offset (harmonic k by k offset).
inline std::vector<double> ToneReference(const ToneSpec& spec, size_t count, double offset = 0.0)
{
    std::vector<double> out(count, 0.0);
    for (size_t i = 0; i < count; ++i) {
        double f = 0.0, phase = 0.0;
        ToneAt(spec, static_cast<double>(i) / spec.rate, &f, &phase);
        for (int k = 1; k <= spec.harmonics; ++k)
            out[i] += 32768.0 * std::pow(10.0, (spec.firstDb - 3.0f * (k - 1)) / 20.0) * std::cos(k * (phase + offset));
    }
    return out;
}

// One region of frames every hop / rate seconds holding the tone's partials at the frame time.
inline std::unique_ptr<CSmsTrack> MakeToneTrack(const ToneSpec& spec)
{
    const double period = static_cast<double>(spec.hop) / spec.rate;
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(period);
    track->SetNyquistFrequency(spec.rate / 2.0f);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(period);
    const int frames = static_cast<int>(std::lround(spec.seconds / period));
    for (int n = 0; n < frames; ++n) {
        const double t = n * period;
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(t);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::kSineBits | (spec.voiced ? CSmsFrame::Pitch : 0u);
        request.sineCount = spec.harmonics;
        if (spec.residualBins > 0) {
            request.mask |= CSmsFrame::kResidualBits;
            request.residualSize = spec.residualBins;
        }
        frame->Allocate(request);
        double f = 0.0, phase = 0.0;
        ToneAt(spec, t, &f, &phase);
        if (spec.voiced)
            frame->SetStoredPitch(static_cast<float>(f));
        for (int k = 0; k < spec.harmonics; ++k) {
            frame->GetFrequencies()[k] = static_cast<float>((k + 1) * f);
            frame->GetMagnitudes()[k] = spec.firstDb - 3.0f * k;
            frame->GetPhases()[k] = static_cast<float>(WrapPhasePositive((k + 1) * phase));
        }
        for (int k = 0; k < spec.residualBins; ++k)
            frame->GetResidualMagnitudes()[k] = -90.0f;
        region->AddFrame(std::move(frame));
    }
    region->SetDuration(frames * period);
    track->AddRegion(std::move(region), -1);
    return track;
}

// The frames of a run that steps through length seconds of input by step.
inline int StepsThrough(double length, double step)
{
    int n = 0;
    for (double t = 0.0; t < length; t += step)
        ++n;
    return n;
}

inline std::vector<short> SamplesOf(CSound& sound)
{
    std::vector<short> samples(static_cast<size_t>(sound.GetSampleCount()));
    if (!samples.empty())
        sound.GetSoundData(samples.data(), sound.GetSampleCount(), 0);
    return samples;
}

// 10 log10 of the reference's energy over the error's, samples from..to - 1.
inline double SignalToErrorDb(const std::vector<double>& reference, const std::vector<short>& output, int from,
                              int to)
{
    double signal = 0.0, error = 0.0;
    for (int i = from; i < to; ++i) {
        signal += reference[i] * reference[i];
        error += (output[i] - reference[i]) * (output[i] - reference[i]);
    }
    return 10.0 * std::log10(signal / std::max(error, 1e-30));
}

} // namespace synthtest
