/*
 * Builds the frame a template view works from and derives two others from it. BuildModel fills the
 * model frame, either by morphing two template frames or by asking the phoneme model;
 * ExpandForDisplay and BuildPlayFrame each copy a model frame and add harmonics to the copy, so
 * the model itself stays unchanged.
 */
#include "singerdb/TemplateModelFrame.h"

#include <algorithm>

#include "singerdb/PhonemeModel.h"
#include "singerdb/TemplateFrames.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/ZoneMorph.h"

namespace templatemodel {

int HarmonicCount(double nyquist, float pitch)
{
    if (!(pitch > 0.0f) || !(nyquist > 0.0))
        return 0;
    return static_cast<int>(std::min(nyquist / pitch, double{kMaxSines}));
}

int FrameSize(double nyquist, double period)
{
    const double size = 2.0 * nyquist * period + 0.5;
    // At a Nyquist frequency of 22050 and a period of 0.01 s the sum is 441.5, giving 441. NaN
    // fails the comparisons and gives 0, as does a size too large.
    return size > 0.0 && size < 1.0e7 ? static_cast<int>(size) : 0;
}

unsigned ExpansionParts(int displayMode, bool zoneMorph)
{
    return displayMode == 0 || zoneMorph ? 7u : 5u;
}

bool BuildModel(CPhonemeModel& model, int phoneme, float pitch, bool zoneMorph, int size, CSmsFrame* out)
{
    out->Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
    if (zoneMorph) {
        CSmsFrame *lower0 = nullptr, *lower1 = nullptr, *upper0 = nullptr, *upper1 = nullptr;
        float fraction0 = 0.0f, fraction1 = 0.0f;
        model.FindTemplateFrames(pitch, phoneme, &lower0, &lower1, &upper0, &upper1, &fraction0, &fraction1);
        // The morph needs both row 0 frames; the row 1 results are not used. If either is missing,
        // control falls through to the phoneme model, and false tells the caller so.
        if (lower0 && upper0) {
            InterpolateAlongZones(*lower0, *upper0, fraction0, kZoneMorphMask, kZoneMorphRate, size, out);
            return true;
        }
    }
    SetTemplatePitch(*out, pitch);
    model.GetFrame(out, phoneme, -30.0f, -100.0f, pitch, 1, 1);
    return false;
}

const CSmsFrame* LowerTemplateFrame(const CPhonemeModel& model, int phoneme, float pitch)
{
    CSmsFrame *lower0 = nullptr, *lower1 = nullptr, *upper0 = nullptr, *upper1 = nullptr;
    float fraction0 = 0.0f, fraction1 = 0.0f;
    model.FindTemplateFrames(pitch, phoneme, &lower0, &lower1, &upper0, &upper1, &fraction0, &fraction1);
    return lower0;
}

void ExpandForDisplay(const CSmsFrame& model, unsigned parts, int size, double nyquist, float pitch,
                      CSmsFrame* shown)
{
    shown->Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
    model.CopyTo(shown, CSmsFrame::kComponentBits, /*copyTime=*/1);
    const int n = HarmonicCount(nyquist, pitch);
    // With a pitch of 0 or less no harmonics are made, and the copy keeps whatever the model frame
    // held.
    if (n > 0) {
        shown->AllocateSines(n, CSmsFrame::SinePhases, /*zeroFill=*/1);
        SmsHarmonicFill fill;
        fill.count = n;
        shown->Denormalize(parts, size, 0.0f, &fill, static_cast<float>(nyquist), static_cast<float>(nyquist), 0.0f,
                           nullptr, 0.0f, 0, 1, 1);
    }
    shown->SetTime(0.0);
}

std::unique_ptr<CSmsFrame> BuildPlayFrame(const CSmsFrame* model, double nyquist)
{
    auto frame = std::make_unique<CSmsFrame>();
    if (model) {
        // The sinusoids are left out of the copy because RenderTemplateSines allocates its own.
        model->CopyTo(frame.get(), CSmsFrame::kComponentBits & ~CSmsFrame::kSineBits, /*copyTime=*/0);
        const float pitch = frame->GetFlags() & CSmsFrame::Pitch ? frame->GetPitch() : 0.0f;
        if (pitch > 0.0f) {
            RenderTemplateSines(*frame, HarmonicCount(nyquist, pitch), kPlayWindowSize, static_cast<float>(nyquist));
            // The resonances may go only after rendering, which takes the magnitudes from the
            // model.
            frame->Clear(CSmsFrame::Resonances0, /*keepMemory=*/1);
        }
    }
    // A null model still yields a frame, with nothing in it but its time.
    frame->SetTime(0.0);
    return frame;
}

} // namespace templatemodel
