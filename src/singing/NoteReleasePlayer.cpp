/*
 * Imposes the movement of a recorded note release on a frame, leaving the frame's own starting
 * values in place. RenderFrame finds the template frames at relative position x, measures each
 * quantity against the template's first frame and applies the difference or ratio to the output.
 * The input's row 0 is copied aside before any output is written, since both may be the same
 * frame. Gain and slope are settled before MoveResonances, which needs them to solve for
 * amplitudes, and the shape mapping comes last because it reads the moved resonances.
 */
#include "singing/NoteReleasePlayer.h"

#include <algorithm>
#include <cmath>

#include "core/Units.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/Resonance.h"

using namespace templateplay;

namespace {

constexpr unsigned kEpRRow0 = CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0;

// The factor is 1200 / ln 2, so the result is cents relative to 440 Hz: 880 Hz gives 1200. A
// frequency of 0 or less has no logarithm and gives -FLT_MAX.
double ResonanceCents(double f)
{
    return f > 0.0 ? 1731.2340490668694 * std::log(f / 440.0) : -FLT_MAX;
}

int ListCount(const CSmsFrame* frame, bool excitation)
{
    const SmsEpRRow& row = frame->GetEpRRow(0);
    return excitation ? row.excitationResonanceCount : row.resonanceCount;
}

const CResonance* ListEntry(const CSmsFrame* frame, bool excitation, int i)
{
    const SmsEpRRow& row = frame->GetEpRRow(0);
    return excitation ? row.excitationResonances[static_cast<size_t>(i)].get()
                      : row.resonances[static_cast<size_t>(i)].get();
}

// The level of resonance i of a frame's list at its own frequency: excitation curve + amplitude + gain.
double Level(const CSmsFrame* frame, const CResonance* r)
{
    return frame->GetExcitationSlopeCurve(0, static_cast<float>(r->GetFrequency())) + r->GetAmplitudeDb() +
           frame->GetEpRRow(0).excitationGain;
}

} // namespace

int CNoteReleasePlayer::SelectTemplate(const char* id, int unitId, float pitch)
{
    return SelectByPitch(id, unitId, pitch, &CVoiceDB::FindNoteRelease);
}

int CNoteReleasePlayer::RenderFrame(unsigned flags, double x, double /*noteDuration*/, CSmsFrame* out, CSmsFrame* in,
                                    float nyquist, float* gainChange, float* pitchAccumulator)
{
    // Uses the nearer of the two pitch templates whole, with no blending; the lower one also
    // serves when there is no upper one.
    const CSmsRegion* region = fraction_ >= 0.5f && upperEpR_ ? upperEpR_.get() : lowerEpR_.get();
    const CSmsFrame *F = nullptr, *N = nullptr;
    float f = 0.0f;
    if (!out || !region || !PairAt(region, x * region->GetDuration(), &F, &N, &f))
        return 0;
    const CSmsFrame* first = FirstFrame(region);
    const CSmsFrame* last = LastFrame(region);
    if (in) {
        // Clearing first keeps components of an earlier call from surviving when this input lacks
        // them.
        input_.Clear(CSmsFrame::kComponentBits, 1);
        in->CopyTo(&input_, kEpRRow0, 0);
    }
    // Cents are taken only if all three pitches are positive. The offset is added, so
    // contributions already in the accumulator are kept.
    if ((flags & kPitch) && pitchAccumulator && F->GetPitch() > 0.0f && N->GetPitch() > 0.0f &&
        first->GetPitch() > 0.0f)
        *pitchAccumulator += static_cast<float>(Lerp(Cents(F), Cents(N), f) - Cents(first));
    SetFeatureEntries(flags, F, N, f, out);
    const double G0 = Gain(first), G1 = Gain(last);
    if (flags & kGain) {
        // The movement is normalized by the template's total change, which the caller gets through
        // gainChange. With gains -20 at the start, -60 at the end and -40 now, the addition is -20
        // / 40 = -0.5 and gainChange is -40. Equal end gains skip the division by zero.
        if (G1 != G0 && out->HasExcitation(0))
            out->GetEpRRow(0).excitationGain += static_cast<float>((Gain(F) - G0) / std::fabs(G1 - G0));
        if (gainChange)
            *gainChange = static_cast<float>(G1 - G0);
    }
    if ((flags & kSlope) && out->HasExcitation(0)) {
        SmsEpRRow& row = out->GetEpRRow(0);
        // The slope moves by ratio and its depth by difference; a first slope of 0 has no ratio
        // and sets the result to 0.
        row.excitationSlope *=
            Slope(first) != 0.0f ? static_cast<float>(Lerp(Slope(F), Slope(N), f) / Slope(first)) : 0.0f;
        row.excitationSlopeDepth += static_cast<float>(Lerp(SlopeDepth(F), SlopeDepth(N), f) - SlopeDepth(first));
    }
    if (flags & kLevel)
        AddLevel(out, static_cast<float>(Lerp(Gain(F), Gain(N), f) - G0));
    if (!in)
        return 0;
    if ((flags & kExcitationResonances) && input_.HasExcitation(0) && ListCount(&input_, true) > 0)
        MoveResonances(true, input_, F, first, out);
    if ((flags & kResonances) && input_.HasResonances(0))
        MoveResonances(false, input_, F, first, out);
    const CEnvelope* inShape = input_.GetEpRRow(0).shapeResidual.get();
    CEnvelope* outShape = out->GetEpRRow(0).shapeResidual.get();
    if ((flags & kShapeResidual) && (out->GetFlags() & CSmsFrame::ShapeResidual0) && outShape && inShape &&
        (input_.GetFlags() & CSmsFrame::ShapeResidual0) && nyquist > 0.0f) {
        CEnvelope map;
        map.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1.0f,
                      0.0f, 2, 0, 0);
        // Maps each output resonance frequency back to its input frequency, as fractions of
        // nyquist, so the shape follows the resonances. A resonance moved from 1000 to 1200 Hz
        // with nyquist 22050 adds the point (0.0544, 0.0454). The end points are added separately,
        // so resonances at or outside the ends are skipped.
        map.AddPoint(0.0, 0.0f);
        const int n = std::min(ListCount(out, false), ListCount(&input_, false));
        for (int i = 0; i < n; ++i) {
            const double xo = ListEntry(out, false, i)->GetFrequency() / nyquist;
            const double xi = ListEntry(&input_, false, i)->GetFrequency() / nyquist;
            if (xo > 0.0 && xo < 1.0)
                map.AddPoint(xo, static_cast<float>(std::clamp(xi, 0.0, 1.0)));
        }
        map.AddPoint(1.0, 1.0f);
        inShape->ComposeWith(&map, outShape);
    }
    return 0;
}

void CNoteReleasePlayer::MoveResonances(bool excitation, const CSmsFrame& in, const CSmsFrame* F,
                                        const CSmsFrame* first, CSmsFrame* out) const
{
    // The shortest of the three lists sets the count, so every index is valid in each of them. The
    // old output count must be read before the allocation changes it.
    const int n = std::min({ListCount(&in, excitation), ListCount(F, excitation), ListCount(first, excitation)});
    const int previous = ListCount(out, excitation);
    if (excitation)
        out->AllocateExcitationResonances(0, n, 0);
    else
        out->AllocateResonances(0, n, 0);
    for (int i = 0; i < n; ++i) {
        const CResonance* a = ListEntry(&in, excitation, i);
        const CResonance* b = ListEntry(F, excitation, i);
        const CResonance* c = ListEntry(first, excitation, i);
        double frequency = 0.0;
        // Adding and subtracting cents multiplies frequencies: an input of 1000 Hz with a template
        // going from 500 to 550 Hz gives 1100 Hz.
        if (excitation)
            frequency = CentsToHz(HzToCents(static_cast<float>(a->GetFrequency())) +
                                  HzToCents(static_cast<float>(b->GetFrequency())) -
                                  HzToCents(static_cast<float>(c->GetFrequency())));
        else
            frequency = 440.0 * std::exp((ResonanceCents(a->GetFrequency()) + ResonanceCents(b->GetFrequency()) -
                                          ResonanceCents(c->GetFrequency())) /
                                         1731.2340490668694);
        const double target = Level(&in, a) + (Level(F, b) - Level(first, c));
        SmsEpRRow& row = out->GetEpRRow(0);
        CResonance* r = excitation ? row.excitationResonances[static_cast<size_t>(i)].get()
                                   : row.resonances[static_cast<size_t>(i)].get();
        // Entries the output already had keep their bandwidth; added ones take the input's.
        const double bandwidth = i < previous ? r->GetBandwidth() : a->GetBandwidth();
        // Inverts Level at the new frequency, so the resonance reaches the target with the
        // output's present slope and gain.
        const double amplitude = target - (out->GetExcitationSlopeCurve(0, static_cast<float>(frequency)) +
                                           out->GetEpRRow(0).excitationGain);
        r->Set(frequency, amplitude, bandwidth);
    }
}
