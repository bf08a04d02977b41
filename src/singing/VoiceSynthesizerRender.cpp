// The model part of one output frame: note templates, boundary frames of a transition, the sustained
// phoneme or the articulation, the dynamics update and shaping, and the vibrato.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/Units.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/SingerDB.h"
#include "singing/NoteItem.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VoiceSynthesizer.h"
#include "smsmodel/Resonance.h"

namespace {

// Stands for "no pitch". Cents can be zero or negative for a real pitch, so neither could mark
// absence; the lowest finite float can.
constexpr float kNoPitch = -FLT_MAX;

// The comparison is strict, so the sentinel itself fails, and so does NaN.
bool IsPitch(float cents)
{
    return cents > kNoPitch;
}

void ClearFrame(CSmsFrame* frame)
{
    frame->Clear(CSmsFrame::kComponentBits | CSmsFrame::PitchInCents, 1);
}

// Stores a pitch in cents. With withBit false the value is still kept in the frame but the Pitch
// flag is removed, so the frame carries a number without counting as pitched; PrepareBoundarySide
// relies on this for a side with no matching neighbour.
void SetPitchField(CSmsFrame* frame, float cents, bool withBit)
{
    frame->AllocatePitch(0);
    frame->SetStoredPitch(cents);
    unsigned flags = frame->GetFlags() | CSmsFrame::PitchInCents;
    flags = withBit ? flags | CSmsFrame::Pitch : flags & ~CSmsFrame::Pitch;
    frame->SetFlags(flags);
}

// The template's own pitch in cents, kept in the waveform-gain scalar (no pitch when absent).
float TemplatePitch(const CSmsFrame* frame)
{
    return frame->GetWaveformGain() > kNoPitch ? frame->GetWaveformGain() : kNoPitch;
}

void SetTemplatePitch(CSmsFrame* frame, float cents)
{
    frame->SetWaveformGain(cents);
}

} // namespace

// Maps a note position so that the release template finishes before the unvoiced stretch of length
// R at the note's end, then holds at 1. With D = 1 and R = 0.2, x = 0.4 gives 0.4 / 0.8 = 0.5, and
// x = 0.9 gives 1.
double CVoiceSynthesizer::ReleasePosition(double x, double D, double R)
{
    // When the unvoiced stretch fills the note, D - R would be zero or negative, so the position
    // stays as it is.
    if (R <= 0.0 || D <= R)
        return x;
    return x > 1.0 - R / D ? 1.0 : x * D / (D - R);
}

// Mirror of ReleasePosition: the attack template waits at 0 through the first A of the note, then
// runs over the rest. With D = 1 and A = 0.2, x = 0.1 gives 0 and x = 0.6 gives 0.4 / 0.8 = 0.5.
double CVoiceSynthesizer::AttackPosition(double x, double D, double A)
{
    if (A <= 0.0 || D <= A)
        return x;
    return x < A / D ? 0.0 : (x * D - A) / (D - A);
}

// Moves the dynamics value v by the note template's gain contour g, weighted by how large the gain
// change is: the weight grows linearly and is full from 20 upwards. With v = 0.5, gainChange = 10
// and g = 1 the weight is 0.5 and the result 0.5 + 0.5 * 0.5 = 0.75; with g = -1 it is 0.5 * 0.5 =
// 0.25.
float CVoiceSynthesizer::UpdateDynamics(float v, float gainChange, float g)
{
    const float w = std::fabs(gainChange) > 20.0f ? 1.0f : std::fabs(gainChange) * 0.05f;
    g = std::clamp(g, -1.0f, 1.0f);
    // A rise uses the headroom left above v, but at most 0.6, so a very soft note cannot jump to
    // full level. A fall is proportional to v and therefore cannot go below zero.
    if (g > 0.0f)
        v = v + w * g * std::min(1.0f - v, 0.6f);
    else
        v = v * (1.0f + w * g);
    return std::clamp(v, 0.0f, 1.0f);
}

// Returns the new level of a sinusoid at h Hz whose present level is m, for use when no dynamics
// templates are loaded. The value v = 0.6 is neutral. E is the envelope of the frame's own
// sinusoids over h / 22050, so it must be filled from the same frame first.
float CVoiceSynthesizer::ShapeModeB(float v, double h, float m, const CEnvelope& E)
{
    const float e = v - 0.6f;
    if (e == 0.0f)
        return m;
    // The two sides have different scales: v = 0.87 gives delta = 1 and v = 0.24 gives delta = -1.
    // At the extremes delta goes past one, to about 1.48 for v = 1 and -1.67 for v = 0.
    const double delta = e < 0.0f ? e / 0.36 : e / 0.27;
    if (delta > 0.0) {
        // The lowest band reacts only to strong dynamics: it stays unchanged up to v = 0.8, and v
        // = 0.9 adds 2.5 dB.
        if (h <= 200.0)
            return v > 0.8f ? m + (v - 0.8f) * 25.0f : m;
        if (h <= 900.0)
            return static_cast<float>(m + 5.0 * delta);
        // In the middle band a loud voice reads the envelope a little higher up, which moves the
        // spectral shape down in frequency, and adds 7 dB per delta.
        if (h < 5000.0) {
            double shift = 0.0;
            if (h < 1300.0)
                shift = (h - 900.0) * delta * 0.125;
            else if (h < 4600.0)
                shift = 100.0 * delta;
            else
                shift = (1.0 - (h - 4600.0) * 0.0024999999441206455) * 100.0 * delta;
            return static_cast<float>(E.GetValue((h + shift) / 22050.0) + 7.0 * delta);
        }
        if (h <= 9000.0)
            return static_cast<float>(m + 5.0 * delta);
        return m;
    }
    // From here delta is negative, so the additions are cuts. The lowest band again has a dead
    // zone, unchanged down to v = 0.4; v = 0.2 takes off 5 dB.
    if (h <= 200.0)
        return v < 0.4f ? m + (v - 0.4f) * 25.0f : m;
    if (h <= 900.0)
        return static_cast<float>(m + 12.6 * delta);
    return static_cast<float>(m + 14.4 * delta);
}

double CVoiceSynthesizer::StartSideTime(double unitBegin, double hop)
{
    return static_cast<int>((unitBegin - 1e-8) / hop) * hop;
}

// First frame time on the hop grid at or after the unit's end. With hop 0.25, an end of 1.0 stays
// 1.0 and an end of 1.1 gives 1.25.
double CVoiceSynthesizer::EndSideTime(double unitEnd, double hop)
{
    return static_cast<int>((unitEnd + hop - 1e-8) / hop) * hop;
}

// Raises or lowers the level along with the transposition d in cents, by 6 dB per octave, so d =
// 600 adds 3 dB. Sinusoids, excitation gain and residual all get the same starting step. Frames
// without a template pitch are left alone, since harmonic numbers could not be turned into Hz.
void CVoiceSynthesizer::CompensateTransposition(CSmsFrame* out, float d)
{
    const float scalar = TemplatePitch(out);
    if (!IsPitch(scalar))
        return;
    const double f0 = CentsToHz(scalar);
    const float g = 6.0f * d / 1200.0f;
    float c = g;
    const float* frequencies = out->GetFrequencies();
    if (float* magnitudes = out->GetMagnitudes(); magnitudes && frequencies)
        for (int i = 0; i < out->GetSineCount(); ++i) {
            if (!(frequencies[i] > 0.0f))
                continue;
            // The step is added before it decays, so the first sinusoid above 2000 Hz still gets
            // the full amount and each later one 0.85 times the one before. Entries without a
            // positive frequency are skipped and do not advance the decay.
            magnitudes[i] += c;
            if (f0 * frequencies[i] > 2000.0)
                c *= 0.85f;
        }
    if (out->HasExcitation(0))
        out->GetEpRRow(0).excitationGain += g;
    const int n = out->GetResidualSize();
    // At least two bins are needed because the bin spacing divides by n - 1.
    if (float* residual = out->GetResidualMagnitudes(); residual && n > 1) {
        c = g;
        int i = 0;
        // This loop does the ordinary part and stops once the step leaves the normal float range.
        // With d = 0 it stops at once.
        for (; i < n && !(std::fabs(c) < FLT_MIN); ++i) {
            residual[i] += c;
            if (static_cast<double>(i) / (n - 1) * 22050.0 > 2000.0)
                c *= 0.85f;
        }
        // Below the smallest normal float the step shrinks to a subnormal that no longer changes; subnormal
        // arithmetic is slow, and a value of 2^-100 or more keeps its float when such a step is added.
        bool settled = c == 0.0f;
        for (; i < n; ++i) {
            if (std::fabs(residual[i]) < 0x1p-100f)
                residual[i] += c;
            if (!settled && static_cast<double>(i) / (n - 1) * 22050.0 > 2000.0) {
                const float next = c * 0.85f;
                // Rounding can make a subnormal times 0.85 come back as itself; from then on
                // multiplying is pointless and only the addition to tiny residuals remains.
                settled = next == c;
                c = next;
            }
        }
    }
}

// Reads the pitch control curve at time x, converted to the curve's own time by the model's time
// scale. Without a model or a curve it returns 0, which is an ordinary cents value and not the
// no-pitch sentinel.
float CVoiceSynthesizer::ContPitch(double x)
{
    CEnvelope* pitch = model_ ? model_->GetControl(CPerformanceModel::eContPitch) : nullptr;
    return pitch ? pitch->GetValue(x / model_->GetTimeScale()) : 0.0f;
}

// Adds up how much of note M is unvoiced by walking its phoneme units from the one sounding at the
// note's begin. RenderFrame uses the sum as A or R in AttackPosition and ReleasePosition; a result
// of 0 leaves the position unmapped.
double CVoiceSynthesizer::UnvoicedLength(const PerformanceState& S, CNoteItem* M, bool release)
{
    PerformanceState at;
    model_->GetStateAtTime(M->GetBegin(), &at);
    const CTimedEvent* item = at.unitEvent;
    double L = 0.0;
    double x = item ? item->GetBegin() : 0.0;
    // The walk stops one hop before the note's end, so a unit that starts in the last frame is not
    // counted.
    while (item && x < M->GetBegin() + M->GetDuration() - hop_) {
        const auto* u = dynamic_cast<const CPhonemeUnitEvent*>(item);
        if (!u)
            break;
        const int from = u->GetFromUnit(), to = u->GetToUnit();
        const bool tail = !model_->IsVoicedUnit(to);
        // For a release, an unvoiced onset in the unit that began at or before the note is not
        // counted; an attack counts it.
        const bool onset = !model_->IsVoicedUnit(from) && (!release || u->GetBegin() > M->GetBegin());
        if (tail || onset) {
            const double length = model_->GetArticulationLength(from, to, S.pitch);
            // One articulation without a usable length makes the whole sum 0, which also avoids
            // the division below.
            if (!(length > 0.0))
                return 0.0;
            // Template lengths are stretched to the played duration: a tail of 0.05 in a template
            // of 0.2, played over 0.3, counts as 0.075.
            const double r = u->GetDuration() / length;
            if (tail)
                L += model_->GetArticulationTail(from, to, S.pitch) * r;
            if (onset)
                L += model_->GetArticulationOnset(from, to, S.pitch) * r;
        }
        x += u->GetDuration();
        item = u->GetNext();
    }
    return L;
}

// Builds the frame that a transition should join at its start or end, and the pitch deviation
// there. The neighbouring unit V decides the content: a held phoneme of the same unit gives a
// complete sustained frame, another transition sharing the unit gives only a pitch, and anything
// else gives a pitch value without the Pitch flag. With no neighbour the frame stays as the caller
// cleared it.
void CVoiceSynthesizer::PrepareBoundarySide(const PerformanceState& S, CPhonemeUnitEvent* U, CNoteItem* M, double t,
                                            bool startSide, CSpectralProcessor* analyser)
{
    CSmsFrame* B = startSide ? &unitStart_ : &unitEnd_;
    const int X = startSide ? S.fromUnit : S.toUnit;
    auto* V = dynamic_cast<CPhonemeUnitEvent*>(startSide ? U->GetPrevious() : U->GetNext());
    const float pitch = startSide ? S.unitBeginPitch : S.unitEndPitch;
    const float opening = startSide ? S.unitBeginOpening : S.unitEndOpening;
    const float hoarseness = startSide ? S.unitBeginHoarseness : S.unitEndHoarseness;
    float* deviation = startSide ? startDeviation_.data() : endDeviation_.data();
    // Position on the neighbour's envelope: its end when it precedes the transition, its beginning
    // when it follows.
    const double e = startSide ? 1.0 : 0.0;
    if (!V)
        return;
    const auto noteToNote = [&] {
        if (S.noteKind != CPerformanceModel::eNoteToNote || !M || !(M->GetDuration() > 0.0))
            return;
        // The start side is taken at the current frame, the end side at the unit's end. The latter
        // is limited to 1 because a unit may run beyond its note.
        const double position =
            startSide ? (t - M->GetBegin()) / M->GetDuration()
                      : std::min(1.0, (U->GetBegin() + U->GetDuration() - M->GetBegin()) / M->GetDuration());
        noteToNote_.RenderFrame(0x1, position, M->GetDuration(), B, &noteStart_, &noteEnd_, 0, nullptr);
    };
    if (!V->GetTransitionFlag() && V->GetFromUnit() == X) {
        SetPitchField(B, pitch, true);
        noteToNote();
        CSmsRegion* r1 = dynamicsLoaded1_ ? &dynamicsRegion1_ : nullptr;
        CSmsRegion* r2 = dynamicsLoaded2_ ? &dynamicsRegion2_ : nullptr;
        // The timbre player fills the frame before the stationary player below adds to it, and it
        // needs the pitch already stored.
        timbre_.GetFrame(X, pitch, 0.0f, opening, B, 0, nyquist_, 0, 1, r1, r2);
        B->CreateFeatures(1);
        if (SmsFrameFeatures* features = B->GetFeatures())
            features->value[136] = hoarseness;
        if (B->HasExcitation(0))
            B->GetEpRRow(0).excitationGain += V->GetUnitEnvelope()->GetValue(e);
        // The lower pitch of the held unit's first and last frame picks the template; RenderFrame
        // applies the same rule to its own unit, so both choose on the same basis.
        const float p = std::min(ContPitch(V->GetBegin()), ContPitch(V->GetBegin() + V->GetDuration() - hop_));
        stationary1_.SelectTemplate(styleName_.c_str(), X, p);
        // The boundary frame borrows the stationary player that also renders the running sequence.
        // Its junction is taken out and its time offset zeroed for this one render, then both are
        // put back; otherwise the side render would disturb the main one.
        std::unique_ptr<CCorvinConcatenate> aside = stationary1_.TakeWholeJunction();
        const double T =
            startSide ? StartSideTime(U->GetBegin(), hop_) : EndSideTime(U->GetBegin() + U->GetDuration(), hop_);
        const double savedExtra = stationary1_.extraOffset;
        stationary1_.extraOffset = 0.0;
        stationary1_.RenderSequence(T, B, deviation, 0.0f, analyser);
        stationary1_.extraOffset = savedExtra;
        stationary1_.RestoreWholeJunction(std::move(aside));
        stationary1_.ForgetLastRegion();
    } else if (V->GetTransitionFlag() && (startSide ? V->GetToUnit() : V->GetFromUnit()) == X) {
        SetPitchField(B, pitch, true);
        noteToNote();
        SetTemplatePitch(B, kNoPitch);
    } else {
        B->Clear(CSmsFrame::Resonances0, 0);
        SetPitchField(B, pitch, false);
        SetTemplatePitch(B, kNoPitch);
    }
}

// Applies dynamics v to the finished spectrum, with 0.6 as the neutral point. For sinusoids the
// change is collected in magnitudeCorrections_ and the magnitudes stay as they are; with
// resonances present and templates loaded, the resonance amplitudes are changed instead.
void CVoiceSynthesizer::ShapeDynamics(CSmsFrame* out, float v)
{
    const float scalar = TemplatePitch(out);
    const float* frequencies = out->GetFrequencies();
    float* magnitudes = out->GetMagnitudes();
    const int n = std::min(out->GetSineCount(), kHarmonics);
    if (!(IsPitch(scalar) && frequencies && magnitudes && n > 0)) {
        // Without pitched sinusoids only the residual can follow the dynamics, and only downwards:
        // v = 0.4 lowers it by 4 dB, while a loud v changes nothing.
        const float r = (v - 0.6f) * 20.0f;
        if (float* residual = out->GetResidualMagnitudes(); residual && r < 0.0f)
            for (int b = 0; b < out->GetResidualSize(); ++b)
                residual[b] += r;
        return;
    }
    const double f0 = CentsToHz(scalar);
    // The shaping envelope over the sinusoids, framed 15 dB below the first and last.
    const auto fill = [&] {
        shaping_.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f,
                           20000.0f, 0.0f, 1, 0, 0);
        float y1 = 0.0f, y2 = 0.0f;
        bool first = true;
        for (int i = 0; i < n; ++i) {
            if (!(frequencies[i] > 0.0f))
                continue;
            const double x = f0 * frequencies[i] / 22050.0;
            // Points at or outside the borders are dropped, so they cannot clash with the two end
            // points added after the loop at 0 and 1.
            if (x > 0.0 && x < 1.0)
                shaping_.AddPoint(x, magnitudes[i]);
            if (first)
                y1 = magnitudes[i];
            first = false;
            y2 = magnitudes[i];
        }
        shaping_.AddPoint(0.0, y1 - 15.0f);
        shaping_.AddPoint(1.0, y2 - 15.0f);
    };
    if (dynamicsLoaded1_) {
        const bool soft = v < 0.6f;
        // Distance from neutral scaled to 0..1 on either side: v = 0.3 gives 0.5, v = 0 gives 1,
        // and v = 1 gives 1.
        const double delta = soft ? (v - 0.6) * -1.6666666666666667 : (v - 0.6) * 2.5;
        CSmsRegion* region = soft ? &dynamicsRegion1_ : (dynamicsLoaded2_ ? &dynamicsRegion2_ : nullptr);
        // Loud dynamics have no effect here when the second template is not loaded.
        if (delta <= 0.0 || !region)
            return;
        fill();
        // The dynamics templates' shapes span 0..the database's Nyquist frequency.
        const CTimbrePlayer::DynamicsShape shape(region, delta, TemplateNyquist());
        // Extra cut for very soft voices, starting at v = 0.3 and reaching 8 dB at v = 0.
        const double softCut = soft && delta > 0.5 ? (delta - 0.5) * 16.0 : 0.0;
        if (out->HasResonances(0)) {
            SmsEpRRow& row = out->GetEpRRow(0);
            for (int i = 0; i < row.excitationResonanceCount; ++i)
                if (CResonance* r = row.excitationResonances[static_cast<size_t>(i)].get())
                    r->Set(r->GetFrequency(),
                           static_cast<float>(r->GetAmplitudeDb() + shape.At(r->GetFrequency()) - softCut + 50.0),
                           r->GetBandwidth());
            // Unlike softCut this also applies on the loud side: it starts at v = 0.18 or v = 0.88
            // and reaches 5 dB at either extreme.
            const double cut = delta > 0.7 ? (delta - 0.7) * 16.666666666666668 : 0.0;
            for (int i = 0; i < row.resonanceCount; ++i)
                if (CResonance* r = row.resonances[static_cast<size_t>(i)].get())
                    r->Set(r->GetFrequency(),
                           static_cast<float>(r->GetAmplitudeDb() + shape.At(r->GetFrequency()) - cut + 50.0),
                           r->GetBandwidth());
            return;
        }
        for (int i = 0; i < n; ++i) {
            if (!(frequencies[i] > 0.0f))
                continue;
            const double h = f0 * frequencies[i];
            if (h > 22050.0)
                break;
            magnitudeCorrections_[static_cast<size_t>(i)] += static_cast<float>(shape.At(h) - softCut + 50.0);
        }
        return;
    }
    if (v - 0.6f == 0.0f)
        return;
    fill();
    for (int i = 0; i < n; ++i) {
        if (!(frequencies[i] > 0.0f))
            continue;
        const double h = f0 * frequencies[i];
        if (h > 22050.0)
            break;
        // ShapeModeB returns a level, so the present level is subtracted to leave just the change.
        magnitudeCorrections_[static_cast<size_t>(i)] += ShapeModeB(v, h, magnitudes[i], shaping_) - magnitudes[i];
    }
}

// Runs the vibrato player over the frame, restarting it whenever vibrato is off or the frame has
// no template pitch. The origin time moves along with each restart, so it marks where the current
// vibrato began.
void CVoiceSynthesizer::ApplyVibrato(double t, const PerformanceState& S, CSmsFrame* out, CVibratoPlayer* vibrato,
                                     float* deviation)
{
    if (std::strcmp(S.vibratoName, "no_vibrato") == 0 || S.vibDepth <= 0.0f || S.vibRate <= 0.0f ||
        !IsPitch(TemplatePitch(out))) {
        vibrato->Reset(hop_);
        vibratoOrigin_ = t;
        return;
    }
    const int unit = singerDB_ && (singerDB_->language == 1 || singerDB_->language == 3) ? 0 : 25;
    char name[20];
    CopyTemplateName(name, S.vibratoName);
    // A new voiced run, or a player with no part, begins with part 0. If the template has no such
    // part, a nonzero result leads directly to part 1.
    if (voicedRun_ <= 0 || vibrato->GetCurrentPart() == -1) {
        vibrato->Reset(hop_);
        vibratoOrigin_ = t;
        if (vibrato->SelectTemplate(name, unit, S.pitch, 0) != 0)
            vibrato->SelectTemplate(name, unit, S.pitch, 1);
    } else if (vibrato->GetCurrentPart() == 0 && vibrato->IsFinished()) {
        // Once part 0 has run out, part 1 takes over; the finished mark belongs to the old part
        // and has to be cleared.
        vibrato->SelectTemplate(name, unit, S.pitch, 1);
        vibrato->ClearFinished();
    }
    if (!out->HasExcitation(0)) {
        vibrato->RenderFrame(0x1FF, out, S.vibDepth, S.vibRate, deviation);
        return;
    }
    SmsEpRRow& row = out->GetEpRRow(0);
    // The player works on fixed reference values for slope and slope depth, so its effect can be
    // measured, scaled by the vibrato depth and then applied to the frame's own values saved here.
    const float g0 = row.excitationGain, s0 = row.excitationSlope, r0 = row.excitationSlopeDepth;
    row.excitationSlope = -0.001f;
    row.excitationSlopeDepth = 80.0f;
    vibrato->RenderFrame(0x1FF, out, S.vibDepth, S.vibRate, deviation);
    const float a = S.vibDepth;
    row.excitationGain = g0 + (row.excitationGain - g0) * a;
    // The slope change is taken as a ratio to the reference -0.001. If the player leaves -0.002
    // and the depth is 0.5, the ratio 2 becomes 1.5 and s0 is multiplied by that; an untouched
    // slope gives 1. Gain and slope depth use scaled differences instead.
    row.excitationSlope = s0 * ((-1000.0f * row.excitationSlope - 1.0f) * a + 1.0f);
    row.excitationSlopeDepth = r0 + (row.excitationSlopeDepth - 80.0f) * a;
}

// Renders the model's frame at time t. The performance state selects note and unit; the note
// players yield pitch deviation and the dynamics value; then either the stationary or the
// articulation player fills the frame, after which dynamics and vibrato are applied. A non-null
// deviation must have room for four floats. Where no unit is sounding it returns early with no
// template pitch set.
int CVoiceSynthesizer::RenderFrame(double t, CSmsFrame* out, CVibratoPlayer* vibrato, float* deviation,
                                   int shapeDynamics, CSmsFrame* extra, CSmsFrame* holdFrame,
                                   CSpectralProcessor* analyser)
{
    if (deviation)
        std::fill(deviation, deviation + 4, 0.0f);
    float localDeviation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float* d = deviation ? deviation : localDeviation;
    PerformanceState S;
    model_->GetStateAtTime(t, &S);
    CPhonemeUnitEvent* U = S.unitEvent;
    auto* M = S.noteItem;
    // The players write the template's pitch there; none until they do.
    out->SetWaveformGain(kNoPitch);
    magnitudeCorrections_.fill(0.0f);
    phaseOffset2_.fill(0.0f);
    if (!U)
        return 0;
    // Index of the first frame at or after the unit's begin. With hop 0.25 and a begin of 1.1 it
    // is 5, so the frame at t = 1.5 has k = 1. The small constants keep rounding from dropping a
    // frame when the values fall on the grid.
    const int b = static_cast<int>((U->GetBegin() + hop_ - 1e-8) * (1.0 / hop_));
    const int k = static_cast<int>((t - b * hop_) * (1.0 / hop_) + 1e-8);
    framesSinceUnitBegin_ = k;
    // For t on the hop grid this is minus the time of the unit's first frame, so adding it to t
    // gives the time within the unit.
    stationary1_.extraOffset = k * hop_ - t;
    const bool transition = S.fromUnit != S.toUnit;
    const bool fromVoiced = !IsUnvoiced(S.fromUnit);
    const bool toVoiced = !IsUnvoiced(S.toUnit);

    // Note templates are chosen once per note, by comparing the note pointer. This has to come
    // before the boundary frames, which already render with the note-to-note player and its two
    // pitch frames.
    if (M != noteMemo_) {
        ClearFrame(&noteStart_);
        ClearFrame(&noteEnd_);
        noteMemo_ = M;
        if (S.noteKind == CPerformanceModel::eNoteAttack) {
            attack_.SelectTemplate(S.noteTemplateName, 0, S.noteBeginPitch);
        } else if (S.noteKind == CPerformanceModel::eNoteRelease) {
            release_.SelectTemplate(S.noteTemplateName, 0, S.noteEndPitch);
        } else if (S.noteKind == CPerformanceModel::eNoteToNote) {
            noteToNote_.SelectTemplate(S.noteTemplateName, 0, S.noteBeginPitch, S.noteEndPitch);
            SetPitchField(&noteStart_, S.noteBeginPitch, true);
            SetPitchField(&noteEnd_, S.noteEndPitch, true);
        }
    }
    // Boundary frames are built on the first frame of a transition and reused for the rest of it.
    if (transition && U != unitMemo_) {
        startDeviation_.fill(0.0f);
        endDeviation_.fill(0.0f);
        ClearFrame(&unitStart_);
        ClearFrame(&unitEnd_);
        unitMemo_ = U;
        PrepareBoundarySide(S, U, M, t, true, analyser);
        PrepareBoundarySide(S, U, M, t, false, analyser);
    }

    if (IsPitch(S.pitch))
        out->SetFlags(out->GetFlags() | CSmsFrame::Pitch);
    out->AllocatePitch(0);
    out->SetStoredPitch(S.pitch);
    out->SetFlags(out->GetFlags() | CSmsFrame::PitchInCents | (IsPitch(S.pitch) ? CSmsFrame::Pitch : 0u));
    const double D = S.noteKind != 0 && M ? M->GetDuration() : 0.0;

    if (M && S.noteKind == CPerformanceModel::eNoteAttack && M->GetBegin() != attackMemoBegin_) {
        // The unvoiced length is computed once per note and recognised by the note's begin time,
        // because it walks all the note's units.
        attackMemoBegin_ = M->GetBegin();
        attackUnvoiced_ = UnvoicedLength(S, M, false);
    }
    if (M && S.noteKind == CPerformanceModel::eNoteRelease && M->GetBegin() != releaseMemoBegin_) {
        releaseMemoBegin_ = M->GetBegin();
        releaseUnvoiced_ = UnvoicedLength(S, M, true);
    }

    // Note players: pitch and features first, then the excitation gain.
    if (SmsFrameFeatures* features = out->GetFeatures())
        features->value[136] = features->value[137] = 0.0f;
    const double x = S.notePosition;
    float gainChange = 0.0f, pitchChange = 0.0f;
    double xr = x, xa = x;
    const float d0 = d[0];
    if (S.noteKind == CPerformanceModel::eNoteToNote) {
        noteToNote_.RenderFrame(0x181, x, D, out, &noteStart_, &noteEnd_, 0, d);
    } else if (S.noteKind == CPerformanceModel::eNoteRelease) {
        const bool remap = releaseUnvoiced_ > 0.0;
        xr = remap ? ReleasePosition(x, D, releaseUnvoiced_) : x;
        release_.RenderFrame(0x181, xr, D, out, out, nyquist_, &gainChange, d);
        // Only what the player added to d[0] is scaled; the value from before the call is kept.
        if (remap)
            d[0] = d0 + (d[0] - d0) * S.noteValueA;
    } else if (S.noteKind == CPerformanceModel::eNoteAttack) {
        const bool remap = attackUnvoiced_ > 0.0;
        xa = remap ? AttackPosition(x, D, attackUnvoiced_) : x;
        attack_.RenderFrame(0x181, xa, D, out, out, nyquist_, &gainChange, &pitchChange, d);
        if (remap) {
            // The zero test guards the division by the pitch change.
            if (std::strcmp(S.noteTemplateName, "sexy") == 0 && pitchChange != 0.0f)
                d[0] = d[0] * (S.pitch + 4500.0f) / std::fabs(pitchChange);
            d[0] = d0 + (d[0] - d0) * S.noteValueA;
        }
    }
    // The gain before the second pass is the baseline. It is written back after a possible
    // allocation so that the difference taken below is exactly what the note player added.
    const float G0 = out->HasExcitation(0) ? out->GetEpRRow(0).excitationGain : 0.0f;
    if (!out->HasExcitation(0))
        out->AllocateExcitationResonances(0, 0, 1);
    out->GetEpRRow(0).excitationGain = G0;
    // The second pass reports into a separate variable, so the gain change from the first pass
    // survives for UpdateDynamics.
    float pass2Gain = gainChange;
    if (S.noteKind == CPerformanceModel::eNoteToNote) {
        noteToNote_.RenderFrame(0x2, x, D, out, &noteStart_, &noteEnd_, 0, nullptr);
        gainChange = noteToNote_.GetGainRange();
    } else if (S.noteKind == CPerformanceModel::eNoteRelease) {
        release_.RenderFrame(0x2, xr, D, out, out, nyquist_, &pass2Gain, nullptr);
    } else if (S.noteKind == CPerformanceModel::eNoteAttack) {
        attack_.RenderFrame(0x2, xa, D, out, out, nyquist_, &pass2Gain, &pitchChange, nullptr);
    }
    // The note player's gain is not kept in the frame: it only steers the dynamics value, from
    // which the real excitation gain follows, 0 at v = 1 and -4 at v = 0.6.
    const float g = out->GetEpRRow(0).excitationGain - G0;
    out->GetEpRRow(0).excitationGain = G0;
    const float v = UpdateDynamics(S.dynamics, gainChange, g);
    out->AllocateExcitationResonances(0, 0, 1);
    out->GetEpRRow(0).excitationGain = (v - 1.0f) * 10.0f;

    const float p = std::min(ContPitch(U->GetBegin()), ContPitch(U->GetBegin() + U->GetDuration() - hop_));
    stationary1_.SelectTemplate(styleName_.c_str(), S.fromUnit, p);
    phaseOffset2_.fill(0.0f);
    magnitudeCorrections_.fill(0.0f);

    if (!transition) {
        // A held phoneme resets the articulation player's timing, so the next transition does not
        // continue from an earlier one.
        articulation_.templateStep = -1.0;
        articulation_.previousTemplateTime = -1.0;
        const float smoothing = vibrato && std::strcmp(S.vibratoName, "no_vibrato") != 0 ? S.vibDepth : 0.0f;
        stationary1_.RenderSequence(t, out, d, smoothing, analyser);
        CompensateTransposition(out, d[0]);
    } else {
        const auto* previous = dynamic_cast<const CPhonemeUnitEvent*>(U->GetPrevious());
        const auto* next = dynamic_cast<const CPhonemeUnitEvent*>(U->GetNext());
        const CSmsFrame* startFrame = &unitStart_;
        // The start frame is used only if there is something voiced to join: no previous unit, a
        // held silence or an unvoiced first phoneme means the articulation begins freely. The end
        // frame below follows the same rule with the next unit.
        if (!previous || (!previous->GetTransitionFlag() && IsSilence(previous->GetFromUnit())) || !fromVoiced)
            startFrame = nullptr;
        const CSmsFrame* endFrame = &unitEnd_;
        if (!next || (!next->GetTransitionFlag() && IsSilence(next->GetFromUnit())) || !toVoiced)
            endFrame = nullptr;
        articulation_.SelectTemplate("normal", S.fromUnit, S.toUnit, p, 1);
        CArticulationPlayer::Request request;
        request.flags = 0x3FE;
        request.position = S.unitPosition;
        request.duration = U->GetDuration();
        request.out = out;
        request.startFrame = startFrame;
        request.endFrame = endFrame;
        request.pitchAccumulator = d;
        int firstPart = 0;
        request.inFirstPart = &firstPart;
        request.compensationSwitch = p;
        request.holdFrame = holdFrame;
        request.junction = S.onsetPosition;
        request.analyser = analyser;
        articulation_.RenderFrame(request);
        // Resonance and excitation data are cleared after a transition, so the stages below work
        // on its sinusoids and residual.
        out->Clear(CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0, 0);
        out->SetFlags(out->GetFlags() | CSmsFrame::PitchInCents);
        const CPhoneticDictionary* dictionary = singerDB_ ? singerDB_->GetDictionary() : nullptr;
        // Comparing for equality is enough because the sentinel was stored unchanged at the start
        // of the frame and a player replaces it only with a pitch. For this one voice, unpitched
        // frames leaving certain consonants get a residual lowered by 5.
        if (TemplatePitch(out) == kNoPitch && singerDB_ && singerDB_->singerName == "Torquette" && dictionary &&
            (InGroup(S.fromUnit, "UnvoicedFricatives") ||
             dictionary->IsUnitNamed(static_cast<unsigned char>(S.fromUnit), "t") ||
             dictionary->IsUnitNamed(static_cast<unsigned char>(S.fromUnit), "dZ") ||
             dictionary->IsUnitNamed(static_cast<unsigned char>(S.fromUnit), "z")))
            if (float* residual = out->GetResidualMagnitudes())
                for (int i = 0; i < out->GetResidualSize(); ++i)
                    residual[i] -= 5.0f;
    }
    // Must precede ShapeDynamics, which reads the sinusoid magnitudes both as its starting level
    // and for its envelope.
    FillMagnitudesFromShape(out);
    if (shapeDynamics)
        ShapeDynamics(out, v);
    if (vibrato)
        ApplyVibrato(t, S, out, vibrato, d);
    out->SetFlags(out->GetFlags() | CSmsFrame::PitchInCents);
    if (extra)
        extra->SetFlags(extra->GetFlags() | CSmsFrame::PitchInCents);
    return 0;
}
