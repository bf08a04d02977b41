/*
 * Adds breath, whisper or robot, creak and growl to one voiced frame. Levels are worked out in dB
 * from the current envelope, read through the timbre map, per bin for breath, whisper and robot
 * and per subharmonic for creak and growl. Breath stays in dB in the output frame, while the
 * others become amplitudes summed into the spectrum pairs. Envelope positions run from 0 to 1 over
 * 0 to 22050 Hz. Creak and growl carry phases from frame to frame in the shared effect state, so
 * frames must be processed once each and in time order.
 */
#include "synthesis/VoiceNoise.h"

#include <algorithm>
#include <cmath>

#include "core/Envelope.h"
#include "core/RandomGenerator.h"
#include "core/SynthesisParams.h"
#include "platform/Random.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceEffectState.h"
#include "synthesis/VoiceSpectrum.h"

namespace {

constexpr double kNyquist = 22050.0;

bool Ready(const VoiceNoiseFrame& in)
{
    // Two bins are the minimum because positions are computed as j / (bins - 1), which would
    // divide by zero for one bin. The shape and filter curves are not tested, as null is valid for
    // them.
    return in.params && in.state && in.frame && in.envelope && in.timbreMap && in.frame->GetResidualSize() >= 2 &&
           in.state->SpectrumLength() >= 2;
}

int BinsOf(const VoiceNoiseFrame& in)
{
    // The smaller size bounds both the frame's residual and the spectrum pairs, so one index fits
    // both.
    return std::min(in.frame->GetResidualSize(), in.state->SpectrumLength());
}

// The preset frame's bin j (dB and radians); silent past its last bin.
void PresetBin(const CSmsFrame& preset, int j, float* magnitude, float* phase)
{
    // The loop bound comes from the voice frame and not from the preset, so j may run past the
    // preset's end.
    if (j < preset.GetResidualSize()) {
        *magnitude = preset.GetResidualMagnitudes()[j];
        *phase = preset.GetResidualPhases()[j];
    } else {
        *magnitude = kSilenceDb;
        *phase = 0.0f;
    }
}

float Panning(const CSynthesisParams& params)
{
    // Taken at time 0, whereas the breath, whisper and robot controls are read at the frame's own
    // time.
    return static_cast<float>(params.GetValue(SynthesisParam::HLNLeadVoice_Panning, 0.0));
}

// (u, v) into bin b: 1 - pan of it into the main pair, pan of it into the right pair in stereo mode.
void AddPanned(const VoiceNoiseFrame& in, double pan, int b, double u, double v)
{
    SpectrumPair& main = in.state->main;
    main.real[static_cast<size_t>(b)] += static_cast<float>((1.0 - pan) * u);
    main.imaginary[static_cast<size_t>(b)] += static_cast<float>((1.0 - pan) * v);
    SpectrumPair& right = in.state->right;
    // In mono the right share is dropped and not folded back into the main pair, so panning then
    // lowers the level.
    if (in.stereo && right.real.size() > static_cast<size_t>(b)) {
        right.real[static_cast<size_t>(b)] += static_cast<float>(pan * u);
        right.imaginary[static_cast<size_t>(b)] += static_cast<float>(pan * v);
    }
}

} // namespace

const CSmsFrame* BreathinessPresetFrame(const CSmsRegion* preset, int framesSynthesized)
{
    if (!preset)
        return nullptr;
    // The second modulo keeps the index in 170..344 even for a negative count: -1 gives 174 and so
    // frame 344, and 175 wraps back to frame 170.
    const CSmsFrame* frame = preset->GetFrame(170 + ((framesSynthesized % 175) + 175) % 175);
    // PresetBin reads both arrays without a test, so a frame lacking either is refused here.
    if (!frame || !frame->GetResidualMagnitudes() || !frame->GetResidualPhases())
        return nullptr;
    return frame;
}

float RoughnessAmount(float control, const CSmsFrame& frame)
{
    const SmsFrameFeatures* features = frame.GetFeatures();
    const double change = features ? features->value[131] : 0.0;
    const double scalar = (frame.GetFlags() & CSmsFrame::NormalizedFrequencies) ? frame.GetAuxiliaryValue() : 0.0;
    const double base = change + 1000.0 * scalar + 0.5;
    // Squaring drops the control's sign, while the cube keeps that of the base, so a negative base
    // ends at 0 after the clamp. Control 1 with a change of 0.2 and no scalar gives 0.7 cubed, or
    // 0.343.
    const double amount = static_cast<double>(control) * control * base * base * base;
    return static_cast<float>(std::clamp(amount, 0.0, 1.0));
}

void AddBreath(const VoiceNoiseFrame& in)
{
    if (!Ready(in) || !in.outputFrame)
        return;
    const double time = in.frame->GetTime();
    // The negated comparison also turns away a NaN.
    if (!(in.params->GetValue(SynthesisParam::HLNBreathiness, time) > 1e-8))
        return;
    const CSmsFrame* preset = BreathinessPresetFrame(in.breathinessPreset, in.framesSynthesized);
    if (!preset)
        return;
    const int bins = BinsOf(in);
    // No zero fill is needed because the loop below writes every bin's magnitude and phase.
    if (in.outputFrame->AllocateResidual(bins, CSmsFrame::kResidualBits, /*zeroFill=*/0) != 0)
        return;
    // The curve has to be refilled before a reader is set on it, or the loop would use the levels
    // of an earlier build.
    if (in.buildBreathinessLevelCurve)
        in.buildBreathinessLevelCurve();
    const CEnvelope& envelope = *in.envelope;
    // The ceiling for the breath lies 23 dB under the stronger of the envelope's values at the
    // pitch and at twice the pitch.
    const float top =
        std::max(envelope.GetValue(in.pitch / kNyquist), envelope.GetValue(2.0 * in.pitch / kNyquist)) - 23.0f;
    float* magnitudes = in.outputFrame->GetResidualMagnitudes();
    float* phases = in.outputFrame->GetResidualPhases();
    const EnvelopeReader timbre(in.timbreMap);
    const EnvelopeReader levels(in.breathinessLevelCurve);
    const EnvelopeReader shape(in.breathinessShape);
    for (int j = 0; j < bins; ++j) {
        const double x = static_cast<double>(j) / (bins - 1);
        const double f = x * kNyquist;
        float level = levels.At(x) + envelope.GetValue(timbre.At(x)) + 2.0f;
        // From 5000 Hz up the ceiling sinks by 2 dB per kHz, counted from 4000 Hz: top - 2 at 5000
        // Hz, top - 12 at 10000 Hz.
        level = std::min(level, f < 5000.0 ? top : static_cast<float>(top - (f - 4000.0) * 0.002));
        float presetMagnitude = 0.0f, presetPhase = 0.0f;
        PresetBin(*preset, j, &presetMagnitude, &presetPhase);
        // The preset's fine structure is added after the ceiling, so single bins can still rise
        // above it.
        magnitudes[j] = level - shape.At(x) + presetMagnitude;
        phases[j] = presetPhase;
    }
}

void AddWhisperOrRobot(const VoiceNoiseFrame& in)
{
    if (!Ready(in))
        return;
    const double time = in.frame->GetTime();
    const bool whisper = in.params->GetValue(SynthesisParam::HLNWhisper, time) > 1e-8;
    const bool robot = in.params->GetValue(SynthesisParam::HLNRobotizer, time) > 1e-8;
    if (!whisper && !robot)
        return;
    const CSmsFrame* preset = BreathinessPresetFrame(in.breathinessPreset, in.framesSynthesized);
    if (!preset)
        return;
    const int bins = BinsOf(in);
    // This is the main pair's share. Whisper and robot write to that pair alone and bypass
    // AddPanned.
    const double pan = 1.0 - Panning(*in.params);
    const double leadPitch = static_cast<double>(in.pitch) * in.leadFactor;
    SpectrumPair& main = in.state->main;
    const EnvelopeReader timbre(in.timbreMap);
    const EnvelopeReader filter(in.sineShapeFilter);
    const EnvelopeReader shape(in.breathinessShape);
    for (int j = 0; j < bins; ++j) {
        const double x = static_cast<double>(j) / (bins - 1);
        const double f = x * kNyquist;
        const double y = timbre.At(x);
        // The sine filter and the envelope are read at the mapped position y, but the breathiness
        // shape at the unmapped x, so the timbre map does not move it.
        double d = filter.At(y) + in.envelope->GetValue(y) + 5.0 - shape.At(x) - 8.0;
        // Takes off 20 dB at 0 Hz, 10 dB at 2750 Hz and nothing from 5500 Hz up.
        if (f < 5500.0)
            d -= (5500.0 - f) / 275.0;
        // A further cut around the lowest harmonics: with a lead pitch of 200 Hz it is 30 dB at 0
        // Hz, 20 dB at 200 Hz and 0 at 600 Hz. A zero pitch never enters, which keeps the division
        // sound.
        if (f < 3.0 * leadPitch)
            d -= (3.0 * leadPitch - f) / (3.0 * leadPitch) * 30.0;
        float presetMagnitude = 0.0f, presetPhase = 0.0f;
        PresetBin(*preset, j, &presetMagnitude, &presetPhase);
        // Whisper wins when both controls are on.
        if (whisper) {
            const double a = DbToAmplitude(static_cast<float>(d + presetMagnitude)) * pan;
            main.real[static_cast<size_t>(j)] += static_cast<float>(a * std::cos(presetPhase));
            main.imaginary[static_cast<size_t>(j)] += static_cast<float>(a * std::sin(presetPhase));
        } else {
            // The robot voice: every bin at the same phase (pi / 4), the lows cut.
            double m = d + presetMagnitude + 5.0;
            // The extra cut for the robot runs from 25 dB at 0 Hz through 12.5 dB at 750 Hz to
            // none at 1500 Hz.
            if (f < 1500.0)
                m -= (1.0 - f / 1500.0) * 25.0;
            const float a = static_cast<float>(DbToAmplitude(static_cast<float>(m)) * pan);
            main.real[static_cast<size_t>(j)] += a;
            main.imaginary[static_cast<size_t>(j)] += a;
        }
    }
}

void AddCreak(const VoiceNoiseFrame& in)
{
    if (!Ready(in))
        return;
    const float control = static_cast<float>(in.params->GetValue(SynthesisParam::HLNCreaky, 0.0));
    if (control == 0.0f)
        return;
    const float amount = RoughnessAmount(control, *in.frame);
    // Period-to-period jitter: without it the creak's two halves cancel.
    long seed = static_cast<long>(std::trunc(-platform::crand() / 327.68));
    // Drawn once per call, so all subharmonics of the frame share one period error, scaled to 3
    // percent at full amount.
    const double jitter = 1.0 + 0.03 * amount * RandomGaussian(&seed);

    CEnvelope levels;
    ConfigurePointEnvelope(&levels, CEnvelope::kLinear, 0.0f, 30.0f);
    for (auto [hz, db] :
         {std::pair{0.0, 6.0f}, {1500.0, 6.0f}, {2500.0, 12.0f}, {5000.0, 6.0f}, {7500.0, 3.0f}, {22050.0, 3.0f}})
        levels.AddPoint(hz / kNyquist, db);

    const CSmsFrame& frame = *in.frame;
    const float* frequencies = frame.GetFrequencies();
    const float* phases = frame.GetPhases();
    if (!frequencies || !phases)
        return;
    const int count = frame.GetSineCount();
    const int bins = BinsOf(in);
    const double leadPitch = static_cast<double>(in.pitch) * in.leadFactor;
    if (!(leadPitch > 0.0))
        return;
    const double pan = Panning(*in.params);
    VoiceEffectState& state = *in.state;
    const EnvelopeReader timbre(in.timbreMap);
    // The cap of 700 bounds the index into subharmonicPhases. A lead pitch of 200 Hz gives 220.
    const int n = static_cast<int>(std::trunc(std::min(700.0, kNyquist / (leadPitch / 2.0))));
    for (int i = 0; i < n; i += 2) {
        const int h = i / 2;
        if (h >= count || !(frequencies[h] > 0.0f))
            continue;
        const double f = (h + 1.5) * leadPitch; // between harmonics h + 1 and h + 2
        if (f > 8000.0)
            break;
        // Matters when the lead is transposed down: with a lead factor of 0.5 the first
        // subharmonic lies at 0.75 of the frame pitch and is skipped.
        if (f < in.pitch)
            continue;
        // Fades in the low end: 1500 Hz gives w = 0.6 and a cut of 6 dB, and from 2500 Hz there is
        // no cut.
        const double w = std::min(f * 0.0004, 1.0);
        // A fresh draw for each subharmonic varies its level by a share of the table's dB value.
        // Skipped ones take no draw.
        const double r = platform::crand();
        const double m = in.envelope->GetValue(timbre.At(f / kNyquist)) + in.gainDb +
                         r * levels.GetValue(f / kNyquist) / 32768.0 - (1.0 - w) * 15.0;
        // The amount is applied again when the bins are added, so the level follows amount * (1 +
        // 1.5 * amount): 0.875 at 0.5 and 2.5 at 1.
        const double amplitude = DbToAmplitude(static_cast<float>(m)) * in.outputLevel * (1.0 + 1.5 * amount);
        double& subharmonic = state.subharmonicPhases[static_cast<size_t>(i)];
        // Half a cycle is taken back for each lead period in the frame, about 3.65 radians at 200
        // Hz and the default frame period.
        subharmonic -= kPi * leadPitch * in.framePeriod;
        const double phase = WrapPhasePositive(phases[h] + in.leadPhaseAccumulator + subharmonic);
        // f spans h + 1.5 cycles per lead period, so without jitter the delay is exactly half a
        // cycle. With h = 0 and a jitter of 1.01 it is 1.515 cycles, 5.4 degrees off opposition,
        // which leaves about 5 percent of the amplitude.
        const double delay = WrapPhasePositive(-kTwoPi * f * jitter / leadPitch);
        // The lobe's centre is a fractional bin: 300 Hz with 1025 bins lies at 13.93.
        ForEachLobeBin(bins, f * (bins - 1) / kNyquist, amplitude, phase, [&](int b, double u, double v) {
            // Averaged with itself delayed by the jittered period.
            const double rho = std::hypot(u, v);
            const double theta = std::atan2(v, u) + delay;
            AddPanned(in, pan, b, (u + rho * std::cos(theta)) / 2.0 * amount,
                      (v + rho * std::sin(theta)) / 2.0 * amount);
        });
    }
}

void AddGrowl(const VoiceNoiseFrame& in)
{
    if (!Ready(in))
        return;
    const float control = static_cast<float>(in.params->GetValue(SynthesisParam::HLNGrowl, 0.0));
    if (control == 0.0f)
        return;
    const float amount = RoughnessAmount(control, *in.frame);
    const CSmsFrame& frame = *in.frame;
    const float* frequencies = frame.GetFrequencies();
    const float* phases = frame.GetPhases();
    const int count = frame.GetSineCount();
    const double leadPitch = static_cast<double>(in.pitch) * in.leadFactor;
    if (!(amount > 0.0f) || !frequencies || !phases || count < 1 || !(leadPitch > 0.0))
        return;
    VoiceEffectState& state = *in.state;

    // Where the voice stands in its cycle of four periods.
    const double periods = in.framePeriod * leadPitch;
    // The phase expected from the last frame's reference, which must be read before it is
    // overwritten below.
    const double theta0 = WrapPhasePositive(kTwoPi * periods + state.growlReferencePhase);
    const double psi = phases[0] + kTwoPi * leadPitch * in.outputTimeOffset;
    double position = WrapPhaseSigned(psi - theta0) / kTwoPi + periods + state.growlPeriodPosition;
    // Keeps the position within four periods but also keeps its sign. For example, 3.5 plus 1.161
    // periods at 200 Hz becomes 0.661.
    position -= 4.0 * std::trunc(position / 4.0);
    state.growlPeriodPosition = position;
    state.growlReferencePhase = psi;
    // Only the local value is lifted, after the state was stored. The two differ by a whole cycle
    // of four, which changes the phases below by k full turns.
    if (position <= 0.0)
        position += 4.0;

    const int bins = BinsOf(in);
    const double pan = Panning(*in.params);
    const EnvelopeReader timbre(in.timbreMap);
    const int n = static_cast<int>(std::trunc(std::min(700.0, kNyquist / (leadPitch / 4.0))));
    for (int i = 0; i < n; ++i) {
        // The fourth slot of each group would fall on harmonic q + 1 itself, so only the three
        // quarter steps between harmonics sound. Slot 5 is q = 1, k = 2, at 1.5 times the lead
        // pitch.
        if (i % 4 == 3)
            continue;
        const int q = i / 4;
        const int k = i % 4 + 1;
        // The steps at one and three quarters are mirror images and share one weight and one phase
        // offset.
        const int kk = k == 3 ? 1 : k;
        // The group below the fundamental has no partial below it to stand on.
        if (q == 0)
            continue;
        if (q - 1 >= count || !(frequencies[q - 1] > 0.0f))
            continue;
        const double f = q * leadPitch + k * leadPitch / 4.0;
        if (f > 8000.0)
            break;
        // The weaker of the two neighbouring harmonics sets the level.
        double base = std::min(in.envelope->GetValue(timbre.At(q * leadPitch / kNyquist)),
                               in.envelope->GetValue(timbre.At((q + 1) * leadPitch / kNyquist))) +
                      in.gainDb + 19.0;
        // The depth of the gap for the subharmonics: 25 below 500 Hz, 17.5 at 1000 Hz and 10 from
        // 1500 Hz up.
        double a = 10.0;
        if (f < 500.0) {
            base -= 10.0;
            a = 25.0;
        } else if (f < 1500.0) {
            base -= 10.0 - (1500.0 - f) * 0.01;
            a = 25.0 - 15.0 * std::min((f - 500.0) * 0.001, 1.0);
        }
        // With a = 10 the quarter steps lose 5 dB and the half step 10 dB. The pitch term takes
        // another 1.6 dB at 200 Hz.
        const double level = base - a * kk / 2.0 - 0.008 * leadPitch;
        const double amplitude = DbToAmplitude(static_cast<float>(level)) * amount;
        // Starts from harmonic q, stored at index q - 1 and moved on by the output time offset.
        // Over four periods the last term turns k times, which ties the subharmonics to the cycle.
        const double phase =
            phases[q - 1] + kTwoPi * q * leadPitch * in.outputTimeOffset + kk * kPi + k * position * kPi / 2.0;
        ForEachLobeBin(bins, f * (bins - 1) / kNyquist, amplitude, phase,
                       [&](int b, double u, double v) { AddPanned(in, pan, b, u, v); });
    }
}

// The calls need no conditions here, since each function checks its own control and inputs.
void AddVoiceNoiseComponents(const VoiceNoiseFrame& in)
{
    AddBreath(in);
    AddWhisperOrRobot(in);
    AddCreak(in);
    AddGrowl(in);
}
