// What the karaoke expression views draw, without a window: the pane mapping of a view, the frame
// walk over the user track, the per-frame values the views plot (detector curves, interpolated
// expression features, the vibrato triple), the timing curve of the user's notes against the model
// score and the colours of its bars. Tracks and scores are the workspace's; nothing is kept.
#pragma once

#include <array>
#include <vector>

#include "core/Envelope.h"

class CExpressionScore;
class CSmsFrame;
class CSmsTrack;

// The mapping of a view's pane: time s .. e over W columns, value vb .. vt over H rows.
struct ExpressionViewMapping {
    double s = 0.0, e = 0.0, q = 0.0;   // view start, end, seconds per pixel
    double vt = 0.0, vb = 0.0, k = 0.0; // top and bottom value, pixels per unit
    int left = 0, bottom = 0, W = 0, H = 0;
    // Pane column of t (0 at the pane's left edge); far values stay far outside the pane.
    int Column(double t) const;
    // Client row of v.
    int Row(double v) const;
    // Whether the mapping can place anything (a time and a value range of non-zero length).
    bool Valid() const { return q > 0.0 && k > 0.0 && W > 0 && H > 0; }
};

class ExpressionViewCurves {
public:
    // Expression-block features the views read.
    static constexpr int kDeltaPitchHz = 1;
    static constexpr int kDeltaTimbre = 88;
    static constexpr int kPitchPhaseFlatness = 89;
    static constexpr int kVibratoProb = 90;
    static constexpr int kVibratoDepth = 91;
    static constexpr int kVibratoFreq = 92;

    // The view's mapping of the x range [xmin, xmax] at x zoom and offset and of [ymin, ymax] at y zoom
    // and offset over a pane of W x H pixels whose left edge and bottom are given.
    static ExpressionViewMapping Map(double xmin, double xmax, double xOffset, double xZoom, double ymin, double ymax,
                                     double yOffset, double yZoom, int left, int bottom, int W, int H);
    // The frame-walk times over [s, e] at frame period T (none for T <= 0 or a non-finite span).
    static std::vector<double> Walk(double s, double e, double T);
    // Frame trunc(t / T) of the user track's first region, or -1 when the track has no such frame.
    static int FrameAt(const CSmsTrack& track, double t);
    // A per-frame curve's value at frame j; false outside the curve.
    static bool CurveValue(const std::vector<float>& curve, int j, float* v);
    // Expression feature `feature` at t, interpolated between the first region's neighbouring frames;
    // 0 when no frame is found or a frame lacks its block.
    static float InterpolatedFeature(const CSmsTrack& track, int feature, double t);
    // Expression feature `feature` of a frame; 0 without a frame or its block.
    static float FrameFeature(const CSmsFrame* frame, int feature);
    // InterpolatedFeature from `values`, FrameFeature of each frame of the first region.
    static float InterpolatedValue(const CSmsTrack& track, const std::vector<float>& values, double t);
    // Expression feature `feature` of the frame at t within the region holding t; 0 when none.
    static float RegionFeature(const CSmsTrack& track, int feature, double t);
    // The first and last frame (within the region holding each time) at t0 and t1, clamped to the first
    // region's frames; false when the first region has no frame in [t0, t1].
    static bool FeatureCurveFrames(const CSmsTrack& track, double t0, double t1, int* first, int* last);

    // The timing curve: a cubic point envelope over t / 1000 of the deviation (seconds) of each user
    // note's begin from the model note's; rests of the model fall to 0. `rests` gets each rest's
    // [begin, end) of the user note.
    static void BuildTimingCurve(const CExpressionScore& user, const CExpressionScore& model, double T,
                                 CEnvelope* curve, std::vector<std::array<double, 2>>* rests);
    // The curve's value at t, 0 inside a user rest.
    static double TimingValue(const CEnvelope& curve, const CExpressionScore& user, double t);
    // The bar colour of deviation v (saturating at half a second): late yellow-green, early cyan.
    static std::array<int, 3> TimingColour(double v);
    // Whether the note is a rest.
    static bool IsRest(const CExpressionScore& score, int note);
};
