// The heuristic expression detectors of a karaoke workspace: per-note timing values, and per-frame
// evidence curves of scoop-ups, fall-downs and pitch dips caused by phonetics (written into the
// user's region track), and vibrato rate and phase values (written into the frames' feature
// records). They create no regions. One per karaoke workspace, over its four region tracks.
#pragma once

#include <array>
#include <memory>
#include <vector>

class CExpressionRegionTrack;
class CExpressionScore;
class CSmsTrack;

class CExpressionHeuristics {
public:
    using RegionTracks = std::array<std::unique_ptr<CExpressionRegionTrack>, 4>;

    // Keeps the pointer; the curves go to the second track (the user's).
    explicit CExpressionHeuristics(RegionTracks* tracks) : tracks_(tracks) {}

    // Offsets, deviations and the smoothed timing curve of the user score.
    void DetectTiming(const CSmsTrack* track, const CExpressionScore* model, CExpressionScore* user);
    void DetectScoopUps(const CSmsTrack* track, const CExpressionScore* user);
    void DetectFallDowns(const CSmsTrack* track, const CExpressionScore* user);
    void DetectPitchChangesOnPhonetics(const CSmsTrack* track, const CExpressionScore* user);
    // Feature-record values 111 .. 115 (band phase sums), 134, 135 (rate) and 136 of the frames of
    // every note; stops at the first note that ends beyond the track.
    void DetectVibratos(const CSmsTrack* track, const CExpressionScore* user);
    // All five in the order of the "ALL" command. DetectVibratos rewrites values 112 .. 115 that
    // the phonetic detector reads, so a second run of the phonetic detector may differ: the order
    // is kept as it is.
    void DetectAll(const CSmsTrack* track, const CExpressionScore* model, CExpressionScore* user);

    // The odd window of about 0.33 s of the vibrato detector at that frame rate.
    static int VibratoWindow(double frameRate);

private:
    CExpressionRegionTrack* UserTrack() const;

    RegionTracks* tracks_ = nullptr;
};
