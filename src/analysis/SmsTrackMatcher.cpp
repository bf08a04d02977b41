/*
 * Each call of MatchFrame reports the reference clock as it stands and then advances both clocks
 * by one step. On the first frame of a user region other than a release, it banks the usage of the
 * region being left. For a voiced region it then tries the jump rules, and falls back to the
 * nearest suitable region when they give none. Later frames change region only once the reference
 * clock passes the steady end, or from inside a loop. Usage stored in the reference regions links
 * these steps: it sets both the resume point and which regions still qualify. SetUserRegionStart
 * must be called before a region's first frame.
 */
#include "analysis/SmsTrackMatcher.h"

#include <cmath>

#include "analysis/FrameMeasures.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr int kNoRule = -1;  // no jump rule applies
// Both codes are negative, but this one also clears the current match, so the search that follows
// starts from a window around the user clock instead of from the matched region.
constexpr int kNoMatch = -2; // a rule applies but leaves no region matched

// Relies on the voiced kinds being consecutive values from attack to articulation.
bool IsVoicedKind(int kind)
{
    return kind >= CSmsRegion::kVoicedAttack && kind <= CSmsRegion::kVoicedArticulation;
}

} // namespace

CSmsTrackMatcher::CSmsTrackMatcher(const CSynthesisParams* params, const CSmsTrack* userTrack,
                                   CSmsTrack* referenceTrack)
    : params_(params), userTrack_(userTrack), referenceTrack_(referenceTrack)
{
    // With no parameter set or no positive rate the step stays 0 and neither clock advances. A
    // FrameSize of 512 at 44100 Hz gives 256 / 44100, about 5.8 ms.
    if (params_ && params_->SamplingRate > 0.0f)
        step_ = 0.5 * params_->FrameSize / params_->SamplingRate;
}

// ---- Region lookups ----

int CSmsTrackMatcher::RegionAt(const CSmsTrack* track, double t)
{
    // Only a null or empty track gives -1 here; callers rely on that to tell it from a failed
    // lookup.
    if (!track || track->GetRegionCount() == 0)
        return -1;
    int index = 0;
    if (track->GetRegionIndexAtTime(t, &index) != 0 || index < 0)
        index = 0; // an index that cannot be found counts as region 0
    return index;
}

double CSmsTrackMatcher::Start(int region) const
{
    return referenceTrack_->GetRegionStart(region);
}

double CSmsTrackMatcher::Duration(int region) const
{
    const CSmsRegion* r = referenceTrack_->GetRegion(region);
    return r ? r->GetDuration() : 0.0;
}

int CSmsTrackMatcher::Kind(int region) const
{
    const CSmsRegion* r = referenceTrack_->GetRegion(region);
    return r ? r->GetKind() : CSmsRegion::kNoKind;
}

float CSmsTrackMatcher::Usage(int region) const
{
    const CSmsRegion* r = referenceTrack_->GetRegion(region);
    return r ? r->GetMatchUsage() : 0.0f;
}

void CSmsTrackMatcher::SetUsage(int region, float usage)
{
    if (CSmsRegion* r = referenceTrack_->GetRegion(region))
        r->SetMatchUsage(usage);
}

int CSmsTrackMatcher::FindRegionBack(const CSmsTrack* track, double t, int kind, double window)
{
    const int first = RegionAt(track, t);
    // A failed time lookup also arrives here as region 0, so it ends the search too.
    if (first <= 0)
        return -1;
    for (int i = first; i >= 0; --i) {
        const CSmsRegion* region = track->GetRegion(i);
        if (region && region->GetKind() == kind)
            return i;
        // Tested after the kind, so a long region of the wanted kind is found however early it
        // began. With t = 2.0 and a window of 0.05, a region of another kind starting at 1.98 is
        // stepped over, while one starting at 1.90 ends the search.
        if (track->GetRegionStart(i) < t - window)
            return -1;
    }
    return -1;
}

int CSmsTrackMatcher::FindUserRegionBack(double t, int kind, double window) const
{
    return FindRegionBack(userTrack_, t, kind, window);
}

int CSmsTrackMatcher::FindReferenceRegionBack(double t, int kind, double window) const
{
    return FindRegionBack(referenceTrack_, t, kind, window);
}

template <typename Pred> int CSmsTrackMatcher::FindReferenceRegionAheadIf(double t, double window, Pred accept) const
{
    const int first = RegionAt(referenceTrack_, t);
    const int count = referenceTrack_ ? referenceTrack_->GetRegionCount() : 0;
    if (first < 0 || first >= count - 1)
        return -1;
    // The walk begins with the region holding t itself, so the answer may have started before t.
    for (int i = first; i < count && Start(i) <= t + window; ++i)
        if (accept(i))
            return i;
    return -1;
}

int CSmsTrackMatcher::FindReferenceRegionAhead(double t, int kind, double window) const
{
    return FindReferenceRegionAheadIf(t, window, [&](int i) { return Kind(i) == kind; });
}

int CSmsTrackMatcher::FindVoicedReferenceRegionAhead(double t, double window, double minDuration) const
{
    return FindReferenceRegionAheadIf(t, window,
                                      [&](int i) { return IsVoicedKind(Kind(i)) && Duration(i) >= minDuration; });
}

// ---- Decisions ----

double CSmsTrackMatcher::GetJumpTime(int s) const
{
    const float usage = Usage(s);
    // A short region that was barely touched is replayed from its start, unless the clocks are
    // already in it. Starting at 3.0, lasting 0.4 with usage 0.1, it gives 3.0, but 3.04 when it
    // is the current region. Callers must therefore update currentRegion_ only after this call.
    if (usage < 0.2f && s != currentRegion_ && Duration(s) < 0.5)
        return Start(s);
    return Start(s) + usage * Duration(s);
}

int CSmsTrackMatcher::ChooseRegion(int c)
{
    if (c < CSmsRegion::kVoicedAttack || c > CSmsRegion::kVoicedRelease || !referenceTrack_)
        return -1;
    const int count = referenceTrack_->GetRegionCount();
    // Seconds searched on either side of the user clock, halved when the user region is unvoiced.
    const double window = voiced_ ? 0.87 : 0.435;
    const double u = userClock_;
    // While a region is matched the search never goes back before it; without a match it starts
    // one window behind the user clock.
    const int first = matchedRegion_ >= 0 ? matchedRegion_ : RegionAt(referenceTrack_, u - window);
    const int last = RegionAt(referenceTrack_, u + window);
    if (first < 0 || last < 0)
        return -1;

    int best = -1;
    double bestDistance = 0.0;
    for (int i = first; i <= last && i < count; ++i) {
        const int k = Kind(i);
        const float usage = Usage(i);
        bool candidate = false;
        if (c == CSmsRegion::kVoicedAttack) {
            // An attack may not match the attack the clocks are already in, but it may enter a
            // steady region or articulation there. Unlike the other two cases, usage sets no
            // limit.
            candidate = (k == CSmsRegion::kVoicedAttack || k == CSmsRegion::kVoicedSteadyState ||
                         k == CSmsRegion::kVoicedArticulation) &&
                        !(i == currentRegion_ && k == CSmsRegion::kVoicedAttack);
        } else if (c == CSmsRegion::kVoicedSteadyState) {
            // A release serves a held note only when the regions after it continue the note: a steady
            // region, or an attack followed by a steady region. The last two regions never qualify.
            const bool continuesNote =
                k == CSmsRegion::kVoicedRelease && i + 2 < count &&
                (Kind(i + 1) == CSmsRegion::kVoicedSteadyState ||
                 (Kind(i + 1) == CSmsRegion::kVoicedAttack && Kind(i + 2) == CSmsRegion::kVoicedSteadyState));
            candidate = (k == CSmsRegion::kVoicedSteadyState || continuesNote) && usage < 0.95f;
        } else {
            candidate = (k == CSmsRegion::kVoicedSteadyState || k == CSmsRegion::kVoicedRelease ||
                         k == CSmsRegion::kVoicedArticulation) &&
                        usage < 0.95f;
        }
        if (!candidate)
            continue;
        // Measured from the point where the region would be resumed, not from its start: start
        // 4.0, duration 1.0 and usage 0.5 give 4.5, which is 0.1 from a user clock of 4.6. On a
        // tie the earlier region stays.
        const double distance = std::fabs(Start(i) + usage * Duration(i) - u);
        if (distance < window && (best < 0 || distance < bestDistance)) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0)
        return -1;
    // An attack matched to an attack is played from its beginning, so its earlier usage is dropped
    // before GetJumpTime reads it.
    if (c == CSmsRegion::kVoicedAttack && Kind(best) == CSmsRegion::kVoicedAttack)
        SetUsage(best, 0.0f);
    // A release this short is refused outright; the next nearest candidate is not tried.
    if (c == CSmsRegion::kVoicedRelease && Kind(best) == CSmsRegion::kVoicedRelease && Duration(best) < 0.15)
        return -1;
    return best;
}

// User searches are made around t and reference searches around the reference clock, as the two
// tracks run on separate times. The first rule that finds a region wins. The pause rules apply
// only while the reference clock is less than 1 s behind t. Besides a region, the result can be
// either of the two negative codes.
int CSmsTrackMatcher::ApplyJumpRules(double t)
{
    const double r = referenceClock_;

    // Fricative onset, then silence onset: the user and the reference both just left one.
    for (int kind : {CSmsRegion::kUnvoicedFricative, CSmsRegion::kSilence}) {
        if (FindUserRegionBack(t, kind, 0.05) < 0)
            continue;
        const int d = FindReferenceRegionBack(r, kind, 0.25);
        if (d < 0)
            continue;
        // Starts from the onset found, not from the clock: for an onset at 1.00, a voiced region
        // starting at 1.12 qualifies and one at 1.25 does not. Usage is not checked here, so a
        // region already played can be entered again.
        const int u = FindVoicedReferenceRegionAhead(Start(d), 0.2, 0.015);
        if (u >= 0)
            return u;
    }

    // The user paused where the reference did not: look for the reference's next pause.
    if (!(r + 1.0 > t) || FindUserRegionBack(t, CSmsRegion::kSilence, 0.2) < 0 ||
        FindReferenceRegionBack(r, CSmsRegion::kSilence, 0.2) >= 0)
        return kNoRule;
    const int userFricative = FindUserRegionBack(t, CSmsRegion::kUnvoicedFricative, 0.2);
    const double fricativeDuration = userFricative >= 0 ? userTrack_->GetRegion(userFricative)->GetDuration() : 0.0;

    int d = FindReferenceRegionAhead(r, CSmsRegion::kSilence, 0.3);
    // The near pause is used only if the user made no fricative, or one of at most 0.05 s, since a
    // longer one must be paired with a reference fricative below.
    if (d >= 0 && (userFricative < 0 || fricativeDuration <= 0.05)) {
        const int u = FindVoicedReferenceRegionAhead(Start(d), 0.2, 0.015);
        if (u >= 0 && Usage(u) < 0.2f)
            return u;
    }

    d = FindReferenceRegionAhead(r, CSmsRegion::kSilence, 0.8);
    if (d < 0)
        return kNoRule;
    const int u0 = FindVoicedReferenceRegionAhead(Start(d), 0.2, 0.015);
    if (u0 < 0)
        return kNoRule;
    // A clear user fricative has to find its counterpart. If it cannot, the old match is dropped
    // rather than continued.
    if (userFricative >= 0 && fricativeDuration >= 0.05) {
        const int f = FindReferenceRegionAhead(r, CSmsRegion::kUnvoicedFricative, 0.8);
        if (f < 0)
            return kNoMatch;
        const int u = FindVoicedReferenceRegionAhead(Start(f), 0.2, 0.015);
        return u >= 0 && Usage(u) < 0.2f ? u : kNoMatch;
    }
    // Without such a fricative the jump is made only if the reference has none ahead either, so
    // that both tracks agree on what surrounds the pause.
    if (FindReferenceRegionAhead(r, CSmsRegion::kUnvoicedFricative, 0.8) < 0 && Usage(u0) < 0.2f)
        return u0;
    return kNoRule;
}

int CSmsTrackMatcher::JumpTo(int u)
{
    // The same region is never jumped to twice in succession. Clearing the match makes the
    // fallback search start around the user clock.
    if (u == lastJumpRegion_) {
        matchedRegion_ = -1;
        return -1;
    }
    lastJumpRegion_ = u;
    matchedRegion_ = u;
    const CSmsRegion* region = referenceTrack_->GetRegion(u);
    // More than five frames already used means a restart from the beginning: 40 frames at usage
    // 0.2 make 8 and reset it, at 0.1 they make 4 and keep it.
    if (region && region->GetFrameCount() * Usage(u) > 5.0f)
        SetUsage(u, 0.0f);
    return u;
}

bool CSmsTrackMatcher::CanLoop() const
{
    if (!voiced_ || matchedRegion_ < 0)
        return false;
    const CSmsRegion* region = referenceTrack_->GetRegion(matchedRegion_);
    // A negative steady end is taken as having no steady part to loop in.
    if (!region || region->GetStatistics().steadyEnd < 0.0 || region->GetDuration() < 0.02)
        return false;
    const double end = Start(matchedRegion_) + region->GetDuration();
    const bool release = region->GetKind() == CSmsRegion::kVoicedRelease;
    for (int j = matchedRegion_ + 1; j < referenceTrack_->GetRegionCount(); ++j) {
        const double start = Start(j);
        const int k = Kind(j);
        // A usable steady region follows almost at once, so the clock should run on into it
        // instead of looping.
        if (k == CSmsRegion::kVoicedSteadyState && Duration(j) > 0.03 && start - end < 0.02)
            return false;
        // Tested before the gap check, so a voiced region directly after a release prevents
        // looping even across a longer gap.
        if (release && IsVoicedKind(k))
            return false;
        if (start - end > 0.02)
            break;
    }
    return true;
}

// Must run before matchedRegion_ changes, or the frames would be credited to the wrong region.
// Twelve frames in a region of 48 add 0.25; the count is cleared even when nothing is matched.
void CSmsTrackMatcher::TakeUsageShare()
{
    if (matchedRegion_ >= 0) {
        const CSmsRegion* region = referenceTrack_->GetRegion(matchedRegion_);
        if (region && region->GetFrameCount() > 0)
            SetUsage(matchedRegion_,
                     Usage(matchedRegion_) + static_cast<float>(framesInRegion_) / region->GetFrameCount());
    }
    framesInRegion_ = 0;
}

// ---- The frame step ----

int CSmsTrackMatcher::MatchFrame(const CSmsRegion* region, double* referenceTime, const CSmsTrack* /*unused*/)
{
    double answer = -1.0;
    if (!region || region->GetFrameCount() == 0 || !referenceTrack_) {
        if (referenceTime)
            *referenceTime = answer;
        return 0;
    }
    const int c = FrameKind(region->GetFrame(region->GetFrameCount() - 1));
    const double t = userRegionStart_ + region->GetDuration();

    // A new user region (a release runs on from the note before it).
    if (region->GetFrameCount() == 1 && region->GetKind() != CSmsRegion::kVoicedRelease) {
        // Decided once from the first frame and kept for the whole region, and through a release
        // that follows it.
        voiced_ = IsVoicedKind(c) ? 1 : 0;
        TakeUsageShare();
        looping_ = 0;
        movingBackward_ = 0;
        // An unvoiced region keeps the match the clocks are in, so they run on through it.
        if (voiced_) {
            const int rule = ApplyJumpRules(t);
            int jumped = -1;
            if (rule >= 0)
                jumped = JumpTo(rule);
            else if (rule == kNoMatch)
                matchedRegion_ = -1;
            if (jumped < 0)
                matchedRegion_ = ChooseRegion(c);
        }
        if (matchedRegion_ >= 0) {
            referenceClock_ = GetJumpTime(matchedRegion_);
            currentRegion_ = matchedRegion_;
        }
    }

    // Only the user clock moves on; the reference clock holds its place until a region is matched
    // again.
    auto endUnmatched = [&]() {
        userClock_ += step_;
        looping_ = 0;
        movingBackward_ = 0;
        currentRegion_ = -1;
        if (referenceTime)
            *referenceTime = -1.0;
        return 0;
    };
    if (matchedRegion_ < 0)
        return endUnmatched();

    const CSmsRegion* matched = referenceTrack_->GetRegion(matchedRegion_);
    if (looping_) {
        // Banked on every looping frame, so the usage of the held region keeps rising until it no
        // longer qualifies as a steady or release candidate.
        TakeUsageShare();
        const int choice = ChooseRegion(c);
        // The loop gives way only to a different region that starts well behind the user clock: at
        // 5.0, one starting at 4.5 qualifies and one at 4.7 does not.
        if (choice >= 0 && Start(choice) < userClock_ - 0.4 && choice != matchedRegion_) {
            const int k = Kind(choice);
            const bool attackIntoSteady = k == CSmsRegion::kVoicedAttack &&
                                          Kind(choice + 1) == CSmsRegion::kVoicedSteadyState &&
                                          Duration(choice + 1) > 0.03;
            const bool longSteady = k == CSmsRegion::kVoicedSteadyState && Duration(choice) > 0.03;
            if (attackIntoSteady || longSteady) {
                referenceClock_ = GetJumpTime(choice);
                currentRegion_ = choice;
                looping_ = 0;
                movingBackward_ = 0;
            }
            matchedRegion_ = choice;
        }
    } else if (matched && referenceClock_ >= Start(matchedRegion_) + matched->GetStatistics().steadyEnd) {
        if (CanLoop()) {
            looping_ = 1;
            movingBackward_ = 1;
            // Puts the clock back exactly on the steady end, removing any overshoot from the last
            // step.
            referenceClock_ = Start(matchedRegion_) + matched->GetStatistics().steadyEnd;
        } else {
            TakeUsageShare();
            // Set before the search so that an attack just finished is not chosen again for an
            // attack frame.
            currentRegion_ = matchedRegion_;
            matchedRegion_ = ChooseRegion(c);
            if (matchedRegion_ < 0)
                return endUnmatched();
            referenceClock_ = GetJumpTime(matchedRegion_);
            currentRegion_ = matchedRegion_;
        }
    }

    // Taken before the clock advances. In an unvoiced region the clocks still run, but the caller
    // gets -1.0.
    if (voiced_)
        answer = referenceClock_;

    // Fetched again because the steps above may have changed the match.
    matched = referenceTrack_->GetRegion(matchedRegion_);
    const double start = Start(matchedRegion_);
    if (looping_ && matched) {
        // The clock swings between the steady bounds: for a region at 2.0 with bounds 0.10 and
        // 0.30 it falls from 2.30 to about 2.10, then rises again. A turn takes effect on the next
        // frame, so a bound can be passed by less than one step.
        if (movingBackward_) {
            referenceClock_ -= step_;
            if (referenceClock_ <= start + matched->GetStatistics().steadyStart)
                movingBackward_ = 0;
        } else {
            referenceClock_ += step_;
            if (referenceClock_ >= start + matched->GetStatistics().steadyEnd)
                movingBackward_ = 1;
        }
    } else {
        referenceClock_ += step_;
    }
    userClock_ += step_;
    ++framesInRegion_;
    if (referenceTime)
        *referenceTime = answer;
    return 0;
}
