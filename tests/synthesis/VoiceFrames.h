// Builders for the voice-effect tests: frames of the voice-effect mode (sinusoids marking the
// harmonic peaks, the whole short-time spectrum in the residual arrays as dB and radians), the current
// envelope and region map the chain makes of them, and a renderer bound to a fresh chain state.
#pragma once

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "analysis/SpectralWindows.h"
#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceEffectState.h"
#include "synthesis/VoiceRenderer.h"

namespace voicetest {

// 2206 bins: exactly 10 Hz apart over 0 .. 22050 Hz.
inline constexpr int kTenHzBins = 2206;

// How a test voice frame is made: its pitch, harmonics and their levels, spectrum size and phases.
struct VoiceSpec {
    double f0 = 200.0;
    int harmonics = 20;
    float firstDb = -20.0f;
    float slopeDb = -1.0f; // per harmonic
    int bins = kTenHzBins;
    double time = 0.0;
    double phaseOffset = 0.3; // fundamental phase at time 0
    float floorDb = -120.0f;
};

// The level (dB) that the description gives harmonic k (0-based).
inline float HarmonicDb(const VoiceSpec& spec, int k)
{
    return spec.firstDb + spec.slopeDb * k;
}

// A voiced frame as described: its harmonics as sinusoids and their main lobes (the synthesis window's
// transform) summed into the residual spectrum over a flat floor.
inline std::unique_ptr<CSmsFrame> MakeVoiceFrame(const VoiceSpec& spec)
{
    auto frame = std::make_unique<CSmsFrame>();
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kSineBits | CSmsFrame::kResidualBits | CSmsFrame::Pitch;
    request.sineCount = spec.harmonics;
    request.residualSize = spec.bins;
    frame->Allocate(request);
    frame->SetTime(spec.time);
    frame->SetStoredPitch(static_cast<float>(spec.f0));
    std::vector<std::complex<double>> bins(static_cast<size_t>(spec.bins), DbToAmplitude(spec.floorDb));
    for (int k = 0; k < spec.harmonics; ++k) {
        const double f = (k + 1) * spec.f0;
        const double phase = WrapPhasePositive((k + 1) * (kTwoPi * spec.f0 * spec.time + spec.phaseOffset));
        frame->GetFrequencies()[k] = static_cast<float>(f);
        frame->GetMagnitudes()[k] = HarmonicDb(spec, k);
        frame->GetPhases()[k] = static_cast<float>(phase);
        const double q = f * (spec.bins - 1) / 22050.0;
        const double a = DbToAmplitude(HarmonicDb(spec, k));
        for (int j = static_cast<int>(q) - 4; j <= static_cast<int>(q) + 5; ++j)
            if (j >= 0 && j < spec.bins)
                bins[static_cast<size_t>(j)] +=
                    std::polar(a * WindowTransformAtBin(static_cast<float>(j - q), 1.0f), phase);
    }
    for (int j = 0; j < spec.bins; ++j) {
        frame->GetResidualMagnitudes()[j] = AmplitudeToDb(static_cast<float>(std::abs(bins[static_cast<size_t>(j)])));
        frame->GetResidualPhases()[j] = static_cast<float>(WrapPhasePositive(std::arg(bins[static_cast<size_t>(j)])));
    }
    return frame;
}

// The chain's current envelope of a voiced frame: a point per sinusoid, -200 at the top, the lowest
// sinusoid less 3 dB at 0.
inline void BuildCurrentEnvelope(const CSmsFrame& frame, CEnvelope* envelope)
{
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f,
                        20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    float lowest = -200.0f;
    double lowestF = 1e9;
    for (int i = 0; i < frame.GetSineCount(); ++i) {
        const float f = frame.GetFrequencies()[i];
        if (f > 0.0f) {
            envelope->AddPoint(f / 22050.0, frame.GetMagnitudes()[i]);
            if (f < lowestF) {
                lowestF = f;
                lowest = frame.GetMagnitudes()[i];
            }
        }
    }
    envelope->AddPoint(1.0, -200.0f);
    envelope->AddPoint(0.0, lowest - 3.0f);
}

// The chain's region map: each partial's region ends half way to the next partial.
inline std::vector<int> RegionMapOf(const CSmsFrame& frame)
{
    std::vector<int> map(kVoiceEffectPartials, -1);
    const int bins = frame.GetResidualSize();
    const float* f = frame.GetFrequencies();
    for (int i = 0; i < frame.GetSineCount(); ++i) {
        if (!(f[i] > 0.0f))
            continue;
        int next = -1;
        for (int j = i + 1; j < frame.GetSineCount(); ++j)
            if (f[j] > 0.0f) {
                next = j;
                break;
            }
        map[static_cast<size_t>(i)] = next >= 0 ? static_cast<int>((f[i] + f[next]) / 2.0 * (bins - 1) / 22050.0 + 0.5)
                                                : static_cast<int>(f[i] * (bins - 1) / 22050.0 + 5.5);
    }
    return map;
}

// A chain state with a set, its pitch history holding the voice's pitch, and a renderer bound to it.
struct RenderRig {
    explicit RenderRig(float pitch = 200.0f)
    {
        state.Build(/*stereo=*/false, /*choir=*/false);
        state.pitchHistoryA.fill(pitch);
        VoiceRenderBindings bindings;
        bindings.params = &params;
        bindings.state = &state;
        renderer = std::make_unique<CVoiceRenderer>(bindings);
        identity.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1.0f,
                           0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
        identity.AddPoint(1.0, 1.0f);
        out.Allocate();
    }

    // The call of voice 0 over the frame at the factor into the out pair.
    VoiceRenderCall CallFor(CSmsFrame* frame, float factor)
    {
        BuildCurrentEnvelope(*frame, &envelope);
        regionMap = RegionMapOf(*frame);
        VoiceRenderCall call;
        call.sourcePitch = frame->GetPitch();
        call.pitchFactor = factor;
        call.source = frame;
        call.bandSource = frame;
        call.outReal = out.real.data();
        call.outImag = out.imaginary.data();
        call.envelope = &envelope;
        call.timbreMap = &identity;
        call.phaseAccumulator = &state.voicePhases[0];
        call.regionMap = regionMap.data();
        call.framesSynthesized = 10;
        return call;
    }

    double OutDb(int bin) const
    {
        return AmplitudeToDb(static_cast<float>(
            std::hypot(out.real[static_cast<size_t>(bin)], out.imaginary[static_cast<size_t>(bin)])));
    }

    CSynthesisParams params;
    VoiceEffectState state;
    std::unique_ptr<CVoiceRenderer> renderer;
    CEnvelope identity;
    CEnvelope envelope;
    std::vector<int> regionMap;
    SpectrumPair out;
};

} // namespace voicetest
