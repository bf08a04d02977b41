/*
 * Turns a recorded pitch transition into corrections for the frames of a wanted one.
 * SelectTemplate must run first: it looks up a template for the pitch pair and has its regions
 * loaded, unless the same request comes again. RenderFrame then reads the template at relative
 * position x, measures how far it strays from the straight line between its own end frames and
 * carries that over to the output. The pitch change goes to the accumulator, while gain and slope
 * are written into out.
 */
#include "singing/NoteToNotePlayer.h"

#include <algorithm>
#include <cmath>

#include "singerdb/PhU.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"

using namespace templateplay;

namespace {

// Region 1 of a stored track with region 2's frames appended (region 1 alone when there is no region 2).
std::unique_ptr<CSmsRegion> JoinedRegion(CPhU* phu, int which, int regionCount)
{
    std::unique_ptr<CSmsRegion> region = phu->LoadModelRegion(which, 1, 1);
    // Regions count from 0, so region 2 exists only from a count of 3 on. A missing region 1 gives
    // null even if region 2 is there.
    if (region && regionCount > 2)
        if (std::unique_ptr<CSmsRegion> second = phu->LoadModelRegion(which, 2, 1))
            region->AppendFramesFrom(second.get(), 0);
    return region;
}

double Line(double a, double b, double x)
{
    return a + (b - a) * x;
}

} // namespace

void CNoteToNotePlayer::LoadJoinedRegions(CPhU* phu, std::unique_ptr<CSmsRegion>* epr,
                                          std::unique_ptr<CSmsRegion>* residual)
{
    // The tracks are loaded only for their region counts; a missing track counts as 0, so just
    // region 1 is asked for.
    std::unique_ptr<CSmsTrack> eprTrack = phu->LoadEpRTrack(0);
    std::unique_ptr<CSmsTrack> residualTrack = phu->LoadResidualTrack(0);
    *epr = JoinedRegion(phu, 0, eprTrack ? eprTrack->GetRegionCount() : 0);
    *residual = JoinedRegion(phu, 1, residualTrack ? residualTrack->GetRegionCount() : 0);
}

int CNoteToNotePlayer::SelectTemplate(const char* id, int unitId, float pitchFrom, float pitchTo)
{
    if (SameRequest(id, unitId, -1, pitchFrom) && std::fabs(static_cast<double>(pitchTo) - targetPitch_) <= 1e-8)
        return 0;
    StoreRequest(id, unitId, -1, pitchFrom);
    targetPitch_ = pitchTo;
    CPhU* best = nullptr;
    CPhU* second = nullptr;
    if (CVoiceDB* voice = GetVoiceDB())
        voice->FindNoteToNote(id, unitId, pitchFrom, pitchTo, &best, &second, &fraction_, &fraction2_);
    // With both fractions at 0 the test for 0.5 in RenderFrame picks the lower region, the best
    // match.
    fraction_ = fraction2_ = 0.0f;
    SetPair(best, second, LoadJoinedRegions);
    return 0;
}

int CNoteToNotePlayer::RenderFrame(unsigned flags, double x, double /*noteDuration*/, CSmsFrame* out,
                                   CSmsFrame* startFrame, CSmsFrame* endFrame, int /*unused*/, float* pitchAccumulator)
{
    const CSmsRegion* region = fraction_ >= 0.5f && upperEpR_ ? upperEpR_.get() : lowerEpR_.get();
    const CSmsFrame* first = FirstFrame(region);
    const CSmsFrame* last = LastFrame(region);
    const CSmsFrame *F = nullptr, *N = nullptr;
    float f = 0.0f;
    if (!out || !region || !PairAt(region, x * last->GetTime(), &F, &N, &f))
        return 0;
    // The template's own straight line at x; gain counts only as a departure from it.
    const double ref = Line(Gain(first), Gain(last), x);
    if (gainRange_ <= 0.0f) {
        double largest = 0.0, smallest = 1000000.0;
        for (int k = 0; k < region->GetFrameCount(); ++k) {
            const double d = std::fabs(Gain(region->GetFrame(k)) - ref);
            largest = std::max(largest, d);
            smallest = std::min(smallest, d);
        }
        gainRange_ = static_cast<float>(largest - smallest);
    }
    const CSmsFrame* S = startFrame;
    const CSmsFrame* E = endFrame;
    // Cents need positive pitches, so one unpitched frame among the seven leaves the accumulator
    // untouched.
    if ((flags & kPitch) && S && E && S->GetPitch() > 0.0f && E->GetPitch() > 0.0f && F->GetPitch() > 0.0f &&
        N->GetPitch() > 0.0f && first->GetPitch() > 0.0f && last->GetPitch() > 0.0f && out->GetPitch() > 0.0f) {
        const double e = Lerp(Cents(F), Cents(N), f) - Cents(first);
        const double D = Cents(last) - Cents(first);
        const double s = Cents(S), end = Cents(E);
        const double W = end - s;
        const double current = Cents(out);
        double result = current;
        const auto inside = [&] { return D != 0.0 ? s + e * W / D : s + W * x; };
        // A template moving against the wanted direction is not used for pitch. Otherwise movement
        // within the interval is scaled and any overshoot keeps its size in cents: from 6000 to
        // 6400 with D = 200, e = 50 gives 6100, e = 230 gives 6430 and e = -20 gives 5980.
        if (W * D < 0.0)
            result = current;
        else if (end < s)
            result = e >= 0.0 ? s + e : (e <= D ? end + (e - D) : inside());
        else
            result = e <= 0.0 ? s + e : (e >= D ? end + (e - D) : inside());
        if (pitchAccumulator)
            *pitchAccumulator += static_cast<float>(result - current);
    }
    SetFeatureEntries(flags, F, N, f, out);
    if ((flags & kGain) && gainRange_ != 0.0f && out->HasExcitation(0))
        out->GetEpRRow(0).excitationGain += static_cast<float>((Lerp(Gain(F), Gain(N), f) - ref) / gainRange_);
    if ((flags & kSlope) && S && E && out->HasExcitation(0)) {
        SmsEpRRow& row = out->GetEpRRow(0);
        row.excitationSlopeDepth = static_cast<float>(SlopeDepth(F) - Line(SlopeDepth(first), SlopeDepth(last), x) +
                                                      Line(SlopeDepth(S), SlopeDepth(E), x));
        const double line = Line(Slope(first), Slope(last), x);
        row.excitationSlope = line != 0.0 ? static_cast<float>(Slope(F) / line * Line(Slope(S), Slope(E), x)) : 0.0f;
    }
    return 0;
}
