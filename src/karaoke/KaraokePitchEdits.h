// What the karaoke pitch window computes and edits, without the window: the pre-processing of a
// track's pitch (smoothing, vibrato flattening), the straight-line fit, the pitch distance of two
// tracks over a span, the pitch range of the user's frames in a span, and the boundary drags of the
// user score's notes and expression regions. The tracks and scores are the workspace's; nothing is
// kept between calls.
#pragma once

class CExpressionScore;
class CSmsFrame;
class CSmsTrack;

class KaraokePitchEdits {
public:
    // Region type indices of the expression model's taxonomy.
    static constexpr int kAttack = 0;
    static constexpr int kSustain = 1;
    static constexpr int kVibrato = 2;
    static constexpr int kRelease = 3;
    static constexpr int kTransition = 4;
    static constexpr int kSilence = 5;

    // Every frame's pitch (with a pitch value) becomes the mean of its two left and two right
    // neighbours; frames without a pitch value count as missing and keep theirs.
    static void SmoothPitch(CSmsTrack* track);
    // Moves each voiced frame's pitch toward the centre of the last 14 values of a 25-frame window
    // while the window looks like a steady vibrato; frames stored in cents also get harmonic
    // sinusoids whose magnitudes follow the old spectral envelope.
    static void FlattenVibratos(CSmsTrack* track);
    // Least-squares line through the points whose y is not 10000.0 (means over the full n).
    static void FitLine(int n, const double* x, const double* y, double* intercept, double* slope);
    // The mean absolute pitch difference (Hz) of a and b over the frames of the span ta .. tb (the
    // shorter frame count of the two spans); a span of no frames in a (ta and tb in its first frame)
    // is the whole track. Steps without a frame in both tracks are left out. *unequal tells that the
    // two spans held different frame counts. -1 without a track.
    static float PitchDistance(const CSmsTrack* a, const CSmsTrack* b, double ta, double tb, bool* unequal);
    // The largest and smallest pitch (cents) of the first region's frames from trunc(t0 / T) to
    // trunc(t1 / T) (excluded); false when none has a pitch.
    static bool PitchRange(const CSmsTrack& track, double t0, double t1, float* maximum, float* minimum);
    // The boundary drags of the user score: the end (end true) or the begin of note h moved to t, or
    // of the first region of type k in note h. False when the move is refused (nothing changes).
    static bool DragNoteBoundary(CExpressionScore& score, int h, bool end, double t, double T);
    static bool DragRegionBoundary(CExpressionScore& score, int h, int k, bool end, double t, double T);
};
