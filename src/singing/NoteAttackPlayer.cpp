/*
 * Lays a recorded attack over an engine frame. Each value is interpolated between two template
 * frames and compared with the template's last frame, so the correction fades out as the attack
 * ends. The lower region is required; the upper one, when present, is blended into pitch and level
 * by fraction_.
 */
#include "singing/NoteAttackPlayer.h"

#include <cmath>

#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"

using namespace templateplay;

int CNoteAttackPlayer::SelectTemplate(const char* id, int unitId, float pitch)
{
    return SelectByPitch(id, unitId, pitch, &CVoiceDB::FindNoteAttack);
}

int CNoteAttackPlayer::RenderFrame(unsigned flags, double x, double /*noteDuration*/, CSmsFrame* out, CSmsFrame* /*in*/,
                                   float /*nyquist*/, float* gainChange, float* pitchChange, float* pitchAccumulator)
{
    const CSmsRegion* region = lowerEpR_.get();
    const CSmsFrame *F = nullptr, *N = nullptr;
    float f = 0.0f;
    if (!out || !region || !PairAt(region, x * region->GetDuration(), &F, &N, &f))
        return 0;
    const CSmsFrame* first = FirstFrame(region);
    const CSmsFrame* last = LastFrame(region);
    const CSmsFrame *UF = nullptr, *UN = nullptr;
    float uf = 0.0f;
    const CSmsRegion* upper = upperEpR_.get();
    // Each region is read at x times its own duration, so templates of different lengths are
    // compared at the same relative point.
    const bool mixUpper = upper && PairAt(upper, x * upper->GetDuration(), &UF, &UN, &uf) && fraction_ > 1e-8f;
    const CSmsFrame* upperLast = LastFrame(upper);

    if ((flags & kPitch) && F->GetPitch() > 0.0f && N->GetPitch() > 0.0f && last->GetPitch() > 0.0f) {
        double v = Lerp(Cents(F), Cents(N), f) - Cents(last);
        if (mixUpper && UF->GetPitch() > 0.0f && UN->GetPitch() > 0.0f && upperLast->GetPitch() > 0.0f) {
            const double u = Lerp(Cents(UF), Cents(UN), uf) - Cents(upperLast);
            // If the lower template is at -200 cents and the upper at -100, a fraction of 0.25
            // gives -175.
            v += (u - v) * fraction_;
        }
        if (pitchChange)
            *pitchChange = first->GetPitch() > 0.0f ? Cents(last) - Cents(first) : 0.0f;
        if (pitchAccumulator)
            *pitchAccumulator += static_cast<float>(v);
    }
    SetFeatureEntries(flags, F, N, f, out);
    const double G0 = Gain(first), G1 = Gain(last);
    if (flags & kGain) {
        // Normalised by the attack's total movement: from -30 to -10, a current gain of -20 adds
        // (-20 + 10) / 20 = -0.5. Equal end gains are skipped, as they would divide by zero.
        if (G1 != G0 && out->HasExcitation(0))
            out->GetEpRRow(0).excitationGain +=
                static_cast<float>((Lerp(Gain(F), Gain(N), f) - G1) / std::fabs(G1 - G0));
        if (gainChange)
            *gainChange = static_cast<float>(G1 - G0);
    }
    if ((flags & kSlope) && out->HasExcitation(0)) {
        SmsEpRRow& row = out->GetEpRRow(0);
        const double s = Lerp(Slope(F), Slope(N), f);
        const double d = Lerp(SlopeDepth(F), SlopeDepth(N), f);
        // Slope is applied as a ratio and depth as a difference. A last slope of 0 gives the
        // factor 0 instead of a division by zero.
        row.excitationSlope *= Slope(last) != 0.0f ? static_cast<float>(s / Slope(last)) : 0.0f;
        row.excitationSlopeDepth += static_cast<float>(d - SlopeDepth(last));
    }
    if (flags & kLevel) {
        // Unlike the gain above, this offset is not normalised.
        double v = Lerp(Gain(F), Gain(N), f) - G1;
        if (mixUpper)
            v += (Lerp(Gain(UF), Gain(UN), uf) - Gain(upperLast) - v) * fraction_;
        AddLevel(out, static_cast<float>(v));
    }
    return 0;
}
