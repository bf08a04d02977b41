// Inside the rule-based detector: the six feature curves of a region, the frame values the
// transcription copies once so that its scorers build those curves without reading the track, and
// the range statistics the rules take of a curve.
#pragma once

#include <array>
#include <vector>

#include "core/Envelope.h"
#include "karaoke/ExpressionDetector.h"

struct CExpressionDetector::Curves {
    std::array<CEnvelope, kCurveCount> c;
};

struct CExpressionDetector::FrameCache {
    // The feature index of curve c (0 Energy, 1 Pitch, 2 DeltaPitch, 3 DeltaTimbre,
    // 4 PitchMFPhaseFlatness, 5 VibratoProb).
    static int Feature(int c);
    explicit FrameCache(const CSmsTrack* track);
    // The curve CExpressionModel::GetFeatureCurve builds over frames first .. last (in range).
    void Curve(int c, int first, int last, CEnvelope* out) const;

    double T = 0.0;
    std::vector<double> times;
    std::array<std::vector<float>, kCurveCount> values;
    std::vector<float> rates; // VibratoFreq
};

// The maximum, minimum and mean of a point curve over [x0, x1] (the envelope's own statistics).
double CurveMax(const CEnvelope& e, double x0, double x1);
double CurveMin(const CEnvelope& e, double x0, double x1);
double CurveMean(const CEnvelope& e, double x0, double x1);
// The mean VibratoFreq (Hz) of the frames first .. last that have one (from the cache when given),
// 0 when none has.
double MeanVibratoRate(const CExpressionDetector::FrameCache* cache, const CSmsTrack* track, int first, int last);
// The pitch in cents of frame j of the track's first region, the lowest float outside it.
double FramePitch(const CSmsTrack* track, int j);
