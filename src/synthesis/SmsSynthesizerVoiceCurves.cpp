// The level curves the voice effects rebuild from the pitch of each frame, and the choir voices of
// one harmonic.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/Interpolation.h"
#include "core/Phase.h"
#include "core/Units.h"
#include "smsmodel/SmsRegion.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/VoiceSpectrum.h"

namespace {

constexpr double kFrequencyScale = 22050.0;
constexpr int kHistory = 25;

void AddPointAtHz(CEnvelope* curve, double hz, float value)
{
    curve->AddPoint(hz / kFrequencyScale, value);
}

// The mean of the pitch-history entries at lags first .. min(last, run) - 1 (lag 0 the newest), or
// the newest when the range is empty.
float MeanPitchOverLags(const std::array<float, kHistory>& history, int first, int last, int run)
{
    const int end = std::min({last, run, kHistory});
    const int begin = std::max(first, 0);
    if (begin >= end)
        return history.back();
    float sum = 0.0f;
    for (int lag = begin; lag < end; ++lag)
        sum += history[kHistory - 1 - lag];
    return sum / (end - begin);
}

// The sinusoid phase of partial index of a frame, 0 when absent.
float PartialPhase(const CSmsFrame* frame, int index)
{
    const float* phases = frame ? frame->GetPhases() : nullptr;
    return phases && index >= 0 && index < frame->GetSineCount() ? phases[index] : 0.0f;
}

} // namespace

void CSmsSynthesizer::BuildHarmonicLevelCurve(float f0)
{
    CEnvelope& curve = harmonicBreathCurve_;
    curve.Reset();
    const double a = f0 > 250.0f ? (f0 - 250.0) * 0.01 : 0.0;
    const double b = std::min(a, 1.0);
    const float level = static_cast<float>(-10.0 - 5.0 * b);
    AddPointAtHz(&curve, 0.0, static_cast<float>(1.0 - b));
    AddPointAtHz(&curve, 1.5 * f0, static_cast<float>(1.0 - b));
    AddPointAtHz(&curve, f0 * (4.0 - std::min(a, 2.0)), level);
    AddPointAtHz(&curve, std::max(4.0 * f0, 800.0), level);
    AddPointAtHz(&curve, 3000.0 + 2000.0 * a, 0.0f);
    AddPointAtHz(&curve, kFrequencyScale, 0.0f);
}

void CSmsSynthesizer::BuildBreathinessLevelCurve(float f0)
{
    CEnvelope& curve = breathinessLevelCurve_;
    curve.Reset();
    AddPointAtHz(&curve, 0.0, -90.0f);
    AddPointAtHz(&curve, f0, -50.0f);
    AddPointAtHz(&curve, 4.0 * f0, -35.0f);
    AddPointAtHz(&curve, 2000.0, -10.0f);
    AddPointAtHz(&curve, kFrequencyScale, 0.0f);
}

void CSmsSynthesizer::AddChoirHarmonic(int harmonic, CSmsFrame* output, float factor)
{
    if (!voiceEffects_)
        return;
    std::array<CEnvelope*, kHistory> byLag;
    for (int lag = 0; lag < kHistory; ++lag)
        byLag[lag] = &voiceEffects_->choirEnvelopeHistory[kHistory - 1 - lag];
    AddChoirHarmonic(harmonic, 0.0f, 0.0f, 0.0f, output, byLag.data(), 0.0f, factor);
}

void CSmsSynthesizer::AddChoirHarmonic(int harmonic, float, float, float, CSmsFrame* output,
                                       CEnvelope* const* envelopeHistory, float, float factor)
{
    if (!voiceEffects_ || !choir_ || !output || !envelopeHistory || harmonic < 0 || harmonic >= kVoiceEffectPartials)
        return;
    VoiceEffectState& state = *voiceEffects_;
    if (state.choirPhaseTables.size() < kChoirVoiceCount)
        return;
    const int k = harmonic + 1;
    const int n = output->GetResidualSize();
    float* outMagnitudes = output->GetResidualMagnitudes();
    float* outPhases = output->GetResidualPhases();
    if (n < 2)
        return;
    const bool rightExists = !state.right.real.empty();

    for (int v = 0; v < kChoirVoiceCount; ++v) {
        const ChoirVoice& voice = state.choirVoices[v];
        if (!(voice.gain > 0.0f))
            continue;
        const ChoirTemplate* choirTemplate = &presets_.choir[0];
        if (v % 2 == 1 && presets_.choir[1].sms.region)
            choirTemplate = &presets_.choir[1];
        const CSmsRegion* region = choirTemplate->sms.region;
        const int first = choirTemplate->firstFrame;
        const int last = choirTemplate->lastFrame;
        // A missing or short template (or its envelope) leaves this voice out.
        if (!region || !choirTemplate->shape || last <= first || region->GetFrameCount() <= last)
            continue;
        SpectrumPair* bus = &state.main;
        SpectrumPair* rightBus = &state.right;
        if (voice.bus >= 1) {
            if (voice.bus > static_cast<int>(state.delayRing.size()))
                continue;
            bus = &state.delayRing[voice.bus - 1];
            rightBus = &state.rightDelayRing[voice.bus - 1];
        }

        const float meanPitch =
            MeanPitchOverLags(state.pitchHistoryA, voice.pitchLags[0], voice.pitchLags[1], state.voicedRun);
        const double E = voice.pitchFactor * k * meanPitch * factor;
        const double F = k * choirTemplate->fundamental;
        const int index =
            first + static_cast<int>((std::abs((v + 5) * (v + 17)) + static_cast<long long>(framesSynthesized_)) %
                                     (last - first));
        // The voice's template frame is read once per output frame.
        ChoirFrameSlot& slot = choirFrames_[static_cast<size_t>(v)];
        if (slot.stamp != framesSynthesized_ || slot.region != region || slot.index != index) {
            slot.stamp = framesSynthesized_;
            slot.region = region;
            slot.index = index;
            slot.frame = region->GetFrameContent(index, &slot.scratch);
        }
        const CSmsFrame* frame = slot.frame;
        if (!frame || !frame->GetResidualMagnitudes() || !frame->GetResidualPhases())
            continue;

        double& phase = state.choirPhaseTables[v][harmonic];
        phase = WrapPhasePositive(phase + (E - F) * framePeriod_ * kTwoPi);
        if (index == first) {
            // The loop restarts: the phase continues from the loop's last frame.
            CSmsFrame lastScratch;
            const CSmsFrame* lastFrame = region->GetFrameContent(last, &lastScratch);
            const double Q = PartialPhase(frame, harmonic);
            double P = PartialPhase(lastFrame, harmonic) + kTwoPi * F * framePeriod_;
            P = Q + PhaseDifference(WrapPhasePositive(P), WrapPhasePositive(Q));
            phase = WrapPhasePositive(P - Q + phase);
        }

        const double M = (n - 1) * (F - E) / kFrequencyScale;
        const int centre = TruncToBin(std::round((n - 1) * E / kFrequencyScale));
        const int halfWidth = TruncToBin(std::round((n - 1) * choirTemplate->fundamental / (2.0 * kFrequencyScale)));
        const int lo = std::max(centre - halfWidth, 0);
        const int hi = std::min({centre + halfWidth, n - 1, static_cast<int>(bus->real.size())});

        // The template's bins moved by M; bins whose source position falls outside the template or
        // the output are left out, and a voice with none left needs no level.
        const int size = frame->GetResidualSize();
        const int top = std::min(n, size) - 1;
        const int from = std::max(lo, TruncToBin(std::ceil(-M)));
        const int to = std::min(hi, TruncToBin(std::floor(top - M)) + 1);
        if (from >= to || size < 1)
            continue;

        // Level correction: the recent envelopes at the mapped frequency against the template's shape.
        const double x = voice.frequencyMap.GetValue(E / kFrequencyScale);
        const int envelopeEnd = std::min({voice.envelopeLags[1], kHistory, state.voicedRun});
        double level = 0.0;
        if (voice.envelopeLags[0] < envelopeEnd) {
            for (int lag = voice.envelopeLags[0]; lag < envelopeEnd; ++lag)
                level += envelopeHistory[lag] ? choirSweeps_[v * kHistory + lag].At(*envelopeHistory[lag], x) : 0.0;
            level /= envelopeEnd - voice.envelopeLags[0];
        } else if (envelopeHistory[0]) {
            level = envelopeHistory[0]->GetValue(x);
        }
        const double correction = level -
                                  choirShapeSweeps_[choirTemplate == &presets_.choir[0] ? 0 : 1].At(
                                      *choirTemplate->shape, F / kFrequencyScale) +
                                  3.0;

        // The moved bins raised by the correction and turned by the voice's phase, added into the
        // voice's buses; the left pass also leaves them in the output frame.
        const RegionSource source(frame->GetResidualMagnitudes(), frame->GetResidualPhases(),
                                  frame->GetResidualMagnitudes(), size, M, static_cast<float>(correction), phase,
                                  /*splineAtZeroShift=*/true);
        const bool left = voice.leftPan > 0.0;
        const bool right = rightExists && voice.rightPan > 0.0 && to <= static_cast<int>(rightBus->real.size());
        const float leftScale = static_cast<float>(voice.gain * voice.leftPan);
        const float rightScale = static_cast<float>(voice.gain * voice.rightPan);
        if (left) {
            source.AddTo(from, to, leftScale, bus->real.data(), bus->imaginary.data(), rightScale,
                         right ? rightBus->real.data() : nullptr, right ? rightBus->imaginary.data() : nullptr,
                         outMagnitudes, outPhases);
        } else if (right) {
            source.AddTo(from, to, rightScale, rightBus->real.data(), rightBus->imaginary.data(), 0.0f, nullptr,
                         nullptr, nullptr, nullptr);
        }
    }
}
