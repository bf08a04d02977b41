// Aligns an analysed user track (a singer imitating a reference) with a reference track frame by
// frame from the region kinds of both: for each user frame it answers the reference time that
// corresponds to it. A reference clock runs with the user clock, jumps to a suitable reference region
// when a user region starts, loops inside the steady part of a sustained reference region while the
// user holds a note longer, and the match usage of each reference region remembers how much of it has
// been used. The tracks and the parameter set belong to the caller; the usage values stay in the
// reference regions until the caller resets them.
#pragma once

class CSmsRegion;
class CSmsTrack;
class CSynthesisParams;

class CSmsTrackMatcher {
public:
    // The step both clocks advance per frame is 0.5 x FrameSize / SamplingRate of the parameter set.
    CSmsTrackMatcher(const CSynthesisParams* params, const CSmsTrack* userTrack, CSmsTrack* referenceTrack);
    CSmsTrackMatcher(const CSmsTrackMatcher&) = delete;
    CSmsTrackMatcher& operator=(const CSmsTrackMatcher&) = delete;

    // The start (user track time) of the user region whose frames are matched next; the caller sets it
    // at each new user region (the track's own duration cannot hold it here).
    void SetUserRegionStart(double start) { userRegionStart_ = start; }
    // One user frame. `region` is the current user region cut to the frames up to the new one (its
    // last frame), with its duration set to the region time at which the new frame ends.
    // *referenceTime receives the reference time of the frame, or -1.0 when the region is unvoiced or
    // nothing matches. The last argument is not used. Returns 0.
    int MatchFrame(const CSmsRegion* region, double* referenceTime, const CSmsTrack* unused = nullptr);

    double GetStep() const { return step_; }
    double GetUserClock() const { return userClock_; }
    double GetReferenceClock() const { return referenceClock_; }
    int GetMatchedRegion() const { return matchedRegion_; }
    int GetCurrentRegion() const { return currentRegion_; }
    int GetLastJumpRegion() const { return lastJumpRegion_; }
    bool IsLooping() const { return looping_ != 0; }
    bool IsMovingBackward() const { return movingBackward_ != 0; }

    // Region searches: the index found, or -1.
    // Back from the user region holding t (failing when that is region 0) to the first of kind k; a
    // region of another kind that starts before t - w ends the search.
    int FindUserRegionBack(double t, int kind, double window) const;
    // The same in the reference track.
    int FindReferenceRegionBack(double t, int kind, double window) const;
    // Forward from the reference region holding t (failing when that is the last region) over the
    // regions that start by t + w, to the first of kind k.
    int FindReferenceRegionAhead(double t, int kind, double window) const;
    // The same walk to the first voiced region (kinds 0 .. 3) that lasts at least minDuration.
    int FindVoicedReferenceRegionAhead(double t, double window, double minDuration) const;

private:
    // Where the clocks enter reference region s: its start for a fresh short region, else the point
    // where it was left.
    double GetJumpTime(int s) const;
    // The reference region whose resume point is nearest the user clock for a user frame of kind c;
    // -1 for none.
    int ChooseRegion(int c);
    // The jump rules at the start of a voiced user region: the region jumped to, or -1.
    int ApplyJumpRules(double t);
    // Whether the clocks may loop inside the matched region's steady part.
    bool CanLoop() const;
    // The matched region's usage grows by the share of it used since it was entered.
    void TakeUsageShare();
    // Sets the matched region and the last jump region to u unless u was the last jump; -1 when refused.
    int JumpTo(int u);

    // The walk of the two searches ahead: the first region that `accept` takes.
    template <typename Pred> int FindReferenceRegionAheadIf(double t, double window, Pred accept) const;
    static int RegionAt(const CSmsTrack* track, double t);
    static int FindRegionBack(const CSmsTrack* track, double t, int kind, double window);
    double Start(int region) const;
    double Duration(int region) const;
    int Kind(int region) const;
    float Usage(int region) const;
    void SetUsage(int region, float usage);

    const CSynthesisParams* params_;
    const CSmsTrack* userTrack_;
    CSmsTrack* referenceTrack_;
    double step_ = 0.0;
    int lastJumpRegion_ = -1;
    int currentRegion_ = -1;
    int voiced_ = 0;
    int movingBackward_ = 0;
    int looping_ = 0;
    double userClock_ = 0.0;
    int framesInRegion_ = 0;
    int matchedRegion_ = -1;
    double referenceClock_ = 0.0;
    double userRegionStart_ = 0.0;
};
