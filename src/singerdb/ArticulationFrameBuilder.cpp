/*
 * Turns a position within an articulation into a frame, and a whole articulation into a sound
 * file. InputsAt samples the selection and the envelopes into a small record. BuildFrame compares
 * that record with the last one, then fetches the template frame, sets its pitch, tilts it and
 * renders its harmonics, in that order. Render drives BuildFrame once per period with a single
 * reused frame, varies the pitch and passes the frame to the synthesizer. The cache ties a build
 * to the address of the frame, so code that clears a frame must call Invalidate before building
 * into it again.
 */
#include "singerdb/ArticulationFrameBuilder.h"

#include <algorithm>
#include <cmath>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/PitchMicroVariation.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr float kResidualGain = -100.0f;

} // namespace

CArticulationFrameBuilder::Inputs CArticulationFrameBuilder::InputsAt(double x) const
{
    Inputs in;
    const float p1 = ClampedTemplatePitch(selection->pitch1), p2 = ClampedTemplatePitch(selection->pitch2);
    // The pitch envelope interpolates between the two end pitches and the pitch change envelope
    // scales the result. With clamped pitches 200 and 300, null slots and x = 0.5 this gives (200
    // + 100 * 0.5) * 1 = 250.
    const float pitch = (p1 + (p2 - p1) * TemplateEnvelopeValue(envelopes[3], x, static_cast<float>(x))) *
                        TemplateEnvelopeValue(envelopes[2], x, 1.0f);
    // Zero stands for no usable pitch: BuildFrame then skips the tilt and the harmonics, which
    // also keeps it from dividing by zero.
    in.pitch = std::isfinite(pitch) && pitch > 0.0f ? pitch : 0.0f;
    in.gain = TemplateEnvelopeValue(envelopes[1], x, -20.0f);
    in.articulation = TemplateEnvelopeValue(envelopes[0], x, static_cast<float>(x));
    in.tilt = TemplateEnvelopeValue(envelopes[4], x, 0.0f);
    in.begin = static_cast<signed char>(selection->phoneme1);
    in.end = static_cast<signed char>(selection->phoneme2);
    return in;
}

void CArticulationFrameBuilder::LowerSinesAbove(CSmsFrame& frame, float tilt)
{
    const float p = frame.GetFlags() & CSmsFrame::Pitch ? frame.GetPitch() : 0.0f;
    // The negated comparisons also turn away NaN, which a plain "tilt >= 0" test would let
    // through.
    if (!(tilt < 0.0f) || !(p > 0.0f))
        return;
    float* f = frame.GetFrequencies();
    float* m = frame.GetMagnitudes();
    if (!f || !m)
        return;
    // The drop equals -tilt at six times f1. For a pitch of 200 and a tilt of -12, f1 is 300: a
    // sinusoid at 1800 loses 12 dB, one at 3000 about 15.4, and those at or below 300 keep their
    // level.
    const double f1 = 1.5 * p, k = -tilt / std::log10(6.0);
    for (int i = 0; i < frame.GetSineCount(); ++i)
        if (f[i] > f1)
            m[i] -= static_cast<float>(k * std::log10(f[i] / f1));
}

void CArticulationFrameBuilder::ApplyTilt(CSmsFrame& frame, float tilt)
{
    // A nonzero result means the excitation slope took the whole tilt. Otherwise the same curve as
    // in LowerSinesAbove is applied to the row-0 resonances, judged by their centre frequency,
    // with frequency and bandwidth kept.
    if (ChangeExcitationSlope(frame, 0, tilt))
        return;
    const float p = frame.GetFlags() & CSmsFrame::Pitch ? frame.GetPitch() : 0.0f;
    if (!(tilt < 0.0f) || !(p > 0.0f) || !(frame.GetFlags() & CSmsFrame::Resonances0))
        return;
    const double f1 = 1.5 * p, k = -tilt / std::log10(6.0);
    SmsEpRRow& row = frame.GetEpRRow(0);
    for (int i = 0; i < row.resonanceCount; ++i) {
        CResonance* r = row.resonances[static_cast<std::size_t>(i)].get();
        const double F = r->GetFrequency();
        if (F > f1)
            r->Set(F, r->GetAmplitudeDb() - k * std::log10(F / f1), r->GetBandwidth());
    }
}

int CArticulationFrameBuilder::BuildFrame(double x, std::unique_ptr<CSmsFrame>* frame)
{
    if (!frame || !singerTemplate || !selection || !singerTemplate->GetPhonemeModel())
        return 0;
    CPhonemeModel* model = singerTemplate->GetPhonemeModel();
    float templateNyquist = 0.0f;
    double templatePeriod = 0.0;
    model->GetTemplateTiming(&templateNyquist, &templatePeriod);
    // Two template periods in samples, rounded to nearest.
    const int windowSize = static_cast<int>(model->GetRate() * templatePeriod * 2.0 + 0.5);
    const Inputs in = InputsAt(x);
    // Only the frame's address and the sampled inputs are compared. A new nyquist or template is
    // not noticed here and needs Invalidate.
    if (*frame && built_ == frame->get() && in == cached_)
        return 2;
    if (!*frame)
        *frame = std::make_unique<CSmsFrame>();
    else
        (*frame)->Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
    CSmsFrame& f = **frame;
    // Gain and pitch are passed equal for both ends because InputsAt has already interpolated
    // them; only the phonemes differ, mixed by the articulation value.
    singerTemplate->GetArticulationFrame(&f, in.articulation, in.begin, in.gain, kResidualGain, in.pitch, in.end,
                                         in.gain, kResidualGain, in.pitch, 0, 1, 0, 0, 0);
    SetTemplatePitch(f, in.pitch);
    if (in.pitch > 0.0f) {
        // The number of harmonics that fit below nyquist, for example 22050 / 440 = 50.1, so 50.
        // The cap is applied before the cast, so a tiny pitch cannot overflow the int.
        const int n = static_cast<int>(std::min(static_cast<double>(nyquist) / in.pitch, double{kMaxHarmonics}));
        ApplyTilt(f, in.tilt);
        RenderTemplateSines(f, n, std::max(windowSize, 1), nyquist);
        // This lowers the sinusoids present in the frame, so it has to come after they are
        // rendered.
        if (!(f.GetFlags() & CSmsFrame::Excitation0))
            LowerSinesAbove(f, in.tilt);
    }
    cached_ = in;
    built_ = frame->get();
    ++builds_;
    return 1;
}

int CArticulationFrameBuilder::Render(const std::string& path, double period, int pitchTable, double exponent,
                                      int* frames)
{
    using namespace SynthesisParam;
    if (frames)
        *frames = 0;
    if (!selection || !(period > 0.0))
        return 1;
    CSynthesisParams set;
    set.TimeMode = 1;
    set.SetParameter(SynthesisOutput, 1.0f, 0.0);
    set.SetString(OutputSoundFile, path.c_str());
    set.SetParameter(SamplingRate, std::clamp(2.0f * nyquist, 1.0f, 44100.0f), 0.0);
    set.SetParameter(FrameSize, static_cast<float>(static_cast<int>(2.0 * nyquist * period + 0.5)),
                     CEnvelope::kWholeEnvelope);
    set.SetParameter(WindowSize, 2.0f, 0.0);
    set.SetParameter(Type, 1.0f, CEnvelope::kWholeEnvelope);
    set.SetParameter(AttSinePerfectHarmonic, 1.0f, CEnvelope::kWholeEnvelope);
    set.SetParameter(Enhance, 500.0f, CEnvelope::kWholeEnvelope);
    CSmsSynthesizer synthesizer(&set, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The flag is read back after the constructor has run: without the sound output bit there is
    // no file to write, and Render gives up before building a frame.
    if (!(set.SynthesisOutput & CSmsSynthesizer::kSoundOutput))
        return 1;
    const std::vector<float>& table = PitchMicroVariationTable(pitchTable);
    const double duration = selection->duration;
    std::unique_ptr<CSmsFrame> frame = std::make_unique<CSmsFrame>();
    float q = 0.0f, previous = 0.0f;
    std::size_t k = 0;
    int count = 0;
    // Frames are built while t is below the duration, and the cleared frame is synthesised after
    // that. A duration of 1.0 with a period of 0.3 builds at 0, 0.3, 0.6 and 0.9, adds a cleared
    // frame at 1.2 and stops at 1.5, so count is 5.
    for (double t = 0.0;;) {
        if (t < duration) {
            // The frame was cleared at the end of the previous pass. Without this, equal inputs
            // would make BuildFrame return 2 and leave it empty.
            Invalidate();
            BuildFrame(t / duration, &frame);
        }
        const float p = frame->GetFlags() & CSmsFrame::Pitch ? frame->GetPitch() : 0.0f;
        if (q == 0.0f)
            q = p;
        // q carries the accumulated variation, so it follows the change of the built pitch instead
        // of the pitch itself: from 200 to 210, a q of 203 becomes 213. A jump of more than 20
        // percent, such as 200 to 250, restarts q at the new pitch.
        if (p > 0.0f && previous > 0.0f)
            q = (p > 1.2f * previous || p < 0.8f * previous) ? p : q + (p - previous);
        else if (p > 0.0f)
            q = p;
        else if (previous > 0.0f)
            q = 0.0f;
        if (p > 0.0f)
            q *= static_cast<float>(std::pow(table[k], exponent));
        // The table repeats from its start, and it advances on unpitched frames too.
        k = (k + 1) % table.size();
        // The built pitch is kept, not q, so the next difference is free of the variation.
        previous = p;
        if (frame->GetFlags() & CSmsFrame::Pitch)
            SetTemplatePitch(*frame, q);
        synthesizer.SynthesizeFrame(frame.get(), nullptr, nyquist, nullptr);
        ++count;
        t += period;
        if (t > duration + period)
            break;
        frame->Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
    }
    // The local frame is about to be destroyed, and a later frame could get the same address and
    // pass for the cached build.
    Invalidate();
    if (frames)
        *frames = count;
    return 0;
}
