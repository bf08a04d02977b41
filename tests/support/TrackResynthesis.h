// Re-synthesis of a loaded SMS track along each road a user can take (whole-track synthesis with phase
// alignment and a harmoniser voice, pulse synthesis, the stereo pair, the voice-effect chain), with the
// parameter set a workspace gives a track: sampling rate and hop from the track's Nyquist frequency
// and frame period. For the tests and fuzz targets of damaged models.
// Header-only: it needs the synthesis library, which the support library does not link.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/PresetFolders.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/StereoSmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace testsupport {

enum class SynthesisRoad { kTrack, kPulses, kStereoPair, kVoiceEffects };

struct ResynthesisSettings {
    SynthesisRoad road = SynthesisRoad::kTrack;
    float stretch = 1.0f;       // TimeStretch
    float transposition = 1.0f; // AttSinePitchTransposition, or the lead voice's in the SPP roads
    double seconds = 1000.0;    // of input from the start (EndSelectionTime)
    std::string presetFolder;   // where the voice effects look for presets (none when empty)
};

// The samples of the track synthesised as the settings say (empty when no sound came out).
inline std::vector<short> ResynthesizeTrack(CSmsTrack& track, const ResynthesisSettings& settings)
{
    using namespace SynthesisParam;
    auto constant = [](CSynthesisParams& set, unsigned id, float value) {
        set.SetParameter(id, value, CEnvelope::kWholeEnvelope);
    };
    CSynthesisParams set;
    set.TimeMode = 2;
    const double nyquist = track.GetNyquistFrequency();
    const double rate = std::clamp(2.0 * nyquist, 1.0, 44100.0);
    const double hop = std::clamp(rate * track.GetFramePeriod() + 0.5, 4.0, 4096.0);
    set.SetParameter(SamplingRate, static_cast<float>(rate), 0.0);
    set.SetParameter(FrameSize, static_cast<float>(hop), 0.0);
    set.SetParameter(SynthesisOutput, static_cast<float>(CSmsSynthesizer::kSoundOutput), 0.0);
    set.SetParameter(EndSelectionTime, static_cast<float>(settings.seconds), 0.0);
    constant(set, TimeStretch, settings.stretch);
    const bool spp = settings.road != SynthesisRoad::kTrack;
    if (spp) {
        set.SetParameter(SPPSynthesis, 1.0f, 0.0);
        constant(set, HLNLeadVoice_PitchTransposition, settings.transposition);
    } else {
        constant(set, AttSinePitchTransposition, settings.transposition);
        constant(set, PhaseAlign, 1.0f);
        constant(set, Harmonizer1, 1.0f);
        constant(set, Harmonizer1PitchTransposition, 1.5f);
    }
    if (settings.road == SynthesisRoad::kPulses)
        set.SetParameter(PulseSynthesis, 1.0f, 0.0);
    if (settings.road == SynthesisRoad::kVoiceEffects) {
        constant(set, HLNVoice1, 1.0f);
        constant(set, HLNVoice1_PitchTransposition, 1.5f);
        constant(set, HLNBreathiness, 0.5f);
    }
    SetPresetFolders(settings.presetFolder.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{settings.presetFolder});
    std::unique_ptr<CSound> sound, right;
    if (settings.road == SynthesisRoad::kStereoPair) {
        CStereoSmsSynthesizer pair(&set, nullptr, &sound, &right, &track, nullptr);
        pair.SynthesizeTracks(&track, &track);
    } else {
        CSmsSynthesizer synthesizer(&set, nullptr, &sound, &track, nullptr, nullptr);
        if (settings.road == SynthesisRoad::kPulses)
            synthesizer.SynthesizeTrackWithPulses(&track, 0);
        else
            synthesizer.SynthesizeTrack(&track, nullptr);
    }
    SetPresetFolders({});
    std::vector<short> samples;
    if (sound && sound->GetSampleCount() > 0) {
        samples.resize(static_cast<size_t>(sound->GetSampleCount()));
        sound->GetSoundData(samples.data(), sound->GetSampleCount(), 0);
    }
    return samples;
}

} // namespace testsupport
