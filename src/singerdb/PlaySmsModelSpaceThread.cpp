/*
 * Plays the sound at a point of a model space, frame by frame. Run keeps two frames: model holds
 * the template data of the current point and is rebuilt only when the point changes, while work is
 * a fresh copy for each pass that receives the pitch, is rendered to harmonics and goes to the
 * synthesizer. In path mode the point is computed from the time and the loop restarts after the
 * silence; in free mode it comes from the window, signalled by pointMoved. The point, the harmonic
 * count and the running flag are shared through atomics, the other inputs under inputsLock.
 */
#include "singerdb/PlaySmsModelSpaceThread.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/Envelope.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/SmsSynthesizer.h"

namespace {

constexpr double kSilence = 0.5;        // seconds after the path's duration
constexpr float kStartGain = -30.0f;    // dB until an envelope or the gain value says otherwise
constexpr int kPathRedrawInterval = 10; // frames between the window's redraws in path mode

} // namespace

CPlaySmsModelSpaceThread::CPlaySmsModelSpaceThread()
{
    windowSizeFactor = 2.0f;
}

CPlaySmsModelSpaceThread::~CPlaySmsModelSpaceThread()
{
    // Run works on members of this class, so the thread must have ended before they are destroyed;
    // joining in a base destructor would be too late.
    StopAndJoin();
}

void CPlaySmsModelSpaceThread::Run()
{
    // Written as !(duration > 0.0), the test turns away NaN as well as zero and negative
    // durations. Leaving here never sets playbackRunning.
    if (!singerTemplate || !singerTemplate->GetPhonemeModel() || !descriptor || !pitchValue ||
        !(descriptor->duration > 0.0) || !std::isfinite(descriptor->duration))
        return;
    const double duration = descriptor->duration;
    const std::unique_ptr<CSynthesisParams> set = BuildPrivateParams();
    const std::unique_ptr<CSmsSynthesizer> synthesizer = MakeSynthesizer(set.get());
    CSmsFrame model, work;
    const int frameSize = static_cast<int>(nyquist * framePeriod * 2.0 + 0.5);
    float gainDb = kStartGain;
    if (modelSpaceWindow)
        modelSpaceWindow->playbackRunning.store(1);
    CumulativePitchVariation variation;
    double t = 0.0, p = 0.0;
    ResetFeed();
    for (;;) {
        // The path, the envelopes and the model space are read under the owner's lock, which the
        // windows hold while they edit them.
        std::unique_lock<platform::Mutex> inputs;
        if (inputsLock)
            inputs = std::unique_lock<platform::Mutex>(*inputsLock);
        const int count = path ? static_cast<int>(path->size()) : 0;
        const double x = t / duration;
        bool rebuild = true;
        if (pathMode) {
            p = std::clamp(static_cast<double>(TemplateEnvelopeValue(pathPosition, x, static_cast<float>(x))), 0.0,
                           1.0);
            // With 5 points and p = 0.5, count * p is 2.5: i is 2, f is 0.5, and the point lies
            // halfway between points 2 and 3. From p = 0.8 on, i is 4 and the model is emptied. An
            // empty or null path always takes that branch, so path is not dereferenced.
            const int i = static_cast<int>(count * p);
            if (i >= count - 1) {
                model.Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
                pointMoved.store(0);
                rebuild = false;
            } else {
                const double f = count * p - i;
                const ModelSpacePoint& a = (*path)[i];
                const ModelSpacePoint& b = (*path)[i + 1];
                pointX.store(a.x + f * (b.x - a.x));
                pointY.store(a.y + f * (b.y - a.y));
                pointMoved.store(1);
            }
        } else {
            rebuild = pointMoved.load() != 0;
        }
        // The envelope goes before the gain value, and without either the last gain stays. In free
        // mode the gain is read on each pass, but it reaches the model only at the next rebuild.
        if (rebuild || !pathMode)
            gainDb = gain ? TemplateEnvelopeValue(gain, x, gainDb) : gainValue ? gainValue->load() : gainDb;
        if (rebuild) {
            model.Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
            model.AllocateExcitationResonances(0, 0, 1);
            model.GetEpRRow(0).excitationGain = std::isfinite(gainDb) ? gainDb : kStartGain;
            SetTemplatePitch(model, FinitePitch(pitchValue->load()));
            model.SetFlags(model.GetFlags() | CSmsFrame::Excitation0 | CSmsFrame::Pitch);
            const double px = pointX.load(), py = pointY.load();
            singerTemplate->GetModelSpaceFrame(&model, px, py, t, 0, 1);
            pointMoved.store(0);
            if (modelSpaceWindow) {
                modelSpaceWindow->pointX.store(px);
                modelSpaceWindow->pointY.store(py);
                // The exchange claims the one redraw that may be pending. If posting fails the
                // claim is given back, or no later redraw would be posted. In path mode only
                // frames 0, 10, 20 and so on ask for one.
                if ((!pathMode || synthesizer->GetFramesSynthesized() % kPathRedrawInterval == 0) &&
                    modelSpaceWindow->redrawPending.exchange(1) == 0 &&
                    !platform::postRedraw(modelSpaceWindow->window, 2, 0))
                    modelSpaceWindow->redrawPending.store(0);
            }
        }
        // During the silence nothing is copied, and work stays as the Clear at the end of the
        // previous pass left it.
        if (!pathMode || t <= duration)
            model.CopyTo(&work, CSmsFrame::kComponentBits, /*copyTime=*/1);

        const float p1 = FinitePitch(descriptor->pitch1), p2 = FinitePitch(descriptor->pitch2);
        const float value = FinitePitch(pitchValue->load());
        float pitch = pitchInterpolation ? p1 + TemplateEnvelopeValue(pitchInterpolation, x, 0.0f) * (p2 - p1)
                      : value != 0.0f    ? value
                                         : p1 + (p2 - p1) * static_cast<float>(x);
        // The scale follows the position on the path, not the time; in free mode p stays 0, so the
        // envelope is read at its start.
        if (pitchScale)
            pitch *= TemplateEnvelopeValue(pitchScale, p, 1.0f);
        pitch = FinitePitch(pitch);
        const float slopeDb = slopeChange ? TemplateEnvelopeValue(slopeChange, pathMode ? x : 0.0, 0.0f) : 0.0f;
        if (inputs.owns_lock())
            inputs.unlock();
        // Varied here, the pitch also decides the harmonic count and the rendered sines. Varied
        // after the rendering, it changes only the pitch stored in work, and the sines keep the
        // unvaried one.
        if (pitchVariation && !varyAfterBuilding)
            pitch = variation.Apply(pitch, tableSelector, variationExponent);
        SetTemplatePitch(work, pitch);
        int harmonics = 0;
        if (pitch > 0.0f) {
            harmonics = TemplateHarmonicCount(nyquist, pitch);
            if (slopeChange)
                ChangeExcitationSlope(work, 0, slopeDb);
            work.SetFlags(work.GetFlags() | CSmsFrame::Pitch);
            RenderTemplateSines(work, harmonics, frameSize, nyquist);
            work.Clear(CSmsFrame::Resonances0, /*keepMemory=*/1);
        }
        if (pitchVariation && varyAfterBuilding) {
            pitch = variation.Apply(pitch, tableSelector, variationExponent);
            SetTemplatePitch(work, pitch);
        }
        synthesizer->SynthesizeFrame(&work, nullptr, nyquist, nullptr);
        lastHarmonics_.store(harmonics);
        CountPass(pitch);
        t += framePeriod;
        if (pathMode && t > duration + kSilence)
            t = 0.0;
        FeedRealtimeWindow(*synthesizer, pitch);
        work.Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
        if (StopRequested())
            break;
    }
    if (modelSpaceWindow)
        modelSpaceWindow->playbackRunning.store(0);
    CutRealTimeOutput(*synthesizer);
}
