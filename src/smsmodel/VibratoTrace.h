// What the frame-by-frame vibrato detector of a region computes for drawing, in data units: per
// analysed frame the fitted model curve (over frames first .. first + model count - 1) and the score.
// Drawing a trace gives the pixels and calls CSmsRegion::AnalyseVibrato gives with a painter, so a
// window can analyse once per data change and draw at any mapping.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/Geometry.h"

class CSmsRegion;
struct VibratoPens;
namespace platform {
class Painter;
}

struct VibratoTrace {
    struct Frame {
        int modelFirst = 0;          // the model curve's first frame
        int modelCount = 0;          // its point count (0: no vibrato fitted around the frame)
        std::size_t modelValues = 0; // index of its first value in `values`
        double score = 1.0;          // the fit's score (drawn clipped at 1)
    };
    int begin = 0;             // the first analysed frame
    std::vector<Frame> frames; // frames begin .. begin + frames.size() - 1
    std::vector<double> values;
};

// The karaoke delta features DeltaPitch and DeltaPitchHz are the mean change over one and two frames
// either side: for a sine of unit amplitude and `periodFrames` frames their amplitude is
// sin(2 pi / periodFrames) + sin(4 pi / periodFrames) (held at 0.05 or more).
double DeltaFeatureGain(double periodFrames);

// Runs the detector as CSmsRegion::AnalyseVibrato does (writing the frames' vibrato values) and keeps
// what it would draw in `trace` (emptied first; left empty when a frame lacks its expression blocks).
void AnalyseVibratoTrace(CSmsRegion& region, double framePeriod, int begin, int end, VibratoTrace* trace);

// The value-to-pixel mapping of the vibrato drawing: (t, v) to (x0 + trunc((t - t0) / secondsPerPixel),
// trunc(y0 - (v - valueOffset) * pixelsPerUnit)).
struct VibratoMapping {
    int x0 = 0;
    double t0 = 0.0, secondsPerPixel = 1.0;
    int y0 = 0;
    double valueOffset = 0.0, pixelsPerUnit = 1.0;
};

// Draws the trace's frames begin .. end - 1 (clamped to it) with the calls AnalyseVibrato makes for them.
void DrawVibratoTrace(const CSmsRegion& region, const VibratoTrace& trace, int begin, int end,
                      platform::Painter& painter, const VibratoPens* pens, const VibratoMapping& mapping);
// The pixel of (t, v) under the mapping.
platform::Point VibratoPixel(const VibratoMapping& mapping, double t, double v);
