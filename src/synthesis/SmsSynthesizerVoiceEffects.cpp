// The voice-effect chain of the SPP synthesis mode: per frame the working values, the chain state
// from frame to frame, the pitch shaping, and the rendering steps (VoiceRender.h) in their order;
// the finished spectrum goes back into the frame's residual arrays as real and imaginary parts.
#include <algorithm>
#include <cmath>

#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoicePitchShaping.h"
#include "synthesis/VoiceRender.h"
#include "synthesis/VoiceSpectrum.h"

namespace {

constexpr int kMaxChainSinusoids = 699;
constexpr float kLowestVoicedPitch = 35.0f;
constexpr double kFrequencyScale = 22050.0; // voice-effect frequencies map to x = f / 22050
constexpr float kComponentThreshold = 1e-8f;
// The spectra grow at most to the bins of the largest analysis FFT; a frame of more bins (only a
// damaged or foreign file holds one) is worked on over that many.
constexpr int kLargestSpectrum = CSpectralProcessor::kMaxFftSize / 2 + 1;

template <size_t N> void Push(std::array<float, N>& history, float value)
{
    std::copy(history.begin() + 1, history.end(), history.begin());
    history.back() = value;
}

// The frame's spectral envelope from its sinusoids: x = f / 22050, dB; -200 at the top, the lowest
// sinusoid's level less 3 dB at 0.
void BuildCurrentEnvelope(const CSmsFrame& frame, CEnvelope* envelope)
{
    envelope->Reset();
    const float* f = frame.GetFrequencies();
    const float* m = frame.GetMagnitudes();
    if (f && m)
        for (int i = 0; i < frame.GetSineCount(); ++i)
            if (f[i] > 0.0f)
                envelope->AddPoint(f[i] / kFrequencyScale, m[i]);
    envelope->AddPoint(1.0, -200.0f);
    if (envelope->GetCount() >= 2)
        envelope->SetValueAt(0, envelope->GetValueAt(1) - 3.0f);
}

// Per partial the bin where its region ends: halfway to the next partial with a frequency, or five
// bins above the last one; -1 for partials without frequency.
void BuildRegionMap(const CSmsFrame& frame, int bins, std::vector<int32_t>* map)
{
    std::fill(map->begin(), map->end(), -1);
    const float* f = frame.GetFrequencies();
    const int count = std::min(frame.GetSineCount(), static_cast<int>(map->size()));
    if (!f)
        return;
    const double scale = (bins - 1) / kFrequencyScale;
    int next = -1; // the nearest later partial with a frequency
    for (int i = count - 1; i >= 0; --i) {
        if (!(f[i] > 0.0f))
            continue;
        (*map)[i] = next >= 0 ? TruncToBin((f[i] + f[next]) / 2.0 * scale + 0.5) : TruncToBin(f[i] * scale + 5.5);
        next = i;
    }
}

} // namespace

void CSmsSynthesizer::ApplyVoiceEffects(float pitchFactor, CSmsFrame* frame, int /*samplingRate*/, double framePeriod,
                                        double bandPhaseRate, CSmsFrame* rightFrame)
{
    if (!frame || !voiceEffects_ || !voiceSteps_ || !params_)
        return;
    VoiceEffectState& state = *voiceEffects_;
    const CSynthesisParams& set = *params_;
    using namespace SynthesisParam;

    // 1. Working values.
    VoiceFrameContext c;
    c.synthesizer = this;
    c.frame = frame;
    c.rightFrame = rightFrame;
    // The pitch value, also when rebuilding the frequencies from it has spent the frame's pitch bit.
    const float rawPitch = std::max(frame->GetPitch(), 0.0f);
    voicePitch_ = rawPitch;
    c.pitch = rawPitch < kLowestVoicedPitch ? 0.0f : rawPitch;
    c.entryPitchFactor = c.pitchFactor = pitchFactor;
    c.gainDb = pitchFactor > 0.0f ? 6.0f * std::log2(pitchFactor) : -200.0f;
    const PitchShapingControls controls = PitchShapingControls::Read(set);
    c.outputLevel = c.workingOutputLevel = controls.outputLevel;
    const double time = frame->GetTime();
    c.whisper = static_cast<float>(set.GetValue(HLNWhisper, time));
    c.robot = static_cast<float>(set.GetValue(HLNRobotizer, time));
    c.breath = static_cast<float>(set.GetValue(HLNBreathiness, time));
    c.framePeriod = framePeriod;
    c.bandPhaseRate = bandPhaseRate;
    // The spectra hold every bin of the frame, also of large FFT sizes.
    state.GrowSpectra(
        std::min(std::max(frame->GetResidualSize(), rightFrame ? rightFrame->GetResidualSize() : 0), kLargestSpectrum));
    c.residualBins = std::min(frame->GetResidualSize(), state.SpectrumLength());
    const int rightBins = rightFrame ? std::min(rightFrame->GetResidualSize(), state.SpectrumLength()) : 0;

    // 2. At most 699 sinusoids.
    LimitSinusoids(frame, kMaxChainSinusoids);

    // 3. The voiced run; the first unvoiced frame after a voiced passage clears its state.
    VoiceRenderSteps& steps = *voiceSteps_;
    if (c.pitch <= 0.0f) {
        if (state.voicedRun > 0) {
            state.ClearPassage();
            steps.EndVoicedPassage();
        }
        state.voicedRun = 0;
    } else {
        ++state.voicedRun;
    }

    // 4. Histories. A frame without its feature record repeats the last level.
    const SmsFrameFeatures* features = frame->GetFeatures();
    PitchShapingFrame shaping;
    shaping.pitch = c.pitch;
    shaping.rawPitch = rawPitch;
    shaping.hasLevel = features != nullptr;
    shaping.level = features ? features->value[SmsFrameFeatures::kWaveformLevelDb] : state.levelHistory.back();
    shaping.time = time;
    shaping.framePeriod = framePeriod;
    shaping.framesSynthesized = framesSynthesized_;
    Push(state.pitchHistoryA, c.pitch * pitchFactor);
    Push(state.pitchHistoryB, c.pitch * pitchFactor);
    Push(state.levelHistory, shaping.level);

    // 5. Pitch shaping.
    PitchShapingValues values{c.pitchFactor, c.gainDb, c.workingOutputLevel};
    ShapePitch(state, controls, shaping, &values);
    c.pitchFactor = values.pitchFactor;
    c.gainDb = values.gainDb;
    c.workingOutputLevel = values.workingOutputLevel;

    // 6. Harmony factors; 7. an unvoiced frame takes its own path.
    steps.ComputeHarmonyFactors(c);
    if (c.pitch <= 0.0f) {
        steps.RenderUnvoicedFrame(c);
    } else {
        // 8. The current envelope; 9. nasality and morphing have no effect in this mode.
        BuildCurrentEnvelope(*frame, &state.CurrentEnvelope());
        // 10. Region map.
        BuildRegionMap(*frame, frame->GetResidualSize(), &state.regionMap);
        // 11. Micro-variation, cleared spectra, the output level in the gain.
        steps.ApplyHarmonyMicroVariation(c);
        state.main.Clear(c.residualBins);
        if (stereo_)
            state.right.Clear(rightBins);
        c.gainDb = c.workingOutputLevel > 0.0f ? c.gainDb + 20.0f * std::log10(c.workingOutputLevel) : -200.0f;
        // 12. Voices, with the undelayed ring slot.
        steps.RenderVoices(c);
        // 13. Noise components.
        if (c.breath > kComponentThreshold)
            steps.AddBreath(c);
        if (c.whisper > kComponentThreshold || c.robot > kComponentThreshold)
            steps.AddWhisperOrRobot(c);
        steps.AddCreak(c);
        steps.AddGrowl(c);
        // 14. Output.
        auto write = [&](CSmsFrame* target, const SpectrumPair& pair, int bins) {
            float* re = target->GetResidualMagnitudes();
            float* im = target->GetResidualPhases();
            if (!re || !im)
                return;
            for (int j = 0; j < target->GetResidualSize(); ++j) {
                // Bins past the spectrum length carry nothing.
                re[j] = j < bins ? c.workingOutputLevel * pair.real[j] : 0.0f;
                im[j] = j < bins ? c.workingOutputLevel * pair.imaginary[j] : 0.0f;
            }
        };
        write(frame, state.main, c.residualBins);
        if (stereo_ && rightFrame)
            write(rightFrame, state.right, rightBins);
        state.previousLeadFactor = c.pitchFactor;
        std::copy(c.harmonyFactors.begin(), c.harmonyFactors.end(), state.previousHarmonyFactors.begin());
        frame->SetFlags(frame->GetFlags() & ~CSmsFrame::PitchInCents);
        frame->SetStoredPitch(rawPitch * c.pitchFactor);
    }

    // 15. End of frame.
    state.TurnDelayRing(c.residualBins, rightBins);
    state.lastFrameTime = time;
    std::copy(state.recentFrameTimes.begin() + 1, state.recentFrameTimes.end(), state.recentFrameTimes.begin());
    state.recentFrameTimes.back() = time;
}
