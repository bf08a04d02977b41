// The noise-like components of the lead voice that the voice-effect chain adds after the voices of a
// voiced frame, in this order: breath (into the voice-effect output frame, from the breathiness
// preset), whisper or robot (the preset's fine structure under the voice's envelope, in place of the
// lead's harmonics), creak and growl (subharmonics between the lead's harmonics). What runs on from
// frame to frame (the subharmonic phases and the growl's period position) lives in the chain state.
#pragma once

#include <functional>

class CEnvelope;
class CSmsFrame;
class CSmsRegion;
class CSynthesisParams;
struct VoiceEffectState;

// What the components of one voiced frame read and write. All borrowed.
struct VoiceNoiseFrame {
    const CSynthesisParams* params = nullptr;
    VoiceEffectState* state = nullptr;             // main and right pairs, subharmonic phases, growl counters
    const CSmsFrame* frame = nullptr;              // the frame (its sinusoids as the voice renderer left them)
    CSmsFrame* outputFrame = nullptr;              // the voice-effect output frame, which receives the breath
    const CSmsRegion* breathinessPreset = nullptr; // first region of the preset; null: not loaded
    const CEnvelope* breathinessShape = nullptr;   // the breathiness envelope; null reads as 0 dB
    const CEnvelope* breathinessLevelCurve = nullptr;
    std::function<void()> buildBreathinessLevelCurve; // refills breathinessLevelCurve
    float pitch = 0.0f;                               // the frame pitch p, Hz
    float leadFactor = 1.0f;                          // the lead's final factor; the lead sings at p times it
    float gainDb = 0.0f;                              // the lead's
    const CEnvelope* envelope = nullptr;              // the current envelope
    const CEnvelope* timbreMap = nullptr;             // the lead's
    const CEnvelope* sineShapeFilter = nullptr;       // null reads as 0 dB
    float outputLevel = 1.0f;                         // HLNOutLevel, before the tremolo
    double leadPhaseAccumulator = 0.0;
    double outputTimeOffset = 0.0; // left by the last voice rendered in this frame
    int framesSynthesized = 0;
    double framePeriod = 256.0 / 44100.0;
    bool stereo = false;
};

// Frame 170 + (frames synthesised mod 175) of the breathiness preset's region, null when it has no
// such frame or the frame has no residual.
const CSmsFrame* BreathinessPresetFrame(const CSmsRegion* preset, int framesSynthesized);
// The creak and growl amount of a control value: c^2 (cepstral change + 1000 s20 + 0.5)^3 within
// 0..1, s20 being the frame's bit-20 scalar (0 without it) and the cepstral change 0 without features.
float RoughnessAmount(float control, const CSmsFrame& frame);

// Each adds its component when its control asks for it.
void AddBreath(const VoiceNoiseFrame& in);
void AddWhisperOrRobot(const VoiceNoiseFrame& in);
void AddCreak(const VoiceNoiseFrame& in);
void AddGrowl(const VoiceNoiseFrame& in);
// The four in the chain's order.
void AddVoiceNoiseComponents(const VoiceNoiseFrame& in);
