/*
 * Builds and plays a looping transition between two phonemes. Run advances t by framePeriod, has
 * InterpolateFrame turn t / duration into a frame of harmonics, and passes the frame through a
 * synthesizer to the real-time window. From the end of the duration the frames carry only a zero
 * pitch, until the silence has passed and t restarts. The pitch variation, when on, acts at one of
 * two places: on the pitch the template is asked for, or on the finished frame.
 */
#include "singerdb/PlaySmsArticulationThread.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/Envelope.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/SmsSynthesizer.h"

namespace {

constexpr double kSilence = 0.5; // seconds between repetitions
constexpr float kResidualGain = -100.0f;

} // namespace

CPlaySmsArticulationThread::CPlaySmsArticulationThread()
{
    windowSizeFactor = 2.0f;
}

CPlaySmsArticulationThread::~CPlaySmsArticulationThread()
{
    StopAndJoin();
}

void CPlaySmsArticulationThread::InterpolateFrame(double x, CSmsFrame* out)
{
    // With pitches of 200 and 300 Hz, an interpolation value of 0.25 gives 225 Hz, and a scale of
    // 2 then makes it 450 Hz.
    const float p1 = ClampedTemplatePitch(descriptor->pitch1), p2 = ClampedTemplatePitch(descriptor->pitch2);
    float pitch = p1 + TemplateEnvelopeValue(pitchInterpolation, x, static_cast<float>(x)) * (p2 - p1);
    pitch = FinitePitch(pitch * TemplateEnvelopeValue(pitchScale, x, 1.0f));
    if (pitchVariation && !varyAfterBuilding)
        pitch = variation_.Apply(pitch, tableSelector, variationExponent);
    const float gain = TemplateEnvelopeValue(gainOffset, x, 0.0f);
    const float position = TemplateEnvelopeValue(articulationPosition, x, static_cast<float>(x));
    singerTemplate->GetArticulationFrame(out, position, descriptor->phoneme1, gain, kResidualGain, pitch,
                                         descriptor->phoneme2, gain, kResidualGain, pitch, 0, 1, 0, 0, 0);
    const float framePitch = FinitePitch(out->GetPitch());
    const float slope = TemplateEnvelopeValue(slopeChange, x, 0.0f);
    if (framePitch > 0.0f) {
        const int n = TemplateHarmonicCount(nyquist, framePitch);
        bool changed = false;
        // The call stands before the || so that row 1 is changed even when row 0 already was. The
        // slopes have to change before the rendering, which turns the rows into sines.
        for (char row = 0; row < 2; ++row)
            changed = ChangeExcitationSlope(*out, row, slope) || changed;
        RenderTemplateSines(*out, n, static_cast<int>(2.0 * nyquist * framePeriod + 0.5), nyquist);
        out->Clear(CSmsFrame::Resonances0 | CSmsFrame::Resonances1, /*keepMemory=*/0);
        // A slope taken up by a row is already in the sines; the partials are lowered below only
        // when neither row took it.
        if (changed)
            return;
    }
    if (slope < 0.0f) {
        // The partials above the threshold fall by log10(f / threshold) / log10(6) times |d| dB.
        const float threshold = 1.5f * framePitch;
        float* f = out->GetFrequencies();
        float* m = out->GetMagnitudes();
        if (!f || !m)
            return;
        // With a pitch of 200 Hz the threshold is 300 Hz; at a slope of -12 a partial at 1800 Hz
        // loses log10(6) / log10(6) * 12 = 12 dB, and higher ones lose more.
        for (int k = 0; k < out->GetSineCount(); ++k)
            if (f[k] > 0.0f && f[k] > threshold)
                m[k] -= static_cast<float>(std::log10(f[k] / threshold) * (-slope / std::log10(6.0)));
    }
}

void CPlaySmsArticulationThread::Run()
{
    if (!singerTemplate || !descriptor || !(descriptor->duration > 0.0) || !std::isfinite(descriptor->duration))
        return;
    const double duration = descriptor->duration;
    const std::unique_ptr<CSynthesisParams> set = BuildPrivateParams();
    const std::unique_ptr<CSmsSynthesizer> synthesizer = MakeSynthesizer(set.get());
    CSmsFrame work;
    double t = 0.0;
    variation_ = CumulativePitchVariation();
    ResetFeed();
    for (;;) {
        if (t < duration) {
            // The lock ends with this block, so a window editing the inputs does not wait for the
            // synthesis and output of the frame.
            std::unique_lock<platform::Mutex> inputs;
            if (inputsLock)
                inputs = std::unique_lock<platform::Mutex>(*inputsLock);
            InterpolateFrame(t / duration, &work);
        } else {
            variation_.varied = 0.0f;
            work.AllocatePitch(0);
            work.SetStoredPitch(0.0f);
        }
        float pitch = FinitePitch(work.GetPitch());
        if (pitchVariation && varyAfterBuilding) {
            pitch = variation_.Apply(pitch, tableSelector, variationExponent);
            // The varied pitch is in Hz, so the cents flag must be cleared along with storing it.
            work.SetFlags(work.GetFlags() & ~CSmsFrame::PitchInCents);
            work.SetStoredPitch(pitch);
        }
        synthesizer->SynthesizeFrame(&work, nullptr, nyquist, nullptr);
        CountPass(pitch);
        t += framePeriod;
        if (t > duration + kSilence)
            t = 0.0;
        templateTime_.store(t);
        FeedRealtimeWindow(*synthesizer, pitch);
        if (StopRequested())
            break;
        work.Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
    }
    CutRealTimeOutput(*synthesizer);
}
