// The frames of a damaged SMS file through the voice-effect chain: the file loaded in full, the first
// frames of its first track rendered one by one by the chain of a synthesiser in the SPP mode (with
// its spectral-peak transposition first), and the track re-synthesised in that mode. The first three
// bytes choose the effects, the lead voice's transposition and the stretch; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/TrackResynthesis.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr int kFrames = 8;

// The effects of the bits: harmony voices, chord mode, whisper, robot, breath, growl and creak.
void SetEffects(CSynthesisParams& set, unsigned bits)
{
    using namespace SynthesisParam;
    auto constant = [&set](unsigned id, float value) { set.SetParameter(id, value, CEnvelope::kWholeEnvelope); };
    constant(HLNLeadVoice, 1.0f);
    if (bits & 1) {
        constant(HLNVoice1, 1.0f);
        constant(HLNVoice1_PitchTransposition, 1.5f);
        constant(HLNVoice2, 1.0f);
        constant(HLNVoice2_PitchTransposition, 0.75f);
    }
    if (bits & 2)
        constant(HLNChordMode, 1.0f);
    if (bits & 4)
        constant(HLNWhisper, 1.0f);
    if (bits & 8)
        constant(HLNRobotizer, 1.0f);
    if (bits & 16)
        constant(HLNBreathiness, 1.0f);
    if (bits & 32)
        constant(HLNGrowl, 1.0f);
    if (bits & 64)
        constant(HLNCreaky, 1.0f);
    if (bits & 128)
        constant(HLNPitchQuantize, 1.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    if (size < 3)
        return 0;
    const float transposition = fuzzsupport::FactorOf(data[1]);
    const std::string& path = fuzzsupport::InputFile(data + 3, size - 3, ".sms");
    CSmsFile file;
    if (file.Load(path.c_str(), 0, nullptr) != 0)
        return 0;
    CSmsTrack* track = fuzzsupport::FirstTrack(file);
    if (!track)
        return 0;

    CSynthesisParams set;
    set.TimeMode = 1;
    set.SetParameter(SynthesisParam::SPPSynthesis, 1.0f, 0.0);
    SetEffects(set, data[0]);
    CSmsSynthesizer synthesizer(&set, nullptr, nullptr, nullptr, nullptr, nullptr);
    int rendered = 0;
    for (int r = 0; r < track->GetRegionCount() && rendered < kFrames; ++r) {
        CSmsRegion* region = track->GetRegion(r);
        for (int k = 0; k < region->GetFrameCount() && rendered < kFrames; ++k, ++rendered) {
            CSmsFrame frame;
            region->GetFrame(k)->CopyTo(&frame, 0xFFFFFFFFu, /*copyTime=*/1);
            synthesizer.TransposeByPeakRegions(transposition, &frame, 44100, synthesizer.GetFramePeriod(), nullptr);
            synthesizer.ApplyVoiceEffects(transposition, &frame, 44100, synthesizer.GetFramePeriod(), 0.0, nullptr);
            synthesizer.CountHop();
        }
    }

    testsupport::ResynthesisSettings settings;
    settings.road = testsupport::SynthesisRoad::kVoiceEffects;
    settings.transposition = transposition;
    settings.stretch = fuzzsupport::FactorOf(data[2]);
    settings.seconds = fuzzsupport::kSynthesisSeconds;
    testsupport::ResynthesizeTrack(*track, settings);
    return 0;
}
